#pragma once
// The Linux names of the bundled programs and libraries that the Windows build knows by their
// Windows names. Every user takes the names from here, so a rename happens in one place.

#include <string_view>

namespace corvane::resources {

inline constexpr std::string_view adb_program = "adb";                          // adb.exe
inline constexpr std::string_view onnxruntime_library = "libonnxruntime.so.1";  // onnxruntime.dll
inline constexpr std::string_view tesseract_program = "tesseract";              // tesseract.exe
inline constexpr std::string_view tesseract_library = "libtesseract.so.5";  // libtesseract-5.dll
inline constexpr std::string_view leptonica_library = "liblept.so.5";       // libleptonica-6.dll
inline constexpr std::string_view corvane_program = "corvane";              // corvane.exe

// Inside an OCR runtime folder: the Tesseract language data.
inline constexpr std::string_view tessdata_dir_name = "tessdata";
inline constexpr std::string_view english_traineddata = "eng.traineddata";

}  // namespace corvane::resources

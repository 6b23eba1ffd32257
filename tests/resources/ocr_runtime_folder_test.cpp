// The build's resources/ocr folder: exactly the names the OCR code expects, each usable.

#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "resources/file_names.hpp"
#include "test_paths.hpp"

namespace corvane::resources {
namespace {

namespace fs = std::filesystem;

// The iterator doesn't descend, so only top-level names are compared. Comparing whole sets makes a
// leftover file fail the test just as a missing one does.
TEST(BuiltOcrFolder, HoldsExactlyTheMappedNamesAndEnglishData) {
    const fs::path ocr = CORVANE_BUILT_OCR_DIR;
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(ocr))
        names.insert(entry.path().filename());
    const std::set<std::string> expected = {
        std::string(tesseract_program), std::string(tesseract_library),
        std::string(leptonica_library), std::string(tessdata_dir_name)};
    EXPECT_EQ(names, expected);

    // The name comparison would also accept a folder called like the program, so the kind is
    // checked here, along with the language data one level down.
    EXPECT_TRUE(fs::is_regular_file(ocr / tesseract_program));
    EXPECT_TRUE(fs::is_regular_file(ocr / tesseract_library));
    EXPECT_TRUE(fs::is_regular_file(ocr / leptonica_library));
    EXPECT_TRUE(fs::is_regular_file(ocr / tessdata_dir_name / english_traineddata));
}

}  // namespace
}  // namespace corvane::resources

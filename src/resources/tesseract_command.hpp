#pragma once
// The Tesseract command line, without its image arguments: the program, its environment and the
// data folder. Shared by the OCR runner and the wave reader, which add their own arguments.

#include <filesystem>
#include <optional>

#include "platform/folders.hpp"
#include "process/command.hpp"

namespace corvane::resources {

// VANTOR_TESSERACT as given, else "tesseract" in the OCR runtime folder when it is a file, else
// the bare "tesseract" (found on PATH). OMP_THREAD_LIMIT=1. "--tessdata-dir <runtime>/tessdata"
// when that folder holds eng.traineddata, even for a program named by VANTOR_TESSERACT.
process::Command tesseract_command(const std::optional<std::filesystem::path>& runtime_dir,
                                   const platform::EnvLookup& env);
process::Command tesseract_command();

}  // namespace corvane::resources

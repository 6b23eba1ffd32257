#pragma once
// A stand-in for the tesseract command line: a shell script that appends "argv <arguments>",
// "omp <OMP_THREAD_LIMIT>" and "stdin <byte count>" to a journal, then runs a body of shell text.

#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace corvane::test {

// Writes (or rewrites) the script "tesseract.sh" in `dir` and returns its path.
std::filesystem::path write_fake_tesseract(const TempDir& dir, const std::filesystem::path& journal,
                                           const std::string& body);

}  // namespace corvane::test

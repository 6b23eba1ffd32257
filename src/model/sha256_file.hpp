#pragma once
// The SHA-256 digest of a file, read as a stream.

#include <filesystem>
#include <string>
#include <system_error>

#include "common/result.hpp"

namespace corvane::model {

// 64 lower-case hexadecimal digits, or the error of opening or reading the file.
common::Result<std::string, std::error_code> sha256_file(const std::filesystem::path& path);

}  // namespace corvane::model

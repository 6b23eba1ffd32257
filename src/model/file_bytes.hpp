#pragma once
// Whole-file and streamed reads that keep the operating system's error code, so callers can tell a
// missing file from an unreadable one.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <system_error>

#include "common/result.hpp"

namespace corvane::model {

// Feeds the file's bytes to `consume` in chunks, in order.
common::Result<void, std::error_code> stream_file(
    const std::filesystem::path& path,
    const std::function<void(std::span<const unsigned char>)>& consume);

common::Result<std::string, std::error_code> read_file_bytes(const std::filesystem::path& path);

// The operating system's text for an error ("No such file or directory").
std::string error_text(const std::error_code& error);

}  // namespace corvane::model

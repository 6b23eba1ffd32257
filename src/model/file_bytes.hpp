#pragma once
// Whole-file and streamed reads that keep the operating system's error code, so callers can tell a
// missing file from an unreadable one.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <system_error>

#include "common/result.hpp"

namespace corvane::model {

// The largest model folder file that is read: well above any detector network of this size class.
inline constexpr std::uintmax_t max_model_file_size = 512ull * 1024 * 1024;

// Why a path was refused before or while its bytes were read.
enum class ModelFileError {
    not_regular_file = 1,  // a device, a FIFO, a socket: it may never end
    too_large,             // more than max_model_file_size bytes
};
std::error_code make_error_code(ModelFileError error);

// Feeds the file's bytes to `consume` in chunks, in order. Only a regular file is read (a folder
// gives the system's "Is a directory"), and no more than max_model_file_size bytes of it.
common::Result<void, std::error_code> stream_file(
    const std::filesystem::path& path,
    const std::function<void(std::span<const unsigned char>)>& consume);

common::Result<std::string, std::error_code> read_file_bytes(const std::filesystem::path& path);

// The operating system's text for an error ("No such file or directory").
std::string error_text(const std::error_code& error);

}  // namespace corvane::model

template <>
struct std::is_error_code_enum<corvane::model::ModelFileError> : std::true_type {};

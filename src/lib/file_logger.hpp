#pragma once
// The application's one log destination: "Corvane.log" in the log folder, every record flushed as
// it is written, one level for every target. Records issued before it is installed go nowhere.

#include <cstdint>
#include <filesystem>

#include "common/log.hpp"
#include "common/result.hpp"

namespace corvane::lib {

inline constexpr const char* log_file_name = "Corvane.log";
inline constexpr std::uint64_t log_file_limit = 5'242'880;

struct FileLoggerSettings {
    common::LogLevel level = common::LogLevel::info;
    std::filesystem::path folder;  // created when missing
    std::uint64_t limit = log_file_limit;
};

// Creates the folder, opens the file for appending and makes it the destination of every target
// at `level`. Past the limit the file's old content is discarded (spdlog's rotating sink keeping
// no copies), so it never holds more than `limit` bytes of whole lines and no second file exists.
// Fails with a text naming the folder or file that could not be made.
common::Result<void> install_file_logger(const FileLoggerSettings& settings);

// Test support: detach the installed file logger (if any) and close its file.
void remove_file_logger_for_test();

}  // namespace corvane::lib

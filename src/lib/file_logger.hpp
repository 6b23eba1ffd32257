#pragma once
// The application's one log destination: "Corvane.log" in the log folder, every record flushed as
// it is written, one level for every target. Records issued before it is installed go nowhere.
//
// In detail: spdlog through one logger per target (common::logger("app_lib::detector")), formatting
// with fmt; a test installs a LogCapture and checks level, target and text. Until start-up installs
// the file logger (lib::install_file_logger) there is no sink, so earlier records go nowhere; then
// every record of every target at the level config.yaml names is written, flushed at once, to
// Corvane.log in platform::app_log_dir() as [YYYY-MM-DD][HH:MM:SS][target][LEVEL] message (UTC,
// common::make_file_log_formatter), through spdlog's rotating sink keeping no copies: past
// 5,242,880 bytes the file starts again empty. The file is close-on-exec.

#include <cstdint>
#include <filesystem>
#include <optional>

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

// Corvane.log in platform::app_log_dir(); none when that folder cannot be determined.
std::optional<std::filesystem::path> log_file_path();

// Creates the folder, opens the file for appending and makes it the destination of every target
// at `level`. Past the limit the file's old content is discarded (spdlog's rotating sink keeping
// no copies), so it never holds more than `limit` bytes of whole lines and no second file exists.
// Fails with a text naming the folder or file that could not be made.
common::Result<void> install_file_logger(const FileLoggerSettings& settings);

// Test support: detach the installed file logger (if any) and close its file.
void remove_file_logger_for_test();

}  // namespace corvane::lib

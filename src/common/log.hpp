#pragma once
// Logging: one spdlog logger per target ("app_lib", "app_lib::db", ...), created on first use.
// Every logger writes to the same set of sinks, so a sink added once (the console, the log file,
// a test's capture) sees every target.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

namespace corvane::common {

enum class LogLevel { off, error, warn, info, debug, trace };

// The level filter of config.yaml's log_level: OFF, ERROR, WARN or WARNING, INFO, DEBUG, TRACE,
// in any case and with surrounding white space; anything else (or nothing) is INFO.
LogLevel parse_log_level(std::string_view text);

// "OFF", "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view log_level_name(LogLevel level);

spdlog::level::level_enum to_spdlog(LogLevel level);
std::optional<LogLevel> from_spdlog(spdlog::level::level_enum level);

// The logger of a target; the same object on every call with that name.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

// The level every target logs at (INFO until set).
void set_log_level(LogLevel level);
LogLevel log_level();

// Sinks shared by all targets. An added sink gets the program's line format unless given another.
void add_log_sink(const spdlog::sink_ptr& sink);
void add_log_sink(const spdlog::sink_ptr& sink, std::unique_ptr<spdlog::formatter> formatter);
void remove_log_sink(const spdlog::sink_ptr& sink);

// The program's line format: UTC time, level, target, thread name, message.
std::unique_ptr<spdlog::formatter> make_log_formatter();

// The log file's line form: "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message" in UTC, the level
// written ERROR, WARN, INFO, DEBUG or TRACE, the message as it is (line breaks included).
std::unique_ptr<spdlog::formatter> make_file_log_formatter();

}  // namespace corvane::common

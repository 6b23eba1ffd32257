/*
 * Checks how level names are parsed, how loggers are found by target, how the level filters their
 * output and how a line is laid out. The level is state that the tests share: a LogCapture sets it
 * to trace while it lives and puts the earlier level back when it is destroyed.
 */
#include "common/log.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "common/thread_name.hpp"

namespace corvane::common {
namespace {

// Case and surrounding white space don't matter, but the whole word must match: "WARNINGS" and
// "ERR" fall back to info, as empty text does.
TEST(LogLevelFilter, ParsesConfigValues) {
    struct Case {
        const char* text;
        LogLevel level;
    } cases[] = {
        {"OFF", LogLevel::off},        {"off", LogLevel::off},      {"ERROR", LogLevel::error},
        {"Warn", LogLevel::warn},      {"WARNING", LogLevel::warn}, {"warning", LogLevel::warn},
        {"INFO", LogLevel::info},      {"debug", LogLevel::debug},  {"TrAcE", LogLevel::trace},
        {" debug\n", LogLevel::debug}, {"", LogLevel::info},        {"verbose", LogLevel::info},
        {"WARNINGS", LogLevel::info},  {"ERR", LogLevel::info},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_log_level(c.text), c.level) << '"' << c.text << '"';
}

TEST(Logging, OneLoggerPerTargetAndCapture) {
    EXPECT_EQ(logger("app_lib::db").get(), logger("app_lib::db").get());
    EXPECT_NE(logger("app_lib::db").get(), logger("app_lib").get());

    LogCapture capture;
    logger("app_lib::db")->warn("Database busy: {}", 3);
    logger("app_lib")->debug("details");
    const auto lines = capture.lines();
    // Stops the test here on a wrong count, since the indexing below would run past the end.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, LogLevel::warn);
    EXPECT_EQ(lines[0].target, "app_lib::db");
    EXPECT_EQ(lines[0].message, "Database busy: 3");
    EXPECT_TRUE(capture.contains(LogLevel::debug, "app_lib", "details"));
    EXPECT_FALSE(capture.contains(LogLevel::info, "app_lib", "details"));
    EXPECT_EQ(capture.lines_of("app_lib::db").size(), 1u);
}

TEST(Logging, LevelFiltersEveryTarget) {
    LogCapture capture;
    // Must follow the capture, whose trace level would otherwise replace this one.
    set_log_level(LogLevel::warn);
    logger("app_lib::engine")->info("hidden");
    logger("app_lib::engine")->error("shown");
    // A logger made late must take the current level too.
    logger("a_target_made_after_the_level_was_set")->info("hidden too");
    set_log_level(LogLevel::trace);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].message, "shown");
}

TEST(Logging, CaptureRestoresLevel) {
    set_log_level(LogLevel::info);
    {
        LogCapture capture;
        EXPECT_EQ(log_level(), LogLevel::trace);
    }
    EXPECT_EQ(log_level(), LogLevel::info);
}

TEST(Logging, FormatterWritesThreadName) {
    spdlog::memory_buf_t out;
    // The formatter prints the name of the thread it runs on, so naming and formatting share the
    // worker.
    std::thread worker([&] {
        set_current_thread_name("static-recognition");
        auto formatter = make_log_formatter();
        spdlog::details::log_msg msg("app_lib::engine", spdlog::level::info, "started");
        formatter->format(msg, out);
    });
    worker.join();
    const std::string line(out.data(), out.size());
    EXPECT_NE(line.find(" info app_lib::engine [static-recognition] started"), std::string::npos)
        << line;
    // Date and time to the second fill indexes 0 to 18, so the dot is at 19, the milliseconds at
    // 20 to 22 and Z at 23.
    EXPECT_EQ(line.substr(19, 1), ".");
    EXPECT_EQ(line.substr(23, 1), "Z");
}

}  // namespace
}  // namespace corvane::common

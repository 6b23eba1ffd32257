/*
 * Runs the file logger against a temporary folder: tests install it, log through common::logger
 * and read the file back to check its text. lines_of splits the file at newlines and parse_line
 * takes one line apart, so target, level and message can be compared separately. The installed
 * logger and the log level belong to the whole process, so TearDown removes the one and restores
 * the other after each test.
 */
#include "lib/file_logger.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "support/env_guard.hpp"
#include "support/temp_dir.hpp"

namespace corvane::lib {
namespace {

namespace fs = std::filesystem;
using common::LogLevel;

std::string utc_stamp(std::chrono::system_clock::time_point at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "[%Y-%m-%d][%H:%M:%S]", &parts);
    return text;
}

// Text after the last newline is dropped, so a half-written record is not counted: "a\nb" gives
// just "a". An empty file gives no lines.
std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> lines;
    std::string text = test::read_file(file);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// One file line taken apart: "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message".
struct FileLine {
    std::string target;
    std::string level;
    std::string message;
};

// Returns nothing for text without the full prefix, such as the later lines of a message that
// contains newlines.
std::optional<FileLine> parse_line(std::string_view line) {
    const auto digits_at = [&](std::size_t at, std::size_t count) {
        for (std::size_t i = at; i < at + count; ++i) {
            if (i >= line.size() || line[i] < '0' || line[i] > '9')
                return false;
        }
        return true;
    };
    // The stamp and its brackets fill positions 0 to 22. Digits are checked but not ranges, so
    // month 99 would pass. The length test comes first because the indexing and substr after it
    // rely on 23 characters.
    if (line.size() < 23 || line[0] != '[' || !digits_at(1, 4) || line[5] != '-' ||
        !digits_at(6, 2) || line[8] != '-' || !digits_at(9, 2) || line.substr(11, 2) != "][" ||
        !digits_at(13, 2) || line[15] != ':' || !digits_at(16, 2) || line[18] != ':' ||
        !digits_at(19, 2) || line.substr(21, 2) != "][") {
        return std::nullopt;
    }
    const std::size_t target_end = line.find("][", 23);
    if (target_end == std::string_view::npos)
        return std::nullopt;
    // The first "] " after the target ends the level, so brackets inside the message stay in it.
    // With [app_lib][INFO] hi after the stamp, the target starts at 23 and ends at 30, the level
    // runs from 32 to 36 and the message starts at 38.
    const std::size_t level_end = line.find("] ", target_end + 2);
    if (level_end == std::string_view::npos)
        return std::nullopt;
    return FileLine{std::string(line.substr(23, target_end - 23)),
                    std::string(line.substr(target_end + 2, level_end - target_end - 2)),
                    std::string(line.substr(level_end + 2))};
}

class FileLoggerTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = common::log_level(); }
    void TearDown() override {
        remove_file_logger_for_test();
        common::set_log_level(previous_);
    }
    fs::path install(LogLevel level, std::uint64_t limit = log_file_limit) {
        const auto installed = install_file_logger({level, dir_ / "logs", limit});
        // EXPECT, since ASSERT cannot be used in a function that returns a value. error() is
        // evaluated only when the check fails.
        EXPECT_TRUE(installed.has_value()) << installed.error();
        return dir_ / "logs" / log_file_name;
    }

    test::TempDir dir_;
    LogLevel previous_ = LogLevel::info;
};

TEST_F(FileLoggerTest, LineFormInUtcWhateverTheLocalZone) {
    test::EnvGuard env;
    env.set("TZ", "Pacific/Kiritimati");  // UTC+14: a local stamp would show another day
    ::tzset();
    const fs::path file = install(LogLevel::info);
    // The second may turn during the call, so the stamp from either side is accepted.
    const auto before = std::chrono::system_clock::now();
    common::logger("app_lib")->info("Corvane 1.31.0+0 started");
    const auto after = std::chrono::system_clock::now();
    const auto lines = lines_of(file);
    ASSERT_EQ(lines.size(), 1u);
    const std::string tail = "[app_lib][INFO] Corvane 1.31.0+0 started";
    EXPECT_TRUE(lines[0] == utc_stamp(before) + tail || lines[0] == utc_stamp(after) + tail)
        << lines[0];
    env.unset("TZ");
    ::tzset();
}

TEST_F(FileLoggerTest, LevelNamesAndMessagesAsTheyAre) {
    const fs::path file = install(LogLevel::trace);
    auto log = common::logger("app_lib::db");
    log->error("e");
    log->warn("w");
    // This message ends with its own newline and the logger adds one more, which leaves a blank
    // line in the file.
    log->info("first\nsecond line\n");
    log->debug("d");
    log->trace("t");
    log->critical("c");
    const std::string text = test::read_file(file);
    std::vector<std::string> levels;
    for (const std::string& line : lines_of(file)) {
        // The second line and the blank one do not parse and are skipped, leaving one level per
        // record; critical comes out as ERROR.
        if (const auto parsed = parse_line(line)) {
            EXPECT_EQ(parsed->target, "app_lib::db");
            levels.push_back(parsed->level);
        }
    }
    EXPECT_EQ(levels,
              (std::vector<std::string>{"ERROR", "WARN", "INFO", "DEBUG", "TRACE", "ERROR"}));
    EXPECT_NE(text.find("[INFO] first\nsecond line\n\n["), std::string::npos) << text;
}

TEST_F(FileLoggerTest, OneLevelForEveryTarget) {
    for (const LogLevel level : {LogLevel::info, LogLevel::debug}) {
        const fs::path file = install(level);
        common::logger("app_lib::db")->debug("db detail {}", static_cast<int>(level));
        common::logger("app_lib::vision::enabled")->debug("vision detail");
        common::logger("app_lib")->info("marker");
        const std::string text = test::read_file(file);
        const bool shown = level == LogLevel::debug;
        EXPECT_EQ(text.find("db detail") != std::string::npos, shown) << text;
        EXPECT_EQ(text.find("vision detail") != std::string::npos, shown) << text;
        // Logger first, then file: the next round opens a new file and reads only its own lines.
        remove_file_logger_for_test();
        fs::remove(file);
    }
}

TEST_F(FileLoggerTest, RecordsBeforeInstallationAreDiscarded) {
    common::logger("app_lib")->warn("too early");
    const fs::path file = install(LogLevel::info);
    common::logger("app_lib")->info("in time");
    const auto lines = lines_of(file);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("in time"), std::string::npos);
}

TEST_F(FileLoggerTest, EachRecordIsOnDiskWhenLogged) {
    const fs::path file = install(LogLevel::info);
    for (int i = 0; i < 3; ++i) {
        common::logger("app_lib")->info("record {}", i);
        // The file is read anew after each call, so a record still sitting in a buffer would be
        // missing from the count.
        EXPECT_EQ(lines_of(file).size(), static_cast<std::size_t>(i + 1));
    }
}

TEST_F(FileLoggerTest, ConcurrentLinesNeverMix) {
    const fs::path file = install(LogLevel::info);
    constexpr int threads = 8, per_thread = 400;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t] {
            // Each writer has its own letter and length, thread 3 writing 121 times d, so a piece
            // of another line shows up in the comparison.
            const std::string filler(100 + t * 7, static_cast<char>('a' + t));
            for (int i = 0; i < per_thread; ++i)
                common::logger("app_lib")->info("t{} {} {}", t, i, filler);
        });
    }
    for (auto& writer : writers)
        writer.join();
    const auto lines = lines_of(file);
    // 3200 lines of at most 195 bytes have to stay below log_file_limit, or the cap would discard
    // some and the count would be short.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * per_thread));
    for (const std::string& line : lines) {
        const auto parsed = parse_line(line);
        ASSERT_TRUE(parsed.has_value()) << line;
        EXPECT_EQ(parsed->target, "app_lib");
        EXPECT_EQ(parsed->level, "INFO");
        ASSERT_GE(parsed->message.size(), 2u) << line;
        const int t = parsed->message[1] - '0';
        const std::string filler(100 + t * 7, static_cast<char>('a' + t));
        // The filler has no spaces, so the last space is the one before it.
        const std::size_t gap = parsed->message.rfind(' ');
        EXPECT_EQ(parsed->message.substr(0, 2), "t" + std::to_string(t)) << line;
        EXPECT_EQ(parsed->message.substr(gap + 1), filler) << line;
    }
}

TEST_F(FileLoggerTest, CapDiscardsOldContentAndKeepsNoCopy) {
    const fs::path folder = dir_ / "logs";
    fs::create_directories(folder);
    dir_.write("logs/Corvane.log", "a previous run's line\n");
    const fs::path file = install(LogLevel::info);
    common::logger("app_lib")->info("appended");
    auto lines = lines_of(file);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "a previous run's line");

    // Write until the file shrinks: the write that crossed the limit discarded the old content.
    const std::string filler(1000, 'x');
    std::uintmax_t size = fs::file_size(file);
    // Each line is over 1000 bytes, so log_file_limit / 1000 of them cross the limit; twice that
    // bounds the loop if the file never shrinks.
    for (int count = 0; count < 2 * static_cast<int>(log_file_limit / 1000); ++count) {
        common::logger("app_lib")->info("line {} {}", count, filler);
        const std::uintmax_t now = fs::file_size(file);
        ASSERT_LE(now, log_file_limit);
        if (now < size)
            break;
        size = now;
    }
    common::logger("app_lib")->info("the newest line");
    EXPECT_LE(fs::file_size(file), log_file_limit);
    const std::string text = test::read_file(file);
    EXPECT_EQ(text.find("a previous run's line"), std::string::npos);
    EXPECT_EQ(text.find("] line 0 "), std::string::npos);
    EXPECT_NE(text.find("the newest line\n"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Corvane.log"});
}

TEST_F(FileLoggerTest, FolderThatCannotBeMadeIsNamed) {
    // A regular file as parent makes creating the folder fail whatever the user's permissions.
    dir_.write("plain-file", "x");
    const fs::path folder = dir_ / "plain-file" / "logs";
    const auto installed = install_file_logger({LogLevel::info, folder, log_file_limit});
    ASSERT_FALSE(installed.has_value());
    EXPECT_NE(installed.error().find(folder.string()), std::string::npos) << installed.error();
}

TEST_F(FileLoggerTest, ChildrenDoNotInheritTheFile) {
    const fs::path file = install(LogLevel::info);
    common::logger("app_lib")->info("open");
    bool found = false;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // Links for pipes and sockets hold no such path, and a failed read gives an empty one
        // through the error overload, so both are passed over.
        if (fs::read_symlink(entry.path(), error) != file)
            continue;
        found = true;
        const int fd = std::stoi(entry.path().filename().string());
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    }
    // Without this the test would pass when no descriptor matched.
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace corvane::lib

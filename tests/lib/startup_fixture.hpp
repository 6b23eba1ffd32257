#pragma once
// One in-process start-up: temporary HOME, XDG_DATA_HOME and VANTOR_DATA_DIR, a fixed VANTOR_ADB,
// the FakeApplication, and the file logger removed (and the log level put back) afterwards;
// ProfileWorkerStop ends the profile worker the start-up made.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/health_sink.hpp"
#include "common/log.hpp"
#include "game_profile/service.hpp"
#include "lib/application.hpp"
#include "lib/file_logger.hpp"
#include "support/env_guard.hpp"
#include "support/fake_application.hpp"
#include "support/temp_dir.hpp"

namespace corvane::test {

// adb's program is decided once per process, so every start-up names the same existing file.
inline const char* const startup_adb = "/bin/true";

class StartupEnvironment {
public:
    StartupEnvironment() : previous_level_(common::log_level()) {
        std::filesystem::create_directories(home());
        env_.set("HOME", home().string());
        env_.set("XDG_DATA_HOME", xdg_data().string());
        env_.set("VANTOR_DATA_DIR", data_dir().string());
        env_.set("VANTOR_ADB", startup_adb);
        env_.unset("CORVANE_WEBKIT");
        // Each start-up installs its own health counters as the sink.
        common::reset_health_sink_for_test();
    }
    ~StartupEnvironment() {
        lib::remove_file_logger_for_test();
        common::set_log_level(previous_level_);
    }
    StartupEnvironment(const StartupEnvironment&) = delete;
    StartupEnvironment& operator=(const StartupEnvironment&) = delete;

    std::filesystem::path home() const { return dir_ / "home"; }
    std::filesystem::path xdg_data() const { return dir_ / "xdg-data"; }
    std::filesystem::path data_dir() const { return dir_ / "data"; }
    std::filesystem::path log_file() const {
        return xdg_data() / "com.vantor.app" / "logs" / lib::log_file_name;
    }
    std::filesystem::path database_file() const { return data_dir() / "vantor.db"; }

    // The log file's messages (the text after "] "), one per line, with their targets.
    struct Line {
        std::string target;
        std::string level;
        std::string message;
    };
    std::vector<Line> log_lines() const {
        std::vector<Line> lines;
        std::error_code error;
        if (!std::filesystem::exists(log_file(), error))
            return lines;
        const std::string text = read_file(log_file());
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
            const std::string line = text.substr(start, end - start);
            // "[date][time][target][LEVEL] message"; a message's later lines stay with it.
            const std::size_t target_end = line.find("][", 23);
            const std::size_t level_end =
                line.find("] ", target_end == std::string::npos ? 0 : target_end);
            if (line.size() > 23 && line[0] == '[' && target_end != std::string::npos &&
                level_end != std::string::npos) {
                lines.push_back({line.substr(23, target_end - 23),
                                 line.substr(target_end + 2, level_end - target_end - 2),
                                 line.substr(level_end + 2)});
            } else if (!lines.empty()) {
                lines.back().message += "\n" + line;
            }
        }
        return lines;
    }

    EnvGuard& env() { return env_; }
    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    EnvGuard env_;
    common::LogLevel previous_level_;
};

// Stops the profile worker of the application's start-up, if it made one, and waits for its thread,
// so that no worker outlives the test's folders.
class ProfileWorkerStop {
public:
    explicit ProfileWorkerStop(std::shared_ptr<lib::Application> app) : app_(std::move(app)) {}
    ~ProfileWorkerStop() { stop(); }
    ProfileWorkerStop(const ProfileWorkerStop&) = delete;
    ProfileWorkerStop& operator=(const ProfileWorkerStop&) = delete;

    // Whether the worker ended (true when there was none).
    bool stop() {
        const auto& profiles = app_->services.profiles;
        if (!profiles || stopped_)
            return true;
        stopped_ = true;
        game_profile::stop_profile_worker(*profiles);
        const bool ended = game_profile::wait_for_worker_end(*profiles, std::chrono::seconds(20));
        EXPECT_TRUE(ended) << "the profile worker did not end";
        return ended;
    }

private:
    std::shared_ptr<lib::Application> app_;
    bool stopped_ = false;
};

}  // namespace corvane::test

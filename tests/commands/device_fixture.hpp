#pragma once
// The command tests' world: invoke_handler over an application with a real SQLite store, the fake
// adb (a fresh scenario with its journal), file dialogs that record every request and answer as
// scripted (a held answer waits until the test releases it), a capturing log sink, and one
// FakeClock that is both the store's and the application's wall clock. The time zone is
// Pacific/Kiritimati (UTC+14) while it lives, so UTC and local days differ.
//
// In detail: DeviceFixture, the device commands' world: invoke_handler over an application with a
// real store, a fresh FakeAdbScenario (its journal as argument lines), RecordingDialogs (each
// request kept as kind, title, filters and proposed name; answers scripted, a held one waits until
// released), a LogCapture, one FakeClock as the store's and the application's clock, TZ
// Pacific/Kiritimati so UTC and local days differ, and an idle game profile service, which
// use_running_profile_worker replaces by a real worker over the fake adb. commands_real_adb_tests
// runs commands over Debian's adb on a server port of its own.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/clock.hpp"
#include "common/log_capture.hpp"
#include "common/result.hpp"
#include "db/database.hpp"
#include "game_profile/service.hpp"
#include "json/value.hpp"
#include "lib/application.hpp"
#include "platform/shell_calls.hpp"
#include "platform/shell_dialogs.hpp"
#include "scrcpy/stream_state.hpp"
#include "support/env_guard.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/fake_application.hpp"
#include "support/recording_channel.hpp"
#include "support/store_fixture.hpp"
#include "support/temp_dir.hpp"

namespace corvane::commands::testing {

// One file-dialog request as the user would see it.
struct DialogRequest {
    std::string kind;  // "save", "open_file" or "pick_folder"
    std::string title;
    std::vector<platform::FileFilter> filters;
    std::string name;  // the proposed file name (save dialogs)
};

class RecordingDialogs final : public platform::FileDialogs {
public:
    // The answers, one per request in order: a chosen path, a dismissed dialog, or the dialog
    // facility's error text (platform::kNotLocalLocation, say).
    void choose(std::filesystem::path path, bool held = false);
    void dismiss(bool held = false);
    void fail(std::string text, bool held = false);
    // Lets `count` held answers go, in order (the user closes dialogs left open).
    void release(std::size_t count = 1);
    // Waits up to 20 s until `count` requests were made; false when they were not.
    bool wait_for_requests(std::size_t count) const;

    std::vector<DialogRequest> requests() const;
    // Error message dialogs shown: (title, message).
    std::vector<std::pair<std::string, std::string>> messages() const;

    common::Result<platform::DialogOutcome> save(const platform::SaveRequest& request) override;
    common::Result<platform::DialogOutcome> open_file(
        const platform::OpenRequest& request) override;
    common::Result<platform::DialogOutcome> pick_folder(
        const platform::FolderRequest& request) override;
    void show_error_message(std::string title, std::string message,
                            std::function<void()> on_closed) override;

private:
    struct Answer {
        common::Result<platform::DialogOutcome> outcome;
        bool held = false;
    };
    void add(common::Result<platform::DialogOutcome> outcome, bool held);
    common::Result<platform::DialogOutcome> answer(DialogRequest request);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<Answer> answers_;
    std::vector<DialogRequest> requests_;
    std::vector<std::pair<std::string, std::string>> messages_;
    std::size_t released_ = 0;
};

class DeviceFixture {
public:
    DeviceFixture();
    ~DeviceFixture();
    DeviceFixture(const DeviceFixture&) = delete;
    DeviceFixture& operator=(const DeviceFixture&) = delete;

    // Dispatches the call through invoke_handler and waits up to 20 s for its one reply; a call
    // that is not handled or never answered fails the test and gives the text "<no reply>".
    common::Result<json::Value> call(const std::string& name,
                                     json::Value args = json::Value::object());
    // The answer's compact JSON, or "rejected: {text}".
    std::string reply(const std::string& name, json::Value args = json::Value::object());

    // Stores one setting; fails the test when the store refuses.
    void set(std::string_view key, json::Value value);

    // Gives the simulated device a stream server that sends a 360 × 800 clip (`keys` of its
    // stream section on top).
    void stream_device(nlohmann::json keys = nlohmann::json::object());

    // The fake adb's calls, each argument list joined by single spaces, in call order.
    std::vector<std::string> journal() const;

    // Replaces the idle profile service by a real "game-profile" worker over the store, the fake
    // adb, the system's clock and a temporary data folder; it is stopped and waited for when the
    // fixture goes.
    game_profile::GameProfileService& use_running_profile_worker();

private:
    struct TimeZoneReset {
        ~TimeZoneReset();
    };
    TimeZoneReset time_zone_reset_;  // after env puts TZ back
    test::EnvGuard env_;

public:
    db::testing::StoreFixture store;
    std::shared_ptr<common::FakeClock> clock = store.clock;
    test::FakeAdbScenario adb;
    common::LogCapture log;
    std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
    std::shared_ptr<test::RecordingWindowControl> window =
        std::make_shared<test::RecordingWindowControl>();
    std::shared_ptr<test::RecordingEventSink> events = std::make_shared<test::RecordingEventSink>();
    std::shared_ptr<lib::Application> app;
    std::shared_ptr<db::Database> db;
    std::shared_ptr<platform::CommandDispatcher> dispatcher;
    // The stream service (the system's clock, shortened limits, a jar of the test's own) and the
    // page connection's channels that calls may name.
    std::shared_ptr<scrcpy::ScreenStreamState> stream;
    std::shared_ptr<test::RecordingChannelSource> channels =
        std::make_shared<test::RecordingChannelSource>();
    // The idle service, or the running worker once asked for.
    std::shared_ptr<game_profile::GameProfileService> profiles;

private:
    test::TempDir profile_data_;
    bool profile_worker_running_ = false;
};

}  // namespace corvane::commands::testing

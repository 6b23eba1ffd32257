#pragma once
// The application handle: what the shell gave the back-end (window operations, dialogs, the page's
// events) and the shared services start-up created. One object per run, shared as a shared_ptr
// with the command handlers and the threads that need it. It never names the shell itself.
//
// What this unit holds: the application's start: process modes, the self check, config.yaml's log
// level, the file logger (Corvane.log), the application handle Application (the shell's window
// control, dialogs and event sink, the shared services AppServices: db, stream, health, profiles,
// engine, updates and reports, the screen stream made at start-up over the system's clock with the
// process's jar sources, shutdown_started, the wall clock of the store and the commands'
// timestamps, events_ptr() for the engine's sink), the start-up hook setup_app with the fatal
// start-up dialog, seed_settings (its step after the store opened: the first values of absent
// settings from ADB_DEVICE, config.yaml and the rules' built-in values), production_registry (the
// engine's registry factory: every automation built so far, in automations::registry_table order,
// over the application's clock and one CoordinatorInputPort on adb::input_coordinator(); an
// automation landing later adds its builder in builder_for), the engine made by build_engine with
// the real engine thread body and shared as engine, engine_resume (spawn_engine_auto_resume at
// start-up: the thread "engine-auto-resume" when engine.desired_running is the JSON true;
// resume_engine_if_desired reads the wish again under the engine lock, so a stop stored meanwhile
// wins), shutdown (ShutdownListener: a close hides the window, only tries the engine lock to clear
// the running flag, and runs shutdown on the thread "corvane-shutdown", inline when it cannot
// start, then exit 0; the destroyed window runs it inline; shutdown runs once per Application: the
// engine stopped under its lock, the profile worker told to stop without waiting, the stream
// stopped, end_health_run), the health counters made, installed as the sink and started right after
// it (AppServices::health), then the daily health upload's thread "health-upload" over them and the
// service API base, the health record's end of a run (end_health_run: last memory sample, flush,
// health_running false; the shutdown sequence's last steps), the second start's focus;
// window_events keeps the former exit-on-close listener, no longer used by main; the empty
// support-report draft holder (AppServices::reports).

#include <atomic>
#include <memory>
#include <string>

#include "common/clock.hpp"
#include "db/database.hpp"
#include "engine/automation_engine.hpp"
#include "game_profile/service.hpp"
#include "health/health_counters.hpp"
#include "platform/shell_dialogs.hpp"
#include "platform/shell_events.hpp"
#include "platform/shell_window.hpp"
#include "scrcpy/stream_state.hpp"
#include "support_reports/drafts.hpp"
#include "updates/update_service.hpp"

namespace corvane::lib {

// The shared services, each created once by setup_app and only read afterwards. A service that is
// absent was not created (a failed start-up, or a start-up step that did not run).
struct AppServices {
    std::shared_ptr<db::Database> db;
    std::shared_ptr<scrcpy::ScreenStreamState> stream;
    // The program's health counters, installed as the one health sink.
    std::shared_ptr<health::HealthCounters> health;
    // The game profile's worker and the state the profile commands read.
    std::shared_ptr<game_profile::GameProfileService> profiles;
    engine::SharedEngine engine;
    // The update configuration, client and store the update commands share.
    std::shared_ptr<updates::UpdateService> updates;
    // The one support-report draft the prepare, save and send commands share; empty at start.
    std::shared_ptr<support_reports::SupportReports> reports;
    // The service API base the support-report and daily health uploads post to: the host build
    // setting (http::service_api_base()); a test aims it at a server of its own.
    std::string service_api_base;
};

class Application {
public:
    Application(std::shared_ptr<platform::WindowControl> window,
                std::shared_ptr<platform::FileDialogs> dialogs,
                std::shared_ptr<platform::AppEventSink> events);
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    platform::WindowControl& window() const { return *window_; }
    const std::shared_ptr<platform::WindowControl>& window_ptr() const { return window_; }
    platform::FileDialogs& dialogs() const { return *dialogs_; }
    platform::AppEventSink& events() const { return *events_; }
    const std::shared_ptr<platform::AppEventSink>& events_ptr() const { return events_; }

    // Written only by setup_app, before the shell delivers any command.
    AppServices services;

    // The wall clock of the store and of the commands' timestamps (proposed file names, folder
    // dates): the system's, or a test's fake one set before start-up.
    std::shared_ptr<common::Clock> clock = common::system_clock();

    // Set once the program is ending (the fatal start-up error, the shutdown sequence): a close
    // request then closes the window without the shutdown sequence, and a second start leaves the
    // window hidden.
    std::atomic<bool> shutdown_started{false};

private:
    std::shared_ptr<platform::WindowControl> window_;
    std::shared_ptr<platform::FileDialogs> dialogs_;
    std::shared_ptr<platform::AppEventSink> events_;
};

}  // namespace corvane::lib

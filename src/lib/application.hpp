#pragma once
// The application handle: what the shell gave the back-end (window operations, dialogs, the page's
// events) and the shared services start-up created. One object per run, shared as a shared_ptr
// with the command handlers and the threads that need it. It never names the shell itself.
//
// The lib unit is the application's start and end over every unit below the shell: the process
// modes, the self check, the file logger, this handle, setup_app (the store, the settings seeding,
// the services and their threads) and shutdown. Start-up order and the shutdown sequence are at
// setup_app (setup.hpp) and shutdown (shutdown.hpp).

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

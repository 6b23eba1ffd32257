#pragma once
// The application handle: what the shell gave the back-end (window operations, dialogs, the page's
// events) and the shared services start-up created. One object per run, shared as a shared_ptr
// with the command handlers and the threads that need it. It never names the shell itself.

#include <atomic>
#include <memory>

#include "common/clock.hpp"
#include "db/database.hpp"
#include "engine/automation_engine.hpp"
#include "health/health_counters.hpp"
#include "platform/shell_dialogs.hpp"
#include "platform/shell_events.hpp"
#include "platform/shell_window.hpp"
#include "scrcpy/stream_state.hpp"

namespace corvane::lib {

// The shared services, each created once by setup_app and only read afterwards. A service that is
// absent was not created (a failed start-up, or a later start-up step not built yet).
struct AppServices {
    std::shared_ptr<db::Database> db;
    std::shared_ptr<scrcpy::ScreenStreamState> stream;
    // The program's health counters, installed as the one health sink.
    std::shared_ptr<health::HealthCounters> health;
    engine::SharedEngine engine;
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

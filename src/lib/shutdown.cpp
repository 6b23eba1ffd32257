#include "lib/shutdown.hpp"

#include <exception>
#include <utility>

#include "common/app_closing.hpp"
#include "common/log.hpp"
#include "common/thread_name.hpp"
#include "db/database.hpp"
#include "engine/lifecycle.hpp"
#include "game_profile/service.hpp"
#include "lib/health_run_end.hpp"
#include "scrcpy/stream_session.hpp"

namespace corvane::lib {
namespace {

constexpr const char* log_target = "app_lib";

// Only tries the engine lock: a command holding it (a stop waiting for the engine thread) must
// not freeze the window. A busy or broken lock leaves the flag to the sequence.
void ask_engine_loop_to_end(Application& app) {
    if (!app.services.engine)
        return;
    auto attempt = app.services.engine->try_lock();
    if (!attempt || !attempt->has_value())
        return;
    const auto& running = (**attempt)->running;
    if (running)
        running->store(false);
}

void shutdown_then_exit(const std::shared_ptr<Application>& app) {
    shutdown(*app);
    app->window().request_exit(0);
}

}  // namespace

bool shutdown(Application& app) {
    if (app.shutdown_started.exchange(true))
        return false;
    const auto log = common::logger(log_target);
    log->info("Corvane shutdown started");
    common::set_app_closing();
    if (app.services.engine) {
        if (auto engine = app.services.engine->lock())
            engine::stop_engine(**engine);
    }
    // The worker ends after its current step; nothing here waits for it.
    if (app.services.profiles)
        game_profile::stop_profile_worker(*app.services.profiles);
    if (app.services.stream)
        (void)scrcpy::stop_stream(*app.services.stream);
    end_health_run(app.services);
    // Last: closing lets SQLite fold its write-ahead log into the file and remove it with the
    // shared-memory file; a thread that still writes gets the closed store's error.
    if (app.services.db)
        app.services.db->close();
    log->info("Corvane shutdown complete");
    return true;
}

ShutdownListener::ShutdownListener(std::function<std::shared_ptr<Application>()> app,
                                   common::ThreadStarter starter)
    : app_(std::move(app)), starter_(std::move(starter)) {}

platform::CloseDecision ShutdownListener::on_close_requested() {
    const auto app = app_ ? app_() : nullptr;
    if (!app || app->shutdown_started.load())
        return platform::CloseDecision::allow;
    try {
        app->window().hide();
    } catch (const std::exception&) {
        // A window that cannot be hidden still closes in order.
    }
    ask_engine_loop_to_end(*app);
    auto thread = starter_([app] {
        common::set_current_thread_name("corvane-shutdown");
        shutdown_then_exit(app);
    });
    if (thread)
        thread->detach();
    else
        shutdown_then_exit(app);
    return platform::CloseDecision::hold;
}

void ShutdownListener::on_destroyed() {
    const auto app = app_ ? app_() : nullptr;
    if (app && shutdown(*app))
        app->window().request_exit(0);
}

}  // namespace corvane::lib

/*
 * Answers a close request and the window's destruction alike, by ending the health run and then
 * requesting exit 0.
 */
#include "lib/window_events.hpp"

#include <utility>

#include "lib/health_run_end.hpp"

namespace corvane::lib {

ExitOnCloseListener::ExitOnCloseListener(std::function<std::shared_ptr<Application>()> app)
    : app_(std::move(app)) {}

platform::CloseDecision ExitOnCloseListener::on_close_requested() {
    request_exit();
    return platform::CloseDecision::allow;
}

void ExitOnCloseListener::on_destroyed() {
    request_exit();
}

void ExitOnCloseListener::request_exit() {
    const auto app = app_ ? app_() : nullptr;
    if (!app)
        return;
    // Both events may arrive; the exchange lets just the first end the run.
    if (!ended_.exchange(true))
        end_health_run(app->services);
    app->window().request_exit(0);
}

}  // namespace corvane::lib

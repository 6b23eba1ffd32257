#pragma once
// Ending the application in order: a close request hides the window, asks the engine loop to end
// without waiting for the engine lock, and runs the shutdown sequence on a thread of its own; the
// window's destruction runs it inline. The sequence runs at most once per process.

#include <functional>
#include <memory>

#include "common/thread_starter.hpp"
#include "lib/application.hpp"
#include "platform/shell_window.hpp"

namespace corvane::lib {

// Stops the engine and the screen stream and ends the health run, with "Corvane shutdown started"
// and "... complete" around them; false (and nothing done) when the sequence had already started.
bool shutdown(Application& app);

class ShutdownListener final : public platform::WindowEventListener {
public:
    // `app` gives the application once start-up has made it (none before).
    explicit ShutdownListener(std::function<std::shared_ptr<Application>()> app,
                              common::ThreadStarter starter = common::default_thread_starter());

    // `allow` once the sequence has begun; else `hold`, and the thread "corvane-shutdown" (or
    // this thread when it cannot be started) runs the sequence and then asks for exit 0.
    platform::CloseDecision on_close_requested() override;
    // The sequence inline and exit 0, unless it had already begun (its thread asks for the exit).
    void on_destroyed() override;

private:
    std::function<std::shared_ptr<Application>()> app_;
    common::ThreadStarter starter_;
};

}  // namespace corvane::lib

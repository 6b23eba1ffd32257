#pragma once
// What the setup hook is given: the shell's services that the back-end may keep for its life.

#include <memory>

#include "platform/shell_dialogs.hpp"
#include "platform/shell_events.hpp"
#include "platform/shell_window.hpp"

namespace corvane::shell {

class ShellHandle {
public:
    ShellHandle(std::shared_ptr<platform::WindowControl> window,
                std::shared_ptr<platform::FileDialogs> dialogs,
                std::shared_ptr<platform::AppEventSink> events)
        : window_(std::move(window)), dialogs_(std::move(dialogs)), events_(std::move(events)) {}

    // Safe from any thread; once the loop stopped, its operations do nothing.
    platform::WindowControl& window() const { return *window_; }
    const std::shared_ptr<platform::WindowControl>& window_ptr() const { return window_; }
    // The GTK choosers, or the scripted ones when CORVANE_TEST_DIALOGS names a script; once the
    // loop stopped they answer "The window has closed".
    platform::FileDialogs& dialogs() const { return *dialogs_; }
    const std::shared_ptr<platform::FileDialogs>& dialogs_ptr() const { return dialogs_; }
    // Says "The shell has stopped" once the shell stopped.
    const std::shared_ptr<platform::AppEventSink>& events() const { return events_; }

private:
    std::shared_ptr<platform::WindowControl> window_;
    std::shared_ptr<platform::FileDialogs> dialogs_;
    std::shared_ptr<platform::AppEventSink> events_;
};

}  // namespace corvane::shell

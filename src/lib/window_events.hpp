#pragma once
// What the window's close and destruction do until the shutdown sequence exists: the health
// record's end of the run (once), then the window may close and the program exits with 0.

#include <atomic>
#include <functional>
#include <memory>

#include "lib/application.hpp"
#include "platform/shell_window.hpp"

namespace corvane::lib {

class ExitOnCloseListener final : public platform::WindowEventListener {
public:
    // `app` gives the application once start-up has made it (none before).
    explicit ExitOnCloseListener(std::function<std::shared_ptr<Application>()> app);

    // `allow`, and the loop ends with 0.
    platform::CloseDecision on_close_requested() override;
    // The loop ends with 0.
    void on_destroyed() override;

private:
    void request_exit();
    std::function<std::shared_ptr<Application>()> app_;
    std::atomic<bool> ended_{false};
};

}  // namespace corvane::lib

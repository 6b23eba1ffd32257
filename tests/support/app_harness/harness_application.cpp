/*
 * Builds the application around the caller's window control and event sink, and chooses the file
 * dialogs itself. Scripted dialogs from the environment win; otherwise each request is answered at
 * once as dismissed, so a command that asks for a file never waits for a user.
 */
#include "support/app_harness/harness_application.hpp"

#include <functional>
#include <string>
#include <utility>

#include "platform/shell_dialogs.hpp"

namespace corvane::test {

namespace {

class DismissingDialogs final : public platform::FileDialogs {
public:
    common::Result<platform::DialogOutcome> save(const platform::SaveRequest&) override {
        return platform::DialogOutcome::dismissed();
    }
    common::Result<platform::DialogOutcome> open_file(const platform::OpenRequest&) override {
        return platform::DialogOutcome::dismissed();
    }
    common::Result<platform::DialogOutcome> pick_folder(const platform::FolderRequest&) override {
        return platform::DialogOutcome::dismissed();
    }
    void show_error_message(std::string, std::string, std::function<void()> on_closed) override {
        // No message box exists whose closing could run this later, so it runs before the call
        // returns. Calling an empty std::function would throw.
        if (on_closed)
            on_closed();
    }
};

std::shared_ptr<platform::FileDialogs> harness_dialogs() {
    auto scripted = platform::scripted_dialogs_from_environment();
    // The outer value must be present and the pointer inside it non-null; otherwise the dismissing
    // dialogs are used.
    if (scripted && *scripted)
        return std::shared_ptr<platform::FileDialogs>(std::move(*scripted));
    return std::make_shared<DismissingDialogs>();
}

}  // namespace

std::shared_ptr<lib::Application> make_harness_application(
    std::shared_ptr<platform::WindowControl> window,
    std::shared_ptr<platform::AppEventSink> events) {
    return std::make_shared<lib::Application>(std::move(window), harness_dialogs(),
                                              std::move(events));
}

}  // namespace corvane::test

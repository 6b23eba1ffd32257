/*
 * Keeps shared ownership of the shell's three interfaces; the accessors that return references
 * dereference them, so none may be null.
 */
#include "lib/application.hpp"

#include <utility>

namespace corvane::lib {

Application::Application(std::shared_ptr<platform::WindowControl> window,
                         std::shared_ptr<platform::FileDialogs> dialogs,
                         std::shared_ptr<platform::AppEventSink> events)
    : window_(std::move(window)), dialogs_(std::move(dialogs)), events_(std::move(events)) {}

}  // namespace corvane::lib

#pragma once
// The application that the test programs running the program's start-up without its window make:
// the given window control and event sink, with the dialogs of CORVANE_TEST_DIALOGS when it is
// set and dialogs that dismiss every request otherwise.

#include <memory>

#include "lib/application.hpp"
#include "platform/shell_events.hpp"
#include "platform/shell_window.hpp"

namespace corvane::test {

std::shared_ptr<lib::Application> make_harness_application(
    std::shared_ptr<platform::WindowControl> window,
    std::shared_ptr<platform::AppEventSink> events);

}  // namespace corvane::test

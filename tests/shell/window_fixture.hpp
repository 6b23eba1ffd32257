#pragma once
// Driving the window's thread from a test: the test thread is the window's thread, so it turns the
// GLib loop itself while it waits for a page to report (through its title) or a script to answer.
//
// In detail: corvane_test's LAUNCHER runs them through run_under_xvfb.sh (xvfb-run -a -s "-screen 0
// 1600x1200x24", a temporary HOME and XDG folders, in-memory GSettings, WebKit's web-process
// sandbox off only where bubblewrap cannot start, GTK's and WebKit's lifetime allocations
// suppressed for LeakSanitizer), one at a time (RESOURCE_LOCK xvfb). The test thread is the
// window's thread and turns the GLib loop itself (window_fixture.hpp); pages report through their
// title. shell_window_pages/ are the window's fixture pages; shell_second_start is a second start
// of the program for the single-instance tests.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app_context/app_context.hpp"

namespace corvane::shell::test {

// Initialises GTK once per process; false without a display.
bool init_gtk();

// Turns the loop until `done` holds or `limit` passed; whether it held.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(20));
// Turns the loop for `span` (lets refused work have its chance to happen).
void pump_for(std::chrono::milliseconds span);

std::string title_of(WebKitWebView* view);
// Waits until the page's title starts with `prefix`; the title then, or none.
std::optional<std::string> wait_for_title(WebKitWebView* view, const std::string& prefix);

// Runs `script` in the page and gives its value as text ("" for undefined), or the exception's
// message prefixed with "error: ".
std::string evaluate(WebKitWebView* view, const std::string& script);

// The context of the window fixture pages (tests/fixtures/shell_window_pages).
std::shared_ptr<const app_context::AppContext> window_fixture_context();

}  // namespace corvane::shell::test

#pragma once
// Opening a web link in the user's browser.
//
// In detail: Only "http://" and "https://" links without spaces or control characters, handed to
// xdg-open as its one argument through process::spawn_child (output discarded, not waited for,
// reaped by a detached thread). In builds with the tests, CORVANE_TEST_URL_LOG names a file that
// gets the links instead, with a WARN each time; a release build has no such variable.

#include <string_view>

#include "common/result.hpp"

namespace corvane::platform {

// Whether the text is a link the program opens: "http://" or "https://" in any case, and no
// space or control character anywhere.
bool is_openable_url(std::string_view url);

// Starts `xdg-open` with the link as its one argument (no shell) and does not wait for it; a
// detached thread reaps it. "Only http and https links are opened" for anything else. With
// CORVANE_TEST_URL_LOG set (test builds only), the link and a line feed are appended to that file
// instead (created owner-only), with a WARN saying so.
common::Result<void> open_url(std::string_view url);

}  // namespace corvane::platform

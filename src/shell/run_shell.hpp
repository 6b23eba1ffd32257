#pragma once
// The desktop shell's one entry: single instance, window, page bridge, setup hook, event loop.
//
// The shell unit stands in for a web-view desktop shell: one GTK window whose WebKit view shows
// corvane://localhost/{page} from the context's asset table, with page_api.js as its one
// document-start script and the loopback page bridge behind it. Lower layers see it only through
// platform's interfaces, never GTK or Beast. Only WindowControl::request_exit ends the loop, so a
// shutdown thread is never cut short; other threads reach the window's thread through
// main_thread.hpp.

#include "common/result.hpp"
#include "shell/shell_config.hpp"

namespace corvane::shell {

// In order: the single-instance guard (a second start hands over its argv and cwd and gives 0
// before any window, server or hook), GTK ("Cannot open the display (is DISPLAY set?)"), the IPC
// server, the window, the setup hook on this thread (its error is run_shell's; calls wait until
// it returned), then the event loop until WindowControl::request_exit, whose code is returned.
// Called on the thread that becomes the window's thread.
common::Result<int> run_shell(ShellConfig config);

}  // namespace corvane::shell

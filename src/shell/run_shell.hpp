#pragma once
// The desktop shell's one entry: single instance, window, page bridge, setup hook, event loop.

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

#pragma once
// The desktop shell's one entry: single instance, window, page bridge, setup hook, event loop.
//
// What this unit holds: the desktop shell: run_shell(ShellConfig) and the ShellHandle its setup
// hook gets, the window and web view (WebKitGTK), the corvane:// scheme handler, the GTK file
// choosers and error dialog, the single-instance guard and its hand-over line, the loopback page
// bridge IpcServer (Boost.Beast), the asset answers of the scheme and http roads, the page API
// script page_api.js.
//
// How it stands in for the Windows web-view shell: Stands in for the Windows web-view shell.
// run_shell first takes the single-instance guard (an flock on com.vantor.app.lock in
// $XDG_RUNTIME_DIR when that is an owner-only folder, else in the data folder, held for life;
// beside it the owner-only socket com.vantor.app.sock, on which a later start sends one JSON line
// {argv, cwd} of at most 64 KiB, is answered "ok" after the peer's uid was checked, and ends with
// 0; up to 16 later starts are read side by side, each within 2 s, a 17th closing the oldest; the
// line's codec is shell/hand_over). Then GTK, the IpcServer, one GTK window with a WebKit web view
// (website data under <data folder>/webview/) showing corvane://localhost/{page}: the scheme
// handler answers from the context's asset table (entries over 1 MiB decompressed on a GLib worker
// thread), with the page's policy as a Content-Security-Policy header, which WebKit applies on that
// road; page_api.js with its launch values is the one document-start user script (top frame). The
// web view refuses navigation away from corvane://localhost/, new windows, downloads and permission
// requests. The setup hook runs on the window's thread (the process's main thread) before the loop;
// calls wait until it returned. Close requests go to the WindowEventListener (hold keeps the
// window, allow lets it be destroyed, reported once); only WindowControl::request_exit ends the
// loop, so a shutdown thread is never cut short. Work from other threads reaches the window's
// thread through shell/main_thread.hpp (one queue, run in order, refused once the loop stopped);
// emits and channel sends never touch that thread, and file dialogs refuse to be awaited on it. The
// GTK choosers are modal, one at a time; the error message dialog does not block.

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

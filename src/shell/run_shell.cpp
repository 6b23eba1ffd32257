/*
 * Brings the desktop shell up step by step, runs its event loop and takes it down again. Each step
 * feeds the next: the instance claim decides whether anything is built, the server yields the
 * script and port the window needs, and window, dialogs and event sink together form the handle
 * for the setup hook. What has been built sits in one RunningShell, so an early error return and a
 * normal exit go through the same teardown.
 */
#include "shell/run_shell.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <exception>

#include "common/log.hpp"
#include "shell/gtk_dialogs.hpp"
#include "shell/instance_guard.hpp"
#include "shell/ipc_server.hpp"
#include "shell/main_thread.hpp"
#include "shell/shell_handle.hpp"
#include "shell/shell_window.hpp"

namespace corvane::shell {

namespace {

// Everything the run built, torn down in the order that leaves no caller waiting on a thread that
// is gone: dialogs answer "The window has closed", posts stop, the server closes, the window goes.
struct RunningShell {
    std::unique_ptr<InstanceGuard> guard;
    std::shared_ptr<MainThread> thread;
    std::unique_ptr<IpcServer> server;
    std::shared_ptr<ShellWindow> window;
    std::shared_ptr<GtkFileDialogs> gtk_dialogs;

    ~RunningShell() {
        // The guard goes while the thread is still open, because its serve callback posts there.
        // The null checks below are needed since an early return can leave later members unset.
        guard.reset();
        if (gtk_dialogs)
            gtk_dialogs->close();
        if (thread)
            thread->close();
        if (server)
            server->stop();
        if (window) {
            window->tear_down();
            // Let GTK and WebKit finish what the destruction queued (the web process's goodbye).
            while (gtk_events_pending())
                gtk_main_iteration_do(FALSE);
        }
    }
};

// Turns whatever the hook throws into an error result, so a throwing hook and a failing one leave
// run_shell the same way. No hook counts as success.
common::Result<void> run_setup(const ShellConfig& config, ShellHandle& handle) {
    if (!config.setup)
        return {};
    try {
        return config.setup(handle);
    } catch (const std::exception& error) {
        return common::fail(std::string("The setup hook failed: ") + error.what());
    } catch (...) {
        return common::fail("The setup hook failed");
    }
}

}  // namespace

common::Result<int> run_shell(ShellConfig config) {
    if (!config.context)
        return common::fail("The shell needs the application context");

    auto folder = instance_folder(config.data_folder);
    if (!folder)
        return common::fail(folder.error());
    auto claim = claim_instance(*folder, this_process_start());
    if (!claim)
        return common::fail(claim.error());
    // Without a guard a running instance has the claim. Nothing has been built yet, so there is
    // nothing to tear down, and the result is 0 even when that instance did not answer.
    if (!claim->guard) {
        if (!claim->running_instance_answered)
            std::fprintf(stderr, "%s\n", kNoAnswerText);
        return 0;
    }

    // From here on each return destroys this object, and with it whatever was built so far.
    RunningShell shell;
    shell.guard = std::move(claim->guard);
    if (!gtk_init_check(nullptr, nullptr))
        return common::fail("Cannot open the display (is DISPLAY set?)");
    shell.thread = std::make_shared<MainThread>();

    IpcServerOptions server_options;
    server_options.context = config.context;
    server_options.dispatcher = config.dispatcher;
    server_options.http_assets = config.http_assets;
    // Calls stay held until release_calls below, which is reached only when setup succeeded.
    server_options.calls_released = false;
    auto server = IpcServer::start(std::move(server_options));
    if (!server)
        return common::fail(server.error());
    shell.server = std::move(*server);

    WindowOptions window_options;
    window_options.context = config.context;
    window_options.data_folder = config.data_folder;
    window_options.page_api_script = shell.server->page_api_script();
    window_options.ipc_port = shell.server->port();
    window_options.listener = config.window_listener;
    window_options.web_automation = web_automation_from_environment();
    // Copied now because window_options is moved away on the next line.
    const bool web_automation = window_options.web_automation;
    auto window = ShellWindow::create(shell.thread, std::move(window_options));
    if (!window)
        return common::fail(window.error());
    shell.window = std::move(*window);

    std::shared_ptr<platform::FileDialogs> dialogs;
    auto scripted = platform::scripted_dialogs_from_environment();
    if (!scripted)
        return common::fail(scripted.error());
    if (*scripted) {
        dialogs = std::move(*scripted);
    } else {
        // A strong pointer here would keep the window object alive for as long as the back-end
        // keeps the dialogs.
        std::weak_ptr<ShellWindow> parent = shell.window;
        shell.gtk_dialogs = std::make_shared<GtkFileDialogs>(shell.thread, [parent] {
            auto window = parent.lock();
            return window ? window->gtk_window() : nullptr;
        });
        dialogs = shell.gtk_dialogs;
    }

    ShellHandle handle(shell.window, dialogs, shell.server->event_sink());
    // The result is held rather than returned at once, so the switches below are logged even when
    // the hook failed.
    auto setup = run_setup(config, handle);
    // The test switches are logged now that the setup hook has installed the logger.
    platform::log_scripted_dialogs_switch();
    if (web_automation)
        common::logger("app_lib::shell")->warn("Web automation is on (CORVANE_TEST_AUTOMATION)");
    if (!setup)
        return common::fail(setup.error());
    shell.server->release_calls();

    auto on_second = std::move(config.on_second_instance);
    // The serve callback owns its references and touches no local of this function. If serving
    // fails, the shell only warns and runs on without notices of second starts.
    auto thread = shell.thread;
    if (auto serving = shell.guard->serve([thread, on_second](SecondInstance start) {
            thread->post([on_second, start = std::move(start)] {
                if (on_second)
                    on_second(start);
            });
        });
        !serving)
        common::logger("app_lib::shell")->warn("{}", serving.error());

    // The exit code is fixed before shell is destroyed, so the teardown cannot change it.
    return shell.window->run_loop();
}

}  // namespace corvane::shell

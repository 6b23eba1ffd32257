#pragma once
// What start-up gives the desktop shell: the context it serves, the back-end's dispatcher, the
// hook that wires the back-end to the shell, and where the shell keeps its own files.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_context/app_context.hpp"
#include "common/result.hpp"
#include "platform/shell_calls.hpp"

namespace corvane::platform {
class WindowEventListener;
}

namespace corvane::shell {

class ShellHandle;

// What a second start of the program sent to the running one.
struct SecondInstance {
    std::vector<std::string> argv;
    std::string cwd;
};

struct ShellConfig {
    // Kept by the shell for the life of the process; its assets, permissions, window settings,
    // policy and page scripts are what the shell serves.
    std::shared_ptr<const app_context::AppContext> context;
    // Null: every allowed call is "Command {name} not found".
    std::shared_ptr<platform::CommandDispatcher> dispatcher;
    // Runs once on the window's thread after the window exists; no call is delivered before it
    // returns. Its error is run_shell's.
    std::function<common::Result<void>(ShellHandle&)> setup;
    std::shared_ptr<platform::WindowEventListener> window_listener;
    // Runs on the window's thread when a second start hands over its argv and cwd.
    std::function<void(const SecondInstance&)> on_second_instance;
    // The program's data folder: the web view's data under webview/, the instance lock's fallback.
    std::filesystem::path data_folder;
    // The front-end also over http://127.0.0.1:{port}/ (the test server); off in the desktop run.
    bool http_assets = false;
};

}  // namespace corvane::shell

// corvane: the desktop application, its own OCR helper ("--ocr-helper") and the self check
// ("--self-check"). The first argument alone picks the mode (lib::process_mode), and each mode
// ends with _exit, skipping exit-time destructors of the runtimes it loaded. This is the only code
// that knows lib, the application context and the desktop shell together.

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "app_context/large_stack.hpp"
#include "commands/dispatcher.hpp"
#include "common/log.hpp"
#include "corvane_embedded_assets.hpp"
#include "lib/application.hpp"
#include "lib/process_mode.hpp"
#include "lib/second_instance.hpp"
#include "lib/self_check.hpp"
#include "lib/setup.hpp"
#include "lib/shutdown.hpp"
#include "ocr_helper/helper_process.hpp"
#include "ocr_helper/ocr_client.hpp"
#include "platform/executable.hpp"
#include "process/run_with_timeout.hpp"
#include "resources/resource_paths.hpp"
#include "shell/run_shell.hpp"
#include "shell/shell_handle.hpp"

namespace {

namespace lib = corvane::lib;
namespace shell = corvane::shell;

constexpr int exit_shell_failed = 101;

// Ends the process without exit-time destructors: the OCR engine, the detector runtime and the
// window toolkit are never released, so their destructors would only print leak warnings (or run
// while detached threads still work) after the last output.
[[noreturn]] void end_process(int code) {
    std::fflush(nullptr);
    ::_exit(code);
}

// The desktop application: the shell with the start-up hook. Gives the exit code the application
// asked for, or 101 when the context or the shell failed.
int run_app() {
    corvane::process::ignore_sigpipe();
    if (auto exe = corvane::platform::executable_path()) {
        corvane::ocr_helper::set_ocr_helper_exe(*exe);
    } else {
        // No logger exists yet, so this record goes nowhere.
        corvane::common::logger("app_lib")->warn("OCR helper disabled, executable path unknown: {}",
                                                 exe.error());
    }

    auto context = corvane::app_context::build_context_on_large_stack(corvane::embedded_assets());
    if (!context) {
        std::fprintf(stderr, "%s\n", context.error().c_str());
        return exit_shell_failed;
    }

    // The application exists once the setup hook has made it; the window listener and the
    // second-start callback reach it through this cell (all on the window's thread).
    auto application = std::make_shared<std::shared_ptr<lib::Application>>();

    shell::ShellConfig config;
    config.context = std::make_shared<const corvane::app_context::AppContext>(std::move(*context));
    // The shell delivers no call before the setup hook returned, so the dispatcher finds the
    // application in the cell.
    config.dispatcher = corvane::commands::invoke_handler([application] { return *application; });
    config.setup = [application](shell::ShellHandle& handle) {
        *application = std::make_shared<lib::Application>(handle.window_ptr(), handle.dialogs_ptr(),
                                                          handle.events());
        return lib::setup_app(*application);
    };
    config.window_listener =
        std::make_shared<lib::ShutdownListener>([application] { return *application; });
    config.on_second_instance = [application](const shell::SecondInstance& start) {
        if (*application)
            lib::on_second_instance(**application, start.argv, start.cwd);
    };
    config.data_folder = corvane::resources::app_data_dir();
    config.http_assets = false;

    auto code = shell::run_shell(std::move(config));
    if (!code) {
        std::fprintf(stderr, "running the application failed: %s\n", code.error().c_str());
        return exit_shell_failed;
    }
    return *code;
}

[[noreturn]] void dispatch_main(int argc, char** argv) {
    const lib::ProcessMode mode = lib::process_mode(std::vector<std::string>(argv, argv + argc));
    std::visit(
        [](const auto& chosen) {
            using Chosen = std::decay_t<decltype(chosen)>;
            if constexpr (std::is_same_v<Chosen, lib::OcrHelperMode>) {
                end_process(corvane::ocr_helper::ocr_helper_main(chosen.args));
            } else if constexpr (std::is_same_v<Chosen, lib::ExitMode>) {
                end_process(chosen.code);
            } else if constexpr (std::is_same_v<Chosen, lib::SelfCheckMode>) {
                end_process(lib::run_self_check());
            } else {
                end_process(run_app());
            }
        },
        mode);
    end_process(2);
}

}  // namespace

int main(int argc, char** argv) {
    dispatch_main(argc, argv);
}

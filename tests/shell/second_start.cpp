// A second start of the shell for the single-instance tests: run_shell over the test context with
// a setup hook that must never run. Prints nothing of its own; its exit code is run_shell's (or
// 101 with the error on stderr, 102 when the hook ran).

#include <cstdio>
#include <cstdlib>

#include "shell/run_shell.hpp"
#include "support/shell/test_context.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "second_start: needs the data folder\n");
        return 2;
    }
    corvane::shell::ShellConfig config;
    config.context = corvane::shell_test::make_test_context();
    config.data_folder = argv[1];
    config.setup = [](corvane::shell::ShellHandle&) -> corvane::common::Result<void> {
        std::fprintf(stderr, "second_start: the setup hook ran\n");
        std::exit(102);
    };
    auto code = corvane::shell::run_shell(std::move(config));
    if (!code) {
        std::fprintf(stderr, "%s\n", code.error().c_str());
        return 101;
    }
    return *code;
}

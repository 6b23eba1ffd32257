#pragma once
// The built corvane executable run as a child with its output captured, in temporary HOME,
// XDG_DATA_HOME, XDG_RUNTIME_DIR and VANTOR_DATA_DIR folders.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "process/run_with_timeout.hpp"
#include "support/env_guard.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

namespace corvane::test {

struct ProgramHome {
    TempDir root;
    std::filesystem::path home = root / "home";
    std::filesystem::path data_home = root / "xdg-data";
    std::filesystem::path runtime_dir = root / "xdg-runtime";
    std::filesystem::path data_dir = root / "vantor-data";

    ProgramHome() {
        for (const auto& dir : {home, data_home, runtime_dir, data_dir})
            std::filesystem::create_directories(dir);
        std::filesystem::permissions(runtime_dir, std::filesystem::perms::owner_all);
    }

    std::vector<std::string> env() const {
        return {"HOME=" + home.string(), "XDG_DATA_HOME=" + data_home.string(),
                "XDG_RUNTIME_DIR=" + runtime_dir.string(), "VANTOR_DATA_DIR=" + data_dir.string()};
    }

    // What the program left below the four folders. ONNX Runtime's own cache under
    // HOME/.cache/Microsoft (its telemetry device id) is the library's, not the program's.
    std::vector<std::filesystem::path> files() const {
        std::vector<std::filesystem::path> below;
        const auto runtime_cache = home / ".cache";
        for (const auto& dir : {data_home, runtime_dir, data_dir, home}) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
                const auto relative = entry.path().lexically_relative(runtime_cache);
                if (dir == home && (entry.path() == runtime_cache ||
                                    (!relative.empty() && *relative.begin() == "Microsoft"))) {
                    continue;
                }
                below.push_back(entry.path());
            }
        }
        return below;
    }
};

// scripts/run sets up, builds the dev preset and starts that build's corvane: the tests run it
// only where they are that very build's own, so its build step has nothing left to do.
inline bool run_script_starts_this_build() {
    const std::filesystem::path script = CORVANE_RUN_SCRIPT;
    const auto started = script.parent_path().parent_path() / "build" / "dev" / "corvane";
    std::error_code error;
    return std::filesystem::equivalent(started, CORVANE_EXE, error);
}

// `program` run with `args` and exactly `env`; throws when it cannot be started.
inline process::ProcessOutput run_program_file(
    const std::filesystem::path& program, const std::vector<std::string>& args,
    std::vector<std::string> env, std::chrono::seconds limit = std::chrono::seconds(60)) {
    process::Command command{program.string(), args, std::move(env)};
    auto output = process::run_with_timeout(command, std::nullopt, limit);
    if (!output)
        throw std::runtime_error(program.string() + " did not run: " + output.error().text);
    return *output;
}

inline process::ProcessOutput run_program(const std::vector<std::string>& args,
                                          std::vector<std::string> env,
                                          std::chrono::seconds limit = std::chrono::seconds(60)) {
    process::Command command{CORVANE_EXE, args, std::move(env)};
    auto output = process::run_with_timeout(command, std::nullopt, limit);
    if (!output)
        throw std::runtime_error("corvane did not run: " + output.error().text);
    return *output;
}

}  // namespace corvane::test

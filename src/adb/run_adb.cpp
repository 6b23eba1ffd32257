/*
 * Builds adb command lines, runs them, and turns their output into text. run_adb chains the steps:
 * adb_command checks the serial, run_adb_command runs the process, and a failure in either becomes
 * an AdbOutput instead of an error.
 */
#include "adb/run_adb.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "adb/adb_path.hpp"
#include "adb/adb_stderr.hpp"
#include "adb/serial.hpp"
#include "common/unicode.hpp"
#include "process/run_with_timeout.hpp"

namespace corvane::adb {

namespace {

// The result is copied while the decoded temporary is still alive, so it stays valid even if
// trimming yields a view.
std::string decoded_and_trimmed(std::string_view bytes) {
    return std::string(common::trim_white_space(common::utf8_lossy(bytes)));
}

}  // namespace

common::Result<process::Command> adb_command(std::string_view serial,
                                             std::vector<std::string> args) {
    auto checked = validate_device_serial(serial);
    if (!checked)
        return common::fail(checked.error());
    process::Command command{adb_program(), {}};
    command.args.reserve(args.size() + 2);
    if (!checked->empty()) {
        command.args.push_back("-s");
        command.args.push_back(std::move(*checked));
    }
    std::move(args.begin(), args.end(), std::back_inserter(command.args));
    return command;
}

common::Result<process::ProcessOutput, process::ProcessError> run_adb_command(
    const process::Command& command, std::optional<std::string> input, common::Duration limit) {
    auto run = process::run_with_timeout(command, std::move(input), limit);
    if (!run) {
        // Only errors of kind os are reworded to name the program; the rest, time-outs among them,
        // pass through unchanged.
        if (run.error().kind != process::ProcessErrorKind::os)
            return run;
        return common::unexpected(process::ProcessError{
            process::ProcessErrorKind::os,
            fmt::format("Could not run adb ({}): {}", command.program, run.error().text)});
    }
    run->stderr = without_server_start_lines(run->stderr);
    return run;
}

common::Duration seconds_limit(std::uint64_t seconds) {
    // Capping comes before the signed cast, so a huge count cannot turn negative. The cap is
    // 3,153,600,000 seconds, about 3.2e18 nanoseconds, which still fits a signed 64-bit count.
    constexpr std::uint64_t max_seconds = 100ull * 365 * 24 * 3600;
    return std::chrono::seconds(static_cast<std::int64_t>(std::min(seconds, max_seconds)));
}

AdbOutput run_adb(std::string_view serial, std::vector<std::string> args, std::uint64_t seconds) {
    return run_adb(serial, std::move(args), seconds_limit(seconds));
}

AdbOutput run_adb(std::string_view serial, std::vector<std::string> args, common::Duration limit) {
    auto command = adb_command(serial, std::move(args));
    if (!command)
        return AdbOutput{"", command.error(), false};
    const auto result = run_adb_command(*command, std::nullopt, limit);
    if (!result)
        return AdbOutput{"", result.error().text, false};
    return AdbOutput{decoded_and_trimmed(result->stdout), decoded_and_trimmed(result->stderr),
                     result->exit_code == 0};
}

}  // namespace corvane::adb

/*
 * Answers questions about apps by running dumps and passing their text to the parsers, with
 * further commands to try when an earlier one does not tell. foreground_app and app_run_state
 * collect failure texts and join them into one error, keyguard_state gives an empty answer
 * instead, and find_packages puts the text in its reply. app_run_state keeps the foreground answer
 * apart from its own process checks, so a failure in the first does not stop the second.
 */
#include "adb/app_state.hpp"

#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "adb/app_state_parse.hpp"
#include "adb/device_shell.hpp"
#include "adb/input_coordinator.hpp"
#include "adb/package_list_parse.hpp"
#include "adb/run_adb.hpp"
#include "common/unicode.hpp"

namespace corvane::adb {
namespace {

using Args = std::vector<std::string>;

constexpr std::uint64_t dump_time_limit_s = 6;
constexpr std::uint64_t pidof_time_limit_s = 5;
constexpr std::uint64_t package_list_time_limit_s = 10;

std::string join_texts(const std::vector<std::string>& texts) {
    return fmt::format("{}", fmt::join(texts, "; "));
}

// "ps -A" first; older devices only know plain "ps". Nothing when both failed (their failure
// texts are added to `failures`).
std::optional<bool> ps_shows_package(std::string_view serial, std::string_view package,
                                     std::vector<std::string>& failures) {
    // The first form that succeeds is final, even when it does not list the package; only a failed
    // run leads to the next form.
    for (const Args& args : {Args{"shell", "ps", "-A"}, Args{"shell", "ps"}}) {
        const AdbOutput out = run_adb_locked(serial, args, dump_time_limit_s);
        if (out.success)
            return ps_lists_package(out.stdout, package);
        failures.push_back(command_failure_text(args, out.stderr));
    }
    return std::nullopt;
}

}  // namespace

ForegroundApp foreground_app(std::string_view serial) {
    std::vector<std::string> failures;
    for (const Args& args :
         {Args{"shell", "dumpsys", "window"}, Args{"shell", "dumpsys", "activity", "activities"}}) {
        const AdbOutput out = run_adb_locked(serial, args, dump_time_limit_s);
        if (!out.success)
            failures.push_back(command_failure_text(args, out.stderr));
        // A failed dump may still have printed the line that tells.
        if (auto package = foreground_package_in_dump(out.stdout))
            return ForegroundApp{std::move(package), std::nullopt};
    }
    // No failures here means both dumps ran but neither named a package; the fixed text keeps one
    // of the two fields set.
    if (failures.empty())
        return ForegroundApp{std::nullopt, "foreground package not found"};
    return ForegroundApp{std::nullopt, join_texts(failures)};
}

AppRunState app_run_state(std::string_view serial, std::string_view package) {
    AppRunState state;
    state.package = std::string(package);
    state.foreground = foreground_app(serial);

    const AdbOutput pidof = run_adb_locked(
        serial, {"shell", "pidof", quote_for_device_shell(package)}, pidof_time_limit_s);
    // A success with empty output is not taken as proof that nothing runs; ps is asked next.
    if (pidof.success && !pidof.stdout.empty()) {
        state.is_running = true;
        return state;
    }
    std::vector<std::string> failures;
    // pidof exits with a failure and prints nothing when no process matches, so a silent failure
    // is not recorded as an error.
    if (!pidof.success && !pidof.stderr.empty())
        failures.push_back("pidof failed: " + pidof.stderr);

    // The condition tests whether ps gave an answer, not what it was: a contained false also
    // returns here, and the failures collected so far are dropped.
    if (const auto listed = ps_shows_package(serial, package, failures)) {
        state.is_running = *listed;
        return state;
    }
    state.is_running = false;
    // Here false stands for "could not tell"; process_error is what separates it from a package
    // that was looked for and not found.
    state.process_error = join_texts(failures);
    return state;
}

std::optional<bool> keyguard_state(std::string_view serial) {
    for (const Args& args :
         {Args{"shell", "dumpsys", "window", "policy"}, Args{"shell", "dumpsys", "window"}}) {
        const AdbOutput out = run_adb_locked(serial, args, dump_time_limit_s);
        // Unlike in foreground_app, the output of a failed dump is ignored, so a partial dump
        // cannot decide the state that dismiss_keyguard acts on.
        if (!out.success)
            continue;
        if (const auto showing = keyguard_in_dump(out.stdout))
            return showing;
    }
    return std::nullopt;
}

json::Value find_packages(std::string_view serial, std::string_view search) {
    json::Value reply = json::Value::object();
    reply["search"] = std::string(search);
    const AdbOutput out =
        run_adb_locked(serial, {"shell", "pm", "list", "packages"}, package_list_time_limit_s);
    if (!out.success) {
        reply["ok"] = false;
        reply["matches"] = json::Value::array();
        reply["error"] = "Could not read installed packages: " + out.stderr;
        return reply;
    }
    const auto packages = installed_packages(out.stdout);
    // Only the comparison uses the lower-cased text; the reply and its message show the search as
    // it was given.
    const auto matches = matching_packages(packages, common::to_lower(search));
    json::Value listed = json::Value::array();
    for (const auto& name : matches)
        listed.push_back(std::string(name));
    reply["ok"] = true;
    reply["matches"] = std::move(listed);
    // Counts the packages before filtering: with 200 installed and 3 matching, this is 200 and the
    // message says 3.
    reply["total_packages"] = packages.size();
    reply["message"] = fmt::format("Found {} package(s) matching '{}'", matches.size(), search);
    return reply;
}

}  // namespace corvane::adb

/*
 * Starts the battle engine as a child process over a shared database, config file and simulated
 * game, and lets a test follow it from outside. The constructor turns its options into
 * command-line flags; afterwards the child's output arrives one byte at a time through read_line,
 * which appends finished lines to the list the waits and queries look at. What the child did to
 * the device is read from the scenario's journal instead, so run_for, watch and wait_for_tap_from
 * poll the journal and keep reading output between polls. A test ends the child with kill for an
 * abrupt death or finish for an orderly one.
 */
#include "support/simulated_game/engine_child.hpp"

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "db/settings.hpp"
#include "support/simulated_game/battle_engine.hpp"
#include "support/templates_folder.hpp"
#include "test_paths.hpp"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr auto child_deadline = battle_deadline;

// Standard error goes to a file instead of a pipe, so stderr_text can read it at any time without
// the waits having to drain a second stream.
PipedChildOptions child_options(const std::filesystem::path& stderr_file) {
    PipedChildOptions options;
    options.stderr_file = stderr_file;
    return options;
}

// The program path stands first, as argv[0]. The optional flags are left out altogether when their
// value is empty or unset, so the child sees no flag with an empty argument.
std::vector<std::string> child_arguments(
    const ChildFiles& files, const std::string& enable, const std::string& hold,
    std::optional<double> wall_offset_secs,
    std::optional<std::chrono::system_clock::time_point> wall_from = std::nullopt) {
    std::vector<std::string> args{BATTLE_ENGINE_CHILD,
                                  "--db",
                                  files.files.file.string(),
                                  "--config",
                                  files.config.string(),
                                  "--templates",
                                  templates_folder().string(),
                                  "--enable",
                                  enable};
    if (!hold.empty()) {
        args.push_back("--hold");
        args.push_back(hold);
    }
    if (!files.weekly_period_url.empty()) {
        args.push_back("--weekly-period-url");
        args.push_back(files.weekly_period_url);
    }
    if (wall_offset_secs) {
        args.push_back("--wall-offset-secs");
        args.push_back(std::to_string(*wall_offset_secs));
    }
    if (wall_from) {
        args.push_back("--wall-from-unix-secs");
        // to_string prints six decimals, so the instant reaches the child as fractional Unix
        // seconds in microsecond steps and is not cut to a whole second.
        args.push_back(
            std::to_string(std::chrono::duration<double>(wall_from->time_since_epoch()).count()));
    }
    return args;
}

std::filesystem::path next_stderr_file(const ChildFiles& files) {
    // The counter lives as long as the test process, so two children over the same folder write
    // child_1.stderr and child_2.stderr, and a restart keeps the first child's errors readable.
    static int started = 0;
    return files.files.dir / ("child_" + std::to_string(++started) + ".stderr");
}

}  // namespace

// config is built from files.dir, so files must stay declared before it in the class.
ChildFiles::ChildFiles(const std::string& config_yaml) : config(files.dir / "config.yaml") {
    // Only the first pair names its type; the list takes its element type from it and the bare
    // braces after it convert to the same pair.
    for (const auto& [key, value] : {std::pair<const char*, json::Value>{"adb_device", "SIM123"},
                                     {"detector_backend", "legacy"},
                                     {"poll_interval", 0.1}})
        store_setting(key, value);
    // The temporary stream is flushed and closed at the end of this statement, so the text is on
    // disk before a child can be started on it.
    std::ofstream(config) << config_yaml;
}

void ChildFiles::store_setting(std::string_view key, const json::Value& value) {
    auto database = files.open();
    if (auto stored = db::set_setting(*database, key, value); !stored)
        throw std::runtime_error("set_setting: " + stored.error());
}

std::vector<db::ClaimRecord> ChildFiles::claims() {
    auto database = files.open();
    auto rows = db::list_claims(*database, -1, 0);
    if (!rows)
        throw std::runtime_error("list_claims: " + rows.error());
    return std::move(*rows);
}

// A store error throws, so an empty result is never a failed read in disguise.
std::optional<json::Value> ChildFiles::setting(std::string_view key) {
    auto database = files.open();
    auto value = db::get_setting(*database, key);
    if (!value)
        throw std::runtime_error("get_setting: " + value.error());
    return std::move(*value);
}

// Journal entries without a device part are skipped, as the action can only be read where there is
// one.
std::vector<FakeAdbCall> ChildFiles::taps() const {
    std::vector<FakeAdbCall> taps;
    for (auto& call : scenario.calls())
        if (call.device && call.device->action == "tap")
            taps.push_back(std::move(call));
    return taps;
}

bool ChildFiles::captured_since(Steady::time_point at) const {
    // The prefix match accepts any action that begins with "screencap", whatever follows it. Only
    // the start time counts here; unlike watch, a capture still under way is enough.
    for (const auto& call : scenario.calls())
        if (call.device && call.device->action.starts_with("screencap") && call.start >= at)
            return true;
    return false;
}

std::string ChildFiles::journal_text() const {
    std::string text;
    for (const auto& call : scenario.calls())
        text += call_text(call) + "\n";
    return text;
}

// stderr_file_ is declared before child_ and so is set first; child_ needs the path when it starts
// the process.
EngineChild::EngineChild(ChildFiles& files, const std::string& enable, const std::string& hold,
                         std::optional<double> wall_offset_secs)
    : files_(files),
      stderr_file_(next_stderr_file(files)),
      child_(BATTLE_ENGINE_CHILD, child_arguments(files, enable, hold, wall_offset_secs),
             child_options(stderr_file_)) {}

EngineChild::EngineChild(ChildFiles& files, const std::string& enable, const std::string& hold,
                         std::chrono::system_clock::time_point wall_from)
    : files_(files),
      stderr_file_(next_stderr_file(files)),
      child_(BATTLE_ENGINE_CHILD, child_arguments(files, enable, hold, std::nullopt, wall_from),
             child_options(stderr_file_)) {}

bool EngineChild::wait(const std::function<bool(const std::vector<std::string>&)>& ready) {
    const auto until = Steady::now() + child_deadline;
    // The condition is tested before the first read, so lines read earlier can satisfy it at once.
    // It is tested once more after a failed read, which lets a condition that depends on more than
    // the lines still succeed at the end.
    while (!ready(lines)) {
        if (Steady::now() >= until || !read_line(until))
            return ready(lines);
    }
    return true;
}

bool EngineChild::wait_line(std::string_view prefix) {
    // This counts over the lines read since the child started, so an old line satisfies it
    // immediately. To wait for a second occurrence, use wait with a higher count.
    return wait([&](const std::vector<std::string>&) { return count(prefix) > 0; });
}

bool EngineChild::run_for(Steady::duration span) {
    if (!wait_line("started"))
        return false;
    const auto from = Steady::now() + span;
    // The deadline runs from the same moment as the span, so a span as long as child_deadline
    // cannot succeed.
    const auto until = Steady::now() + child_deadline;
    while (!files_.captured_since(from)) {
        if (Steady::now() >= until)
            return false;
        // The short read paces the polling and also empties the pipe, since a child writing to a
        // full pipe would block and take no more captures. Its result does not matter: a line cut
        // off by the 50 ms stays in partial_.
        read_line(Steady::now() + 50ms);
    }
    return true;
}

bool EngineChild::watch(const std::string& screen, std::size_t captures) {
    const auto from = Steady::now();
    const auto watched = [&] {
        std::size_t seen = 0;
        // The comparison adds 0 or 1 per journal entry. Requiring an end time leaves out a capture
        // still being taken, and the start time leaves out those begun before this call.
        for (const auto& call : files_.scenario.calls())
            seen += call.device && call.device->action.starts_with("screencap") &&
                    call.device->screen == screen && call.start >= from && call.end.has_value();
        return seen >= captures;
    };
    const auto until = Steady::now() + child_deadline;
    while (!watched()) {
        if (Steady::now() >= until)
            return false;
        read_line(Steady::now() + 50ms);
    }
    return true;
}

bool EngineChild::wait_for_tap_from(const std::string& screen) {
    // Taken on entry, so a tap that began before this call does not count; call this before the
    // tap can happen.
    const auto from = Steady::now();
    const auto tapped = [&] {
        for (const auto& call : files_.scenario.calls())
            if (call.device && call.device->action == "tap" && call.device->screen == screen &&
                call.start >= from)
                return true;
        return false;
    };
    const auto until = Steady::now() + child_deadline;
    while (!tapped()) {
        if (Steady::now() >= until)
            return false;
        read_line(Steady::now() + 50ms);
    }
    return true;
}

// The global function needs its :: because this method hides it. SIGKILL cannot be caught, so the
// child gets no chance to tidy up its database or journal.
std::optional<int> EngineChild::kill() {
    ::kill(child_.pid(), SIGKILL);
    return child_.wait_exit(10s);
}

std::optional<int> EngineChild::finish() {
    // Closing stdin tells the child to stop. Its remaining output is then drained so that it
    // cannot block on a full pipe while exiting; that output is dropped and does not reach lines.
    child_.close_stdin();
    child_.read_all(30s);
    return child_.wait_exit(60s);
}

std::vector<json::Value> EngineChild::emitted(std::string_view kind) const {
    std::vector<json::Value> payloads;
    for (const auto& line : lines) {
        if (!line.starts_with("emitted "))
            continue;
        // The 8 skipped characters are "emitted " with its space. Parsing is told not to throw,
        // and is_object must be tested first because value() needs an object; a line with broken
        // JSON is passed over.
        json::Value payload = json::Value::parse(line.substr(8), nullptr, false);
        if (payload.is_object() && payload.value("event", "") == kind)
            payloads.push_back(std::move(payload));
    }
    return payloads;
}

std::size_t EngineChild::count(std::string_view prefix) const {
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

std::string EngineChild::stderr_text() const {
    std::ifstream in(stderr_file_);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string EngineChild::text() const {
    std::string all;
    for (const auto& line : lines)
        all += line.substr(0, 200) + "\n";
    return all + stderr_text();
}

// Reads byte by byte so that nothing beyond the newline is consumed. Text without a newline is
// kept in partial_ between calls: "star" before a timeout and "ted" with a newline in the next
// call give the line "started". An unfinished last line never reaches lines.
bool EngineChild::read_line(Steady::time_point until) {
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Steady::now());
        // The remaining time is cut to whole milliseconds, so less than 1 ms left already counts
        // as expired.
        if (left <= 0ms)
            return false;
        auto byte = child_.read_exact(1, left);
        if (!byte)
            return false;
        if (*byte == "\n") {
            lines.push_back(std::move(partial_));
            // A moved-from string has an unspecified value, so it is cleared before the next line
            // is collected.
            partial_.clear();
            return true;
        }
        partial_ += *byte;
    }
}

}  // namespace corvane::test

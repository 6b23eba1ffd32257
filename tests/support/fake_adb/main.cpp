// fake_adb: stands in for the adb client in tests. It answers each call from the scenario file
// that FAKE_ADB_SCENARIO names and journals it; see README.md for the format.
//
// Exit codes: the answer's own, 1 when no rule matches, 2 when the scenario is missing or bad.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "journal.hpp"
#include "scenario.hpp"
#include "scenario_error.hpp"
#include "state.hpp"

namespace fake_adb {
namespace {

constexpr int bad_scenario_exit = 2;

std::string read_stdin() {
    // A terminal would wait for a person; tests give a pipe or /dev/null.
    if (::isatty(0) == 1)
        return {};
    std::string input;
    char buffer[64 * 1024];
    while (true) {
        const ssize_t got = ::read(0, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return input;
        input.append(buffer, static_cast<std::size_t>(got));
    }
}

void print_error(const std::string& text) {
    const std::string line = "fake adb: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

Reply no_rule_reply(const std::vector<std::string>& argv) {
    Reply reply;
    reply.respond = [text = "no rule for " + compact(argv)] {
        print_error(text);
        return 1;
    };
    return reply;
}

int run(const std::vector<std::string>& argv, std::int64_t start_ns) {
    const char* scenario_path = std::getenv("FAKE_ADB_SCENARIO");
    if (scenario_path == nullptr) {
        print_error("FAKE_ADB_SCENARIO is not set");
        return bad_scenario_exit;
    }
    int number = 0;
    std::optional<ScenarioFiles> files;
    // The reply may point into the handlers, so they live until the call is done.
    std::vector<std::unique_ptr<Handler>> handlers;
    Reply reply;
    try {
        Scenario scenario = load_scenario(scenario_path);
        files = scenario.files;
        handlers = make_handlers(std::move(scenario));
        Call call{0, argv, read_stdin(), &*files};

        const StateLock lock(*files);
        auto state = load_state(*files);
        auto& calls = state["journal"]["calls"];
        number = (calls.is_number_integer() ? calls.get<int>() : 0) + 1;
        calls = number;
        call.number = number;

        std::optional<Reply> chosen;
        for (auto& handler : handlers) {
            chosen = handler->handle(call, state[handler->state_section()]);
            if (chosen)
                break;
        }
        if (!chosen)
            chosen = no_rule_reply(argv);
        save_state(*files, state);

        nlohmann::json arrival = {
            {"call", number},       {"argv", argv},         {"stdin_hex", encode_hex(call.input)},
            {"rule", chosen->rule}, {"step", chosen->step}, {"start_ns", start_ns}};
        arrival.update(chosen->journal_extra);
        append_journal(*files, arrival);
        reply = std::move(*chosen);
    } catch (const ScenarioError& error) {
        print_error(std::string("bad scenario: ") + error.what());
        return bad_scenario_exit;
    }

    int exit_code = bad_scenario_exit;
    try {
        exit_code = reply.respond();
    } catch (const ScenarioError& error) {
        print_error(std::string("bad scenario: ") + error.what());
    }
    try {
        const StateLock lock(*files);
        append_journal(*files, {{"call", number}, {"exit", exit_code}, {"end_ns", monotonic_ns()}});
    } catch (const ScenarioError& error) {
        print_error(std::string("bad scenario: ") + error.what());
        return bad_scenario_exit;
    }
    return exit_code;
}

}  // namespace
}  // namespace fake_adb

int main(int argc, char** argv) {
    const auto start_ns = fake_adb::monotonic_ns();
    return fake_adb::run(std::vector<std::string>(argv + 1, argv + argc), start_ns);
}

#pragma once
// Short forms of fake-adb answers and of the journal, for tests that script many device commands.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "adb_fixtures.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"

namespace corvane::adb::testing {

// A fixture of tests/fixtures/adb printed on stdout, exit 0.
inline nlohmann::json fixture_answer(std::string_view fixture) {
    return {{"stdout_file", adb_fixture_path(fixture).string()}};
}

// `out` on stdout, exit 0.
inline nlohmann::json stdout_answer(std::string_view out) {
    return {{"stdout", std::string(out)}};
}

// Exit 1 with `err` on stderr and `out` on stdout.
inline nlohmann::json failed_answer(std::string_view err, std::string_view out = "") {
    return {{"stdout", std::string(out)}, {"stderr", std::string(err)}, {"exit", 1}};
}

// The argument lists the fake received, in call order.
inline std::vector<std::vector<std::string>> call_argvs(const test::FakeAdbScenario& adb) {
    std::vector<std::vector<std::string>> list;
    for (const auto& call : adb.calls())
        list.push_back(call.argv);
    return list;
}

}  // namespace corvane::adb::testing

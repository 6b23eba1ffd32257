#pragma once
// fake_adb hands each call to a chain of handlers; the first that takes it answers. The rule
// table is the first handler; the simulated device adds its own behind it.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scenario_files.hpp"

namespace fake_adb {

struct Call {
    int number = 0;                 // 1 for the scenario's first call
    std::vector<std::string> argv;  // without the program name
    std::string input;              // everything read from stdin
    const ScenarioFiles* files = nullptr;
};

// What a handler decided while holding the state lock.
struct Reply {
    nlohmann::json rule = nullptr;  // the journal's "rule" and "step"
    nlohmann::json step = nullptr;
    nlohmann::json journal_extra = nlohmann::json::object();  // more members of the arrival line
    // Runs after the arrival is journaled and the lock is released; returns the exit code.
    std::function<int()> respond;
};

class Handler {
public:
    virtual ~Handler() = default;
    // The member of the state object this handler owns.
    virtual std::string state_section() const = 0;
    // The reply when this handler takes the call; it may change its own state section.
    virtual std::optional<Reply> handle(const Call& call, nlohmann::json& state) = 0;
};

}  // namespace fake_adb

#pragma once
// Reading and checking the scenario file that FAKE_ADB_SCENARIO names.

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "device_scenario.hpp"
#include "handler.hpp"
#include "rule_table.hpp"
#include "scenario_files.hpp"

namespace fake_adb {

struct Scenario {
    ScenarioFiles files;
    std::vector<Rule> rules;
    std::optional<DeviceScenario> device;
};

// Throws ScenarioError naming the problem: an unreadable file, bad JSON, an unknown key, a value
// of the wrong kind.
Scenario load_scenario(const std::filesystem::path& path);

// The handlers in the order they are asked: the rule table (so a rule can stand in for any device
// answer), then the simulated device when the scenario has one.
std::vector<std::unique_ptr<Handler>> make_handlers(Scenario scenario);

}  // namespace fake_adb

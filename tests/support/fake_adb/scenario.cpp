#include "scenario.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "device_handler.hpp"
#include "scenario_error.hpp"

namespace fake_adb {

Scenario load_scenario(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ScenarioError("cannot read " + path.string() + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();

    nlohmann::json value;
    try {
        value = nlohmann::json::parse(text.str());
    } catch (const nlohmann::json::parse_error& error) {
        throw ScenarioError(path.string() + " is not JSON: " + error.what());
    }
    if (!value.is_object())
        throw ScenarioError("the scenario must be a JSON object");

    Scenario scenario;
    scenario.files = ScenarioFiles::beside(path);
    for (const auto& [key, member] : value.items()) {
        if (key == "rules") {
            scenario.rules = parse_rules(member, scenario.files.dir);
        } else if (key == "device") {
            scenario.device = parse_device(member, scenario.files.dir);
        } else {
            throw ScenarioError("unknown key \"" + key + "\"");
        }
    }
    return scenario;
}

std::vector<std::unique_ptr<Handler>> make_handlers(Scenario scenario) {
    std::vector<std::unique_ptr<Handler>> handlers;
    handlers.push_back(make_rule_table(std::move(scenario.rules)));
    if (scenario.device)
        handlers.push_back(make_device_handler(std::move(*scenario.device)));
    return handlers;
}

}  // namespace fake_adb

/*
 * Walks an automation list front to back and builds descriptors or JSON rows from it, adding and
 * removing no automation.
 */
#include "engine/list_routines.hpp"

#include <string>

namespace corvane::engine {

DescriptorList describe_all_automations(AutomationList& automations) {
    DescriptorList descriptors;
    descriptors.reserve(automations.size());
    for (auto& automation : automations)
        descriptors.push_back(automation->describe());
    return descriptors;
}

json::Value automation_config_entries(AutomationList& automations) {
    json::Value entries = json::Value::array();
    for (auto& automation : automations) {
        // A row is positional, such as ["farm_nuke", true, schema], so the order of these pushes
        // is the format.
        json::Value entry = json::Value::array();
        entry.push_back(std::string(automation->id()));
        entry.push_back(automation->enabled());
        entry.push_back(automation->settings_schema());
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace corvane::engine

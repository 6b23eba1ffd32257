#pragma once
// Fourteen automations of the registry with settings schemas of the real size, for benchmarks of
// what the engine does with every automation on every pass: the workshop buyer's schema of 12
// entries holding option lists of 17, 18 and 13 names, the others 3 to 15 entries. They answer
// every question with the shared defaults and their ticks report nothing.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automations/automation.hpp"
#include "automations/descriptors.hpp"
#include "automations/registry_table.hpp"
#include "json/value.hpp"

namespace corvane::test {

inline json::Value sized_schema(std::size_t entries, bool with_options) {
    json::Value schema = json::Value::array();
    for (std::size_t index = 0; index < entries; ++index) {
        const std::string key = "setting_" + std::to_string(index);
        if (with_options && index < 3) {
            const std::size_t names = index == 0 ? 17 : index == 1 ? 18 : 13;
            std::vector<automations::SelectOption> options;
            for (std::size_t option = 0; option < names; ++option)
                options.push_back({"upgrade_" + std::to_string(option),
                                   "Upgrade number " + std::to_string(option)});
            schema.push_back(
                automations::select_setting(key, "Priority list", "upgrade_0", options));
        } else if (index % 3 == 0) {
            schema.push_back(automations::bool_setting(key, "A switch of the automation", true));
        } else {
            schema.push_back(automations::number_setting(key, "A number of the automation", 0.75,
                                                         0.5, 1.0, 0.01));
        }
    }
    return schema;
}

class SizedAutomation final : public automations::Automation {
public:
    SizedAutomation(std::string_view id, std::string_view description, json::Value schema)
        : id_(id), description_(description), schema_(std::move(schema)) {
        status_ = json::Value{{"status", "waiting_for_battle"}, {"claims", 12}, {"next_wave", 40}};
    }
    std::string_view id() const override { return id_; }
    std::string_view description() const override { return description_; }
    bool enabled() const override { return enabled_; }
    void set_enabled(bool enabled) override { enabled_ = enabled; }
    json::Value settings_schema() override { return schema_; }
    void apply_settings(const json::Value&) override {}
    automations::StepEvent tick(const automations::StepContext&) override { return {}; }
    void reset() override {}
    json::Value status_snapshot() override { return status_; }

private:
    std::string id_;
    std::string description_;
    json::Value schema_;
    json::Value status_;
    bool enabled_ = true;
};

// The fourteen in registry order, all enabled.
inline std::vector<std::unique_ptr<automations::Automation>> sized_automations() {
    const std::size_t sizes[14] = {5, 9, 3, 6, 6, 4, 4, 15, 12, 3, 3, 3, 3, 5};
    std::vector<std::unique_ptr<automations::Automation>> list;
    for (std::size_t index = 0; index < automations::registry_table.size(); ++index) {
        const auto& entry = automations::registry_table[index];
        list.push_back(std::make_unique<SizedAutomation>(entry.id, entry.description,
                                                         sized_schema(sizes[index], index == 8)));
    }
    return list;
}

}  // namespace corvane::test

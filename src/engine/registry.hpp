#pragma once
// Building the engine with its fourteen automations, and the switch of one automation with the
// battle-mode exclusions.

#include <memory>
#include <span>
#include <string_view>

#include "common/clock.hpp"
#include "common/health_sink.hpp"
#include "common/result.hpp"
#include "common/thread_starter.hpp"
#include "db/database.hpp"
#include "engine/automation_engine.hpp"
#include "engine/event_sink.hpp"
#include "resources/yaml_view.hpp"

namespace corvane::engine {

// What the registry table hands the automations.
struct RegistryParts {
    std::shared_ptr<db::Database> db;
    const resources::YamlValue& config;
    Shared<detector::GemDetector> gem_detector;
    Shared<wave_tracker::WaveTracker> wave_tracker;
};

// Makes the fourteen automations in registry order (automations::registry_table).
using RegistryFactory = std::function<AutomationList(const RegistryParts&)>;

// What the engine's creator hands in besides the configuration and the automations.
struct EngineServices {
    std::shared_ptr<EngineEventSink> app;
    std::shared_ptr<db::Database> db;
    std::shared_ptr<common::Clock> clock;
    EngineThreadBody thread_body;
    common::ThreadStarter thread_starter = common::default_thread_starter();
    std::shared_ptr<common::HealthSink> health = common::shared_health_sink();
};

// Builds the engine from config.yaml's document: the shared parts, the automations with their
// stored switches and settings, then the start-up exclusions. Stored values that cannot be read
// are passed over.
AutomationEngine build_engine(EngineServices services, const resources::YamlValue& config,
                              const RegistryFactory& make_registry);

// The ids switched off when `id` is switched on, in order; empty for every other id.
std::span<const std::string_view> battle_mode_exclusions(std::string_view id);

// The automation of `id` in `automations`, or null.
automations::Automation* find_automation(AutomationList& automations, std::string_view id);

enum class Lookup { found, not_found };

// Stores the switch of `id` (and false for the ids it excludes when enabling) in one transaction,
// then applies it to `automations`. Not found reads and writes nothing; a failed write changes
// nothing in memory and answers the store's text.
common::Result<Lookup> set_automation_enabled(AutomationList& automations, db::Database& database,
                                              std::string_view id, bool enabled);

}  // namespace corvane::engine

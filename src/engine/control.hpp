#pragma once
// The engine's events and the automation commands' operations: switching an automation, merging
// new settings into it, and its descriptors. Every operation runs with the engine lock held.

#include <string_view>

#include "common/poison_mutex.hpp"
#include "common/result.hpp"
#include "db/settings.hpp"
#include "engine/automation_engine.hpp"
#include "engine/registry.hpp"
#include "json/value.hpp"

namespace corvane::engine {

// Emits "engine-event" with `payload` through the engine's application handle; the second form
// is the engine thread's, which holds the handle but not the engine.
common::Result<void> emit_engine_event(AutomationEngine& engine, const json::Value& payload);
common::Result<void> emit_engine_event(EngineEventSink* app, const json::Value& payload);

// Stores and applies the switch (with the battle-mode exclusions); true when an automation with
// that id was found and its switch stored. While the shared list exists the descriptors are
// republished whatever the outcome.
bool toggle_automation(AutomationEngine& engine, std::string_view id, bool enabled);

// A settings patch as the front-end sends it: setting key to JSON value.
using SettingsPatch = db::SettingsPatch;

// Merges the patch into the stored "automation.<id>.settings" object, stores it, and hands the
// automation the patch alone. Not found stores nothing; a failed read or write answers its text
// and applies nothing.
common::Result<Lookup> update_automation_settings(AutomationEngine& engine, std::string_view id,
                                                  const SettingsPatch& patch);

// The published copy while the shared list exists ([] when its lock is poisoned), else every
// automation's descriptor in registry order.
DescriptorList list_automation_descriptors(AutomationEngine& engine);

// Describes the automations outside the descriptors' lock, then swaps the list in; with that lock
// poisoned the old list stays.
void publish_descriptors(common::PoisonMutex<DescriptorList>& descriptors,
                         AutomationList& automations);

}  // namespace corvane::engine

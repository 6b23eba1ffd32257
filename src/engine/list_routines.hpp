#pragma once
// The lists the engine builds from its automations. No lock of their own: the caller holds
// whatever guards the list.

#include "engine/automation_engine.hpp"
#include "json/value.hpp"

namespace corvane::engine {

// describe of every automation in order, disabled ones included.
DescriptorList describe_all_automations(AutomationList& automations);

// One [id, enabled, settings schema] array per automation, in order, as one JSON array.
json::Value automation_config_entries(AutomationList& automations);

}  // namespace corvane::engine

/*
 * Carries out the commands on automations and tells the page what changed. The automations sit
 * either in the engine's own registry or, while it exists, in a mutex-guarded shared list, so the
 * operations look at shared_registry to find them. Changes reach the database before the
 * automation objects. For a shared list the descriptors are then republished under the
 * automations' lock, which lets readers take the published copy without that lock. The lock order
 * is automations first, descriptors second.
 */
#include "engine/control.hpp"

#include <optional>
#include <string>
#include <utility>

#include "engine/list_routines.hpp"

namespace corvane::engine {
namespace {

constexpr std::string_view engine_event_name = "engine-event";

bool describes(const DescriptorList& descriptors, std::string_view id) {
    for (const json::Value& descriptor : descriptors) {
        if (!descriptor.is_object())
            continue;
        auto name = descriptor.find("name");
        if (name != descriptor.end() && name->is_string() &&
            name->get_ref<const std::string&>() == id)
            return true;
    }
    return false;
}

}  // namespace

common::Result<void> emit_engine_event(EngineEventSink* app, const json::Value& payload) {
    // The operations below discard this failure, so an engine without a handle still carries out
    // its commands.
    if (app == nullptr)
        return common::fail("no application handle");
    return app->emit(engine_event_name, payload);
}

common::Result<void> emit_engine_event(AutomationEngine& engine, const json::Value& payload) {
    return emit_engine_event(engine.app.get(), payload);
}

bool toggle_automation(AutomationEngine& engine, std::string_view id, bool enabled) {
    std::optional<common::Result<Lookup>> outcome;
    if (engine.shared_registry) {
        // Held until after the publish, so the descriptors show the list just as this switch left
        // it.
        auto automations = engine.shared_registry->lock_ignoring_poison();
        outcome = set_automation_enabled(*automations, *engine.db, id, enabled);
        publish_descriptors(*engine.descriptors, *automations);
    } else {
        outcome = set_automation_enabled(engine.registry, *engine.db, id, enabled);
    }
    // `*outcome` is the Result and `**outcome` its Lookup; a failed write and an unknown id both
    // answer false and emit nothing.
    if (!*outcome) {
        engine_log()->error("Automation toggle failed: {}", outcome->error());
        return false;
    }
    if (**outcome == Lookup::not_found)
        return false;
    engine_log()->info("Automation '{}' {}", id, enabled ? "enabled" : "disabled");
    json::Value event = json::Value::object();
    event["event"] = "automation_toggled";
    event["name"] = std::string(id);
    event["enabled"] = enabled;
    (void)emit_engine_event(engine, event);
    return true;
}

common::Result<Lookup> update_automation_settings(AutomationEngine& engine, std::string_view id,
                                                  const SettingsPatch& patch) {
    // Checked before the store is touched, so an unknown id leaves no settings behind. The
    // descriptors' lock is free again once this call returns, before the automations' lock is
    // taken below.
    if (!describes(list_automation_descriptors(engine), id))
        return Lookup::not_found;

    const std::string key = "automation." + std::string(id) + ".settings";
    auto stored = db::get_setting(*engine.db, key);
    if (!stored)
        return common::fail(stored.error());
    json::Value merged = json::Value::object();
    if (stored->has_value() && (*stored)->is_object())
        merged = std::move(**stored);
    // The merge is one level deep: stored {"a":1,"b":{"x":1}} with the patch {"b":{"y":2}} becomes
    // {"a":1,"b":{"y":2}}. A stored value that is not an object counts as empty.
    for (const auto& [name, value] : patch)
        merged[name] = value;
    auto written = db::set_setting(*engine.db, key, merged);
    if (!written)
        return common::fail(written.error());

    const json::Value patch_value(patch);
    bool applied = false;
    if (engine.shared_registry) {
        auto automations = engine.shared_registry->lock_ignoring_poison();
        if (automations::Automation* automation = find_automation(*automations, id)) {
            automation->apply_settings(patch_value);
            publish_descriptors(*engine.descriptors, *automations);
            applied = true;
        }
    }
    if (!applied) {
        automations::Automation* automation = find_automation(engine.registry, id);
        if (automation == nullptr)
            return Lookup::not_found;
        automation->apply_settings(patch_value);
    }

    // Compact JSON keeps whatever the front-end sent on one line.
    engine_log()->info("Automation '{}' settings updated: {}", id,
                       json::to_compact_text(patch_value));
    json::Value event = json::Value::object();
    event["event"] = "automation_settings_updated";
    event["name"] = std::string(id);
    (void)emit_engine_event(engine, event);
    return Lookup::found;
}

DescriptorList list_automation_descriptors(AutomationEngine& engine) {
    if (engine.shared_registry) {
        auto published = engine.descriptors->lock();
        if (!published)
            return {};
        return **published;
    }
    return describe_all_automations(engine.registry);
}

void publish_descriptors(common::PoisonMutex<DescriptorList>& descriptors,
                         AutomationList& automations) {
    // Built before locking, so an exception from a describe call leaves the old list in place and
    // readers wait only for the swap.
    DescriptorList fresh = describe_all_automations(automations);
    auto published = descriptors.lock();
    if (!published)
        return;
    **published = std::move(fresh);
}

}  // namespace corvane::engine

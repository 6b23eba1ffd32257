/*
 * Sorts the value an automation returned into one of three routes: a workshop bundle, a new claim,
 * or anything else. The bundle test comes first and ends the call; other values are counted in the
 * health sink before a claim is stored or an event is emitted.
 */
#include "engine/runtime/step_routing.hpp"

#include <array>
#include <cstddef>
#include <string_view>

#include "db/claims.hpp"
#include "engine/automation_engine.hpp"
#include "engine/control.hpp"

namespace corvane::engine::runtime {
namespace {

constexpr std::array<std::string_view, 3> workshop_kinds = {"workshop_action", "workshop_recovery",
                                                            "workshop_purchase_confirmed"};

// Only the first two elements of a bundle reach the page.
constexpr std::size_t emitted_bundle_elements = 2;

// Values that are not objects, and objects whose "event" is absent or not a string, match no kind.
bool has_kind(const json::Value& value, std::string_view kind) {
    if (!value.is_object())
        return false;
    auto found = value.find("event");
    return found != value.end() && found->is_string() &&
           found->get_ref<const std::string&>() == kind;
}

bool is_workshop_event(const json::Value& value) {
    for (std::string_view kind : workshop_kinds)
        if (has_kind(value, kind))
            return true;
    return false;
}

void emit(EngineEventSink* app, const json::Value& event) {
    (void)emit_engine_event(app, event);
}

// A bundle whose "events" is missing or no array is dropped without being counted.
void route_bundle(EngineEventSink* app, common::HealthSink& health, const json::Value& bundle) {
    auto events = bundle.find("events");
    if (events == bundle.end() || !events->is_array())
        return;
    for (const json::Value& element : *events)
        health.record_automation_event(element);
    // The limit applies to positions, not to matches: if the first element is no workshop event
    // and the next two are, only the second is emitted.
    for (std::size_t i = 0; i < events->size() && i < emitted_bundle_elements; ++i)
        if (is_workshop_event((*events)[i]))
            emit(app, (*events)[i]);
}

// A failed insert is logged and the claim still reaches the page, only without the stored record's
// fields.
void route_claim(db::Database& database, EngineEventSink* app, const json::Value& claim) {
    auto stored = db::insert_claim(database, claim);
    if (!stored) {
        engine_log()->error("Could not record claim: {}", stored.error());
        emit(app, claim);
        return;
    }
    emit(app, db::claim_event_with_record(claim, *stored));
}

// A claim automation that stored its claim together with the record proving it hands the event
// back with the stored row's id; storing it again would count the claim twice.
bool already_stored(const json::Value& claim) {
    // Only the key's presence is tested, so a null id also counts as stored.
    return claim.find("claim_id") != claim.end();
}

}  // namespace

void handle_automation_event(db::Database& database, EngineEventSink* app,
                             common::HealthSink& health, const json::Value& event) {
    if (has_kind(event, "workshop_events")) {
        route_bundle(app, health, event);
        return;
    }
    // Counting comes before storing, so a claim whose insert fails is still in the health
    // counters.
    health.record_automation_event(event);
    if (has_kind(event, "claim") && !already_stored(event))
        route_claim(database, app, event);
    else
        emit(app, event);
}

}  // namespace corvane::engine::runtime

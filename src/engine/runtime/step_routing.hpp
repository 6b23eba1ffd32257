#pragma once
// Where the value an automation's step returned goes: the health counters, the claims table for
// a claim, and "engine-event" for what the page shows.

#include "common/health_sink.hpp"
#include "db/database.hpp"
#include "engine/event_sink.hpp"
#include "json/value.hpp"

namespace corvane::engine::runtime {

// A "workshop_events" bundle counts every element of its "events" array and emits those of its
// first two that are workshop events, never the bundle itself. Every other value is counted; a
// claim is stored and emitted with the stored record's "claim_id", "timestamp" and "gem_amount"
// (unchanged after the Error "Could not record claim: {error}"); anything else is emitted as it
// came. A claim that already carries "claim_id" was stored by its automation with the record that
// proves it: it is counted and emitted as it came, never stored again. A failed emission is
// dropped.
void handle_automation_event(db::Database& database, EngineEventSink* app,
                             common::HealthSink& health, const json::Value& event);

}  // namespace corvane::engine::runtime

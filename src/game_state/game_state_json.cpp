/*
 * Renders what the tracker knows at one instant as a single JSON object. game_state_at first
 * derives the snapshot for that instant, and most fields come from it; the capture time, the two
 * generations and the workshop catalog are read from the tracker itself. The two sources are read
 * one after the other, so the tracker must not change during the call. The ages worked out here
 * all count to that same instant.
 */
#include "game_state/game_state_json.hpp"

#include <optional>

#include "json/field_writers.hpp"

namespace corvane::game_state {

namespace {

// The writer runs only when there is a record, so the functions passed in need no case for an
// absent one; absence becomes null here.
template <class Record, class Writer>
json::Value optional_json(const std::optional<Record>& record, Writer writer) {
    return record ? writer(*record) : json::Value(nullptr);
}

// The capture instant goes out as an age, because a monotonic time has no calendar meaning for a
// reader. A wave of 42 captured 1500 ms before now gives age_ms 1500 and value 42.
json::Value number_reading_json(const std::optional<NumberReading>& reading, common::MonoTime now) {
    if (!reading)
        return json::Value(nullptr);
    json::Value object = json::Value::object();
    json::write_json_field_u64(object, "age_ms", common::age_ms(reading->at, now));
    json::write_json_field_text(object, "source", reading->source);
    json::write_json_field_i64(object, "value", reading->value);
    return object;
}

}  // namespace

json::Value game_state_json(const GameStateTracker& tracker, common::MonoTime now) {
    const GameState snapshot = game_state_at(tracker, now);
    // Taken from the tracker's own state, so the capture age does not depend on what game_state_at
    // leaves in the snapshot's captured_at.
    const auto& captured_at = tracker.state().captured_at;

    json::Value object = json::Value::object();
    json::write_json_field_str(object, "mode", "observation_only");
    json::write_json_field_u64(object, "generation", tracker.generation());
    json::write_json_field_value(object, "frame",
                                 optional_json(snapshot.frame, frame_geometry_json));
    // True exactly when the snapshot has a frame, so it agrees with the value under "frame".
    json::write_json_field_bool(object, "frame_current", snapshot.frame.has_value());
    std::optional<std::uint64_t> capture_age;
    if (captured_at)
        capture_age = common::age_ms(*captured_at, now);
    json::write_json_field_opt_u64(object, "capture_age_ms", capture_age);
    ser_field_app_visibility(object, "visibility", snapshot.visibility);
    ser_field_scene(object, "observed_scene", snapshot.observed_scene);
    ser_field_scene(object, "scene", snapshot.scene);
    json::write_json_field_value(
        object, "scene_evidence",
        optional_json(snapshot.scene_evidence,
                      [](const Reading<Scene>& reading) { return reading_json(reading); }));
    // Only panels with an entry in the snapshot get a key; with none the object stays empty.
    json::Value panels = json::Value::object();
    for (const auto& [panel, reading] : snapshot.panels)
        json::write_json_field_value(panels, panel_name(panel), reading_json(reading));
    json::write_json_field_value(object, "panels", std::move(panels));
    // Both keys are written even when nothing was read, each then holding null.
    json::Value run = json::Value::object();
    json::write_json_field_value(run, "tier", number_reading_json(snapshot.tier, now));
    json::write_json_field_value(run, "wave", number_reading_json(snapshot.wave, now));
    json::write_json_field_value(object, "run", std::move(run));
    json::write_json_field_text(object, "reason", snapshot.reason);
    json::write_json_field_value(object, "workshop",
                                 optional_json(snapshot.workshop, workshop::workshop_panel_json));
    json::write_json_field_value(object, "daily_gems",
                                 optional_json(snapshot.daily_gems, daily_gems::store_screen_json));
    json::write_json_field_value(object, "missions",
                                 optional_json(snapshot.missions, missions::missions_screen_json));
    json::write_json_field_value(object, "event_rewards",
                                 optional_json(snapshot.event_rewards, event_missions_screen_json));
    json::write_json_field_value(
        object, "guild_rewards",
        optional_json(snapshot.guild_rewards, guild_rewards::guild_screen_json));
    json::write_json_field_value(object, "run_controls",
                                 optional_json(snapshot.run_controls, run_screen_json));
    json::write_json_field_value(object, "browser",
                                 optional_json(snapshot.browser, browser::browser_page_json));
    json::write_json_field_u64(object, "workshop_generation", tracker.workshop_generation());
    workshop::ser_field_categories(object, "upgrade_tabs", snapshot.upgrade_tabs);
    json::write_json_field_value(object, "workshop_catalog",
                                 workshop_catalog_json(tracker.workshop_catalog(), now));
    return object;
}

}  // namespace corvane::game_state

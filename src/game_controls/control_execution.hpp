#pragma once
// Running one game control once on a fresh screenshot. The five run-screen actions and the six
// scrolls are observed (the run-screen observer, the missions reader, the event-missions observer)
// and sent with the input epoch read before the screenshot, so any input made since makes the
// device link refuse them; every other id is a registry action found by template matching and
// tapped without an epoch. Every failure is a reply {"ok": false, "error": text}.
//
// The game_controls unit holds what can be tapped in and right after a battle and on the events
// screen (the run-screen and event-missions observers, which the scene probe also reads) and the
// game controls built on them. It reaches the device only through GameControlLink and sits below
// the engine and the automations, never on them.

#include <cstdint>
#include <optional>
#include <string_view>

#include "adb/input_action.hpp"
#include "common/geometry.hpp"
#include "game_controls/control_link.hpp"
#include "game_state/event_missions_screen.hpp"
#include "json/value.hpp"
#include "missions/records.hpp"

namespace corvane::game_controls {

// How old an observation may be when its input is sent (2 s exactly is still current).
inline constexpr common::Duration observation_age_limit = std::chrono::seconds(2);
inline constexpr std::int32_t scroll_duration_ms = 350;

json::Value execute_game_control_body(std::string_view action, std::string_view device,
                                      bool dry_run, GameControlLink& link);

json::Value scroll_missions(std::string_view action,
                            const std::optional<missions::MissionsScreen>& missions,
                            std::string_view device, std::uint64_t epoch, bool dry_run,
                            GameControlLink& link);

json::Value scroll_event_quests(std::string_view action,
                                const std::optional<game_state::EventMissionsScreen>& events,
                                std::string_view device, std::uint64_t epoch, bool dry_run,
                                GameControlLink& link);

// The swipe of a mission scroll over its region (the daily list or the weekly ribbon); none for
// another id.
std::optional<adb::Swipe> mission_swipe(std::string_view action, const common::Bounds& region);
// The swipe of an event scroll over the quest list; none for another id.
std::optional<adb::Swipe> event_swipe(std::string_view action, const common::Bounds& viewport);
// x + width / 2, y + height / 2, halves toward zero.
adb::Tap target_centre(const common::Bounds& bounds);
// To three decimals, halves away from zero.
double round_confidence(double score);

}  // namespace corvane::game_controls

#pragma once
// The workshop buyer's step: from one captured frame and its game-state snapshot it verifies the
// pending purchase, opens the panel, switches the category tab, taps a buy button or scrolls the
// card list, at most one input a step and never waiting; what it did comes back as events.

#include <vector>

#include "automations/automation.hpp"
#include "common/clock.hpp"
#include "json/value.hpp"

namespace corvane::automations {

class WorkshopUpgrades;

// A frame older than this is not acted on.
inline constexpr common::Duration workshop_frame_lifetime = std::chrono::seconds(2);
// The pause after a scroll limit or a list that fits on one screen.
inline constexpr common::Duration workshop_scroll_pause = std::chrono::seconds(2);
// How long the flow waits on a screen where nothing wanted is affordable before it scrolls.
inline constexpr common::Duration workshop_cash_wait = std::chrono::seconds(5);
// Accepted buy taps in a row after which a confirmation ends the step.
inline constexpr std::uint64_t max_buys_in_a_row = 4;
// Accepted buy taps on an unchanged screen after which the rotation over unpriced cards takes over.
inline constexpr std::uint64_t max_taps_on_screen = 4;

// One step of the purchase flow; the automation's tick.
StepEvent workshop_step(WorkshopUpgrades& buyer, const StepContext& context);

// After every input: no input before the action interval has passed, and the epoch the device
// reported (a non-negative integer "screen_epoch") as the one the flow's next frame should show.
void record_workshop_input(WorkshopUpgrades& buyer, const json::Value& result,
                           common::MonoTime now);

// No events: none; one: itself; more: {"event":"workshop_events","events":[...]} in order.
StepEvent emit_workshop_events(std::vector<json::Value> events);

}  // namespace corvane::automations

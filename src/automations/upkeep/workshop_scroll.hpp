#pragma once
// The workshop buyer's list handling: which category it works on and when it moves to the next,
// the per-category scroll memory kept in line with the panel, the turn of the scroll direction,
// the pursuit of an off-screen upgrade, the limit on scrolling and the planning of one swipe.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "adb/input_action.hpp"
#include "automations/upkeep/workshop_records.hpp"
#include "common/clock.hpp"
#include "game_state/game_state.hpp"
#include "workshop/records.hpp"

namespace corvane::automations {

class WorkshopUpgrades;

// Swipes planned since the last end of the list before the flow pauses instead.
inline constexpr std::uint32_t max_scrolls_between_ends = 60;
// Swipes toward one off-screen target before it is set aside.
inline constexpr std::uint32_t max_seek_scrolls = 8;
// How long a target that was not reached is set aside.
inline constexpr common::Duration skipped_target_delay = std::chrono::seconds(30);

// The category the buyer works on now: a pending purchase's own; none when no category has work
// (index and since unchanged). Moves on after the switch interval, or at once when the current
// one has no work left, keeping each category's scroll state for its return.
std::optional<workshop::Category> choose_workshop_category(WorkshopUpgrades& buyer,
                                                           common::MonoTime now,
                                                           const game_state::GameState& state);

// A state whose stored snapshots were taken on a viewport of another size starts afresh (its
// category stays); otherwise it is left as it is.
void keep_scroll_state_in_line(ScrollState& scroll, const workshop::WorkshopPanel& panel);

// Forgets the last planned layout and the stall count.
void forget_last_layout(ScrollState& scroll);

// Turns the direction when no wanted upgrade lies further that way in the category's list; no
// change without the wanted positions or without a visible card of the list. Whether it turned.
bool turn_scroll_direction(ScrollState& scroll, const workshop::WorkshopPanel& panel,
                           const std::vector<std::string>& wanted,
                           const game_state::GameState& state);

// Follows `target` (or clears the pursuit without one); a target that already took 8 swipes is
// set aside for 30 s. Whether the flow is seeking it.
bool pursue_offscreen_target(ScrollState& scroll, const std::optional<OffscreenTarget>& target,
                             common::MonoTime now);

// True when 60 swipes were planned since the last end: the count restarts and the flow pauses.
bool scroll_limit_reached(ScrollState& scroll);

// The next swipe over the card column, or none when the whole list fits on one screen; records
// the list's ends on the way. The panel must show at least one card.
std::optional<adb::Swipe> plan_workshop_scroll(ScrollState& scroll,
                                               const workshop::WorkshopPanel& panel,
                                               std::int32_t swipe_duration_ms);

}  // namespace corvane::automations

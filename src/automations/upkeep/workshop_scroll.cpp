/*
 * Picks the category to work on and plans single swipes over its card list, with progress kept in
 * the ScrollState passed in. choose_workshop_category parks the active state in the buyer's map
 * and brings back the next category's. turn_scroll_direction and pursue_offscreen_target can set
 * the direction; plan_workshop_scroll then compares the panel with the last planned layout,
 * records an end, reverses there and returns the swipe. It also raises the count that
 * scroll_limit_reached tests.
 */
#include "automations/upkeep/workshop_scroll.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "automations/upkeep/workshop_layout.hpp"
#include "automations/upkeep/workshop_selection.hpp"
#include "automations/upkeep/workshop_upgrades.hpp"

namespace corvane::automations {

namespace {

// A missing snapshot fits any panel, so a fresh state is not reset again.
bool fits_viewport(const std::optional<LayoutSnapshot>& snapshot,
                   const workshop::WorkshopPanel& panel) {
    return !snapshot || viewport_sizes_match(snapshot->width, snapshot->height,
                                             panel.viewport.width, panel.viewport.height);
}

bool same_as(const std::optional<LayoutSnapshot>& stored, const LayoutSnapshot& current) {
    return stored && same_card_layout(*stored, current);
}

ScrollDirection reversed(ScrollDirection direction) {
    return direction == ScrollDirection::up ? ScrollDirection::down : ScrollDirection::up;
}

// Two stalls prove an end in either direction. Going up, the catalog's first upgrade on screen is
// enough; going down has no such shortcut and needs stalls or a match with the stored bottom.
bool end_reached(const ScrollState& scroll, const workshop::WorkshopPanel& panel,
                 const LayoutSnapshot& current) {
    if (scroll.stalled_scrolls >= 2)
        return true;
    if (scroll.direction == ScrollDirection::down)
        return same_as(scroll.bottom, current);
    const bool first_on_screen = std::ranges::any_of(panel.upgrades, [&](const auto& row) {
        return workshop_catalog_index(panel.category, row.name) == std::size_t{0};
    });
    return first_on_screen || same_as(scroll.top, current);
}

// The smallest gap between neighbouring button tops that is larger than a button; 5 d / 2 when
// there is none.
std::int32_t row_pitch(const workshop::WorkshopPanel& panel, std::int32_t d) {
    std::vector<std::int32_t> tops;
    tops.reserve(panel.upgrades.size());
    for (const auto& row : panel.upgrades)
        tops.push_back(row.button.y);
    // Sorting makes neighbours adjacent whatever the card order. Tops 100, 100, 400, 720 with d 80
    // give gaps 0, 300, 320: the 0 is dropped as the same row and the pitch is 300.
    std::ranges::sort(tops);
    std::optional<std::int32_t> pitch;
    for (std::size_t i = 1; i < tops.size(); ++i) {
        const std::int32_t gap = tops[i] - tops[i - 1];
        if (gap > d && (!pitch || gap < *pitch))
            pitch = gap;
    }
    return pitch.value_or(5 * d / 2);
}

}  // namespace

std::optional<workshop::Category> choose_workshop_category(WorkshopUpgrades& buyer,
                                                           common::MonoTime now,
                                                           const game_state::GameState& state) {
    // Pins the category ahead of the interval and the work test, so that the list holding the
    // bought row stays the one worked on.
    if (buyer.pending_purchase)
        return buyer.pending_purchase->category;
    std::vector<std::size_t> eligible;
    for (std::size_t index = 0; index < 3; ++index)
        if (category_has_work(buyer, index, state))
            eligible.push_back(index);
    if (eligible.empty())
        return std::nullopt;
    if (!buyer.category_since) {
        buyer.category_index = eligible.front();
        buyer.category_since = now;
    }
    const auto current = std::ranges::find(eligible, buyer.category_index);
    const std::chrono::duration<double> held = now - *buyer.category_since;
    if (current != eligible.end() && held.count() < buyer.switch_interval_secs)
        return workshop_category(buyer.category_index);

    // Wraps around in index order: with 0 and 2 eligible, 2 is followed by 0. A current category
    // that lost its work also leads to the front, not to its successor.
    const std::size_t next = current == eligible.end() || current + 1 == eligible.end()
                                 ? eligible.front()
                                 : *(current + 1);
    // Only one category is eligible, so the interval restarts and the scroll state stays in place.
    if (next == buyer.category_index) {
        buyer.category_since = now;
        return workshop_category(next);
    }
    // Filed under the state's own category, and before the lookup below.
    if (buyer.scroll)
        buyer.saved_scroll_states.insert_or_assign(buyer.scroll->category,
                                                   std::move(*buyer.scroll));
    // A moved-from optional still holds a value, so it is emptied explicitly; it stays empty when
    // the chosen category has no saved state.
    buyer.scroll.reset();
    const workshop::Category chosen = workshop_category(next);
    if (const auto saved = buyer.saved_scroll_states.find(chosen);
        saved != buyer.saved_scroll_states.end()) {
        buyer.scroll = std::move(saved->second);
        buyer.saved_scroll_states.erase(saved);
    }
    buyer.category_index = next;
    buyer.category_since = now;
    return chosen;
}

void keep_scroll_state_in_line(ScrollState& scroll, const workshop::WorkshopPanel& panel) {
    if (fits_viewport(scroll.top, panel) && fits_viewport(scroll.bottom, panel) &&
        fits_viewport(scroll.last_layout, panel))
        return;
    scroll = fresh_scroll_state(scroll.category);
}

// Called on a change of direction, because stalls counted one way say nothing about the other.
void forget_last_layout(ScrollState& scroll) {
    scroll.last_layout.reset();
    scroll.stalled_scrolls = 0;
}

bool turn_scroll_direction(ScrollState& scroll, const workshop::WorkshopPanel& panel,
                           const std::vector<std::string>& wanted,
                           const game_state::GameState& state) {
    const auto visible = visible_catalog_indices(panel, panel.category);
    const auto positions =
        wanted_catalog_indices(wanted, panel, state, scroll.scanned_end_to_end());
    if (!positions || visible.empty())
        return false;
    // Named values rather than a structured binding: clang 14 (the fuzz build) cannot capture one.
    const auto bounds = std::ranges::minmax(visible);
    const std::size_t lowest = bounds.min;
    const std::size_t highest = bounds.max;
    // Relies on catalog indices rising down the list. Going down with 3 to 6 visible, wanted 1 and
    // 5 turn the direction, while 1 and 8 keep it.
    const bool turn =
        scroll.direction == ScrollDirection::down
            ? std::ranges::all_of(*positions, [&](std::size_t at) { return at <= highest; })
            : std::ranges::all_of(*positions, [&](std::size_t at) { return at >= lowest; });
    if (!turn)
        return false;
    scroll.direction = reversed(scroll.direction);
    forget_last_layout(scroll);
    return true;
}

bool pursue_offscreen_target(ScrollState& scroll, const std::optional<OffscreenTarget>& target,
                             common::MonoTime now) {
    if (!target) {
        scroll.seek_target.reset();
        return false;
    }
    // Nothing here raises seek_scrolls, so the caller has to count the seeking swipes for this
    // limit to take effect.
    if (scroll.seek_target == target->name && scroll.seek_scrolls >= max_seek_scrolls) {
        scroll.skipped_targets[target->name] = now + skipped_target_delay;
        scroll.seek_target.reset();
        return false;
    }
    if (scroll.direction != target->direction) {
        scroll.direction = target->direction;
        forget_last_layout(scroll);
    }
    // Setting a target aside or losing it clears seek_target, so a later pursuit of the same name
    // also starts from zero.
    if (scroll.seek_target != target->name)
        scroll.seek_scrolls = 0;
    scroll.seek_target = target->name;
    return true;
}

bool scroll_limit_reached(ScrollState& scroll) {
    if (scroll.scroll_count < max_scrolls_between_ends)
        return false;
    scroll.scroll_count = 0;
    return true;
}

std::optional<adb::Swipe> plan_workshop_scroll(ScrollState& scroll,
                                               const workshop::WorkshopPanel& panel,
                                               std::int32_t swipe_duration_ms) {
    keep_scroll_state_in_line(scroll, panel);
    scroll.taps_on_screen = 0;
    scroll.rotating = false;

    LayoutSnapshot current = layout_snapshot(panel);
    // Must run before last_layout is overwritten. The same layout on three plans in a row counts
    // 0, 1, 2, and the third is taken as an end.
    scroll.stalled_scrolls = same_as(scroll.last_layout, current) ? scroll.stalled_scrolls + 1 : 0;
    scroll.last_layout = current;

    if (end_reached(scroll, panel, current)) {
        if (scroll.direction == ScrollDirection::down)
            scroll.bottom = current;
        else
            scroll.top = current;
        scroll.direction = reversed(scroll.direction);
        // Holds at the maximum instead of wrapping to zero.
        if (scroll.edges_reached < std::numeric_limits<std::uint32_t>::max())
            ++scroll.edges_reached;
        scroll.last_layout.reset();
        scroll.stalled_scrolls = 0;
        scroll.scroll_count = 0;
        // If the screen just recorded as one end also matches the stored opposite end, the whole
        // list fits on it and a swipe would move nothing.
        const auto& ahead = scroll.direction == ScrollDirection::down ? scroll.bottom : scroll.top;
        if (same_as(ahead, current))
            return std::nullopt;
    }
    ++scroll.scroll_count;

    // The code below reads the front card, so an empty panel gives no swipe although it was
    // counted.
    if (panel.upgrades.empty())
        return std::nullopt;
    std::int32_t d = 0;
    for (const auto& row : panel.upgrades)
        d = std::max(d, row.button.height);
    if (d < 2)
        d = 1;
    const auto& first = panel.upgrades.front().button;
    // Half a button width before the first button's x, so the touch does not start on that buy
    // button: x 800 and width 200 give 700.
    const std::int32_t x = first.x - first.width / 2;
    const std::int32_t pitch = row_pitch(panel, d);
    const std::int32_t h = panel.viewport.height;
    const std::int32_t room = h - pitch < 4 ? 3 : h - pitch;
    // Moves at most half a row pitch, so successive reads overlap. With h 2400, viewport y 0 and
    // pitch 300, room is 2100 and p is the least of 700, 150 and 600; q is then 1125, and the
    // swipe runs between 1125 and 1275, centred on 1200.
    const std::int32_t p = std::max(1, std::min({room / 3, pitch / 2, h / 4}));
    const std::int32_t q = h / 2 + panel.viewport.y - p / 2;
    // Going down the list means dragging the finger upward, from the larger y to the smaller.
    if (scroll.direction == ScrollDirection::down)
        return adb::Swipe{x, q + p, x, q, swipe_duration_ms};
    return adb::Swipe{x, q, x, q + p, swipe_duration_ms};
}

}  // namespace corvane::automations

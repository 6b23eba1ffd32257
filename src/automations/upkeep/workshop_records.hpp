#pragma once
// The workshop buyer's flow records: the purchase awaiting confirmation, the card layout of one
// read, the per-category scroll memory and an off-screen upgrade worth scrolling to.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "workshop/records.hpp"

namespace corvane::automations {

// The buy tap sent and not yet confirmed by a later read.
struct PendingPurchase {
    workshop::WorkshopRow row;  // as read before the tap
    common::MonoTime sent_at;
    workshop::Category category = workshop::Category::attack;
};

// One card: its name and its buy button in units of 1/10000 of the viewport width.
struct LayoutItem {
    std::string name;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// What the card list looked like after one read; width and height are the viewport's pixels.
struct LayoutSnapshot {
    std::vector<LayoutItem> items;  // screen order
    std::int32_t width = 0;
    std::int32_t height = 0;
};

enum class ScrollDirection { up, down };

// "up" or "down".
const char* scroll_direction_name(ScrollDirection direction);

// The scroll memory of one category.
struct ScrollState {
    std::string rows_text;  // the rows text of the last panel read
    std::optional<LayoutSnapshot> last_layout;
    std::optional<LayoutSnapshot> top;
    std::optional<LayoutSnapshot> bottom;
    std::optional<std::string> rotation_name;  // name key of the last rotation buy
    std::optional<std::string> seek_target;
    std::uint32_t seek_scrolls = 0;
    std::uint64_t taps_on_screen = 0;
    std::map<std::string, common::MonoTime> skipped_targets;  // set aside until the instant
    std::uint32_t stalled_scrolls = 0;
    std::uint32_t scroll_count = 0;
    std::uint32_t edges_reached = 0;
    ScrollDirection direction = ScrollDirection::up;
    bool rotating = false;
    workshop::Category category = workshop::Category::attack;

    // Both ends of the list have been seen.
    bool scanned_end_to_end() const { return top.has_value() && bottom.has_value(); }
};

ScrollState fresh_scroll_state(workshop::Category category);

// A selected upgrade off screen that beats the visible candidate, and where it lies.
struct OffscreenTarget {
    std::string name;  // name key
    double cost = 0.0;
    ScrollDirection direction = ScrollDirection::up;

    friend bool operator==(const OffscreenTarget&, const OffscreenTarget&) = default;
};

}  // namespace corvane::automations

#pragma once
// Builders of the workshop buyer's layout snapshots and scroll states.

#include <cstdint>
#include <string>
#include <vector>

#include "automations/upkeep/workshop_layout.hpp"
#include "automations/upkeep/workshop_records.hpp"
#include "workshop/records.hpp"

namespace corvane::test {

// Cards named `names`, 1000 units apart vertically, in a 720 x 700 viewport.
inline automations::LayoutSnapshot layout_of(const std::vector<std::string>& names,
                                             std::int32_t width = 720, std::int32_t height = 700) {
    automations::LayoutSnapshot snapshot;
    snapshot.width = width;
    snapshot.height = height;
    std::int32_t y = 0;
    for (const auto& name : names) {
        snapshot.items.push_back(automations::LayoutItem{name, 5000, y, 3000, 1000});
        y += 1000;
    }
    return snapshot;
}

// A state of `category` with the given ends of the list.
inline automations::ScrollState scroll_state(
    workshop::Category category, std::optional<automations::LayoutSnapshot> top = {},
    std::optional<automations::LayoutSnapshot> bottom = {}) {
    automations::ScrollState state;
    state.category = category;
    state.top = std::move(top);
    state.bottom = std::move(bottom);
    return state;
}

}  // namespace corvane::test

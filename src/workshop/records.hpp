#pragma once
// The workshop reader's records: the tab shown and one upgrade card as read from the panel.

#include <optional>
#include <string>
#include <string_view>

#include "common/geometry.hpp"

namespace corvane::workshop {

// The workshop tabs, in tab order (also the order of map keys).
enum class Category { attack, defense, utility };

// "attack", "defense" or "utility".
std::string_view category_name(Category category);

struct WorkshopRow {
    std::string name;
    std::string value;            // empty when it was not read confidently
    std::optional<double> price;  // suffix multiplied out; absent when unreadable or maxed
    std::string price_text;       // as read in the button area ("Max" when maxed)
    bool maxed = false;
    std::optional<bool> button_enabled;  // absent: undecided
    common::Bounds button;               // the buy tap's target
};

}  // namespace corvane::workshop

#pragma once
// The workshop reader's records: the tab shown, one upgrade card and one read of the panel, with
// their JSON form; and the one rule by which upgrade names are compared.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/geometry.hpp"
#include "json/int_pair_fields.hpp"
#include "json/value.hpp"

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

// A screen point (x, y) in frame pixels.
using TabPoint = json::IntPair;
// Per category, the centre of its tab icon.
using TabPoints = std::map<Category, TabPoint>;

// One read of the panel.
struct WorkshopPanel {
    Category category = Category::attack;  // named in the header bar
    std::optional<double> cash;            // absent when not found
    common::Bounds viewport;               // the card column, between header bar and tabs
    TabPoints tabs;                        // a successful read holds all three
    std::vector<WorkshopRow> upgrades;     // top to bottom, then left to right
    bool complete = false;                 // cards found and every one gave a readable name
};

// Upgrade names match when these keys are equal: "%", ASCII digits and ASCII letters kept in
// order, letters lower-cased ("Damage / Meter" -> "damagemeter"). The name key of common/text.
std::string normalize_label(std::string_view label);

// {"button","button_enabled","maxed","name","price","price_text","value"}
json::Value workshop_row_json(const WorkshopRow& row);
// {"cash","category","complete","tabs","upgrades","viewport"}; "tabs" keyed by category name.
json::Value workshop_panel_json(const WorkshopPanel& panel);

void ser_field_category(json::Value& object, std::string_view key, Category category);
// An object keyed by category name, each value the array [x, y].
void ser_field_categories(json::Value& object, std::string_view key, const TabPoints& points);
void ser_field_workshop_rows(json::Value& object, std::string_view key,
                             const std::vector<WorkshopRow>& rows);

}  // namespace corvane::workshop

/*
 * Turns one panel read into JSON and holds the two text rules around it: the printed name of a
 * category and the key by which upgrade names compare. workshop_panel_json builds the outer object
 * and passes category, tabs and cards to the ser_field_ helpers, which call category_name and
 * workshop_row_json for the parts. No function here reports an error; absent optionals go to the
 * field writers as they are.
 */
#include "workshop/records.hpp"

#include "common/text.hpp"
#include "json/bounds_fields.hpp"
#include "json/field_writers.hpp"
#include "json/int_pair_fields.hpp"

namespace corvane::workshop {

std::string_view category_name(Category category) {
    switch (category) {
        case Category::attack:
            return "attack";
        case Category::defense:
            return "defense";
        case Category::utility:
            return "utility";
    }
    // Reached just for a value that is none of the enumerators. The switch has no default, so a
    // compiler can warn when a new tab is added without a name.
    return "attack";
}

std::string normalize_label(std::string_view label) {
    return common::name_key(label);
}

json::Value workshop_row_json(const WorkshopRow& row) {
    json::Value object = json::Value::object();
    json::write_json_field_text(object, "name", row.name);
    json::write_json_field_text(object, "value", row.value);
    json::write_json_field_opt_f64(object, "price", row.price);
    json::write_json_field_text(object, "price_text", row.price_text);
    json::write_json_field_bool(object, "maxed", row.maxed);
    json::write_json_field_opt_bool(object, "button_enabled", row.button_enabled);
    json::ser_field_bounds(object, "button", row.button);
    return object;
}

json::Value workshop_panel_json(const WorkshopPanel& panel) {
    json::Value object = json::Value::object();
    ser_field_category(object, "category", panel.category);
    json::write_json_field_opt_f64(object, "cash", panel.cash);
    json::ser_field_bounds(object, "viewport", panel.viewport);
    ser_field_categories(object, "tabs", panel.tabs);
    ser_field_workshop_rows(object, "upgrades", panel.upgrades);
    json::write_json_field_bool(object, "complete", panel.complete);
    return object;
}

void ser_field_category(json::Value& object, std::string_view key, Category category) {
    json::write_json_field_str(object, key, category_name(category));
}

void ser_field_categories(json::Value& object, std::string_view key, const TabPoints& points) {
    json::Value map = json::Value::object();
    // The map is ordered by Category and may be partial: a tab without a point gets no key, and no
    // points at all give an empty object.
    for (const auto& [category, point] : points)
        map[std::string(category_name(category))] = json::int_pair_json(point);
    json::write_json_field_value(object, key, std::move(map));
}

void ser_field_workshop_rows(json::Value& object, std::string_view key,
                             const std::vector<WorkshopRow>& rows) {
    // Starts as an array, so a panel without cards passes on [] and not a null value.
    json::Value list = json::Value::array();
    for (const auto& row : rows)
        list.push_back(workshop_row_json(row));
    json::write_json_field_value(object, key, std::move(list));
}

}  // namespace corvane::workshop

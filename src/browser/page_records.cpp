/*
 * Turns the observation records into JSON from the outside in: browser_page_json creates the
 * object and passes it to field writers, which build the nested controls, evidence and popup
 * values and store each under its key. Every level fills an object of its own, so the functions
 * share no state. Missing evidence or a missing popup is written as null and its key is kept.
 */
#include "browser/page_records.hpp"

#include "json/bounds_fields.hpp"
#include "json/field_writers.hpp"
#include "json/target_fields.hpp"

namespace corvane::browser {

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new Page value without a name.
std::string_view page_name(Page page) {
    switch (page) {
        case Page::unknown:
            return "unknown";
        case Page::landing:
            return "landing";
        case Page::store:
            return "store";
        case Page::login_required:
            return "login_required";
        case Page::available:
            return "available";
        case Page::unavailable:
            return "unavailable";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "unknown";
}

json::Value ui_control_json(const UiControl& control) {
    json::Value object = json::Value::object();
    json::write_json_field_text(object, "kind", control.kind);
    // Optional because find_gift_buttons also keeps nodes that have no bounds.
    json::ser_field_opt_bounds(object, "bounds", control.bounds);
    json::write_json_field_bool(object, "web", control.web);
    json::write_json_field_bool(object, "enabled", control.enabled);
    json::write_json_field_bool(object, "clickable", control.clickable);
    return object;
}

json::Value browser_evidence_json(const BrowserEvidence& evidence) {
    json::Value object = json::Value::object();
    json::write_json_field_bool(object, "weekly_text", evidence.weekly_text);
    json::write_json_field_bool(object, "free_badge", evidence.free_badge);
    ser_field_ui_controls(object, "controls", evidence.controls);
    return object;
}

json::Value browser_page_json(const BrowserPage& page) {
    json::Value object = json::Value::object();
    ser_field_page(object, "page", page.page);
    json::write_json_field_opt_text(object, "origin", page.origin);
    json::ser_field_opt_target(object, "navigation", page.navigation);
    json::ser_field_opt_target(object, "claim", page.claim);
    json::write_json_field_opt_i64(object, "gem_amount", page.gem_amount);
    json::ser_field_opt_bounds(object, "viewport", page.viewport);
    ser_field_browser_evidence(object, "evidence", page.evidence);
    ser_field_browser_task(object, "popup", page.popup);
    // The epoch is unsigned, and values above 9,223,372,036,854,775,807 would not fit the signed
    // writer used for the gem amount.
    json::write_json_field_u64(object, "input_epoch", page.input_epoch);
    return object;
}

// Written by name, so reordering the enum leaves the JSON unchanged, while editing a text in
// page_name changes it.
void ser_field_page(json::Value& object, std::string_view key, Page page) {
    json::write_json_field_str(object, key, page_name(page));
}

void ser_field_ui_controls(json::Value& object, std::string_view key,
                           const std::vector<UiControl>& controls) {
    // Created as an array up front, so a page without controls gives an empty list and not null.
    json::Value list = json::Value::array();
    for (const auto& control : controls)
        list.push_back(ui_control_json(control));
    json::write_json_field_value(object, key, std::move(list));
}

void ser_field_browser_evidence(json::Value& object, std::string_view key,
                                const std::optional<BrowserEvidence>& evidence) {
    // Evidence is empty when read_browser_page recognised no site, so it is tested before it is
    // dereferenced.
    json::write_json_field_value(
        object, key, evidence ? browser_evidence_json(*evidence) : json::Value(nullptr));
}

void ser_field_browser_task(json::Value& object, std::string_view key,
                            const std::optional<adb::BrowserTask>& task) {
    // read_browser_page never sets the popup, so this is null unless its caller adds one.
    json::write_json_field_value(object, key,
                                 task ? adb::browser_task_json(*task) : json::Value(nullptr));
}

}  // namespace corvane::browser

/*
 * Builds the JSON objects that describe an automation and its settings form, reads loosely typed
 * values as booleans, and rounds scores. Each setting builder starts from entry(), which writes
 * the members common to all kinds, and then adds those of its own kind. Both boolean readers pass
 * text to true_text(), so a word accepted in one place is accepted in the other. Nothing is kept
 * between calls.
 */
#include "automations/descriptors.hpp"

#include <cmath>

#include "common/text_case.hpp"
#include "common/unicode.hpp"
#include "json/field_writers.hpp"

namespace corvane::automations {

namespace {

json::Value entry(std::string_view key, std::string_view label, std::string_view type) {
    json::Value object = json::Value::object();
    json::write_json_field_str(object, "key", key);
    json::write_json_field_str(object, "label", label);
    json::write_json_field_str(object, "type", type);
    return object;
}

bool true_text(std::string_view text) {
    // " Yes " becomes "yes" and is true; "2", "enabled" and an empty text are false.
    const std::string lowered = common::ascii_lower(common::trim_white_space(text));
    return lowered == "1" || lowered == "on" || lowered == "yes" || lowered == "true";
}

}  // namespace

json::Value automation_descriptor(std::string_view id, std::string_view description, bool enabled,
                                  json::Value status, json::Value settings) {
    json::Value object = json::Value::object();
    json::write_json_field_str(object, "name", id);
    json::write_json_field_str(object, "description", description);
    json::write_json_field_bool(object, "enabled", enabled);
    // status and settings are taken by value and moved in, so a caller that hands over a temporary
    // avoids copying the whole tree.
    json::write_json_field_value(object, "status", std::move(status));
    json::write_json_field_value(object, "settings", std::move(settings));
    return object;
}

json::Value number_setting(std::string_view key, std::string_view label, json::Value value,
                           json::Value min, json::Value max, json::Value step) {
    json::Value object = entry(key, label, "number");
    json::write_json_field_value(object, "value", std::move(value));
    json::write_json_field_value(object, "min", std::move(min));
    json::write_json_field_value(object, "max", std::move(max));
    json::write_json_field_value(object, "step", std::move(step));
    return object;
}

json::Value bool_setting(std::string_view key, std::string_view label, bool value) {
    json::Value object = entry(key, label, "bool");
    json::write_json_field_bool(object, "value", value);
    return object;
}

json::Value select_setting(std::string_view key, std::string_view label, std::string_view value,
                           const std::vector<SelectOption>& options) {
    // The value is not checked against the options: one that is missing from the list is written
    // as it is.
    json::Value object = entry(key, label, "select");
    json::write_json_field_str(object, "value", value);
    json::Value list = json::Value::array();
    for (const auto& option : options) {
        json::Value item = json::Value::object();
        json::write_json_field_text(item, "value", option.value);
        json::write_json_field_text(item, "label", option.label);
        list.push_back(std::move(item));
    }
    json::write_json_field_value(object, "options", std::move(list));
    return object;
}

bool setting_bool(const json::Value& value) {
    if (value.is_boolean())
        return value.get<bool>();
    // -1 and 0.5 are true, 0 and 0.0 false. A text is not read as a number, so 2 is true here but
    // "2" is false below.
    if (value.is_number())
        return value.get<double>() != 0.0;
    if (value.is_string())
        return true_text(value.get_ref<const std::string&>());
    return false;
}

bool config_bool(const resources::YamlValue& value) {
    if (value.kind() == resources::YamlKind::boolean)
        return value.as_bool().value_or(false);
    // A quoted "1" comes through here and is true, whereas a plain 1 is a number and falls to the
    // false below.
    if (value.kind() == resources::YamlKind::text)
        return true_text(value.as_text().value_or(""));
    return false;
}

double round_confidence(double score) {
    // 0.87654 becomes 876.54, then 877, then 0.877.
    return std::round(score * 1000.0) / 1000.0;
}

}  // namespace corvane::automations

/*
 * Turns loosely typed JSON and YAML values into numbers and a switch, with none for a number that
 * does not fit. The two JSON readers share one member lookup and differ in which kinds of number
 * they accept.
 */
#include "automations/setting_values.hpp"

#include <cmath>
#include <limits>
#include <string>

namespace corvane::automations {
namespace {

// The pointer reaches into `settings` and holds only while that object lives unchanged.
const json::Value* member(const json::Value& settings, std::string_view key) {
    if (!settings.is_object())
        return nullptr;
    const auto found = settings.find(std::string(key));
    return found == settings.end() ? nullptr : &*found;
}

}  // namespace

std::optional<double> setting_number(const json::Value& settings, std::string_view key) {
    const json::Value* value = member(settings, key);
    if (value == nullptr || !value->is_number())
        return std::nullopt;
    const double number = value->get<double>();
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<std::int64_t> setting_integer(const json::Value& settings, std::string_view key) {
    const json::Value* value = member(settings, key);
    if (value == nullptr || !value->is_number_integer())
        return std::nullopt;
    // 9223372036854775808, one above the signed maximum, has no signed form and falls through to
    // the maximum.
    if (auto signed_value = json::as_signed(*value))
        return signed_value;
    // Only an unsigned integer above the signed range is left.
    return std::numeric_limits<std::int64_t>::max();
}

// Unlike setting_number, this lets an infinity through.
std::optional<double> config_number(const resources::YamlValue& value) {
    const auto number = value.as_number();
    if (number && std::isnan(*number))
        return std::nullopt;
    return number;
}

bool config_enabled(const resources::YamlValue& section) {
    return section.get("enabled").as_bool() == std::optional<bool>(true);
}

}  // namespace corvane::automations

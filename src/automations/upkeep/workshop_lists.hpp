#pragma once
// The workshop buyer's list routines: the selection text split into names, the settings form's
// options, the categories that pass a test, and the priority map read from a settings object.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "workshop/records.hpp"

namespace corvane::automations {

// Name key -> priority 2..10; an absent upgrade has priority 1.
using PriorityMap = std::map<std::string, std::uint32_t>;

// Pieces between "," and line breaks, each trimmed of Unicode white space, empty ones dropped,
// order and duplicates kept.
std::vector<std::string> split_upgrade_list(std::string_view text);

// [{"label": name, "value": name}] in the given order.
json::Value upgrade_options(const std::vector<std::string>& names);

// The category indices 0..2 for which `usable` holds, in order.
std::vector<std::size_t> usable_categories(const std::function<bool(std::size_t)>& usable);

// A settings object's priorities for `category`: entries whose key names one of the category's
// catalog upgrades and whose value is a JSON integer 2..10, keyed by name key; when keys share a
// name key the one that sorts last wins. Not an object: none.
std::optional<PriorityMap> workshop_priority_map(const json::Value& value,
                                                 workshop::Category category);

}  // namespace corvane::automations

/*
 * Converts between the buyer's settings and its working values: separated text into names, names
 * into form options, a settings object into priorities. The functions share no state, and unusable
 * pieces or entries are left out rather than failing the whole conversion.
 */
#include "automations/upkeep/workshop_lists.hpp"

#include "automations/upkeep/workshop_selection.hpp"
#include "common/text.hpp"
#include "common/unicode.hpp"
#include "json/field_writers.hpp"

namespace corvane::automations {

namespace {

// A stored 1 is dropped like an out-of-range value, since an absent upgrade already counts as 1.
constexpr std::int64_t lowest_stored_priority = 2;
constexpr std::int64_t highest_priority = 10;

}  // namespace

std::vector<std::string> split_upgrade_list(std::string_view text) {
    std::vector<std::string> names;
    std::size_t start = 0;
    // Runs one past the end so that the last piece is closed without a trailing separator; "a,
    // b\r\n" gives "a" and "b", the empty pieces around the line break being dropped.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r')
            continue;
        const std::string_view piece = common::trim_white_space(text.substr(start, i - start));
        if (!piece.empty())
            names.emplace_back(piece);
        start = i + 1;
    }
    return names;
}

json::Value upgrade_options(const std::vector<std::string>& names) {
    json::Value options = json::Value::array();
    for (const auto& name : names) {
        json::Value option = json::Value::object();
        json::write_json_field_str(option, "label", name);
        json::write_json_field_str(option, "value", name);
        options.push_back(std::move(option));
    }
    return options;
}

std::vector<std::size_t> usable_categories(const std::function<bool(std::size_t)>& usable) {
    std::vector<std::size_t> indices;
    for (std::size_t index = 0; index < 3; ++index)
        if (usable(index))
            indices.push_back(index);
    return indices;
}

std::optional<PriorityMap> workshop_priority_map(const json::Value& value,
                                                 workshop::Category category) {
    // An object with no usable entry gives an empty map, which callers can tell apart from none.
    if (!value.is_object())
        return std::nullopt;
    PriorityMap priorities;
    // Keys in byte order, so a later key of the same name key overwrites an earlier one.
    for (const auto& [key, entry] : value.items()) {
        if (!entry.is_number_integer())
            continue;
        const auto priority = json::as_signed(entry);
        if (!priority || *priority < lowest_stored_priority || *priority > highest_priority)
            continue;
        // The lookup is tied to the category, so another category's upgrade is skipped even with a
        // valid priority.
        if (!workshop_catalog_index(category, key))
            continue;
        priorities[common::name_key(key)] = static_cast<std::uint32_t>(*priority);
    }
    return priorities;
}

}  // namespace corvane::automations

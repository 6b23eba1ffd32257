/*
 * Turns adb's package listing into names and filters them, each result keeping the input's order
 * and duplicates.
 */
#include "adb/package_list_parse.hpp"

#include "common/text.hpp"
#include "common/unicode.hpp"

namespace corvane::adb {

std::vector<std::string> installed_packages(std::string_view output) {
    constexpr std::string_view prefix = "package:";
    std::vector<std::string> names;
    for (const auto line : common::split_lines(output)) {
        // A line shorter than the prefix is clamped by substr, not thrown on, and simply fails to
        // match.
        if (line.substr(0, prefix.size()) != prefix)
            continue;
        names.emplace_back(common::trim_white_space(line.substr(prefix.size())));
    }
    return names;
}

std::vector<std::string> matching_packages(const std::vector<std::string>& names,
                                           std::string_view lower_query) {
    std::vector<std::string> matches;
    for (const auto& name : names) {
        // An empty query is found at position 0, so it matches every name.
        if (common::to_lower(name).find(lower_query) != std::string::npos)
            matches.push_back(name);
    }
    return matches;
}

}  // namespace corvane::adb

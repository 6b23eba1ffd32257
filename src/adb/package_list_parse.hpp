#pragma once
// Reader of "pm list packages" output and the package search over its names. Pure text functions.
#include <string>
#include <string_view>
#include <vector>

namespace corvane::adb {

// The names of the lines that begin with "package:", trimmed.
std::vector<std::string> installed_packages(std::string_view output);

// The names whose Unicode lower case holds `lower_query` (already lower-cased).
std::vector<std::string> matching_packages(const std::vector<std::string>& names,
                                           std::string_view lower_query);

}  // namespace corvane::adb

#pragma once
// The texts of an "adb connect" answer as the connect reply shows them.
#include <string_view>
#include <vector>

namespace corvane::adb {

// stdout and stderr as they are, each only when not empty; views into the given texts.
std::vector<std::string_view> nonempty_outputs(std::string_view stdout_text,
                                               std::string_view stderr_text);

}  // namespace corvane::adb

#pragma once
// The argument list of a device "input" command, apart from the code that runs it.
#include <string>
#include <string_view>
#include <vector>

namespace corvane::adb {

// The verb, then the number texts.
std::vector<std::string> input_command_args(std::string_view verb,
                                            const std::vector<std::string>& numbers);

}  // namespace corvane::adb

#pragma once
// The argument list and the deadline of a device "input" command, apart from the code that runs it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"

namespace corvane::adb {

// The verb, then the number texts.
std::vector<std::string> input_command_args(std::string_view verb,
                                            const std::vector<std::string>& numbers);

// How long an input may run: 5 s, plus the gesture's own duration when that is positive, so a
// long swipe or press is neither killed part-way nor left running on the device after the
// coordinator was released.
common::Duration input_deadline(std::int32_t duration_ms);

}  // namespace corvane::adb

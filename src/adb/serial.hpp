#pragma once
// Device serials go to the adb client after "-s"; the check keeps anything that could read as an
// option or split into words off every command line.

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace corvane::adb {

// The serial trimmed of Unicode white space, or the message: one that begins with '-', or holds
// white space or a control character (or bytes that are not UTF-8), is refused. A blank serial is
// valid and gives the empty text (adb's own default device).
common::Result<std::string> validate_device_serial(std::string_view serial);

}  // namespace corvane::adb

#pragma once

#include <string_view>

namespace corvane::adb {

// The log target of the device link's adb layer.
inline constexpr std::string_view log_target = "app_lib::adb";

}  // namespace corvane::adb

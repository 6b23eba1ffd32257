#pragma once
// The program's version text and the name of the platform this build runs on, for every unit that
// writes them (the start log line, the self check, the update configuration, the health report).

#include <string_view>

namespace corvane::common {

inline constexpr std::string_view app_version = "1.31.0+0";

// The one place the platform's name is written: a Linux build names its own platform.
inline constexpr std::string_view platform_name = "linux";

}  // namespace corvane::common

#pragma once
// The program's version text: the start log line, the self check and the update configuration.

#include <string_view>

namespace corvane::lib {

inline constexpr std::string_view app_version = "1.31.0+0";

}  // namespace corvane::lib

#pragma once

#include <string_view>

namespace corvane::scrcpy {

// The log target of every record of the live screen stream.
inline constexpr std::string_view log_target = "app_lib::scrcpy";

// The screen-stream server version we push and ask for; it also names the stream in its status
// and events.
inline constexpr std::string_view server_version = "3.3.4";

}  // namespace corvane::scrcpy

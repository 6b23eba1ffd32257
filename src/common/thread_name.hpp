#pragma once
// Thread names: the operating system keeps at most 15 bytes, the logs keep the full name.

#include <string>
#include <string_view>

namespace corvane::common {

// The OS's limit for a thread name, without the terminating NUL.
inline constexpr std::size_t kOsThreadNameMax = 15;

// Names the calling thread: the OS sees the name cut to 15 bytes (never inside a UTF-8
// sequence), current_thread_name() returns it whole.
void set_current_thread_name(std::string_view name);

// The full name given to this thread, or "" when it was never named.
const std::string& current_thread_name();

// The name as the OS keeps it: at most 15 bytes, cut at a character boundary.
std::string os_thread_name(std::string_view name);

}  // namespace corvane::common

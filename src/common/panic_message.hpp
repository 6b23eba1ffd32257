#pragma once
// The text of an exception caught at the top of a thread's body (the engine thread, the
// recognition workers): the program's form of a panic's message.

#include <exception>
#include <string>
#include <string_view>

namespace corvane::common {

// what() of a std::exception, the text of a thrown const char* or std::string, else `other`.
std::string panic_message(const std::exception_ptr& payload,
                          std::string_view other = "unknown panic");

}  // namespace corvane::common

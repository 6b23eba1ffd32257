#pragma once
// The text of an exception that ended a body running on the engine's threads: the engine's form
// of a panic.

#include <exception>
#include <string>

namespace corvane::engine {

// what() of a std::exception, the text of a thrown const char* or std::string, else
// "unknown panic".
std::string panic_message(const std::exception_ptr& payload);

}  // namespace corvane::engine

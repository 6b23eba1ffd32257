#pragma once
// The text of a caught failure, for the worker's error result and the engine's last error.

#include <exception>
#include <string>

namespace corvane::engine::worker {

// The exception's what(), a thrown text (const char* or std::string) as it stands, else
// "unknown panic".
std::string panic_message(const std::exception_ptr& failure);

}  // namespace corvane::engine::worker

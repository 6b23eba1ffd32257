#pragma once
// Starting a thread as an injected service, so that a test can make the start fail.

#include <functional>
#include <thread>

#include "common/result.hpp"

namespace corvane::common {

// Starts a thread running the body, or answers the system's error text.
using ThreadStarter = std::function<Result<std::thread>(std::function<void()>)>;

// The real starter: std::thread, its std::system_error text on failure.
ThreadStarter default_thread_starter();

}  // namespace corvane::common

/*
 * Wraps std::thread creation so that a failed start comes back as a Result with the error text,
 * not an exception.
 */
#include "common/thread_starter.hpp"

#include <system_error>
#include <utility>

namespace corvane::common {

ThreadStarter default_thread_starter() {
    return [](std::function<void()> body) -> Result<std::thread> {
        try {
            return std::thread(std::move(body));
        } catch (const std::system_error& e) {
            return fail(e.what());
        }
    };
}

}  // namespace corvane::common

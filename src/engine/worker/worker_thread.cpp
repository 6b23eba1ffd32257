#include "engine/worker/worker_thread.hpp"

#include "common/thread_name.hpp"

namespace corvane::engine::worker {
namespace detail {

void run_named_worker(std::string_view name, const std::function<void()>& cycle,
                      const std::function<void(const std::string&)>& on_escape) {
    common::set_current_thread_name(name);
    try {
        cycle();
    } catch (...) {
        const std::string text = common::panic_message(std::current_exception());
        try {
            on_escape(text);
        } catch (...) {
            // Nothing more can be reported from here; the thread still ends normally.
        }
    }
}

std::string start_refused(std::string_view system_text) {
    return "Could not start recognition worker: " + std::string(system_text);
}

}  // namespace detail
}  // namespace corvane::engine::worker

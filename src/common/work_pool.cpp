/*
 * Runs numbered jobs on oneTBB threads, with the caller taking part. All participants draw the
 * next index from one atomic counter, so no index is handed out twice and a slow job does not hold
 * up the rest. The thread limits are created on first use and stay in force.
 */
#include "common/work_pool.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

namespace corvane::common {
namespace {

// std::thread's stack on Linux, which the matcher's jobs ran on before they moved to the pool
// (oneTBB's workers would otherwise get 4 MiB).
constexpr std::size_t kWorkerStackBytes = 8u << 20;

struct Pool {
    std::size_t size;
    // Kept for the life of the process: the controls hold only while they exist.
    tbb::global_control* threads;
    tbb::global_control* stack;
};

const Pool& pool() {
    static const Pool made = [] {
        const std::size_t size =
            static_cast<std::size_t>(std::max(1, tbb::info::default_concurrency()));
        return Pool{
            size, new tbb::global_control(tbb::global_control::max_allowed_parallelism, size),
            new tbb::global_control(tbb::global_control::thread_stack_size, kWorkerStackBytes)};
    }();
    return made;
}

}  // namespace

std::size_t work_pool_size() {
    return pool().size;
}

void run_side_by_side(std::size_t count, std::size_t width,
                      const std::function<void(std::size_t)>& job) {
    if (count == 0)
        return;
    std::atomic<std::size_t> next{0};
    std::mutex failure_mutex;
    std::exception_ptr failure;
    const auto take = [&] {
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            try {
                job(i);
            } catch (...) {
                std::lock_guard lock(failure_mutex);
                if (!failure)
                    failure = std::current_exception();
                // Moves the counter to the end so that later draws stop. Jobs already running
                // finish, and any further exception is dropped.
                next.store(count);
            }
        }
    };
    // The caller counts towards the width: width 8 with 3 jobs gives 2 helpers, and width 0 or 1
    // gives none.
    const std::size_t helpers = std::min(std::max<std::size_t>(width, 1), count) - 1;
    if (helpers == 0) {
        take();
    } else {
        // Puts the thread limits in force before any task is queued.
        pool();
        tbb::this_task_arena::isolate([&] {
            tbb::task_group group;
            for (std::size_t t = 0; t < helpers; ++t)
                group.run(take);
            take();
            // The tasks refer to locals of this function, so they must end before it returns.
            group.wait();
        });
    }
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace corvane::common

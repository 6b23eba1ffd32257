#pragma once
// The pool that runs command tasks. A job gets an idle worker, or a new one while fewer than the
// cap exist; past the cap it waits its turn. A worker idle for the idle limit ends, so a burst of
// calls does not keep its threads.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/result.hpp"
#include "common/thread_starter.hpp"

namespace corvane::commands {

struct PoolLimits {
    std::size_t max_workers = 512;
    std::chrono::milliseconds idle_limit{10'000};
};

class BlockingPool {
public:
    explicit BlockingPool(PoolLimits limits = {},
                          common::ThreadStarter starter = common::default_thread_starter());
    // Waits for the queued jobs to finish and for every worker to end.
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    // Queues the job. When it needs a new worker and that worker cannot start (and none other
    // exists to take the job), the job is dropped and the start's error text returned.
    common::Result<void> submit(std::function<void()> job);

    std::size_t workers() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    common::ThreadStarter starter_;
};

// The program's pool, made on first use.
BlockingPool& command_pool();

}  // namespace corvane::commands

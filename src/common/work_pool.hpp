#pragma once
// The process's one pool of threads for work run side by side: oneTBB's worker threads, their
// number set once for the whole process. OpenCV's own parallel loops run on the same workers, so
// every recognition worker of the engine draws on one budget and no call starts a thread.

#include <cstddef>
#include <functional>

namespace corvane::common {

// How many threads the pool runs at most, the callers' own threads among them: the processors
// this process may run on.
std::size_t work_pool_size();

// job(0) .. job(count - 1), at most `width` at a time (0 counts as 1), the calling thread being
// one of them; returns once every job has ended. The calling thread takes jobs until none is left,
// so the run finishes even when every other thread of the pool is busy. While it waits for the
// jobs of this run it takes no other work of the pool: a caller holding a lock is not handed a job
// that wants it. A job that throws ends the handing out of jobs; the first exception is rethrown
// once the jobs already started have ended.
void run_side_by_side(std::size_t count, std::size_t width,
                      const std::function<void(std::size_t)>& job);

}  // namespace corvane::common

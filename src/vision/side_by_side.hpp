#pragma once
// Runs the jobs of one step of the matcher on up to a budget of threads.

#include <cstddef>
#include <functional>

namespace corvane::vision {

// job(0) .. job(count - 1), up to `threads` at a time, the calling thread being one of them; with
// fewer threads to be had, those started share the jobs. A job that throws a std::exception is
// passed over: the work is done ahead, and its result is made when it is asked for.
void side_by_side(std::size_t count, std::size_t threads,
                  const std::function<void(std::size_t)>& job);

}  // namespace corvane::vision

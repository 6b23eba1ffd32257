#pragma once
// Start-up builds the context on a thread of its own with an 8 MiB stack, independent of the main
// thread's stack, and waits for it.

#include <pthread.h>

#include <cstddef>
#include <functional>

#include "app_context/app_context.hpp"
#include "common/result.hpp"

namespace corvane::app_context {

inline constexpr std::size_t kContextStackBytes = std::size_t{8} << 20;

// The thread-creation call (pthread_create's shape), a seam for the test of its failure.
using ThreadCreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

using ContextBuilder = std::function<common::Result<AppContext>(const AssetTable&)>;

// Runs `builder` (build_context by default) on a new thread with an 8 MiB stack and gives its
// record. "unable to create thread with 8MiB stack" when the thread cannot be made; "building the
// application context failed: {what}" when the builder fails or throws. Start-up writes either
// line to standard error and exits with 101.
common::Result<AppContext> build_context_on_large_stack(
    const AssetTable& assets, const ContextBuilder& builder = build_context,
    ThreadCreateFn create = pthread_create);

}  // namespace corvane::app_context

/*
 * Replaces the global operator new and operator delete with versions built on malloc and free, and
 * counts calls to new while a flag is on. start_counting opens a counted stretch and stop_counting
 * closes it and returns the total. The flag and the total are shared by the whole process, so
 * allocations made on other threads in that stretch count too.
 */
#include "counting_new.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

// The replacements pair malloc with free on purpose; the compiler cannot see that both sides are
// replaced together.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
}  // namespace

namespace {
void* counted_malloc(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which operator new would report as std::bad_alloc, so an empty
    // request asks for one byte.
    return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void* operator new(std::size_t size) {
    if (void* p = counted_malloc(size))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return counted_malloc(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace corvane::app_context::test_alloc {

void start_counting() {
    // The total is cleared before the flag goes up; the other order could wipe out an allocation
    // already counted.
    g_allocations = 0;
    g_counting = true;
}

long stop_counting() {
    g_counting = false;
    return g_allocations.load();
}

}  // namespace corvane::app_context::test_alloc

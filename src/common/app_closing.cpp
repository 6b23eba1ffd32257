/*
 * Keeps one atomic flag whose release stores pair with the acquire load, so a thread that reads
 * true also sees what the setter wrote before.
 */
#include "common/app_closing.hpp"

#include <atomic>

namespace corvane::common {
namespace {

std::atomic<bool> closing{false};

}  // namespace

bool app_closing() {
    return closing.load(std::memory_order_acquire);
}

void set_app_closing() {
    closing.store(true, std::memory_order_release);
}

void reset_app_closing_for_tests() {
    closing.store(false, std::memory_order_release);
}

}  // namespace corvane::common

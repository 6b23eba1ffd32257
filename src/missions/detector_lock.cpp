/*
 * Holds the process-wide flag that keeps repeated lock recoveries quiet after the first warning,
 * until it is reset.
 */
#include "missions/detector_lock.hpp"

#include <atomic>

#include "common/log.hpp"

namespace corvane::missions {

namespace {

std::atomic<bool> warned{false};

}  // namespace

void detail::warn_poisoned_lock_once() {
    // The exchange picks one winner when several threads recover together.
    if (!warned.exchange(true))
        common::logger(log_target)
            ->warn("A shared screen detector lock was poisoned; recovering and continuing");
}

void testing::reset_poison_warning() {
    warned.store(false);
}

}  // namespace corvane::missions

#pragma once
// The lock of a screen reader's template set. Every reader (missions, guild, store, event missions)
// takes its set's lock through missions_detector_lock: a reader that failed while holding it leaves
// the set as it was (templates and their scale hints), so the next reader takes it over and goes
// on, and the recovery is logged once per process whichever lock it was.

#include "common/poison_mutex.hpp"

namespace corvane::missions {

inline constexpr const char* log_target = "app_lib::missions";

namespace detail {
// Logs "A shared screen detector lock was poisoned; recovering and continuing" the first time it is
// called in the process.
void warn_poisoned_lock_once();
}  // namespace detail

// Waits for the lock and hands out its guard, also when an earlier holder failed inside.
template <class T>
typename common::PoisonMutex<T>::Guard missions_detector_lock(common::PoisonMutex<T>& mutex) {
    auto guard = mutex.lock_ignoring_poison();
    if (mutex.is_poisoned())
        detail::warn_poisoned_lock_once();
    return guard;
}

namespace testing {
// Lets the next recovery log its warning again.
void reset_poison_warning();
}  // namespace testing

}  // namespace corvane::missions

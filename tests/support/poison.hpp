#pragma once
// Poisons a PoisonMutex the way a failing holder would: by throwing while holding its guard.

#include <stdexcept>

#include "common/poison_mutex.hpp"

namespace corvane::test {

template <class T>
void poison(common::PoisonMutex<T>& mutex) {
    try {
        auto guard = mutex.lock();
        if (!guard)
            return;  // already poisoned
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
}

}  // namespace corvane::test

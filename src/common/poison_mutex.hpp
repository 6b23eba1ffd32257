#pragma once
// A mutex that guards a value and remembers when a holder failed.
//
// A guard that is left while an exception propagates marks the mutex poisoned: the value may be
// half-updated, so from then on every lock attempt reports the poisoning and nothing clears it.
// Callers turn the report into their own text ("poisoned lock: another task failed inside").

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "common/result.hpp"

namespace corvane::common {

// What a lock attempt on a poisoned mutex reports.
struct LockPoisoned {
    const char* what() const noexcept { return "poisoned lock: another task failed inside"; }
};

template <class T>
class PoisonMutex {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)),
              lock_(std::move(other.lock_)),
              exceptions_at_lock_(other.exceptions_at_lock_) {}
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

        ~Guard() {
            // More exceptions in flight than when the lock was taken: we are being unwound.
            if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_at_lock_) {
                owner_->poisoned_.store(true, std::memory_order_release);
            }
        }

        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }
        T& get() const { return owner_->value_; }
        // The held lock, for a condition variable's wait (which gives it back locked): a guard
        // left by an exception during such a wait still marks the mutex.
        std::unique_lock<std::mutex>& unique_lock() { return lock_; }

    private:
        friend class PoisonMutex;
        Guard(PoisonMutex* owner, std::unique_lock<std::mutex> lock)
            : owner_(owner),
              lock_(std::move(lock)),
              exceptions_at_lock_(std::uncaught_exceptions()) {}

        PoisonMutex* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_lock_;
    };

    PoisonMutex() = default;
    explicit PoisonMutex(T value) : value_(std::move(value)) {}
    PoisonMutex(const PoisonMutex&) = delete;
    PoisonMutex& operator=(const PoisonMutex&) = delete;

    // Waits for the mutex; reports poisoning instead of handing out a possibly broken value.
    Result<Guard, LockPoisoned> lock() {
        std::unique_lock<std::mutex> held(mutex_);
        if (is_poisoned())
            return Unexpected<LockPoisoned>(LockPoisoned{});
        return Guard(this, std::move(held));
    }

    // Like lock(), but gives up at once when another thread holds the mutex (returns an empty
    // optional in the value then).
    Result<std::optional<Guard>, LockPoisoned> try_lock() {
        std::unique_lock<std::mutex> held(mutex_, std::try_to_lock);
        if (!held.owns_lock())
            return std::optional<Guard>();
        if (is_poisoned())
            return Unexpected<LockPoisoned>(LockPoisoned{});
        return std::optional<Guard>(Guard(this, std::move(held)));
    }

    // Waits for the mutex and hands out the value even when it is poisoned: for state that stays
    // consistent whatever step its last holder failed in, and is taken over as it is.
    Guard lock_ignoring_poison() { return Guard(this, std::unique_lock<std::mutex>(mutex_)); }

    bool is_poisoned() const noexcept { return poisoned_.load(std::memory_order_acquire); }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_{};
};

}  // namespace corvane::common

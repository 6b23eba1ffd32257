#pragma once
// A value that is set at most once and then only read, from any thread, without a lock.

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace corvane::common {

template <class T>
class SetOnce {
public:
    // Stores `value` unless a value is already there; true when this call stored it.
    bool set(T value) {
        bool stored = false;
        std::call_once(once_, [&] {
            value_.emplace(std::move(value));
            ready_.store(true, std::memory_order_release);
            stored = true;
        });
        return stored;
    }

    bool has_value() const { return ready_.load(std::memory_order_acquire); }

    // A copy of the value, or none while it is unset.
    std::optional<T> get() const {
        if (!has_value())
            return std::nullopt;
        return *value_;
    }

private:
    std::once_flag once_;
    std::atomic<bool> ready_{false};
    std::optional<T> value_;
};

}  // namespace corvane::common

#pragma once
// The watch over a loaded detector model: recent frame times and consecutive errors, when to warn,
// when to fall back to the legacy detectors, when to retry the model and when to take it back.
// A ModelHealth belongs to one model and is only touched under that model's lock.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "common/clock.hpp"

namespace corvane::vision {

inline constexpr double model_budget_ms = 800.0;
inline constexpr std::size_t model_frame_window_size = 60;
inline constexpr std::size_t slow_median_min_frames = 20;
inline constexpr std::uint32_t model_error_limit = 5;
inline constexpr std::chrono::seconds first_retry_delay{600};
inline constexpr std::chrono::seconds max_retry_delay{3600};

// A ring of the latest frame times in milliseconds, at most 60.
class FrameWindow {
public:
    void push(double milliseconds);
    void clear();
    std::size_t size() const { return size_; }

private:
    friend std::vector<double> frame_time_window(const FrameWindow& window);
    std::vector<double> storage_;  // grows to the window size, then wraps
    std::size_t oldest_ = 0;
    std::size_t size_ = 0;
};

// The window's times as a plain list, oldest first.
std::vector<double> frame_time_window(const FrameWindow& window);

struct ModelHealth {
    FrameWindow frames;
    std::uint32_t errors = 0;                    // consecutive failed runs
    std::optional<std::string> fallback_reason;  // set while fallen back
    common::MonoTime retry_at{};                 // when the next retry is due
    common::Duration retry_delay{};              // the delay that set retry_at
    std::optional<common::Duration> last_delay;  // in force when the model last came back
    common::MonoTime restored_at{};              // when the model last came back
};

// One run's outcome: its time in milliseconds, or its error text.
using ModelRunOutcome = std::variant<double, std::string>;

struct FrameVerdict {
    enum class Kind { ok, warning, fallback };
    Kind kind = Kind::ok;
    std::string text;  // the warning or the fallback reason
};

// Median of a sorted copy (the mean of the two middle values for an even count); none when empty.
std::optional<double> median_ms(std::span<const double> milliseconds);

FrameVerdict record_model_frame(ModelHealth& health, const ModelRunOutcome& outcome,
                                common::MonoTime now);

// Falls back with `reason`: the retry comes 600 s from now, or after twice the delay that last
// brought the model back (at most 3600 s) when it came back less than an hour ago.
void schedule_model_retry(ModelHealth& health, std::string reason, common::MonoTime now);

// Applies a retry's median (or error); true when the model is back or was not fallen back.
bool finish_model_retry(ModelHealth& health, const ModelRunOutcome& outcome, common::MonoTime now);

}  // namespace corvane::vision

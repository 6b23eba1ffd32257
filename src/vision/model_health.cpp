/*
 * Judges a model by its run times and errors, and times its way back after a fallback. Each run
 * goes to record_model_frame, which answers ok, warning or fallback; a fallback stores a reason
 * and a due time through schedule_model_retry. The result of a retry goes to finish_model_retry,
 * which either clears that state or pushes the next retry further out. Times come in as `now`, so
 * nothing here reads a clock or waits.
 */
#include "vision/model_health.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace corvane::vision {
namespace {

// Repeated doubling from 600 s gives 1200, 2400, then 3600, since 4800 is capped.
common::Duration doubled_delay(common::Duration delay) {
    return std::min<common::Duration>(2 * delay, max_retry_delay);
}

}  // namespace

void FrameWindow::push(double milliseconds) {
    if (storage_.size() < model_frame_window_size) {
        storage_.push_back(milliseconds);
        ++size_;
        return;
    }
    // Full: the oldest entry's slot takes the new time.
    storage_[oldest_] = milliseconds;
    // The 61st time lands in slot 0 and makes slot 1 the oldest; after slot 59 the index wraps to
    // 0.
    oldest_ = (oldest_ + 1) % storage_.size();
}

void FrameWindow::clear() {
    storage_.clear();
    // Must go back to 0 with the storage, because frame_time_window uses it as an offset into the
    // vector.
    oldest_ = 0;
    size_ = 0;
}

std::vector<double> frame_time_window(const FrameWindow& window) {
    std::vector<double> times;
    times.reserve(window.size_);
    // The part from the oldest slot to the end comes first, then the newer part before it. Until
    // the ring wraps, oldest_ is 0 and the second insert adds nothing.
    times.insert(times.end(), window.storage_.begin() + window.oldest_, window.storage_.end());
    times.insert(times.end(), window.storage_.begin(), window.storage_.begin() + window.oldest_);
    return times;
}

std::optional<double> median_ms(std::span<const double> milliseconds) {
    if (milliseconds.empty()) {
        return std::nullopt;
    }
    std::vector<double> sorted(milliseconds.begin(), milliseconds.end());
    std::sort(sorted.begin(), sorted.end());
    const std::size_t middle = sorted.size() / 2;
    if (sorted.size() % 2 == 1) {
        return sorted[middle];
    }
    // For 700, 800, 900 and 1000 this is (800 + 900) / 2 = 850.
    return (sorted[middle - 1] + sorted[middle]) / 2.0;
}

FrameVerdict record_model_frame(ModelHealth& health, const ModelRunOutcome& outcome,
                                common::MonoTime now) {
    if (const double* milliseconds = std::get_if<double>(&outcome)) {
        health.errors = 0;
        // Only the window gets the time rounded to a tenth; the single-frame test below uses the
        // raw one, so 800.04 warns but enters the median as 800.0.
        health.frames.push(std::round(*milliseconds * 10.0) / 10.0);
        const std::vector<double> window = frame_time_window(health.frames);
        const double median = median_ms(window).value_or(0.0);
        // Tested before the single-frame warning so that a fallback wins. Until 20 times are in,
        // slow frames only warn.
        if (median > model_budget_ms && window.size() >= slow_median_min_frames) {
            std::string reason = fmt::format("model too slow (median {:.0f} ms over {} frames)",
                                             median, window.size());
            schedule_model_retry(health, reason, now);
            return {FrameVerdict::Kind::fallback, std::move(reason)};
        }
        if (*milliseconds > model_budget_ms) {
            return {FrameVerdict::Kind::warning,
                    fmt::format("slow frame ({:.0f} ms, median {:.0f} ms)", *milliseconds, median)};
        }
        return {};
    }
    health.errors += 1;
    std::string message = fmt::format("model error: {}", std::get<std::string>(outcome));
    // Errors 1 to 4 in a row warn, as in "(4/5)", and the fifth falls back. A successful run in
    // between restarts the count.
    if (health.errors < model_error_limit) {
        return {FrameVerdict::Kind::warning,
                fmt::format("{} ({}/{})", message, health.errors, model_error_limit)};
    }
    schedule_model_retry(health, message, now);
    return {FrameVerdict::Kind::fallback, std::move(message)};
}

void schedule_model_retry(ModelHealth& health, std::string reason, common::MonoTime now) {
    common::Duration delay = first_retry_delay;
    if (health.last_delay) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::seconds>(now - health.restored_at);
        // Whole seconds, so 3599.9 s still doubles the last delay and 3600 s starts again at 600.
        if (elapsed.count() <= 3599) {
            delay = doubled_delay(*health.last_delay);
        }
    }
    health.fallback_reason = std::move(reason);
    health.retry_at = now + delay;
    health.retry_delay = delay;
}

bool finish_model_retry(ModelHealth& health, const ModelRunOutcome& outcome, common::MonoTime now) {
    if (!health.fallback_reason) {
        return true;
    }
    const double* median = std::get_if<double>(&outcome);
    if (median != nullptr && *median <= model_budget_ms) {
        // Remembered for the next fallback: a model that came back after a 1200 s delay and fails
        // again within the hour waits 2400 s.
        health.last_delay = health.retry_delay;
        health.restored_at = now;
        health.fallback_reason.reset();
        // Old slow times left in the window could push the median over budget again at the next
        // frame.
        health.frames.clear();
        health.errors = 0;
        return true;
    }
    // A retry that ran but was too slow keeps the earlier reason; only an error replaces it.
    if (median == nullptr) {
        health.fallback_reason = fmt::format("model error: {}", std::get<std::string>(outcome));
    }
    health.retry_delay = doubled_delay(health.retry_delay);
    health.retry_at = now + health.retry_delay;
    return false;
}

}  // namespace corvane::vision

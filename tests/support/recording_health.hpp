/*
 * Each report either raises a counter or is appended to a list in arrival order, and the getters
 * hand the test copies. All methods take the same mutex, so a returned list is a snapshot that
 * later reports leave unchanged. Two getter calls lock separately, so reports may land between
 * them and the results can belong to different moments.
 */
#pragma once
// A health sink that keeps the engine's reports, safe to feed from the engine's threads while the
// test reads it.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/health_sink.hpp"

namespace corvane::test {

// The arguments of one engine stop report; the sink fills it by position, so the field order must
// match its braced list.
struct EngineStopRecord {
    common::Duration elapsed{};
    bool had_error = false;
    bool panicked = false;
};

class RecordingHealthSink final : public common::HealthSink {
public:
    void record_engine_start() override {
        std::lock_guard held(mutex_);
        ++starts_;
    }
    void record_engine_stop(common::Duration elapsed, bool had_error, bool panicked) override {
        std::lock_guard held(mutex_);
        stops_.push_back({elapsed, had_error, panicked});
    }
    void record_automation_event(const nlohmann::json& event) override {
        std::lock_guard held(mutex_);
        events_.push_back(event);
    }
    void record_capture_time(double milliseconds) override {
        std::lock_guard held(mutex_);
        capture_times_.push_back(milliseconds);
    }
    void record_adb_drop() override {
        std::lock_guard held(mutex_);
        ++adb_drops_;
    }
    // A failed start is listed like a successful one, since only the mode is kept.
    void record_model_start(std::string_view mode, bool /*failed*/, std::string_view /*stage*/,
                            const std::optional<std::string>& /*version*/) override {
        std::lock_guard held(mutex_);
        // Builds an owned string, so the entry outlives the characters the view points to.
        model_modes_.emplace_back(mode);
    }
    void record_panic_caught() override {
        std::lock_guard held(mutex_);
        ++panics_;
    }

    int starts() const {
        std::lock_guard held(mutex_);
        return starts_;
    }
    std::vector<EngineStopRecord> stops() const {
        // The copy is made before the guard is released, so no report can grow the vector
        // meanwhile.
        std::lock_guard held(mutex_);
        return stops_;
    }
    std::vector<nlohmann::json> events() const {
        std::lock_guard held(mutex_);
        return events_;
    }
    std::vector<double> capture_times() const {
        std::lock_guard held(mutex_);
        return capture_times_;
    }
    int adb_drops() const {
        std::lock_guard held(mutex_);
        return adb_drops_;
    }
    std::vector<std::string> model_modes() const {
        std::lock_guard held(mutex_);
        return model_modes_;
    }
    int panics() const {
        std::lock_guard held(mutex_);
        return panics_;
    }

private:
    // Mutable so that the const getters can lock it. It is not recursive: a method that calls
    // another while holding it would deadlock.
    mutable std::mutex mutex_;
    int starts_ = 0;
    std::vector<EngineStopRecord> stops_;
    std::vector<nlohmann::json> events_;
    std::vector<double> capture_times_;
    int adb_drops_ = 0;
    int panics_ = 0;
    std::vector<std::string> model_modes_;
};

}  // namespace corvane::test

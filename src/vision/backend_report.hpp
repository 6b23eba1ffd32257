#pragma once
// The process-wide detector back-end report: which back-end is in use and why. One report per
// process behind the vision lock; none until the first store.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "json/value.hpp"

namespace corvane::vision {

enum class Backend { model, legacy };

const char* backend_name(Backend backend);

struct VisionBackendReport {
    Backend chosen = Backend::model;
    Backend active = Backend::legacy;
    std::optional<std::string> fallback;
    std::optional<std::string> model;
    std::optional<std::string> version;
    std::optional<double> mean_ms;
    std::optional<double> check_ms;
    std::optional<std::uint64_t> retry_at_ms;
    std::optional<std::string> report;  // the automatic support report's outcome
};

// The report as its JSON object: every key present, absent values null.
json::Value backend_report_json(const VisionBackendReport& report);

// Replaces the stored report; dropped when the vision lock is poisoned.
void store_backend_report(VisionBackendReport report);

// Stores `report` with the `report` outcome of the report stored now (null when none), read and
// replaced in one hold of the vision lock, so an outcome written meanwhile is never lost.
void store_backend_report_keeping_outcome(VisionBackendReport report);

// The stored report as JSON; null before the first store or when the vision lock is poisoned.
json::Value vision_backend_report();

// Sets the stored report's `report` outcome; dropped when nothing is stored or the lock is
// poisoned.
void set_vision_report_outcome(std::string outcome);

// Test support: forget the stored report, and run `body` while holding the vision lock (a body
// that throws leaves the lock poisoned for the rest of the process).
void reset_vision_backend_report_for_test();
void hold_vision_lock_for_test(const std::function<void()>& body);

}  // namespace corvane::vision

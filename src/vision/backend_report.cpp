/*
 * Keeps one optional report behind a mutex and turns it into JSON on demand. Writers replace the
 * whole value or just its outcome text; the reader copies it out first, so the JSON is built after
 * the lock is released. Both test the guard before touching the value, so a failed lock turns a
 * write into nothing and a read into null.
 */
#include "vision/backend_report.hpp"

#include "common/poison_mutex.hpp"

namespace corvane::vision {
namespace {

// Built on the first call, so a caller running during static initialisation still finds it
// constructed.
common::PoisonMutex<std::optional<VisionBackendReport>>& vision_lock() {
    static common::PoisonMutex<std::optional<VisionBackendReport>> stored;
    return stored;
}

template <class T>
json::Value optional_json(const std::optional<T>& value) {
    return value ? json::Value(*value) : json::Value(nullptr);
}

}  // namespace

const char* backend_name(Backend backend) {
    return backend == Backend::model ? "model" : "legacy";
}

json::Value backend_report_json(const VisionBackendReport& report) {
    json::Value object = json::Value::object();
    object["chosen"] = backend_name(report.chosen);
    object["active"] = backend_name(report.active);
    object["fallback"] = optional_json(report.fallback);
    object["model"] = optional_json(report.model);
    object["version"] = optional_json(report.version);
    object["mean_ms"] = report.mean_ms ? json::json_double(*report.mean_ms) : json::Value(nullptr);
    object["check_ms"] =
        report.check_ms ? json::json_double(*report.check_ms) : json::Value(nullptr);
    object["retry_at_ms"] =
        report.retry_at_ms ? json::json_unsigned(*report.retry_at_ms) : json::Value(nullptr);
    object["report"] = optional_json(report.report);
    return object;
}

void store_backend_report(VisionBackendReport report) {
    if (auto guard = vision_lock().lock()) {
        **guard = std::move(report);
    }
}

void store_backend_report_keeping_outcome(VisionBackendReport report) {
    if (auto guard = vision_lock().lock()) {
        // The incoming outcome is overwritten even when set. The old one has to be read before the
        // move below replaces it.
        report.report = **guard ? (**guard)->report : std::nullopt;
        **guard = std::move(report);
    }
}

json::Value vision_backend_report() {
    std::optional<VisionBackendReport> copy;
    if (auto guard = vision_lock().lock()) {
        copy = **guard;
    }
    return copy ? backend_report_json(*copy) : json::Value(nullptr);
}

void set_vision_report_outcome(std::string outcome) {
    if (auto guard = vision_lock().lock()) {
        if (**guard) {
            (**guard)->report = std::move(outcome);
        }
    }
}

void reset_vision_backend_report_for_test() {
    if (auto guard = vision_lock().lock()) {
        guard->get().reset();
    }
}

void hold_vision_lock_for_test(const std::function<void()>& body) {
    // Named so that it lives until `body` ends; an unnamed temporary would release the lock before
    // the call.
    auto guard = vision_lock().lock();
    body();
}

}  // namespace corvane::vision

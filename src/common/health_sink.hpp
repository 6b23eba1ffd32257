#pragma once
// How lower layers (vision, the OCR client, the detector model, the engine's workers) report to the
// health counters, which live in the health subsystem above them: one interface, one process-wide
// sink that start-up installs once. Until then, and in tests that install nothing, reports go
// nowhere.
//
// In detail: Where a lower layer must tell a higher one, it defines a small sink or hook that the
// higher layer installs once at start-up, and until then reports go nowhere: common/health_sink.hpp
// (the one HealthSink of the health counters: HUD scale, OCR reads, detector-model starts, run
// times and fallbacks, the workers' caught panics, capture times and ADB drops, engine runs and
// automation events; the engine takes its sink with EngineServices and hands it to its thread with
// the EngineThreadHandles), vision/fallback_hook.hpp (the detector-fallback report).

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/clock.hpp"

namespace corvane::common {

// One OCR request's outcome as the health counters count it.
enum class OcrReadOutcome {
    text,      // the helper answered with text
    failed,    // the helper timed out
    not_used,  // the helper was not used; the caller falls back to the command line
};

// Every report does nothing unless the sink overrides it.
class HealthSink {
public:
    virtual ~HealthSink() = default;
    // The battle HUD's scale relative to its template, rounded to hundredths.
    virtual void record_ui_scale(double /*scale*/) {}
    // One failure caught inside a worker thread instead of ending the program.
    virtual void record_panic_caught() {}
    // One engine run begun.
    virtual void record_engine_start() {}
    // One engine run ended after `elapsed`: with an error when `had_error`, through a caught
    // failure when `panicked`.
    virtual void record_engine_stop(Duration /*elapsed*/, bool /*had_error*/, bool /*panicked*/) {}
    // One value an automation's step returned (json::Value, which is nlohmann::json).
    virtual void record_automation_event(const nlohmann::json& /*event*/) {}
    // One frame captured, in milliseconds from the capture's start to its images.
    virtual void record_capture_time(double /*milliseconds*/) {}
    // One reconnect attempt after captures stopped giving frames.
    virtual void record_adb_drop() {}
    // Starts reading the device's facts for the day record and returns at once.
    virtual void read_device_facts_async(const std::string& /*device*/,
                                         const std::string& /*package*/) {}
    // Seconds spent on a screen that was not recognised, added to the day's total.
    virtual void add_unrecognized_time(double /*seconds*/) {}
    // One OCR request through the helper.
    virtual void record_ocr_read(OcrReadOutcome /*outcome*/) {}
    // One detector-model start-up: its mode ("active", "standby", "legacy"), whether it failed,
    // its stage and the model version.
    virtual void record_model_start(std::string_view /*mode*/, bool /*failed*/,
                                    std::string_view /*stage*/,
                                    const std::optional<std::string>& /*version*/) {}
    // One successful model run's time.
    virtual void record_detect_time(double /*milliseconds*/) {}
    // One run-time fallback from the model to the legacy detectors.
    virtual void record_detector_standby() {}
};

// Installs the sink for the rest of the process; the first call wins and later ones answer false.
bool install_health_sink(std::shared_ptr<HealthSink> sink);

// The installed sink, or one that ignores every report.
HealthSink& health_sink();
std::shared_ptr<HealthSink> shared_health_sink();

// Tests only: forgets the installed sink (it stays alive), so that start-up can install one again
// in the same process.
void reset_health_sink_for_test();

}  // namespace corvane::common

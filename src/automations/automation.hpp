#pragma once
// The one contact between the engine and an automation: 26 operations in a fixed order. An
// operation with a shared default has it as its default implementation; describe is the one
// shared descriptor builder and is not overridden.
//
// What this unit holds: workshop records; the workshop buyer's filters; the automations' one road
// to the device (InputPort with its production form CoordinatorInputPort over an
// adb::InputCoordinator, send_automation_input with the frame's epoch and the step's dry-run flag,
// the answer unchanged), duration_from_secs, the setting readers of numbers (setting_values), the
// static gem hit as a GemDetection (gem_detection_from_match, shared with the static worker); the
// battle automations, one file each, with their registry builders (make_static_gem,
// make_moving_gem: the engine's gem detector, clock, port and config.yaml document; nothing here
// includes engine): static_gem (delay, jitter inside the frame, cooldown), moving_gem (its own
// tracker for the engine-thread pass, used under the detector's lock); log target
// "app_lib::automations::gem_claim"; restart_run (make_restart_run: clock and port; the results
// screen's retry from the snapshot's run-screen record, tapped once it has stood still for its
// delay, then a cooldown); the app watchdog (app_watchdog: the object with its fifteen settings in
// one table of rules, config.yaml's section, the two templates read once at build, reset, status
// and the registry's builder make_app_watchdog; app_watchdog_taps: the offline dialog's and the
// resume prompt's taps through the object's WatchdogScreen seam, the vision searches and
// adb::adb_tap by default; app_watchdog_check: the step the four step operations call: the
// lock-screen query and dismissal, the resume wait, the health check on the check interval (boot
// grace, the stored package, the process and the window in front) and the launch or hard restart,
// over the device link's app commands; a stored "showing" holds the step back only while keyguard
// recovery is on).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <opencv2/core.hpp>

#include "automations/frame.hpp"
#include "automations/gem_recognition.hpp"
#include "common/clock.hpp"
#include "game_state/game_state.hpp"
#include "json/value.hpp"

namespace corvane::automations {

// What a step is about.
struct StepContext {
    const Frame& frame;
    const game_state::GameState& game_state;  // the snapshot built from that frame
    const std::string& adb_device;            // may be empty
    bool dry_run = false;                     // inputs are only reported
};

// An automation's event, or none when there is nothing to report.
using StepEvent = std::optional<json::Value>;

// The shared defaults, as named functions.
bool answer_false();
bool answer_true();  // runs_in_battle of the four battle automations
StepEvent no_event();
std::optional<RecognitionRequest> no_recognition_request();
std::optional<common::Duration> no_frame_interval();

class Automation {
public:
    virtual ~Automation() = default;

    virtual std::string_view id() const = 0;                                                  // 1
    virtual std::string_view description() const = 0;                                         // 2
    virtual bool enabled() const = 0;                                                         // 3
    virtual bool busy() { return answer_false(); }                                            // 4
    virtual std::optional<common::Duration> frame_interval() { return no_frame_interval(); }  // 5
    virtual bool confirming() { return answer_false(); }                                      // 6
    virtual bool game_out_of_view() { return answer_false(); }                                // 7
    virtual bool browser_visit_active() { return answer_false(); }                            // 8
    virtual bool runs_in_battle() { return answer_false(); }                                  // 9
    virtual std::optional<RecognitionRequest> recognition_request() {                         // 10
        return no_recognition_request();
    }
    virtual void observe(GemObservation observation);                            // 11
    virtual void discard_evidence(const Frame& frame, std::string_view reason);  // 12
    virtual bool wants_to_run() { return answer_false(); }                       // 13
    virtual bool holds_claims() { return answer_false(); }                       // 14
    virtual void set_enabled(bool enabled) = 0;                                  // 15
    virtual json::Value settings_schema() = 0;                                   // 16: array
    virtual void apply_settings(const json::Value& settings) = 0;                // 17: object
    virtual StepEvent step_on_image(const cv::Mat& image, const std::string& adb_device,  // 18
                                    bool dry_run);
    virtual StepEvent step_on_frame(const Frame& frame, const std::string& adb_device,  // 19
                                    bool dry_run);
    virtual StepEvent tick(const StepContext& context) = 0;                          // 20
    virtual void set_ocr_status(const std::optional<std::string>& status);           // 21
    virtual StepEvent poll_idle() { return no_event(); }                             // 22
    virtual StepEvent on_capture_lost(const std::string& adb_device, bool dry_run);  // 23
    virtual void reset() = 0;                                                        // 24
    virtual json::Value status_snapshot() = 0;                                       // 25

    // 26: {"description","enabled","name","settings","status"}, from id, description, enabled,
    // status_snapshot and settings_schema in that order; changes nothing.
    json::Value describe();
};

}  // namespace corvane::automations

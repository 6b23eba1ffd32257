#pragma once
// The automations' framework. Automation is the one contact between the engine and an automation:
// 26 operations the engine calls in a fixed order, a shared default as the default implementation,
// describe the one descriptor builder (not overridden). Beside it: the Frame a step reads, the
// InputPort (an automation's one road to the device, each input bound to its frame's epoch and the
// step's dry-run flag), the registry table, the setting readers and durations. The automations live
// in nested units that link this one and not each other: battle/, upkeep/ (app watchdog, workshop
// buyer) and claims/ (the five reward claims over their shared frame and store). Each is built by
// its make_* registry builder from what the engine hands it (clock, port, detector, config.yaml
// document, database), so nothing here includes engine and tests build any automation alone.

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

#pragma once
// moving_gem: collects the gem that moves along its orbit on the battle screen, tapping where the
// moving-gem tracker predicts it a little after the capture, then a cooldown. The tracker runs in
// the moving-recognition worker (its result arrives through observe) or, without one for the
// frame, here on a tracker of this object's own, used only under the shared detector's lock.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "automations/automation.hpp"
#include "automations/battle/static_gem.hpp"
#include "automations/gem_recognition.hpp"
#include "automations/input_port.hpp"
#include "common/clock.hpp"
#include "detector/moving/moving_gem.hpp"
#include "resources/yaml_view.hpp"

namespace corvane::automations {

enum class MovingGemState { scanning, cooldown };

class MovingGemClaim final : public Automation {
public:
    MovingGemClaim(SharedGemDetector detector, std::shared_ptr<common::Clock> clock,
                   std::shared_ptr<InputPort> port);

    std::string_view id() const override;
    std::string_view description() const override;
    bool enabled() const override { return enabled_; }
    std::optional<common::Duration> frame_interval() override;
    bool confirming() override;
    std::optional<RecognitionRequest> recognition_request() override;
    void observe(GemObservation observation) override;
    void discard_evidence(const Frame& frame, std::string_view reason) override;
    void set_enabled(bool enabled) override;
    json::Value settings_schema() override;
    void apply_settings(const json::Value& settings) override;
    StepEvent step_on_frame(const Frame& frame, const std::string& adb_device,
                            bool dry_run) override;
    StepEvent tick(const StepContext& context) override;
    StepEvent poll_idle() override;
    StepEvent on_capture_lost(const std::string& adb_device, bool dry_run) override;
    void reset() override;
    json::Value status_snapshot() override;

    // The "moving_gem" section of config.yaml's document; no section changes nothing. The
    // detector is left as it is: it reads the same section when it is built.
    void load_config(const resources::YamlValue& document);

    MovingGemState state() const { return state_; }
    common::MonoTime deadline() const { return deadline_; }
    bool holds_observation() const { return observation_.has_value(); }
    const std::string& detection_status() const { return detection_status_; }
    std::uint64_t claims() const { return claims_; }
    double match_threshold() const { return match_threshold_; }
    double post_claim_cooldown() const { return cooldown_; }
    double tap_lead_secs() const { return tap_lead_secs_; }
    std::uint32_t confirm_frames() const { return confirm_frames_; }
    // The engine-thread pass's own tracker (read it under the detector's lock).
    const detector::moving::MovingGemTracker& tracker() const { return tracker_; }

private:
    friend StepEvent moving_gem_step(MovingGemClaim& gem, const Frame& frame,
                                     const std::string& adb_device, bool dry_run);
    friend bool moving_gem_tap(MovingGemClaim& gem, std::int32_t x, std::int32_t y,
                               const std::string& adb_device, const Frame& frame, bool dry_run);

    // Under the detector's lock, the tracker's candidate and confirmation go; skipped while the
    // lock is poisoned.
    void reset_tracker();
    void note_status(std::string status);

    SharedGemDetector detector_;
    std::shared_ptr<common::Clock> clock_;
    std::shared_ptr<InputPort> port_;
    detector::moving::MovingGemTracker tracker_;

    bool enabled_ = false;
    double match_threshold_ = 0.55;
    double cooldown_ = 5.0;
    double tap_lead_secs_ = 0.12;
    std::uint32_t confirm_frames_ = 2;
    MovingGemState state_ = MovingGemState::scanning;
    common::MonoTime deadline_;
    std::optional<GemObservation> observation_;
    std::string detection_status_ = "waiting_for_capture";
    std::optional<FrameSize> frame_size_;
    std::optional<std::uint64_t> capture_age_ms_;
    std::uint64_t claims_ = 0;
};

// Cooldown, the frame's age, the observation or the engine-thread pass, and the tap.
StepEvent moving_gem_step(MovingGemClaim& gem, const Frame& frame, const std::string& adb_device,
                          bool dry_run);
// One tap at (x, y) for the frame's epoch; whether the device link answered ok. A refusal is
// logged at Warn with the reply's "error" as compact JSON.
bool moving_gem_tap(MovingGemClaim& gem, std::int32_t x, std::int32_t y,
                    const std::string& adb_device, const Frame& frame, bool dry_run);
void load_moving_gem_config(MovingGemClaim& gem, const resources::YamlValue& document);

// "[moving] {status}; frame=Some((w, h)), capture_age_ms=Some(ms)", "None" for an absent part.
std::string moving_status_line(std::string_view status, const std::optional<FrameSize>& frame_size,
                               const std::optional<std::uint64_t>& capture_age_ms);

// The registry's entry: a new object with the section applied.
std::unique_ptr<Automation> make_moving_gem(SharedGemDetector detector,
                                            std::shared_ptr<common::Clock> clock,
                                            std::shared_ptr<InputPort> port,
                                            const resources::YamlValue& document);

}  // namespace corvane::automations

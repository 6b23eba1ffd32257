#pragma once
// static_gem: collects the gems that appear at fixed places on the battle screen. A found gem is
// tapped after a random, human-like delay during which it must stay in place, with a random
// jitter, and a cooldown follows. The search runs in the static-recognition worker (its result
// arrives through observe) or, without one for the frame, here on the engine's shared detector.

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "automations/automation.hpp"
#include "automations/gem_recognition.hpp"
#include "automations/input_port.hpp"
#include "common/clock.hpp"
#include "common/poison_mutex.hpp"
#include "detector/gem_detector.hpp"
#include "resources/yaml_view.hpp"

namespace corvane::automations {

// The engine's gem detector, shared by both gem automations.
using SharedGemDetector = std::shared_ptr<common::PoisonMutex<detector::GemDetector>>;

enum class StaticGemState { scanning, delay, cooldown };
std::string_view static_gem_state_name(StaticGemState state);

class StaticGemClaim final : public Automation {
public:
    StaticGemClaim(SharedGemDetector detector, std::shared_ptr<common::Clock> clock,
                   std::shared_ptr<InputPort> port, std::uint64_t seed);

    std::string_view id() const override;
    std::string_view description() const override;
    bool enabled() const override { return enabled_; }
    bool busy() override;
    std::optional<RecognitionRequest> recognition_request() override;
    void observe(GemObservation observation) override;
    void set_enabled(bool enabled) override { enabled_ = enabled; }
    json::Value settings_schema() override;
    void apply_settings(const json::Value& settings) override;
    StepEvent step_on_frame(const Frame& frame, const std::string& adb_device,
                            bool dry_run) override;
    StepEvent tick(const StepContext& context) override;
    StepEvent poll_idle() override;
    StepEvent on_capture_lost(const std::string& adb_device, bool dry_run) override;
    void reset() override;
    json::Value status_snapshot() override;

    // The "static_gem" section of config.yaml's document; no section changes nothing.
    void load_config(const resources::YamlValue& document);

    StaticGemState state() const { return state_; }
    common::MonoTime deadline() const { return deadline_; }
    const std::optional<GemDetection>& pending_candidate() const { return pending_; }
    std::optional<std::uint64_t> delay_epoch() const { return delay_epoch_; }
    bool holds_observation() const { return observation_.has_value(); }
    std::uint64_t claims() const { return claims_; }
    double match_threshold() const { return match_threshold_; }
    double claim_delay_min() const { return delay_min_; }
    double claim_delay_max() const { return delay_max_; }
    double post_claim_cooldown() const { return cooldown_; }
    std::int32_t click_jitter_px() const { return jitter_; }

private:
    friend StepEvent static_gem_tick(StaticGemClaim& gem, const StepContext& context);
    friend StepEvent static_gem_step(StaticGemClaim& gem, const Frame& frame,
                                     const std::string& adb_device, bool dry_run);

    // The frame cannot be used: the observation goes, a delay is abandoned, a cooldown runs on.
    void abandon();
    // This frame's candidate: the observation's detection, else the shared detector's search.
    std::optional<GemDetection> candidate(std::optional<GemObservation> observation,
                                          const Frame& frame);
    StepEvent timers(const Frame& frame, const std::string& adb_device, bool dry_run);
    StepEvent tap(const Frame& frame, const std::string& adb_device, bool dry_run,
                  common::MonoTime now);
    void normalise_timing();

    SharedGemDetector detector_;
    std::shared_ptr<common::Clock> clock_;
    std::shared_ptr<InputPort> port_;
    std::mt19937_64 random_;

    bool enabled_ = false;
    double match_threshold_ = 0.8;
    double delay_min_ = 1.0;
    double delay_max_ = 3.0;
    double cooldown_ = 5.0;
    std::int32_t jitter_ = 10;
    StaticGemState state_ = StaticGemState::scanning;
    std::optional<GemDetection> pending_;
    std::optional<std::uint64_t> delay_epoch_;
    common::MonoTime deadline_;
    std::optional<GemObservation> observation_;
    std::uint64_t claims_ = 0;
};

// The step with the game state: only a foreground frame whose snapshot is of this very capture
// and does not show the results screen reaches static_gem_step.
StepEvent static_gem_tick(StaticGemClaim& gem, const StepContext& context);
// Currency, the delay's checks, the timers and the tap.
StepEvent static_gem_step(StaticGemClaim& gem, const Frame& frame, const std::string& adb_device,
                          bool dry_run);
void load_static_gem_config(StaticGemClaim& gem, const resources::YamlValue& document);

// The registry's entry: a new object with the section applied. Without a seed the tap draws come
// from a generator seeded by std::random_device.
std::unique_ptr<Automation> make_static_gem(SharedGemDetector detector,
                                            std::shared_ptr<common::Clock> clock,
                                            std::shared_ptr<InputPort> port,
                                            const resources::YamlValue& document,
                                            std::optional<std::uint64_t> seed = std::nullopt);

}  // namespace corvane::automations

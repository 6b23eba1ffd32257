#pragma once
// nuke_fleet: fires the Nuke at the schedule's fleet waves during a battle and keeps the run
// going. The wave facts come from the shared wave tracker, the schedule from nuke_fleet_schedule;
// the wave of the last live fire is kept in the settings store across restarts. Shortly before a
// fleet it holds the claim automations back, so that no claim visit leaves the battle.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "automations/automation.hpp"
#include "automations/battle/nuke_fleet_schedule.hpp"
#include "automations/input_port.hpp"
#include "common/clock.hpp"
#include "common/poison_mutex.hpp"
#include "db/database.hpp"
#include "resources/yaml_view.hpp"
#include "wave_tracker/wave_tracker.hpp"

namespace corvane::automations {

inline constexpr std::string_view nuke_fleet_id = "nuke_fleet";
// The settings store's key of the last live fired wave: a JSON integer, or null after a new run.
inline constexpr std::string_view nuke_fleet_wave_key = "automation.nuke_fleet.last_fired_wave";

using SharedWaveTracker = std::shared_ptr<common::PoisonMutex<wave_tracker::WaveTracker>>;

// What the tracker tells at one instant; all none when its reading is stale or its lock poisoned.
struct WaveFacts {
    std::optional<std::int64_t> current_wave;
    std::optional<std::int64_t> scheduled_wave;
    std::optional<std::int64_t> tier;  // only while the tier's own confirmation is fresh too
};

// The target wave and when the current wave first came within 10 waves of it.
struct HoldMark {
    std::int64_t target_wave = 0;
    common::MonoTime since;
};

class NukeFleet final : public Automation {
public:
    NukeFleet(std::shared_ptr<db::Database> db, SharedWaveTracker waves,
              std::shared_ptr<common::Clock> clock, std::shared_ptr<InputPort> port);

    std::string_view id() const override;
    std::string_view description() const override;
    bool enabled() const override { return enabled_; }
    std::optional<common::Duration> frame_interval() override;
    bool runs_in_battle() override { return answer_true(); }
    // Enabled, with a hold mark whose whole seconds are below 90.
    bool holds_claims() override;
    void set_enabled(bool enabled) override { enabled_ = enabled; }
    json::Value settings_schema() override;
    // Listed texts, bounded integers and clamped numbers, key by key; then not_before = now.
    void apply_settings(const json::Value& settings) override;
    StepEvent tick(const StepContext& context) override;
    // The run's positions and the hold cleared; settings, the stored position, the mode of the last
    // fire check and the fire count stay.
    void reset() override;
    json::Value status_snapshot() override;

    // The wave facts at `now`, read in one hold of the tracker's lock.
    WaveFacts wave_facts(common::MonoTime now) const;
    // The schedule's next fleet after the reference of the dry-run flag; `auto_tier` stands for the
    // tier "auto".
    std::optional<std::int64_t> target_wave(bool dry_run,
                                            std::optional<std::int64_t> auto_tier) const;

    FleetMode mode() const { return mode_; }
    const std::string& tier() const { return tier_; }
    bool include_bonus() const { return include_bonus_; }
    std::int64_t first_wave() const { return first_wave_; }
    std::int64_t interval_waves() const { return interval_waves_; }
    double match_threshold() const { return match_threshold_; }
    double post_tap_cooldown() const { return post_tap_cooldown_; }
    std::optional<std::int64_t> last_fired_wave() const { return last_fired_wave_; }
    std::optional<std::int64_t> dry_run_fired_wave() const { return dry_run_fired_wave_; }
    std::optional<std::int64_t> last_seen_wave() const { return last_seen_wave_; }
    std::optional<std::int64_t> last_seen_tier() const { return last_seen_tier_; }
    bool last_dry_run() const { return last_dry_run_; }
    common::MonoTime not_before() const { return not_before_; }
    const std::optional<HoldMark>& hold_mark() const { return hold_mark_; }
    std::uint64_t fires() const { return fires_; }

private:
    friend StepEvent nuke_fleet_tick(NukeFleet& fleet, const StepContext& context);
    friend StepEvent fire_nuke_fleet(NukeFleet& fleet, const StepContext& context,
                                     const adb::Tap& tap, double confidence);
    friend std::unique_ptr<NukeFleet> new_nuke_fleet(std::shared_ptr<db::Database> db,
                                                     SharedWaveTracker waves,
                                                     const resources::YamlValue& config,
                                                     std::shared_ptr<common::Clock> clock,
                                                     std::shared_ptr<InputPort> port);

    // A target the scheduled wave has passed by 10 or more: the reference moves to that wave and
    // the target is computed again.
    std::optional<std::int64_t> skip_passed_target(std::optional<std::int64_t> target,
                                                   std::int64_t scheduled, bool dry_run,
                                                   std::optional<std::int64_t> auto_tier);
    // Stores `value` under the wave key; the error text when that fails.
    std::optional<std::string> store_wave(const json::Value& value);

    std::shared_ptr<db::Database> db_;
    SharedWaveTracker waves_;
    std::shared_ptr<common::Clock> clock_;
    std::shared_ptr<InputPort> port_;
    bool enabled_ = false;
    FleetMode mode_ = FleetMode::fleet_table;
    std::string tier_ = "auto";
    bool include_bonus_ = true;
    std::int64_t first_wave_ = 2500;
    std::int64_t interval_waves_ = 1000;
    double match_threshold_ = 0.8;
    double post_tap_cooldown_ = 5.0;
    std::optional<std::int64_t> last_fired_wave_;
    std::optional<std::int64_t> dry_run_fired_wave_;
    std::optional<std::int64_t> last_seen_wave_;
    std::optional<std::int64_t> last_seen_tier_;
    bool last_dry_run_ = false;
    common::MonoTime not_before_;
    std::optional<HoldMark> hold_mark_;
    std::uint64_t fires_ = 0;
};

// The step: the wave facts, the target, the hold mark, then the fire checks on the frame and its
// snapshot; the fire routine taps the Nuke's centre when they all pass.
StepEvent nuke_fleet_tick(NukeFleet& fleet, const StepContext& context);

// The scheduled wave, new-run detection, the target and the cooldown, then the tap at `tap` and
// its record; `confidence` is the Nuke button's.
StepEvent fire_nuke_fleet(NukeFleet& fleet, const StepContext& context, const adb::Tap& tap,
                          double confidence);

// The registry's entry: the stored last fired wave restored (a positive JSON integer only), then
// config.yaml's "nuke_fleet" section when it is a mapping: "enabled" (the YAML boolean true only)
// and the section as JSON through apply_settings.
std::unique_ptr<NukeFleet> new_nuke_fleet(std::shared_ptr<db::Database> db, SharedWaveTracker waves,
                                          const resources::YamlValue& config,
                                          std::shared_ptr<common::Clock> clock,
                                          std::shared_ptr<InputPort> port);

}  // namespace corvane::automations

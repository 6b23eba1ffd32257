#pragma once
// demon_mode and farm_demon_mode: one object, two registry entries that differ by the farm flag.
// Without it Demon Mode is kept active (tapped when ready, its marker confirmed, tapped again after
// the cooldown); with it Demon Mode is activated once per run and, once it has ended, the run is
// given up and restarted through the run chain, each cycle counted. Both read the snapshot's
// run-screen record and write no log records: the status and the events say everything.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "automations/automation.hpp"
#include "automations/battle/run_chain.hpp"
#include "automations/input_port.hpp"
#include "common/clock.hpp"
#include "resources/yaml_view.hpp"

namespace corvane::automations {

class DemonMode final : public Automation, public RunChainObject {
public:
    DemonMode(std::shared_ptr<common::Clock> clock, std::shared_ptr<InputPort> port, bool farm);

    // Automation
    std::string_view id() const override;
    std::string_view description() const override;
    bool enabled() const override { return enabled_; }
    bool busy() override;
    std::optional<common::Duration> frame_interval() override;
    bool runs_in_battle() override { return answer_true(); }
    void set_enabled(bool enabled) override;
    json::Value settings_schema() override;
    void apply_settings(const json::Value& settings) override;
    StepEvent tick(const StepContext& context) override;
    StepEvent on_capture_lost(const std::string& adb_device, bool dry_run) override;
    void reset() override;
    json::Value status_snapshot() override;

    // RunChainObject
    const RunFlowParams& flow_params() const override { return demon_mode_flow_params; }
    std::string_view flow_automation() const override { return id(); }
    RunFlow& run_flow() override { return flow_; }
    InputPort& flow_port() override { return *port_; }
    double tap_interval_secs() const override { return action_interval_secs_; }
    double match_threshold() const override { return match_threshold_; }
    bool effect_flag() const override { return effect_observed_; }
    bool results_rule_applies() const override { return farm_; }
    bool chain_authorised() const override { return farm_ && effect_observed_; }
    common::Duration recovery_hold_off() const override;
    bool recovers_to_screen(bool had_flow) const override { return farm_ && had_flow; }
    void reset_flow(common::MonoTime now) override;
    StepEvent end_cycle(common::MonoTime now) override;

    bool farm() const { return farm_; }
    const RunFlow& flow() const { return flow_; }
    bool effect_observed() const { return effect_observed_; }
    bool activation_pending() const { return activation_pending_; }
    std::uint64_t activations() const { return activations_; }
    std::uint64_t cycles() const { return cycles_; }
    double action_interval_secs() const { return action_interval_secs_; }
    double post_click_cooldown() const { return post_click_cooldown_; }
    // The sighting timer of the effect's end: the first of the consecutive absent readings.
    std::optional<common::MonoTime> absent_since() const { return flow_.sighting.since; }
    std::uint32_t absent_count() const { return flow_.sighting.count; }

private:
    friend StepEvent demon_mode_tick(DemonMode& demon, const StepContext& context);
    friend StepEvent confirm_demon_effect(DemonMode& demon, const game_state::RunScreen& run,
                                          bool dry_run);
    friend void reset_demon_mode_flow(DemonMode& demon);
    friend json::Value enter_demon_mode_recovery(DemonMode& demon, std::string_view reason);
    friend void load_demon_mode_config(DemonMode& demon, const resources::YamlValue& config);

    StepEvent confirm_effect(const game_state::RunScreen& run, bool dry_run, common::MonoTime now);

    StepEvent waiting_for_demon_mode(const ChainStep& step);
    StepEvent confirming_demon_mode(const ChainStep& step);
    StepEvent waiting_for_demon_mode_to_end(const ChainStep& step);

    std::shared_ptr<common::Clock> clock_;
    std::shared_ptr<InputPort> port_;
    bool farm_;
    bool enabled_ = false;
    double match_threshold_ = 0.94;
    double action_interval_secs_ = 1.0;
    double post_click_cooldown_ = 10.0;
    RunFlow flow_;
    bool effect_observed_ = false;
    bool activation_pending_ = false;
    std::uint64_t activations_ = 0;
    std::uint64_t cycles_ = 0;
};

// The gate, then the code of the current phase.
StepEvent demon_mode_tick(DemonMode& demon, const StepContext& context);
// The effect's marker seen twice in place confirms it; an own activation is then reported.
StepEvent confirm_demon_effect(DemonMode& demon, const game_state::RunScreen& run, bool dry_run);
// Clears the flow; the last input, the activations and the cycles stay.
void reset_demon_mode_flow(DemonMode& demon);
// The recovery entry with `reason`; answers the recovery event.
json::Value enter_demon_mode_recovery(DemonMode& demon, std::string_view reason);
// config.yaml's "demon_mode" section, for demon_mode only: the switch on unless the section says
// the YAML boolean false, then the section's settings.
void load_demon_mode_config(DemonMode& demon, const resources::YamlValue& config);

// The registry's entries: demon_mode with its section applied, or farm_demon_mode.
std::unique_ptr<Automation> make_demon_mode(std::shared_ptr<common::Clock> clock,
                                            std::shared_ptr<InputPort> port, bool farm,
                                            const resources::YamlValue& config);

}  // namespace corvane::automations

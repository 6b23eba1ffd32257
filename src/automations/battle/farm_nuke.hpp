#pragma once
// farm_nuke: in a running battle, waits until the Nuke has read ready for its delay, taps it,
// confirms it fired from two absent readings at least a second apart, then gives the run up and
// starts a new one through the run exit and restart chain, counting each completed cycle. It reads
// the snapshot's run-screen record and writes no log records: the status and the events say
// everything.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "automations/automation.hpp"
#include "automations/battle/run_chain.hpp"
#include "automations/input_port.hpp"
#include "common/clock.hpp"

namespace corvane::automations {

inline constexpr std::string_view farm_nuke_id = "farm_nuke";

class FarmNuke final : public Automation, public RunChainObject {
public:
    FarmNuke(std::shared_ptr<common::Clock> clock, std::shared_ptr<InputPort> port);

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
    const RunFlowParams& flow_params() const override { return farm_nuke_flow_params; }
    std::string_view flow_automation() const override { return id(); }
    RunFlow& run_flow() override { return flow_; }
    InputPort& flow_port() override { return *port_; }
    double tap_interval_secs() const override { return click_delay_secs_; }
    double match_threshold() const override { return match_threshold_; }
    bool effect_flag() const override { return nuke_confirmed_; }
    bool results_rule_applies() const override { return true; }
    bool chain_authorised() const override { return nuke_confirmed_; }
    common::Duration recovery_hold_off() const override;
    bool recovers_to_screen(bool) const override { return true; }
    void reset_flow(common::MonoTime now) override;
    StepEvent end_cycle(common::MonoTime now) override;
    void on_screen_unavailable() override { nuke_seen_at_.reset(); }
    void on_closing_menu() override { nuke_seen_at_.reset(); }

    const RunFlow& flow() const { return flow_; }
    double nuke_delay_secs() const { return nuke_delay_secs_; }
    double click_delay_secs() const { return click_delay_secs_; }
    double menu_check_cooldown() const { return menu_check_cooldown_; }
    std::optional<common::MonoTime> nuke_seen_at() const { return nuke_seen_at_; }
    // The sighting timer of the confirmation: the first of the absent readings after the tap.
    std::optional<common::MonoTime> confirm_since() const { return flow_.sighting.since; }
    std::uint32_t confirm_count() const { return flow_.sighting.count; }
    bool nuke_confirmed() const { return nuke_confirmed_; }
    std::uint64_t activations() const { return activations_; }
    std::uint64_t cycles() const { return cycles_; }

private:
    friend StepEvent farm_nuke_tick(FarmNuke& farm, const StepContext& context);
    friend void reset_farm_nuke(FarmNuke& farm);
    friend json::Value enter_farm_nuke_recovery(FarmNuke& farm, std::string_view reason);

    StepEvent waiting_for_nuke(const ChainStep& step);
    StepEvent confirming_nuke(const ChainStep& step);

    std::shared_ptr<common::Clock> clock_;
    std::shared_ptr<InputPort> port_;
    bool enabled_ = false;
    double match_threshold_ = 0.94;
    double nuke_delay_secs_ = 60.0;
    double click_delay_secs_ = 2.0;
    double menu_check_cooldown_ = 5.0;
    RunFlow flow_;
    std::optional<common::MonoTime> nuke_seen_at_;
    bool nuke_confirmed_ = false;
    std::uint64_t activations_ = 0;
    std::uint64_t cycles_ = 0;
};

// The gate (input check before the wave check, the results rule always on), then the code of the
// current phase.
StepEvent farm_nuke_tick(FarmNuke& farm, const StepContext& context);
// Clears the flow, the wait and the confirmation; the activations and the cycles stay.
void reset_farm_nuke(FarmNuke& farm);
// The chain's flow time-out with the click delay: at least the larger of 45 s and 5 x click delay
// + 15 s since `started`.
bool farm_nuke_timed_out(const FarmNuke& farm, common::MonoTime started, common::MonoTime now);
// The recovery entry with `reason`; answers the recovery event.
json::Value enter_farm_nuke_recovery(FarmNuke& farm, std::string_view reason);

// The registry's entry.
std::unique_ptr<Automation> make_farm_nuke(std::shared_ptr<common::Clock> clock,
                                           std::shared_ptr<InputPort> port);

}  // namespace corvane::automations

/*
 * Farms runs with the Nuke: waits until it is ready, lets a set delay pass, taps it, and takes the
 * disappearance of its button as proof that it fired. Each tick passes the battle frame gate and
 * then goes to the method of the current phase; once the Nuke is confirmed, the shared run chain
 * takes over from the opening of the run menu. The chain reports back through end_cycle, which
 * counts the cycle and clears the flow for the next run. nuke_seen_at_ carries the delay from tick
 * to tick, and nuke_confirmed_ carries the proof from the confirming phase to the end of the
 * cycle.
 */
#include "automations/battle/farm_nuke.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "automations/descriptors.hpp"
#include "automations/durations.hpp"
#include "automations/registry_table.hpp"
#include "automations/setting_values.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;
using game_state::NukeState;

constexpr common::Duration request_interval = 1500ms;
constexpr common::Duration missing_screen_limit = 8s;
constexpr auto confirm_limit = std::chrono::seconds(12);
constexpr auto confirm_span = std::chrono::seconds(1);
constexpr std::uint32_t confirm_readings = 2;
constexpr std::string_view not_confirmed =
    "Nuke activation was not confirmed; no surrender was sent";
constexpr std::string_view no_nuke =
    "Waiting for an available Nuke. Equip the Nuke card before starting a run.";

bool since_at_least(common::MonoTime since, common::MonoTime now, common::Duration span) {
    return now >= since && now - since >= span;
}

// Whole seconds from `since` to `now` reach `span`.
bool whole_seconds_at_least(common::MonoTime since, common::MonoTime now,
                            std::chrono::seconds span) {
    // The cast drops the fraction: 1.9 s counts as 1 s, which reaches a span of 1 s but not one of
    // 2 s.
    return now >= since && std::chrono::duration_cast<std::chrono::seconds>(now - since) >= span;
}

}  // namespace

FarmNuke::FarmNuke(std::shared_ptr<common::Clock> clock, std::shared_ptr<InputPort> port)
    : clock_(std::move(clock)), port_(std::move(port)) {
    // Runs after both members are set, because reset_flow needs a time from clock_.
    reset_flow(clock_->now_mono());
}

std::string_view FarmNuke::id() const {
    return farm_nuke_id;
}

std::string_view FarmNuke::description() const {
    // The registry table must have an entry for this id, since the result is dereferenced without
    // a test.
    return *registry_description(farm_nuke_id);
}

// A screen missing for 8 s overrides everything else. After that, confirming keeps the automation
// busy for less than 12 s, and a started flow keeps it busy until its timeout. With no flow
// started the answer is no, even while the delay before the Nuke is counting.
bool FarmNuke::busy() {
    const common::MonoTime now = clock_->now_mono();
    if (flow_.screen_missing_since &&
        since_at_least(*flow_.screen_missing_since, now, missing_screen_limit))
        return false;
    if (flow_.phase == RunPhase::confirming &&
        !since_at_least(flow_.phase_since, now, confirm_limit))
        return true;
    if (!flow_.flow_started_at)
        return false;
    return !farm_nuke_timed_out(*this, *flow_.flow_started_at, now);
}

std::optional<common::Duration> FarmNuke::frame_interval() {
    return request_interval;
}

// Just a real change resets the flow, so repeating the current value does not restart the delay
// before the Nuke.
void FarmNuke::set_enabled(bool enabled) {
    if (enabled != enabled_)
        reset_flow(clock_->now_mono());
    enabled_ = enabled;
}

json::Value FarmNuke::settings_schema() {
    json::Value schema = json::Value::array();
    schema.push_back(number_setting("match_threshold", "Button Match Threshold",
                                    json::json_double(match_threshold_), 0.94, 1.0, 0.01));
    schema.push_back(number_setting("nuke_delay_secs", "Wait before Nuke (s)",
                                    json::json_double(nuke_delay_secs_), 0.0, 300.0, 5.0));
    schema.push_back(number_setting("click_delay_secs", "Delay between actions (s)",
                                    json::json_double(click_delay_secs_), 0.0, 30.0, 0.5));
    schema.push_back(number_setting("menu_check_cooldown", "Recovery retry interval (s)",
                                    json::json_double(menu_check_cooldown_), 5.0, 300.0, 5.0));
    return schema;
}

// Values out of range are moved to the nearest limit: a delay of 400 s becomes 300 s. A countdown
// in progress keeps its start, so lowering the delay from 60 s to 10 s after 20 s lets the next
// ready reading pass at once.
void FarmNuke::apply_settings(const json::Value& settings) {
    if (const auto threshold = setting_number(settings, "match_threshold"))
        match_threshold_ = std::clamp(*threshold, 0.94, 1.0);
    if (const auto delay = setting_number(settings, "nuke_delay_secs"))
        nuke_delay_secs_ = std::clamp(*delay, 0.0, 300.0);
    if (const auto delay = setting_number(settings, "click_delay_secs"))
        click_delay_secs_ = std::clamp(*delay, 0.0, 30.0);
    if (const auto cooldown = setting_number(settings, "menu_check_cooldown"))
        menu_check_cooldown_ = std::clamp(*cooldown, 5.0, 300.0);
}

StepEvent FarmNuke::tick(const StepContext& context) {
    return farm_nuke_tick(*this, context);
}

StepEvent FarmNuke::on_capture_lost(const std::string&, bool) {
    return run_chain_capture_lost(*this, clock_->now_mono());
}

void FarmNuke::reset() {
    reset_flow(clock_->now_mono());
}

json::Value FarmNuke::status_snapshot() {
    // Null means that no countdown has a start. Otherwise the rest never falls below zero: with a
    // delay of 60 s, 45 s of waiting leaves 15 and 70 s leaves 0.
    json::Value remaining = nullptr;
    if (nuke_seen_at_) {
        const common::MonoTime now = clock_->now_mono();
        const double waited = now > *nuke_seen_at_
                                  ? std::chrono::duration<double>(now - *nuke_seen_at_).count()
                                  : 0.0;
        remaining = json::json_double(std::max(0.0, nuke_delay_secs_ - waited));
    }
    return json::Value{{"state", flow_.state},
                       {"note", flow_.note},
                       {"cycles", json::json_unsigned(cycles_)},
                       {"activations", json::json_unsigned(activations_)},
                       {"nuke_confirmed", nuke_confirmed_},
                       {"delay_remaining_secs", std::move(remaining)}};
}

common::Duration FarmNuke::recovery_hold_off() const {
    return duration_from_secs(menu_check_cooldown_, 5.0);
}

// Nothing of the old flow is kept, and the countdown and the proof go with it. The two counters
// and the settings stay.
void FarmNuke::reset_flow(common::MonoTime now) {
    flow_ = RunFlow{};
    flow_.phase_since = now;
    flow_.state = "waiting_for_battle";
    nuke_seen_at_.reset();
    nuke_confirmed_ = false;
}

StepEvent FarmNuke::end_cycle(common::MonoTime now) {
    // Must be read before reset_flow, which clears the flag; otherwise no cycle would ever be
    // counted.
    const bool counted = nuke_confirmed_;
    reset_flow(now);
    if (!counted)
        return std::nullopt;
    ++cycles_;
    return json::Value{{"event", "farm_nuke_cycle_confirmed"},
                       {"automation", std::string(id())},
                       {"cycles", json::json_unsigned(cycles_)}};
}

// The snapshot must hold run_controls, here and in confirming_nuke. The clean-up goes first, and
// any answer from it ends the step before the Nuke is looked at.
StepEvent FarmNuke::waiting_for_nuke(const ChainStep& step) {
    flow_.state = "waiting_for_nuke";
    flow_.awaited_epoch.reset();
    if (auto cleaned = run_screen_clean_up(*this, step))
        return std::move(*cleaned);
    const game_state::RunScreen& run = *step.context.game_state.run_controls;
    if (!run.nuke_target || !run.battle_visible || run.nuke != NukeState::ready ||
        run.nuke_target->confidence < match_threshold_) {
        // The delay needs an unbroken series of ready readings. With a delay of 60 s, one failed
        // reading after 40 s drops those 40 s, and the count begins again at the next ready
        // reading.
        nuke_seen_at_.reset();
        flow_.evidence.reset();
        flow_.note = std::string(no_nuke);
        return std::nullopt;
    }
    flow_.note.clear();
    // Set by the first ready reading and left alone by later ones, or the delay would never run
    // out. With a delay of 0 the same reading goes straight on to the tap.
    if (!nuke_seen_at_)
        nuke_seen_at_ = step.now;
    if (!since_at_least(*nuke_seen_at_, step.now, duration_from_secs(nuke_delay_secs_, 0.0))) {
        flow_.state = "nuke_delay";
        return std::nullopt;
    }
    flow_.state = "click_nuke";
    return tap_run_control(*this, "activate_nuke", *run.nuke_target, RunPhase::confirming, step);
}

// The button has to be seen as absent on a visible battle with no menu open. Any other reading
// clears the start of the series, and the next absent one counts as 1 again.
StepEvent FarmNuke::confirming_nuke(const ChainStep& step) {
    flow_.state = "confirming_nuke";
    const game_state::RunScreen& run = *step.context.game_state.run_controls;
    SightingTimer& absent = flow_.sighting;
    if (run.battle_visible && !run.menu_open && run.nuke == NukeState::absent) {
        if (!absent.since) {
            absent.since = step.now;
            absent.count = 1;
        } else {
            if (absent.count < UINT32_MAX)
                ++absent.count;
            // Readings at 0 and 1.5 s confirm on the second; at 0, 0.5 and 1 s it takes the third,
            // because 0.5 s is no whole second.
            if (absent.count >= confirm_readings &&
                whole_seconds_at_least(*absent.since, step.now, confirm_span)) {
                // The flow's timeout runs from the confirmation and not from the tap, so the time
                // spent confirming is not taken from the exit.
                nuke_confirmed_ = true;
                ++activations_;
                flow_.flow_started_at = step.now;
                set_flow_phase(flow_, RunPhase::opening_run_menu, step.now);
                flow_.note.clear();
                return json::Value{{"event", "farm_nuke_activation_confirmed"},
                                   {"automation", std::string(id())},
                                   {"activations", json::json_unsigned(activations_)}};
            }
        }
    } else {
        absent.since.reset();
    }
    // Reached by each reading that did not confirm, even in the middle of a series: absent at 11.5
    // s and again at 12.2 s has only 0.7 s behind it, so the flow goes to recovery. A reading that
    // completes the proof returns earlier and wins over the limit.
    if (whole_seconds_at_least(flow_.phase_since, step.now, confirm_limit))
        return enter_run_recovery(*this, not_confirmed, step.now);
    return std::nullopt;
}

// One clock reading serves the whole step. A frame the gate holds back ends the tick with the
// gate's own event, and phases other than the first two go to the run chain.
StepEvent farm_nuke_tick(FarmNuke& farm, const StepContext& context) {
    const ChainStep step{context, farm.clock_->now_mono()};
    GateResult gate = run_battle_frame_gate(farm, step);
    if (!gate.proceed)
        return std::move(gate.event);
    switch (farm.flow_.phase) {
        case RunPhase::first:
            return farm.waiting_for_nuke(step);
        case RunPhase::confirming:
            return farm.confirming_nuke(step);
        default:
            return run_chain_phase(farm, step);
    }
}

void reset_farm_nuke(FarmNuke& farm) {
    farm.reset_flow(farm.clock_->now_mono());
}

// The time allowed depends on the delay between actions, so a changed setting also affects a flow
// that is already running.
bool farm_nuke_timed_out(const FarmNuke& farm, common::MonoTime started, common::MonoTime now) {
    return flow_timed_out(farm.click_delay_secs(), started, now);
}

json::Value enter_farm_nuke_recovery(FarmNuke& farm, std::string_view reason) {
    return enter_run_recovery(farm, reason, farm.clock_->now_mono());
}

// No configuration document is taken, so the object starts with its member defaults until
// apply_settings or set_enabled is called.
std::unique_ptr<Automation> make_farm_nuke(std::shared_ptr<common::Clock> clock,
                                           std::shared_ptr<InputPort> port) {
    return std::make_unique<FarmNuke>(std::move(clock), std::move(port));
}

}  // namespace corvane::automations

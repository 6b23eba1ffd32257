/*
 * Drives Demon Mode as a small state machine that advances by one step per tick. A tick passes the
 * battle frame gate, then goes to the method of the current phase: wait for the button and tap it,
 * confirm the effect, wait for the effect to end. Phases beyond these three belong to the shared
 * run chain, which calls back through reset_flow and end_cycle. The two flags effect_observed_ and
 * activation_pending_ link the phases: the first permits the farm variant to give up the run, the
 * second marks a tap whose effect still has to be reported.
 */
#include "automations/battle/demon_mode.hpp"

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
using game_state::DemonState;

constexpr common::Duration request_interval = 1500ms;
constexpr common::Duration hold_off = 5s;
constexpr common::Duration confirm_limit = 12s;
constexpr common::Duration missing_screen_limit = 8s;
// Both limits must be met before the effect counts as ended. With absent readings at 0, 1.5 and 3
// s the third one ends it; at 0, 0.5 and 1 s the third is too early, and the reading at 2 s ends
// it.
constexpr common::Duration effect_end_span = 2s;
constexpr std::uint32_t effect_end_readings = 3;
constexpr std::string_view not_observed =
    "Demon Mode activation was not observed; no surrender sent";

// The limit is inclusive: a span of 12 s is reached at exactly 12 s. A start later than `now`
// answers false.
bool since_at_least(common::MonoTime since, common::MonoTime now, common::Duration span) {
    return now >= since && now - since >= span;
}

}  // namespace

// The body reads clock_ and not the parameter, which has been moved from by then. The clock must
// not be null.
DemonMode::DemonMode(std::shared_ptr<common::Clock> clock, std::shared_ptr<InputPort> port,
                     bool farm)
    : clock_(std::move(clock)), port_(std::move(port)), farm_(farm) {
    reset_flow(clock_->now_mono());
}

std::string_view DemonMode::id() const {
    return demon_mode_id(farm_);
}

std::string_view DemonMode::description() const {
    return demon_mode_description(farm_);
}

// The order of the tests matters: a screen missing for 8 s ends the busy state even while a flow
// is running. A timed-out flow does not answer no by itself, since the confirming phase may still
// be within its limit; with no flow started, a phase entered at 0 s is busy at 11.9 s and free at
// 12 s.
bool DemonMode::busy() {
    const common::MonoTime now = clock_->now_mono();
    if (flow_.screen_missing_since &&
        since_at_least(*flow_.screen_missing_since, now, missing_screen_limit))
        return false;
    if (flow_.flow_started_at &&
        !flow_timed_out(action_interval_secs_, *flow_.flow_started_at, now))
        return true;
    if (flow_.phase == RunPhase::confirming)
        return !since_at_least(flow_.phase_since, now, confirm_limit);
    return false;
}

std::optional<common::Duration> DemonMode::frame_interval() {
    return request_interval;
}

// Setting the same value again leaves a running flow alone. On a real change the last input is
// cleared separately because reset_flow keeps it, and an old tap would otherwise hold the cooldown
// over the new start.
void DemonMode::set_enabled(bool enabled) {
    if (enabled != enabled_) {
        reset_flow(clock_->now_mono());
        flow_.last_input_at.reset();
    }
    enabled_ = enabled;
}

json::Value DemonMode::settings_schema() {
    json::Value schema = json::Value::array();
    schema.push_back(number_setting("match_threshold", "Button Match Threshold", match_threshold_,
                                    0.94, 1.0, 0.01));
    schema.push_back(number_setting("action_interval_secs", "Delay between actions (s)",
                                    action_interval_secs_, 0.5, 10.0, 0.5));
    // The farm variant does not offer the cooldown because its waiting phase never checks it.
    if (!farm_)
        schema.push_back(number_setting("post_click_cooldown", "Post-Click Cooldown (s)",
                                        post_click_cooldown_, 0.0, 120.0, 1.0));
    return schema;
}

// A setting that yields no number keeps its current value, and one out of range is moved to the
// nearest limit: a threshold of 0.5 becomes 0.94. The limits must match those in settings_schema.
void DemonMode::apply_settings(const json::Value& settings) {
    if (const auto threshold = setting_number(settings, "match_threshold"))
        match_threshold_ = std::clamp(*threshold, 0.94, 1.0);
    if (const auto cooldown = setting_number(settings, "post_click_cooldown"))
        post_click_cooldown_ = std::clamp(*cooldown, 0.0, 120.0);
    if (const auto interval = setting_number(settings, "action_interval_secs"))
        action_interval_secs_ = std::clamp(*interval, 0.5, 10.0);
}

StepEvent DemonMode::tick(const StepContext& context) {
    return demon_mode_tick(*this, context);
}

StepEvent DemonMode::on_capture_lost(const std::string&, bool) {
    return run_chain_capture_lost(*this, clock_->now_mono());
}

void DemonMode::reset() {
    reset_flow(clock_->now_mono());
    flow_.last_input_at.reset();
}

json::Value DemonMode::status_snapshot() {
    json::Value status{{"state", flow_.state},
                       {"note", flow_.note},
                       {"activations", json::json_unsigned(activations_)},
                       {"effect_observed", effect_observed_}};
    if (farm_)
        status["cycles"] = json::json_unsigned(cycles_);
    return status;
}

common::Duration DemonMode::recovery_hold_off() const {
    return hold_off;
}

// The whole flow is replaced, so the last input has to be saved first and put back: the cooldown
// is measured from it. Callers that want the cooldown forgotten too clear it afterwards, as reset
// does.
void DemonMode::reset_flow(common::MonoTime now) {
    const std::optional<common::MonoTime> last_input_at = flow_.last_input_at;
    flow_ = RunFlow{};
    flow_.phase_since = now;
    flow_.last_input_at = last_input_at;
    flow_.state = "waiting_for_battle";
    effect_observed_ = false;
    activation_pending_ = false;
}

// The flag is copied before it is cleared, since it decides whether the cycle counts. A cycle
// without an observed effect ends silently; with one, a count of 4 becomes 5 and the event carries
// 5. A second call without a new effect adds nothing.
StepEvent DemonMode::end_cycle(common::MonoTime now) {
    flow_.flow_started_at.reset();
    flow_.awaited_epoch.reset();
    const bool counted = effect_observed_;
    effect_observed_ = false;
    activation_pending_ = false;
    set_flow_phase(flow_, RunPhase::first, now);
    flow_.note.clear();
    if (!counted)
        return std::nullopt;
    ++cycles_;
    return json::Value{{"event", "demon_mode_cycle_confirmed"},
                       {"automation", std::string(id())},
                       {"cycles", json::json_unsigned(cycles_)}};
}

// The snapshot must hold run_controls here and in the two other phase methods, which dereference
// it untested; demon_mode_tick runs the frame gate before any of them.
StepEvent DemonMode::waiting_for_demon_mode(const ChainStep& step) {
    flow_.state = "waiting_for_demon_mode";
    if (flow_.recovery_until && step.now < *flow_.recovery_until) {
        flow_.state = "recovering_screen";
        return std::nullopt;
    }
    if (farm_) {
        // When the clean-up gives an answer, that answer is the result of the step, and the Demon
        // Mode button is not considered on this frame.
        if (auto cleaned = run_screen_clean_up(*this, step))
            return std::move(*cleaned);
    }
    const game_state::RunScreen& run = *step.context.game_state.run_controls;
    switch (run.demon) {
        // The effect may already be running without a tap of ours. It is then followed to its end
        // all the same, but no activation is counted.
        case DemonState::active:
            return confirm_effect(run, step.context.dry_run, step.now);
        case DemonState::absent:
        case DemonState::unknown:
            // Evidence gathered before this reading is dropped, so sightings on both sides of a
            // gap do not add up.
            flow_.evidence.reset();
            return std::nullopt;
        case DemonState::ready:
            break;
    }
    // With the default of 10 s, an input at 0 s still gives "cooldown" at 9 s and lets the next
    // tap through at 10 s.
    if (!farm_ && flow_.last_input_at &&
        !since_at_least(*flow_.last_input_at, step.now,
                        duration_from_secs(post_click_cooldown_, 0.0))) {
        flow_.state = "cooldown";
        return std::nullopt;
    }
    if (!run.demon_target || run.demon_target->confidence < match_threshold_)
        return std::nullopt;
    flow_.state = "activating_demon_mode";
    StepEvent tapped = tap_run_control(*this, "activate_demon_mode", *run.demon_target,
                                       RunPhase::confirming, step);
    // Only a real tap that moved the flow to confirming may later be counted as an activation; a
    // dry run must not leave the flag set. Clearing effect_observed_ makes this activation prove
    // its own effect.
    if (!step.context.dry_run && tapped && flow_.phase == RunPhase::confirming) {
        effect_observed_ = false;
        activation_pending_ = true;
    }
    return tapped;
}

StepEvent DemonMode::confirming_demon_mode(const ChainStep& step) {
    flow_.state = "confirming_demon_mode";
    const game_state::RunScreen& run = *step.context.game_state.run_controls;
    // An active reading is handled before the time limit, so an effect that shows up late is still
    // confirmed and not sent to recovery.
    if (run.demon == DemonState::active)
        return confirm_effect(run, step.context.dry_run, step.now);
    flow_.evidence.reset();
    if (since_at_least(flow_.phase_since, step.now, confirm_limit))
        return enter_run_recovery(*this, not_observed, step.now);
    return std::nullopt;
}

StepEvent DemonMode::waiting_for_demon_mode_to_end(const ChainStep& step) {
    flow_.state = "waiting_for_demon_mode_to_end";
    const game_state::RunScreen& run = *step.context.game_state.run_controls;
    SightingTimer& absent = flow_.sighting;
    switch (run.demon) {
        case DemonState::active:
        case DemonState::unknown:
            // Clearing the start is enough to restart the count, because the next absent reading
            // sets it to 1. An unknown reading is no proof of absence, so it breaks the series
            // too.
            absent.since.reset();
            return std::nullopt;
        case DemonState::ready:
            // The button is back before the effect was seen to end: no exit follows.
            effect_observed_ = false;
            set_flow_phase(flow_, RunPhase::first, step.now);
            return std::nullopt;
        case DemonState::absent:
            break;
    }
    // A missing button counts as absent only on a visible battle with no menu open; on other
    // frames the series starts over.
    if (!run.battle_visible || run.menu_open) {
        absent.since.reset();
        return std::nullopt;
    }
    if (!absent.since) {
        absent.since = step.now;
        absent.count = 1;
        return std::nullopt;
    }
    // The count stops at its maximum, as wrapping to 0 would make an ended effect look unproven.
    if (absent.count < UINT32_MAX)
        ++absent.count;
    if (absent.count < effect_end_readings ||
        !since_at_least(*absent.since, step.now, effect_end_span))
        return std::nullopt;
    if (step.context.dry_run) {
        flow_.state = "dry_run";
        return std::nullopt;
    }
    // effect_observed_ stays true here because chain_authorised reads it during the exit and
    // end_cycle needs it to count the cycle. The start time set here is what busy measures the
    // flow's timeout from.
    if (farm_ && effect_observed_) {
        flow_.flow_started_at = step.now;
        flow_.awaited_epoch.reset();
        set_flow_phase(flow_, RunPhase::opening_run_menu, step.now);
        return std::nullopt;
    }
    set_flow_phase(flow_, RunPhase::first, step.now);
    effect_observed_ = false;
    return std::nullopt;
}

// The clock is read once, so the gate and the phase method judge the frame against the same
// instant.
StepEvent demon_mode_tick(DemonMode& demon, const StepContext& context) {
    const ChainStep step{context, demon.clock_->now_mono()};
    GateResult gate = run_battle_frame_gate(demon, step);
    if (!gate.proceed)
        return std::move(gate.event);
    switch (demon.flow_.phase) {
        case RunPhase::first:
            return demon.waiting_for_demon_mode(step);
        case RunPhase::confirming:
            return demon.confirming_demon_mode(step);
        case RunPhase::effect_running:
            return demon.waiting_for_demon_mode_to_end(step);
        default:
            return run_chain_phase(demon, step);
    }
}

// Shared by the waiting and confirming phases. A frame without a marker, or with too little
// evidence so far, changes no phase and no flag; a dry run stops before either is touched.
StepEvent DemonMode::confirm_effect(const game_state::RunScreen& run, bool dry_run,
                                    common::MonoTime now) {
    if (!run.demon_marker)
        return std::nullopt;
    // The marker is a box without a score: it counts as fully sure.
    if (!track_control_evidence(flow_, "active_effect", *run.demon_marker))
        return std::nullopt;
    if (dry_run) {
        flow_.state = "dry_run";
        return std::nullopt;
    }
    effect_observed_ = true;
    set_flow_phase(flow_, RunPhase::effect_running, now);
    flow_.note.clear();
    // The pending flag is used up by the first confirmation, so one tap gives at most one event
    // and one added activation.
    if (!activation_pending_)
        return std::nullopt;
    activation_pending_ = false;
    ++activations_;
    return json::Value{{"event", "demon_mode_activation_confirmed"},
                       {"automation", std::string(id())}};
}

StepEvent confirm_demon_effect(DemonMode& demon, const game_state::RunScreen& run, bool dry_run) {
    return demon.confirm_effect(run, dry_run, demon.clock_->now_mono());
}

void reset_demon_mode_flow(DemonMode& demon) {
    demon.reset_flow(demon.clock_->now_mono());
}

json::Value enter_demon_mode_recovery(DemonMode& demon, std::string_view reason) {
    return enter_run_recovery(demon, reason, demon.clock_->now_mono());
}

// The switch is written directly, without the flow reset of set_enabled. A missing section leaves
// the automation off. A section that does not convert to an object still sets the switch, while
// the settings keep their values.
void load_demon_mode_config(DemonMode& demon, const resources::YamlValue& config) {
    if (demon.farm_)
        return;
    const resources::YamlValue section = config.get("demon_mode");
    if (!section.present())
        return;
    demon.enabled_ = section.get("enabled").as_bool().value_or(true);
    const auto converted = resources::yaml_to_json(section);
    if (converted && converted->is_object())
        demon.apply_settings(*converted);
}

std::unique_ptr<Automation> make_demon_mode(std::shared_ptr<common::Clock> clock,
                                            std::shared_ptr<InputPort> port, bool farm,
                                            const resources::YamlValue& config) {
    auto demon = std::make_unique<DemonMode>(std::move(clock), std::move(port), farm);
    load_demon_mode_config(*demon, config);
    return demon;
}

}  // namespace corvane::automations

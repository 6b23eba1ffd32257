/*
 * Steps a battle through menu, exit, surrender and restart until the new run is seen, for two
 * kinds of object that differ by a parameter row. The caller runs the frame gate first; when it
 * passes, the clean-up and phase functions may read the run controls. Phase handlers look at the
 * current screen and either move the phase, tap through tap_run_control or drop what they have
 * seen. All progress lives in the object's RunFlow, and a failed check leads to
 * enter_run_recovery, which resets it.
 */
#include "automations/battle/run_chain.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "automations/durations.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;
using game_state::RunScreen;

constexpr common::Duration frame_lifetime = 2s;
constexpr common::Duration wave_lifetime = 6s;
constexpr common::Duration missing_screen_limit = 8s;

// An unset limit counts as already passed.
bool before(std::optional<common::MonoTime> until, common::MonoTime now) {
    return until && now < *until;
}

// Whether `secs` real seconds have passed from `since` to `now`.
bool elapsed_secs(common::MonoTime since, common::MonoTime now, double secs) {
    return now >= since && now - since >= duration_from_secs(secs, 0.0);
}

// Without evidence the next sighting of a control counts as its first, so a tap needs two matching
// frames again.
void drop_evidence(RunFlow& flow) {
    flow.evidence.reset();
}

void clear_sighting(RunFlow& flow) {
    flow.sighting.since.reset();
    flow.sighting.count = 0;
}

// A dry run gets no reply, so `ok` is filled in here; for a real tap the caller adds `ok` and
// `error` from the reply.
json::Value action_event(RunChainObject& object, std::string_view label, bool dry_run) {
    json::Value event{{"event", std::string(object.flow_params().action_event)},
                      {"automation", std::string(object.flow_automation())},
                      {"action", std::string(label)},
                      {"dry_run", dry_run}};
    if (dry_run)
        event["ok"] = true;
    return event;
}

// A missing key and a reply that is not an object both give null, so callers need no check of
// their own.
json::Value reply_member(const json::Value& reply, const char* key) {
    if (!reply.is_object())
        return nullptr;
    const auto found = reply.find(key);
    return found == reply.end() ? json::Value(nullptr) : *found;
}

bool is_confirming(const RunFlow& flow) {
    return flow.phase == RunPhase::confirming;
}

// Decides whether a foreign input breaks the flow or is merely noted. The first rule asks for a
// started flow or a pending confirmation; the second covers each phase except the first and
// recovery, where no progress can be lost.
bool input_check_recovers(const RunChainObject& object, const RunFlow& flow) {
    switch (object.flow_params().input_check) {
        case InputCheckRecovers::in_flow_or_confirming:
            return flow.flow_started_at.has_value() || is_confirming(flow);
        case InputCheckRecovers::outside_first_and_recovering:
            return flow.phase != RunPhase::first && flow.phase != RunPhase::recovering_screen;
    }
    return false;
}

// The wave check: a lower wave than this run's means another run.
StepEvent check_wave(RunChainObject& object, const ChainStep& step) {
    RunFlow& flow = object.run_flow();
    const auto& wave = step.context.game_state.wave;
    // A missing or old reading says nothing about the present run, so the stored wave stays.
    if (!wave || step.now - wave->at > wave_lifetime)
        return std::nullopt;
    // A drop matters only while something observed in the old run is still relied on. With 5200
    // stored, a reading of 3 during confirming starts recovery. During confirming_new_run the drop
    // is expected, and 3 becomes the new run's wave.
    if (flow.run_wave && wave->value < *flow.run_wave &&
        flow.phase != RunPhase::confirming_new_run && (is_confirming(flow) || object.effect_flag()))
        return enter_run_recovery(object, object.flow_params().messages.lower_wave, step.now);
    flow.run_wave = wave->value;
    return std::nullopt;
}

// The input check: a frame under another epoch than the last tap's means another input.
StepEvent check_input(RunChainObject& object, const ChainStep& step) {
    RunFlow& flow = object.run_flow();
    // A matching epoch leaves the awaited one set, so later frames are still compared with it
    // until another input or a new tap changes it.
    if (!flow.awaited_epoch || *flow.awaited_epoch == step.context.frame.input_epoch)
        return std::nullopt;
    // Cleared before the recovery decision, so that one foreign input is handled once and not on
    // every following frame.
    flow.awaited_epoch.reset();
    drop_evidence(flow);
    if (object.flow_params().input_check_clears_sighting)
        clear_sighting(flow);
    if (input_check_recovers(object, flow))
        return enter_run_recovery(object, object.flow_params().messages.other_input, step.now);
    return std::nullopt;
}

// The snapshot must describe this very capture, at the same size, with the app in the foreground.
// The epoch test rejects pictures taken before the latest input, whose controls may have gone.
bool frame_usable(RunChainObject& object, const ChainStep& step) {
    const Frame& frame = step.context.frame;
    const game_state::GameState& state = step.context.game_state;
    return step.now - frame.captured_at <= frame_lifetime && state.captured_at &&
           *state.captured_at == frame.captured_at && state.frame &&
           state.frame->width == frame.colour.cols && state.frame->height == frame.colour.rows &&
           frame.input_epoch == object.flow_port().current_input_epoch() &&
           state.visibility == game_state::AppVisibility::foreground;
}

// Gives up on a screen that cannot be used: the sighting goes, the 8-second rule decides.
StepEvent unusable(RunChainObject& object, std::string_view state, common::MonoTime now) {
    RunFlow& flow = object.run_flow();
    drop_evidence(flow);
    clear_sighting(flow);
    flow.state = std::string(state);
    return apply_missing_screen_rule(object, now);
}

StepEvent drop(RunFlow& flow) {
    drop_evidence(flow);
    return std::nullopt;
}

// Every chain phase but restarting_run checks the effect first where the object's row asks.
std::optional<StepEvent> authorise(RunChainObject& object, std::string_view reason,
                                   common::MonoTime now) {
    // An empty reason switches the check off for that phase. An empty result means go on; a filled
    // one is the step's result, which the handler must return at once.
    if (reason.empty() || object.chain_authorised())
        return std::nullopt;
    return enter_run_recovery(object, reason, now);
}

StepEvent opening_run_menu(RunChainObject& object, const RunScreen& run, const ChainStep& step) {
    RunFlow& flow = object.run_flow();
    const RunFlowParams& params = object.flow_params();
    if (auto refused = authorise(object, params.messages.no_restart, step.now))
        return *refused;
    // The effect is active again, so leaving now would cut it short. The flow's start is cleared
    // too, or the time limit would keep running while the effect lasts.
    if (params.chain == ChainForm::demon_mode && run.demon == game_state::DemonState::active) {
        flow.flow_started_at.reset();
        set_flow_phase(flow, RunPhase::effect_running, step.now);
        return std::nullopt;
    }
    // The menu is already open, and tapping its control could close it, so the phase moves on
    // without a tap.
    if (run.battle_visible && run.menu_open) {
        set_flow_phase(flow, RunPhase::exiting_battle, step.now);
        return std::nullopt;
    }
    if (run.battle_visible) {
        if (run.menu)
            return tap_run_control(object, "open_menu", *run.menu, RunPhase::exiting_battle, step);
        // The battle is in view but the menu control was not read; the evidence is kept, so one
        // missed reading does not cost a sighting.
        return std::nullopt;
    }
    return drop(flow);
}

// The Farm Nuke object taps exit and surrender only for a confirmed Nuke.
bool taps_allowed(RunChainObject& object) {
    // For that object the exit and surrender messages are empty, which turns authorise off in
    // those phases. This test withholds the tap instead, and the handler drops its evidence
    // without entering recovery.
    return object.flow_params().chain != ChainForm::farm_nuke || object.chain_authorised();
}

StepEvent exiting_battle(RunChainObject& object, const RunScreen& run, const ChainStep& step) {
    RunFlow& flow = object.run_flow();
    if (auto refused = authorise(object, object.flow_params().messages.no_exit, step.now))
        return *refused;
    // The surrender control is already there, so the exit tap is skipped. Surrender itself is
    // tapped on a later step, after fresh sightings in the new phase.
    if (run.surrender) {
        set_flow_phase(flow, RunPhase::surrendering_run, step.now);
        return std::nullopt;
    }
    if (run.exit_battle && run.menu_open && run.battle_visible && taps_allowed(object))
        return tap_run_control(object, "exit_battle", *run.exit_battle, RunPhase::surrendering_run,
                               step);
    return drop(flow);
}

StepEvent surrendering_run(RunChainObject& object, const RunScreen& run, const ChainStep& step) {
    RunFlow& flow = object.run_flow();
    if (auto refused = authorise(object, object.flow_params().messages.no_surrender, step.now))
        return *refused;
    if (run.surrender && taps_allowed(object))
        return tap_run_control(object, "surrender", *run.surrender, RunPhase::restarting_run, step);
    return drop(flow);
}

StepEvent restarting_run(RunChainObject& object, const RunScreen& run, const ChainStep& step) {
    // No authorisation is asked here: on a results screen the run has ended and there is no battle
    // left to protect.
    if (run.results && run.restart)
        return tap_run_control(object, "restart", *run.restart, RunPhase::confirming_new_run, step);
    return drop(object.run_flow());
}

StepEvent confirming_new_run(RunChainObject& object, const RunScreen& run, const ChainStep& step) {
    RunFlow& flow = object.run_flow();
    const std::optional<common::Target>* control = nullptr;
    if (object.flow_params().chain == ChainForm::demon_mode) {
        if (!run.battle_visible || run.demon != game_state::DemonState::ready)
            return drop(flow);
        // The state is right but the position is missing, so earlier evidence is kept for the next
        // frame.
        if (!run.demon_target)
            return std::nullopt;
        control = &run.demon_target;
    } else {
        if (!run.nuke_target || !run.battle_visible || run.menu_open ||
            run.nuke != game_state::NukeState::ready)
            return drop(flow);
        control = &run.nuke_target;
    }
    // Two matching sightings prove the new run. A dry run tapped nothing, so it does not end the
    // cycle.
    if (track_control_evidence(flow, "new_run", (*control)->bounds) && !step.context.dry_run)
        return object.end_cycle(step.now);
    return std::nullopt;
}

StepEvent recovering_screen(RunChainObject& object, const RunScreen& run, const ChainStep& step) {
    RunFlow& flow = object.run_flow();
    // The exit dialogue comes first, before the battle behind it is judged. The phase stays in
    // recovery after this tap, so the next frames must show the result.
    if (run.cancel_exit)
        return tap_run_control(object, "cancel_exit", *run.cancel_exit, RunPhase::recovering_screen,
                               step);
    if (!run.battle_visible)
        return std::nullopt;
    if (!run.menu_open) {
        if (object.flow_params().chain == ChainForm::farm_nuke) {
            // This object waits out the hold-off set by enter_run_recovery even when the battle is
            // already clear; the other returns to its first phase at once.
            if (before(flow.recovery_until, step.now))
                return std::nullopt;
            set_flow_phase(flow, RunPhase::first, step.now);
            // The epoch of an earlier tap is forgotten, or the first frame after recovery could be
            // taken for a foreign input.
            flow.awaited_epoch.reset();
            return std::nullopt;
        }
        set_flow_phase(flow, RunPhase::first, step.now);
        return std::nullopt;
    }
    // The next phase is recovery again: it ends when a later frame shows the battle without the
    // open menu.
    if (run.menu)
        return tap_run_control(object, "close_menu", *run.menu, RunPhase::recovering_screen, step);
    return std::nullopt;
}

}  // namespace

// Controls are tapped whatever their confidence in this row. Each message is filled, so bad bounds
// and a missing effect in the three phases before the restart lead to recovery.
const RunFlowParams demon_mode_flow_params{
    .action_event = "demon_mode_action",
    .recovery_event = "demon_mode_recovery",
    .first_phase_name = "waiting_for_demon_mode",
    .confirming_phase_name = "confirming_demon_mode",
    .effect_running_name = "waiting_for_demon_mode_to_end",
    .confidence_check = false,
    .error_text_note = true,
    .uncertain_note = "Input reply uncertain; checking fresh pixels",
    .input_check_first = false,
    .input_check_clears_sighting = true,
    .input_check = InputCheckRecovers::in_flow_or_confirming,
    .missing_screen_counts_effect = true,
    .results_start = ResultsStart::replace,
    .chain = ChainForm::demon_mode,
    .messages =
        {
            .missing_screen =
                "Battle screen unavailable; released input ownership and will reacquire",
            .frame_size = "Screen geometry changed; reacquiring Demon Mode and battle controls",
            .other_input =
                "Other input interrupted the Demon Mode flow; reacquiring current screen",
            .lower_wave =
                "A different run was observed; previous Demon Mode evidence was discarded",
            .time_out =
                "Restart flow timed out; released navigation and will recheck current screen",
            .not_dispatched = "Input was not dispatched; waiting for a fresh battle screen",
            .invalid_bounds = "Current control bounds are invalid; waiting for a new capture",
            .no_restart = "No current Demon Mode effect authorizes a restart",
            .no_exit = "No current Demon Mode effect authorizes an exit",
            .no_surrender = "No current Demon Mode effect authorizes surrender",
        },
};

// Empty messages carry meaning: without invalid_bounds a bad box only drops the evidence, and
// without no_exit and no_surrender those phases skip authorise. The input check runs before the
// wave check here.
const RunFlowParams farm_nuke_flow_params{
    .action_event = "farm_nuke_action",
    .recovery_event = "farm_nuke_recovery",
    .first_phase_name = "waiting_for_nuke",
    .confirming_phase_name = "confirming_nuke",
    .effect_running_name = "",
    .confidence_check = true,
    .error_text_note = false,
    .uncertain_note = "Input reply uncertain; checking the current screen before continuing",
    .input_check_first = true,
    .input_check_clears_sighting = false,
    .input_check = InputCheckRecovers::outside_first_and_recovering,
    .missing_screen_counts_effect = false,
    .results_start = ResultsStart::when_unset,
    .chain = ChainForm::farm_nuke,
    .messages =
        {
            .missing_screen =
                "Battle screen unavailable; released input and discarded unconfirmed Nuke evidence",
            .frame_size = "Screen geometry changed; reacquiring current run controls",
            .other_input = "Other input interrupted Farm Nuke; reacquiring current screen",
            .lower_wave = "A different run was observed; previous Nuke evidence was discarded",
            .time_out =
                "Restart navigation timed out; released input and will recheck the current screen",
            .not_dispatched = "Input was not dispatched; waiting for a fresh battle screen",
            .invalid_bounds = "",
            .no_restart = "No confirmed Nuke for this run; reacquiring battle",
            .no_exit = "",
            .no_surrender = "",
        },
};

// The first three phases take their names from the object's row; the others are shared. The result
// goes into flow.state for each step of the chain.
std::string_view run_phase_name(const RunFlowParams& params, RunPhase phase) {
    switch (phase) {
        case RunPhase::first:
            return params.first_phase_name;
        case RunPhase::confirming:
            return params.confirming_phase_name;
        case RunPhase::effect_running:
            return params.effect_running_name;
        case RunPhase::opening_run_menu:
            return "opening_run_menu";
        case RunPhase::exiting_battle:
            return "exiting_battle";
        case RunPhase::surrendering_run:
            return "surrendering_run";
        case RunPhase::restarting_run:
            return "restarting_run";
        case RunPhase::confirming_new_run:
            return "confirming_new_run";
        case RunPhase::recovering_screen:
            return "recovering_screen";
    }
    return "";
}

bool track_control_evidence(RunFlow& flow, std::string_view label, const common::Bounds& box) {
    // The tolerance grows with the control's shorter side but is at least 3 pixels: a 90 by 60 box
    // allows 4, a 30 by 30 box would get 2 and so allows 3.
    const std::int64_t tolerance = std::max<std::int64_t>(std::min(box.width, box.height) / 15, 3);
    const auto within = [tolerance](std::int32_t a, std::int32_t b) {
        return std::abs(std::int64_t{a} - b) <= tolerance;
    };
    std::uint32_t count = 1;
    // The box is compared with the last sighting, not the first. Another label or a shift beyond
    // the tolerance starts again at 1, and the count stops at its maximum instead of wrapping to
    // 0.
    if (const auto& seen = flow.evidence;
        seen && seen->label == label && within(box.x, seen->x) && within(box.y, seen->y) &&
        within(box.width, seen->width) && within(box.height, seen->height))
        count = seen->count == UINT32_MAX ? seen->count : seen->count + 1;
    flow.evidence = ControlEvidence{std::string(label), box.x, box.y, box.width, box.height, count};
    return count > 1;
}

// Evidence belongs to one phase, so a control seen before the change must be seen twice again
// afterwards. The sighting's start is cleared but its count is left alone.
void set_flow_phase(RunFlow& flow, RunPhase phase, common::MonoTime now) {
    flow.phase = phase;
    flow.phase_since = now;
    drop_evidence(flow);
    flow.sighting.since.reset();
}

bool flow_timed_out(double interval_secs, common::MonoTime started, common::MonoTime now) {
    // Slow tapping gets a longer limit: an interval of 2 seconds gives 25, raised to 45, while 10
    // seconds gives 65. Above 6 seconds the interval decides.
    const double limit = std::max(45.0, 5.0 * interval_secs + 15.0);
    return elapsed_secs(started, now, limit);
}

json::Value enter_run_recovery(RunChainObject& object, std::string_view reason,
                               common::MonoTime now) {
    RunFlow& flow = object.run_flow();
    // Read before reset_flow, which may clear the start that recovers_to_screen needs to know
    // about.
    const bool had_flow = flow.flow_started_at.has_value();
    object.reset_flow(now);
    if (object.recovers_to_screen(had_flow))
        set_flow_phase(flow, RunPhase::recovering_screen, now);
    // Hold-off, note and state are written after the reset, so that it cannot wipe them. The state
    // reads "recovering_screen" even when the object stays out of that phase.
    flow.recovery_until = common::saturating_add(now, object.recovery_hold_off());
    flow.note = std::string(reason);
    flow.state = "recovering_screen";
    return json::Value{{"event", std::string(object.flow_params().recovery_event)},
                       {"automation", std::string(object.flow_automation())},
                       {"reason", std::string(reason)}};
}

StepEvent apply_missing_screen_rule(RunChainObject& object, common::MonoTime now) {
    RunFlow& flow = object.run_flow();
    // The first call without a usable screen starts the clock; the gate stops it when a usable
    // frame has run controls. Missing since second 100, a call at 107 does nothing and one at 108
    // acts.
    if (!flow.screen_missing_since)
        flow.screen_missing_since = now;
    if (now < *flow.screen_missing_since || now - *flow.screen_missing_since < missing_screen_limit)
        return std::nullopt;
    // Runs before the question of recovery, and again on further calls while the screen stays
    // missing, so the object must bear repeated calls.
    object.on_screen_unavailable();
    // With no started flow, no pending confirmation and, where the row counts it, no effect, there
    // is nothing to abandon and no event is reported.
    const bool holds = flow.flow_started_at.has_value() || is_confirming(flow) ||
                       (object.flow_params().missing_screen_counts_effect && object.effect_flag());
    if (!holds)
        return std::nullopt;
    return enter_run_recovery(object, object.flow_params().messages.missing_screen, now);
}

StepEvent run_chain_capture_lost(RunChainObject& object, common::MonoTime now) {
    RunFlow& flow = object.run_flow();
    drop_evidence(flow);
    clear_sighting(flow);
    return apply_missing_screen_rule(object, now);
}

// Must pass before run_screen_clean_up or run_chain_phase runs. A false first member ends the
// step, with or without an event; the checks go from the frame itself to its size, input, wave and
// time limit.
GateResult run_battle_frame_gate(RunChainObject& object, const ChainStep& step) {
    RunFlow& flow = object.run_flow();
    const RunFlowParams& params = object.flow_params();
    const game_state::GameState& state = step.context.game_state;
    const Frame& frame = step.context.frame;
    if (!frame_usable(object, step))
        return {false, unusable(object, "waiting_for_fresh_screen", step.now)};
    // The same frame again would count as a second sighting and let a tap through on a single
    // picture.
    if (flow.last_frame == state.frame)
        return {false, std::nullopt};
    flow.last_frame = state.frame;

    const FrameSize size{frame.colour.cols, frame.colour.rows};
    if (flow.frame_size && *flow.frame_size != size)
        return {false, enter_run_recovery(object, params.messages.frame_size, step.now)};
    flow.frame_size = size;

    // The first check to report recovery ends the step, so the order decides which reason is given
    // when both would fail.
    const auto first_check = params.input_check_first ? check_input : check_wave;
    const auto second_check = params.input_check_first ? check_wave : check_input;
    if (StepEvent recovery = first_check(object, step))
        return {false, std::move(recovery)};
    if (StepEvent recovery = second_check(object, step))
        return {false, std::move(recovery)};

    if (flow.flow_started_at &&
        flow_timed_out(object.tap_interval_secs(), *flow.flow_started_at, step.now))
        return {false, enter_run_recovery(object, params.messages.time_out, step.now)};

    // Later functions dereference run_controls without a test and rely on this one.
    if (!state.run_controls)
        return {false, unusable(object, "waiting_for_battle", step.now)};
    flow.screen_missing_since.reset();

    // The run ended by itself, so menu, exit and surrender are skipped. The two excluded phases
    // already deal with the results screen. A dry run starts no flow time and so cannot time out
    // here.
    if (object.results_rule_applies() && state.run_controls->results &&
        flow.phase != RunPhase::restarting_run && flow.phase != RunPhase::confirming_new_run) {
        // One row starts the time limit afresh from the results screen; the other keeps the start
        // of a flow already under way.
        if (!step.context.dry_run &&
            (params.results_start == ResultsStart::replace || !flow.flow_started_at))
            flow.flow_started_at = step.now;
        set_flow_phase(flow, RunPhase::restarting_run, step.now);
    }
    return {true, std::nullopt};
}

StepEvent tap_run_control(RunChainObject& object, std::string_view label,
                          const common::Target& target, RunPhase next, const ChainStep& step) {
    RunFlow& flow = object.run_flow();
    const RunFlowParams& params = object.flow_params();
    // Too soon after the last tap, the evidence is kept, so the tap can follow quickly once the
    // interval is over.
    if (flow.last_input_at &&
        !elapsed_secs(*flow.last_input_at, step.now, object.tap_interval_secs()))
        return std::nullopt;
    if (params.confidence_check && target.confidence < object.match_threshold())
        return drop(flow);
    // The right and lower edges are summed in 64 bits, so huge bounds cannot overflow and look
    // valid. An unknown frame size counts as outside.
    const common::Bounds& box = target.bounds;
    const bool inside = flow.frame_size && box.x >= 0 && box.y >= 0 && box.width > 0 &&
                        box.height > 0 &&
                        std::int64_t{box.x} + box.width <= flow.frame_size->first &&
                        std::int64_t{box.y} + box.height <= flow.frame_size->second;
    if (!inside) {
        if (!params.messages.invalid_bounds.empty())
            return enter_run_recovery(object, params.messages.invalid_bounds, step.now);
        return drop(flow);
    }
    // The first sighting only records the box; a matching one on a later frame is needed for the
    // tap, which keeps moving or flickering controls untouched.
    if (!track_control_evidence(flow, label, box))
        return std::nullopt;
    // Nothing was sent, so neither the phase nor the last input time changes, and each further
    // matching frame reports the action again.
    if (step.context.dry_run) {
        flow.state = "dry_run";
        return action_event(object, label, true);
    }

    const adb::Tap tap{box.x + box.width / 2, box.y + box.height / 2};
    const json::Value reply = send_automation_input(
        object.flow_port(), InputContext{step.context.adb_device, step.context.frame, false}, tap);
    // The epoch in the reply is the sign that the input went out. Without it the screen cannot
    // have changed through this tap, so the phase must not advance.
    const auto epoch = json::as_unsigned(reply_member(reply, "screen_epoch"));
    if (!epoch)
        return enter_run_recovery(object, params.messages.not_dispatched, step.now);
    // check_input compares the following frames with this epoch to tell this tap's effect from
    // another input's.
    flow.awaited_epoch = *epoch;
    flow.last_input_at = step.now;
    set_flow_phase(flow, next, step.now);

    const json::Value ok = reply_member(reply, "ok");
    const json::Value error = reply_member(reply, "error");
    // The input may have worked although the reply is not `ok`. The phase has moved on all the
    // same, and the next frames show the truth; only the note records the doubt.
    if (!(ok.is_boolean() && ok.get<bool>())) {
        if (params.error_text_note && error.is_string())
            flow.note = error.get<std::string>();
        else
            flow.note = std::string(params.uncertain_note);
    }
    json::Value event = action_event(object, label, false);
    event["ok"] = ok;
    event["error"] = error;
    return event;
}

// Clears a leftover exit dialogue or open menu. An empty result means the screen needs no cleaning
// and the caller may go on; a filled one ends the step, even when it holds no event. It needs a
// passed gate.
std::optional<StepEvent> run_screen_clean_up(RunChainObject& object, const ChainStep& step) {
    RunFlow& flow = object.run_flow();
    const RunScreen& run = *step.context.game_state.run_controls;
    if (run.cancel_exit) {
        flow.state = "recovering_screen";
        return tap_run_control(object, "cancel_exit", *run.cancel_exit, RunPhase::first, step);
    }
    if (run.battle_visible && run.menu_open) {
        object.on_closing_menu();
        flow.state = "closing_run_menu";
        if (run.menu)
            return tap_run_control(object, "close_menu", *run.menu, RunPhase::first, step);
        // The menu is open but its control was not read. The filled result without an event still
        // stops the caller from working on a covered battle.
        return StepEvent{};
    }
    return std::nullopt;
}

StepEvent run_chain_phase(RunChainObject& object, const ChainStep& step) {
    RunFlow& flow = object.run_flow();
    const RunScreen& run = *step.context.game_state.run_controls;
    flow.state = std::string(run_phase_name(object.flow_params(), flow.phase));
    switch (flow.phase) {
        case RunPhase::opening_run_menu:
            return opening_run_menu(object, run, step);
        case RunPhase::exiting_battle:
            return exiting_battle(object, run, step);
        case RunPhase::surrendering_run:
            return surrendering_run(object, run, step);
        case RunPhase::restarting_run:
            return restarting_run(object, run, step);
        case RunPhase::confirming_new_run:
            return confirming_new_run(object, run, step);
        case RunPhase::recovering_screen:
            return recovering_screen(object, run, step);
        // These phases belong to the object itself; here they get just their state name and no
        // action.
        case RunPhase::first:
        case RunPhase::confirming:
        case RunPhase::effect_running:
            break;
    }
    return std::nullopt;
}

}  // namespace corvane::automations

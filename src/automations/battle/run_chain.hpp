#pragma once
// The run exit and restart chain that farm_demon_mode and farm_nuke share: open the run menu, exit,
// surrender, restart, see the new run; each tap waits for its control seen twice in place and is
// bound to the epoch its reply reports. Written once over RunChainObject; where the two objects
// differ, RunFlowParams says how.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "automations/automation.hpp"
#include "automations/frame.hpp"
#include "automations/input_port.hpp"
#include "common/clock.hpp"
#include "common/geometry.hpp"
#include "common/target.hpp"
#include "game_state/frame_geometry.hpp"
#include "game_state/game_state.hpp"

namespace corvane::automations {

// The flow's phases. The first phase waits for the ability, the confirming phase confirms its
// effect, effect_running (the Demon Mode object only) waits for the effect to end; the rest are
// the chain's.
enum class RunPhase {
    first,
    confirming,
    effect_running,
    opening_run_menu,
    exiting_battle,
    surrendering_run,
    restarting_run,
    confirming_new_run,
    recovering_screen,
};

// The control last sighted by a tap or a confirmation, in frame pixels.
struct ControlEvidence {
    std::string label;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t count = 0;  // consecutive sightings

    friend bool operator==(const ControlEvidence&, const ControlEvidence&) = default;
};

// An object's own confirmation timer: the first and the number of consecutive sightings.
struct SightingTimer {
    std::optional<common::MonoTime> since;
    std::uint32_t count = 0;
};

struct RunFlow {
    RunPhase phase = RunPhase::first;
    std::string state;  // what the status shows under "state"
    std::string note;   // the last recovery's reason, an input warning or a hint
    common::MonoTime phase_since;
    std::optional<game_state::FrameGeometry> last_frame;  // the snapshot frame last stepped
    std::optional<FrameSize> frame_size;                  // the size of this flow's frames
    std::optional<std::uint64_t> awaited_epoch;           // reported by the last dispatched tap
    std::optional<std::int64_t> run_wave;                 // last seen in the current run
    std::optional<ControlEvidence> evidence;
    std::optional<common::MonoTime> last_input_at;
    std::optional<common::MonoTime> flow_started_at;  // the exit and restart navigation began
    std::optional<common::MonoTime> screen_missing_since;
    std::optional<common::MonoTime> recovery_until;  // end of the hold-off after a recovery
    SightingTimer sighting;
};

// The recovery reasons, exactly as the status and the events carry them.
struct RecoveryMessages {
    std::string_view missing_screen;
    std::string_view frame_size;
    std::string_view other_input;
    std::string_view lower_wave;
    std::string_view time_out;
    std::string_view not_dispatched;
    std::string_view invalid_bounds;  // empty where a box outside the frame only drops evidence
    std::string_view no_restart;      // opening_run_menu without the effect
    std::string_view no_exit;         // exiting_battle without it; empty: no check
    std::string_view no_surrender;    // surrendering_run without it; empty: no check
};

// When the gate's input check abandons the flow after another input.
enum class InputCheckRecovers {
    in_flow_or_confirming,         // flow_started_at set, or the confirming phase
    outside_first_and_recovering,  // any phase but the first and recovering_screen
};

// What the results rule does to flow_started_at.
enum class ResultsStart {
    replace,     // now, replacing an earlier instant
    when_unset,  // now only when not yet set
};

// Which object's chain forms apply: the authorisation, the new run's control, recovering_screen
// with the menu closed, and the Demon Mode object's return to effect_running when the effect
// shows again while opening the menu.
enum class ChainForm { demon_mode, farm_nuke };

struct RunFlowParams {
    std::string_view action_event;
    std::string_view recovery_event;
    std::string_view first_phase_name;
    std::string_view confirming_phase_name;
    std::string_view effect_running_name;  // empty where the phase does not exist
    bool confidence_check;                 // the target must reach match_threshold()
    bool error_text_note;                  // a reply's text "error" becomes the note
    std::string_view uncertain_note;       // the note of a reply not "ok" true otherwise
    bool input_check_first;                // the gate's input check before its wave check
    bool input_check_clears_sighting;
    InputCheckRecovers input_check;
    bool missing_screen_counts_effect;  // the 8-second rule also recovers with the effect flag
    ResultsStart results_start;
    ChainForm chain;
    RecoveryMessages messages;
};

extern const RunFlowParams demon_mode_flow_params;
extern const RunFlowParams farm_nuke_flow_params;

// The phase's name under params: the state a phase's code shows.
std::string_view run_phase_name(const RunFlowParams& params, RunPhase phase);

// What an object hands the chain.
class RunChainObject {
public:
    virtual ~RunChainObject() = default;

    virtual const RunFlowParams& flow_params() const = 0;
    virtual std::string_view flow_automation() const = 0;  // "automation" in every event
    virtual RunFlow& run_flow() = 0;
    virtual InputPort& flow_port() = 0;
    virtual double tap_interval_secs() const = 0;
    virtual double match_threshold() const = 0;  // read only with confidence_check
    virtual bool effect_flag() const = 0;
    virtual bool results_rule_applies() const = 0;
    // The chain's phases may act on this run.
    virtual bool chain_authorised() const = 0;
    virtual common::Duration recovery_hold_off() const = 0;
    // A recovery goes to recovering_screen (else the first phase); `had_flow`: flow_started_at was
    // set before it.
    virtual bool recovers_to_screen(bool had_flow) const = 0;
    virtual void reset_flow(common::MonoTime now) = 0;
    // The new run's control was confirmed (never in a dry run).
    virtual StepEvent end_cycle(common::MonoTime now) = 0;
    // The 8-second rule's time ran out (before any recovery it starts).
    virtual void on_screen_unavailable() {}
    // The clean-up is about to close an open run menu.
    virtual void on_closing_menu() {}
};

// One tick as the chain sees it: the step's context and the instant the tick read.
struct ChainStep {
    const StepContext& context;
    common::MonoTime now;
};

// True when this sighting confirms the previous one: the same label and every edge within
// min(width, height) / 15 of the recorded box (never below 3), the tolerance of the new box. The
// sighting is always recorded.
bool track_control_evidence(RunFlow& flow, std::string_view label, const common::Bounds& box);

// Enters `phase` now, dropping the evidence and the sighting timer's instant.
void set_flow_phase(RunFlow& flow, RunPhase phase, common::MonoTime now);

// At least the larger of 45 s and 5 x interval + 15 s has passed since `started`.
bool flow_timed_out(double interval_secs, common::MonoTime started, common::MonoTime now);

// Abandons the flow with `reason`: the object's reset, the phase its row gives, the hold-off, the
// note and state "recovering_screen"; answers the recovery event.
json::Value enter_run_recovery(RunChainObject& object, std::string_view reason,
                               common::MonoTime now);

// No usable battle screen: after 8 s a recovery when the flow holds something to release.
StepEvent apply_missing_screen_rule(RunChainObject& object, common::MonoTime now);

// on_capture_lost: the evidence and the sighting timer dropped, then the 8-second rule.
StepEvent run_chain_capture_lost(RunChainObject& object, common::MonoTime now);

// The gate's verdict: go on to the phase code, or end the tick with `event`.
struct GateResult {
    bool proceed = false;
    StepEvent event;
};

// Freshness, the same frame, geometry, the wave and input checks, the time-out, the battle screen
// and the results rule.
GateResult run_battle_frame_gate(RunChainObject& object, const ChainStep& step);

// The guarded tap of a control: the tap interval, the confidence and box checks, two sightings in
// place, then one tap at the box's centre with the frame's epoch; a dispatched tap binds the flow
// to the reply's epoch and enters `next`. Answers the action or recovery event, or none.
StepEvent tap_run_control(RunChainObject& object, std::string_view label,
                          const common::Target& target, RunPhase next, const ChainStep& step);

// The opening of the first phase of a farming cycle: an exit dialog cancelled, an open menu
// closed. None when the first phase's own code goes on.
std::optional<StepEvent> run_screen_clean_up(RunChainObject& object, const ChainStep& step);

// The code of the chain phases opening_run_menu to recovering_screen.
StepEvent run_chain_phase(RunChainObject& object, const ChainStep& step);

}  // namespace corvane::automations

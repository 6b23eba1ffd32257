/*
 * Drives a visit to the missions pages as a state machine that sends at most one input per tick.
 * tick() loads the device's stored progress, applies the time limits, drops unusable or repeated
 * frames and then hands the screen to the handler of the current stage: menu, daily list, weekly
 * ribbon, return. Outside dry runs, a claim or skip tap goes out only after its intent is stored;
 * the proof stages clear that intent once a later screen shows the result, and after a reload a
 * live intent leads back to its proof stage instead of a new tap. Trouble goes through
 * recover_missions_visit() into the return, and end_missions_visit() starts the cooldown.
 */
#include "automations/claims/claim_daily_missions.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "automations/durations.hpp"
#include "automations/registry_table.hpp"
#include "json/field_writers.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;
using missions::MissionsScreen;
using missions::RewardState;
using missions::WeeklyReward;
using missions_intent::Daily;
using missions_intent::Weekly;

// Counted from frame.return_started, which is set once per return, so further exit taps or
// recoveries do not extend it.
constexpr common::Duration missions_return_limit = 30s;
// Wall-clock seconds of the stored intent's age. At exactly 20 the proof stages still wait; at 21
// they give up.
constexpr std::int64_t missions_proof_limit_secs = 20;
// Upward and downward swipes of a visit share this budget. Using it up moves on to the weekly
// rewards and does not end the visit.
constexpr std::uint32_t most_daily_scrolls = 20;
// Shared by the search for the first milestone, the forward scan and the scrolls during a weekly
// proof. Using it up sends the visit into recovery.
constexpr std::uint32_t most_weekly_scrolls = 12;
constexpr std::int32_t missions_swipe_ms = 350;

constexpr std::string_view interrupted_reason =
    "Other input interrupted missions; returning without replaying reward taps";
constexpr std::string_view daily_unconfirmed_reason =
    "Daily claim was not confirmed; ending this visit without replaying it";
constexpr std::string_view weekly_unconfirmed_reason =
    "Weekly claim was not confirmed; leaving ambiguous reward inputs untouched";
constexpr std::string_view return_timed_out_note = "Return navigation timed out; released input";

// The lookup is dereferenced directly, so claim_values() has to know this automation's id before
// an object can be constructed.
const ClaimValues& missions_values() {
    return *claim_values(claim_daily_missions_id);
}

// Stands in when the state carries no missions data, so that the stages can work on a reference.
// With nothing recognised on it, a running visit ends up in handle_unrecognised_missions_screen().
const MissionsScreen& empty_missions_screen() {
    static const MissionsScreen empty;
    return empty;
}

// False when the timer is not running or `now` lies before its start. The limit itself counts as
// reached: started at 10 s with a limit of 30 s, it is true from 40 s on.
bool reached(std::optional<common::MonoTime> since, common::MonoTime now, common::Duration limit) {
    return since && now >= *since && now - *since >= limit;
}

// Not the plain opposite of reached(): a timer that is not running is neither reached nor younger.
bool younger(std::optional<common::MonoTime> since, common::MonoTime now, common::Duration limit) {
    return since && !reached(since, now, limit);
}

// The pointer refers into `reply` and is valid only while that value lives unchanged.
const json::Value* reply_member(const json::Value& reply, std::string_view key) {
    if (!reply.is_object())
        return nullptr;
    const auto found = reply.find(std::string(key));
    return found == reply.end() ? nullptr : &*found;
}

// Null means that the milestone is not among the rewards now visible, which the callers take as a
// reason to scroll. The pointer refers into `rewards`.
const WeeklyReward* reward_with(const std::vector<WeeklyReward>& rewards, std::uint32_t milestone) {
    for (const WeeklyReward& reward : rewards)
        if (reward.milestone == milestone)
            return &reward;
    return nullptr;
}

// The caller adds the detail that belongs to the kind: the new completed count for a daily claim,
// the milestone for a weekly one.
json::Value confirmed_event(std::string_view kind) {
    json::Value event = json::Value::object();
    json::write_json_field_str(event, "event", "missions_reward_confirmed");
    json::write_json_field_str(event, "automation", claim_daily_missions_id);
    json::write_json_field_str(event, "kind", kind);
    return event;
}

}  // namespace

// Returns the first match in list order. With 12 missions completed and rewards 5 claimed, 10
// available and 15 available, the answer is 10; if 10 is in `unconfirmed`, there is none, because
// 15 exceeds 12. An unreadable completed count gives no answer either.
std::optional<WeeklyReward> next_available_milestone(const std::vector<WeeklyReward>& rewards,
                                                     const std::set<std::uint32_t>& unconfirmed,
                                                     std::optional<std::uint32_t> completed) {
    if (!completed)
        return std::nullopt;
    for (const WeeklyReward& reward : rewards) {
        if (reward.state == RewardState::available && !unconfirmed.contains(reward.milestone) &&
            reward.milestone <= *completed)
            return reward;
    }
    return std::nullopt;
}

ClaimDailyMissions::ClaimDailyMissions(std::shared_ptr<common::Clock> clock,
                                       std::shared_ptr<InputPort> port,
                                       std::shared_ptr<ClaimStore> store)
    : frame(missions_values()),
      clock_(std::move(clock)),
      port_(std::move(port)),
      store_(std::move(store)) {}

std::string_view ClaimDailyMissions::id() const {
    return claim_daily_missions_id;
}

std::string_view ClaimDailyMissions::description() const {
    return registry_description(claim_daily_missions_id).value_or("");
}

// Once a return has begun only its own limit counts, even if the visit window is still open.
// Before that, a screen this flow opened but cannot recognise keeps the automation busy beyond the
// visit window.
bool ClaimDailyMissions::busy() {
    const common::MonoTime now = clock_->now_mono();
    if (frame.return_started)
        return younger(frame.return_started, now, missions_return_limit);
    return younger(frame.visit_started, now, frame.values->visit_window) ||
           (frame.leave.entered_by_flow && frame.leave.unrecognised_since.has_value());
}

bool ClaimDailyMissions::wants_to_run() {
    return claim_wants_to_run(frame, busy(), clock_->now_mono());
}

// Resets only on a real change, so setting the same value again leaves a running visit and its
// loaded progress alone.
void ClaimDailyMissions::set_enabled(bool enabled) {
    if (enabled != frame.enabled)
        reset();
    frame.enabled = enabled;
}

json::Value ClaimDailyMissions::settings_schema() {
    return claim_settings_schema(*frame.values, frame.settings);
}

void ClaimDailyMissions::apply_settings(const json::Value& settings) {
    apply_claim_settings(*frame.values, settings, frame.settings);
}

StepEvent ClaimDailyMissions::tick(const StepContext& context) {
    return step_daily_missions(context);
}

StepEvent ClaimDailyMissions::on_capture_lost(const std::string&, bool) {
    return missions_capture_lost();
}

void ClaimDailyMissions::reset() {
    reset_missions();
}

// Callers tap or accept a proof only on true. On false they end the tick and leave the guard as it
// is, so that the next frame can continue the sighting.
bool ClaimDailyMissions::stable_missions_target(std::string_view label,
                                                const common::Bounds& bounds) {
    return frame.guard.sight(label, bounds);
}

// Sends the input and moves to `next`. The timers depend on the stage the input starts from, so
// they are set before `stage` changes; a dry run changes neither.
json::Value ClaimDailyMissions::send_missions_input(const InputContext& input,
                                                    const adb::InputAction& action,
                                                    MissionsStage next) {
    const common::MonoTime now = clock_->now_mono();
    if (!input.dry_run) {
        // Taps from these two stages open the menu or the missions page, so from here on the flow
        // counts as the one that has to leave again.
        if (stage == MissionsStage::idle || stage == MissionsStage::menu_tapped)
            frame.leave.entered_by_flow = true;
        // Starts the entry timer that makes tick() wait for the missions page. Swipes within the
        // daily list also have daily_list as their next stage, but they start from daily_list and
        // do not set it.
        if (stage == MissionsStage::menu_tapped && next == MissionsStage::daily_list) {
            entry_tapped_at = now;
        } else if (next == MissionsStage::returning) {
            start_return(now);
        }
    }
    ClaimInputOutcome outcome = claim_input(frame, *port_, input, action, now);
    if (!outcome.reply)
        return std::move(outcome.event);  // a dry run: nothing moves on
    // The stage advances even when the reply reports a failure. The input may still have reached
    // the device, so the next stage judges fresh screens instead of sending it again.
    stage = next;
    const json::Value* ok = reply_member(*outcome.reply, "ok");
    // Only a boolean `ok` of true counts as success. A missing or differently typed member is
    // treated as uncertain and leaves a note, preferably the reply's own error text.
    if (ok == nullptr || !ok->is_boolean() || !ok->get<bool>()) {
        const json::Value* error = reply_member(*outcome.reply, "error");
        frame.note = error != nullptr && error->is_string()
                         ? error->get<std::string>()
                         : std::string("Input result uncertain; checking fresh screen");
    }
    return std::move(outcome.event);
}

// The common way out on failure. It leaves the pending intent alone, so returning_stage() can
// still skip the splash of a recent weekly claim, and it keeps a return clock that is already
// running.
json::Value ClaimDailyMissions::recover_missions_visit(std::string reason) {
    stage = MissionsStage::returning;
    entry_tapped_at.reset();
    if (!frame.return_started)
        frame.return_started = clock_->now_mono();
    frame.guard.clear();
    frame.note = std::move(reason);
    frame.state = "recovering_screen";
    return claim_recovery_event(*frame.values, frame.note);
}

// Resets what belongs to one visit. The claim totals and the pending intent are kept. Scanning
// starts towards the top, because the list may have been left at any position.
void ClaimDailyMissions::begin_missions_visit(common::MonoTime now) {
    frame.visit_started = now;
    seeking_top = true;
    scroll_pending = false;
    layout_watched.reset();
    layout_repeats = 0;
    daily_scrolls = 0;
    weekly_scrolls = 0;
    weekly_milestones_seen.clear();
    unconfirmed_milestones.clear();
    frame.note.clear();
}

// Gives up the screen and starts the cooldown. progress_device stays set, so the next tick does
// not load the progress again; the note also stays, and callers with something to say set it
// afterwards.
void ClaimDailyMissions::end_missions_visit(common::MonoTime now) {
    stage = MissionsStage::idle;
    frame.visit_started.reset();
    frame.leave.unrecognised_since.reset();
    entry_tapped_at.reset();
    frame.return_started.reset();
    frame.leave.leave_attempts = 0;
    frame.leave.away_count = 0;
    frame.leave.entered_by_flow = false;
    frame.expected_epoch.reset();
    frame.guard.clear();
    // The interval counts from the end of the visit, not from its start. The addition saturates,
    // so a very large configured interval cannot wrap into the past.
    frame.next_check_at = common::saturating_add(
        now,
        duration_from_secs(frame.settings.check_interval_secs, frame.values->check_interval.value));
    frame.state = "cooldown";
}

void ClaimDailyMissions::start_return(common::MonoTime now) {
    // tick() checks the entry timer before it dispatches the stage, so one left running would hold
    // back the return.
    entry_tapped_at.reset();
    if (!frame.return_started)
        frame.return_started = now;
}

// Called as soon as a screen is recognised, so that a later unreadable spell starts with fresh
// attempts. entered_by_flow is kept, because the flow still has a screen to leave.
void ClaimDailyMissions::clear_unrecognised() {
    frame.leave.unrecognised_since.reset();
    frame.leave.leave_attempts = 0;
    frame.leave.away_count = 0;
}

// Clears the progress in memory only; the stored record stays. As the loaded device is forgotten
// too, the next tick reads the record again and can resume from it.
void ClaimDailyMissions::reset_missions() {
    reset_claim_frame(frame);  // the loaded device, timers, guard, leave tracker, state and note
    progress = MissionsProgress{};
    stage = MissionsStage::idle;
    entry_tapped_at.reset();
    scroll_pending = false;
    layout_watched.reset();
    layout_repeats = 0;
    weekly_milestones_seen.clear();
    unconfirmed_milestones.clear();
}

json::Value ClaimDailyMissions::missions_status() const {
    json::Value status = json::Value::object();
    json::write_json_field_text(status, "state", frame.state);
    json::write_json_field_text(status, "note", frame.note);
    // Neither a new visit nor a reset clears the two counters, so they cover the lifetime of this
    // object.
    json::write_json_field_u64(status, "rewards", daily_claims + weekly_claims);
    json::write_json_field_u64(status, "daily_claims", daily_claims);
    json::write_json_field_u64(status, "weekly_claims", weekly_claims);
    json::Value seen = json::Value::array();
    for (const std::uint32_t milestone : weekly_milestones_seen)
        seen.push_back(milestone);
    json::write_json_field_value(status, "weekly_milestones_seen", std::move(seen));
    json::write_json_field_u32(status, "daily_scrolls", daily_scrolls);
    json::write_json_field_u32(status, "weekly_scrolls", weekly_scrolls);
    ser_field_missions_pending(status, "pending", progress.pending);
    return status;
}

json::Value ClaimDailyMissions::status_snapshot() {
    return missions_status();
}

// Scrolls towards earlier milestones when `back` is set, otherwise towards later ones. Without a
// visible ribbon nothing is sent and nothing is counted.
StepEvent ClaimDailyMissions::scroll_weekly_ribbon(const InputContext& input,
                                                   const MissionsScreen& screen, bool back) {
    if (weekly_scrolls >= most_weekly_scrolls)
        return recover_missions_visit("Weekly ribbon scan reached its limit; will recheck later");
    if (!screen.weekly_ribbon)
        return std::nullopt;
    if (!input.dry_run)
        ++weekly_scrolls;
    frame.state = back ? "seeking_first_weekly_reward" : "scanning_weekly_rewards";
    const common::Bounds& ribbon = *screen.weekly_ribbon;
    const std::int32_t y = ribbon.y + ribbon.height / 2;
    // The swipe covers the middle three fifths of the ribbon. With x = 100 and width = 500 it runs
    // between 200 and 500: left to right to bring back earlier rewards, right to left for later
    // ones.
    const std::int32_t near = ribbon.x + ribbon.width / 5;
    const std::int32_t far = ribbon.x + 4 * ribbon.width / 5;
    const adb::Swipe swipe = back ? adb::Swipe{near, y, far, y, missions_swipe_ms}
                                  : adb::Swipe{far, y, near, y, missions_swipe_ms};
    // Passes the current stage as the next one, so a scroll during a proof stays in that proof.
    return send_missions_input(input, swipe, stage);
}

// Handles screens on which the current stage can do nothing. Back in the game, the visit ends;
// otherwise the leave tracker decides whether to wait, let go or try an exit control now.
StepEvent ClaimDailyMissions::handle_unrecognised_missions_screen(
    const InputContext& input, const game_state::GameState& state, common::MonoTime now) {
    if (away_from_screen(frame.leave, state, frame.values->own_scenes)) {
        end_missions_visit(now);
        frame.note = "Missions screen is no longer open; back in the game";
        return std::nullopt;
    }
    // Every answer but leave_now returns from here. Release and give_up both end the visit, but
    // only give_up reports a recovery event.
    switch (leave_retry_due(frame.leave, now)) {
        case LeaveAnswer::wait:
            return std::nullopt;
        case LeaveAnswer::release:
            end_missions_visit(now);
            frame.note =
                "Missions screen was not recognized and was not opened by this flow; releasing "
                "input";
            return std::nullopt;
        case LeaveAnswer::give_up: {
            end_missions_visit(now);
            frame.note =
                "Could not leave the Missions screen; releasing input. Please check the game";
            return claim_recovery_event(*frame.values, frame.note);
        }
        case LeaveAnswer::leave_now:
            break;
    }
    frame.state = "returning_to_game";
    const MissionsScreen* screen = state.missions ? &*state.missions : nullptr;
    const common::Target* exit = nullptr;
    if (screen != nullptr)
        exit = screen->settings_close   ? &*screen->settings_close
               : screen->return_to_game ? &*screen->return_to_game
                                        : nullptr;
    if (exit == nullptr) {
        frame.note = "Missions screen was not recognized and no exit control is visible; waiting";
        return std::nullopt;
    }
    frame.note = "Missions screen was not recognized; leaving it to return to the game";
    const BoxCentre centre = box_centre(exit->bounds);
    // Unlike the other taps, this one does not ask for a stable target; the leave tracker decides
    // when it may go out. Moving to returning also starts the return clock, which bounds further
    // attempts.
    return send_missions_input(input, adb::Tap{centre.x, centre.y}, MissionsStage::returning);
}

// Also called by tick() for unusable frames, so the time limits keep working without a readable
// screen. No input is sent from here.
StepEvent ClaimDailyMissions::missions_capture_lost() {
    const common::MonoTime now = clock_->now_mono();
    // Checked before the return limit: a late entry tap first has to become a return, and that
    // return then gets its own full time.
    if (reached(entry_tapped_at, now, frame.values->entry_limit))
        return recover_missions_visit(
            "Entry was not confirmed before capture loss; returning when a fresh screen is "
            "available");
    if (reached(frame.return_started, now, missions_return_limit)) {
        end_missions_visit(now);
        frame.note = std::string(return_timed_out_note);
        return std::nullopt;
    }
    frame.guard.clear();
    // Without a screen there is nothing to navigate, so the visit ends at once. With a usable
    // frame tick() changes to the returning stage instead.
    if (reached(frame.visit_started, now, frame.values->visit_window))
        end_missions_visit(now);
    return std::nullopt;
}

// Reads the device's stored progress and, if a live intent is pending, resumes at the proof of
// that claim rather than at the claim itself.
StepEvent ClaimDailyMissions::load_progress(const std::string& device, common::MonoTime now,
                                            common::WallTime wall) {
    auto loaded = load_missions_progress(*store_, device);
    if (!loaded)
        return recover_missions_visit(std::move(loaded).error());
    progress = std::move(*loaded);
    // Set only after a successful read, so a failed one is tried again on the next tick.
    frame.progress_device = device;
    if (!progress.pending)
        return std::nullopt;
    // An intent this old can no longer be proved. It is removed from the store as well, and the
    // visit logic starts over from the controls on the screen.
    if (intent_expired_at_load(progress, wall)) {
        if (auto cleared = store_missions_progress(*store_, device, std::nullopt, wall, progress);
            !cleared)
            return recover_missions_visit(std::move(cleared).error());
        frame.note = "Previous mission attempt expired; checking current controls again";
        return std::nullopt;
    }
    if (std::holds_alternative<Daily>(*progress.pending))
        stage = MissionsStage::daily_claim_sent;
    else
        stage = std::get<Weekly>(*progress.pending).skip_sent ? MissionsStage::weekly_skip_sent
                                                              : MissionsStage::weekly_claim_sent;
    // Starts the visit window for the resumed proof, so that it too is bounded by the timeout and
    // reported as busy.
    frame.visit_started = now;
    return std::nullopt;
}

// The order matters: progress first, then the return limit, then the checks of the frame, and only
// then the stages. An early return therefore skips the input but not the limits before it.
StepEvent ClaimDailyMissions::step_daily_missions(const StepContext& context) {
    const common::MonoTime now = clock_->now_mono();
    const common::WallTime wall = clock_->now_wall();
    const game_state::GameState& state = context.game_state;

    if (frame.progress_device != context.adb_device) {
        if (StepEvent event = load_progress(context.adb_device, now, wall))
            return event;
    }

    // Comes before the frame check so that a return also times out while no usable frame arrives.
    // start_return() leaves a running clock unchanged.
    if (stage == MissionsStage::returning) {
        start_return(now);
        if (reached(frame.return_started, now, missions_return_limit)) {
            end_missions_visit(now);
            frame.note = std::string(return_timed_out_note);
            return std::nullopt;
        }
    }

    if (!usable_claim_frame(context.frame, state, port_->current_input_epoch(), now)) {
        frame.guard.clear();
        frame.state = "waiting_for_fresh_screen";
        return missions_capture_lost();
    }

    // Handling the same frame twice would count as a second sighting of a target or a second look
    // at a layout, although the screen gave no new evidence.
    if (frame.last_frame == state.frame)
        return std::nullopt;
    frame.last_frame = state.frame;

    // An unexpected epoch means that other input came in between, so the screen may not be the
    // result of our tap. The flow no longer claims to have opened it and goes to the return
    // without repeating anything.
    if (frame.expected_epoch && *frame.expected_epoch != context.frame.input_epoch) {
        frame.expected_epoch.reset();
        frame.leave.entered_by_flow = false;
        return recover_missions_visit(std::string(interrupted_reason));
    }

    // Clearing visit_started makes this fire once; from then on the return limit applies. The tick
    // continues, so the returning stage can already act on this frame.
    if (reached(frame.visit_started, now, frame.values->visit_window)) {
        frame.visit_started.reset();
        stage = MissionsStage::returning;
        start_return(now);
        frame.guard.clear();
        frame.note = "Missions visit timed out; leaving through current return controls";
    }

    if (!state.missions && stage == MissionsStage::idle) {
        frame.guard.clear();
        return std::nullopt;
    }
    const MissionsScreen& screen = state.missions ? *state.missions : empty_missions_screen();

    // Placed after the timeouts, so a pause between inputs delays actions but not the limits.
    if (frame.next_action_at && now < *frame.next_action_at)
        return std::nullopt;

    // After the entry tap, wait until the missions page shows. Until then the old menu may still
    // be visible, and no stage should act on it.
    if (entry_tapped_at) {
        if (screen.in_missions) {
            entry_tapped_at.reset();
        } else if (!reached(entry_tapped_at, now, frame.values->entry_limit)) {
            frame.guard.clear();
            return std::nullopt;
        } else {
            return recover_missions_visit(
                "Entry tap did not open the expected page; returning to the game");
        }
    }

    const InputContext input = input_context(context);
    const Step step{input, screen, now, wall};
    switch (stage) {
        case MissionsStage::idle:
            clear_unrecognised();
            return idle_stage(step);
        case MissionsStage::returning:
            // Being on the missions page is not enough here: without its return control there is
            // no way to act, so the leave handling takes over.
            if (screen.menu || screen.reward_skip ||
                (screen.in_missions && screen.return_to_game)) {
                clear_unrecognised();
                return returning_stage(step);
            }
            return handle_unrecognised_missions_screen(input, state, now);
        default:
            break;
    }
    // The remaining stages need at least one known mark of the menu, the missions page or a reward
    // popup.
    if (!(screen.in_missions || screen.menu_open || screen.menu || screen.reward_skip))
        return handle_unrecognised_missions_screen(input, state, now);
    clear_unrecognised();
    switch (stage) {
        case MissionsStage::menu_tapped:
            return menu_tapped_stage(step);
        case MissionsStage::daily_list:
            return daily_list_stage(step);
        case MissionsStage::daily_claim_sent:
            return daily_proof_stage(step);
        case MissionsStage::weekly_start:
        case MissionsStage::weekly_scan:
            return weekly_ribbon_stage(step);
        case MissionsStage::weekly_claim_sent:
        case MissionsStage::weekly_skip_sent:
            return weekly_proof_stage(step);
        default:
            return std::nullopt;
    }
}

StepEvent ClaimDailyMissions::idle_stage(const Step& step) {
    const MissionsScreen& screen = step.screen;
    // The cooldown also applies when the player has the missions page open.
    if (frame.next_check_at && step.now < *frame.next_check_at) {
        frame.state = "cooldown";
        return std::nullopt;
    }
    // In this stage no claim of ours is in progress, so the popup is left to whoever opened it.
    if (screen.reward_skip) {
        frame.state = "waiting_for_reward_context";
        frame.note = "Reward popup was not opened by this mission flow";
        return std::nullopt;
    }
    // The page is already open, so the visit starts without a menu tap and entered_by_flow is not
    // set.
    if (screen.in_missions) {
        begin_missions_visit(step.now);
        stage = MissionsStage::daily_list;
        return std::nullopt;
    }
    if (screen.menu_open) {
        if (screen.missions_notification) {
            begin_missions_visit(step.now);
            stage = MissionsStage::menu_tapped;
        } else {
            frame.guard.clear();
        }
        return std::nullopt;
    }
    if (screen.menu && screen.menu_notification) {
        frame.state = "confirming_menu_notification";
        if (!stable_missions_target("menu", screen.menu->bounds))
            return std::nullopt;
        // A dry run does not leave the idle stage, so it must not start a visit window either. In
        // a real run the visit starts before the tap, which thus falls within the window.
        if (!step.input.dry_run)
            begin_missions_visit(step.now);
        const BoxCentre centre = box_centre(screen.menu->bounds);
        return send_missions_input(step.input, adb::Tap{centre.x, centre.y},
                                   MissionsStage::menu_tapped);
    }
    return std::nullopt;
}

StepEvent ClaimDailyMissions::menu_tapped_stage(const Step& step) {
    const MissionsScreen& screen = step.screen;
    if (screen.in_missions) {
        stage = MissionsStage::daily_list;
        frame.guard.clear();
        return std::nullopt;
    }
    // The menu badge was for something other than missions. The open menu still has to be closed,
    // which the returning stage does.
    if (screen.menu_open && !screen.missions_notification) {
        stage = MissionsStage::returning;
        start_return(step.now);
        return std::nullopt;
    }
    if (screen.menu_open && screen.missions_entry) {
        frame.state = "opening_daily_missions";
        if (!stable_missions_target("entry", screen.missions_entry->bounds))
            return std::nullopt;
        const BoxCentre centre = box_centre(screen.missions_entry->bounds);
        return send_missions_input(step.input, adb::Tap{centre.x, centre.y},
                                   MissionsStage::daily_list);
    }
    // The menu is still closed after our tap. The visit ends and the button is not tapped again
    // before the next check.
    if (!screen.menu_open)
        end_missions_visit(step.now);
    return std::nullopt;
}

// The intent has to be stored before the tap. If storing fails, no tap goes out; if the program
// stops after the tap, the next load finds the intent and looks for proof instead of claiming
// twice.
StepEvent ClaimDailyMissions::intent_then_tap(const Step& step, MissionsPending intent,
                                              const common::Bounds& bounds, MissionsStage next) {
    if (!step.input.dry_run) {
        if (auto stored = store_missions_progress(*store_, step.input.adb_device, std::move(intent),
                                                  step.wall, progress);
            !stored)
            return recover_missions_visit(std::move(stored).error());
    }
    const BoxCentre centre = box_centre(bounds);
    return send_missions_input(step.input, adb::Tap{centre.x, centre.y}, next);
}

StepEvent ClaimDailyMissions::daily_list_stage(const Step& step) {
    const MissionsScreen& screen = step.screen;
    if (!screen.in_missions) {
        frame.guard.clear();
        return std::nullopt;
    }
    if (screen.daily_claim) {
        // The proof compares the completed count before and after the claim, so without a readable
        // count there must be no tap.
        if (!screen.completed) {
            frame.guard.clear();
            frame.state = "waiting_for_mission_progress";
            return std::nullopt;
        }
        frame.state = "claiming_daily_missions";
        if (!stable_missions_target("daily", screen.daily_claim->bounds))
            return std::nullopt;
        if (!step.input.dry_run) {
            if (auto stored = store_missions_progress(
                    *store_, step.input.adb_device, Daily{*screen.completed}, step.wall, progress);
                !stored)
                return recover_missions_visit(std::move(stored).error());
        }
        // Claiming can change the list, so the layout remembered from the last swipe is no longer
        // a valid comparison.
        scroll_pending = false;
        layout_watched.reset();
        layout_repeats = 0;
        const BoxCentre centre = box_centre(screen.daily_claim->bounds);
        return send_missions_input(step.input, adb::Tap{centre.x, centre.y},
                                   MissionsStage::daily_claim_sent);
    }
    if (daily_scrolls >= most_daily_scrolls) {
        stage = MissionsStage::weekly_start;
        frame.note = "Daily list scan reached its limit; continuing with weekly rewards";
        return std::nullopt;
    }
    if (!scroll_pending)
        return daily_swipe(step);
    // After a swipe the list may still be moving, so its layout must be the same on two handled
    // frames in a row. With layouts 9, 8, 8 the third frame settles it at 8.
    if (!layout_watched || *layout_watched != screen.daily_layout) {
        layout_watched = screen.daily_layout;
        layout_repeats = 1;
        return std::nullopt;
    }
    if (++layout_repeats < 2)
        return std::nullopt;
    // A settled layout equal to the one before the swipe means the end of the list. If it was 7
    // before and is 7 again, the first such end is the top and turns the scan downwards; the next
    // is the bottom and leads to the weekly rewards.
    const bool moved = *layout_watched != layout_before_scroll;
    scroll_pending = false;
    layout_watched.reset();
    layout_repeats = 0;
    if (moved)
        return daily_swipe(step);
    if (!seeking_top) {
        stage = MissionsStage::weekly_start;
        return std::nullopt;
    }
    seeking_top = false;
    return daily_swipe(step);
}

// Remembers the layout before swiping so that daily_list_stage() can tell whether the list moved.
// Without a viewport nothing is marked as pending, and the next frame tries again.
StepEvent ClaimDailyMissions::daily_swipe(const Step& step) {
    const MissionsScreen& screen = step.screen;
    if (!screen.daily_viewport)
        return std::nullopt;
    if (!step.input.dry_run) {
        scroll_pending = true;
        layout_before_scroll = screen.daily_layout;
        ++daily_scrolls;
    }
    frame.state = seeking_top ? "seeking_first_daily_mission" : "scanning_daily_missions";
    const common::Bounds& view = *screen.daily_viewport;
    // For a viewport at x = 0, y = 100, 600 wide and 1000 high, the swipe runs at x = 50 between y
    // = 300 and y = 800: downwards to reach the top, upwards to scan on.
    const std::int32_t x = view.x + view.width / 12;
    const std::int32_t upper = view.y + view.height / 5;
    const std::int32_t lower = view.y + (7 * view.height) / 10;
    const adb::Swipe swipe = seeking_top ? adb::Swipe{x, upper, x, lower, missions_swipe_ms}
                                         : adb::Swipe{x, lower, x, upper, missions_swipe_ms};
    return send_missions_input(step.input, swipe, MissionsStage::daily_list);
}

// Accepts a daily claim only when the completed count is exactly one higher than before the tap:
// after 3 it must read 4, and 5 proves nothing. The check comes before the age limit, so a late
// proof still counts.
StepEvent ClaimDailyMissions::daily_proof_stage(const Step& step) {
    const MissionsScreen& screen = step.screen;
    frame.state = "verifying_daily_mission";
    const Daily* daily = progress.pending ? std::get_if<Daily>(&*progress.pending) : nullptr;
    if (daily == nullptr)
        return recover_missions_visit("Missing daily mission intent");
    // Copied because clearing the stored intent below also replaces the pending value that `daily`
    // points into.
    const std::uint32_t before = daily->before;
    if (screen.in_missions && screen.completed &&
        static_cast<std::uint64_t>(*screen.completed) == std::uint64_t{before} + 1) {
        if (!screen.return_to_game ||
            !stable_missions_target("daily_receipt", screen.return_to_game->bounds))
            return std::nullopt;
        // The claim is counted and reported only after the intent is cleared. If that fails, the
        // visit goes into recovery without counting it.
        if (auto stored = store_missions_progress(*store_, step.input.adb_device, std::nullopt,
                                                  step.wall, progress);
            !stored)
            return recover_missions_visit(std::move(stored).error());
        ++daily_claims;
        stage = MissionsStage::daily_list;
        frame.guard.clear();
        frame.note.clear();
        json::Value event = confirmed_event("daily");
        json::write_json_field_u32(event, "completed", before + 1);
        return event;
    }
    if (intent_age_secs(progress, step.wall) > missions_proof_limit_secs)
        return recover_missions_visit(std::string(daily_unconfirmed_reason));
    // A frame without the proof interrupts the sighting, so earlier receipt frames no longer
    // count.
    frame.guard.clear();
    return std::nullopt;
}

// Goes back to the first milestone, claims what is available and scrolls until each milestone has
// been seen. Only then does it start the return.
StepEvent ClaimDailyMissions::weekly_ribbon_stage(const Step& step) {
    const MissionsScreen& screen = step.screen;
    if (!claim_weekly()) {
        stage = MissionsStage::returning;
        start_return(step.now);
        return std::nullopt;
    }
    // Also ensures that front() further down has an element.
    if (!screen.in_missions || screen.weekly_rewards.empty()) {
        frame.guard.clear();
        frame.state = "waiting_for_readable_weekly_rewards";
        return std::nullopt;
    }
    if (stage == MissionsStage::weekly_start) {
        if (reward_with(screen.weekly_rewards, WEEKLY_MILESTONES.front()) == nullptr)
            return scroll_weekly_ribbon(step.input, screen, true);
        stage = MissionsStage::weekly_scan;
    }
    for (const WeeklyReward& reward : screen.weekly_rewards)
        weekly_milestones_seen.insert(reward.milestone);
    if (const auto next = next_available_milestone(screen.weekly_rewards, unconfirmed_milestones,
                                                   screen.completed)) {
        // The reward is available but has no tap target yet; wait for one rather than scroll past
        // it.
        if (!next->target)
            return std::nullopt;
        frame.state = "claiming_weekly_milestone";
        if (!stable_missions_target("weekly", next->target->bounds))
            return std::nullopt;
        return intent_then_tap(step, Weekly{next->milestone, false}, next->target->bounds,
                               MissionsStage::weekly_claim_sent);
    }
    // Heads for the first milestone in the table not yet seen, taking the front of the visible
    // rewards as the leftmost. With 15 and 20 visible, an unseen 10 scrolls back and an unseen 25
    // scrolls forward.
    for (const std::uint32_t milestone : WEEKLY_MILESTONES) {
        if (!weekly_milestones_seen.contains(milestone))
            return scroll_weekly_ribbon(step.input, screen,
                                        milestone < screen.weekly_rewards.front().milestone);
    }
    stage = MissionsStage::returning;
    start_return(step.now);
    return std::nullopt;
}

// The caller must have checked that reward_skip is present. The intent is stored again with
// skip_sent set, so a reload resumes at the skip and not at the claim.
StepEvent ClaimDailyMissions::tap_skip(const Step& step, std::uint32_t milestone,
                                       MissionsStage next) {
    frame.state = "skipping_weekly_reward_splashes";
    if (!stable_missions_target("skip", step.screen.reward_skip->bounds))
        return std::nullopt;
    return intent_then_tap(step, Weekly{milestone, true}, step.screen.reward_skip->bounds, next);
}

// Serves both weekly proof stages; the stored intent, not the stage, tells whether a skip was
// already sent. Only the reward's claimed state on the missions page is proof, as a popup alone
// shows no result.
StepEvent ClaimDailyMissions::weekly_proof_stage(const Step& step) {
    const MissionsScreen& screen = step.screen;
    const Weekly* weekly = progress.pending ? std::get_if<Weekly>(&*progress.pending) : nullptr;
    if (weekly == nullptr)
        return recover_missions_visit("Missing weekly mission intent");
    const std::uint32_t milestone = weekly->milestone;
    const bool skip_sent = weekly->skip_sent;
    if (screen.in_missions) {
        const WeeklyReward* reward = reward_with(screen.weekly_rewards, milestone);
        if (reward != nullptr && reward->state == RewardState::claimed) {
            if (!screen.return_to_game ||
                !stable_missions_target("weekly_receipt", screen.return_to_game->bounds))
                return std::nullopt;
            if (auto stored = store_missions_progress(*store_, step.input.adb_device, std::nullopt,
                                                      step.wall, progress);
                !stored)
                return recover_missions_visit(std::move(stored).error());
            ++weekly_claims;
            stage = MissionsStage::weekly_scan;
            frame.guard.clear();
            frame.note.clear();
            json::Value event = confirmed_event("weekly");
            json::write_json_field_u32(event, "milestone", milestone);
            return event;
        }
        // After the skip the ribbon may show a different section, so the claimed milestone is
        // searched for. Before a skip this frame does not scroll.
        if (reward == nullptr && skip_sent && !screen.weekly_rewards.empty())
            return scroll_weekly_ribbon(step.input, screen,
                                        milestone < screen.weekly_rewards.front().milestone);
    }
    // Several splashes can follow one claim; each tap returns to this stage, which can skip the
    // next one.
    if (recent_weekly_milestone(progress, step.wall) && screen.reward_skip)
        return tap_skip(step, milestone, MissionsStage::weekly_skip_sent);
    if (intent_age_secs(progress, step.wall) <= missions_proof_limit_secs) {
        frame.guard.clear();
        frame.state = skip_sent ? "verifying_weekly_milestone" : "awaiting_weekly_reward";
        return std::nullopt;
    }
    // The milestone is marked so that next_available_milestone() passes over it until a new visit
    // clears the set.
    unconfirmed_milestones.insert(milestone);
    return recover_missions_visit(std::string(weekly_unconfirmed_reason));
}

// Works back one screen at a time: own reward splash, missions page, open menu. The visit ends
// only when the menu button is visible and the menu closed. On other screens it waits, bounded by
// the return limit.
StepEvent ClaimDailyMissions::returning_stage(const Step& step) {
    const MissionsScreen& screen = step.screen;
    frame.state = "returning_to_game";
    // Only the splash of a recent weekly claim is skipped, and the stage stays returning, so the
    // skip does not resume the scan.
    if (const auto milestone = recent_weekly_milestone(progress, step.wall);
        milestone && screen.reward_skip)
        return tap_skip(step, *milestone, MissionsStage::returning);
    if (!screen.in_missions) {
        // With the menu open, its own button closes it.
        if (screen.menu_open && screen.menu) {
            if (!stable_missions_target("close", screen.menu->bounds))
                return std::nullopt;
            const BoxCentre centre = box_centre(screen.menu->bounds);
            return send_missions_input(step.input, adb::Tap{centre.x, centre.y},
                                       MissionsStage::returning);
        }
        if (!screen.menu_open && screen.menu)
            end_missions_visit(step.now);
        return std::nullopt;
    }
    if (!screen.return_to_game || !stable_missions_target("return", screen.return_to_game->bounds))
        return std::nullopt;
    const BoxCentre centre = box_centre(screen.return_to_game->bounds);
    return send_missions_input(step.input, adb::Tap{centre.x, centre.y}, MissionsStage::returning);
}

// Keeps the concrete type for callers that need more than the Automation interface;
// make_claim_daily_missions() returns the same object behind that interface.
std::unique_ptr<ClaimDailyMissions> new_claim_daily_missions(std::shared_ptr<common::Clock> clock,
                                                             std::shared_ptr<InputPort> port,
                                                             std::shared_ptr<ClaimStore> store) {
    return std::make_unique<ClaimDailyMissions>(std::move(clock), std::move(port),
                                                std::move(store));
}

std::unique_ptr<Automation> make_claim_daily_missions(std::shared_ptr<common::Clock> clock,
                                                      std::shared_ptr<InputPort> port,
                                                      std::shared_ptr<ClaimStore> store) {
    return new_claim_daily_missions(std::move(clock), std::move(port), std::move(store));
}

}  // namespace corvane::automations

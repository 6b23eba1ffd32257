/*
 * Runs the weekly gem visit as a phase machine that leaves the game's own screens for a reward
 * website in a browser and comes back. Each tick reads the clock, takes the reward period from the
 * query or the visit's cache, and hands both to weekly_step, which applies the load, time and
 * freshness gates before calling the handler of the current phase. An action sent through
 * send_weekly_action moves the phase, sets the pause before the next one and stores the screen
 * epoch that later observations must match. The stored claim records outlive a visit, while
 * end_weekly_visit clears the visit's own state and sets the next check.
 */
#include "automations/claims/claim_weekly_gems.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "adb/app_control.hpp"
#include "adb/app_state_parse.hpp"
#include "adb/browser_tasks.hpp"
#include "automations/durations.hpp"
#include "automations/registry_table.hpp"
#include "json/field_writers.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;

// A visit is ended at this age whatever its phase. It has to stay above session_timeout: the 30
// seconds between the two are what a timed-out visit has left to get back to the game.
constexpr common::Duration visit_limit = 150s;
constexpr common::Duration session_timeout = 120s;
// Matches visit_limit in whole seconds: an age of 149.9 s floors to 149 and still counts, 150.0 s
// does not. Change the two together, or busy() and the step's own time-out will disagree about
// when a visit is over.
constexpr std::int64_t last_whole_second = 149;
constexpr common::Duration page_lifetime = 2s;
constexpr common::Duration frame_lifetime = 2s;
// Replaces the normal check interval while a confirmed claim still waits for its delivery.
constexpr common::Duration delivery_recheck = 5s;

constexpr std::string_view app_package_key = "app_package";
constexpr std::string_view package_not_configured = "Game package is not configured";
constexpr std::string_view focus_not_restored = "Could not restore game focus";
constexpr std::string_view reply_failed =
    "Input reply failed; inspect the fresh screen before continuing";

// The id must have an entry in the claim values, because the result is dereferenced without a
// check.
const ClaimValues& weekly_values() {
    return *claim_values(claim_weekly_gems_id);
}

// Gives null for a value that is not an object as well as for an absent key, so replies of any
// shape can be probed. The pointer refers into `object` and must not outlive it.
const json::Value* member(const json::Value& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(std::string(key));
    return found == object.end() ? nullptr : &*found;
}

// A reply without "ok", or with one that is null or not a boolean, counts as failed.
bool reply_ok(const json::Value& reply) {
    const json::Value* ok = member(reply, "ok");
    return ok != nullptr && ok->is_boolean() && ok->get<bool>();
}

json::Value copied_or_null(const json::Value& reply, std::string_view key) {
    const json::Value* value = member(reply, key);
    return value == nullptr ? json::Value(nullptr) : *value;
}

bool in_browser(WeeklyVisitPhase phase) {
    return phase == WeeklyVisitPhase::website || phase == WeeklyVisitPhase::verifying;
}

// Restoring focus still counts as out of the game, since the launch that brings the game back has
// not yet succeeded in that phase.
bool out_of_game(WeeklyVisitPhase phase) {
    return in_browser(phase) || phase == WeeklyVisitPhase::restoring_focus;
}

// The visit's age, none without a visit (or with a start the clock has not reached).
std::optional<common::Duration> visit_age(const ClaimWeeklyGems& weekly, common::MonoTime now) {
    // A start later than `now` gives an age of zero, so such a visit still counts as running;
    // without a start there is no age.
    if (!weekly.frame.visit_started || now < *weekly.frame.visit_started)
        return weekly.frame.visit_started ? std::optional(common::Duration::zero()) : std::nullopt;
    return now - *weekly.frame.visit_started;
}

// False without a visit, so callers can use it as the test for a visit that is both started and
// not yet expired.
bool within_whole_seconds(const ClaimWeeklyGems& weekly, common::MonoTime now) {
    const auto age = visit_age(weekly, now);
    return age && std::chrono::floor<std::chrono::seconds>(*age).count() <= last_whole_second;
}

// The limit itself is still accepted: with 2 s, an observation aged exactly 2 s passes and one
// aged 2.1 s does not. A time at or after `now` is not old, and testing that first keeps the
// difference from going negative.
bool older_than(common::MonoTime at, common::MonoTime now, common::Duration limit) {
    return now > at && now - at > limit;
}

// The game's Android package from the store when it is a package name, none otherwise: it
// reaches the device's shell.
std::optional<std::string> configured_package(ClaimStore& store) {
    // A failed read, an absent key, a value that is not a string and an invalid name all end as
    // none, so callers cannot tell them apart.
    auto stored = store.read(app_package_key);
    if (!stored || !*stored || !(*stored)->is_string())
        return std::nullopt;
    std::string package = (*stored)->get<std::string>();
    if (!adb::is_package_name(package))
        return std::nullopt;
    return package;
}

// Finding nothing to close is a success: "ok" is true so that send_weekly_action does not turn it
// into a recovery.
json::Value not_closed() {
    json::Value reply = json::Value::object();
    json::write_json_field_bool(reply, "closed", false);
    json::write_json_field_bool(reply, "ok", true);
    return reply;
}

json::Value action_event(std::string_view label) {
    json::Value event = json::Value::object();
    json::write_json_field_str(event, "event", "weekly_gems_action");
    json::write_json_field_str(event, "automation", claim_weekly_gems_id);
    json::write_json_field_str(event, "action", label);
    return event;
}

// A finished run on a current frame of the game.
bool run_finished(const StepContext& context, std::uint64_t current_epoch, common::MonoTime now) {
    const auto& state = context.game_state;
    return usable_claim_frame(context.frame, state, current_epoch, now) &&
           state.observed_scene == game_state::Scene::results && state.run_controls &&
           state.run_controls->results;
}

}  // namespace

WeeklyDeviceOps production_weekly_device_ops() {
    WeeklyDeviceOps ops;
    ops.freeform_window_bounds = [](std::string_view serial) {
        return adb::freeform_window_bounds(serial);
    };
    ops.close_browser_task = [](std::string_view serial, std::int32_t task, bool dry_run) {
        return adb::close_browser_task(serial, task, dry_run);
    };
    ops.launch_game = [](std::string_view serial, std::string_view package, bool dry_run) {
        return adb::launch_game(serial, package, dry_run);
    };
    return ops;
}

ClaimWeeklyGems::ClaimWeeklyGems(std::shared_ptr<common::Clock> clock_in,
                                 std::shared_ptr<InputPort> port_in,
                                 std::shared_ptr<ClaimStore> store_in, WeeklyPeriodQuery period_in,
                                 WeeklyDeviceOps device_in)
    : frame(weekly_values()),
      clock(std::move(clock_in)),
      port(std::move(port_in)),
      store(std::move(store_in)),
      period(std::move(period_in)),
      device(std::move(device_in)) {}

std::string_view ClaimWeeklyGems::id() const {
    return claim_weekly_gems_id;
}

std::string_view ClaimWeeklyGems::description() const {
    return *registry_description(claim_weekly_gems_id);
}

// Follows the visit's age and not its phase. The visit starts with the first action sent outside a
// dry run, so looking for a target while idle is not busy.
bool ClaimWeeklyGems::busy() {
    const auto age = visit_age(*this, clock->now_mono());
    return age && *age < visit_limit;
}

// The age limit matters here as well as the phase: a visit stuck in the browser stops reporting
// the game as hidden after 150 s, even if no step has run to end it.
bool ClaimWeeklyGems::game_out_of_view() {
    return out_of_game(visit.phase) && within_whole_seconds(*this, clock->now_mono());
}

bool ClaimWeeklyGems::browser_visit_active() {
    return in_browser(visit.phase) && within_whole_seconds(*this, clock->now_mono());
}

bool ClaimWeeklyGems::wants_to_run() {
    if (!frame.enabled)
        return false;
    const common::MonoTime now = clock->now_mono();
    // A running visit or a recorded browser popup overrides the cooldown, so a popup left behind
    // can be dealt with before the next check is due. With no check time set, the check is due at
    // once.
    return within_whole_seconds(*this, now) || records.popup().has_value() ||
           !frame.next_check_at || now >= *frame.next_check_at;
}

void ClaimWeeklyGems::set_enabled(bool enabled) {
    // Resets on a real change only; setting the same value again leaves a running visit alone.
    if (enabled != frame.enabled)
        reset();
    frame.enabled = enabled;
}

json::Value ClaimWeeklyGems::settings_schema() {
    return claim_settings_schema(weekly_values(), frame.settings);
}

void ClaimWeeklyGems::apply_settings(const json::Value& settings) {
    apply_claim_settings(weekly_values(), settings, frame.settings);
}

bool ClaimWeeklyGems::preview_only() const {
    // An unset value means preview, so acting for real has to be switched on explicitly.
    return frame.settings.extra.value_or(true);
}

StepEvent ClaimWeeklyGems::tick(const StepContext& context) {
    const common::MonoTime now = clock->now_mono();
    // In these phases, and until the next check is due, the period query is not called and the
    // visit's cached period is used. Idle with a due check and the website phase do ask, provided
    // a query was supplied.
    const bool cached = visit.phase == WeeklyVisitPhase::game_store ||
                        visit.phase == WeeklyVisitPhase::verifying ||
                        visit.phase == WeeklyVisitPhase::restoring_focus ||
                        visit.phase == WeeklyVisitPhase::returning ||
                        (frame.next_check_at && now < *frame.next_check_at);
    const std::optional<std::int64_t> week = cached || !period ? visit.cached_period : period();
    return weekly_step(*this, context, week, now);
}

StepEvent ClaimWeeklyGems::on_capture_lost(const std::string&, bool) {
    // Sightings from before the loss must not add up with those after it. The visit itself is
    // kept, so a short loss can be resumed; only one aged 150 s or more is ended here.
    frame.guard.clear();
    const common::MonoTime now = clock->now_mono();
    if (const auto age = visit_age(*this, now); age && *age >= visit_limit)
        end_weekly_visit(*this, now);
    return std::nullopt;
}

void ClaimWeeklyGems::reset() {
    records.forget();
    frame.visit_started.reset();
    frame.next_action_at.reset();
    frame.next_check_at.reset();
    frame.guard.clear();
    frame.expected_epoch.reset();
    frame.leave = LeaveTracker{};
    // The fresh tracker has to be given the weekly first leave wait again, or it would run with
    // its default.
    frame.leave.first_leave_wait = weekly_values().first_leave_wait;
    frame.swipes = 0;
    // Being ready for preview survives the reset, while every other field of the visit returns to
    // its default. The enabled flag, the settings and the claim count are not touched.
    const bool preview_ready = visit.preview_ready;
    visit = WeeklyVisit{};
    visit.preview_ready = preview_ready;
}

json::Value ClaimWeeklyGems::status_snapshot() {
    const WeeklyGemsProgress& progress = records.progress();
    json::Value status = json::Value::object();
    json::write_json_field_text(status, "state", frame.state);
    json::write_json_field_text(status, "note", frame.note);
    json::write_json_field_u64(status, "claims", frame.claims);
    ser_field_weekly_checkpoint(status, "checkpoint", progress.checkpoint);
    ser_field_delivery(status, "delivery", progress.delivery);
    // The period comes from the stored progress and not from the visit's cache, so it stays
    // available after the visit has ended.
    json::write_json_field_opt_i64(status, "reward_period", progress.period);
    json::write_json_field_u32(status, "scrolls", frame.swipes);
    json::write_json_field_bool(status, "external_navigation", game_out_of_view());
    json::write_json_field_bool(status, "preview_only", preview_only());
    json::write_json_field_bool(status, "preview_ready", visit.preview_ready);
    return status;
}

bool weekly_stable_target(ClaimWeeklyGems& weekly, std::string_view label,
                          const common::Bounds& box) {
    return weekly.frame.guard.sight(label, box);
}

WeeklyAction weekly_tap(std::string label, const common::Bounds& box, WeeklyVisitPhase next) {
    const BoxCentre centre = box_centre(box);
    return WeeklyAction{std::move(label), WeeklyAction::Gesture{adb::Tap{centre.x, centre.y}},
                        next};
}

WeeklyAction weekly_swipe(std::string label, adb::Swipe swipe, WeeklyVisitPhase next) {
    return WeeklyAction{std::move(label), WeeklyAction::Gesture{swipe}, next};
}

// Carries out one action on the device and returns its reply, leaving phase and pacing to
// send_weekly_action. The device calls pass false for dry run because that caller returns before
// reaching this point in a dry run.
json::Value perform_weekly_action(ClaimWeeklyGems& weekly, const WeeklyStep& step,
                                  const WeeklyAction& action) {
    const std::string& serial = step.context.adb_device;
    if (const auto* gesture = std::get_if<WeeklyAction::Gesture>(&action.kind))
        return send_automation_input(*weekly.port, input_context(step.context), gesture->input);

    if (const auto* restore = std::get_if<WeeklyAction::RestoreFocus>(&action.kind)) {
        // Without a valid package there is nothing to launch, so this fails before any task is
        // closed.
        const auto package = configured_package(*weekly.store);
        if (!package) {
            json::Value reply = json::Value::object();
            json::write_json_field_str(reply, "error", package_not_configured);
            json::write_json_field_bool(reply, "ok", false);
            return reply;
        }
        if (restore->popup_task && weekly.device.freeform_window_bounds) {
            for (const adb::FreeformTask& task : weekly.device.freeform_window_bounds(serial)) {
                // The package test protects the game: a task with the recorded id that belongs to
                // the game is left open. The result of closing is not used, and the launch follows
                // either way.
                if (task.root_task == *restore->popup_task && task.package != *package) {
                    weekly.device.close_browser_task(serial, task.root_task, false);
                    break;
                }
            }
        }
        const json::Value launched = weekly.device.launch_game
                                         ? weekly.device.launch_game(serial, *package, false)
                                         : json::Value::object();
        // With no launch operation supplied the reply is an empty object, so "ok" becomes null and
        // the action is reported as a failure to restore focus.
        const json::Value ok = copied_or_null(launched, "ok");
        const bool ok_true = ok.is_boolean() && ok.get<bool>();
        json::Value reply = json::Value::object();
        json::write_json_field_value(reply, "ok", ok);
        // Read after the launch, so that the reply carries the same field that send_weekly_action
        // looks for.
        json::write_json_field_u64(reply, "screen_epoch", weekly.port->current_input_epoch());
        if (ok_true)
            json::write_json_field_value(reply, "error", json::Value(nullptr));
        else
            json::write_json_field_str(reply, "error", focus_not_restored);
        return reply;
    }

    const auto& close = std::get<WeeklyAction::ClosePopup>(action.kind);
    auto stored = weekly.store->read(app_package_key);
    // A popup recorded under the game's own package is not closed, since that would close the
    // game.
    if (stored && *stored && (*stored)->is_string() &&
        (*stored)->get<std::string>() == close.popup.package)
        return not_closed();
    if (weekly.device.freeform_window_bounds) {
        for (const adb::FreeformTask& task : weekly.device.freeform_window_bounds(serial)) {
            // Both id and package must match, so a task id that now belongs to another app does
            // not get that app closed.
            if (task.root_task == close.popup.root_task && task.package == close.popup.package)
                return weekly.device.close_browser_task(serial, task.root_task, false);
        }
    }
    return not_closed();
}

// Performs the action and then updates the visit to match, returning the event to report. The
// phase moves to the action's next one first and is corrected afterwards if the reply failed.
json::Value send_weekly_action(ClaimWeeklyGems& weekly, const WeeklyStep& step,
                               const WeeklyAction& action, json::Value* reply_out) {
    json::Value event = action_event(action.label);
    // A dry run stops here: nothing is sent, the phase, pause and visit start stay as they were,
    // and `reply_out` is not written.
    if (step.context.dry_run) {
        weekly.frame.state = "dry_run";
        json::write_json_field_bool(event, "dry_run", true);
        json::write_json_field_bool(event, "ok", true);
        return event;
    }
    const json::Value reply = perform_weekly_action(weekly, step, action);
    const json::Value* epoch = member(reply, "screen_epoch");
    // Later observations must carry this epoch, or weekly_step takes the screen as changed by
    // something else and recovers. A reply without an unsigned epoch drops the expectation left by
    // the previous action.
    weekly.frame.expected_epoch = epoch != nullptr && epoch->is_number_unsigned()
                                      ? std::optional(epoch->get<std::uint64_t>())
                                      : std::nullopt;
    // Set for failed replies too, so a failing device is not sent actions in quick succession. The
    // addition saturates, so a very long interval cannot wrap into the past.
    weekly.frame.next_action_at = common::saturating_add(
        step.now, duration_from_secs(weekly.frame.settings.action_interval_secs,
                                     weekly_values().action_interval.value));
    // The screen may have changed with the action, so earlier sightings no longer prove where a
    // target is.
    weekly.frame.guard.clear();
    if (!weekly.frame.visit_started)
        weekly.frame.visit_started = step.now;
    weekly.visit.phase = action.next_phase;

    if (action.label == "navigate_to_free_gift")
        weekly.visit.navigated = true;
    if (action.label == "open_reward_website") {
        // Counters from the game's store must not use up the limits of the website part, so each
        // opening of the website starts them afresh.
        weekly.frame.swipes = 0;
        weekly.visit.maximize_attempts = 0;
        weekly.visit.toolbar_reveals = 0;
        weekly.visit.navigated = false;
        weekly.visit.popup_task.reset();
    }
    if (action.label == "open_game_store")
        weekly.frame.leave.entered_by_flow = true;

    const bool ok = reply_ok(reply);
    // The popup record is cleared only once the launch succeeded. After a failure it stays, and
    // wants_to_run keeps answering true because of it.
    if (std::holds_alternative<WeeklyAction::RestoreFocus>(action.kind)) {
        if (ok)
            weekly.records.record_browser_popup(*weekly.store, step.context.adb_device,
                                                std::nullopt);
    } else if (const auto* gesture = std::get_if<WeeklyAction::Gesture>(&action.kind)) {
        // Counts swipes whether or not the reply was ok, since a failed reply does not prove that
        // the gesture was not delivered.
        if (std::holds_alternative<adb::Swipe>(gesture->input))
            ++weekly.frame.swipes;
        if (action.label == "scroll_website")
            weekly.visit.toolbar_reveals = 0;
    }
    if (!ok) {
        weekly.frame.note = std::string(reply_failed);
        // A failed claim tap keeps its next phase, because the tap may have landed and the outcome
        // must be read from the screen. For other actions the way back depends on where the step
        // began; start_phase is used because the phase was already overwritten above. A failed
        // scroll on the website leads to restoring_focus, a failed tap in the game's store to
        // returning.
        if (action.label != "claim_weekly_gift")
            weekly.visit.phase = in_browser(step.start_phase) ? WeeklyVisitPhase::restoring_focus
                                                              : WeeklyVisitPhase::returning;
    }
    json::write_json_field_bool(event, "dry_run", false);
    json::write_json_field_value(event, "ok", copied_or_null(reply, "ok"));
    json::write_json_field_value(event, "error", copied_or_null(reply, "error"));
    if (reply_out != nullptr)
        *reply_out = reply;
    return event;
}

// Starts the way back without sending anything and without touching the stored claim records. The
// event it returns carries the reason, which also becomes the note.
json::Value recover_weekly_visit(ClaimWeeklyGems& weekly, std::string_view reason,
                                 common::MonoTime now) {
    weekly.frame.note = std::string(reason);
    weekly.frame.guard.clear();
    const auto age = visit_age(weekly, now);
    // The old phase is read before it is replaced. At 130 s a visit on the website goes to
    // restoring_focus, while one in the game's store goes to returning, as the game is already in
    // front. From 150 s on it is returning in either case, and the next step that reaches the time
    // gate ends the visit.
    weekly.visit.phase = age && *age < visit_limit && out_of_game(weekly.visit.phase)
                             ? WeeklyVisitPhase::restoring_focus
                             : WeeklyVisitPhase::returning;
    return claim_recovery_event(weekly_values(), reason);
}

// Clears what belongs to one visit so that nothing leaks into the next, then sets the next check.
// The claim progress is read here but not changed, and the browser popup record is kept.
void end_weekly_visit(ClaimWeeklyGems& weekly, common::MonoTime now) {
    ClaimFrame& frame = weekly.frame;
    WeeklyVisit& visit = weekly.visit;
    visit.phase = WeeklyVisitPhase::idle;
    frame.visit_started.reset();
    frame.guard.clear();
    frame.expected_epoch.reset();
    visit.cached_period.reset();
    visit.store_layout_seen.reset();
    visit.layout_at_scroll.reset();
    visit.gift_card_since.reset();
    visit.store_open_since.reset();
    frame.leave.unrecognised_since.reset();
    visit.popup_task.reset();
    visit.forward_scrolls = 0;
    visit.scan_reversed = false;
    frame.swipes = 0;
    visit.maximize_attempts = 0;
    visit.toolbar_reveals = 0;
    frame.leave.leave_attempts = 0;
    frame.leave.away_count = 0;
    frame.leave.entered_by_flow = false;
    visit.navigated = false;
    const WeeklyGemsProgress& progress = weekly.records.progress();
    // A claim that is confirmed but not delivered is looked at again after 5 s; otherwise the
    // configured check interval applies.
    const bool awaiting_delivery = progress.checkpoint == WeeklyCheckpoint::confirmed &&
                                   progress.delivery == Delivery::pending;
    frame.next_check_at = common::saturating_add(
        now, awaiting_delivery ? delivery_recheck
                               : duration_from_secs(frame.settings.check_interval_secs,
                                                    weekly_values().check_interval.value));
    // An attempted claim without proof is shown as waiting for review and not as a plain cooldown.
    frame.state =
        progress.checkpoint == WeeklyCheckpoint::attempted ? "waiting_for_review" : "cooldown";
}

// Passes at most one observation to one phase handler. The order of the gates matters: records
// first, then a finished run, the pause, the time-outs, freshness and epoch, and last the test for
// an observation already handled.
StepEvent weekly_step(ClaimWeeklyGems& weekly, const StepContext& context,
                      std::optional<std::int64_t> period, common::MonoTime now) {
    ClaimFrame& frame = weekly.frame;
    WeeklyVisit& visit = weekly.visit;
    if (!weekly.records.loaded_for(context.adb_device)) {
        // Until the records for this device are loaded no phase handler runs, because an earlier
        // attempt could not be known. A failed load is tried again on the next step.
        if (auto loaded = weekly.records.load(*weekly.store, context.adb_device); !loaded) {
            frame.state = "waiting_for_review";
            frame.note = loaded.error();
            return std::nullopt;
        }
    }
    const std::uint64_t current_epoch = weekly.port->current_input_epoch();
    // Checked ahead of the pause, so a run that has ended frees navigation at once instead of
    // after the action interval.
    if (visit.phase != WeeklyVisitPhase::idle && run_finished(context, current_epoch, now)) {
        end_weekly_visit(weekly, now);
        frame.note = "Run ended during the weekly visit; released navigation";
        return std::nullopt;
    }
    if (frame.next_action_at && now < *frame.next_action_at)
        return std::nullopt;
    if (const auto age = visit_age(weekly, now)) {
        // The two phases that lead back are exempt, otherwise each step past 120 s would start the
        // recovery again and the visit would make no progress towards the game.
        if (*age >= session_timeout && visit.phase != WeeklyVisitPhase::restoring_focus &&
            visit.phase != WeeklyVisitPhase::returning)
            return recover_weekly_visit(
                weekly, "Weekly session timed out; leaving reward buttons untouched", now);
        if (!within_whole_seconds(weekly, now)) {
            end_weekly_visit(weekly, now);
            return std::nullopt;
        }
    }

    // Keeps the phase as it was before the handler acts; send_weekly_action relies on it after a
    // failure.
    WeeklyStep step{context, period, now, visit.phase};
    common::MonoTime observed_at = context.frame.captured_at;
    std::uint64_t observed_epoch = context.frame.input_epoch;
    // In the browser the page replaces the captured frame as the evidence, so its time and epoch
    // are the ones checked below. Unlike the general age test, this one already refuses a page
    // aged exactly 2 s.
    if (in_browser(visit.phase)) {
        const auto& page = context.game_state.browser;
        // A page read during a manual gesture carries no epoch the coordinator answers; it is
        // never current.
        if (!page || (now > page->captured_at && now - page->captured_at >= page_lifetime) ||
            page->input_epoch == adb::no_input_epoch || page->input_epoch != current_epoch) {
            frame.guard.clear();
            frame.state = "waiting_for_verified_website";
            return std::nullopt;
        }
        step.page = &*page;
        observed_at = page->captured_at;
        observed_epoch = page->input_epoch;
    }
    // An observation from before the latest input may show targets that have moved, so it must
    // carry the port's current epoch. The sightings are dropped with it.
    if (older_than(observed_at, now, frame_lifetime) || observed_epoch == adb::no_input_epoch ||
        observed_epoch != current_epoch) {
        frame.guard.clear();
        return std::nullopt;
    }
    step.observation_epoch = observed_epoch;
    // The observation is current, yet its epoch is not the one our last action left: after 7,
    // seeing 8 means another input came between. Clearing the expectation keeps the same mismatch
    // from starting the recovery again on the next step.
    if (frame.expected_epoch && *frame.expected_epoch != observed_epoch) {
        frame.expected_epoch.reset();
        frame.leave.entered_by_flow = false;
        return recover_weekly_visit(
            weekly, "Screen changed outside the weekly flow; returning without replaying a claim",
            now);
    }
    // Ticks can come faster than captures. Without this, one picture seen twice would count as two
    // sightings in a row and make a target look stable.
    if (visit.last_observation_at && *visit.last_observation_at == observed_at)
        return std::nullopt;
    visit.last_observation_at = observed_at;
    const auto& state = context.game_state;
    // True only if the game state was read from this very frame and the game is in the foreground;
    // a state from an older capture does not count.
    step.game_in_view = state.captured_at && *state.captured_at == context.frame.captured_at &&
                        state.frame && state.visibility == game_state::AppVisibility::foreground;

    switch (visit.phase) {
        case WeeklyVisitPhase::idle:
            return weekly_idle_step(weekly, step);
        case WeeklyVisitPhase::game_store:
            return weekly_game_store_step(weekly, step);
        case WeeklyVisitPhase::website:
        case WeeklyVisitPhase::verifying:
            return weekly_browser_step(weekly, step);
        case WeeklyVisitPhase::restoring_focus:
            return weekly_restoring_focus_step(weekly, step);
        case WeeklyVisitPhase::returning:
            return weekly_returning_step(weekly, step);
    }
    return std::nullopt;
}

std::unique_ptr<ClaimWeeklyGems> new_claim_weekly_gems(std::shared_ptr<common::Clock> clock,
                                                       std::shared_ptr<InputPort> port,
                                                       std::shared_ptr<ClaimStore> store,
                                                       WeeklyPeriodQuery period,
                                                       WeeklyDeviceOps device) {
    return std::make_unique<ClaimWeeklyGems>(std::move(clock), std::move(port), std::move(store),
                                             std::move(period), std::move(device));
}

// Same object as above, handed over as the interface; the caller owns it.
std::unique_ptr<Automation> make_claim_weekly_gems(std::shared_ptr<common::Clock> clock,
                                                   std::shared_ptr<InputPort> port,
                                                   std::shared_ptr<ClaimStore> store,
                                                   WeeklyPeriodQuery period,
                                                   WeeklyDeviceOps device) {
    return new_claim_weekly_gems(std::move(clock), std::move(port), std::move(store),
                                 std::move(period), std::move(device));
}

}  // namespace corvane::automations

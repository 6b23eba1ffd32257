/*
 * Claims medal rewards for event quests by driving the game's screens: menu, event page, one quest
 * tier after another, then back to the game. A tick first passes shared gates (stored progress,
 * return deadline, usable and new frame, foreign input, time limits) and then runs the step
 * function chosen by phase. A step sends at most one input and moves to the phase in which the
 * next frames are judged. A claim is stored as pending before its tap, and the verifying step
 * settles that record from what the page shows. The frame member holds the timers, tap guard and
 * leave state that the steps share.
 */
#include "automations/claims/claim_event_medals.hpp"

#include <chrono>
#include <limits>
#include <utility>

#include "automations/durations.hpp"
#include "automations/registry_table.hpp"
#include "json/field_writers.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;
using game_state::EventMissionsScreen;
using game_state::EventQuest;

// Bounds the way back to the game, counted from the first return step. It is separate from the
// visit window, so a visit that times out still gets these 30 s to leave.
constexpr common::Duration event_return_limit = 30s;
constexpr common::Duration event_visit_window = 300s;
constexpr common::Duration event_entry_limit = 8s;
constexpr common::Duration event_interrupt_limit = 10s;
// Counted in wall-clock seconds because it is compared with the stored sent_at, which must keep
// its meaning across a restart; a monotonic time would not.
constexpr std::int64_t event_proof_window_secs = 20;
// Swipes in both directions count, so seeking the top and scanning down share these 64.
constexpr std::uint32_t event_most_scrolls = 64;
// Sightings of one unchanged layout needed before the list counts as at rest.
constexpr std::uint32_t event_stable_sightings = 3;
// Checks at rest that must still show the layout from before the swipe before the list counts as
// being at its end.
constexpr std::uint32_t event_unmoved_checks = 2;
constexpr std::int32_t event_swipe_ms = 350;

// Ends in a colon and space because the parser's error text is appended to it.
constexpr std::string_view invalid_checkpoint = "Invalid event reward checkpoint: ";
constexpr std::string_view expired_note =
    "Previous event claim expired; checking current quest controls again";
constexpr std::string_view return_timed_out = "Return navigation timed out; released input";
constexpr std::string_view interrupted_note =
    "Event screen or capture was interrupted; releasing input and checking again after cooldown";
constexpr std::string_view foreign_input_note =
    "Other input interrupted event claims; returning without replaying reward taps";
constexpr std::string_view visit_timed_out =
    "Event visit timed out; leaving through current return controls";
constexpr std::string_view entry_not_opened =
    "Entry tap did not open the expected page; returning to the game";
constexpr std::string_view page_closed =
    "Event page closed; returning without replaying any pending reward tap";
constexpr std::string_view scan_limit =
    "Event list scan reached its limit; remaining quests will be checked later";
constexpr std::string_view missing_intent = "Missing event claim intent";
constexpr std::string_view not_confirmed =
    "A quest claim was not confirmed; skipping that tier for this visit and checking the "
    "remaining quests";
constexpr std::string_view input_uncertain = "Input result uncertain; checking current quest";
constexpr std::string_view screen_gone = "Event screen is no longer open; back in the game";
constexpr std::string_view not_opened_by_flow =
    "Event screen was not recognized and was not opened by this flow; releasing input";
constexpr std::string_view could_not_leave =
    "Could not leave the Event screen; releasing input. Please check the game";
constexpr std::string_view no_exit_control =
    "Event screen was not recognized and no exit control is visible; waiting";
constexpr std::string_view leaving_screen =
    "Event screen was not recognized; leaving it to return to the game";
constexpr std::string_view entry_lost =
    "Entry was not confirmed before capture loss; returning when a fresh screen is available";

// The lookup is dereferenced with no fallback, so the claim values must hold an entry for this id.
const ClaimValues& event_values() {
    return *claim_values(claim_event_medals_id);
}

// An unset timer never expires, and neither does one that starts after now. The limit itself
// counts as reached: exactly 8 s after an entry tap, the 8 s limit is up.
bool at_least(common::MonoTime now, std::optional<common::MonoTime> since, common::Duration limit) {
    return since && now >= *since && now - *since >= limit;
}

// The presence of event_rewards is not enough, since the menu's event entry and its notification
// are read from the same record while the page is closed.
bool on_page(const game_state::GameState& state) {
    return state.event_rewards && state.event_rewards->in_events;
}

// True for a closed menu as well as an open one, as long as its control was read; menu_open tells
// the two apart.
bool menu_seen(const game_state::GameState& state) {
    return state.missions && state.missions->menu.has_value();
}

// The result points into the object, so it must not outlive it. A value that is not an object
// gives null, like a missing key.
const json::Value* member(const json::Value& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(std::string(key));
    return found == object.end() ? nullptr : &*found;
}

// A missing or non-boolean "ok" counts as a failed reply.
bool reply_ok(const json::Value& reply) {
    const json::Value* ok = member(reply, "ok");
    return ok != nullptr && ok->is_boolean() && ok->get<bool>();
}

// Keeps an unknown balance distinct from a balance of zero, which reads "Some(0)", in the claim's
// guard key.
std::string balance_text(std::optional<std::uint64_t> balance) {
    return balance ? "Some(" + std::to_string(*balance) + ")" : std::string("None");
}

adb::Tap tap_at(const common::Target& target) {
    const BoxCentre centre = box_centre(target.bounds);
    return adb::Tap{centre.x, centre.y};
}

// Swipe points are worked out in 64 bits and clamped here, so a viewport near the edge of the
// range cannot wrap to the other side.
std::int32_t held_i32(std::int64_t value) {
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::uint32_t saturating_increment(std::uint32_t count) {
    return count < std::numeric_limits<std::uint32_t>::max() ? count + 1 : count;
}

// A quest's last tier with the total unread: its row still there and showing no claim.
bool final_tier_settled(const MedalsPending& pending, const EventMissionsScreen& events) {
    // A row that has left the visible list proves nothing: with no matching row the answer is
    // false.
    for (const EventQuest& quest : events.quests)
        if (quest.key == pending.key && quest.tiers == pending.tiers &&
            quest.tier == pending.tier && !quest.claim)
            return true;
    return false;
}

// Picks out the claims of a last tier where a balance is missing before or after the tap, which is
// when claim_confirmed has to rely on the row instead.
bool final_tier_unread(const MedalsPending& pending, const EventMissionsScreen& events) {
    return pending.tier == pending.tiers && (!pending.before || !events.medals);
}

}  // namespace

std::string_view visit_phase_name(VisitPhase phase) {
    switch (phase) {
        case VisitPhase::idle:
            return "idle";
        case VisitPhase::menu_tapped:
            return "menu_tapped";
        case VisitPhase::on_event_page:
            return "on_event_page";
        case VisitPhase::verifying:
            return "verifying";
        case VisitPhase::returning:
            return "returning";
    }
    return "idle";
}

// Takes the first row in list order that has a claim, a key and a tier within 1 to tiers. Skipping
// goes by key and tier together, so giving up on tier 2 still lets tier 3 of the same quest
// through. The pointer refers into the given vector.
const EventQuest* next_claimable_quest(const std::vector<EventQuest>& quests,
                                       const SkippedTiers& skipped) {
    for (const EventQuest& quest : quests) {
        if (!quest.claim || quest.key.empty() || quest.tier < 1 || quest.tier > quest.tiers)
            continue;
        if (skipped.contains({quest.key, quest.tier}))
            continue;
        return &quest;
    }
    return nullptr;
}

// The balance decides when it is known on both sides: with 120 before and a reward of 30, only 150
// proves the claim. Otherwise the quest's row must have moved on, so tier 2 of 5 is proved by a
// row at tier 3 of 5. A last tier has no next row and is left to final_tier_settled.
bool claim_confirmed(const MedalsPending& pending, const EventMissionsScreen& events) {
    if (pending.before && events.medals) {
        std::uint64_t sum = 0;
        // A sum past the 64-bit range cannot equal a balance that was read, so the claim stays
        // unproved.
        if (__builtin_add_overflow(*pending.before, pending.medals, &sum))
            return false;
        return sum == *events.medals;
    }
    if (pending.tier == pending.tiers)
        return final_tier_settled(pending, events);
    for (const EventQuest& quest : events.quests)
        if (quest.key == pending.key && quest.tiers == pending.tiers &&
            std::uint64_t{quest.tier} == std::uint64_t{pending.tier} + 1)
            return true;
    return false;
}

// Tier, reward and balance are all part of the key, so a change in one of them makes a new target
// for the guard. A quest "q" at tier 2 worth 30 with a balance of 120 gives
// "claim:q:2:30:Some(120)".
std::string claim_guard_key(const EventQuest& quest, std::uint64_t medals,
                            std::optional<std::uint64_t> balance) {
    return "claim:" + quest.key + ":" + std::to_string(quest.tier) + ":" + std::to_string(medals) +
           ":" + balance_text(balance);
}

ClaimEventMedals::ClaimEventMedals(std::shared_ptr<common::Clock> clock,
                                   std::shared_ptr<InputPort> port,
                                   std::shared_ptr<ClaimStore> store)
    : frame(event_values()),
      clock_(std::move(clock)),
      port_(std::move(port)),
      store_(std::move(store)) {}

std::string_view ClaimEventMedals::id() const {
    return claim_event_medals_id;
}

std::string_view ClaimEventMedals::description() const {
    return registry_description(claim_event_medals_id).value_or("");
}

// An expired return is tested first and overrides the rest, so a return stuck past 30 s stops
// reporting busy even if no tick has ended it yet. Otherwise a visit inside its window, a return
// under way, or an unrecognised screen that this flow entered counts as busy.
bool ClaimEventMedals::busy() {
    const common::MonoTime now = clock_->now_mono();
    if (at_least(now, frame.return_started, event_return_limit))
        return false;
    const bool young_visit =
        frame.visit_started && !at_least(now, frame.visit_started, event_visit_window);
    return young_visit || (frame.leave.entered_by_flow && frame.leave.unrecognised_since) ||
           frame.return_started.has_value();
}

bool ClaimEventMedals::wants_to_run() {
    return claim_wants_to_run(frame, busy(), clock_->now_mono());
}

// Setting the value it already has must not reset, or a repeated enable would drop the visit under
// way.
void ClaimEventMedals::set_enabled(bool enabled) {
    if (enabled != frame.enabled)
        reset();
    frame.enabled = enabled;
}

json::Value ClaimEventMedals::settings_schema() {
    return claim_settings_schema(*frame.values, frame.settings);
}

void ClaimEventMedals::apply_settings(const json::Value& settings) {
    apply_claim_settings(*frame.values, settings, frame.settings);
}

StepEvent ClaimEventMedals::tick(const StepContext& context) {
    return step_event_medals(context);
}

// Clears memory only: the stored checkpoint is not written here, and medals_claimed keeps its
// running total.
void ClaimEventMedals::reset() {
    reset_claim_frame(frame);
    phase = VisitPhase::idle;
    entry_tapped_at.reset();
    recovering_since.reset();
    skipped_tiers.clear();
    stable_layout.reset();
    stable_count = 0;
    swipe_pending = false;
    layout_at_swipe = 0;
    unmoved_count = 0;
    scan_down = false;
    pending.reset();
}

json::Value ClaimEventMedals::status_snapshot() {
    json::Value status = json::Value::object();
    json::write_json_field_text(status, "state", frame.state);
    json::write_json_field_text(status, "note", frame.note);
    json::write_json_field_u64(status, "rewards", frame.claims);
    json::write_json_field_u64(status, "medals_claimed", medals_claimed);
    json::write_json_field_u32(status, "scrolls", frame.swipes);
    ser_field_medals_pending(status, "pending", pending);
    return status;
}

// Menu, entry, tab, claim and return taps wait until this is true. The exit tap in
// handle_unrecognised_screen does not go through it.
bool ClaimEventMedals::stable_tap_target(std::string_view key, const common::Target& target) {
    return frame.guard.sight(key, target.bounds);
}

StepEvent ClaimEventMedals::send_event_input(const StepContext& context,
                                             const adb::InputAction& action, VisitPhase next,
                                             common::MonoTime now) {
    // A dry run returns before any visit state changes, so the phase stays where it is and no
    // timer starts for a tap that was not sent.
    if (context.dry_run)
        return claim_input(frame, *port_, input_context(context), action, now).event;
    // Input from these two phases is what opens the menu and the event page, so the screens that
    // follow count as entered by this flow. busy() reads the mark.
    if (phase == VisitPhase::idle || phase == VisitPhase::menu_tapped)
        frame.leave.entered_by_flow = true;
    // Only the tap on the menu's event entry starts the 8 s wait for the page. The tab tap and the
    // swipes also lead to on_event_page, but they start from that phase and so do not match here.
    if (phase == VisitPhase::menu_tapped && next == VisitPhase::on_event_page) {
        entry_tapped_at = now;
    } else if (next == VisitPhase::returning) {
        entry_tapped_at.reset();
        if (!frame.return_started)
            frame.return_started = now;
    }
    ClaimInputOutcome outcome = claim_input(frame, *port_, input_context(context), action, now);
    // Recorded once, after the first send, and kept for the visit. step_event_medals compares
    // later frames with it to notice input from elsewhere.
    if (!frame.expected_epoch)
        frame.expected_epoch = port_->current_input_epoch();
    // Sightings from before the input say nothing about whether the list is at rest after it.
    stable_layout.reset();
    // The phase moves on even when the reply reports a failure, because the tap may still have
    // landed. A claim is then checked on the screen instead of being tapped again.
    phase = next;
    if (outcome.reply && !reply_ok(*outcome.reply)) {
        const json::Value* error = member(*outcome.reply, "error");
        frame.note = error != nullptr && error->is_string() ? error->get<std::string>()
                                                            : std::string(input_uncertain);
    }
    return std::move(outcome.event);
}

// Leaves the phase to the caller. Clearing skipped_tiers gives tiers that were given up in the
// last visit another chance, and scan_down starts false so that the list is first taken to its
// top.
void ClaimEventMedals::begin_event_visit(common::MonoTime now) {
    stable_layout.reset();
    frame.leave.unrecognised_since.reset();
    recovering_since.reset();
    frame.leave.leave_attempts = 0;
    frame.leave.away_count = 0;
    frame.visit_started = now;
    scan_down = false;
    swipe_pending = false;
    unmoved_count = 0;
    frame.swipes = 0;
    skipped_tiers.clear();
    frame.note.clear();
    frame.guard.clear();
}

// Returns to idle and starts the cooldown, so the check interval counts from the end of a visit
// and not from its start. The note is left alone; callers with something to report set it after
// this call.
void ClaimEventMedals::end_event_visit(common::MonoTime now) {
    stable_layout.reset();
    frame.leave.unrecognised_since.reset();
    entry_tapped_at.reset();
    frame.return_started.reset();
    recovering_since.reset();
    frame.visit_started.reset();
    frame.guard.clear();
    frame.expected_epoch.reset();
    frame.leave.leave_attempts = 0;
    frame.leave.away_count = 0;
    frame.leave.entered_by_flow = false;
    phase = VisitPhase::idle;
    // Saturates, so a very long interval gives the latest possible time and does not wrap into the
    // past.
    frame.next_check_at = common::saturating_add(
        now,
        duration_from_secs(frame.settings.check_interval_secs, frame.values->check_interval.value));
    frame.state = "cooldown";
}

// A return already under way keeps its start time, so entering it again from another failure does
// not extend the 30 s.
void ClaimEventMedals::begin_return(common::MonoTime now) {
    phase = VisitPhase::returning;
    entry_tapped_at.reset();
    if (!frame.return_started)
        frame.return_started = now;
    frame.guard.clear();
}

// Starts the way out without ending the visit: later ticks go to step_returning, which needs the
// shared state. The pending claim is left untouched, so nothing here marks it as proved or replays
// it.
json::Value ClaimEventMedals::recover_event_visit(std::string_view message) {
    stable_layout.reset();
    begin_return(clock_->now_mono());
    frame.state = "recovering_screen";
    frame.note = std::string(message);
    return claim_recovery_event(*frame.values, message);
}

// The timer starts at the first unusable screen and is cleared by the next new usable frame, so
// the 10 s must pass without a break. With no visit under way there is nothing to release.
StepEvent ClaimEventMedals::check_interrupted_visit(common::MonoTime now) {
    if (!frame.visit_started)
        return std::nullopt;
    if (!recovering_since)
        recovering_since = now;
    if (!at_least(now, recovering_since, event_interrupt_limit))
        return std::nullopt;
    end_event_visit(now);
    frame.note = std::string(interrupted_note);
    return claim_recovery_event(*frame.values, interrupted_note);
}

// Asks first whether the game has already left the claim's screens, which ends the visit with no
// input. Only then does the retry logic choose between waiting, releasing, giving up and tapping
// an exit.
StepEvent ClaimEventMedals::handle_unrecognised_screen(const StepContext& context,
                                                       common::MonoTime now) {
    const game_state::GameState& state = context.game_state;
    if (away_from_screen(frame.leave, state, frame.values->own_scenes)) {
        end_event_visit(now);
        frame.note = std::string(screen_gone);
        return std::nullopt;
    }
    switch (leave_retry_due(frame.leave, now)) {
        case LeaveAnswer::wait:
            return std::nullopt;
        case LeaveAnswer::release:
            end_event_visit(now);
            frame.note = std::string(not_opened_by_flow);
            return std::nullopt;
        case LeaveAnswer::give_up:
            end_event_visit(now);
            frame.note = std::string(could_not_leave);
            return claim_recovery_event(*frame.values, could_not_leave);
        case LeaveAnswer::leave_now:
            break;
    }
    // Points at one of two optional controls: settings_close when it was read, otherwise
    // return_to_game. It stays null without a missions record, so both the pointer and the control
    // need testing below.
    const std::optional<common::Target>* exit = nullptr;
    if (state.missions)
        exit = state.missions->settings_close ? &state.missions->settings_close
                                              : &state.missions->return_to_game;
    if (exit == nullptr || !exit->has_value()) {
        frame.note = std::string(no_exit_control);
        return std::nullopt;
    }
    frame.note = std::string(leaving_screen);
    // Moving to returning also starts the 30 s limit, so attempts to leave cannot go on without
    // end.
    return send_event_input(context, tap_at(**exit), VisitPhase::returning, now);
}

// There is no screen to judge here, so time alone decides. The entry limit comes first, and
// recovery clears entry_tapped_at, so that branch is taken once per entry tap.
StepEvent ClaimEventMedals::on_capture_lost(const std::string&, bool) {
    const common::MonoTime now = clock_->now_mono();
    if (at_least(now, entry_tapped_at, event_entry_limit))
        return recover_event_visit(entry_lost);
    if (at_least(now, frame.return_started, event_return_limit)) {
        end_event_visit(now);
        frame.note = std::string(return_timed_out);
        return std::nullopt;
    }
    // Sightings on either side of a gap in capture must not add up to a stable target.
    frame.guard.clear();
    stable_layout.reset();
    // Ending the visit clears visit_started, so the interruption check that follows then does
    // nothing.
    if (at_least(now, frame.visit_started, event_visit_window))
        end_event_visit(now);
    return check_interrupted_visit(now);
}

std::int64_t ClaimEventMedals::now_unix_secs() const {
    return std::chrono::floor<std::chrono::seconds>(clock_->now_wall().time_since_epoch()).count();
}

common::Result<void> ClaimEventMedals::store_pending(const std::string& device,
                                                     std::optional<MedalsPending> next,
                                                     bool dry_run) {
    // A dry run never writes; what it would have stored only lives in memory.
    if (!dry_run) {
        // The write comes before the change in memory. If it fails, pending keeps its old value
        // and the caller gets the error, which for a claim means that no tap is sent.
        if (auto written = store_medals_progress(*store_, device, MedalsProgress{next}); !written)
            return written;
    }
    pending = std::move(next);
    return {};
}

// Takes over the checkpoint of the device now in use. No stored record means no pending claim. A
// recent claim resumes at verifying, so it is looked for on the page and not tapped again; an
// older one is cleared and the current quest controls decide afresh.
StepEvent ClaimEventMedals::load_progress(const StepContext& context, common::MonoTime now) {
    auto stored = store_->read(progress_key(claim_event_medals_id, context.adb_device));
    if (!stored)
        return recover_event_visit(stored.error());
    MedalsProgress progress;
    if (*stored) {
        auto read = medals_progress_from_value(**stored);
        if (!read)
            return recover_event_visit(std::string(invalid_checkpoint) + read.error());
        progress = std::move(*read);
    }
    pending = std::move(progress.pending);
    // Set only once the record has been read and parsed, so a failure above is tried again on the
    // next tick.
    frame.progress_device = context.adb_device;
    if (!pending)
        return std::nullopt;
    if (medals_pending_age(*pending, now_unix_secs()) == PendingAge::resumable) {
        phase = VisitPhase::verifying;
        // A resumed claim has no visit yet; starting one puts it under the visit window and the
        // interruption limit.
        frame.visit_started = now;
        return std::nullopt;
    }
    if (auto cleared = store_pending(context.adb_device, std::nullopt, context.dry_run); !cleared)
        return recover_event_visit(cleared.error());
    frame.note = std::string(expired_note);
    return std::nullopt;
}

// A recognised screen wipes the leave counters, so that attempts and away sightings add up only
// over an unbroken run of unrecognised ones.
void ClaimEventMedals::screen_expected() {
    frame.leave.unrecognised_since.reset();
    frame.leave.leave_attempts = 0;
    frame.leave.away_count = 0;
}

// The order of the checks matters. Progress is loaded before the phase is used, because loading
// may change it to verifying, and every time or input check comes before the step that could send
// a tap.
StepEvent ClaimEventMedals::step_event_medals(const StepContext& context) {
    const common::MonoTime now = clock_->now_mono();
    const game_state::GameState& state = context.game_state;

    if (frame.progress_device != context.adb_device) {
        if (StepEvent failed = load_progress(context, now))
            return failed;
    }

    if (phase == VisitPhase::returning) {
        entry_tapped_at.reset();
        if (!frame.return_started)
            frame.return_started = now;
        // Tested before the frame is, so a return can end even when no usable screen arrives.
        if (at_least(now, frame.return_started, event_return_limit)) {
            end_event_visit(now);
            frame.note = std::string(return_timed_out);
            return std::nullopt;
        }
    }

    if (!usable_claim_frame(context.frame, state, port_->current_input_epoch(), now)) {
        frame.guard.clear();
        stable_layout.reset();
        frame.state = "waiting_for_fresh_screen";
        return check_interrupted_visit(now);
    }

    // A screen is judged once. Without this, a repeated frame would count again as a stable
    // sighting and as an unmoved check.
    if (frame.last_frame == state.frame)
        return std::nullopt;
    frame.last_frame = state.frame;
    recovering_since.reset();

    // Dropping the epoch makes one foreign input recover once, not on every later frame. The open
    // screen may now be someone else's, so it no longer counts as entered by this flow.
    if (frame.expected_epoch && *frame.expected_epoch != context.frame.input_epoch) {
        frame.expected_epoch.reset();
        frame.leave.entered_by_flow = false;
        return recover_event_visit(foreign_input_note);
    }

    if (at_least(now, frame.visit_started, event_visit_window)) {
        // Cleared so that the timeout fires once. The tick then goes on, and unless an action
        // delay holds it back, step_returning already works on this frame.
        frame.visit_started.reset();
        begin_return(now);
        frame.note = std::string(visit_timed_out);
    }

    // The frame was recorded as seen above, so a screen that arrives during the pause is passed
    // over and not judged afterwards.
    if (frame.next_action_at && now < *frame.next_action_at)
        return std::nullopt;

    // Until the page shows, no step runs, so a slow page is not mistaken for a failed one and the
    // entry is not tapped twice. After 8 s the flow turns back.
    if (entry_tapped_at) {
        if (on_page(state)) {
            entry_tapped_at.reset();
        } else if (at_least(now, entry_tapped_at, event_entry_limit)) {
            return recover_event_visit(entry_not_opened);
        } else {
            frame.guard.clear();
            return std::nullopt;
        }
    } else if ((phase == VisitPhase::on_event_page || phase == VisitPhase::verifying) &&
               !on_page(state) && menu_seen(state)) {
        // Reached only with no entry tap outstanding. Just after that tap the menu may still be in
        // view, and that must not be taken for a closed page.
        return recover_event_visit(page_closed);
    }

    switch (phase) {
        case VisitPhase::idle:
            return step_idle(context, now);
        case VisitPhase::menu_tapped:
            return step_menu_tapped(context, now);
        case VisitPhase::on_event_page:
            return step_on_event_page(context, now);
        case VisitPhase::verifying:
            return step_verifying(context, now);
        case VisitPhase::returning:
            return step_returning(context, now);
    }
    return std::nullopt;
}

// Looks for a reason to start a visit once the cooldown is over: an event page already open, an
// open menu with an event notification, or a notification on the closed menu.
StepEvent ClaimEventMedals::step_idle(const StepContext& context, common::MonoTime now) {
    const game_state::GameState& state = context.game_state;
    screen_expected();
    if (frame.next_check_at && now < *frame.next_check_at) {
        frame.state = "cooldown";
        return std::nullopt;
    }
    // A page found open is worked through, but no input of this flow led to it, so entered_by_flow
    // stays unset.
    if (on_page(state)) {
        begin_event_visit(now);
        phase = VisitPhase::on_event_page;
        return std::nullopt;
    }
    if (!state.missions) {
        frame.guard.clear();
        frame.state = "waiting_for_notification";
        return std::nullopt;
    }
    const missions::MissionsScreen& menu = *state.missions;
    if (menu.menu_open) {
        const auto& events = state.event_rewards;
        if (events && events->entry && events->notification) {
            // The menu is already open, so the visit starts as if its tap had been sent, and the
            // next frame goes straight to the event entry.
            begin_event_visit(now);
            phase = VisitPhase::menu_tapped;
        } else {
            // No visit was running; this call is here for its cooldown, so that an open menu with
            // nothing to claim is not examined on every frame.
            end_event_visit(now);
        }
        return std::nullopt;
    }
    if (menu.menu_notification && menu.menu) {
        frame.state = "checking_event_notification";
        if (!stable_tap_target("menu", *menu.menu))
            return std::nullopt;
        // A dry run sends no tap and stays idle, so starting a visit would leave a timer running
        // and busy() true for nothing.
        if (!context.dry_run)
            begin_event_visit(now);
        return send_event_input(context, tap_at(*menu.menu), VisitPhase::menu_tapped, now);
    }
    frame.guard.clear();
    frame.state = "waiting_for_notification";
    return std::nullopt;
}

// Waits for the menu to open and then taps its event entry. While the menu control shows closed it
// does not tap again; the visit window bounds that wait.
StepEvent ClaimEventMedals::step_menu_tapped(const StepContext& context, common::MonoTime now) {
    const game_state::GameState& state = context.game_state;
    if (on_page(state)) {
        screen_expected();
        phase = VisitPhase::on_event_page;
        frame.guard.clear();
        return std::nullopt;
    }
    if (!menu_seen(state))
        return handle_unrecognised_screen(context, now);
    screen_expected();
    if (!state.missions->menu_open) {
        frame.guard.clear();
        return std::nullopt;
    }
    const auto& events = state.event_rewards;
    // Without a notification there is nothing to collect, so the open menu is closed again through
    // the return steps.
    if (!events || !events->notification) {
        begin_return(now);
        return std::nullopt;
    }
    if (!events->entry)
        return std::nullopt;
    frame.state = "opening_event_missions";
    if (!stable_tap_target("event_entry", *events->entry))
        return std::nullopt;
    return send_event_input(context, tap_at(*events->entry), VisitPhase::on_event_page, now);
}

// Works in a fixed order: the missions tab first, then a claimable quest in view, and a scroll
// only when there is none. Visible rewards are therefore dealt with before the list moves.
StepEvent ClaimEventMedals::step_on_event_page(const StepContext& context, common::MonoTime now) {
    const game_state::GameState& state = context.game_state;
    if (!on_page(state))
        return handle_unrecognised_screen(context, now);
    screen_expected();
    const EventMissionsScreen& events = *state.event_rewards;
    if (!events.missions_selected) {
        stable_layout.reset();
        if (!events.missions_tab)
            return std::nullopt;
        frame.state = "selecting_event_missions";
        if (!stable_tap_target("missions_tab", *events.missions_tab))
            return std::nullopt;
        return send_event_input(context, tap_at(*events.missions_tab), VisitPhase::on_event_page,
                                now);
    }
    const EventQuest* quest = next_claimable_quest(events.quests, skipped_tiers);
    if (quest == nullptr)
        return scan_event_list(context, now);
    // Frames that show a claim do not count toward the rest the scan waits for.
    stable_layout.reset();
    frame.state = "claiming_event_medals";
    const std::uint64_t medals = quest->claim->medals;
    if (!stable_tap_target(claim_guard_key(*quest, medals, events.medals), quest->claim->target))
        return std::nullopt;
    // The intent, with the balance before the tap, must be on record before the tap goes out. If
    // the process stops in between, load_progress resumes at verifying and does not claim blindly
    // again. If storing fails, no tap is sent.
    if (!context.dry_run) {
        MedalsPending intent{quest->key, quest->tier,   quest->tiers,
                             medals,     events.medals, now_unix_secs()};
        if (auto stored = store_pending(context.adb_device, std::move(intent), false); !stored)
            return recover_event_visit(stored.error());
    }
    // A claim can change the list, so comparing it with the layout from before an earlier swipe
    // would no longer tell whether that swipe moved it.
    swipe_pending = false;
    unmoved_count = 0;
    return send_event_input(context, tap_at(quest->claim->target), VisitPhase::verifying, now);
}

// Searches the list when no claimable quest is in view. It swipes toward the top until the list
// stops moving, then downward until it stops again, and then begins the return. No swipe is sent
// or judged until the layout has come to rest.
StepEvent ClaimEventMedals::scan_event_list(const StepContext& context, common::MonoTime now) {
    const EventMissionsScreen& events = *context.game_state.event_rewards;
    frame.guard.clear();
    // A changed layout starts the count again at 1, since this frame is its first sighting.
    if (!stable_layout || *stable_layout != events.layout) {
        stable_layout = events.layout;
        stable_count = 1;
        frame.state = "checking_event_quests";
        return std::nullopt;
    }
    stable_count = saturating_increment(stable_count);
    if (stable_count < event_stable_sightings) {
        frame.state = "checking_event_quests";
        return std::nullopt;
    }
    if (frame.swipes >= event_most_scrolls)
        return recover_event_visit(scan_limit);
    if (swipe_pending) {
        if (events.layout != layout_at_swipe) {
            swipe_pending = false;
            unmoved_count = 0;
        } else {
            // Traced for a swipe that moved nothing: frames 1 and 2 after it only build up the
            // rest, frame 3 is the first unmoved check and frame 4 the second, which settles that
            // this end is reached. The extra check allows for a list that reacts late.
            unmoved_count = saturating_increment(unmoved_count);
            if (unmoved_count < event_unmoved_checks)
                return std::nullopt;
            swipe_pending = false;
            if (scan_down) {
                begin_return(now);
                return std::nullopt;
            }
            // The top is reached, so the direction turns and the first downward swipe goes out in
            // this same step.
            scan_down = true;
            unmoved_count = 0;
        }
    }
    if (!events.viewport)
        return std::nullopt;
    // A dry run moves nothing, so remembering a swipe would make the unchanged list look like its
    // end.
    if (!context.dry_run) {
        frame.swipes = saturating_increment(frame.swipes);
        swipe_pending = true;
        layout_at_swipe = events.layout;
    }
    frame.state = scan_down ? "scanning_event_quests" : "seeking_first_event_quest";
    // The swipe runs along a line a twelfth of the width from the left, between 1/4 and 13/20 of
    // the height. A view at x 0, y 200, 1200 wide and 1000 high gives x 100 and y from 450 to 850.
    const common::Bounds& view = *events.viewport;
    const std::int32_t x = held_i32(std::int64_t{view.x} + view.width / 12);
    const std::int32_t upper = held_i32(std::int64_t{view.y} + view.height / 4);
    const std::int32_t lower = held_i32(std::int64_t{view.y} + std::int64_t{view.height} * 13 / 20);
    // The finger moves opposite to the scan: dragging from lower to upper brings later rows into
    // view.
    const adb::Swipe swipe = scan_down ? adb::Swipe{x, lower, x, upper, event_swipe_ms}
                                       : adb::Swipe{x, upper, x, lower, event_swipe_ms};
    return send_event_input(context, swipe, VisitPhase::on_event_page, now);
}

// Settles the pending claim in one of three ways: proved and counted, still inside the proof
// window and waiting, or past it and skipped. None of them taps the reward again.
StepEvent ClaimEventMedals::step_verifying(const StepContext& context, common::MonoTime now) {
    const game_state::GameState& state = context.game_state;
    if (!on_page(state))
        return handle_unrecognised_screen(context, now);
    screen_expected();
    const EventMissionsScreen& events = *state.event_rewards;
    frame.state = "verifying_event_medals";
    if (!pending)
        return recover_event_visit(missing_intent);
    // A copy, because store_pending clears the member while its fields are still needed for the
    // counters and the event.
    const MedalsPending claimed = *pending;
    if (events.missions_selected && claim_confirmed(claimed, events)) {
        if (!events.return_to_game)
            return std::nullopt;
        const std::string receipt = "receipt:" + claimed.key + ":" + std::to_string(claimed.tier);
        // The return control serves only as a landmark here and is not tapped. The proof is
        // accepted once the guard finds it stable under a key made from this quest and tier.
        if (!stable_tap_target(receipt, *events.return_to_game))
            return std::nullopt;
        // The checkpoint is cleared before anything is counted, so a claim whose record could not
        // be removed is not counted now and again after a resume.
        if (auto cleared = store_pending(context.adb_device, std::nullopt, context.dry_run);
            !cleared)
            return recover_event_visit(cleared.error());
        // A last tier proven by its row has nothing higher to show; that row is not claimed
        // again in this visit.
        if (final_tier_unread(claimed, events))
            skipped_tiers.insert({claimed.key, claimed.tier});
        frame.claims = frame.claims < std::numeric_limits<std::uint64_t>::max() ? frame.claims + 1
                                                                                : frame.claims;
        std::uint64_t total = 0;
        // Both totals stop at the 64-bit maximum and do not wrap back to small numbers.
        medals_claimed = __builtin_add_overflow(medals_claimed, claimed.medals, &total)
                             ? std::numeric_limits<std::uint64_t>::max()
                             : total;
        phase = VisitPhase::on_event_page;
        frame.guard.clear();
        frame.note.clear();
        json::Value event = json::Value::object();
        json::write_json_field_str(event, "event", "event_medals_reward_confirmed");
        json::write_json_field_str(event, "automation", claim_event_medals_id);
        json::write_json_field_u64(event, "medals", claimed.medals);
        json::write_json_field_text(event, "quest", claimed.key);
        json::write_json_field_u32(event, "tier", claimed.tier);
        json::write_json_field_opt_u64(event, "balance", events.medals);
        return event;
    }
    // The proof did not hold on this frame, so earlier receipt sightings are dropped and must
    // build up anew.
    frame.guard.clear();
    // An age past the 64-bit range is far past the window; a clock moved back keeps waiting.
    std::int64_t age = 0;
    const bool overflowed = __builtin_sub_overflow(now_unix_secs(), claimed.sent_at, &age);
    // The window includes its last second: a claim sent at 1000 still waits at 1020 and is given
    // up at 1021.
    if (!overflowed && age <= event_proof_window_secs)
        return std::nullopt;
    // Marks this tier alone, so that the page step does not pick the same claim again in this
    // visit while other tiers and quests stay open to it.
    skipped_tiers.insert({claimed.key, claimed.tier});
    if (auto cleared = store_pending(context.adb_device, std::nullopt, context.dry_run); !cleared)
        return recover_event_visit(cleared.error());
    phase = VisitPhase::on_event_page;
    swipe_pending = false;
    frame.note = std::string(not_confirmed);
    return claim_recovery_event(*frame.values, not_confirmed);
}

// The page's return control and the menu control share one guard key, so their bounds are what
// tells them apart.
StepEvent ClaimEventMedals::return_tap(const StepContext& context, const common::Target& control,
                                       common::MonoTime now) {
    if (!stable_tap_target("return", control))
        return std::nullopt;
    return send_event_input(context, tap_at(control), VisitPhase::returning, now);
}

// Goes back one layer at a time: the event page through its own return control, then an open menu
// through the menu control. A closed menu with no event page means the game is reached, and the
// visit ends.
StepEvent ClaimEventMedals::step_returning(const StepContext& context, common::MonoTime now) {
    const game_state::GameState& state = context.game_state;
    if (menu_seen(state)) {
        screen_expected();
        frame.state = "returning_to_game";
        if (on_page(state)) {
            if (!state.event_rewards->return_to_game)
                return std::nullopt;
            return return_tap(context, *state.event_rewards->return_to_game, now);
        }
        if (state.missions->menu_open)
            return return_tap(context, *state.missions->menu, now);
        end_event_visit(now);
        return std::nullopt;
    }
    // Covers an event page on which the menu control was not read; the page's own control is
    // enough to leave.
    if (on_page(state) && state.event_rewards->return_to_game) {
        screen_expected();
        frame.state = "returning_to_game";
        return return_tap(context, *state.event_rewards->return_to_game, now);
    }
    // Also takes an event page that shows neither control, so the leave logic bounds the wait
    // there.
    return handle_unrecognised_screen(context, now);
}

std::unique_ptr<ClaimEventMedals> new_claim_event_medals(std::shared_ptr<common::Clock> clock,
                                                         std::shared_ptr<InputPort> port,
                                                         std::shared_ptr<ClaimStore> store) {
    return std::make_unique<ClaimEventMedals>(std::move(clock), std::move(port), std::move(store));
}

// Builds the same object as new_claim_event_medals but hands it over as the base type, for callers
// that know only the Automation interface.
std::unique_ptr<Automation> make_claim_event_medals(std::shared_ptr<common::Clock> clock,
                                                    std::shared_ptr<InputPort> port,
                                                    std::shared_ptr<ClaimStore> store) {
    return new_claim_event_medals(std::move(clock), std::move(port), std::move(store));
}

}  // namespace corvane::automations

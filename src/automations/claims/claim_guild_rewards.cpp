/*
 * Claims a game's guild chests by reading recognised screens and sending taps, advancing one step
 * per tick. step_guild_rewards first runs the shared checks (stored record, timeouts, fresh frame,
 * input epoch, unreadable screen, proof of a pending claim), then hands over to the step method of
 * the current phase. A visit normally runs from idle through the menu and the guild to the members
 * tab, verification and the way back. The steps share frame_, progress_ and phase_. A chest tap is
 * stored before it is sent, and a claim counts once the chest reads claimed.
 */
#include "automations/claims/claim_guild_rewards.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "automations/durations.hpp"
#include "automations/registry_table.hpp"
#include "common/saturating.hpp"
#include "json/field_writers.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;
using guild_rewards::GuildChest;
using missions::RewardState;

// These four limits are measured on the monotonic clock through passed(), which counts a limit as
// reached at exactly its length.
constexpr common::Duration guild_visit_window = 120s;
constexpr common::Duration guild_entry_limit = 8s;
constexpr common::Duration guild_return_limit = 30s;
constexpr common::Duration guild_capture_loss_limit = 8s;
// Plain seconds rather than a Duration, because it is compared with the wall-clock sent_at of the
// stored record, which has to keep its meaning across a restart. Exactly 60 s still counts as in
// time, both in step_verifying and in the proof check.
constexpr std::int64_t guild_verify_limit_secs = 60;
// The chests the members tab is expected to list. A milestone outside this set is not tapped, and
// the list counts as fully read once all four are present.
constexpr std::array<std::uint32_t, 4> guild_milestones{100, 250, 500, 750};

constexpr std::string_view uncertain_input_note = "Input result uncertain; awaiting fresh screen";

// The lookup result is dereferenced unchecked, so the table behind claim_values must hold a row
// for this id.
const ClaimValues& guild_values() {
    return *claim_values(claim_guild_rewards_id);
}

// Strict on type: a missing "ok", the number 1 or the text "true" all count as not ok.
bool reply_ok(const json::Value& reply) {
    if (!reply.is_object())
        return false;
    const auto found = reply.find("ok");
    return found != reply.end() && found->is_boolean() && found->get<bool>();
}

// The reply's own error text when there is one; otherwise the note says that the outcome is
// unknown, since a reply that is not ok does not prove that the tap had no effect.
std::string reply_note(const json::Value& reply) {
    if (reply.is_object()) {
        const auto found = reply.find("error");
        if (found != reply.end() && found->is_string())
            return found->get<std::string>();
    }
    return std::string(uncertain_input_note);
}

bool known_milestone(std::uint32_t milestone) {
    return std::find(guild_milestones.begin(), guild_milestones.end(), milestone) !=
           guild_milestones.end();
}

// Tells "nothing left to claim" from "list not fully read". With 100, 250 and 500 listed but 750
// missing the answer is false, and step_members_tab waits instead of leaving. An empty list is
// false too.
bool every_milestone_listed(const std::vector<GuildChest>& chests) {
    return std::all_of(guild_milestones.begin(), guild_milestones.end(), [&](std::uint32_t m) {
        return std::any_of(chests.begin(), chests.end(),
                           [m](const GuildChest& chest) { return chest.milestone == m; });
    });
}

json::Value confirmed_event(std::uint32_t milestone) {
    json::Value event = json::Value::object();
    json::write_json_field_str(event, "event", "guild_reward_confirmed");
    json::write_json_field_str(event, "automation", claim_guild_rewards_id);
    json::write_json_field_u32(event, "milestone", milestone);
    return event;
}

}  // namespace

// The names are indexed by the enumerator's value, so the array must keep the order of GuildPhase
// and grow with it. at() throws for a value beyond the last name.
std::string_view guild_phase_name(GuildPhase phase) {
    static constexpr std::array<std::string_view, 7> names{
        "idle",        "menu_tapped", "entering_guild", "in_guild",
        "members_tab", "verifying",   "returning"};
    return names.at(static_cast<std::size_t>(phase));
}

// Clock, port and store are used without a null check later on, so all three must be set.
ClaimGuildRewards::ClaimGuildRewards(std::shared_ptr<common::Clock> clock,
                                     std::shared_ptr<InputPort> port,
                                     std::shared_ptr<ClaimStore> store)
    : clock_(std::move(clock)),
      port_(std::move(port)),
      store_(std::move(store)),
      frame_(guild_values()) {}

std::string_view ClaimGuildRewards::id() const {
    return claim_guild_rewards_id;
}

std::string_view ClaimGuildRewards::description() const {
    return registry_description(claim_guild_rewards_id).value_or("");
}

// False while the timer is unset and also when now lies before it, so neither case can trigger a
// timeout. The bound is inclusive: with a start at 100 s and a bound of 30 s it turns true at 130
// s.
bool ClaimGuildRewards::passed(const std::optional<common::MonoTime>& since, common::Duration bound,
                               common::MonoTime now) const {
    return since && now >= *since && now - *since >= bound;
}

std::int64_t ClaimGuildRewards::wall_now() const {
    return guild_unix_seconds(clock_->now_wall());
}

// An expired return limit overrides the other conditions, so a return that got stuck does not hold
// the automation busy. Otherwise a visit younger than its window, an unreadable screen this flow
// opened itself, or a return in progress keeps it busy.
bool ClaimGuildRewards::busy() {
    const common::MonoTime now = clock_->now_mono();
    if (passed(frame_.return_started, guild_return_limit, now))
        return false;
    return (frame_.visit_started && !passed(frame_.visit_started, guild_visit_window, now)) ||
           (frame_.leave.entered_by_flow && frame_.leave.unrecognised_since) ||
           frame_.return_started.has_value();
}

bool ClaimGuildRewards::wants_to_run() {
    return claim_wants_to_run(frame_, busy(), clock_->now_mono());
}

// Resets on a change of the flag alone; setting the same value again must not drop a visit in
// progress or its timers.
void ClaimGuildRewards::set_enabled(bool enabled) {
    if (enabled != frame_.enabled)
        reset();
    frame_.enabled = enabled;
}

json::Value ClaimGuildRewards::settings_schema() {
    return claim_settings_schema(*frame_.values, frame_.settings);
}

void ClaimGuildRewards::apply_settings(const json::Value& settings) {
    apply_claim_settings(*frame_.values, settings, frame_.settings);
}

StepEvent ClaimGuildRewards::tick(const StepContext& context) {
    return step_guild_rewards(*this, context);
}

// Clears the in-memory state of the visit. As reset_claim_frame also forgets the loaded device,
// the next step reads the device's record from the store again, so a pending claim survives a
// reset.
void ClaimGuildRewards::reset() {
    reset_claim_frame(frame_);
    progress_.forget();
    phase_ = GuildPhase::idle;
    entry_tapped_at_.reset();
    recovering_since_.reset();
}

// "rewards" is the count of proven claims since start, not the count of chest taps. "pending"
// shows the claim whose result is still open.
json::Value ClaimGuildRewards::status_snapshot() {
    json::Value status = json::Value::object();
    json::write_json_field_text(status, "state", frame_.state);
    json::write_json_field_text(status, "note", frame_.note);
    json::write_json_field_u64(status, "rewards", frame_.claims);
    ser_field_guild_pending(status, "pending", progress_.pending());
    return status;
}

// The key is part of the match: each caller passes its own, so a sighting of one control cannot
// complete the count of another, even at the same place on the screen.
bool ClaimGuildRewards::guild_target_stability(std::string_view key, const common::Bounds& bounds) {
    return frame_.guard.sight(key, bounds);
}

// Starts the visit window anew and drops what an earlier visit left in the leave tracker.
// entered_by_flow is left alone: it is set by the tap that opens a screen, not by the start of a
// visit.
void ClaimGuildRewards::begin_guild_visit(common::MonoTime now) {
    frame_.visit_started = now;
    frame_.leave.unrecognised_since.reset();
    recovering_since_.reset();
    frame_.leave.leave_attempts = 0;
    frame_.leave.away_count = 0;
    frame_.note.clear();
}

// Ends the visit and plans the next check. With an interval of 3600 s the next check is due 3600 s
// after now; the addition saturates, so a huge interval cannot wrap round to a time in the past.
// The pending record stays, so an unproven claim still blocks chest taps on the next visit. The
// note stays as well, and callers that want another one must set it afterwards.
void ClaimGuildRewards::guild_enter_cooldown(common::MonoTime now) {
    phase_ = GuildPhase::idle;
    frame_.visit_started.reset();
    frame_.leave.unrecognised_since.reset();
    entry_tapped_at_.reset();
    frame_.return_started.reset();
    recovering_since_.reset();
    frame_.expected_epoch.reset();
    frame_.guard.clear();
    frame_.leave.leave_attempts = 0;
    frame_.leave.away_count = 0;
    frame_.leave.entered_by_flow = false;
    frame_.next_check_at =
        common::saturating_add(now, duration_from_secs(frame_.settings.check_interval_secs,
                                                       frame_.values->check_interval.value));
    frame_.state = "cooldown";
}

// Keeps the first start time. step_guild_rewards calls this on each step of the returning phase,
// and restarting the timer there would mean that the 30 s limit was never reached. The entry timer
// ends here, so a failed entry is reported once.
void ClaimGuildRewards::begin_return(common::MonoTime now) {
    entry_tapped_at_.reset();
    if (!frame_.return_started)
        frame_.return_started = now;
}

// Turns a failure into the returning phase instead of stopping on the spot, so later steps can
// still bring the game back from the guild. The message becomes the note first, and the event then
// takes its reason from there.
json::Value ClaimGuildRewards::guild_fail_visit(std::string message) {
    phase_ = GuildPhase::returning;
    begin_return(clock_->now_mono());
    frame_.guard.clear();
    frame_.state = "recovering_screen";
    frame_.note = std::move(message);
    return claim_recovery_event(*frame_.values, frame_.note);
}

// Returns the error text of a failed write and none on success. A dry run leaves the store
// untouched and counts as success. An abandoned record is kept rather than deleted: it still stops
// another chest tap until proof or the reset window clears it.
std::optional<std::string> ClaimGuildRewards::abandon_intent(const std::string& device,
                                                             bool dry_run) {
    if (dry_run)
        return std::nullopt;
    if (auto written = progress_.mark_abandoned(*store_, device); !written)
        return std::move(written).error();
    return std::nullopt;
}

// The record has to be marked before the visit is released. If that write fails, the visit turns
// to the returning phase with the store's error as its reason; the cooldown, which forgets the
// visit, is entered after a successful write.
StepEvent ClaimGuildRewards::guild_persist_or_fail(const std::string& device, bool dry_run,
                                                   std::string message) {
    if (auto failed = abandon_intent(device, dry_run))
        return guild_fail_visit(std::move(*failed));
    guild_enter_cooldown(clock_->now_mono());
    frame_.note = std::move(message);
    return std::nullopt;
}

// Sends one tap at the centre of the box and remembers in last_input_refused_ whether the device
// link refused it. A dry run has no reply, so the flag is false then. Callers read the flag right
// after the call, because the next tap overwrites it.
json::Value ClaimGuildRewards::send_tap(const common::Bounds& bounds, const StepContext& context) {
    const BoxCentre centre = box_centre(bounds);
    ClaimInputOutcome outcome = claim_input(frame_, *port_, input_context(context),
                                            adb::Tap{centre.x, centre.y}, clock_->now_mono());
    last_input_refused_ = outcome.reply && input_was_refused(*outcome.reply);
    if (outcome.reply && !reply_ok(*outcome.reply))
        frame_.note = reply_note(*outcome.reply);
    return std::move(outcome.event);
}

// Taps and moves on to the next phase. A dry run returns before any phase or timer changes, so the
// same action comes up again on a later frame.
json::Value ClaimGuildRewards::guild_input_step(const common::Bounds& bounds, GuildPhase next,
                                                const StepContext& context) {
    if (context.dry_run)
        return send_tap(bounds, context);
    const common::MonoTime now = clock_->now_mono();
    // A tap from idle or from the open menu is what takes the game towards the guild. Marking it
    // lets the leave tracker tap its way out of an unreadable screen later, where it would
    // otherwise just release it.
    if (phase_ == GuildPhase::idle || phase_ == GuildPhase::menu_tapped)
        frame_.leave.entered_by_flow = true;
    // Times the opening of the guild page from just before the tap; step_guild_rewards then holds
    // back other work until the page shows or the entry limit is reached.
    if (phase_ == GuildPhase::menu_tapped && next == GuildPhase::entering_guild)
        entry_tapped_at_ = now;
    else if (next == GuildPhase::returning)
        begin_return(now);
    // The note of a reply that is not ok is set by send_tap; the phase advances all the same and
    // the next steps judge the screen.
    json::Value event = send_tap(bounds, context);
    phase_ = next;
    if (!frame_.visit_started)
        frame_.visit_started = now;
    return event;
}

// Differs from guild_input_step in that a failed reply does not replace the note, so the reason
// set by the caller for leaving stays visible. The phase becomes returning whatever the reply
// says, and the 30 s limit bounds the attempts.
json::Value ClaimGuildRewards::guild_leave_tap(const common::Bounds& bounds,
                                               const StepContext& context) {
    if (context.dry_run)
        return send_tap(bounds, context);
    const BoxCentre centre = box_centre(bounds);
    ClaimInputOutcome outcome = claim_input(frame_, *port_, input_context(context),
                                            adb::Tap{centre.x, centre.y}, clock_->now_mono());
    last_input_refused_ = outcome.reply && input_was_refused(*outcome.reply);
    phase_ = GuildPhase::returning;
    begin_return(clock_->now_mono());
    frame_.state = "returning_to_game";
    return std::move(outcome.event);
}

// Deals with a frame that offers the current phase nothing to work on. The tracker is asked first
// whether the game has moved to another screen, which ends the visit without a tap; after that
// leave_retry_due decides between waiting, releasing and tapping out.
StepEvent ClaimGuildRewards::handle_unrecognised_guild_screen(const StepContext& context) {
    frame_.guard.clear();
    // Without a visit the screen is not this automation's concern, so no timer starts and nothing
    // is tapped.
    if (!frame_.visit_started && phase_ == GuildPhase::idle)
        return std::nullopt;
    const std::string& device = context.adb_device;
    if (away_from_screen(frame_.leave, context.game_state, frame_.values->own_scenes))
        return guild_persist_or_fail(device, context.dry_run,
                                     "Guild screen is no longer open; back in the game");
    switch (leave_retry_due(frame_.leave, clock_->now_mono())) {
        case LeaveAnswer::wait:
            return std::nullopt;
        case LeaveAnswer::release:
            return guild_persist_or_fail(
                device, context.dry_run,
                "Guild screen was not recognized and was not opened by this flow; releasing input");
        case LeaveAnswer::give_up:
            return guild_persist_or_fail(
                device, context.dry_run,
                "Could not leave the Guild screen; releasing input. Please check the game");
        case LeaveAnswer::leave_now:
            break;
    }
    const auto& missions = context.game_state.missions;
    // The reward skip is preferred over the return control when both are visible. The pointer
    // refers into the state of this step and must not be kept beyond it.
    const std::optional<common::Target>* exit = nullptr;
    if (missions && missions->reward_skip)
        exit = &missions->reward_skip;
    else if (missions && missions->return_to_game)
        exit = &missions->return_to_game;
    if (exit == nullptr) {
        frame_.note = "Guild screen was not recognized and no exit control is visible; waiting";
        return std::nullopt;
    }
    frame_.note = "Guild screen was not recognized; leaving it to return to the game";
    return guild_leave_tap((*exit)->bounds, context);
}

// Runs on steps without a usable frame, so it works from timers alone and sends no input. The
// entry limit is checked first because it leads to a return, while the return limit and a long
// loss end in the cooldown.
StepEvent ClaimGuildRewards::on_capture_lost(const std::string& adb_device, bool dry_run) {
    const common::MonoTime now = clock_->now_mono();
    if (passed(entry_tapped_at_, guild_entry_limit, now))
        return guild_fail_visit(
            "Entry was not confirmed before capture loss; returning when a fresh screen is "
            "available");
    if (passed(frame_.return_started, guild_return_limit, now))
        return guild_persist_or_fail(adb_device, dry_run,
                                     "Return navigation timed out; released input");
    frame_.guard.clear();
    if (!frame_.visit_started)
        return std::nullopt;
    // The loss is timed from its first step and the timer is cleared by the next new usable frame.
    // A loss that begins at 50 s releases the visit at 58 s, whereas a short gap is ridden out.
    if (!recovering_since_)
        recovering_since_ = now;
    if (!passed(recovering_since_, guild_capture_loss_limit, now))
        return std::nullopt;
    return guild_persist_or_fail(
        adb_device, dry_run,
        "Guild screen or capture was interrupted; released navigation and will recheck");
}

// Picks the first match in list order. With a contribution of 300, chest 100 claimed and 250 and
// 500 available, the result is 250; 500 lies above the contribution. An unread contribution gives
// none. The pointer refers into the caller's chests and is valid as long as they are.
const GuildChest* next_guild_milestone(std::span<const GuildChest> chests,
                                       std::optional<std::uint32_t> contribution) {
    if (!contribution)
        return nullptr;
    for (const GuildChest& chest : chests) {
        if (chest.state == RewardState::available && known_milestone(chest.milestone) &&
            chest.milestone <= *contribution)
            return &chest;
    }
    return nullptr;
}

StepEvent ClaimGuildRewards::step_idle(const StepContext& context, common::MonoTime now) {
    if (frame_.next_check_at && now < *frame_.next_check_at) {
        frame_.state = "cooldown";
        return std::nullopt;
    }
    const auto& guild = context.game_state.guild_rewards;
    const auto& missions = context.game_state.missions;
    // The guild is already open without a tap of this flow, so the visit joins it there.
    // entered_by_flow stays false, and an unreadable screen would later be released rather than
    // tapped away.
    if (guild && guild->in_guild) {
        begin_guild_visit(now);
        phase_ = GuildPhase::entering_guild;
        return std::nullopt;
    }
    if (!missions)
        return std::nullopt;
    // An open menu makes the menu tap unnecessary. Without a guild notification the phase stays
    // idle and no visit starts.
    if (missions->menu_open) {
        if (guild && guild->notification) {
            begin_guild_visit(now);
            phase_ = GuildPhase::menu_tapped;
        }
        return std::nullopt;
    }
    if (!missions->menu || !missions->menu_notification)
        return std::nullopt;
    frame_.state = "confirming_menu_notification";
    if (!guild_target_stability("menu", missions->menu->bounds))
        return std::nullopt;
    // A dry run does not open the menu, so starting the visit timer would report a visit that does
    // not exist.
    if (!context.dry_run)
        begin_guild_visit(now);
    return guild_input_step(missions->menu->bounds, GuildPhase::menu_tapped, context);
}

// Expects the open menu with a guild notification. If the menu is closed or the notification is
// gone, the visit turns back instead of tapping. The action interval is waited out before this
// step runs, which gives the menu time to open after the tap.
StepEvent ClaimGuildRewards::step_menu_tapped(const StepContext& context, common::MonoTime now) {
    const auto& guild = context.game_state.guild_rewards;
    const auto& missions = context.game_state.missions;
    if (guild && guild->in_guild) {
        phase_ = GuildPhase::entering_guild;
        frame_.guard.clear();
        return std::nullopt;
    }
    if (!missions || !missions->menu_open) {
        phase_ = GuildPhase::returning;
        begin_return(now);
        return std::nullopt;
    }
    if (!guild || !guild->notification) {
        phase_ = GuildPhase::returning;
        begin_return(now);
        frame_.guard.clear();
        return std::nullopt;
    }
    if (!guild->entry)
        return std::nullopt;
    frame_.state = "opening_guild";
    if (!guild_target_stability("guild", guild->entry->bounds))
        return std::nullopt;
    return guild_input_step(guild->entry->bounds, GuildPhase::entering_guild, context);
}

StepEvent ClaimGuildRewards::step_in_guild(const StepContext& context) {
    const auto& guild = context.game_state.guild_rewards;
    if (!guild || !guild->in_guild)
        return std::nullopt;
    if (guild->members_selected) {
        phase_ = GuildPhase::members_tab;
        frame_.guard.clear();
        return std::nullopt;
    }
    if (!guild->members_tab)
        return std::nullopt;
    frame_.state = "opening_guild_members";
    if (!guild_target_stability("members", guild->members_tab->bounds))
        return std::nullopt;
    // The phase stays in_guild on purpose: the tap alone proves nothing, and the move to
    // members_tab waits for a frame that shows the tab selected. A tap without effect is repeated
    // after two new matching sightings.
    return guild_input_step(guild->members_tab->bounds, GuildPhase::in_guild, context);
}

// Claims at most one chest per call and none while an earlier claim is unresolved. The order is
// fixed: pending check, choice of the chest, stable target, stored intent, tap. If the store
// cannot be written, no tap is sent.
StepEvent ClaimGuildRewards::step_members_tab(const StepContext& context, common::MonoTime now) {
    const auto& guild = context.game_state.guild_rewards;
    if (!guild || !guild->in_guild || !guild->members_selected)
        return std::nullopt;
    // A claim with an open result blocks the other chests too, since progress_ holds one record
    // and a new intent would replace it.
    if (progress_.pending()) {
        phase_ = GuildPhase::returning;
        begin_return(now);
        frame_.note = "Previous Guild chest result remains uncertain; leaving it untouched";
        return std::nullopt;
    }
    const GuildChest* chest = next_guild_milestone(guild->chests, guild->contribution);
    if (chest == nullptr) {
        // An incomplete list may be hiding a chest that can be claimed, so the step waits; the
        // visit window bounds that wait.
        if (!every_milestone_listed(guild->chests)) {
            frame_.guard.clear();
            frame_.state = "waiting_for_readable_guild_chests";
            return std::nullopt;
        }
        // Nothing is tapped here. The guard is used to see the same conclusion on two handled
        // frames, with the return control as the anchor, so one misread frame cannot end the
        // visit.
        if (guild->return_to_game &&
            guild_target_stability("no_available_chests", guild->return_to_game->bounds)) {
            phase_ = GuildPhase::returning;
            begin_return(now);
            frame_.guard.clear();
        }
        return std::nullopt;
    }
    if (!chest->target)
        return std::nullopt;
    frame_.state = "claiming_guild_chest";
    if (!guild_target_stability("chest_" + std::to_string(chest->milestone), chest->target->bounds))
        return std::nullopt;
    const common::Bounds bounds = chest->target->bounds;
    if (context.dry_run)
        return guild_input_step(bounds, GuildPhase::verifying, context);
    // The intent is stored before the tap. If the program stops in between, the next start loads
    // the record and goes to verifying instead of tapping the chest a second time.
    const std::int64_t wall = wall_now();
    GuildPending intent{chest->milestone, wall, false,
                        guild_reset_upper(wall, guild->reset_in_secs, chest->milestone), false};
    if (auto written = progress_.persist(*store_, context.adb_device, intent); !written)
        return guild_fail_visit(std::move(written).error());
    json::Value event = guild_input_step(bounds, GuildPhase::verifying, context);
    // A tap the coordinator refused never reached the device: the chest is still there to claim,
    // so the intent is withdrawn instead of holding every chest until the reset.
    if (last_input_refused_ && progress_.persist(*store_, context.adb_device, std::nullopt))
        phase_ = GuildPhase::members_tab;
    return event;
}

// Waits for the result and taps a reward skip at most once per claim that was sent. The success
// itself is not detected here but by the proof check in step_guild_rewards, which runs before this
// step.
StepEvent ClaimGuildRewards::step_verifying(const StepContext& context) {
    const auto& pending = progress_.pending();
    if (!pending)
        return std::nullopt;
    // With sent_at at 1000, a wall time of 1060 still waits and 1061 gives up. A record that is
    // already abandoned gives up at once. Either way the visit returns and the record stays
    // stored.
    if (pending->abandoned ||
        common::saturating_sub(wall_now(), pending->sent_at) > guild_verify_limit_secs) {
        if (auto failed = abandon_intent(context.adb_device, context.dry_run))
            return guild_fail_visit(std::move(*failed));
        return guild_fail_visit(
            "Guild claim was not confirmed; leaving chest and unrelated popup inputs untouched");
    }
    frame_.state = pending->skip_sent ? "verifying_guild_chest" : "awaiting_guild_reward";
    const auto& guild = context.game_state.guild_rewards;
    // Once the skip was sent there is nothing further to tap; the step just waits for the proof or
    // the limit.
    if (!guild || pending->skip_sent || !guild->reward_skip) {
        frame_.guard.clear();
        return std::nullopt;
    }
    if (!guild_target_stability("skip", guild->reward_skip->bounds))
        return std::nullopt;
    const common::Bounds bounds = guild->reward_skip->bounds;
    if (context.dry_run)
        return guild_input_step(bounds, GuildPhase::verifying, context);
    // skip_sent is stored before the tap for the same reason as the chest intent: after a restart
    // the skip must not be tapped again, as it could hit whatever has replaced the popup.
    GuildPending skipped = *pending;
    skipped.skip_sent = true;
    skipped.abandoned = false;
    if (auto written = progress_.persist(*store_, context.adb_device, skipped); !written)
        return guild_fail_visit(std::move(written).error());
    json::Value event = guild_input_step(bounds, GuildPhase::verifying, context);
    // A refused skip never reached the device: it may still be tapped once.
    if (last_input_refused_) {
        GuildPending unsent = skipped;
        unsent.skip_sent = false;
        (void)progress_.persist(*store_, context.adb_device, unsent);
    }
    return event;
}

// Walks back one layer at a time: out of the guild, then out of the open menu, then the cooldown
// once the menu button is seen with the menu closed. Each tap needs its own stable sighting and
// stays in this phase, and begin_return keeps the original deadline.
StepEvent ClaimGuildRewards::step_returning(const StepContext& context, common::MonoTime now) {
    frame_.state = "returning_to_game";
    const auto& guild = context.game_state.guild_rewards;
    const auto& missions = context.game_state.missions;
    if (guild && guild->in_guild) {
        if (guild->return_to_game &&
            guild_target_stability("return", guild->return_to_game->bounds))
            return guild_input_step(guild->return_to_game->bounds, GuildPhase::returning, context);
        return std::nullopt;
    }
    if (!missions)
        return std::nullopt;
    if (missions->menu_open) {
        if (missions->menu && guild_target_stability("close_menu", missions->menu->bounds))
            return guild_input_step(missions->menu->bounds, GuildPhase::returning, context);
        return std::nullopt;
    }
    if (missions->menu)
        guild_enter_cooldown(now);
    return std::nullopt;
}

// The order of the checks matters. Those that need no screen come first, so timeouts work even
// while captures fail; those that read the screen follow; the phase step runs last. Each check may
// end the step early.
StepEvent step_guild_rewards(ClaimGuildRewards& guild, const StepContext& context) {
    ClaimFrame& frame = guild.frame_;
    const common::MonoTime now = guild.clock_->now_mono();
    const std::string& device = context.adb_device;
    const bool dry_run = context.dry_run;
    const game_state::GameState& state = context.game_state;

    // progress_device is set after a successful load, so a failed load is tried again on the next
    // step. A record that was found skips the way in and starts at verifying, because its result
    // is still open.
    if (frame.progress_device != device) {
        auto loaded = guild.progress_.load(*guild.store_, device, guild.wall_now());
        if (!loaded)
            return guild.guild_fail_visit(std::move(loaded).error());
        frame.progress_device = device;
        if (*loaded) {
            guild.phase_ = GuildPhase::verifying;
            guild.begin_guild_visit(now);
        }
    }

    // Checked before the frame is judged, so that a return also ends when no usable frame arrives
    // any more.
    if (guild.phase_ == GuildPhase::returning) {
        guild.begin_return(now);
        if (guild.passed(frame.return_started, guild_return_limit, now))
            return guild.guild_persist_or_fail(device, dry_run,
                                               "Return navigation timed out; released input");
    }

    if (!usable_claim_frame(context.frame, state, guild.port_->current_input_epoch(), now)) {
        frame.guard.clear();
        frame.state = "waiting_for_fresh_screen";
        return guild.on_capture_lost(device, dry_run);
    }

    // A capture is handled once. Without this, two steps on the same frame would count as two
    // sightings and defeat the tap guard.
    if (frame.last_frame == state.frame)
        return std::nullopt;
    frame.last_frame = state.frame;
    guild.recovering_since_.reset();

    // The frame carries another epoch than the one our last input produced, so some other input
    // came in between and the screen may no longer be the result of our tap. The expectation is
    // dropped to report this once, and entered_by_flow is cleared because the screen can no longer
    // be credited to this visit.
    if (frame.expected_epoch && *frame.expected_epoch != context.frame.input_epoch) {
        frame.expected_epoch.reset();
        frame.leave.entered_by_flow = false;
        if (auto failed = guild.abandon_intent(device, dry_run))
            return guild.guild_fail_visit(std::move(*failed));
        return guild.guild_fail_visit(
            "Other input interrupted Guild rewards; pending chest/Skip inputs will not be "
            "replayed");
    }

    // Does not end the step: the same frame may already show a control for the way back. Clearing
    // visit_started keeps this branch from running again on each following frame.
    if (guild.passed(frame.visit_started, guild_visit_window, now)) {
        if (auto failed = guild.abandon_intent(device, dry_run))
            return guild.guild_fail_visit(std::move(*failed));
        guild.phase_ = GuildPhase::returning;
        guild.begin_return(now);
        frame.visit_started.reset();
        frame.guard.clear();
        frame.note = "Guild visit timed out; leaving through current return controls";
    }

    const auto& screen = state.guild_rewards;
    const auto& missions = state.missions;
    const bool on_guild = screen && screen->in_guild;
    const bool menu_seen = missions && missions->menu;

    // After the entry tap the game may still be loading, so frames without the guild are skipped
    // rather than treated as unreadable. With a tap at 20 s, frames up to just before 28 s are
    // passed over, and from 28 s on the visit fails.
    if (guild.entry_tapped_at_) {
        if (on_guild) {
            guild.entry_tapped_at_.reset();
        } else if (guild.passed(guild.entry_tapped_at_, guild_entry_limit, now)) {
            return guild.guild_fail_visit(
                "Entry tap did not open the expected page; returning to the game");
        } else {
            frame.guard.clear();
            return std::nullopt;
        }
    }

    // On the way back a guild page helps just when its return control is visible; in the other
    // phases any guild reading or the menu button is enough.
    const bool workable = guild.phase_ == GuildPhase::returning
                              ? menu_seen || (on_guild && screen->return_to_game)
                              : menu_seen || screen.has_value();
    if (!workable)
        return guild.handle_unrecognised_guild_screen(context);
    frame.leave.unrecognised_since.reset();
    frame.leave.leave_attempts = 0;
    frame.leave.away_count = 0;

    // Placed after the checks above so that timeouts, foreign input and unreadable screens are
    // still noticed during the pause between two taps.
    if (frame.next_action_at && now < *frame.next_action_at)
        return std::nullopt;

    // Runs ahead of the phase step and in whatever phase is active, so a late proof still clears
    // an abandoned record on a later visit.
    if (guild.progress_.pending() && screen && screen->members_selected) {
        // A copy, because the record is cleared below while its milestone, sent_at and abandoned
        // flag are still needed.
        const GuildPending pending = *guild.progress_.pending();
        const auto proof =
            std::find_if(screen->chests.begin(), screen->chests.end(), [&](const GuildChest& c) {
                return c.milestone == pending.milestone && c.state == RewardState::claimed;
            });
        if (proof != screen->chests.end()) {
            if (!screen->return_to_game)
                return std::nullopt;
            // The return control serves as the anchor for seeing the proof on two handled frames;
            // it is not tapped here. One misread chest must not clear the record.
            if (!guild.guild_target_stability("receipt", screen->return_to_game->bounds))
                return std::nullopt;
            if (dry_run) {
                frame.state = "dry_run";
                return std::nullopt;
            }
            if (auto written = guild.progress_.persist(*guild.store_, device, std::nullopt);
                !written)
                return guild.guild_fail_visit(std::move(written).error());
            frame.guard.clear();
            // A visit already on its way back keeps returning; otherwise the members tab is worked
            // again for a further chest.
            if (guild.phase_ != GuildPhase::returning) {
                if (!frame.visit_started)
                    guild.begin_guild_visit(now);
                guild.phase_ = GuildPhase::members_tab;
            }
            // The record is cleared in either case, but the claim is counted and reported just
            // when the proof is timely. Sent at 1000 and seen at 1045 counts; seen at 1100, or
            // after being abandoned, it does not, and the step goes on to the phase below.
            if (!pending.abandoned && common::saturating_sub(guild.wall_now(), pending.sent_at) <=
                                          guild_verify_limit_secs) {
                ++frame.claims;
                frame.note.clear();
                return confirmed_event(pending.milestone);
            }
        } else if (guild_reset_window_passed(pending, screen->reset_in_secs, guild.wall_now())) {
            if (!dry_run) {
                if (auto written = guild.progress_.persist(*guild.store_, device, std::nullopt);
                    !written)
                    return guild.guild_fail_visit(std::move(written).error());
            }
            if (guild.phase_ == GuildPhase::verifying)
                guild.phase_ = GuildPhase::members_tab;
        }
    }

    switch (guild.phase_) {
        case GuildPhase::idle:
            return guild.step_idle(context, now);
        case GuildPhase::menu_tapped:
            return guild.step_menu_tapped(context, now);
        case GuildPhase::entering_guild:
            // Arriving and acting are kept on separate frames: this one changes the phase and
            // clears the guard, and the members tab is looked for from the next frame on.
            if (on_guild) {
                guild.phase_ = GuildPhase::in_guild;
                frame.guard.clear();
            }
            return std::nullopt;
        case GuildPhase::in_guild:
            return guild.step_in_guild(context);
        case GuildPhase::members_tab:
            return guild.step_members_tab(context, now);
        case GuildPhase::verifying:
            return guild.step_verifying(context);
        case GuildPhase::returning:
            return guild.step_returning(context, now);
    }
    return std::nullopt;
}

// Returns the concrete type, for callers that need more than the Automation interface;
// make_claim_guild_rewards wraps it for those that do not.
std::unique_ptr<ClaimGuildRewards> new_claim_guild_rewards(std::shared_ptr<common::Clock> clock,
                                                           std::shared_ptr<InputPort> port,
                                                           std::shared_ptr<ClaimStore> store) {
    return std::make_unique<ClaimGuildRewards>(std::move(clock), std::move(port), std::move(store));
}

std::unique_ptr<Automation> make_claim_guild_rewards(std::shared_ptr<common::Clock> clock,
                                                     std::shared_ptr<InputPort> port,
                                                     std::shared_ptr<ClaimStore> store) {
    return new_claim_guild_rewards(std::move(clock), std::move(port), std::move(store));
}

}  // namespace corvane::automations

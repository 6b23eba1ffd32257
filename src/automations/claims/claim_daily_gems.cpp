/*
 * Drives the daily free-offer visit as a state machine fed by tick, which loads the device's saved
 * progress, filters frames and hands one step to the handler of the current phase. The path runs
 * from idle through checking the offer, awaiting the reward and verifying the receipt to returning
 * to the game, where enter_cooldown clears the visit and sets the next check. Handlers send input
 * through tap_centre or swipe, and both end in send, which saves a tap's intent before the tap
 * goes out so that an unclear outcome is not tapped again. The progress in keeper_ outlives a
 * visit, while frame_ and visit_ hold what the current one has seen. Any write failure in a step
 * goes through review.
 */
#include "automations/claims/claim_daily_gems.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>
#include <variant>

#include "automations/durations.hpp"
#include "automations/registry_table.hpp"
#include "db/claims.hpp"
#include "game_state/scene.hpp"
#include "json/field_writers.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;
using game_state::Scene;

// At 90 seconds tick turns the visit towards the game and busy stops counting it as running.
// step_returning then has until long_visit, 30 seconds more, before it lets go of a screen that
// does not settle.
constexpr common::Duration visit_window = 90s;
constexpr common::Duration long_visit = 120s;
constexpr common::Duration store_entry_limit = 15s;
// One second past visit_window. Ages are whole seconds, so an intent aged 90 is still awaited and
// one aged 91 has expired.
constexpr std::int64_t intent_expiry_secs = 91;
// An unconfirmed intent blocks the free offer for a day less one second.
constexpr std::int64_t offer_block_secs = 86399;
// Compared with >, so the search ends once 24 swipes have been accepted. With most_upward_scrolls
// at 11, at most 12 of them go towards the top, which leaves at least 12 for the way down.
constexpr std::uint32_t most_scrolls = 23;
constexpr std::uint32_t most_upward_scrolls = 11;
constexpr std::uint32_t popup_dismiss_frames = 5;
constexpr std::int32_t swipe_duration_ms = 500;
constexpr std::string_view offer_template = "daily_free_offer.png";
constexpr std::string_view input_failed_note = "Daily input failed; inspect before retrying";

// Floor rounds towards the past even before the epoch: half a second before it gives -1, where a
// plain cast would give 0.
std::int64_t unix_seconds(common::WallTime now) {
    return std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
}

// now - intent_at in whole seconds, saturating; none without an intent time.
std::optional<std::int64_t> intent_age(const DailyGemsProgress& progress, std::int64_t now) {
    if (!progress.intent_at)
        return std::nullopt;
    std::int64_t age = 0;
    // The subtraction overflows only when the two times have opposite signs. A negative intent
    // time means a huge positive age and a positive one a huge negative age, so the saturated
    // value keeps the right sign for the callers' comparisons.
    if (__builtin_sub_overflow(now, *progress.intent_at, &age))
        return *progress.intent_at < 0 ? std::numeric_limits<std::int64_t>::max()
                                       : std::numeric_limits<std::int64_t>::min();
    return age;
}

// These two checkpoints mean that a tap was about to be sent and its result is not yet proven.
// They hold back a new free-offer tap and keep the note through the cooldown.
bool intent_pending(DailyCheckpoint checkpoint) {
    return checkpoint == DailyCheckpoint::free_tapped ||
           checkpoint == DailyCheckpoint::reward_tapped;
}

// A missing or non-boolean "ok" counts as failure, so an odd reply never advances the flow.
bool reply_ok(const json::Value& reply) {
    const auto ok = reply.find("ok");
    return ok != reply.end() && ok->is_boolean() && ok->get<bool>();
}

std::string reply_note(const json::Value& reply) {
    const auto error = reply.find("error");
    if (error != reply.end() && error->is_string())
        return error->get<std::string>();
    return std::string(input_failed_note);
}

// Static, because tick binds a reference to it and passes that on to the step handlers; a
// temporary would not live long enough.
const daily_gems::StoreScreen& empty_store() {
    static const daily_gems::StoreScreen empty;
    return empty;
}

// Whether the observed scene is a game screen outside the store (its reader confirming the page
// where the scene has one), as the return's exit recovery judges it.
bool outside_store(const game_state::GameState& state) {
    // An unknown scene counts as still in the store, so the exit recovery keeps trying instead of
    // ending the visit on a screen nobody recognised. The guild, missions and events scenes also
    // need their reader's confirmation.
    switch (state.observed_scene) {
        case Scene::loading:
        case Scene::home:
        case Scene::battle:
        case Scene::results:
        case Scene::quests:
        case Scene::tournament:
        case Scene::labs:
            return true;
        case Scene::guild:
            return state.guild_rewards && state.guild_rewards->in_guild;
        case Scene::missions:
            return state.missions && state.missions->in_missions;
        case Scene::events:
            return state.event_rewards && state.event_rewards->in_events;
        case Scene::unknown:
        case Scene::store:
            return false;
    }
    return false;
}

}  // namespace

ClaimDailyGems::ClaimDailyGems(std::shared_ptr<common::Clock> clock,
                               std::shared_ptr<InputPort> port, std::shared_ptr<ClaimStore> store)
    : clock_(std::move(clock)),
      port_(std::move(port)),
      store_(std::move(store)),
      frame_(*claim_values(claim_daily_gems_id)) {}

std::string_view ClaimDailyGems::id() const {
    return claim_daily_gems_id;
}

std::string_view ClaimDailyGems::description() const {
    return registry_description(claim_daily_gems_id).value_or("");
}

// Tells false when no visit has started and when the clock reads earlier than the start, so a
// visit never ages by a negative span. The limit itself counts as reached: at exactly 90 seconds
// the window is over.
bool ClaimDailyGems::visit_older_than(common::MonoTime now, common::Duration age) const {
    return frame_.visit_started && now >= *frame_.visit_started &&
           now - *frame_.visit_started >= age;
}

// The visit keeps other work away for 90 seconds at most. After that only a flow that opened the
// store itself, and is now on a screen it does not recognise, stays busy until the exit recovery
// ends in a cooldown.
bool ClaimDailyGems::busy() {
    const common::MonoTime now = clock_->now_mono();
    const bool visit_running = frame_.visit_started && !visit_older_than(now, visit_window);
    return visit_running ||
           (frame_.leave.entered_by_flow && frame_.leave.unrecognised_since.has_value());
}

bool ClaimDailyGems::wants_to_run() {
    return claim_wants_to_run(frame_, busy(), clock_->now_mono());
}

// Disabling stops the visit's clock and drops the sightings but leaves the phase alone. A visit
// enabled again therefore goes on where it was, and tick gives it a new start once the store or a
// reward shows.
void ClaimDailyGems::set_enabled(bool enabled) {
    set_claim_enabled(frame_, enabled);
    if (!enabled) {
        frame_.visit_started.reset();
        frame_.guard.clear();
    }
}

json::Value ClaimDailyGems::settings_schema() {
    return claim_settings_schema(*frame_.values, frame_.settings);
}

void ClaimDailyGems::apply_settings(const json::Value& settings) {
    apply_claim_settings(*frame_.values, settings, frame_.settings);
}

// Only the progress in memory is forgotten; the stored checkpoint is not touched, so an
// unconfirmed intent is not lost by a reset.
void ClaimDailyGems::reset() {
    reset_claim_frame(frame_);
    keeper_.forget();
    visit_ = DailyVisit{};
}

json::Value ClaimDailyGems::status_snapshot() {
    json::Value status = json::Value::object();
    ser_field_gems_checkpoint(status, "checkpoint", keeper_.progress().checkpoint);
    json::write_json_field_value(status, "claims", json::json_unsigned(frame_.claims));
    json::write_json_field_opt_i64(status, "next_available_at",
                                   keeper_.progress().next_available_at);
    json::write_json_field_str(status, "note", frame_.note);
    json::write_json_field_value(status, "scrolls", json::json_unsigned(frame_.swipes));
    json::write_json_field_str(status, "state", frame_.state);
    return status;
}

// Sightings and matching layouts must come from an unbroken run of frames, so both start over. An
// overdue visit ends here, since without frames tick cannot walk it back to the game.
StepEvent ClaimDailyGems::on_capture_lost(const std::string&, bool) {
    frame_.guard.clear();
    visit_.same_layout_count = 0;
    const common::MonoTime now = clock_->now_mono();
    if (visit_older_than(now, visit_window))
        enter_cooldown(now);
    return std::nullopt;
}

// Reports a failed store read or write without changing the phase. The cleared guard makes the
// target prove itself again before the step is retried.
StepEvent ClaimDailyGems::review(std::string reason) {
    // The visit keeps its start, so its window and the long-visit rule still end it: clearing it
    // here would let the next store frame start it again, and a lasting failure would keep the
    // automation busy for ever.
    if (visit_.phase == DailyPhase::idle)
        frame_.visit_started.reset();
    frame_.guard.clear();
    frame_.state = "waiting_for_review";
    frame_.note = reason;
    return claim_recovery_event(*frame_.values, reason);
}

// Overrides next_check_at only when the keeper can derive a time from the offer's availability;
// otherwise the value already set stays in force.
void ClaimDailyGems::schedule_from_availability(common::MonoTime now) {
    if (auto next = keeper_.next_check_from_availability(clock_->now_wall(), now))
        frame_.next_check_at = next;
}

// The one exit from a visit. It may clear the note, so callers that want to explain the ending set
// theirs after this call.
void ClaimDailyGems::enter_cooldown(common::MonoTime now) {
    frame_.visit_started.reset();
    frame_.expected_epoch.reset();
    frame_.next_action_at.reset();
    frame_.guard.clear();
    frame_.swipes = 0;
    frame_.leave.leave_attempts = 0;
    frame_.leave.away_count = 0;
    frame_.leave.entered_by_flow = false;
    frame_.leave.unrecognised_since.reset();
    visit_ = DailyVisit{};
    // The plain interval is set first as the fallback, and the availability may then replace it.
    // The addition saturates, so a very long interval cannot wrap round into the past.
    frame_.next_check_at =
        common::saturating_add(now, duration_from_secs(frame_.settings.check_interval_secs,
                                                       frame_.values->check_interval.value));
    schedule_from_availability(now);
    frame_.state = "cooldown";
    // With an unconfirmed intent the note stays, because it tells the user why the offer is being
    // left alone.
    if (!intent_pending(keeper_.progress().checkpoint))
        frame_.note.clear();
}

// Prepares the search for a visit: it begins by scrolling towards the top, since the store may
// open anywhere in its list. frame_.swipes is not touched here; enter_cooldown zeroes it.
void ClaimDailyGems::start_visit_fields() {
    frame_.guard.clear();
    visit_.toward_top = true;
    visit_.upward_scrolls = 0;
    visit_.same_layout_count = 0;
    visit_.popup_frames = 0;
    frame_.leave.leave_attempts = 0;
    frame_.leave.away_count = 0;
    visit_.remembered_layout.reset();
    visit_.store_open_since.reset();
    frame_.leave.unrecognised_since.reset();
    visit_.popup_dismissed = false;
    visit_.reward_tap_accepted = false;
    frame_.note.clear();
}

void ClaimDailyGems::to_returning(std::string_view note) {
    visit_.phase = DailyPhase::returning_to_game;
    frame_.note = std::string(note);
}

StepEvent ClaimDailyGems::tick(const StepContext& context) {
    const common::MonoTime now = clock_->now_mono();
    // Progress belongs to one device, so another adb_device loads its own. This comes before the
    // frame check, and the loaded phase can put the automation straight into the middle of an
    // earlier attempt.
    if (!keeper_.loaded_for(context.adb_device)) {
        auto loaded = keeper_.load(*store_, context.adb_device, clock_->now_wall());
        if (!loaded)
            return review(loaded.error());
        frame_.progress_device = context.adb_device;
        visit_.phase = loaded->phase;
        if (!loaded->note.empty())
            frame_.note = loaded->note;
        schedule_from_availability(now);
    }

    const game_state::GameState& state = context.game_state;
    // An unusable frame breaks the run of sightings but leaves the phase and the visit's clock as
    // they are, so the flow resumes on the next good frame.
    if (!usable_claim_frame(context.frame, state, port_->current_input_epoch(), now)) {
        frame_.state = "waiting_for_fresh_screen";
        frame_.guard.clear();
        visit_.same_layout_count = 0;
        return std::nullopt;
    }
    // Each capture is stepped once. Without this, a repeated frame would count as a second
    // sighting or a second matching layout and prove nothing about the screen holding still.
    if (frame_.last_frame == state.frame)
        return std::nullopt;
    frame_.last_frame = state.frame;

    // The end of a run takes priority over the visit, whatever its phase, so that the results
    // screen is free for others to handle. The note follows enter_cooldown, which might clear it.
    if (visit_.phase != DailyPhase::idle && state.observed_scene == Scene::results &&
        state.run_controls && state.run_controls->results) {
        enter_cooldown(now);
        frame_.note = "Run ended during the daily visit; released navigation";
        return std::nullopt;
    }
    if (visit_.phase == DailyPhase::awaiting_daily_reward) {
        const auto age = intent_age(keeper_.progress(), unix_seconds(clock_->now_wall()));
        // An intent without a time cannot be shown to be recent, so it counts as expired. A
        // negative age, from a wall clock set back, does not expire. The step goes on below in the
        // returning phase on this same frame.
        if (!age || *age >= intent_expiry_secs) {
            frame_.guard.clear();
            to_returning("Daily attempt expired; leaving reward buttons untouched");
        }
    }
    // A frame of another input epoch means that something else has sent input since this flow's
    // last action, so the screen may no longer be the one it expects. Only the way home is still
    // taken, and the store no longer counts as opened by this flow.
    if (visit_.phase != DailyPhase::idle && frame_.expected_epoch &&
        *frame_.expected_epoch != context.frame.input_epoch) {
        frame_.expected_epoch.reset();
        frame_.guard.clear();
        frame_.leave.entered_by_flow = false;
        to_returning("Other input interrupted the daily flow; reward taps will not be replayed");
    } else if (visit_.phase == DailyPhase::idle) {
        frame_.expected_epoch.reset();
    }

    // Idle has nothing to do without a store reading. The other phases go on with an empty screen,
    // since their timeouts and the exit recovery must also run when the store is not recognised.
    if (!state.daily_gems && visit_.phase == DailyPhase::idle) {
        frame_.guard.clear();
        visit_.same_layout_count = 0;
        return std::nullopt;
    }
    const daily_gems::StoreScreen& store = state.daily_gems ? *state.daily_gems : empty_store();
    // Covers a visit resumed from stored progress, which has a phase but no start. Its window
    // opens at the first sight of the store or the reward, not at loading.
    if (visit_.phase != DailyPhase::idle && !frame_.visit_started &&
        (store.in_store || store.reward_claim))
        frame_.visit_started = now;

    // This wait comes before the timeout check, so even an overdue visit keeps the pause after its
    // last action.
    if (frame_.next_action_at && now < *frame_.next_action_at)
        return std::nullopt;
    if (visit_older_than(now, visit_window))
        to_returning("Daily flow timed out; ambiguous reward inputs will not be repeated");

    const Step step{context, store, now};
    switch (visit_.phase) {
        case DailyPhase::idle:
            return step_idle(step);
        case DailyPhase::checking_free_offer:
            return step_checking_free_offer(step);
        case DailyPhase::awaiting_daily_reward:
            return step_awaiting_reward(step);
        case DailyPhase::verifying_daily_reward:
            return step_verifying_reward(step);
        case DailyPhase::returning_to_game:
            return step_returning(step);
    }
    return std::nullopt;
}

StepEvent ClaimDailyGems::step_idle(const Step& step) {
    if (frame_.next_check_at && step.now < *frame_.next_check_at) {
        frame_.state = "cooldown";
        return std::nullopt;
    }
    // The store is already open, so the visit joins it without a tap. entered_by_flow stays unset,
    // as this flow did not open the screen.
    if (step.store.in_store) {
        frame_.visit_started = step.now;
        start_visit_fields();
        visit_.phase = DailyPhase::checking_free_offer;
        frame_.state = "checking_free_offer";
        return std::nullopt;
    }
    if (!step.store.cart || !step.store.notification) {
        frame_.guard.clear();
        return std::nullopt;
    }
    frame_.state = "confirming_notification";
    if (!frame_.guard.sight("cart", step.store.cart->bounds))
        return std::nullopt;
    const common::Target cart = *step.store.cart;
    // The fields are prepared before the tap because start_visit_fields clears the note, and a
    // failed send writes its reason there. A dry run opens no store and so must not mark one as
    // entered.
    if (!step.context.dry_run) {
        start_visit_fields();
        frame_.leave.entered_by_flow = true;
    }
    return tap_centre(step, cart, DailyPhase::checking_free_offer, std::nullopt);
}

StepEvent ClaimDailyGems::step_checking_free_offer(const Step& step) {
    frame_.state = "checking_free_offer";
    const daily_gems::StoreScreen& store = step.store;
    if (!store.in_store) {
        frame_.guard.clear();
        // A reward popup can hide the store, so its time does not count towards the entry limit.
        if (store.reward_claim) {
            visit_.store_open_since.reset();
            return std::nullopt;
        }
        if (!visit_.store_open_since)
            visit_.store_open_since = step.now;
        // The first unrecognised frame starts the timer, so the flow backs out when the store has
        // stayed unseen for 15 seconds; any frame that shows the store resets it.
        if (step.now - *visit_.store_open_since >= store_entry_limit) {
            visit_.store_open_since.reset();
            to_returning("Store was not recognized after opening; backing out");
        }
        return std::nullopt;
    }
    visit_.store_open_since.reset();

    if (store.free_offer) {
        const DailyGemsProgress& progress = keeper_.progress();
        // An offer that still shows after an unconfirmed tap is left alone for a day: at an age of
        // 86399 seconds it is refused, at 86400 it may be tapped again. An intent without a time
        // always blocks.
        if (intent_pending(progress.checkpoint)) {
            const auto age = intent_age(progress, unix_seconds(clock_->now_wall()));
            if (!age || *age <= offer_block_secs) {
                to_returning(
                    "Previous daily input is unconfirmed; leaving its free offer untouched");
                return std::nullopt;
            }
        }
        if (!frame_.guard.sight("free_offer", store.free_offer->bounds))
            return std::nullopt;
        return tap_centre(step, *store.free_offer, DailyPhase::awaiting_daily_reward,
                          DailyCheckpoint::free_tapped);
    }

    if (store.unavailable || frame_.swipes > most_scrolls) {
        // Only an offer seen as unavailable is recorded as consumed; running out of scrolls proves
        // nothing about it. If the write fails, the phase stays and the step can be tried again.
        if (!step.context.dry_run && store.unavailable) {
            bool written = false;
            if (StepEvent failed = write_consumed(step, written); !written)
                return failed;
        }
        visit_.phase = DailyPhase::returning_to_game;
        frame_.guard.clear();
        return std::nullopt;
    }

    frame_.guard.clear();
    // remembered_layout is the layout from before the last accepted swipe, so an equal one means
    // that the swipe moved nothing. The first match only waits, in case the list is still
    // settling; the second is taken as the end of the list.
    if (visit_.remembered_layout && store.store_layout &&
        *store.store_layout == *visit_.remembered_layout) {
        ++visit_.same_layout_count;
        if (visit_.same_layout_count < 2)
            return std::nullopt;
        if (!visit_.toward_top) {
            to_returning(
                "No daily offer was recognized in this visit; checking again after cooldown");
            return std::nullopt;
        }
        // The top is reached. The remembered layout is dropped so that the turn is not at once
        // mistaken for the bottom, and the search goes down from here.
        visit_.toward_top = false;
        visit_.remembered_layout.reset();
        visit_.same_layout_count = 0;
        return swipe(step);
    }
    visit_.same_layout_count = 0;
    // Gives up on the top after 12 accepted upward swipes, for lists whose layout keeps changing;
    // this very swipe already goes down.
    if (visit_.toward_top && visit_.upward_scrolls > most_upward_scrolls)
        visit_.toward_top = false;
    return swipe(step);
}

// Swipes along the middle of the viewport, short enough that neighbouring views overlap. On a 900
// by 1600 frame without a known viewport, the area starts at y 266 and is 1066 high, d is min(225,
// 213) = 213 and half is 106. Seeking the top then drags from y 693 down to 905, and seeking the
// offer drags from 905 up to 693.
StepEvent ClaimDailyGems::swipe(const Step& step) {
    const cv::Mat& image =
        step.context.frame.colour.empty() ? step.context.frame.grey : step.context.frame.colour;
    const std::int32_t width = image.cols;
    const std::int32_t height = image.rows;
    const common::Bounds viewport =
        step.store.store_viewport.value_or(common::Bounds{0, height / 6, width, 2 * height / 3});
    const std::int32_t d = std::min(viewport.width / 4, viewport.height / 5);
    const std::int32_t half = std::max(d, 1) / 2;
    const std::int32_t cx = viewport.x + viewport.width / 2;
    const std::int32_t cy = viewport.y + viewport.height / 2;
    const bool up = visit_.toward_top;
    frame_.state = up ? "seeking_store_top" : "seeking_free_offer";
    const adb::InputAction action =
        up ? adb::InputAction{adb::Swipe{cx, cy - half, cx, cy + half, swipe_duration_ms}}
           : adb::InputAction{adb::Swipe{cx, cy + half, cx, cy - half, swipe_duration_ms}};
    return send(step, action, DailyPhase::checking_free_offer, std::nullopt);
}

StepEvent ClaimDailyGems::step_awaiting_reward(const Step& step) {
    frame_.state = "awaiting_daily_reward";
    const daily_gems::StoreScreen& store = step.store;
    if (store.reward_claim) {
        const auto recorded = keeper_.progress().gem_amount;
        // Both amounts must be known to disagree. On a mismatch the popup may belong to some other
        // reward, so it is not tapped and the phase waits for a matching one or for expiry.
        if (recorded && store.gem_amount && *recorded != *store.gem_amount) {
            frame_.guard.clear();
            frame_.note = "Reward amount does not match the daily offer";
            return std::nullopt;
        }
        if (!frame_.guard.sight("reward", store.reward_claim->bounds))
            return std::nullopt;
        return tap_centre(step, *store.reward_claim, DailyPhase::verifying_daily_reward,
                          DailyCheckpoint::reward_tapped);
    }
    // Without a popup, a store that shows the offer as spent and a way back is the only other
    // proof accepted. It is recorded as consumed with no claim event, because no reward was seen.
    if (!store.in_store || !store.unavailable || !store.return_to_game) {
        frame_.guard.clear();
        return std::nullopt;
    }
    if (!frame_.guard.sight("consumed_unconfirmed", store.return_to_game->bounds))
        return std::nullopt;
    if (!step.context.dry_run) {
        bool written = false;
        if (StepEvent failed = write_consumed(step, written); !written)
            return failed;
    }
    frame_.guard.clear();
    to_returning("Daily offer consumed, but reward receipt was not observed");
    return std::nullopt;
}

StepEvent ClaimDailyGems::step_verifying_reward(const Step& step) {
    frame_.state = "verifying_daily_reward";
    const daily_gems::StoreScreen& store = step.store;
    const bool spent_store = store.in_store && store.unavailable && !store.reward_claim;
    if (!spent_store || !store.return_to_game) {
        // A spent store that merely lacks its return button for a frame keeps the sightings so
        // far; any other screen discards them.
        if (!spent_store)
            frame_.guard.clear();
        return std::nullopt;
    }
    if (!frame_.guard.sight("receipt", store.return_to_game->bounds))
        return std::nullopt;
    if (step.context.dry_run) {
        frame_.state = "dry_run";
        return std::nullopt;
    }
    // The amount on screen wins over the one saved with the intent, and 0 stands for an amount
    // that neither knows.
    const std::int64_t amount =
        store.gem_amount.value_or(keeper_.progress().gem_amount.value_or(0));
    const json::Value claim = claim_gem_event(*frame_.values, offer_template, amount);
    // The claim and the consumed checkpoint go to the keeper in one call, and the counter and the
    // phase change only after it succeeds. On failure the phase stays, so the receipt can be
    // sighted and stored again.
    auto stored =
        keeper_.persist_consumed_with_claim(*store_, step.context.adb_device, store.gem_amount,
                                            store.available_in_secs, claim, clock_->now_wall());
    if (!stored)
        return review(stored.error());
    schedule_from_availability(step.now);
    ++frame_.claims;
    visit_.phase = DailyPhase::returning_to_game;
    frame_.guard.clear();
    frame_.note.clear();
    return db::claim_event_with_record(claim, *stored);
}

StepEvent ClaimDailyGems::step_returning(const Step& step) {
    frame_.state = "returning_to_game";
    const daily_gems::StoreScreen& store = step.store;
    // The cart belongs to the game screen, so seeing it proves that the visit is over.
    if (store.cart) {
        enter_cooldown(step.now);
        return std::nullopt;
    }
    const bool long_running = visit_older_than(step.now, long_visit);
    if (store.reward_claim) {
        frame_.leave.unrecognised_since.reset();
        frame_.leave.leave_attempts = 0;
        frame_.leave.away_count = 0;
        if (visit_.popup_frames < std::numeric_limits<std::uint32_t>::max())
            ++visit_.popup_frames;
        // Sighted on every popup step, so a popup that held still is tapped on the fifth one.
        const bool stable = frame_.guard.sight("dismiss_reward", store.reward_claim->bounds);
        // Only after this visit's own accepted reward tap: an intent loaded from the store
        // resumes the proof of its claim and never its tap.
        if (visit_.popup_frames >= popup_dismiss_frames && !visit_.popup_dismissed &&
            visit_.reward_tap_accepted &&
            keeper_.progress().checkpoint == DailyCheckpoint::reward_tapped && stable) {
            // Marked before the tap is sent, so that even a failed one is not repeated in this
            // visit.
            if (!step.context.dry_run)
                visit_.popup_dismissed = true;
            frame_.note = "Dismissing a reward popup that stayed open";
            return tap_centre(step, *store.reward_claim, DailyPhase::returning_to_game,
                              std::nullopt);
        }
        if (long_running) {
            enter_cooldown(step.now);
            frame_.note = "Store popup did not clear; releasing navigation";
        }
        return std::nullopt;
    }
    if (store.return_to_game && store.in_store) {
        frame_.leave.unrecognised_since.reset();
        frame_.leave.leave_attempts = 0;
        frame_.leave.away_count = 0;
        if (!frame_.guard.sight("return", store.return_to_game->bounds))
            return std::nullopt;
        return tap_centre(step, *store.return_to_game, DailyPhase::returning_to_game, std::nullopt);
    }
    if (long_running) {
        enter_cooldown(step.now);
        frame_.note = "Store screen did not settle; releasing navigation";
        return std::nullopt;
    }
    frame_.guard.clear();
    return step_exit_recovery(step);
}

StepEvent ClaimDailyGems::step_exit_recovery(const Step& step) {
    LeaveTracker& leave = frame_.leave;
    if (outside_store(step.context.game_state)) {
        // Two frames in a row must show a game screen, as one may be a passing misreading. The
        // first also starts unrecognised_since, which keeps busy true past the window if this flow
        // opened the store.
        if (leave.away_count < std::numeric_limits<std::uint32_t>::max())
            ++leave.away_count;
        if (leave.away_count < 2) {
            if (!leave.unrecognised_since)
                leave.unrecognised_since = step.now;
            return std::nullopt;
        }
        enter_cooldown(step.now);
        frame_.note = "Store is no longer open; back in the game";
        return std::nullopt;
    }
    leave.away_count = 0;
    switch (leave_retry_due(leave, step.now)) {
        case LeaveAnswer::wait:
            return std::nullopt;
        case LeaveAnswer::release:
            enter_cooldown(step.now);
            frame_.note =
                "Store controls were not recognized on a screen this flow did not open; "
                "releasing navigation";
            return std::nullopt;
        case LeaveAnswer::give_up:
            enter_cooldown(step.now);
            frame_.note = "Could not leave the store; releasing navigation. Please check the game";
            return std::nullopt;
        case LeaveAnswer::leave_now:
            break;
    }
    const auto& missions = step.context.game_state.missions;
    std::optional<common::Target> exit;
    // The missions reader supplies the exit controls here. The settings close button comes first,
    // and the return button serves when there is none.
    if (missions && missions->settings_close)
        exit = missions->settings_close;
    else if (missions && missions->return_to_game)
        exit = missions->return_to_game;
    if (!exit) {
        frame_.note = "Store controls were not recognized and no exit control is visible; waiting";
        return std::nullopt;
    }
    frame_.note = "Store controls were not recognized; leaving the store to return to the game";
    return tap_centre(step, *exit, DailyPhase::returning_to_game, std::nullopt);
}

// An empty event is also the result of success, so the outcome is told through written; callers
// must test that and not the event.
StepEvent ClaimDailyGems::write_consumed(const Step& step, bool& written) {
    auto stored =
        keeper_.persist(*store_, step.context.adb_device, DailyCheckpoint::consumed,
                        step.store.gem_amount, step.store.available_in_secs, clock_->now_wall());
    written = stored.has_value();
    if (!written)
        return review(stored.error());
    schedule_from_availability(step.now);
    return std::nullopt;
}

StepEvent ClaimDailyGems::tap_centre(const Step& step, const common::Target& target,
                                     DailyPhase next, std::optional<DailyCheckpoint> checkpoint) {
    const BoxCentre centre = box_centre(target.bounds);
    return send(step, adb::Tap{centre.x, centre.y}, next, checkpoint);
}

StepEvent ClaimDailyGems::send(const Step& step, const adb::InputAction& action, DailyPhase next,
                               std::optional<DailyCheckpoint> checkpoint) {
    const InputContext context = input_context(step.context);
    // A dry run leaves before anything is saved and before the phase moves, so the stored progress
    // stays as it was.
    if (step.context.dry_run)
        return claim_input(frame_, *port_, context, action, step.now).event;

    const DailyGemsProgress previous = keeper_.progress();
    // The intent is saved before the input is sent. If the program stops between the two, the next
    // start finds a pending intent and does not tap blindly again; a failed save means no tap at
    // all.
    if (checkpoint) {
        auto written = keeper_.persist(*store_, step.context.adb_device, *checkpoint,
                                       step.store.gem_amount, std::nullopt, clock_->now_wall());
        if (!written)
            return review(written.error());
        schedule_from_availability(step.now);
    }
    const bool toward_top = visit_.toward_top;
    const auto layout = step.store.store_layout;
    ClaimInputOutcome outcome = claim_input(frame_, *port_, context, action, step.now);
    const json::Value& reply = *outcome.reply;
    // The phase, the scroll counts and the remembered layout advance only for accepted input, so a
    // failed swipe is not taken for one that moved nothing.
    if (reply_ok(reply)) {
        if (!frame_.visit_started)
            frame_.visit_started = step.now;
        visit_.phase = next;
        if (checkpoint == DailyCheckpoint::reward_tapped)
            visit_.reward_tap_accepted = true;
        if (std::holds_alternative<adb::Swipe>(action)) {
            ++frame_.swipes;
            if (toward_top)
                ++visit_.upward_scrolls;
            visit_.remembered_layout = layout;
        }
        return std::move(outcome.event);
    }
    frame_.note = reply_note(reply);
    // Without a checkpoint no reward is at stake, as with the cart, a swipe or the return button,
    // so any failure simply sends the visit home.
    if (!checkpoint) {
        visit_.phase = DailyPhase::returning_to_game;
        return std::move(outcome.event);
    }
    // A refusal certainly sent nothing: the intent is taken back and the phase stays, so the
    // target must hold still on fresh frames again. Only when that write fails does the tap count
    // as possibly landed.
    if (input_was_refused(reply) && keeper_.restore(*store_, step.context.adb_device, previous))
        return std::move(outcome.event);
    visit_.phase = next;
    return std::move(outcome.event);
}

std::unique_ptr<ClaimDailyGems> make_claim_daily_gems(std::shared_ptr<common::Clock> clock,
                                                      std::shared_ptr<InputPort> port,
                                                      std::shared_ptr<ClaimStore> store) {
    return std::make_unique<ClaimDailyGems>(std::move(clock), std::move(port), std::move(store));
}

// Entry for callers that hold a database: it wraps it as the claim store, while
// make_claim_daily_gems accepts any ClaimStore.
std::unique_ptr<Automation> new_claim_daily_gems(std::shared_ptr<db::Database> database,
                                                 std::shared_ptr<common::Clock> clock,
                                                 std::shared_ptr<InputPort> port) {
    return make_claim_daily_gems(std::move(clock), std::move(port),
                                 std::make_shared<DatabaseClaimStore>(std::move(database)));
}

}  // namespace corvane::automations

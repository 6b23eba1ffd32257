// The weekly visit's steps while the game is in front: whether a visit is due, the in-game
// store's scan for the website gift card, and the return with the game's reward screen.

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>

#include "automations/claims/claim_weekly_gems.hpp"
#include "automations/durations.hpp"
#include "common/log.hpp"
#include "json/field_writers.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;

constexpr const char* log_target = "app_lib::automations::claim_weekly_gems";
constexpr common::Duration delivery_recheck = 5s;
// Measured on the wall clock from the stored confirmed_at, so the wait carries on across a
// restart.
constexpr std::int64_t delivery_wait_secs = 120;
constexpr common::Duration store_open_limit = 15s;
// Forward scrolling turns back after 12 swipes even if the list still moves; the limit of 24 is on
// the frame's swipe count, whichever way they went.
constexpr std::uint32_t forward_scroll_limit = 12;
constexpr std::uint32_t store_scroll_limit = 24;
constexpr std::int32_t store_swipe_ms = 500;
constexpr std::array<game_state::Scene, 1> own_scenes{game_state::Scene::store};

constexpr std::string_view unverified_note =
    "Weekly reward was claimed on the website, but the in-game reward screen was not seen; "
    "delivery is unverified";
constexpr std::string_view review_note =
    "The previous weekly input was sent. Its result needs inspection; it will not be repeated.";
constexpr std::string_view scan_failed =
    "Website gift card was not found during the bounded store scan";

std::int64_t unix_seconds(common::WallTime now) {
    return std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
}

// The saturating add keeps a huge interval from wrapping into the past, where the next check would
// be due at once.
common::MonoTime check_interval_from(const ClaimWeeklyGems& weekly, common::MonoTime now) {
    return common::saturating_add(now,
                                  duration_from_secs(weekly.frame.settings.check_interval_secs,
                                                     weekly.frame.values->check_interval.value));
}

// now − then in whole seconds, 0 when then lies ahead.
std::int64_t seconds_since(std::int64_t then, std::int64_t now) {
    if (now <= then)
        return 0;
    // With then at −10 and now five below the maximum, the true difference is five above it, so
    // the maximum is returned. The sum in the test cannot overflow because then is negative.
    if (then < 0 && now > std::numeric_limits<std::int64_t>::max() + then)
        return std::numeric_limits<std::int64_t>::max();
    return now - then;
}

json::Value leftover_popup_event(const WeeklyPopup& popup, bool dry_run, const json::Value& ok) {
    json::Value event = json::Value::object();
    json::write_json_field_str(event, "event", "weekly_gems_action");
    json::write_json_field_str(event, "automation", claim_weekly_gems_id);
    json::write_json_field_str(event, "action", "close_leftover_browser_popup");
    json::write_json_field_i32(event, "task", popup.root_task);
    json::write_json_field_bool(event, "dry_run", dry_run);
    json::write_json_field_value(event, "ok", ok);
    return event;
}

// A confirmed claim of this week whose in-game delivery is still open.
StepEvent await_delivery(ClaimWeeklyGems& weekly, const WeeklyStep& step,
                         const WeeklyGemsProgress& progress) {
    ClaimFrame& frame = weekly.frame;
    const auto& store = step.context.game_state.daily_gems;
    // The amount is dereferenced without a test; weekly_idle_step calls this with an amount
    // present, and a new caller must do the same.
    const bool reward_shown =
        store && store->reward_claim && store->gem_amount && *store->gem_amount == *progress.amount;
    // Either the reward screen is up or its tap was already recorded, for example before a
    // restart. weekly_returning_step finishes both, so the visit starts straight in its phase,
    // without going through store and browser again.
    if (progress.delivery == Delivery::attempted || reward_shown) {
        frame.visit_started = step.now;
        weekly.visit.cached_period = step.period;
        weekly.visit.phase = WeeklyVisitPhase::returning;
        frame.guard.clear();
        frame.state = "finishing_game_reward";
        return std::nullopt;
    }
    const std::int64_t now_secs = unix_seconds(weekly.clock->now_wall());
    // A confirmed record without a time is given the present one, which starts the wait now
    // instead of judging the reward overdue. A copy is changed, and the keeper takes it over once
    // the write succeeds.
    if (!progress.confirmed_at) {
        WeeklyGemsProgress stamped = progress;
        stamped.confirmed_at = now_secs;
        if (auto stored = weekly.records.store_weekly_progress(*weekly.store,
                                                               step.context.adb_device, stamped);
            !stored)
            return recover_weekly_visit(weekly, stored.error(), step.now);
    } else if (seconds_since(*progress.confirmed_at, now_secs) >= delivery_wait_secs) {
        // Confirmed at second 1000, the record still waits at 1119 and is given up at 1120. Once
        // unverified is stored, later checks no longer come here and weekly_idle_step shows the
        // same note.
        common::logger(log_target)
            ->warn(
                "[claim_weekly_gems] No in-game reward screen within {}s of the confirmed website "
                "claim; recording delivery as unverified",
                delivery_wait_secs);
        if (auto stored = weekly.records.set_weekly_delivery(*weekly.store, step.context.adb_device,
                                                             Delivery::unverified);
            !stored)
            return recover_weekly_visit(weekly, stored.error(), step.now);
        frame.note = std::string(unverified_note);
        frame.state = "claimed_this_week";
        frame.next_check_at = check_interval_from(weekly, step.now);
        return std::nullopt;
    }
    frame.state = "awaiting_game_reward";
    frame.next_check_at = common::saturating_add(step.now, delivery_recheck);
    return std::nullopt;
}

}  // namespace

// Decides whether a visit starts. The tests run from leftovers to new work: an old popup, the
// check timer, focus, the week, the stored record, and last the store. A new claim visit needs a
// known week whose record has no checkpoint.
StepEvent weekly_idle_step(ClaimWeeklyGems& weekly, const WeeklyStep& step) {
    ClaimFrame& frame = weekly.frame;
    const std::string& device = step.context.adb_device;
    // Comes before the check timer so that a window left by an earlier visit does not stay until
    // the next check, which may be far off.
    if (const auto popup = weekly.records.popup()) {
        if (!step.game_in_view) {
            frame.state = "waiting_for_game_focus";
            frame.guard.clear();
            return std::nullopt;
        }
        json::Value reply = json::Value::object();
        json::write_json_field_bool(reply, "ok", true);
        if (!step.context.dry_run)
            reply = perform_weekly_action(
                weekly, step,
                WeeklyAction{"close_leftover_browser_popup", WeeklyAction::ClosePopup{*popup},
                             weekly.visit.phase});
        // Forgotten whatever the reply says, so a window that cannot be closed is tried once and
        // does not hold up later claims. popup is a local copy and still serves the event.
        weekly.records.record_browser_popup(*weekly.store, device, std::nullopt);
        const auto ok = reply.find("ok");
        return leftover_popup_event(*popup, step.context.dry_run,
                                    ok == reply.end() ? json::Value(nullptr) : *ok);
    }
    if (frame.next_check_at && step.now < *frame.next_check_at)
        return std::nullopt;
    if (!step.game_in_view) {
        frame.state = "waiting_for_game_focus";
        frame.guard.clear();
        return std::nullopt;
    }
    if (!step.period) {
        frame.state = "waiting_for_reward_period";
        return std::nullopt;
    }
    const WeeklyGemsProgress progress = weekly.records.progress();
    // A checkpoint for the shown week means no new claim. Only a confirmed one with a known amount
    // and an open delivery still has work, and not in preview. An attempted one waits for
    // inspection, since its tap may have worked. A record of another week falls through, so the
    // shown week can be claimed.
    if (progress.period == step.period && progress.checkpoint != WeeklyCheckpoint::none) {
        if (progress.checkpoint == WeeklyCheckpoint::confirmed && !weekly.preview_only() &&
            progress.amount &&
            (progress.delivery == Delivery::pending || progress.delivery == Delivery::attempted))
            return await_delivery(weekly, step, progress);
        const bool attempted = progress.checkpoint == WeeklyCheckpoint::attempted;
        frame.state = attempted ? "waiting_for_review" : "claimed_this_week";
        frame.note = attempted                                   ? std::string(review_note)
                     : progress.delivery == Delivery::unverified ? std::string(unverified_note)
                                                                 : std::string();
        frame.next_check_at = check_interval_from(weekly, step.now);
        return std::nullopt;
    }
    const auto& store = step.context.game_state.daily_gems;
    if (!store)
        return std::nullopt;
    // Kept as the visit's week: claim_gift compares it with the week shown later and sends no tap
    // if the week has changed on the way.
    weekly.visit.cached_period = step.period;
    frame.state = "opening_store";
    frame.note.clear();
    weekly.visit.preview_ready = false;
    if (store->in_store) {
        frame.visit_started = step.now;
        weekly.visit.phase = WeeklyVisitPhase::game_store;
        return std::nullopt;
    }
    if (store->cart && weekly_stable_target(weekly, "cart", store->cart->bounds))
        return send_weekly_action(
            weekly, step,
            weekly_tap("open_game_store", store->cart->bounds, WeeklyVisitPhase::game_store));
    return std::nullopt;
}

StepEvent weekly_game_store_step(ClaimWeeklyGems& weekly, const WeeklyStep& step) {
    ClaimFrame& frame = weekly.frame;
    WeeklyVisit& visit = weekly.visit;
    if (!step.game_in_view) {
        frame.guard.clear();
        return std::nullopt;
    }
    const auto& store = step.context.game_state.daily_gems;
    if (!store || !store->in_store) {
        frame.guard.clear();
        // The 15 seconds run from the first look that misses the store, and a look that recognizes
        // it resets them. Looks without the game in view return earlier and leave the start as it
        // is, so that time counts too.
        if (!visit.store_open_since)
            visit.store_open_since = step.now;
        if (step.now >= *visit.store_open_since &&
            step.now - *visit.store_open_since >= store_open_limit)
            return recover_weekly_visit(
                weekly, "Store was not recognized after opening; backing out", step.now);
        return std::nullopt;
    }
    visit.store_open_since.reset();
    frame.state = "finding_website_gift";
    if (store->website) {
        if (weekly_stable_target(weekly, "website", store->website->bounds))
            return send_weekly_action(weekly, step,
                                      weekly_tap("open_reward_website", store->website->bounds,
                                                 WeeklyVisitPhase::website));
        return std::nullopt;
    }
    if (!store->website_available_in_secs) {
        frame.guard.clear();
        // The same layout must be seen on two looks running before it is judged, so a list still
        // in motion is not compared or swiped. Looks giving A, B, B act on the third. A missing
        // layout also waits.
        if (!store->store_layout || !visit.store_layout_seen ||
            *store->store_layout != *visit.store_layout_seen) {
            visit.store_layout_seen = store->store_layout;
            return std::nullopt;
        }
        const std::uint64_t layout = *store->store_layout;
        // layout_at_scroll is the layout the last swipe started from. A different one now means
        // the list moved; the same one means it is at an end, which turns the scan round the first
        // time and fails it once reversed. The first swipe has nothing to compare with and counts
        // as moved.
        if (!visit.layout_at_scroll || *visit.layout_at_scroll != layout) {
            if (!visit.scan_reversed && visit.forward_scrolls >= forward_scroll_limit)
                visit.scan_reversed = true;
        } else {
            // The last swipe did not move the list: this end is reached.
            if (visit.scan_reversed)
                return recover_weekly_visit(weekly, scan_failed, step.now);
            visit.scan_reversed = true;
        }
        if (frame.swipes >= store_scroll_limit)
            return recover_weekly_visit(weekly, scan_failed, step.now);
        if (!store->store_viewport)
            return std::nullopt;
        const common::Bounds& view = *store->store_viewport;
        // At most a fifth of the view's height, so that successive views overlap and a card is not
        // skipped. A view 800 wide and 1500 high gives min(200, 300) = 200: the finger goes from
        // 100 above the centre to 100 below it, and the reversed scan swaps the ends.
        std::int32_t d = std::min(view.width / 4, view.height / 5);
        if (d < 2)
            d = 1;
        const std::int32_t half = d / 2;
        const std::int32_t cx = view.x + view.width / 2;
        const std::int32_t cy = view.y + view.height / 2;
        adb::Swipe swipe{cx, cy - half, cx, cy + half, store_swipe_ms};
        if (visit.scan_reversed)
            swipe = adb::Swipe{cx, cy + half, cx, cy - half, store_swipe_ms};
        else
            ++visit.forward_scrolls;
        visit.layout_at_scroll = layout;
        return send_weekly_action(
            weekly, step, weekly_swipe("scroll_store", swipe, WeeklyVisitPhase::game_store));
    }
    // The store shows a waiting time, so the gift cannot be claimed now. Nothing is tapped here
    // and no checkpoint is stored; weekly_returning_step presses the return control.
    if (store->return_to_game &&
        weekly_stable_target(weekly, "website_cooldown", store->return_to_game->bounds)) {
        frame.note = "Weekly gift is on cooldown in the game store";
        visit.phase = WeeklyVisitPhase::returning;
        frame.state = "returning_to_game";
        frame.guard.clear();
    }
    return std::nullopt;
}

// Brings the visit to its end, trying the clearest sign first: the reward screen, then proof of
// delivery, the cart, the store's return control, and last the retries for screens it cannot
// place. One look sends at most one tap, and the phase stays returning until the visit ends.
StepEvent weekly_returning_step(ClaimWeeklyGems& weekly, const WeeklyStep& step) {
    ClaimFrame& frame = weekly.frame;
    const std::string& device = step.context.adb_device;
    const bool dry_run = step.context.dry_run;
    frame.state = "returning_to_game";
    if (!step.game_in_view) {
        frame.guard.clear();
        return std::nullopt;
    }
    const auto& state = step.context.game_state;
    const auto& store = state.daily_gems;
    const WeeklyGemsProgress& progress = weekly.records.progress();
    if (store && store->reward_claim) {
        // A recognized screen clears the leave counters, so retries add up only over screens that
        // could not be placed.
        frame.leave.unrecognised_since.reset();
        frame.leave.leave_attempts = 0;
        frame.leave.away_count = 0;
        frame.state = "finishing_game_reward";
        // The reward screen is tapped once, and only for the amount this flow claimed.
        if (weekly.preview_only() || progress.checkpoint != WeeklyCheckpoint::confirmed ||
            progress.delivery != Delivery::pending || store->gem_amount != progress.amount) {
            frame.guard.clear();
            return std::nullopt;
        }
        if (!weekly_stable_target(weekly, "weekly_game_reward", store->reward_claim->bounds))
            return std::nullopt;
        // Stored before the tap, as with the website claim: after a stop in between, the record
        // says attempted and the reward is not tapped again.
        if (!dry_run) {
            if (auto stored =
                    weekly.records.set_weekly_delivery(*weekly.store, device, Delivery::attempted);
                !stored)
                return recover_weekly_visit(weekly, stored.error(), step.now);
        }
        return send_weekly_action(
            weekly, step,
            weekly_tap("claim_weekly_game_reward", store->reward_claim->bounds,
                       WeeklyVisitPhase::returning));
    }
    const bool cart = store && store->cart;
    // With the reward tap recorded, the delivery counts as complete once the reward screen is gone
    // and the cart or the store's return control is steady. A dry run writes nothing: with a cart
    // it ends the visit, without one it goes on to leave.
    if (progress.delivery == Delivery::attempted) {
        if (!cart && (dry_run || !store || !store->in_store)) {
            // Not on a screen that can prove the delivery: leave the store first.
        } else if (cart && dry_run) {
            end_weekly_visit(weekly, step.now);
            return std::nullopt;
        } else {
            // store is set on both ways in: cart implies it, and without a cart the first test has
            // let through only an open store.
            const auto& target = cart ? store->cart : store->return_to_game;
            if (!target)
                return std::nullopt;
            if (!weekly_stable_target(weekly, "weekly_delivery_complete", target->bounds))
                return std::nullopt;
            if (auto stored =
                    weekly.records.set_weekly_delivery(*weekly.store, device, Delivery::complete);
                !stored)
                return recover_weekly_visit(weekly, stored.error(), step.now);
        }
    }
    if (cart) {
        end_weekly_visit(weekly, step.now);
        return std::nullopt;
    }
    if (store && store->in_store && store->return_to_game) {
        frame.leave.unrecognised_since.reset();
        frame.leave.leave_attempts = 0;
        frame.leave.away_count = 0;
        if (weekly_stable_target(weekly, "return", store->return_to_game->bounds))
            return send_weekly_action(weekly, step,
                                      weekly_tap("return_to_game", store->return_to_game->bounds,
                                                 WeeklyVisitPhase::returning));
        return std::nullopt;
    }
    frame.guard.clear();
    // If the store turns out to be left already, the visit ends without input. The note is set
    // after end_weekly_visit here and below, so it is the one that remains.
    if (away_from_screen(frame.leave, state, own_scenes)) {
        end_weekly_visit(weekly, step.now);
        frame.note = "Store is no longer open; back in the game";
        return std::nullopt;
    }
    switch (leave_retry_due(frame.leave, step.now)) {
        case LeaveAnswer::wait:
            return std::nullopt;
        case LeaveAnswer::leave_now: {
            std::optional<common::Target> exit;
            // When both controls show, settings_close wins over return_to_game. Unlike the other
            // taps in this function, this one goes out on a single sighting, paced by
            // leave_retry_due.
            if (state.missions)
                exit = state.missions->settings_close ? state.missions->settings_close
                                                      : state.missions->return_to_game;
            if (!exit) {
                frame.note =
                    "Store controls were not recognized and no exit control is visible; waiting";
                return std::nullopt;
            }
            frame.note =
                "Store controls were not recognized; leaving the store to return to the game";
            return send_weekly_action(
                weekly, step, weekly_tap("escape", exit->bounds, WeeklyVisitPhase::returning));
        }
        case LeaveAnswer::release:
            // Neither this ending nor the next sends input; they free the visit so that an unknown
            // screen cannot hold it for ever.
            end_weekly_visit(weekly, step.now);
            frame.note =
                "Store controls were not recognized on a screen this flow did not open; releasing "
                "navigation";
            return std::nullopt;
        case LeaveAnswer::give_up:
            end_weekly_visit(weekly, step.now);
            frame.note = "Could not leave the store; releasing input. Please check the game";
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace corvane::automations

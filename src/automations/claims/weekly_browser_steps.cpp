// The weekly visit's steps in the device's browser: following the store's page to the free gift,
// the checkpointed claim tap (or the preview), the receipt, and bringing the game back.

#include <chrono>

#include "automations/claims/claim_weekly_gems.hpp"
#include "db/claims.hpp"
#include "json/field_writers.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;

constexpr common::Duration gift_card_wait = 4s;
constexpr std::uint32_t website_scroll_limit = 12;
constexpr std::uint32_t most_maximize_taps = 2;
constexpr std::uint32_t most_toolbar_reveals = 2;
constexpr std::int32_t website_swipe_ms = 350;
constexpr std::int32_t toolbar_swipe_ms = 300;
constexpr std::string_view checkpointed =
    "This weekly claim input is already checkpointed; no retry will be sent";

// Brings the address bar back so the page's origin can be read.
StepEvent toolbar_rule(ClaimWeeklyGems& weekly, const WeeklyStep& step) {
    const browser::BrowserPage& page = *step.page;
    WeeklyVisit& visit = weekly.visit;
    // The finger moves down the middle of the viewport by a fifth of its height: with y 100 and
    // height 2000 it goes from 900 to 1300. The attempt is counted before the swipe is sent, so a
    // swipe that fails still uses one of the two.
    if (!page.origin && visit.toolbar_reveals < most_toolbar_reveals && page.viewport) {
        ++visit.toolbar_reveals;
        const common::Bounds& v = *page.viewport;
        const std::int32_t x = v.x + v.width / 2;
        return send_weekly_action(weekly, step,
                                  weekly_swipe("reveal_browser_toolbar",
                                               adb::Swipe{x, v.y + 2 * v.height / 5, x,
                                                          v.y + 3 * v.height / 5, toolbar_swipe_ms},
                                               visit.phase));
    }
    if (page.origin || visit.toolbar_reveals >= most_toolbar_reveals)
        weekly.frame.guard.clear();
    return std::nullopt;
}

// Moves down the page by dragging the finger up two fifths of the viewport: with y 200 and height
// 1500 it goes from 1400 to 800. The current phase is passed along, so a scroll does not move the
// visit on.
StepEvent scroll_website(ClaimWeeklyGems& weekly, const WeeklyStep& step) {
    const browser::BrowserPage& page = *step.page;
    if (!page.viewport)
        return std::nullopt;
    const common::Bounds& v = *page.viewport;
    const std::int32_t x = v.x + v.width / 2;
    return send_weekly_action(weekly, step,
                              weekly_swipe("scroll_website",
                                           adb::Swipe{x, v.y + 4 * v.height / 5, x,
                                                      v.y + 2 * v.height / 5, website_swipe_ms},
                                           weekly.visit.phase));
}

// Lets the claim tap through only after a fixed order of checks: a known week, no earlier attempt
// on record, a steady button, no preview, and the attempt stored. A tap ahead of any of these
// could claim twice or leave no trace.
StepEvent claim_gift(ClaimWeeklyGems& weekly, const WeeklyStep& step) {
    const browser::BrowserPage& page = *step.page;
    ClaimFrame& frame = weekly.frame;
    WeeklyVisit& visit = weekly.visit;
    // The claim is only ever tapped for a known week: a record stored without one could not tell
    // this week's attempt from another's.
    if (!visit.cached_period || !step.period || *step.period != *visit.cached_period) {
        frame.guard.clear();
        frame.state = "waiting_for_reward_period";
        return std::nullopt;
    }
    // Taken as a copy because record_weekly_checkpoint replaces the keeper's progress below, and a
    // refused tap needs the old values to put back.
    const WeeklyGemsProgress before = weekly.records.progress();
    // Both attempted and confirmed block here, even in preview or dry run. A checkpoint from
    // another week does not: with week 11 stored and week 12 shown, the claim goes on.
    if (before.period == step.period && before.checkpoint != WeeklyCheckpoint::none)
        return recover_weekly_visit(weekly, checkpointed, step.now);
    if (!page.claim || !weekly_stable_target(weekly, "claim", page.claim->bounds))
        return std::nullopt;
    if (weekly.preview_only()) {
        visit.preview_ready = true;
        frame.state = "preview_ready";
        frame.note = "Weekly gift verified; preview left it unclaimed";
        visit.phase = WeeklyVisitPhase::restoring_focus;
        frame.guard.clear();
        json::Value event = json::Value::object();
        json::write_json_field_str(event, "event", "weekly_gems_preview");
        json::write_json_field_str(event, "automation", claim_weekly_gems_id);
        json::write_json_field_opt_i64(event, "gem_amount", page.gem_amount);
        json::write_json_field_opt_i64(event, "reward_period", visit.cached_period);
        return event;
    }
    const std::string& device = step.context.adb_device;
    // The attempt is stored before the tap, not after. If the program stops between the two, the
    // record says attempted and weekly_idle_step holds the week for review instead of claiming
    // again. If the write fails there is no tap. A dry run stores nothing.
    if (!step.context.dry_run) {
        if (auto stored = weekly.records.record_weekly_checkpoint(
                *weekly.store, device, WeeklyCheckpoint::attempted, page.gem_amount, visit.phase,
                visit.cached_period, weekly.clock->now_wall());
            !stored)
            return recover_weekly_visit(weekly, stored.error(), step.now);
    }
    json::Value reply;
    json::Value event = send_weekly_action(
        weekly, step,
        weekly_tap("claim_weekly_gift", page.claim->bounds, WeeklyVisitPhase::verifying), &reply);
    // Refused before anything reached the device: nothing was claimed, so the record goes back
    // to what it was and the gift may be tapped on a later stable sighting. Should that write
    // fail, the attempt stands and the week waits for review.
    if (!step.context.dry_run && input_was_refused(reply) &&
        weekly.records.store_weekly_progress(*weekly.store, device, before))
        visit.phase = WeeklyVisitPhase::website;
    return event;
}

// The page shows the gift claimed after this visit's claim tap.
StepEvent confirm_receipt(ClaimWeeklyGems& weekly, const WeeklyStep& step) {
    const browser::BrowserPage& page = *step.page;
    ClaimFrame& frame = weekly.frame;
    if (page.page != browser::Page::unavailable) {
        frame.guard.clear();
        return std::nullopt;
    }
    // There is no button left to watch, so the viewport itself is the steady target. A dry run
    // ends here and records no claim.
    if (!page.viewport || !weekly_stable_target(weekly, "receipt", *page.viewport) ||
        step.context.dry_run)
        return std::nullopt;
    const WeeklyGemsProgress& progress = weekly.records.progress();
    // The page's amount wins; failing that, the amount stored with the attempt counts if it
    // belongs to the same week; failing both, the event says 0. An attempt stored with 80 and a
    // receipt without a number gives 80.
    std::optional<std::int64_t> amount = page.gem_amount;
    if (!amount && progress.period == weekly.visit.cached_period)
        amount = progress.amount;
    const json::Value claim =
        claim_gem_event(*frame.values, "website_free_gift", amount.value_or(0));
    // The page's own amount is passed, not the resolved one, because next_checkpoint_record
    // applies the same fallback. Where both are empty the record keeps no amount, unlike the
    // event's 0, and weekly_idle_step then does not wait for a reward screen.
    auto stored = weekly.records.record_weekly_checkpoint_with_claim(
        *weekly.store, step.context.adb_device, page.gem_amount, weekly.visit.phase,
        weekly.visit.cached_period, claim, weekly.clock->now_wall());
    if (!stored)
        return recover_weekly_visit(weekly, stored.error(), step.now);
    ++frame.claims;
    weekly.visit.phase = WeeklyVisitPhase::restoring_focus;
    frame.guard.clear();
    return db::claim_event_with_record(claim, *stored);
}

}  // namespace

// Weekly text in the evidence is enough by itself, even without a viewport. Otherwise a web
// control of one of the two kinds must lie wholly inside the viewport: with a viewport from 200 to
// 1800, a card at 1700 with height 150 ends at 1850 and does not count.
bool gift_card_visible(const browser::BrowserPage& page) {
    if (!page.evidence)
        return false;
    if (page.evidence->weekly_text)
        return true;
    if (!page.viewport)
        return false;
    const common::Bounds& v = *page.viewport;
    for (const browser::UiControl& control : page.evidence->controls) {
        if ((control.kind != "Already owned" && control.kind != "Claim Free Gift") ||
            !control.web || !control.bounds)
            continue;
        const common::Bounds& b = *control.bounds;
        if (std::int64_t{b.x} >= v.x && std::int64_t{b.y} >= v.y &&
            std::int64_t{b.x} + b.width <= std::int64_t{v.x} + v.width &&
            std::int64_t{b.y} + b.height <= std::int64_t{v.y} + v.height)
            return true;
    }
    return false;
}

// Handles one look at the browser. A popup window comes first whatever the phase, then the receipt
// of a claim already tapped, and last the kind of page.
StepEvent weekly_browser_step(ClaimWeeklyGems& weekly, const WeeklyStep& step) {
    const browser::BrowserPage& page = *step.page;
    ClaimFrame& frame = weekly.frame;
    WeeklyVisit& visit = weekly.visit;
    const bool verifying = visit.phase == WeeklyVisitPhase::verifying;
    frame.state = verifying ? "verifying_weekly_reward" : "navigating_website";

    if (page.popup) {
        visit.popup_task = page.popup->root_task;
        // Recorded before anything is tried, so weekly_idle_step can still close the window if
        // this visit ends or the program restarts. Repeated looks at the same popup cost no write.
        weekly.records.record_browser_popup(
            *weekly.store, step.context.adb_device,
            WeeklyPopup{page.popup->root_task, page.popup->package});
        frame.guard.clear();
        frame.state = "maximizing_browser_popup";
        // The current phase goes along with the tap, so a popup met while verifying leaves the
        // visit verifying. Without a maximize control, or after two taps, the visit gives up.
        if (visit.maximize_attempts < most_maximize_taps && page.popup->maximize) {
            ++visit.maximize_attempts;
            const auto [x, y] = *page.popup->maximize;
            return send_weekly_action(
                weekly, step,
                WeeklyAction{"maximize_browser_popup", WeeklyAction::Gesture{adb::Tap{x, y}},
                             visit.phase});
        }
        return recover_weekly_visit(
            weekly,
            "The browser opened as a popup window and could not be maximized. Turn off popup "
            "windows for links opened from the game (for example in Moto Gametime).",
            step.now);
    }
    // Must stay ahead of the switch: there an unavailable page means the gift was already claimed,
    // which makes no claim event and sets no reward to wait for.
    if (verifying)
        return confirm_receipt(weekly, step);

    switch (page.page) {
        case browser::Page::unknown:
            return toolbar_rule(weekly, step);
        case browser::Page::landing:
            if (!visit.navigated && page.navigation) {
                if (weekly_stable_target(weekly, "navigation", page.navigation->bounds))
                    return send_weekly_action(
                        weekly, step,
                        weekly_tap("navigate_to_free_gift", page.navigation->bounds, visit.phase));
                return std::nullopt;
            }
            if (frame.swipes >= website_scroll_limit)
                return toolbar_rule(weekly, step);
            if (!visit.navigated)
                return scroll_website(weekly, step);
            frame.guard.clear();
            return std::nullopt;
        case browser::Page::store:
            if (!visit.gift_card_since)
                visit.gift_card_since = step.now;
            // A visible card holds the page still without limit. Without one, a store page first
            // seen at 10s is left alone until 14s and scrolled from then on. A start time ahead of
            // step.now counts as waiting too.
            if (gift_card_visible(page) ||
                (step.now >= *visit.gift_card_since &&
                 step.now - *visit.gift_card_since < gift_card_wait) ||
                step.now < *visit.gift_card_since) {
                frame.guard.clear();
                frame.state = "waiting_for_gift_card";
                return std::nullopt;
            }
            if (frame.swipes >= website_scroll_limit)
                return toolbar_rule(weekly, step);
            return scroll_website(weekly, step);
        case browser::Page::login_required:
            return recover_weekly_visit(weekly,
                                        "The website needs login. Open it from the game and sign "
                                        "in before enabling weekly claims.",
                                        step.now);
        case browser::Page::available:
            return claim_gift(weekly, step);
        case browser::Page::unavailable:
            // No claim tap is awaiting its receipt here. Storing confirmed keeps weekly_idle_step
            // from opening the store again this week; in the website phase next_checkpoint_record
            // sets delivery none, so no reward screen is awaited.
            if (!step.context.dry_run) {
                if (auto stored = weekly.records.record_weekly_checkpoint(
                        *weekly.store, step.context.adb_device, WeeklyCheckpoint::confirmed,
                        std::nullopt, visit.phase, visit.cached_period, weekly.clock->now_wall());
                    !stored)
                    return recover_weekly_visit(weekly, stored.error(), step.now);
            }
            return recover_weekly_visit(weekly, "Weekly gift is already claimed on the website",
                                        step.now);
    }
    return std::nullopt;
}

// Sends its action at once, without looking at the page. The popup task noted by
// weekly_browser_step goes with it, and the returning phase follows.
StepEvent weekly_restoring_focus_step(ClaimWeeklyGems& weekly, const WeeklyStep& step) {
    weekly.frame.state = "restoring_game_focus";
    return send_weekly_action(
        weekly, step,
        WeeklyAction{"restore_game_focus", WeeklyAction::RestoreFocus{weekly.visit.popup_task},
                     WeeklyVisitPhase::returning});
}

}  // namespace corvane::automations

/*
 * Advances an automation that buys upgrades on a game panel, deciding afresh on each new usable
 * frame. workshop_step turns away stale, repeated and interrupted screens, then hands over to
 * step_without_panel or step_on_panel; the latter settles a pending purchase before it switches
 * tab, buys or scrolls. Inputs go through Step::send, which records the pause and the expected
 * screen epoch, so that a later step can tell its own input from another. A purchase counts only
 * when a later panel reading shows the row changed. What must last between steps lives in
 * WorkshopUpgrades, while Step and Choice last for one call.
 */
#include "automations/upkeep/workshop_flow.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "automations/durations.hpp"
#include "automations/input_port.hpp"
#include "automations/registry_table.hpp"
#include "automations/upkeep/workshop_scroll.hpp"
#include "automations/upkeep/workshop_selection.hpp"
#include "automations/upkeep/workshop_upgrades.hpp"
#include "common/text.hpp"
#include "workshop/recognition_step.hpp"

namespace corvane::automations {

namespace {

using game_state::AppVisibility;
using game_state::Scene;

constexpr std::string_view run_changed_message =
    "Run or device changed; discarding the previous purchase attempt";
constexpr std::string_view screen_interrupted_message =
    "Screen interrupted verification; discarding the old attempt and waiting for fresh Battle "
    "evidence";
constexpr std::string_view other_input_message =
    "Other input changed the screen; using fresh observations instead of the old coordinates";
constexpr std::string_view panel_gone_message =
    "Upgrade panel disappeared during verification; waiting for it to return";
constexpr std::string_view category_changed_message =
    "Category changed during verification; continuing from the current screen";

bool answered_ok(const json::Value& result) {
    const auto ok = result.find("ok");
    return ok != result.end() && ok->is_boolean() && ok->get<bool>();
}

json::Value copied(const json::Value& result, const char* key) {
    const auto found = result.find(key);
    return found == result.end() ? json::Value(nullptr) : *found;
}

std::string error_or(const json::Value& result, std::string_view fallback) {
    const auto error = result.find("error");
    if (error != result.end() && error->is_string())
        return error->get<std::string>();
    return std::string(fallback);
}

json::Value action_event(const json::Value& action, bool dry_run, const json::Value& result) {
    json::Value event = json::Value::object();
    event["event"] = "workshop_action";
    event["automation"] = std::string(workshop_upgrades_id);
    event["action"] = action;
    event["dry_run"] = dry_run;
    event["ok"] = copied(result, "ok");
    event["error"] = copied(result, "error");
    return event;
}

void clear_note(WorkshopUpgrades& buyer) {
    buyer.note.clear();
    buyer.note_is_recovery = false;
}

bool paced(const WorkshopUpgrades& buyer, common::MonoTime now) {
    return buyer.next_action_at && now < *buyer.next_action_at;
}

std::uint64_t names_in_catalog(const game_state::GameState& state) {
    std::uint64_t count = 0;
    for (const auto& [category, records] : state.workshop_catalog)
        count += records.size();
    return count;
}

// One step's view of its inputs and the inputs it sends.
struct Step {
    WorkshopUpgrades& buyer;
    const StepContext& context;
    common::MonoTime now;
    std::uint64_t recoveries_at_start;
    std::vector<json::Value> events;

    const game_state::GameState& state() const { return context.game_state; }

    // Records the pause and the expected epoch whatever the answer, so failed and dry-run inputs
    // are paced like successful ones.
    json::Value send(const adb::InputAction& action) {
        json::Value result = send_automation_input(*buyer.port, input_context(context), action);
        record_workshop_input(buyer, result, now);
        return result;
    }

    StepEvent finish() { return emit_workshop_events(std::move(events)); }
};

// The game state must come from this very frame, the frame must be recent, and no input may have
// changed the epoch since its capture. Otherwise the coordinates in the state could belong to a
// screen that is gone.
bool frame_usable(const Step& step) {
    const auto& state = step.state();
    const Frame& frame = step.context.frame;
    return state.frame && step.now - frame.captured_at <= workshop_frame_lifetime &&
           state.captured_at && *state.captured_at == frame.captured_at &&
           frame.input_epoch == step.buyer.port->current_input_epoch();
}

bool battle_in_front(const game_state::GameState& state) {
    return state.observed_scene == Scene::battle && state.visibility == AppVisibility::foreground;
}

// Whether this step can verify the pending purchase on a new reading of the panel.
bool verifiable(const Step& step, bool usable) {
    // The frame must not have been handled already, and both the observed and the settled scene
    // must be battle. A battle still being confirmed does not qualify.
    const auto& state = step.state();
    return usable && state.frame != step.buyer.last_frame && state.scene == Scene::battle &&
           battle_in_front(state) && state.workshop.has_value();
}

void leave_category_state(WorkshopUpgrades& buyer) {
    buyer.state = std::string(no_category_state(buyer));
    clear_note(buyer);
}

StepEvent step_without_panel(Step& step) {
    WorkshopUpgrades& buyer = step.buyer;
    // Without a panel there is no row to compare, so the attempt is given up at once instead of
    // running into the timeout.
    if (buyer.pending_purchase)
        discard_attempt(buyer, panel_gone_message);
    buyer.state = "waiting_for_workshop_panel";
    if (paced(buyer, step.now))
        return no_event();
    const auto category = choose_workshop_category(buyer, step.now, step.state());
    if (!category) {
        leave_category_state(buyer);
        return no_event();
    }
    const auto& panels = step.state().panels;
    const auto reading = panels.find(game_state::Panel::upgrades);
    const auto tab = step.state().upgrade_tabs.find(*category);
    // Taps only when the upgrades panel has a reading and that reading says it is not showing; a
    // missing reading is not taken as closed.
    if (reading == panels.end() || reading->second.value || tab == step.state().upgrade_tabs.end())
        return no_event();
    const json::Value result = step.send(adb::Tap{tab->second.first, tab->second.second});
    buyer.state = "opening_workshop_panel";
    return action_event("open_panel", step.context.dry_run, result);
}

// Verification of the pending purchase; true when the step goes on.
bool verify_purchase(Step& step, const workshop::WorkshopPanel& panel) {
    WorkshopUpgrades& buyer = step.buyer;
    // Refers into buyer.pending_purchase, so it must not be read once that optional has been
    // reset.
    const PendingPurchase& pending = *buyer.pending_purchase;
    if (panel.category != pending.category) {
        discard_attempt(buyer, category_changed_message);
        return true;
    }
    const std::string key = common::name_key(pending.row.name);
    const workshop::WorkshopRow* shown = nullptr;
    for (const auto& row : panel.upgrades)
        if (common::name_key(row.name) == key) {
            shown = &row;
            break;
        }
    // One sign is enough: the row is maxed, its value text changed with both texts readable, or
    // its price rose. From a price of 120, 135 confirms, while 110 or NaN does not. A row that is
    // not shown stays unconfirmed and is left to the timeout.
    const bool confirmed =
        shown != nullptr &&
        (shown->maxed ||
         (!shown->value.empty() && !pending.row.value.empty() &&
          shown->value != pending.row.value) ||
         (shown->price && pending.row.price && *shown->price > *pending.row.price));
    if (confirmed) {
        ++buyer.purchases;
        buyer.last_purchase = shown->name;
        buyer.pending_purchase.reset();
        clear_note(buyer);
        json::Value event = json::Value::object();
        event["event"] = "workshop_purchase_confirmed";
        event["automation"] = std::string(workshop_upgrades_id);
        event["upgrade"] = shown->name;
        event["category"] = std::string(workshop::category_name(panel.category));
        event["purchases"] = json::json_unsigned(buyer.purchases);
        step.events.push_back(std::move(event));
        // At the cap the step ends here and the count restarts, so another buy needs a further
        // frame. Below the cap this same step may go on to buy again.
        if (buyer.buys_in_a_row >= max_buys_in_a_row) {
            buyer.buys_in_a_row = 0;
            buyer.state = "purchase_confirmed";
            return false;
        }
        return true;
    }
    if (step.now - pending.sent_at < purchase_confirm_timeout) {
        buyer.state = "verifying_purchase";
        return false;
    }
    step.events.push_back(retry_unconfirmed_purchase(buyer));
    return true;
}

// What the panel step decided before it buys or moves on.
struct Choice {
    workshop::Category category = workshop::Category::attack;
    std::size_t index = 0;
    // The selected names of this category, without those known to be maxed.
    std::vector<std::string> wanted;
    std::optional<workshop::WorkshopRow> candidate;
    bool rotation_taken = false;
    // The list has not been scanned end to end and a wanted name is still unseen. Such a step sets
    // no off-screen target and does not turn the scroll direction.
    bool exploring = false;
    // An off-screen target is being pursued, which holds back buying what is visible.
    bool seeking = false;
    bool work_off_screen = false;
    ScrollState kept;  // the scroll state as it was before this step's scrolling
};

StepEvent buy(Step& step, const Choice& choice) {
    WorkshopUpgrades& buyer = step.buyer;
    const workshop::WorkshopRow& row = *choice.candidate;
    const adb::Tap tap{row.button.x + row.button.width / 2, row.button.y + row.button.height / 2};
    const json::Value result = step.send(tap);
    const std::string key = common::name_key(row.name);
    // A dry run starts no pending purchase and leaves the tap and buy counts alone, because no
    // change on the panel could ever confirm it.
    if (step.context.dry_run) {
        buyer.state = "dry_run";
        buyer.note = "Would buy " + row.name + "; no input sent";
        buyer.note_is_recovery = false;
    } else if (answered_ok(result)) {
        ScrollState& scroll = *buyer.scroll;
        ++scroll.taps_on_screen;
        // With work left off screen, rotating stays set, and at the tap cap step_on_panel then
        // scrolls away. Without such work both fields start over and buying goes on among the same
        // rows.
        if (choice.rotation_taken) {
            scroll.rotation_name = key;
            scroll.rotating = true;
            if (!choice.work_off_screen) {
                scroll.taps_on_screen = 0;
                scroll.rotating = false;
            }
        }
        ++buyer.buys_in_a_row;
        // Keeps the row as it looked before the tap; verify_purchase measures the later reading
        // against it.
        buyer.pending_purchase = PendingPurchase{row, step.now, choice.category};
        buyer.state = "buying_visible_upgrades";
        clear_note(buyer);
    } else {
        const UpgradeKey failed{choice.category, key};
        // The failed row and its retry time are stored under the same key, so that the choice of
        // candidates can take the failure into account until the delay is over.
        buyer.retry_until[failed] = step.now + purchase_retry_delay;
        buyer.failed_rows[failed] = row;
        discard_attempt(buyer, error_or(result, "Purchase input failed"));
    }
    json::Value event = action_event(adb::input_action_text(tap), step.context.dry_run, result);
    event["upgrade"] = row.name;
    event["category"] = std::string(workshop::category_name(choice.category));
    // JSON has no NaN or infinity, so a price that is not finite is reported as null, like a
    // missing one.
    event["price"] = row.price && std::isfinite(*row.price) ? json::json_double(*row.price)
                                                            : json::Value(nullptr);
    step.events.push_back(std::move(event));
    return step.finish();
}

StepEvent move_on(Step& step, const workshop::WorkshopPanel& panel, Choice& choice) {
    WorkshopUpgrades& buyer = step.buyer;
    ScrollState& scroll = *buyer.scroll;
    // Coming here means that nothing was bought in this step, which ends the run of buys.
    buyer.buys_in_a_row = 0;
    if (!panel.complete || panel.upgrades.empty()) {
        buyer.state = "waiting_for_readable_upgrades";
        return step.finish();
    }
    const bool ends_known = scroll.scanned_end_to_end();
    const auto* records = category_records(step.state(), choice.category);
    std::vector<std::string> kept;
    for (const auto& name : choice.wanted)
        if (present_in_category(name, ends_known, records, panel))
            kept.push_back(name);
    // Scrolling cannot help when no wanted name can still be in this category or when all that
    // remain are already in view.
    if (kept.empty() || all_wanted_visible(kept, panel)) {
        buyer.state = "waiting_for_cash";
        return step.finish();
    }
    // When nothing wanted is affordable, the view stays put until workshop_cash_wait has passed
    // since the wait began, and only then may it scroll. A successful scroll restarts the wait, so
    // a poor player's list moves at most once per wait.
    if (panel.cash && none_affordable(choice.wanted, records, ends_known, *panel.cash)) {
        if (!buyer.cash_wait_since)
            buyer.cash_wait_since = step.now;
        if (step.now - *buyer.cash_wait_since < workshop_cash_wait) {
            buyer.state = "waiting_for_cash";
            return step.finish();
        }
    }
    if (!choice.exploring)
        turn_scroll_direction(scroll, panel, choice.wanted, step.state());
    if (scroll_limit_reached(scroll)) {
        buyer.next_action_at = step.now + workshop_scroll_pause;
        buyer.state = "waiting_for_scroll";
        return step.finish();
    }
    const auto swipe = plan_workshop_scroll(scroll, panel, buyer.swipe_duration_ms);
    if (!swipe) {
        // No input is sent on this path, so a dry run puts back the copy taken before this step's
        // seeking and turning.
        if (step.context.dry_run)
            scroll = choice.kept;
        buyer.state = "waiting_for_cash";
        buyer.next_action_at = step.now + workshop_scroll_pause;
        return step.finish();
    }
    const json::Value result = step.send(*swipe);
    // A dry run or a failed swipe did not move the list, so the earlier scroll state is restored;
    // keeping the planned one would describe a position that was never reached.
    if (step.context.dry_run) {
        scroll = choice.kept;
        buyer.state = "dry_run";
    } else if (answered_ok(result)) {
        if (choice.seeking && scroll.seek_target)
            ++scroll.seek_scrolls;
        // The rows now coming into view get a full cash wait of their own before the next scroll
        // for lack of cash.
        buyer.cash_wait_since = step.now;
        buyer.state = "browsing_upgrades";
    } else {
        scroll = choice.kept;
        discard_attempt(buyer, error_or(result, "Scroll input failed"));
    }
    step.events.push_back(
        action_event(adb::input_action_text(*swipe), step.context.dry_run, result));
    return step.finish();
}

// The active and the saved scroll state are separate objects that may cover the same category, so
// each is matched to the panel.
void keep_states_in_line(WorkshopUpgrades& buyer, const workshop::WorkshopPanel& panel) {
    if (buyer.scroll && buyer.scroll->category == panel.category)
        keep_scroll_state_in_line(*buyer.scroll, panel);
    if (const auto saved = buyer.saved_scroll_states.find(panel.category);
        saved != buyer.saved_scroll_states.end())
        keep_scroll_state_in_line(saved->second, panel);
}

StepEvent step_on_panel(Step& step, const workshop::WorkshopPanel& panel) {
    WorkshopUpgrades& buyer = step.buyer;
    const auto& state = step.state();
    // An unchanged count means that this step has made no recovery so far, so a recovery note
    // still standing is from an earlier step and can go.
    if (buyer.recoveries == step.recoveries_at_start && buyer.note_is_recovery)
        clear_note(buyer);
    if (buyer.pending_purchase && !verify_purchase(step, panel))
        return step.finish();
    // The pause is checked only after verification, so it delays new inputs but not the
    // confirmation of the last purchase.
    if (paced(buyer, step.now)) {
        // Only verify_purchase can have added events by now, so the first one tells whether this
        // step confirmed a purchase.
        if (!step.events.empty() && step.events.front()["event"] == "workshop_purchase_confirmed")
            buyer.state = "purchase_confirmed";
        return step.finish();
    }
    keep_states_in_line(buyer, panel);
    const auto chosen = choose_workshop_category(buyer, step.now, state);
    if (!chosen) {
        leave_category_state(buyer);
        return step.finish();
    }
    // The panel still shows the old tab, so the step ends after the tap and the new rows wait for
    // another frame. A tab the panel does not list gets no input.
    if (panel.category != *chosen) {
        if (const auto tab = panel.tabs.find(*chosen); tab != panel.tabs.end()) {
            const adb::Tap tap{tab->second.first, tab->second.second};
            const json::Value result = step.send(tap);
            buyer.state = "switching_category";
            step.events.push_back(
                action_event(adb::input_action_text(tap), step.context.dry_run, result));
        }
        return step.finish();
    }

    Choice choice;
    choice.category = *chosen;
    choice.index = static_cast<std::size_t>(*chosen);
    prune_retry_list(buyer, choice.category, panel, step.now);
    for (auto& name : selected_upgrade_names(buyer, choice.index))
        if (!known_maxed(name, panel, state))
            choice.wanted.push_back(std::move(name));
    if (!buyer.scroll || buyer.scroll->category != choice.category)
        buyer.scroll = fresh_scroll_state(choice.category);
    ScrollState& scroll = *buyer.scroll;
    const PriorityMap& priorities = buyer.priorities[choice.index];
    choice.candidate =
        best_visible_candidate(panel, choice.wanted, state, buyer.failed_rows, priorities);

    // Also covers a scroll state created just above, which keep_states_in_line ran too early to
    // see.
    keep_scroll_state_in_line(scroll, panel);
    // The tap count belongs to one unchanged set of rows. Any difference in the row text starts it
    // over and ends the rotation.
    if (std::string rows = workshop::workshop_rows_text(panel); rows != scroll.rows_text) {
        scroll.rows_text = std::move(rows);
        scroll.taps_on_screen = 0;
        scroll.rotating = false;
    }
    const bool unpriced =
        choice.candidate && !known_price(*choice.candidate, choice.category, state);
    // Another row is tried when the best one has no known price or the rows have taken their fill
    // of taps. If no rotation candidate is found, the first choice stands.
    if (unpriced || (scroll.taps_on_screen >= max_taps_on_screen && !scroll.rotating)) {
        if (auto rotation = rotation_candidate(panel, choice.wanted, state, buyer.failed_rows,
                                               scroll.rotation_name)) {
            choice.candidate = std::move(rotation);
            choice.rotation_taken = true;
        }
    }
    // Copied after the state was matched to the panel but before seeking starts, so restoring it
    // undoes the seek and the scroll yet keeps the match.
    choice.kept = scroll;

    std::optional<OffscreenTarget> target;
    choice.exploring = !scroll.scanned_end_to_end() &&
                       unseen_wanted_name(choice.wanted, panel, state, choice.category);
    if (!choice.rotation_taken && !choice.exploring)
        target = offscreen_target(panel, choice.wanted, state, buyer.failed_rows, scroll,
                                  choice.candidate, step.now, priorities);
    // Called even without a target, as after a rotation or while exploring, so the scroll state
    // learns that there is none.
    choice.seeking = pursue_offscreen_target(scroll, target, step.now);

    choice.work_off_screen =
        work_remains_offscreen(choice.wanted, panel, state, choice.category, scroll, step.now);
    // At the tap cap, work elsewhere takes precedence over more buying here. A rotation pick
    // passes while rotating is unset; after its successful buy sets the flag, the next step on the
    // same rows scrolls instead.
    const bool hold_off = scroll.taps_on_screen >= max_taps_on_screen && panel.complete &&
                          choice.work_off_screen && (!choice.rotation_taken || scroll.rotating);
    if (choice.candidate && !choice.seeking && !hold_off)
        return buy(step, choice);
    return move_on(step, panel, choice);
}

}  // namespace

StepEvent workshop_step(WorkshopUpgrades& buyer, const StepContext& context) {
    Step step{buyer, context, buyer.now(), buyer.recoveries, {}};
    const auto& state = context.game_state;
    const bool usable = frame_usable(step);

    // Runs before the other checks, so OCR trouble or a stale screen cannot keep a timed-out
    // purchase pending for ever. If this frame can verify it, the step goes on instead, since
    // verify_purchase may still find it confirmed.
    if (buyer.pending_purchase &&
        step.now - buyer.pending_purchase->sent_at >= purchase_confirm_timeout &&
        !verifiable(step, usable))
        return retry_unconfirmed_purchase(buyer);
    if (buyer.ocr_error) {
        buyer.state = "waiting_for_ocr";
        return no_event();
    }
    if (!usable) {
        buyer.state = "waiting_for_fresh_screen";
        return no_event();
    }
    // A frame is handled once, so the same reading cannot lead to a second input. last_frame is
    // set only after the checks above, so a frame turned away there is not used up.
    if (state.frame == buyer.last_frame)
        return no_event();
    buyer.last_frame = state.frame;
    buyer.catalog_size = names_in_catalog(state);

    // A new generation makes scroll positions, failures and timers from the old one meaningless,
    // so all are dropped. The very first step has no generation to compare and clears nothing.
    if (buyer.last_workshop_generation &&
        *buyer.last_workshop_generation != state.workshop_generation) {
        if (buyer.pending_purchase)
            discard_attempt(buyer, run_changed_message);
        buyer.scroll.reset();
        buyer.saved_scroll_states.clear();
        buyer.failed_rows.clear();
        buyer.retry_until.clear();
        buyer.cash_wait_since.reset();
        buyer.category_since.reset();
    }
    buyer.last_workshop_generation = state.workshop_generation;

    if (battle_in_front(state)) {
        // Battle is seen but not yet settled, so the step waits without discarding the pending
        // purchase or the scroll state.
        if (state.scene != Scene::battle) {
            buyer.state = "confirming_battle";
            return no_event();
        }
    } else {
        if (buyer.pending_purchase)
            discard_attempt(buyer, screen_interrupted_message);
        // saved_scroll_states is left alone here, unlike on a generation change, so an
        // interruption does not cost the saved positions.
        buyer.scroll.reset();
        buyer.expected_epoch.reset();
        buyer.failed_rows.clear();
        buyer.retry_until.clear();
        buyer.state =
            state.observed_scene == Scene::battle ? "waiting_for_game_focus" : "waiting_for_battle";
        return no_event();
    }

    // Compares the epoch our last input reported with the frame's. If the input answered 7, a
    // frame at 7 shows only our own change and the attempt stands; a frame at 8 means that other
    // input came in, so the attempt and the remembered layout are dropped.
    if (buyer.expected_epoch) {
        if (context.frame.input_epoch == *buyer.expected_epoch) {
            buyer.expected_epoch.reset();
        } else {
            if (buyer.pending_purchase)
                discard_attempt(buyer, other_input_message);
            else
                buyer.expected_epoch.reset();
            if (buyer.scroll)
                forget_last_layout(*buyer.scroll);
        }
    }

    if (!state.workshop)
        return step_without_panel(step);
    return step_on_panel(step, *state.workshop);
}

void record_workshop_input(WorkshopUpgrades& buyer, const json::Value& result,
                           common::MonoTime now) {
    buyer.next_action_at = now + duration_from_secs(buyer.action_interval_secs, 1.0);
    // Without an integer epoch in the answer there is nothing to expect, and the next step skips
    // the check for other input. Clearing it also stops an older epoch from being compared.
    const auto epoch = result.find("screen_epoch");
    if (epoch != result.end() && epoch->is_number_integer())
        buyer.expected_epoch = json::as_unsigned(*epoch);
    else
        buyer.expected_epoch.reset();
}

StepEvent emit_workshop_events(std::vector<json::Value> events) {
    if (events.empty())
        return no_event();
    if (events.size() == 1)
        return std::move(events.front());
    // Several events need one wrapper because a step returns a single event. A step that confirms
    // one purchase and sends the next yields two, in the order they happened.
    json::Value bundle = json::Value::object();
    bundle["event"] = "workshop_events";
    bundle["events"] = json::Value(std::move(events));
    return bundle;
}

}  // namespace corvane::automations

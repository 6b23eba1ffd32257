// The workshop buyer's step on panel and snapshot builders with a scripted input port and a fake
// clock: one table of cases, each giving the state, the note, the event and the inputs a step
// leaves; then the sequences that take several steps, and the input bookkeeping.

#include "automations/upkeep/workshop_flow.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "automations/upkeep/workshop_layout.hpp"
#include "automations/upkeep/workshop_upgrades.hpp"
#include "support/automations/scripted_input_port.hpp"
#include "support/automations/workshop_builders.hpp"
#include "support/game_state/builders.hpp"
#include "support/test_frame.hpp"
#include "workshop/recognition_step.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;
using game_state::AppVisibility;
using game_state::Panel;
using game_state::Scene;
using workshop::Category;
using workshop::WorkshopRow;

// Buttons 240 apart at x 700 in a viewport of 1000 x 900 at (40, 1000).
WorkshopRow card(std::string name, std::optional<double> price, int slot, std::string value = "") {
    // The false leaves the row not maxed; a case that needs a maxed row sets the flag itself.
    auto row = test::workshop_row(std::move(name), price, false, std::move(value));
    // Taps go to the button's centre, halved in whole numbers: 700 + 300/2 = 850 and 1300 + 101/2
    // = 1350 for slot 0. Slot 1 lies 240 lower, which gives the Tap(850, 1590) expected for Attack
    // Speed.
    row.button = common::Bounds{700, 1300 + 240 * slot, 300, 101};
    row.button_enabled = true;
    return row;
}

// The baseline row. pending() remembers exactly this one, so a case makes a purchase look
// confirmed by changing the panel's copy.
WorkshopRow damage() {
    return card("Damage", 1500.0, 0, "x1.00");
}

// Cash of 2000 covers Damage at 1500 as well as Attack Speed at 1200, so a case that wants the
// buyer short of money has to lower it. The viewport ends at y 1900, below the slot 1 button,
// whose lower edge is 1540 + 101 = 1641.
workshop::WorkshopPanel panel_of(std::vector<WorkshopRow> rows,
                                 Category category = Category::attack) {
    auto panel = test::workshop_panel(category, std::move(rows));
    panel.viewport = common::Bounds{40, 1000, 1000, 900};
    panel.cash = 2000.0;
    return panel;
}

// One buyer with its own clock, port and game state. As constructed, the first step buys Damage; a
// case changes what it is about, and step() turns the fields into a frame and a matching snapshot.
// Time stands still unless a test advances the clock, so ages and deadlines can be compared
// exactly.
struct Flow {
    std::shared_ptr<common::FakeClock> clock = std::make_shared<common::FakeClock>();
    std::shared_ptr<test::ScriptedInputPort> port = std::make_shared<test::ScriptedInputPort>();
    // Members are initialized in declaration order and this initializer uses the two above, so the
    // clock and the port must stay declared before the buyer.
    std::unique_ptr<WorkshopUpgrades> buyer = new_workshop_upgrades(clock, port);
    game_state::GameState state;
    common::Duration frame_age = 0s;
    std::optional<std::uint64_t> frame_epoch;  // none: the port's
    bool geometry = true;
    bool other_capture = false;
    bool keep_geometry = false;
    bool dry_run = false;
    std::uint64_t sequence = 0;
    std::string serial = "SIM123";

    Flow() {
        buyer->set_enabled(true);
        // Index 0 is the attack tab and index 1 defense, for the flags and the lists alike.
        buyer->category_enabled[0] = true;
        buyer->upgrade_lists[0] = "Damage";
        state.visibility = AppVisibility::foreground;
        // Both scenes are needed for a buy: with battle observed but scene unknown, the step stops
        // at confirming_battle.
        state.scene = Scene::battle;
        state.observed_scene = Scene::battle;
        state.panels[Panel::upgrades] = {true, "workshop_layout_ocr", std::nullopt};
        state.workshop = panel_of({damage()});
    }
    common::MonoTime now() const { return clock->now_mono(); }
    workshop::WorkshopPanel& panel() { return *state.workshop; }

    // Builds frame and snapshot from the fields and runs a single step. The two must agree on the
    // capture instant, and the frame must carry the port's epoch, or the step ends in
    // waiting_for_fresh_screen; other_capture and frame_epoch break these conditions on purpose.
    StepEvent step() {
        const common::MonoTime captured = now() - frame_age;
        // A new sequence number stands for a new screen. With the number unchanged the buyer sees
        // the same geometry again and sends nothing.
        if (!keep_geometry)
            ++sequence;
        state.frame = geometry ? std::optional(game_state::FrameGeometry{1, sequence, 1080, 2400})
                               : std::nullopt;
        // A snapshot one millisecond off its frame is already refused.
        state.captured_at = other_capture ? captured - 1ms : captured;
        test::TestFrameSpec spec;
        // A tenth of the geometry's 1080 x 2400 in each direction. Buttons and taps use the larger
        // space, as a tap at y 1350 shows.
        spec.width = 108;
        spec.height = 240;
        spec.input_epoch = frame_epoch.value_or(port->epoch);
        spec.captured_at = captured;
        const auto frame = test::make_test_frame(spec);
        return workshop_step(*buyer, StepContext{*frame, state, serial, dry_run});
    }

    // A purchase of Damage as the default panel shows it, sent `ago` before now.
    void pending(common::Duration ago, Category category = Category::attack) {
        // Reproduces what a buy leaves behind at the default interval, with the next input allowed
        // one second after the sending. A purchase sent 1 s ago thus permits input right now, and
        // one sent 8 s ago has done so for 7 s. A case that wants another buys_in_a_row must set
        // it after this call, which writes 1.
        buyer->pending_purchase = PendingPurchase{damage(), now() - ago, category};
        buyer->buys_in_a_row = 1;
        buyer->next_action_at = now() - ago + 1s;
    }
    // No input before a second from now: a step that gets past verification stops at pacing.
    void hold_inputs() { buyer->next_action_at = now() + 1s; }
    // Dry-run calls are listed too, because the port records them with a flag, so an entry here
    // need not stand for a real input.
    std::vector<std::string> inputs() const {
        std::vector<std::string> texts;
        for (const auto& call : port->calls)
            texts.push_back(adb::input_action_text(call.action));
        return texts;
    }
};

// Events are compared as whole compact text with the keys in alphabetical order. The j delimiter
// is needed because the action ends in a parenthesis followed by a quote, which would close a
// plain raw string.
const std::string buy_damage =
    R"j({"action":"Tap(850, 1350)","automation":"workshop_upgrades","category":"attack",)j"
    R"j("dry_run":false,"error":null,"event":"workshop_action","ok":true,"price":1500.0,)j"
    R"j("upgrade":"Damage"})j";
// purchases is the buyer's running count, which is 1 here because each case starts with a new
// buyer.
const std::string damage_confirmed =
    R"j({"automation":"workshop_upgrades","category":"attack","event":"workshop_purchase_confirmed",)j"
    R"j("purchases":1,"upgrade":"Damage"})j";
// Expected once a purchase is still unconfirmed after 8 s. The row is then left alone for the 30
// seconds named here.
const std::string damage_recovery =
    R"j({"automation":"workshop_upgrades","category":"attack","event":"workshop_recovery",)j"
    R"j("reason":"Purchase not confirmed for Damage; continuing and retrying in 30 seconds",)j"
    R"j("retry_after_secs":30,"routine":true,"upgrade":"Damage"})j";
// Scripted as the port's error text, which the step has to carry unchanged into both the note and
// the event.
const std::string refusal = "Screen changed after capture or a manual gesture is active";

// Two events of one step travel as a single one, in the order they arose: the verdict on the old
// purchase, then the new tap.
std::string bundle(const std::string& first, const std::string& second) {
    return R"j({"event":"workshop_events","events":[)j" + first + "," + second + "]}";
}

// The error is pasted in as JSON, so a text must bring its own quotes while the default stays a
// bare null. Unlike a buy, a swipe reports no category, price or upgrade.
std::string swipe_event(const std::string& action, bool ok = true, bool dry_run = false,
                        const std::string& error = "null") {
    return R"j({"action":")j" + action + R"j(","automation":"workshop_upgrades","dry_run":)j" +
           (dry_run ? "true" : "false") + R"j(,"error":)j" + error +
           R"j(,"event":"workshop_action","ok":)j" + (ok ? "true" : "false") + "}";
}

// The down swipe over the default column of two cards: d 101, K 240, P 120, Q 1390.
const std::string swipe_down = "Swipe(550, 1510, 550, 1390, 350)";

// Damage unaffordable on screen, Range off screen and too dear: the flow waits for cash.
void waiting_for_cash(Flow& f, common::Duration since) {
    // This replaces the list, the panel and the cash, so a case that changes one of them or takes
    // a layout must do so after the call.
    f.buyer->upgrade_lists[0] = "Damage, Range";
    auto dear = damage();
    dear.button_enabled = false;
    // Attack Speed is not on the list. It supplies the second card, 240 below the first, and the
    // expected swipe covers 1510 - 1390 = 120, half that distance.
    auto speed = card("Attack Speed", 900.0, 1);
    speed.button_enabled = false;
    f.state.workshop = panel_of({dear, speed});
    // 100 is below 900, 1500 and 5000, so nothing can be bought on the screen or off it.
    f.panel().cash = 100.0;
    test::add_catalog_record(f.state, Category::attack,
                             test::catalog_record("Damage", 1500.0, f.now()));
    test::add_catalog_record(f.state, Category::attack,
                             test::catalog_record("Range", 5000.0, f.now()));
    // Backdating the wait lets a case sit on either side of the 5 s limit without moving the
    // clock.
    f.buyer->cash_wait_since = f.now() - since;
}

// arrange prepares a fresh Flow, one step runs, and the results are compared; check then looks at
// what the buyer keeps for later steps. An empty note demands that the buyer's note is empty,
// whereas nullopt leaves it uncompared.
struct Case {
    const char* name;
    std::function<void(Flow&)> arrange;
    std::string state;
    std::optional<std::string> note;  // checked when given
    std::string event;                // compact text; empty: no event
    std::vector<std::string> inputs;
    std::function<void(Flow&)> check = nullptr;
};

TEST(WorkshopStep, Table) {
    // The first two cases fix the age limit: 2 s is still accepted, one nanosecond more is not.
    // The refusals after them each spoil one condition of a screen that would otherwise lead to a
    // buy.
    const Case cases[] = {
        // ---- which frames are used
        {"a frame exactly 2 s old",
         [](Flow& f) { f.frame_age = 2s; },
         "buying_visible_upgrades",
         "",
         buy_damage,
         {"Tap(850, 1350)"}},
        {"a frame 2 s and 1 ns old",
         [](Flow& f) { f.frame_age = 2s + 1ns; },
         "waiting_for_fresh_screen",
         std::nullopt,
         "",
         {}},
        {"another epoch",
         [](Flow& f) { f.frame_epoch = 5; },
         "waiting_for_fresh_screen",
         std::nullopt,
         "",
         {}},
        {"no geometry",
         [](Flow& f) { f.geometry = false; },
         "waiting_for_fresh_screen",
         std::nullopt,
         "",
         {}},
        {"a snapshot of another capture",
         [](Flow& f) { f.other_capture = true; },
         "waiting_for_fresh_screen",
         std::nullopt,
         "",
         {}},
        {"an OCR failure",
         [](Flow& f) { f.buyer->ocr_error = "Workshop OCR unavailable: x"; },
         "waiting_for_ocr",
         std::nullopt,
         "",
         {}},
        {"the same geometry twice",
         [](Flow& f) {
             // This first step buys Damage. Its tap is cleared so that the empty input list speaks
             // for the second step alone, and the deadline is removed so that pacing cannot be
             // what holds it back. The state is left over from the first step: the second ends
             // before verification, which would have set verifying_purchase.
             f.step();
             f.port->calls.clear();
             f.keep_geometry = true;
             f.buyer->next_action_at.reset();
         },
         "buying_visible_upgrades",
         "",
         "",
         {},
         [](Flow& f) { EXPECT_EQ(f.buyer->buys_in_a_row, 1u); }},

        // ---- the pending purchase
        {"pending 7.999 s, row unchanged",
         [](Flow& f) { f.pending(7999ms); },
         "verifying_purchase",
         std::nullopt,
         "",
         {}},
        {"pending 8 s: the recovery and the next buy",
         [](Flow& f) {
             // After 8 s Damage still shows x1.00 and 1500, so it is given up, and the same step
             // goes on to Attack Speed at 1200. One millisecond earlier, as in the case above, it
             // would still be verifying.
             f.buyer->upgrade_lists[0] = "Damage, Attack Speed";
             f.panel().upgrades.push_back(card("Attack Speed", 1200.0, 1));
             f.pending(8s);
         },
         "buying_visible_upgrades",
         "",
         bundle(damage_recovery,
                R"j({"action":"Tap(850, 1590)","automation":"workshop_upgrades",)j"
                R"j("category":"attack","dry_run":false,"error":null,"event":"workshop_action",)j"
                R"j("ok":true,"price":1200.0,"upgrade":"Attack Speed"})j"),
         {"Tap(850, 1590)"},
         [](Flow& f) {
             // Damage is held back by its retry entry, while the pending slot already belongs to
             // the new purchase.
             EXPECT_TRUE(f.buyer->retry_until.contains({Category::attack, "damage"}));
             ASSERT_TRUE(f.buyer->pending_purchase);
             EXPECT_EQ(f.buyer->pending_purchase->row.name, "Attack Speed");
         }},
        {"pending 8 s while home shows",
         [](Flow& f) {
             // The 8 s limit comes ahead of the interruption by home: the purchase ends in a
             // recovery with a retry, not in a discard, and no further buy follows.
             f.pending(8s);
             f.state.observed_scene = Scene::home;
             f.state.scene = Scene::home;
         },
         "waiting_for_purchase_retry",
         "",
         damage_recovery,
         {},
         [](Flow& f) { EXPECT_FALSE(f.buyer->last_frame); }},

        // ---- discards
        {"another run",
         [](Flow& f) {
             // Generation 3 against 4 means another run. Inputs are held at the end because a buy
             // in the same step would overwrite the state and the note under test.
             f.pending(1s);
             f.buyer->last_workshop_generation = 3;
             f.state.workshop_generation = 4;
             f.buyer->scroll = fresh_scroll_state(Category::attack);
             // A defense row with 10 s of retry left shows that the reset reaches beyond the
             // visible tab and does not wait for deadlines.
             f.buyer->failed_rows[{Category::defense, "health"}] = damage();
             f.buyer->retry_until[{Category::defense, "health"}] = f.now() + 10s;
             f.buyer->cash_wait_since = f.now();
             f.buyer->category_since = f.now() - 1s;
             f.hold_inputs();
         },
         "recovering_screen",
         "Run or device changed; discarding the previous purchase attempt",
         "",
         {},
         [](Flow& f) {
             EXPECT_EQ(f.buyer->recoveries, 1u);
             EXPECT_FALSE(f.buyer->pending_purchase);
             EXPECT_FALSE(f.buyer->scroll);
             EXPECT_TRUE(f.buyer->failed_rows.empty());
             EXPECT_TRUE(f.buyer->retry_until.empty());
             EXPECT_FALSE(f.buyer->cash_wait_since);
             // The new generation has to be stored, or the next step would see a change once more
             // and discard again.
             EXPECT_EQ(f.buyer->last_workshop_generation, 4u);
         }},
        {"the game went home",
         [](Flow& f) {
             f.pending(1s);
             // The observed scene alone interrupts the verification; scene still says battle here.
             f.state.observed_scene = Scene::home;
             f.buyer->scroll = fresh_scroll_state(Category::attack);
             f.buyer->failed_rows[{Category::attack, "damage"}] = damage();
         },
         "waiting_for_battle",
         "Screen interrupted verification; discarding the old attempt and waiting for fresh "
         "Battle evidence",
         "",
         {},
         [](Flow& f) {
             EXPECT_EQ(f.buyer->recoveries, 1u);
             EXPECT_FALSE(f.buyer->scroll);
             EXPECT_TRUE(f.buyer->failed_rows.empty());
         }},
        {"the game in the background",
         [](Flow& f) {
             f.pending(1s);
             f.state.visibility = AppVisibility::background;
         },
         "waiting_for_game_focus",
         "Screen interrupted verification; discarding the old attempt and waiting for fresh "
         "Battle evidence",
         "",
         {}},
        {"other input",
         [](Flow& f) {
             f.pending(1s);
             // The buyer expects epoch 9 after its own last input, but the frame carries the
             // port's. The difference is read as input from elsewhere.
             f.buyer->expected_epoch = 9;
             f.hold_inputs();
         },
         "recovering_screen",
         "Other input changed the screen; using fresh observations instead of the old "
         "coordinates",
         "",
         {},
         [](Flow& f) { EXPECT_EQ(f.buyer->recoveries, 1u); }},
        {"other input without a purchase forgets the last layout",
         [](Flow& f) {
             // Without a pending purchase the mismatch does not count as a recovery. What goes is
             // the knowledge tied to the old screen, the last layout and the stalled count (1
             // before, 0 after), while the scroll state itself remains.
             f.buyer->expected_epoch = 9;
             auto scroll = fresh_scroll_state(Category::attack);
             scroll.last_layout = layout_snapshot(f.panel());
             scroll.stalled_scrolls = 1;
             f.buyer->scroll = scroll;
             f.hold_inputs();
         },
         "waiting_for_battle",
         std::nullopt,
         "",
         {},
         [](Flow& f) {
             EXPECT_EQ(f.buyer->recoveries, 0u);
             EXPECT_FALSE(f.buyer->expected_epoch);
             EXPECT_FALSE(f.buyer->scroll->last_layout);
             EXPECT_EQ(f.buyer->scroll->stalled_scrolls, 0u);
         }},
        {"the panel disappeared",
         [](Flow& f) {
             f.pending(1s);
             f.state.workshop.reset();
         },
         "waiting_for_workshop_panel",
         "Upgrade panel disappeared during verification; waiting for it to return",
         "",
         {}},
        {"the category changed",
         [](Flow& f) {
             // The purchase belongs to defense but the panel shows attack, so there is no row to
             // compare it with and the attempt is dropped.
             f.pending(1s, Category::defense);
             f.hold_inputs();
         },
         "recovering_screen",
         "Category changed during verification; continuing from the current screen",
         "",
         {}},
        {"battle observed, not confirmed",
         [](Flow& f) { f.state.scene = Scene::unknown; },
         "confirming_battle",
         std::nullopt,
         "",
         {}},

        // ---- no panel
        {"the panel closed with an attack tab",
         [](Flow& f) {
             f.state.workshop.reset();
             // The reading must say closed: with the same tab position known, an open reading or
             // none at all leads to no tap in the next two cases. The event calls the action
             // open_panel, while the port receives a plain tap on the tab.
             f.state.panels[Panel::upgrades].value = false;
             f.state.upgrade_tabs[Category::attack] = {200, 2200};
         },
         "opening_workshop_panel",
         std::nullopt,
         R"j({"action":"open_panel","automation":"workshop_upgrades","dry_run":false,)j"
         R"j("error":null,"event":"workshop_action","ok":true})j",
         {"Tap(200, 2200)"}},
        {"the panel read as open without a reading",
         [](Flow& f) {
             f.state.workshop.reset();
             f.state.upgrade_tabs[Category::attack] = {200, 2200};
         },
         "waiting_for_workshop_panel",
         std::nullopt,
         "",
         {}},
        {"no panel reading at all",
         [](Flow& f) {
             f.state.workshop.reset();
             f.state.panels.clear();
             f.state.upgrade_tabs[Category::attack] = {200, 2200};
         },
         "waiting_for_workshop_panel",
         std::nullopt,
         "",
         {}},
        {"nothing selected",
         [](Flow& f) {
             f.state.workshop.reset();
             // Blanks around a comma count as an empty list. This is decided ahead of the missing
             // panel, which would otherwise give waiting_for_workshop_panel.
             f.buyer->upgrade_lists[0] = " , ";
             f.buyer->note = "old";
         },
         "no_upgrades_selected",
         "",
         "",
         {}},
        {"everything selected maxed",
         [](Flow& f) {
             // The catalog's maxed flag outweighs the panel, where Damage still looks affordable
             // with an enabled button, so nothing is sent.
             test::add_catalog_record(f.state, Category::attack,
                                      test::catalog_record("Damage", std::nullopt, f.now(), true));
             f.buyer->note = "old";
         },
         "selected_upgrades_maxed",
         "",
         "",
         {}},

        // ---- verification
        {"confirmed by the maxed flag",
         [](Flow& f) {
             f.pending(1s);
             // A maxed row has no price left to compare, so the flag must suffice. Damage is the
             // one selected name, hence the same step ends in selected_upgrades_maxed instead of
             // purchase_confirmed.
             f.panel().upgrades[0].maxed = true;
             f.panel().upgrades[0].price.reset();
         },
         "selected_upgrades_maxed",
         "",
         damage_confirmed,
         {},
         [](Flow& f) {
             EXPECT_EQ(f.buyer->purchases, 1u);
             EXPECT_EQ(f.buyer->last_purchase, "Damage");
             EXPECT_FALSE(f.buyer->pending_purchase);
         }},
        {"confirmed by another value",
         [](Flow& f) {
             f.pending(1s);
             // The price stays at 1500, which leaves the change from x1.00 to x1.10 as the sole
             // evidence.
             f.panel().upgrades[0].value = "x1.10";
             f.hold_inputs();
         },
         "purchase_confirmed",
         "",
         damage_confirmed,
         {}},
        {"confirmed by a higher price",
         [](Flow& f) {
             f.pending(1s);
             f.panel().upgrades[0].price = 1600.0;
             // With no value to compare, the rise from 1500 to 1600 has to confirm by itself.
             f.panel().upgrades[0].value = "";
             // Without the hold the step could go on to buy Damage again at 1600, as the case of
             // the third buy in a row does.
             f.hold_inputs();
         },
         "purchase_confirmed",
         "",
         damage_confirmed,
         {}},
        {"a lower price confirms nothing",
         [](Flow& f) {
             f.pending(1s);
             // A fall from 1500 to 1400 is a change, yet no sign of a purchase, and the value is
             // still x1.00.
             f.panel().upgrades[0].price = 1400.0;
         },
         "verifying_purchase",
         std::nullopt,
         "",
         {}},
        {"the first of two rows of one name decides",
         [](Flow& f) {
             f.pending(1s);
             // In lower case the name still has the key of Damage, and this row would confirm by
             // value and by price. The unchanged row before it is the one that counts.
             auto later = card("damage", 1700.0, 1, "x1.10");
             f.panel().upgrades.push_back(later);
         },
         "verifying_purchase",
         std::nullopt,
         "",
         {}},
        {"a third buy in a row goes on and buys again",
         [](Flow& f) {
             f.pending(1s);
             // Set after pending(), which writes 1. From 3, the confirmation is followed by a new
             // tap in the same step, since 1600 is within the 2000 cash, and the count reaches 4.
             f.buyer->buys_in_a_row = 3;
             f.panel().upgrades[0] = card("Damage", 1600.0, 0, "x1.10");
         },
         "buying_visible_upgrades",
         "",
         bundle(damage_confirmed,
                R"j({"action":"Tap(850, 1350)","automation":"workshop_upgrades",)j"
                R"j("category":"attack","dry_run":false,"error":null,"event":"workshop_action",)j"
                R"j("ok":true,"price":1600.0,"upgrade":"Damage"})j"),
         {"Tap(850, 1350)"},
         [](Flow& f) { EXPECT_EQ(f.buyer->buys_in_a_row, 4u); }},
        {"a fourth buy in a row ends the step",
         [](Flow& f) {
             f.pending(1s);
             // At 4 the step stops after confirming, although the row is affordable and pacing
             // permits a tap. The count goes back to 0, so a new series can begin.
             f.buyer->buys_in_a_row = 4;
             f.panel().upgrades[0] = card("Damage", 1600.0, 0, "x1.10");
         },
         "purchase_confirmed",
         "",
         damage_confirmed,
         {},
         [](Flow& f) { EXPECT_EQ(f.buyer->buys_in_a_row, 0u); }},

        // ---- switching and buying
        {"switching to defense",
         [](Flow& f) {
             // Attack is switched off while its tab is open. Defense needs a listed name as well,
             // so that there is something to switch for.
             f.buyer->category_enabled = {false, true, false};
             f.buyer->upgrade_lists[1] = "Health";
         },
         "switching_category",
         std::nullopt,
         R"j({"action":"Tap(360, 1200)","automation":"workshop_upgrades","dry_run":false,)j"
         R"j("error":null,"event":"workshop_action","ok":true})j",
         {"Tap(360, 1200)"}},
        {"a buy at the button's centre",
         [](Flow&) {},
         "buying_visible_upgrades",
         "",
         buy_damage,
         {"Tap(850, 1350)"},
         [](Flow& f) {
             // A successful tap is not yet a purchase: row, instant and tab are kept for the
             // verification to come. The default interval of 1 s sets the next input, and the
             // stored epoch lets a later step notice input from elsewhere.
             ASSERT_TRUE(f.buyer->pending_purchase);
             EXPECT_EQ(f.buyer->pending_purchase->row.name, "Damage");
             EXPECT_EQ(f.buyer->pending_purchase->sent_at, f.now());
             EXPECT_EQ(f.buyer->pending_purchase->category, Category::attack);
             EXPECT_EQ(f.buyer->next_action_at, f.now() + 1s);
             EXPECT_EQ(f.buyer->expected_epoch, 1u);
         }},
        {"a row without a price: the rotation's buy, price null",
         [](Flow& f) { f.panel().upgrades[0].price.reset(); },
         "buying_visible_upgrades",
         "",
         R"j({"action":"Tap(850, 1350)","automation":"workshop_upgrades","category":"attack",)j"
         R"j("dry_run":false,"error":null,"event":"workshop_action","ok":true,"price":null,)j"
         R"j("upgrade":"Damage"})j",
         {"Tap(850, 1350)"},
         [](Flow& f) {
             // Nothing wanted is off screen: the rotation is over at once.
             EXPECT_EQ(f.buyer->scroll->rotation_name, "damage");
             // With Range wanted off screen, the same tap leaves rotating set and the tap count at
             // 1, as a later case shows.
             EXPECT_FALSE(f.buyer->scroll->rotating);
             EXPECT_EQ(f.buyer->scroll->taps_on_screen, 0u);
         }},
        {"a refused buy",
         [](Flow& f) {
             f.port->reply(json::Value{{"error", refusal}, {"ok", false}});
         },
         "recovering_screen",
         refusal,
         R"j({"action":"Tap(850, 1350)","automation":"workshop_upgrades","category":"attack",)j"
         R"j("dry_run":false,"error":")j" +
             refusal +
             R"j(","event":"workshop_action","ok":false,"price":1500.0,)j"
             R"j("upgrade":"Damage"})j",
         {"Tap(850, 1350)"},
         [](Flow& f) {
             // A refused tap blocks the row for 30 s, as an unconfirmed purchase does, and the row
             // is stored as it was shown, price 1500. Nothing stays pending, because there is no
             // purchase to verify.
             EXPECT_EQ(f.buyer->retry_until.at({Category::attack, "damage"}), f.now() + 30s);
             EXPECT_EQ(f.buyer->failed_rows.at({Category::attack, "damage"}).price, 1500.0);
             EXPECT_FALSE(f.buyer->pending_purchase);
             EXPECT_EQ(f.buyer->recoveries, 1u);
         }},
        {"a failed buy without an error",
         [](Flow& f) {
             // ok has to be the boolean true: the text counts as a failure, yet the event passes
             // it on as it came. With no error in the reply the event shows null and the note
             // falls back to a fixed text.
             f.port->reply(json::Value{{"ok", "yes"}});
         },
         "recovering_screen",
         "Purchase input failed",
         R"j({"action":"Tap(850, 1350)","automation":"workshop_upgrades","category":"attack",)j"
         R"j("dry_run":false,"error":null,"event":"workshop_action","ok":"yes","price":1500.0,)j"
         R"j("upgrade":"Damage"})j",
         {"Tap(850, 1350)"}},
        {"a dry-run buy",
         [](Flow& f) { f.dry_run = true; },
         "dry_run",
         "Would buy Damage; no input sent",
         R"j({"action":"Tap(850, 1350)","automation":"workshop_upgrades","category":"attack",)j"
         R"j("dry_run":true,"error":null,"event":"workshop_action","ok":true,"price":1500.0,)j"
         R"j("upgrade":"Damage"})j",
         {"Tap(850, 1350)"},
         [](Flow& f) {
             // A dry run leaves nothing to verify and does not count toward the buys in a row. The
             // port does receive the tap, but marked as a dry run.
             EXPECT_FALSE(f.buyer->pending_purchase);
             EXPECT_EQ(f.buyer->buys_in_a_row, 0u);
             EXPECT_TRUE(f.port->calls.at(0).dry_run);
         }},

        // ---- rotation
        {"four taps on an unchanged screen: the rotation takes over",
         [](Flow& f) {
             f.buyer->upgrade_lists[0] = "Damage, Attack Speed";
             // Attack Speed has no price while Damage is affordable. After four taps without a
             // change on the screen, the choice passes to the rotation, which takes the unpriced
             // row.
             auto speed = card("Attack Speed", std::nullopt, 1);
             f.panel().upgrades.push_back(speed);
             auto scroll = fresh_scroll_state(Category::attack);
             // Taken after the new card is in the panel, because the text must match the rows the
             // step sees; otherwise the four taps would belong to another screen.
             scroll.rows_text = workshop::workshop_rows_text(f.panel());
             scroll.taps_on_screen = 4;
             f.buyer->scroll = scroll;
         },
         "buying_visible_upgrades",
         "",
         R"j({"action":"Tap(850, 1590)","automation":"workshop_upgrades","category":"attack",)j"
         R"j("dry_run":false,"error":null,"event":"workshop_action","ok":true,"price":null,)j"
         R"j("upgrade":"Attack Speed"})j",
         {"Tap(850, 1590)"},
         [](Flow& f) {
             EXPECT_EQ(f.buyer->scroll->rotation_name, "attackspeed");
             EXPECT_FALSE(f.buyer->scroll->rotating);
             EXPECT_EQ(f.buyer->scroll->taps_on_screen, 0u);
         }},
        {"a rotation buy with work off screen keeps rotating",
         [](Flow& f) {
             // Range is wanted but not on the panel, so the rotation is not finished after its one
             // visible row.
             f.buyer->upgrade_lists[0] = "Damage, Range";
             f.panel().upgrades[0].price.reset();
         },
         "buying_visible_upgrades",
         std::nullopt,
         R"j({"action":"Tap(850, 1350)","automation":"workshop_upgrades","category":"attack",)j"
         R"j("dry_run":false,"error":null,"event":"workshop_action","ok":true,"price":null,)j"
         R"j("upgrade":"Damage"})j",
         {"Tap(850, 1350)"},
         [](Flow& f) {
             EXPECT_EQ(f.buyer->scroll->rotation_name, "damage");
             EXPECT_TRUE(f.buyer->scroll->rotating);
             EXPECT_EQ(f.buyer->scroll->taps_on_screen, 1u);
         }},
        {"four taps, a complete panel and work off screen: the flow scrolls",
         [](Flow& f) {
             f.buyer->upgrade_lists[0] = "Damage, Range";
             // Affordable but not listed, so it is no candidate for a buy. It completes the
             // two-card column on which the expected swipe is based.
             f.panel().upgrades.push_back(card("Attack Speed", 900.0, 1));
             auto scroll = fresh_scroll_state(Category::attack);
             scroll.rows_text = workshop::workshop_rows_text(f.panel());
             scroll.taps_on_screen = 4;
             scroll.rotating = true;
             f.buyer->scroll = scroll;
         },
         "browsing_upgrades",
         std::nullopt,
         swipe_event(swipe_down),
         {swipe_down},
         [](Flow& f) {
             // Damage is the list's first: the top is recorded on the way down.
             EXPECT_TRUE(f.buyer->scroll->top);
             // The four taps belong to the screen being left, so the swipe clears their count.
             EXPECT_EQ(f.buyer->scroll->taps_on_screen, 0u);
             EXPECT_EQ(f.buyer->buys_in_a_row, 0u);
         }},

        // ---- moving on
        {"an incomplete panel",
         [](Flow& f) {
             // With the button disabled there is nothing to buy and the step gets as far as
             // judging the panel. An incomplete one makes it wait, without scrolling or blaming
             // the cash.
             f.panel().upgrades[0].button_enabled = false;
             f.panel().complete = false;
         },
         "waiting_for_readable_upgrades",
         std::nullopt,
         "",
         {}},
        {"every wanted name visible",
         [](Flow& f) { f.panel().upgrades[0].button_enabled = false; },
         "waiting_for_cash",
         std::nullopt,
         "",
         {}},
        {"a cash wait 4.999 s old",
         [](Flow& f) { waiting_for_cash(f, 4999ms); },
         "waiting_for_cash",
         std::nullopt,
         "",
         {}},
        {"a cash wait 5 s old scrolls",
         [](Flow& f) { waiting_for_cash(f, 5s); },
         "browsing_upgrades",
         std::nullopt,
         swipe_event(swipe_down),
         {swipe_down},
         [](Flow& f) {
             // The wait starts again with the swipe, so the next screen gets 5 s of its own.
             EXPECT_EQ(f.buyer->cash_wait_since, f.now());
             EXPECT_EQ(f.buyer->scroll->direction, ScrollDirection::down);
         }},
        {"a list on one screen: no swipe, a pause",
         [](Flow& f) {
             waiting_for_cash(f, 5s);
             // Taken after the helper has replaced the panel. The same layout serves as both ends
             // of the list, which means everything fits on one screen and a swipe could show
             // nothing new.
             const auto layout = layout_snapshot(f.panel());
             f.buyer->scroll = test::scroll_state(Category::attack, layout, layout);
         },
         "waiting_for_cash",
         std::nullopt,
         "",
         {},
         [](Flow& f) { EXPECT_EQ(f.buyer->next_action_at, f.now() + 2s); }},
        {"a failed swipe puts the state back",
         [](Flow& f) {
             waiting_for_cash(f, 5s);
             f.port->reply(json::Value{{"ok", false}});
         },
         "recovering_screen",
         "Scroll input failed",
         swipe_event(swipe_down, false, false, "null"),
         {swipe_down},
         [](Flow& f) {
             // The plan had turned the direction to down and counted a scroll. After the failure
             // the direction, the count and the start of the wait are as before, so the same swipe
             // can be planned again.
             EXPECT_EQ(f.buyer->scroll->direction, ScrollDirection::up);
             EXPECT_EQ(f.buyer->scroll->scroll_count, 0u);
             EXPECT_EQ(f.buyer->cash_wait_since, f.now() - 5s);
         }},
        {"a refused swipe keeps the error",
         [](Flow& f) {
             waiting_for_cash(f, 5s);
             // The port's own text takes precedence over the fallback "Scroll input failed" of the
             // case above.
             f.port->reply(json::Value{{"error", refusal}, {"ok", false}});
         },
         "recovering_screen",
         refusal,
         swipe_event(swipe_down, false, false, "\"" + refusal + "\""),
         {swipe_down}},
        {"a dry-run swipe",
         [](Flow& f) {
             waiting_for_cash(f, 5s);
             f.dry_run = true;
         },
         "dry_run",
         std::nullopt,
         swipe_event(swipe_down, true, true),
         {swipe_down},
         [](Flow& f) {
             // The list has not moved in a dry run, so the scroll state and the cash wait stay as
             // they were, just as after a failed swipe.
             EXPECT_EQ(f.buyer->scroll->direction, ScrollDirection::up);
             EXPECT_EQ(f.buyer->scroll->scroll_count, 0u);
             EXPECT_EQ(f.buyer->cash_wait_since, f.now() - 5s);
         }},
        {"a swipe toward an off-screen target",
         [](Flow& f) {
             waiting_for_cash(f, 5s);
             // Range at 50 is within the 100 cash, unlike at the 5000 recorded by the helper, so
             // the swipe now has a target to seek and counts its scrolls toward it.
             test::add_catalog_record(f.state, Category::attack,
                                      test::catalog_record("Range", 50.0, f.now()));
         },
         "browsing_upgrades",
         std::nullopt,
         swipe_event(swipe_down),
         {swipe_down},
         [](Flow& f) {
             EXPECT_EQ(f.buyer->scroll->seek_target, "range");
             EXPECT_EQ(f.buyer->scroll->seek_scrolls, 1u);
         }},
        {"the 61st plan pauses",
         [](Flow& f) {
             waiting_for_cash(f, 5s);
             auto scroll = fresh_scroll_state(Category::attack);
             // With 60 scrolls counted the next plan is turned into a pause of 2 s without a
             // swipe, and the count starts again from 0.
             scroll.scroll_count = 60;
             f.buyer->scroll = scroll;
         },
         "waiting_for_scroll",
         std::nullopt,
         "",
         {},
         [](Flow& f) {
             EXPECT_EQ(f.buyer->next_action_at, f.now() + 2s);
             EXPECT_EQ(f.buyer->scroll->scroll_count, 0u);
         }},

        // ---- the recovery note
        {"a recovery note goes once the panel is reached again",
         [](Flow& f) {
             f.buyer->note =
                 "Upgrade panel disappeared during verification; waiting for it to "
                 "return";
             f.buyer->note_is_recovery = true;
             // A buy would empty the note as well, so the button is disabled to show that reaching
             // the panel is what clears it.
             f.panel().upgrades[0].button_enabled = false;
         },
         "waiting_for_cash",
         "",
         "",
         {},
         [](Flow& f) { EXPECT_FALSE(f.buyer->note_is_recovery); }},
        {"a recovery note stays without the panel",
         [](Flow& f) {
             f.buyer->note = "kept";
             f.buyer->note_is_recovery = true;
             // The counterpart of the case above: while there is no panel the recovery is not
             // over, and the note has to stay.
             f.state.workshop.reset();
         },
         "waiting_for_workshop_panel",
         "kept",
         "",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Flow for each case keeps clock, port and buyer from carrying anything over, so the
        // order of the cases does not matter.
        Flow f;
        c.arrange(f);
        // arrange may have run a step already, as in the repeated-geometry case; this is the one
        // that is judged.
        const StepEvent event = f.step();
        EXPECT_EQ(f.buyer->state, c.state);
        if (c.note) {
            EXPECT_EQ(f.buyer->note, *c.note);
        }
        // The event is dereferenced only where it exists: an unexpected one is printed, and a
        // missing one is reported as a failure while the checks below still run.
        if (c.event.empty())
            EXPECT_FALSE(event) << json::to_compact_text(*event);
        else if (event)
            EXPECT_EQ(json::to_compact_text(*event), c.event);
        else
            ADD_FAILURE() << "no event";
        // The whole list is compared, so an additional input fails a case just as a missing one
        // does.
        EXPECT_EQ(f.inputs(), c.inputs);
        if (c.check)
            c.check(f);
    }
}

// Pacing outlasts a purchase that was given up. With an interval of 10 s the tap at 0 s blocks
// input until 10 s, but verification ends at 8 s, so the recovery has to come without a new tap.
// Damage follows at 10 s; Attack Speed, though cheaper, is passed over because its 30 s retry is
// still running.
TEST(WorkshopStep, GivenUpPurchaseWaitsForTheActionInterval) {
    Flow f;
    f.buyer->action_interval_secs = 10.0;
    f.buyer->upgrade_lists[0] = "Damage, Attack Speed";
    f.panel().upgrades.push_back(card("Attack Speed", 1200.0, 1));
    ASSERT_TRUE(f.step());  // buys Attack Speed, the cheaper
    ASSERT_EQ(f.inputs().size(), 1u);
    f.clock->advance(8s);
    const StepEvent recovery = f.step();
    ASSERT_TRUE(recovery);
    EXPECT_EQ((*recovery)["event"], "workshop_recovery");
    EXPECT_EQ(f.buyer->state, "waiting_for_purchase_retry");
    // 8 s + 1.999 s = 9.999 s, one millisecond short of the deadline.
    f.clock->advance(1999ms);
    EXPECT_FALSE(f.step());
    EXPECT_EQ(f.inputs().size(), 1u);
    // At exactly 10 s input is allowed again.
    f.clock->advance(1ms);
    const StepEvent buy = f.step();
    ASSERT_TRUE(buy);
    EXPECT_EQ((*buy)["upgrade"], "Damage");
    EXPECT_EQ(f.inputs().size(), 2u);
}

TEST(WorkshopStep, FlowOperations) {
    Flow f;
    const common::MonoTime now = f.now();
    f.buyer->action_interval_secs = 2.5;
    // An epoch is accepted as a whole number that is not negative, such as 12. A reply without
    // one, or with -1 or 1.5, clears the expectation, so the buyer does not go on comparing with
    // an outdated number.
    const struct {
        json::Value result;
        std::optional<std::uint64_t> epoch;
    } results[] = {
        {json::Value{{"ok", true}, {"screen_epoch", 12}}, 12},
        {json::Value{{"ok", true}}, std::nullopt},
        {json::Value{{"ok", true}, {"screen_epoch", -1}}, std::nullopt},
        {json::Value{{"ok", true}, {"screen_epoch", 1.5}}, std::nullopt},
    };
    for (const auto& r : results) {
        // Preset in each round so that a value left untouched would show up as 3.
        f.buyer->expected_epoch = 3;
        record_workshop_input(*f.buyer, r.result, now);
        // The interval keeps its fraction: 2.5 seconds become 2500 ms.
        EXPECT_EQ(f.buyer->next_action_at, now + 2500ms);
        EXPECT_EQ(f.buyer->expected_epoch, r.epoch) << r.result.dump();
    }

    // No events give none, a single one is passed on bare, and two are wrapped in their order, so
    // a reader of the events has to handle both the bare and the wrapped form.
    EXPECT_FALSE(emit_workshop_events({}));
    const json::Value a{{"event", "a"}}, b{{"event", "b"}};
    EXPECT_EQ(emit_workshop_events({a}), a);
    EXPECT_EQ(json::to_compact_text(*emit_workshop_events({a, b})),
              R"j({"event":"workshop_events","events":[{"event":"a"},{"event":"b"}]})j");
}

}  // namespace
}  // namespace corvane::automations

// The workshop buyer's object on a fake clock: its status, settings form and the rules by which a
// settings patch is taken, and the operations that buy nothing (switching, reset, capture loss,
// OCR status, the idle poll and the four flow operations).

#include "automations/upkeep/workshop_upgrades.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "support/automations/scripted_input_port.hpp"
#include "support/automations/workshop_builders.hpp"
#include "support/game_state/builders.hpp"
#include "support/test_frame.hpp"
#include "workshop/catalog.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;
using workshop::Category;

// EXPECT_TRUE does not stop the caller, so malformed text marks the test as failed, prints the
// text and hands back an empty object instead of reading an empty optional.
json::Value parse(const std::string& text) {
    auto value = json::parse_json_value(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(json::Value::object());
}

// Members are initialised in declaration order, and the buyer is built from the clock and the
// port, so both must stay above it. Each test keeps its own handle to the two, to move time on and
// to read the calls that reached the port.
struct Buyer {
    std::shared_ptr<common::FakeClock> clock = std::make_shared<common::FakeClock>();
    std::shared_ptr<test::ScriptedInputPort> port = std::make_shared<test::ScriptedInputPort>();
    std::unique_ptr<WorkshopUpgrades> buyer = new_workshop_upgrades(clock, port);

    // A Damage purchase of the attack tab, sent `ago` before now.
    void pending(common::Duration ago = 0s) {
        // Written straight into the buyer's fields, so no input is sent. The send time is moved
        // back instead of the clock forward: an `ago` of 7900 ms leaves the purchase 100 ms short
        // of the eight-second wait.
        buyer->pending_purchase = PendingPurchase{test::workshop_row("Damage", 100.0),
                                                  clock->now_mono() - ago, Category::attack};
        // This value and the streak below differ from those of a cleared flow, so a test can tell
        // that an operation really emptied the epoch and zeroed the count.
        buyer->expected_epoch = 7;
        buyer->buys_in_a_row = 3;
    }
};

// Comparing text rather than values also pins the number form: 60.0 and 60 are different texts, so
// a setting that changes between integer and floating point shows up.
std::string compact(const json::Value& value) {
    return json::to_compact_text(value);
}

// Builds the expected options from the catalog itself, in catalog order. It therefore checks how
// the schema presents the names, not which names exist; the literal count of 17 and the literal
// first entry in the schema test cover that side.
std::string options_text(Category category) {
    std::string text = "[";
    for (const auto& name : workshop::workshop_catalog_names(category)) {
        // The text holds only the bracket before the first entry, so a comma goes in front of
        // every entry but the first.
        if (text.size() > 1)
            text += ",";
        text += compact(json::Value{{"label", name}, {"value", name}});
    }
    return text + "]";
}

TEST(WorkshopUpgradesObject, NewObjectStatusAndDescriptor) {
    Buyer b;
    // Fields without a value are expected as null rather than left out, so the snapshot has the
    // same keys from the start.
    EXPECT_EQ(compact(b.buyer->status_snapshot()),
              R"({"category":null,"last_purchase":null,"note":"","ocr_error":null,"paused":false,)"
              R"("purchases":0,"recoveries":0,"scanned_upgrades":0,"scroll_memory":null,)"
              R"("state":"disabled"})");
    EXPECT_EQ(b.buyer->id(), "workshop_upgrades");
    const json::Value descriptor = b.buyer->describe();
    EXPECT_EQ(descriptor["description"], "Buys your selected Workshop upgrades during a run.");
    // Three general settings plus an enabled switch, an upgrade list and a priority map for each
    // of three categories: 3 + 3 * 3 = 12.
    EXPECT_EQ(descriptor["settings"].size(), 12u);
    EXPECT_EQ(b.buyer->frame_interval(), std::optional<common::Duration>(500ms));
    EXPECT_FALSE(b.buyer->confirming());
    EXPECT_FALSE(b.buyer->game_out_of_view());
    EXPECT_FALSE(b.buyer->browser_visit_active());
    EXPECT_FALSE(b.buyer->runs_in_battle());
    EXPECT_FALSE(b.buyer->wants_to_run());
    EXPECT_FALSE(b.buyer->holds_claims());
    EXPECT_FALSE(b.buyer->recognition_request());

    // The buyer has not been switched on, so each of the three ways of handing it a screen must
    // decline, even with a frame and a full snapshot stamped with the current time.
    const auto frame = test::make_test_frame(test::TestFrameSpec{});
    const auto state = test::full_snapshot(b.clock->now_mono());
    const std::string serial = "emulator-5554";
    EXPECT_FALSE(b.buyer->tick(StepContext{*frame, state, serial, false}));
    EXPECT_FALSE(b.buyer->step_on_frame(*frame, serial, false));
    EXPECT_FALSE(b.buyer->step_on_image(frame->colour, serial, false));
    // A false result alone would not rule out a tap or swipe, so the port's record is checked as
    // well.
    EXPECT_TRUE(b.port->calls.empty());
}

// Row positions matter beyond this test: the settings tests below look values up by index. Rows 0
// to 2 are general, then each category takes three rows, starting at 3, 6 and 9.
TEST(WorkshopUpgradesObject, SchemaRowsInOrder) {
    Buyer b;
    const json::Value schema = b.buyer->settings_schema();
    // Fatal on purpose, since the lines below index up to row 11.
    ASSERT_EQ(schema.size(), 12u);
    // The j delimiter is needed because the label ends in a bracket followed by a quote, which
    // would close a plain raw string early.
    EXPECT_EQ(compact(schema[0]),
              R"j({"key":"switch_interval_secs","label":"Switch category every (s)","max":3600,)j"
              R"("min":10,"step":1,"type":"number","value":60.0})");
    EXPECT_EQ(compact(schema[1]),
              R"j({"key":"action_interval_secs","label":"Delay between actions (s)","max":30,)j"
              R"("min":0.5,"step":0.5,"type":"number","value":1.0})");
    EXPECT_EQ(compact(schema[2]),
              R"j({"key":"swipe_duration_ms","label":"Scroll duration (ms)","max":1000,"min":100,)j"
              R"("step":1,"type":"number","value":350})");
    EXPECT_EQ(compact(schema[3]),
              R"({"key":"attack_enabled","label":"Enable attack","type":"bool","value":false})");
    EXPECT_EQ(compact(schema[4]),
              R"({"key":"attack_upgrades","label":"Upgrades to buy","options":)" +
                  options_text(Category::attack) + R"(,"type":"text_list","value":""})");
    EXPECT_EQ(compact(schema[5]),
              R"({"key":"attack_priorities","label":"Upgrade priorities","max":10,"min":1,)"
              R"("options":)" +
                  options_text(Category::attack) + R"(,"type":"upgrade_priorities","value":{}})");
    EXPECT_EQ(schema[4]["options"].size(), 17u);
    EXPECT_EQ(schema[4]["options"][0], parse(R"({"label":"Damage","value":"Damage"})"));

    // The row is that of the category's enabled switch; its upgrade list sits one further and its
    // priorities two further, so utility covers rows 9, 10 and 11.
    const struct {
        std::size_t row;
        const char* key;
        const char* label;
        std::size_t options;
    } categories[] = {{6, "defense", "Enable defense", 18}, {9, "utility", "Enable utility", 13}};
    for (const auto& c : categories) {
        EXPECT_EQ(schema[c.row]["key"], std::string(c.key) + "_enabled");
        EXPECT_EQ(schema[c.row]["label"], c.label);
        EXPECT_EQ(schema[c.row + 1]["key"], std::string(c.key) + "_upgrades");
        EXPECT_EQ(schema[c.row + 1]["options"].size(), c.options);
        EXPECT_EQ(schema[c.row + 2]["key"], std::string(c.key) + "_priorities");
        EXPECT_EQ(schema[c.row + 2]["options"], schema[c.row + 1]["options"]);
    }

    // The name is matched without regard to case and shown in its catalog spelling. The schema
    // also carries the current values, so a patch is visible in the next call.
    b.buyer->apply_settings(parse(R"({"attack_priorities":{"damage":3}})"));
    EXPECT_EQ(compact(b.buyer->settings_schema()[5]["value"]), R"({"Damage":3})");
}

// Each row: the patch, the schema row that shows the setting and its value afterwards.
TEST(WorkshopUpgradesSettings, PatchRules) {
    // Exactly at the limit and accepted whole. The text below has 4096 characters too, but its
    // last one takes two bytes, so it is refused: the limit counts bytes. Refused text leaves the
    // setting empty; it is not cut to fit.
    const std::string long_text(4096, 'a');
    // 4095 ASCII bytes and a two-byte character: 4097 bytes.
    const std::string split_text = std::string(4095, 'a') + "\xc3\xa9";
    // Numbers out of range are refused, not clamped: 3600.5 leaves 60.0, not 3600.0. Switches take
    // only real booleans, so 1 and "true" change nothing. Priorities are filtered entry by entry:
    // 11, -2, 2.5 and "4" drop out, as does Health, which is not an attack upgrade, while Damage
    // stays. A priority of 1 is not listed either. Two spellings of one name share an entry, here
    // ending at 5. One bad or unknown key does not stop the good ones beside it.
    const struct {
        std::string patch;
        std::size_t row;
        // Compact JSON text, so an expected string keeps its quotes and an empty one is written as
        // two quotes.
        std::string value;
    } cases[] = {
        {R"({"switch_interval_secs":3600})", 0, "3600.0"},
        {R"({"switch_interval_secs":10})", 0, "10.0"},
        {R"({"switch_interval_secs":3600.5})", 0, "60.0"},
        {R"({"switch_interval_secs":9.99})", 0, "60.0"},
        {R"({"switch_interval_secs":"60"})", 0, "60.0"},
        {R"({"switch_interval_secs":null})", 0, "60.0"},
        {R"({"action_interval_secs":0.5})", 1, "0.5"},
        {R"({"action_interval_secs":30})", 1, "30.0"},
        {R"({"action_interval_secs":0.49})", 1, "1.0"},
        {R"({"action_interval_secs":30.01})", 1, "1.0"},
        {R"({"swipe_duration_ms":100})", 2, "100"},
        {R"({"swipe_duration_ms":1000})", 2, "1000"},
        {R"({"swipe_duration_ms":99})", 2, "350"},
        {R"({"swipe_duration_ms":1001})", 2, "350"},
        {R"({"swipe_duration_ms":350.0})", 2, "350"},
        {R"({"swipe_duration_ms":"350"})", 2, "350"},
        {R"({"defense_enabled":true})", 6, "true"},
        {R"({"defense_enabled":"true"})", 6, "false"},
        {R"({"defense_enabled":1})", 6, "false"},
        {R"({"attack_upgrades":")" + long_text + R"("})", 4, "\"" + long_text + "\""},
        {R"({"attack_upgrades":")" + std::string(4097, 'a') + R"("})", 4, R"("")"},
        {R"({"attack_upgrades":")" + split_text + R"("})", 4, R"("")"},
        {R"({"attack_priorities":{"Damage":3,"Attack Speed":1,"Range":11,"Critical Chance":2.5,)"
         R"("Multishot Chance":-2,"Rapid Fire Chance":"4","Health":5}})",
         5, R"({"Damage":3})"},
        {R"({"attack_priorities":{"Damage":10,"Range":2}})", 5, R"({"Damage":10,"Range":2})"},
        {R"({"attack_priorities":{"Damage":2.0}})", 5, "{}"},
        {R"({"attack_priorities":{"Damage":3,"damage":5}})", 5, R"({"Damage":5})"},
        {R"({"switch_interval_secs":120,"swipe_duration_ms":"x","bogus":1})", 0, "120.0"},
        {R"({"switch_interval_secs":120,"swipe_duration_ms":"x","bogus":1})", 2, "350"},
    };
    for (const auto& c : cases) {
        // A new buyer for each row, so a refused value shows the default and not what an earlier
        // row left behind.
        Buyer b;
        b.buyer->apply_settings(parse(c.patch));
        // Some patches run to over 4000 characters; the cut keeps a failure message readable.
        EXPECT_EQ(compact(b.buyer->settings_schema()[c.row]["value"]), c.value)
            << c.patch.substr(0, 120);
    }
}

// An object replaces the whole map, so an empty one clears it. A value of another type is ignored
// and the old map stays, and a patch for one category leaves another's priorities alone.
TEST(WorkshopUpgradesSettings, PriorityPatchReplacesOrKeepsTheMap) {
    const struct {
        const char* patch;
        const char* value;
    } cases[] = {
        {R"({"attack_priorities":{}})", "{}"},
        {R"({"attack_priorities":[]})", R"({"Damage":4})"},
        {R"({"attack_priorities":"x"})", R"({"Damage":4})"},
        {R"({"defense_priorities":{"Health":3}})", R"({"Damage":4})"},
    };
    for (const auto& c : cases) {
        Buyer b;
        b.buyer->apply_settings(parse(R"({"attack_priorities":{"Damage":4}})"));
        b.buyer->apply_settings(parse(c.patch));
        EXPECT_EQ(compact(b.buyer->settings_schema()[5]["value"]), c.value) << c.patch;
    }
}

// The restart does not depend on a setting changing: an empty patch and one whose only value is
// refused (5 is below 10) have the same effect. Attempt data, scroll position, failed rows and the
// OCR error go; state, note, totals and the current category stay.
TEST(WorkshopUpgradesSettings, EveryPatchStartsTheFlowAfresh) {
    for (const char* patch :
         {"{}", R"({"switch_interval_secs":5})", R"({"attack_enabled":true})"}) {
        Buyer b;
        b.pending();
        b.buyer->state = "browsing_upgrades";
        b.buyer->note = "kept";
        b.buyer->purchases = 4;
        b.buyer->recoveries = 2;
        b.buyer->category_index = 2;
        b.buyer->scroll = test::scroll_state(Category::utility);
        // Rows are keyed by category and lower-case name, while the stored row keeps the display
        // spelling.
        b.buyer->failed_rows[{Category::attack, "damage"}] = test::workshop_row("Damage", 1.0);
        b.buyer->ocr_error = "Workshop OCR unavailable: boom";
        b.buyer->apply_settings(parse(patch));
        EXPECT_FALSE(b.buyer->pending_purchase) << patch;
        EXPECT_FALSE(b.buyer->scroll);
        EXPECT_FALSE(b.buyer->ocr_error);
        EXPECT_FALSE(b.buyer->expected_epoch);
        EXPECT_TRUE(b.buyer->failed_rows.empty());
        EXPECT_EQ(b.buyer->buys_in_a_row, 0u);
        EXPECT_EQ(b.buyer->state, "browsing_upgrades");
        EXPECT_EQ(b.buyer->note, "kept");
        EXPECT_EQ(b.buyer->purchases, 4u);
        EXPECT_EQ(b.buyer->recoveries, 2u);
        EXPECT_EQ(b.buyer->category_index, 2u);
    }
}

TEST(WorkshopUpgradesOperations, SwitchingAndReset) {
    Buyer b;
    b.pending();
    b.buyer->note = "old";
    b.buyer->note_is_recovery = true;
    b.buyer->purchases = 3;
    b.buyer->last_purchase = "Range";
    b.buyer->category_index = 1;
    b.buyer->set_enabled(true);
    EXPECT_TRUE(b.buyer->enabled());
    EXPECT_FALSE(b.buyer->pending_purchase);
    // Dropping the pending purchase by switching on is not counted as a recovery, unlike losing
    // the capture with one pending.
    EXPECT_EQ(b.buyer->recoveries, 0u);
    EXPECT_EQ(b.buyer->note, "");
    EXPECT_FALSE(b.buyer->note_is_recovery);
    EXPECT_EQ(b.buyer->state, "waiting_for_battle");
    b.buyer->set_enabled(false);
    EXPECT_EQ(b.buyer->state, "disabled");
    // Totals, the last purchase and the category position outlive switching on and off again.
    EXPECT_EQ(b.buyer->purchases, 3u);
    EXPECT_EQ(b.buyer->last_purchase, "Range");
    EXPECT_EQ(b.buyer->category_index, 1u);

    // The buyer is off at this point. Unlike switching on, a reset leaves the note as it was.
    b.pending();
    b.buyer->note = "kept";
    b.buyer->reset();
    EXPECT_FALSE(b.buyer->pending_purchase);
    EXPECT_EQ(b.buyer->state, "waiting_for_battle");  // also while off
    EXPECT_EQ(b.buyer->note, "kept");
}

// Losing the capture counts as a recovery only if a purchase was waiting for confirmation. Either
// way the buyer ends up waiting for the capture and reports no event.
TEST(WorkshopUpgradesOperations, CaptureLoss) {
    Buyer with;
    with.pending();
    with.buyer->ocr_error = "Workshop OCR unavailable: boom";
    EXPECT_FALSE(with.buyer->on_capture_lost("serial", false));
    EXPECT_EQ(with.buyer->recoveries, 1u);
    EXPECT_FALSE(with.buyer->pending_purchase);
    EXPECT_EQ(with.buyer->note,
              "Capture unavailable; waiting for fresh Battle and upgrade observations");
    EXPECT_EQ(with.buyer->state, "waiting_for_capture");
    EXPECT_FALSE(with.buyer->ocr_error);

    Buyer without;
    EXPECT_FALSE(without.buyer->on_capture_lost("serial", false));
    EXPECT_EQ(without.buyer->recoveries, 0u);
    EXPECT_EQ(without.buyer->state, "waiting_for_capture");
}

// The wait ends at eight seconds exactly: at 7900 ms the buyer is busy and the poll does nothing,
// and 100 ms later it is free and the next poll gives the purchase up.
TEST(WorkshopUpgradesOperations, UnconfirmedPurchaseAfterEightSeconds) {
    Buyer b;
    b.pending(7900ms);
    EXPECT_TRUE(b.buyer->busy());
    EXPECT_FALSE(b.buyer->poll_idle());
    b.clock->advance(100ms);
    EXPECT_FALSE(b.buyer->busy());
    const auto event = b.buyer->poll_idle();
    ASSERT_TRUE(event);
    EXPECT_EQ(
        compact(*event),
        R"({"automation":"workshop_upgrades","category":"attack","event":"workshop_recovery",)"
        R"("reason":"Purchase not confirmed for Damage; continuing and retrying in 30 seconds",)"
        R"("retry_after_secs":30,"routine":true,"upgrade":"Damage"})");
    EXPECT_FALSE(b.buyer->pending_purchase);
    EXPECT_EQ(b.buyer->state, "waiting_for_purchase_retry");
    // The reason travels in the event only; the note stays empty.
    EXPECT_EQ(b.buyer->note, "");
    const UpgradeKey key{Category::attack, "damage"};
    EXPECT_TRUE(b.buyer->failed_rows.contains(key));
    ASSERT_TRUE(b.buyer->retry_until.contains(key));
    // The thirty seconds run from the poll that gave up, not from the tap, so this upgrade becomes
    // due 38 seconds after it was sent.
    EXPECT_EQ(b.buyer->retry_until.at(key), b.clock->now_mono() + 30s);
    EXPECT_FALSE(b.buyer->expected_epoch);
    EXPECT_EQ(b.buyer->buys_in_a_row, 0u);
    // The first poll removed the pending purchase, so the same failure is not reported twice.
    EXPECT_FALSE(b.buyer->poll_idle());
}

// A status that repeats on every reading would flood the log, so only a changed text is written.
// Going back to no error clears the field without a line of its own.
TEST(WorkshopUpgradesOperations, OcrStatusLoggedOncePerText) {
    common::LogCapture log;
    Buyer b;
    const std::string boom = "Workshop OCR unavailable: boom";
    b.buyer->set_ocr_status(boom);
    b.buyer->set_ocr_status(boom);
    EXPECT_EQ(log.count(common::LogLevel::warn, workshop_upgrades_log_target, boom), 1u);
    // The status shows the OCR error in the note's place.
    EXPECT_EQ(b.buyer->status_snapshot()["note"], boom);
    b.buyer->set_ocr_status(std::string("Workshop OCR unavailable: other"));
    EXPECT_EQ(log.lines_of(workshop_upgrades_log_target).size(), 2u);
    b.buyer->set_ocr_status(std::nullopt);
    EXPECT_FALSE(b.buyer->ocr_error);
    EXPECT_EQ(log.lines_of(workshop_upgrades_log_target).size(), 2u);
}

// Discarding ends one attempt and records it as a recovery with a message. Clearing goes further
// and forgets scroll positions, timers, frame geometry and retry delays, but leaves the record and
// the state alone.
TEST(WorkshopUpgradesOperations, DiscardAndClear) {
    Buyer b;
    b.pending();
    discard_attempt(*b.buyer, "m");
    EXPECT_FALSE(b.buyer->pending_purchase);
    EXPECT_FALSE(b.buyer->expected_epoch);
    EXPECT_EQ(b.buyer->buys_in_a_row, 0u);
    EXPECT_EQ(b.buyer->recoveries, 1u);
    EXPECT_EQ(b.buyer->note, "m");
    EXPECT_TRUE(b.buyer->note_is_recovery);
    EXPECT_EQ(b.buyer->state, "recovering_screen");

    const auto now = b.clock->now_mono();
    // The discard above removed the purchase, so a new one is set up for the clear to remove.
    b.pending();
    b.buyer->scroll = test::scroll_state(Category::attack);
    b.buyer->saved_scroll_states[Category::defense] = test::scroll_state(Category::defense);
    b.buyer->next_action_at = now;
    b.buyer->last_frame = game_state::FrameGeometry{1, 2, 3, 4};
    b.buyer->category_since = now;
    b.buyer->cash_wait_since = now;
    b.buyer->last_workshop_generation = 5;
    b.buyer->retry_until[{Category::attack, "damage"}] = now;
    b.buyer->last_purchase = "Range";
    b.buyer->category_index = 2;
    clear_workshop_flow(*b.buyer);
    EXPECT_FALSE(b.buyer->scroll);
    EXPECT_TRUE(b.buyer->saved_scroll_states.empty());
    EXPECT_FALSE(b.buyer->pending_purchase);
    EXPECT_FALSE(b.buyer->next_action_at);
    EXPECT_FALSE(b.buyer->last_frame);
    EXPECT_FALSE(b.buyer->category_since);
    EXPECT_FALSE(b.buyer->cash_wait_since);
    EXPECT_FALSE(b.buyer->last_workshop_generation);
    EXPECT_TRUE(b.buyer->retry_until.empty());
    // Still the one from the discard: clearing drops a pending purchase without counting it.
    EXPECT_EQ(b.buyer->recoveries, 1u);
    EXPECT_EQ(b.buyer->last_purchase, "Range");
    EXPECT_EQ(b.buyer->category_index, 2u);
    EXPECT_EQ(b.buyer->state, "recovering_screen");
    EXPECT_EQ(b.buyer->note, "m");
}

TEST(WorkshopUpgradesStatus, CategoryScrollMemoryAndCatalogSize) {
    Buyer b;
    b.pending();
    // Pending and scroll categories are made to differ, to show which one the status reports. The
    // pending one is used while there is no scroll state; once there is, the scroll's category
    // wins, so defense turns into attack.
    b.buyer->pending_purchase->category = Category::defense;
    EXPECT_EQ(b.buyer->status_snapshot()["category"], "defense");
    b.buyer->scroll =
        test::scroll_state(Category::attack, test::layout_of({"Damage", "Attack Speed"}));
    b.buyer->catalog_size = 48;
    const json::Value status = b.buyer->status_snapshot();
    EXPECT_EQ(status["category"], "attack");
    // Only the top layout has been given, so the bottom is null rather than an empty list.
    EXPECT_EQ(compact(status["scroll_memory"]),
              R"({"bottom":null,"direction":"up","top":["Damage","Attack Speed"]})");
    EXPECT_EQ(status["scanned_upgrades"], 48);
}

}  // namespace
}  // namespace corvane::automations

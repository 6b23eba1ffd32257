// claim_weekly_gems stepped as the engine steps it, on a fake clock, a scripted input port, the
// in-memory claim store, a scripted week and scripted device commands: its operations and
// settings, the gate of every step, how inputs are sent and answered, the focus restore and the
// popup close, and the handlers of the game's screens and of the browser.

#include "automations/claims/claim_weekly_gems.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "support/automations/claim_doubles.hpp"
#include "support/game_state/claim_builders.hpp"
#include "support/test_frame.hpp"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using automations::ClaimWeeklyGems;
using automations::Delivery;
using automations::WeeklyCheckpoint;
using automations::WeeklyVisitPhase;
using browser::Page;

// The keys are written out in full instead of being built with the key functions, so a change of
// the key format shows up here as failing tests. Both name SIM123, the device the tests load
// records for.
const std::string kProgress = "automation.claim_weekly_gems.progress.SIM123";
const std::string kPopup = "automation.claim_weekly_gems.popup.SIM123";
constexpr const char* kTarget = "app_lib::automations::claim_weekly_gems";

json::Value parsed(const std::string& text) {
    return json::parse_json_value(text).value();
}

std::string compact(const json::Value& value) {
    return json::to_compact_text(value);
}

// Keeps just the text of each action, in the order sent, so a test can compare a whole run of
// gestures with one list.
std::vector<std::string> actions(const std::vector<PortCall>& calls) {
    std::vector<std::string> out;
    for (const auto& call : calls)
        out.push_back(adb::input_action_text(call.action));
    return out;
}

// The device commands a visit runs besides gestures, scripted and recorded.
struct ScriptedDevice {
    std::vector<adb::FreeformTask> freeform;
    json::Value remove_reply = parsed(R"({"error":null,"ok":true,"screen_epoch":0})");
    json::Value launch_reply = parsed(R"({"message":"Launched","ok":true})");
    std::vector<std::string> calls;  // "list", "remove {id}", "launch {package}"

    // Each function captures this and reads the reply fields when it is called. A test can
    // therefore change a reply after the automation was built, and the ScriptedDevice has to
    // outlive the operations and stay at its address.
    automations::WeeklyDeviceOps ops() {
        automations::WeeklyDeviceOps ops;
        // Every command is recorded before it answers, so calls also shows the commands whose
        // scripted reply is a failure.
        ops.freeform_window_bounds = [this](std::string_view) {
            calls.push_back("list");
            return freeform;
        };
        ops.close_browser_task = [this](std::string_view, std::int32_t task, bool) {
            calls.push_back("remove " + std::to_string(task));
            return remove_reply;
        };
        ops.launch_game = [this](std::string_view, std::string_view package, bool) {
            calls.push_back("launch " + std::string(package));
            return launch_reply;
        };
        return ops;
    }
};

// Fills in the two fields the tests tell tasks apart by and leaves the rest of the task at its
// defaults.
adb::FreeformTask freeform(std::string package, std::int32_t root_task) {
    adb::FreeformTask task;
    task.package = std::move(package);
    task.root_task = root_task;
    return task;
}

// The store with the website gift card, its list's layout and viewport.
daily_gems::StoreScreen store_with_card() {
    daily_gems::StoreScreen store = store_inside(false, std::nullopt);
    // The card's tap lands at (540, 1520), which the popup test checks as the first gesture of a
    // visit.
    store.website = target_at(500, 1500);
    store.store_layout = 7;
    return store;
}

// The store without the card: a list to scan, showing `layout`.
daily_gems::StoreScreen store_without_card(std::uint64_t layout) {
    daily_gems::StoreScreen store = store_inside(false, std::nullopt);
    store.store_layout = layout;
    return store;
}

// The game in view with the store's cart showing. Idle opens the store from this screen, and a
// returning visit takes it as proof that the game is back.
game_state::GameState home() {
    return with_store(store_cart(), game_state::Scene::home);
}

// The members are public because the gate test's table holds lambdas that reach them through a
// WeeklyGems reference, which C++ refuses for protected members of a base class.
class WeeklyGems : public ::testing::Test {
public:
    WeeklyGems() {
        // Port and store write into one log, so a test can check that a record was stored before
        // the input that depends on it was sent.
        port->log = store->log;
        store->clock = clock;
        // Restoring the focus reads the game's package from this setting, stored as a JSON string.
        // Without it the restore answers that the package is not configured and runs no device
        // command.
        store->values["app_package"] = json::json_string_from_str("com.tricky.tower");
        // A new automation starts in preview, which verifies the gift and leaves it unclaimed, so
        // the tests of the claim tap need preview switched off.
        weekly.apply_settings(parsed(R"({"preview_only":false})"));
        weekly.set_enabled(true);
    }

    // A browser observation of this instant and the port's current epoch.
    browser::BrowserPage page(Page kind) const {
        browser::BrowserPage page;
        page.page = kind;
        page.origin = "store.example";
        page.viewport = common::Bounds{0, 200, 1080, 2000};
        // The epoch and the capture time are read at the moment of the call. A page kept across a
        // sent gesture or a clock advance goes stale, which is why the tests build a new one for
        // each step.
        page.input_epoch = port->epoch;
        page.captured_at = clock->now_mono();
        return page;
    }
    game_state::GameState browser_state(browser::BrowserPage page) const {
        game_state::GameState state = with_browser(std::move(page));
        // While the browser is in front the game counts as being in the background, so an idle
        // automation waits for the game's focus on such a state.
        state.visibility = game_state::AppVisibility::background;
        return state;
    }
    game_state::GameState browser_state(Page kind) const { return browser_state(page(kind)); }
    game_state::GameState available(std::optional<std::int64_t> amount = 50, int x = 540) const {
        browser::BrowserPage p = page(Page::available);
        // x is the centre of the target: the box starts 40 px to its left and is 80 wide and 40
        // high. With x = 540 it spans 500 to 580 and 1180 to 1220, and the tap goes to (540,
        // 1200).
        p.claim = common::Target{common::Bounds{x - 40, 1180, 80, 40}, 1.0};
        p.gem_amount = amount;
        return browser_state(p);
    }

    // The clock moves after the step, by more than the default action interval of 2 s, so the next
    // step is a new capture with no action held back. Checks of a time set during the step
    // subtract these 2500 ms again.
    automations::StepEvent step(const game_state::GameState& state) {
        auto event = stepper.step(state);
        clock->advance(2500ms);
        return event;
    }
    automations::StepEvent step_page(Page kind) { return step(browser_state(kind)); }

    void store_progress(const std::string& json) { store->values[kProgress] = parsed(json); }
    // A missing key gives the word absent, while a key cleared by writing null gives null, so the
    // two cases stay apart in a comparison.
    std::string stored_progress() const {
        const auto found = store->values.find(kProgress);
        return found == store->values.end() ? "absent" : compact(found->second);
    }

    // Idle → game_store (the store already open) → the card stable → website.
    void enter_website() {
        // The first step opens the visit, the second is the card's first sighting and the third
        // its second, which taps. Exactly one gesture has been sent when the helper returns, and
        // later call counts build on that.
        const auto shown = with_store(store_with_card());
        ASSERT_FALSE(step(shown));
        ASSERT_FALSE(step(shown));
        auto tapped = step(shown);
        ASSERT_TRUE(tapped);
        ASSERT_EQ((*tapped)["action"], "open_reward_website");
        ASSERT_EQ(weekly.visit.phase, WeeklyVisitPhase::website);
    }
    // website → the claim tapped → verifying.
    void enter_verifying() {
        // The claim needs two sightings as well: the first returns nothing, the second stores the
        // attempt and taps. The port has then received two gestures, the card's and the claim's.
        enter_website();
        ASSERT_FALSE(step(available()));
        auto tapped = step(available());
        ASSERT_TRUE(tapped);
        ASSERT_EQ((*tapped)["action"], "claim_weekly_gift");
        ASSERT_EQ(weekly.visit.phase, WeeklyVisitPhase::verifying);
    }

    // These members come before weekly because its initialiser copies the shared pointers and
    // takes the device's operations, and the stepper follows because it is built on weekly. Moving
    // weekly up would hand it members that are not constructed yet.
    std::shared_ptr<common::FakeClock> clock = std::make_shared<common::FakeClock>();
    std::shared_ptr<ScriptedInputPort> port = std::make_shared<ScriptedInputPort>();
    std::shared_ptr<RecordingClaimStore> store = std::make_shared<RecordingClaimStore>();
    // The automation asks for the week through a lambda that reads this field, so a test changes
    // the current week, or makes it unknown, by assigning here. period_calls counts how often it
    // was asked.
    std::optional<std::int64_t> week = 2901;
    int period_calls = 0;
    ScriptedDevice device;
    ClaimWeeklyGems weekly{clock, port, store,
                           [this] {
                               ++period_calls;
                               return week;
                           },
                           device.ops()};
    ClaimStepper stepper{weekly, clock, *port};
};

// The limit is 150 s of visit age: at 149.9 s a website visit is still busy, at 150 s it no longer
// is. Within the limit the phase decides the rest: restoring_focus has the game out of view but no
// active browser visit, while game_store and returning are busy inside the game.
TEST_F(WeeklyGems, OperationsFollowTheVisitsAgeAndPhase) {
    EXPECT_EQ(weekly.id(), "claim_weekly_gems");
    EXPECT_EQ(weekly.description(),
              "Claims the free weekly gift through your device\u2019s browser.");
    EXPECT_FALSE(weekly.busy());
    struct Case {
        WeeklyVisitPhase phase;
        common::Duration age;
        bool busy, out_of_view, browser;
    };
    const std::vector<Case> cases = {
        {WeeklyVisitPhase::website, 149900ms, true, true, true},
        {WeeklyVisitPhase::website, 150s, false, false, false},
        {WeeklyVisitPhase::verifying, 149s, true, true, true},
        {WeeklyVisitPhase::restoring_focus, 149s, true, true, false},
        {WeeklyVisitPhase::restoring_focus, 150s, false, false, false},
        {WeeklyVisitPhase::game_store, 10s, true, false, false},
        {WeeklyVisitPhase::returning, 10s, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.phase)) + " at " +
                     std::to_string(std::chrono::duration<double>(c.age).count()));
        // The age is made by dating the start back, so the clock stands still and the rows do not
        // influence each other.
        weekly.frame.visit_started = clock->now_mono() - c.age;
        weekly.visit.phase = c.phase;
        EXPECT_EQ(weekly.busy(), c.busy);
        EXPECT_EQ(weekly.game_out_of_view(), c.out_of_view);
        EXPECT_EQ(weekly.browser_visit_active(), c.browser);
        EXPECT_EQ(weekly.status_snapshot()["external_navigation"], c.out_of_view);
    }
    // Not due, no visit: only a recorded popup makes it want to run.
    weekly.frame.visit_started.reset();
    // With a check an hour ahead and no visit running, nothing but the popup record can make the
    // automation want to run.
    weekly.frame.next_check_at = clock->now_mono() + 1h;
    EXPECT_FALSE(weekly.wants_to_run());
    store->values[kPopup] = parsed(R"({"package":"com.android.chrome","root_task":412})");
    // The record in the store has no effect until it is loaded, so the test loads it by hand where
    // a step would otherwise do so.
    weekly.records.load(*store, "SIM123").value();
    EXPECT_TRUE(weekly.wants_to_run());
    // Being switched off outweighs the recorded popup.
    weekly.set_enabled(false);
    EXPECT_FALSE(weekly.wants_to_run());
}

TEST_F(WeeklyGems, SettingsAreHeldToTheirRangesAndOtherTypesIgnored) {
    // A separate automation, because the fixture's own has already had its preview setting changed
    // and the defaults are part of this test.
    ClaimWeeklyGems fresh{clock, port, store, [] { return std::nullopt; }, {}};
    EXPECT_TRUE(fresh.preview_only());
    // The interval 10 is raised to the minimum of 300. The text "5" and the number 0 have the
    // wrong types for their settings, so the action interval stays at 2 and preview stays on; the
    // unknown key is passed over.
    fresh.apply_settings(parsed(
        R"({"check_interval_secs":10,"action_interval_secs":"5","preview_only":0,"other":1})"));
    EXPECT_EQ(fresh.frame.settings.check_interval_secs, 300);
    EXPECT_EQ(fresh.frame.settings.action_interval_secs, 2);
    EXPECT_TRUE(fresh.preview_only());
    // Now the other ends: 1e9 is lowered to 86400, and 0.2 is raised to 1.
    fresh.apply_settings(parsed(R"({"check_interval_secs":1e9,"action_interval_secs":0.2})"));
    EXPECT_EQ(fresh.frame.settings.check_interval_secs, 86400);
    EXPECT_EQ(fresh.frame.settings.action_interval_secs, 1);
    const json::Value schema = fresh.settings_schema();
    ASSERT_EQ(schema.size(), 3u);
    EXPECT_EQ(schema[0]["key"], "preview_only");
    EXPECT_EQ(schema[1]["key"], "check_interval_secs");
    EXPECT_EQ(schema[2]["key"], "action_interval_secs");

    std::vector<std::string> keys;
    const json::Value status = fresh.status_snapshot();
    // Collecting the keys in iteration order makes the comparison cover the complete set, so a
    // field added to or dropped from the status fails here.
    for (auto it = status.begin(); it != status.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "checkpoint", "claims", "delivery", "external_navigation", "note",
                        "preview_only", "preview_ready", "reward_period", "scrolls", "state"}));
}

// period_calls is checked after each group of steps. The later phases are set by hand, since the
// question is who asks for the week and not how a visit gets there.
TEST_F(WeeklyGems, AsksTheWeekOnlyInIdleAndWebsiteWhileNoCheckIsAhead) {
    const auto shown = with_store(store_with_card());
    step(shown);  // idle: asked, the visit starts in the store
    EXPECT_EQ(period_calls, 1);
    step(shown);  // game_store
    step(shown);  // game_store: the card is tapped
    EXPECT_EQ(period_calls, 1);
    ASSERT_EQ(weekly.visit.phase, WeeklyVisitPhase::website);
    step_page(Page::store);
    EXPECT_EQ(period_calls, 2);
    weekly.visit.phase = WeeklyVisitPhase::verifying;
    step_page(Page::available);
    weekly.visit.phase = WeeklyVisitPhase::restoring_focus;
    // With the action held, restoring_focus can run a step without launching the game, and the
    // step still must not ask for the week.
    weekly.frame.next_action_at = clock->now_mono() + 1h;  // held, so nothing is sent
    step(home());
    weekly.visit.phase = WeeklyVisitPhase::returning;
    step(home());
    EXPECT_EQ(period_calls, 2);
    // Idle with the next check ahead answers the visit's cached week.
    weekly.visit.phase = WeeklyVisitPhase::idle;
    // The hold is lifted so that the check lying ahead is the one reason left for not asking.
    weekly.frame.next_action_at.reset();
    weekly.frame.next_check_at = clock->now_mono() + 1h;
    step(home());
    EXPECT_EQ(period_calls, 2);
}

// Every row puts the visit into a phase at a given age, runs one step and compares what is left.
// At 120 s a browser visit turns back to the game with an event; at 150 s a returning visit is
// dropped without one. A page that is missing, too old or from another epoch leaves the phase as
// it was.
TEST_F(WeeklyGems, TheGateStopsOrEndsTheVisitBeforeAnyHandler) {
    struct Case {
        std::string name;
        WeeklyVisitPhase phase;
        common::Duration age;
        std::function<game_state::GameState(WeeklyGems&)> state;
        std::optional<std::uint64_t> expected_epoch;  // none: the port's epoch
        WeeklyVisitPhase phase_after;
        std::string state_word;  // "" when not looked at
        std::string note;
        std::string event;  // the returned event's kind, "" for none
    };
    // A finished run outranks the visit: the row using this state ends idle although its visit is
    // just 10 s old.
    const auto results = [](WeeklyGems&) {
        game_state::RunScreen run;
        run.results = true;
        return with_run(run, game_state::Scene::results);
    };
    const auto fresh_page = [](WeeklyGems& t) { return t.browser_state(Page::store); };
    const std::vector<Case> cases = {
        {"results mid-visit", WeeklyVisitPhase::game_store, 10s, results, std::nullopt,
         WeeklyVisitPhase::idle, "cooldown",
         "Run ended during the weekly visit; released navigation", ""},
        {"website at 120 s", WeeklyVisitPhase::website, 120s, fresh_page, std::nullopt,
         WeeklyVisitPhase::restoring_focus, "",
         "Weekly session timed out; leaving reward buttons untouched", "weekly_gems_recovery"},
        {"restoring_focus at 120 s", WeeklyVisitPhase::restoring_focus, 120s,
         [](WeeklyGems&) { return home(); }, std::nullopt, WeeklyVisitPhase::returning, "", "",
         "weekly_gems_action"},
        {"returning past 149 whole seconds", WeeklyVisitPhase::returning, 150s,
         [](WeeklyGems&) { return home(); }, std::nullopt, WeeklyVisitPhase::idle, "cooldown", "",
         ""},
        {"website without a page", WeeklyVisitPhase::website, 10s,
         [](WeeklyGems&) { return home(); }, std::nullopt, WeeklyVisitPhase::website,
         "waiting_for_verified_website", "", ""},
        {"a page 2.001 s old", WeeklyVisitPhase::website, 10s,
         [](WeeklyGems& t) {
             // One millisecond past 2 s is enough to refuse the page, although its epoch is
             // current.
             auto p = t.page(Page::store);
             p.captured_at -= 2001ms;
             return t.browser_state(p);
         },
         std::nullopt, WeeklyVisitPhase::website, "waiting_for_verified_website", "", ""},
        {"a page of another epoch", WeeklyVisitPhase::verifying, 10s,
         [](WeeklyGems& t) {
             // An unavailable page in verifying would count toward the receipt of a claim. With a
             // foreign epoch it must not, since it does not belong to the screen the port knows.
             auto p = t.page(Page::unavailable);
             p.input_epoch = t.port->epoch + 1;
             return t.browser_state(p);
         },
         std::nullopt, WeeklyVisitPhase::verifying, "waiting_for_verified_website", "", ""},
        {"the epoch moved outside the flow", WeeklyVisitPhase::game_store, 10s,
         [](WeeklyGems&) { return with_store(store_with_card()); }, 99, WeeklyVisitPhase::returning,
         "", "Screen changed outside the weekly flow; returning without replaying a claim",
         "weekly_gems_recovery"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset does not clear the note, so note and state word are set by hand. Whatever is
        // read after the step then comes from this row and not from the one before.
        weekly.reset();
        weekly.frame.note.clear();
        weekly.frame.state = "scanning";
        weekly.visit.phase = c.phase;
        // The rows for phases that do not ask for the week need one already cached by the visit.
        weekly.visit.cached_period = 2901;
        weekly.frame.visit_started = clock->now_mono() - c.age;
        // Rows without an epoch of their own get the port's, so the check for a screen changed
        // outside the flow is met in all rows but the last, which expects 99.
        weekly.frame.expected_epoch = c.expected_epoch.value_or(port->epoch);
        weekly.frame.next_check_at.reset();
        const auto calls = port->calls.size();
        // Steps the stepper directly, because the page of the row is made for this instant and the
        // clock is moved at the end of the loop.
        const auto event = stepper.step(c.state(*this));
        EXPECT_EQ(weekly.visit.phase, c.phase_after);
        if (!c.state_word.empty()) {
            EXPECT_EQ(weekly.frame.state, c.state_word);
        }
        EXPECT_EQ(weekly.frame.note, c.note);
        EXPECT_EQ(event ? (*event)["event"].get<std::string>() : std::string(), c.event);
        EXPECT_EQ(port->calls.size(), calls);  // a focus restore is no gesture
        clock->advance(3s);
    }
}

TEST_F(WeeklyGems, ActsOnceOnAnObservationAndNeverOnOneOfAManualGesture) {
    const auto shown = with_store(store_with_card());
    step(shown);  // into the store
    // The same capture instant twice counts one sighting: no tap on the third step either.
    stepper.step(shown);
    stepper.step(shown);
    EXPECT_TRUE(port->calls.empty());
    clock->advance(2500ms);
    ASSERT_TRUE(step(shown));  // the second sighting on a new capture
    ASSERT_EQ(weekly.visit.phase, WeeklyVisitPhase::website);

    // Pages read while a manual gesture holds the screen carry no usable epoch.
    port->epoch = adb::no_input_epoch;
    // The expected epoch is dropped so that the step is not ended by the check for a screen
    // changed outside the flow. What holds the claim back is then the missing epoch of the page
    // itself.
    weekly.frame.expected_epoch.reset();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(step(available()));
    EXPECT_EQ(weekly.frame.state, "waiting_for_verified_website");
    EXPECT_EQ(port->calls.size(), 1u);
    // The guard has counted nothing, so these pages cannot serve as a first sighting once the
    // manual gesture is over.
    EXPECT_EQ(weekly.frame.guard.count(), 0u);
}

TEST_F(WeeklyGems, ASentGestureMovesTheVisitOnAndAFailedReplyTurnsItTowardTheGame) {
    // The first look at the cart is a sighting, the second sends the tap.
    step(home());
    auto opened = step(home());
    ASSERT_TRUE(opened);
    EXPECT_EQ(
        compact(*opened),
        R"({"action":"open_game_store","automation":"claim_weekly_gems","dry_run":false,"error":null,"event":"weekly_gems_action","ok":true})");
    // The visit adopts the epoch its own tap produced. Without that, the next screen would look
    // like one changed outside the flow and end the visit.
    EXPECT_EQ(weekly.frame.expected_epoch, port->epoch);
    // The interval runs from the instant of the step: the clock has since moved 2.5 s, so that is
    // subtracted before the 2 s are added.
    EXPECT_EQ(weekly.frame.next_action_at, clock->now_mono() - 2500ms + 2s);
    EXPECT_EQ(weekly.visit.phase, WeeklyVisitPhase::game_store);
    EXPECT_TRUE(weekly.frame.leave.entered_by_flow);

    // The card's tap zeroes the visit's counters; an adb failure of a browser gesture turns the
    // visit to the focus restore, one of the store to the return.
    weekly.frame.swipes = 5;
    weekly.visit.maximize_attempts = 1;
    weekly.visit.toolbar_reveals = 1;
    weekly.visit.navigated = true;
    weekly.visit.popup_task = 3;
    const auto shown = with_store(store_with_card());
    step(shown);
    step(shown);
    EXPECT_EQ(weekly.visit.phase, WeeklyVisitPhase::website);
    EXPECT_EQ(weekly.frame.swipes, 0u);
    EXPECT_EQ(weekly.visit.maximize_attempts, 0u);
    EXPECT_EQ(weekly.visit.toolbar_reveals, 0u);
    EXPECT_FALSE(weekly.visit.navigated);
    EXPECT_FALSE(weekly.visit.popup_task);

    weekly.frame.swipes = 0;
    port->reply(parsed(R"({"error":"adb: device offline","ok":false,"screen_epoch":2})"));
    // The wait for the card began 10 s ago, longer than the 4 s the website is given, so this one
    // step scrolls instead of waiting.
    weekly.visit.gift_card_since = clock->now_mono() - 10s;
    const auto failed = step_page(Page::store);  // scrolls: the card is not shown
    ASSERT_TRUE(failed);
    EXPECT_EQ((*failed)["ok"], false);
    EXPECT_EQ((*failed)["error"], "adb: device offline");
    EXPECT_EQ(weekly.frame.note, "Input reply failed; inspect the fresh screen before continuing");
    EXPECT_EQ(weekly.visit.phase, WeeklyVisitPhase::restoring_focus);
    // The failed swipe still counts, and the epoch given in the reply is adopted, so a run of
    // failing swipes uses up the scan like a run of working ones.
    EXPECT_EQ(weekly.frame.swipes, 1u);
    EXPECT_EQ(weekly.frame.expected_epoch, 2u);
}

// After an adb failure it is unknown whether the tap arrived. The record therefore stays at
// attempted and the visit goes on looking for the receipt, because undoing it would allow a second
// tap in the same week.
TEST_F(WeeklyGems, AnAdbFailureOfTheClaimTapKeepsVerifying) {
    enter_website();
    step(available());
    port->reply(parsed(R"({"error":"adb: closed","ok":false,"screen_epoch":2})"));
    const auto tapped = step(available());
    ASSERT_TRUE(tapped);
    EXPECT_EQ((*tapped)["ok"], false);
    EXPECT_EQ(weekly.visit.phase, WeeklyVisitPhase::verifying);
    EXPECT_EQ(weekly.records.progress().checkpoint, WeeklyCheckpoint::attempted);
}

// A refused tap was not sent, so the attempt stored just before it is taken back. What returns is
// the exact earlier record, here the confirmed claim of week 2900, and not an empty one.
TEST_F(WeeklyGems, ARefusedClaimTapRestoresTheRecordAndALaterStableClaimIsTapped) {
    store_progress(
        R"({"amount":40,"checkpoint":"confirmed","confirmed_at":100,"delivery":"complete","period":2900})");
    enter_website();
    step(available());
    port->reply(parsed(
        R"({"error":"Screen changed after capture or a manual gesture is active","ok":false})"));
    const auto refused = step(available());
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["ok"], false);
    EXPECT_EQ(weekly.visit.phase, WeeklyVisitPhase::website);
    EXPECT_EQ(
        stored_progress(),
        R"({"amount":40,"checkpoint":"confirmed","confirmed_at":100,"delivery":"complete","period":2900})");

    // The sightings start over after the refusal: it takes two more looks at the claim before the
    // second tap goes out.
    step(available());
    const auto tapped = step(available());
    ASSERT_TRUE(tapped);
    EXPECT_EQ((*tapped)["action"], "claim_weekly_gift");
    EXPECT_EQ((*tapped)["ok"], true);
    EXPECT_EQ(weekly.visit.phase, WeeklyVisitPhase::verifying);
    EXPECT_EQ(
        stored_progress(),
        R"({"amount":50,"checkpoint":"attempted","confirmed_at":null,"delivery":"none","period":2901})");
}

// If the attempt cannot be taken back, the store still says attempted. The visit follows the store
// and goes to verifying as if the tap had been sent, so memory and store agree and no further tap
// follows.
TEST_F(WeeklyGems, ARefusedClaimTapWhoseRestoreFailsWaitsForReview) {
    enter_website();
    step(available());
    port->reply(parsed(R"({"error":"Input coordinator unavailable","ok":false})"));
    store->fail_write_number(2, "disk I/O error");  // the attempt is stored, its undo fails
    step(available());
    EXPECT_EQ(weekly.visit.phase, WeeklyVisitPhase::verifying);
    EXPECT_EQ(weekly.records.progress().checkpoint, WeeklyCheckpoint::attempted);
}

TEST_F(WeeklyGems, NeverTapsTheClaimWithoutTheVisitsWeek) {
    // A record of an earlier week and no week cached for the visit: nothing to tie an attempt to.
    store_progress(
        R"({"amount":40,"checkpoint":"confirmed","confirmed_at":100,"delivery":"complete","period":2900})");
    enter_website();
    // Both sources of the week are removed: the one cached by the visit and the one the automation
    // would get by asking.
    weekly.visit.cached_period.reset();
    week.reset();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(step(available()));
    EXPECT_EQ(weekly.frame.state, "waiting_for_reward_period");
    EXPECT_EQ(port->calls.size(), 1u);  // the card's tap only
    EXPECT_EQ(
        stored_progress(),
        R"({"amount":40,"checkpoint":"confirmed","confirmed_at":100,"delivery":"complete","period":2900})");
    // The week known again but different from the visit's: still no tap.
    week = 2902;
    weekly.visit.cached_period = 2901;
    step(available());
    step(available());
    EXPECT_EQ(port->calls.size(), 1u);
}

// A dry run goes through the same sightings and reports the action without an error field. As
// nothing is sent the visit stays idle, so the third look at the same screen reports the same
// event again.
TEST_F(WeeklyGems, ADryRunReportsTheSameActionWritesNothingAndStaysPut) {
    stepper.dry_run = true;
    step(home());
    const auto first = step(home());
    const auto second = step(home());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(
        compact(*first),
        R"({"action":"open_game_store","automation":"claim_weekly_gems","dry_run":true,"event":"weekly_gems_action","ok":true})");
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(weekly.frame.state, "dry_run");
    EXPECT_EQ(weekly.visit.phase, WeeklyVisitPhase::idle);
    EXPECT_TRUE(port->calls.empty());
    EXPECT_EQ(store->writes, 0u);
}

// Calls the action directly, without the stepper, so that the reply and the order of device
// commands can be compared in full. The package is checked first: when it is absent, empty, no
// valid name or not a string, not even the list of windows is asked for.
TEST_F(WeeklyGems, RestoringFocusChecksThePackageRemovesAForeignPopupAndLaunches) {
    struct Case {
        std::string name;
        std::optional<std::string> package;  // the stored app_package JSON, none for absent
        std::vector<adb::FreeformTask> freeform;
        json::Value launch;
        std::vector<std::string> calls;
        std::string reply;
    };
    const json::Value launched = parsed(R"({"ok":true})");
    const std::vector<Case> cases = {
        {"absent",
         std::nullopt,
         {},
         launched,
         {},
         R"({"error":"Game package is not configured","ok":false})"},
        {"empty",
         R"("")",
         {},
         launched,
         {},
         R"({"error":"Game package is not configured","ok":false})"},
        {"not a package",
         R"("com.tricky.tower; reboot")",
         {},
         launched,
         {},
         R"({"error":"Game package is not configured","ok":false})"},
        {"a number",
         "7",
         {},
         launched,
         {},
         R"({"error":"Game package is not configured","ok":false})"},
        {"the browser's popup",
         R"("com.tricky.tower")",
         {freeform("com.android.chrome", 412)},
         launched,
         {"list", "remove 412", "launch com.tricky.tower"},
         R"({"error":null,"ok":true,"screen_epoch":4})"},
        {"the game's own window",
         R"("com.tricky.tower")",
         {freeform("com.tricky.tower", 412)},
         launched,
         {"list", "launch com.tricky.tower"},
         R"({"error":null,"ok":true,"screen_epoch":4})"},
        {"a failing launch",
         R"("com.tricky.tower")",
         {},
         parsed(R"({"error":"x","ok":false})"),
         {"list", "launch com.tricky.tower"},
         R"({"error":"Could not restore game focus","ok":false,"screen_epoch":4})"},
        {"a launch without ok",
         R"("com.tricky.tower")",
         {},
         parsed("{}"),
         {"list", "launch com.tricky.tower"},
         R"({"error":"Could not restore game focus","ok":null,"screen_epoch":4})"},
    };
    // The epoch 4 reappears in the replies of rows that got as far as the device; the rows refused
    // for their package have no epoch at all.
    port->epoch = 4;
    const auto frame = make_test_frame({});
    const game_state::GameState shown = home();
    const automations::StepContext context{*frame, shown, stepper.device, false};
    const automations::WeeklyStep step{context, 2901, clock->now_mono()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.package)
            store->values["app_package"] = parsed(*c.package);
        else
            store->values.erase("app_package");
        // The automation's operations read these fields when they are called, so each row can
        // script the device anew without building another automation.
        device.freeform = c.freeform;
        device.launch_reply = c.launch;
        device.calls.clear();
        // The task 412 is removed only when the device lists it under a package other than the
        // game's, and before the launch. A launch reply without ok counts as a failure, and its
        // missing value is passed on as null.
        const json::Value reply = automations::perform_weekly_action(
            weekly, step,
            automations::WeeklyAction{"restore_game_focus",
                                      automations::WeeklyAction::RestoreFocus{412},
                                      WeeklyVisitPhase::returning});
        EXPECT_EQ(compact(reply), c.reply);
        EXPECT_EQ(device.calls, c.calls);
    }
    // Closing a leftover popup of the game's own package sends nothing.
    store->values["app_package"] = json::json_string_from_str("com.tricky.tower");
    // The own package is recognised from the record alone, so no window is listed and the reply
    // says that nothing was closed.
    device.calls.clear();
    const json::Value own = automations::perform_weekly_action(
        weekly, step,
        automations::WeeklyAction{"close_leftover_browser_popup",
                                  automations::WeeklyAction::ClosePopup{{412, "com.tricky.tower"}},
                                  WeeklyVisitPhase::idle});
    EXPECT_EQ(compact(own), R"({"closed":false,"ok":true})");
    EXPECT_TRUE(device.calls.empty());
}

// A failed launch moves the visit on to returning all the same, but the popup record is kept so
// that the popup can still be closed later. Dropping it here would lose the only stored trace of
// that window.
TEST_F(WeeklyGems, TheFocusRestoreClearsTheRecordedPopupOnlyWhenTheLaunchWorked) {
    store->values[kPopup] = parsed(R"({"package":"com.android.chrome","root_task":412})");
    weekly.records.load(*store, "SIM123").value();
    weekly.visit.phase = WeeklyVisitPhase::restoring_focus;
    weekly.visit.popup_task = 412;
    weekly.frame.visit_started = clock->now_mono();
    device.freeform = {freeform("com.android.chrome", 412)};
    device.launch_reply = parsed(R"({"error":"no launcher","ok":false})");
    auto failed = step(browser_state(Page::unavailable));
    ASSERT_TRUE(failed);
    EXPECT_EQ((*failed)["error"], "Could not restore game focus");
    EXPECT_TRUE(weekly.records.popup());
    EXPECT_EQ(weekly.visit.phase, WeeklyVisitPhase::returning);

    // Put back by hand to repeat the restore, this time with a launch that works.
    weekly.visit.phase = WeeklyVisitPhase::restoring_focus;
    device.launch_reply = parsed(R"({"ok":true})");
    auto restored = step(browser_state(Page::unavailable));
    ASSERT_TRUE(restored);
    EXPECT_EQ(
        compact(*restored),
        R"({"action":"restore_game_focus","automation":"claim_weekly_gems","dry_run":false,"error":null,"event":"weekly_gems_action","ok":true})");
    EXPECT_FALSE(weekly.records.popup());
    // The record is cleared by writing null under its key; the key itself stays in the store.
    EXPECT_EQ(compact(store->values[kPopup]), "null");
    EXPECT_EQ(weekly.frame.state, "restoring_game_focus");
}

TEST_F(WeeklyGems, IdleClosesALeftoverPopupOnceTheGameIsInView) {
    store->values[kPopup] = parsed(R"({"package":"com.android.chrome","root_task":412})");
    weekly.records.load(*store, "SIM123").value();
    weekly.frame.next_check_at = clock->now_mono() + 1h;  // not due: the popup alone runs it
    device.freeform = {freeform("com.android.chrome", 412)};
    // The popup is left alone while the game is in the background; the step only notes that it
    // waits for the focus.
    game_state::GameState away = home();
    away.visibility = game_state::AppVisibility::background;
    EXPECT_FALSE(step(away));
    EXPECT_EQ(weekly.frame.state, "waiting_for_game_focus");
    // One look at the game is enough here, because closing a task is a device command and not a
    // tap that needs a target standing still.
    const auto closed = step(home());
    ASSERT_TRUE(closed);
    EXPECT_EQ(
        compact(*closed),
        R"({"action":"close_leftover_browser_popup","automation":"claim_weekly_gems","dry_run":false,"event":"weekly_gems_action","ok":true,"task":412})");
    EXPECT_EQ(device.calls, (std::vector<std::string>{"list", "remove 412"}));
    EXPECT_EQ(compact(store->values[kPopup]), "null");
    EXPECT_TRUE(port->calls.empty());
    // The popup was the only reason to run, so with its record cleared and the check an hour ahead
    // the step does nothing.
    EXPECT_FALSE(step(home()));  // not due any more
}

// Each row gives the stored record, the current week and the screen, then runs one idle step. A
// reason that may pass at any moment, such as the focus or an unknown week, sets no next check. An
// attempt or confirmation of this week puts it an hour ahead, and a confirmation of last week does
// not stand in the way of a visit.
TEST_F(WeeklyGems, IdleDecidesWhetherAVisitIsDueFromTheWeeksRecord) {
    struct Case {
        std::string name;
        std::optional<std::string> progress;
        std::optional<std::int64_t> week;
        game_state::GameState screen;
        std::string state_word;
        std::string note;
        WeeklyVisitPhase phase;
        bool check_in_an_hour;  // false: no next check set
    };
    game_state::GameState away = home();
    away.visibility = game_state::AppVisibility::background;
    const std::string attempted =
        R"({"amount":50,"checkpoint":"attempted","confirmed_at":null,"delivery":"none","period":2901})";
    const std::vector<Case> cases = {
        {"not in view", std::nullopt, 2901, away, "waiting_for_game_focus", "",
         WeeklyVisitPhase::idle, false},
        {"week unknown", std::nullopt, std::nullopt, home(), "waiting_for_reward_period", "",
         WeeklyVisitPhase::idle, false},
        {"attempted this week", attempted, 2901, home(), "waiting_for_review",
         "The previous weekly input was sent. Its result needs inspection; it will not be "
         "repeated.",
         WeeklyVisitPhase::idle, true},
        {"confirmed and unverified",
         R"({"amount":50,"checkpoint":"confirmed","confirmed_at":1,"delivery":"unverified","period":2901})",
         2901, home(), "claimed_this_week",
         "Weekly reward was claimed on the website, but the in-game reward screen was not seen; "
         "delivery is unverified",
         WeeklyVisitPhase::idle, true},
        {"confirmed last week",
         R"({"amount":50,"checkpoint":"confirmed","confirmed_at":1,"delivery":"complete","period":2900})",
         2901, with_store(store_with_card()), "opening_store", "", WeeklyVisitPhase::game_store,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset also drops the records held in memory, so the step reads the progress this row
        // puts into the store.
        weekly.reset();
        weekly.frame.state = "scanning";
        weekly.frame.note.clear();
        if (c.progress)
            store_progress(*c.progress);
        else
            store->values.erase(kProgress);
        week = c.week;
        EXPECT_FALSE(step(c.screen));
        EXPECT_EQ(weekly.frame.state, c.state_word);
        EXPECT_EQ(weekly.frame.note, c.note);
        EXPECT_EQ(weekly.visit.phase, c.phase);
        EXPECT_EQ(weekly.frame.next_check_at.has_value(), c.check_in_an_hour);
        if (c.check_in_an_hour) {
            // The hour counts from the step, which lies 2.5 s behind the clock by now.
            EXPECT_EQ(*weekly.frame.next_check_at, clock->now_mono() - 2500ms + 3600s);
        }
    }
    // The last row enters the store without a gesture because the store was already open.
    EXPECT_TRUE(port->calls.empty());
}

TEST_F(WeeklyGems, APendingDeliveryIsFinishedOnlyOnTheRewardScreenOfItsAmount) {
    common::LogCapture logs;
    // Whole seconds of the wall clock, the unit in which confirmed_at is stored; the visit's own
    // times run on the monotonic clock.
    const auto now_secs = [this] {
        return std::chrono::floor<std::chrono::seconds>(clock->now_wall().time_since_epoch())
            .count();
    };
    // Writes the record first and resets afterwards, so that the next step loads it afresh.
    const auto pending = [&](std::optional<std::int64_t> confirmed_at) {
        store_progress(
            R"({"amount":50,"checkpoint":"confirmed","delivery":"pending","period":2901,"confirmed_at":)" +
            (confirmed_at ? std::to_string(*confirmed_at) : std::string("null")) + "}");
        weekly.reset();
    };
    // Showing 40: not this claim's screen; the first look stamps the confirmation time.
    pending(std::nullopt);
    EXPECT_FALSE(step(with_store(store_reward_popup(40))));
    EXPECT_EQ(weekly.frame.state, "awaiting_game_reward");
    // The step ran 2.5 s ago, which in whole seconds is 2 s, so the stamp equals the second in
    // which the step was made.
    EXPECT_EQ(weekly.records.progress().confirmed_at, now_secs() - 2);
    EXPECT_EQ(*weekly.frame.next_check_at, clock->now_mono() - 2500ms + 5s);

    // 119 s after the confirmation: still waiting; at 120 s: unverified.
    pending(now_secs() - 119);
    step(home());
    EXPECT_EQ(weekly.frame.state, "awaiting_game_reward");
    EXPECT_EQ(weekly.records.progress().delivery, Delivery::pending);
    pending(now_secs() - 120);
    step(home());
    EXPECT_EQ(weekly.frame.state, "claimed_this_week");
    EXPECT_EQ(weekly.records.progress().delivery, Delivery::unverified);
    EXPECT_TRUE(logs.contains(common::LogLevel::warn, kTarget,
                              "[claim_weekly_gems] No in-game reward screen within 120s of the "
                              "confirmed website claim; recording delivery as unverified"));

    // Showing 50: finished in returning, the delivery stored as attempted before the one tap.
    pending(now_secs());
    // The first sight of the matching screen only starts the visit in returning; the tap needs two
    // more looks.
    step(with_store(store_reward_popup(50)));
    EXPECT_EQ(weekly.visit.phase, WeeklyVisitPhase::returning);
    EXPECT_EQ(weekly.frame.state, "finishing_game_reward");
    // The log is emptied so that the comparison below covers just the write and the tap of these
    // two steps.
    store->log->clear();
    step(with_store(store_reward_popup(50)));
    const auto tapped = step(with_store(store_reward_popup(50)));
    ASSERT_TRUE(tapped);
    EXPECT_EQ((*tapped)["action"], "claim_weekly_game_reward");
    EXPECT_EQ(*store->log,
              (std::vector<std::string>{"write " + kProgress, "input Tap(540, 1420)"}));
    EXPECT_EQ(weekly.records.progress().delivery, Delivery::attempted);
    // The screen shown again is never tapped twice; the cart stable twice completes it.
    step(with_store(store_reward_popup(50)));
    step(with_store(store_reward_popup(50)));
    EXPECT_EQ(port->calls.size(), 1u);
    step(home());
    step(home());
    EXPECT_EQ(weekly.records.progress().delivery, Delivery::complete);
    EXPECT_EQ(weekly.visit.phase, WeeklyVisitPhase::idle);
    EXPECT_EQ(weekly.frame.state, "cooldown");
}

TEST_F(WeeklyGems, TheStoreAlreadyOpenStartsWithoutTappingTheCart) {
    const auto shown = with_store(store_with_card());
    step(shown);
    EXPECT_EQ(weekly.visit.phase, WeeklyVisitPhase::game_store);
    EXPECT_TRUE(weekly.frame.visit_started);
    // The visit remembers that it did not open the store itself, and returning later treats an
    // unreadable screen differently because of it.
    EXPECT_FALSE(weekly.frame.leave.entered_by_flow);
    EXPECT_TRUE(port->calls.empty());
}

TEST_F(WeeklyGems, TheStoreNotRecognisedAfterOpeningBacksOut) {
    step(home());
    step(home());  // open_game_store
    game_state::GameState unknown = scene_state(game_state::Scene::unknown);
    std::optional<json::Value> event;
    // The flow waits before it backs out. Seven steps of 2.5 s leave room for that wait, and the
    // loop stops at the first event.
    for (int i = 0; i < 7 && !event; ++i)
        event = step(unknown);
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["reason"], "Store was not recognized after opening; backing out");
    EXPECT_EQ(weekly.visit.phase, WeeklyVisitPhase::returning);
}

TEST_F(WeeklyGems, TheStoreScanSeesEachLayoutTwiceReversesAndGivesUp) {
    const auto list = [](std::uint64_t layout) { return with_store(store_without_card(layout)); };
    // The layout number tells the scan whether the list moved: a new number has to be seen twice
    // before a swipe, while the same number after a swipe means the end of the list.
    step(list(1));                // idle: into the store
    EXPECT_FALSE(step(list(1)));  // the layout's first sighting
    auto swipe = step(list(1));
    ASSERT_TRUE(swipe);
    EXPECT_EQ((*swipe)["action"], "scroll_store");
    // viewport (0, 300, 1080, 1800): d = min(270, 360) = 270, half 135, centre (540, 1200).
    EXPECT_EQ(actions(port->calls), (std::vector<std::string>{"Swipe(540, 1065, 540, 1335, 500)"}));
    // The list moved: the new layout is seen twice before the next swipe.
    EXPECT_FALSE(step(list(2)));
    ASSERT_TRUE(step(list(2)));
    EXPECT_EQ(weekly.visit.forward_scrolls, 2u);
    // Unmoved after a swipe: the scan turns at once.
    ASSERT_TRUE(step(list(2)));
    EXPECT_TRUE(weekly.visit.scan_reversed);
    EXPECT_EQ(actions(port->calls).back(), "Swipe(540, 1335, 540, 1065, 500)");
    // Unmoved again after the turn: the scan is over.
    const auto over = step(list(2));
    ASSERT_TRUE(over);
    EXPECT_EQ((*over)["reason"], "Website gift card was not found during the bounded store scan");
    // The third look at layout 2 ends the scan without a gesture: two forward swipes and one back
    // are all that was sent.
    EXPECT_EQ(port->calls.size(), 3u);
}

TEST_F(WeeklyGems, TheStoreScanTurnsAfterTwelveForwardSwipesAndStopsAtTwentyFour) {
    // At 1 s per look, 24 swipes with two looks each take about 48 s. With the usual 2.5 s they
    // would take 120 s and run into the time limit of the session.
    weekly.apply_settings(parsed(R"({"action_interval_secs":1})"));
    const auto look = [this](const game_state::GameState& state) {
        auto event = stepper.step(state);
        clock->advance(1s);
        return event;
    };
    look(with_store(store_without_card(0)));
    // Every round shows a layout not seen before, so the list seems endless and only the swipe
    // counts can turn or end the scan.
    std::uint64_t layout = 100;
    std::optional<json::Value> last;
    // Both bounds lie beyond the expected 24 swipes; they just keep the loop finite should the
    // scan fail to stop.
    for (int i = 0; i < 80 && port->calls.size() < 30; ++i) {
        const auto shown = with_store(store_without_card(layout));
        look(shown);
        last = look(shown);
        if (last && (*last)["event"] == "weekly_gems_recovery")
            break;
        ++layout;
    }
    ASSERT_TRUE(last);
    EXPECT_EQ((*last)["reason"], "Website gift card was not found during the bounded store scan");
    const auto sent = actions(port->calls);
    ASSERT_EQ(sent.size(), 24u);
    // Index 11 is the twelfth swipe, the last one forward, and index 12 the first with its start
    // and end exchanged.
    EXPECT_EQ(sent[11], "Swipe(540, 1065, 540, 1335, 500)");
    EXPECT_EQ(sent[12], "Swipe(540, 1335, 540, 1065, 500)");
}

// A card that shows a waiting time cannot be tapped, so the visit returns by the third step
// without a gesture and without scanning the list.
TEST_F(WeeklyGems, TheCooldownCardSendsTheVisitBack) {
    daily_gems::StoreScreen cooling = store_inside(false, std::nullopt);
    cooling.website_available_in_secs = 3600;
    step(with_store(cooling));
    step(with_store(cooling));
    step(with_store(cooling));
    EXPECT_EQ(weekly.visit.phase, WeeklyVisitPhase::returning);
    EXPECT_EQ(weekly.frame.note, "Weekly gift is on cooldown in the game store");
    EXPECT_EQ(weekly.frame.state, "returning_to_game");
    EXPECT_TRUE(port->calls.empty());
}

TEST_F(WeeklyGems, ReturningLeavesAStoreItDidNotOpenOrGivesUpAfterThreeLeaveTaps) {
    // The store was already open: an unreadable screen is released after the first wait.
    const auto shown = with_store(store_without_card(1));
    step(shown);
    // The phase is set by hand, while the note of who opened the store stays as the first step
    // left it.
    weekly.visit.phase = WeeklyVisitPhase::returning;
    game_state::GameState unknown = scene_state(game_state::Scene::unknown);
    for (int i = 0; i < 4; ++i)
        step(unknown);
    EXPECT_EQ(weekly.visit.phase, WeeklyVisitPhase::idle);
    EXPECT_EQ(weekly.frame.note,
              "Store controls were not recognized on a screen this flow did not open; releasing "
              "navigation");

    // Opened by the flow: three leave taps on the missions record's exit, then it gives up.
    weekly.reset();
    // Opening the store through the cart marks the visit as the one that entered, so it now tries
    // to leave instead of letting go.
    step(home());
    step(home());
    weekly.visit.phase = WeeklyVisitPhase::returning;
    const auto exit_shown = with_missions(missions_open(), game_state::Scene::unknown);
    std::vector<std::string> labels;
    // Forty steps of 2.5 s are 100 s, short of the 150 s at which a returning visit ends by age.
    // The visit therefore ends here because of its three taps.
    for (int i = 0; i < 40 && weekly.visit.phase == WeeklyVisitPhase::returning; ++i) {
        if (auto event = step(exit_shown))
            labels.push_back((*event)["action"].get<std::string>());
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"escape", "escape", "escape"}));
    EXPECT_EQ(weekly.frame.note,
              "Could not leave the store; releasing input. Please check the game");
}

TEST_F(WeeklyGems, ThePopupIsRecordedAndMaximisedAtMostTwice) {
    enter_website();
    // Built anew for each step, since every maximise tap moves the port's epoch and the clock. The
    // pair is the point that gets tapped to maximise the window.
    auto popup_page = [this] {
        auto p = page(Page::store);
        p.popup = adb::BrowserTask{"com.android.chrome", 412, std::pair{300, 180}};
        return browser_state(p);
    };
    // The popup is handled at first sight. Its task is recorded in the store too, so that a later
    // run can still close it.
    auto first = step(popup_page());
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["action"], "maximize_browser_popup");
    EXPECT_EQ(compact(store->values[kPopup]),
              R"({"package":"com.android.chrome","root_task":412})");
    EXPECT_EQ(weekly.visit.popup_task, 412);
    ASSERT_TRUE(step(popup_page()));
    // After two taps without effect the third look sends nothing, explains the cause and turns to
    // the focus restore.
    const auto gave_up = step(popup_page());
    ASSERT_TRUE(gave_up);
    EXPECT_EQ((*gave_up)["reason"],
              "The browser opened as a popup window and could not be maximized. Turn off popup "
              "windows for links opened from the game (for example in Moto Gametime).");
    EXPECT_EQ(actions(port->calls),
              (std::vector<std::string>{"Tap(540, 1520)", "Tap(300, 180)", "Tap(300, 180)"}));
    EXPECT_EQ(weekly.visit.phase, WeeklyVisitPhase::restoring_focus);
}

TEST_F(WeeklyGems, TheWebsiteIsFollowedScrolledAndItsToolbarRevealed) {
    enter_website();
    // landing: the link once it stood still, then no second follow.
    auto landing = [this] {
        auto p = page(Page::landing);
        p.navigation = common::Target{common::Bounds{400, 900, 200, 60}, 1.0};
        return browser_state(p);
    };
    EXPECT_FALSE(step(landing()));
    // Following the link marks the visit as navigated, and the same landing page shown again is
    // then left alone.
    auto followed = step(landing());
    ASSERT_TRUE(followed);
    EXPECT_EQ((*followed)["action"], "navigate_to_free_gift");
    EXPECT_FALSE(step(landing()));

    // store: waits 4 s for the card, then scrolls (viewport 0, 200, 1080, 2000).
    EXPECT_FALSE(step_page(Page::store));
    EXPECT_EQ(weekly.frame.state, "waiting_for_gift_card");
    EXPECT_FALSE(step_page(Page::store));
    auto scrolled = step_page(Page::store);
    ASSERT_TRUE(scrolled);
    EXPECT_EQ((*scrolled)["action"], "scroll_website");
    // With its top at 200 and a height of 2000, the swipe runs from 80 % of the viewport to 40 %:
    // 200 + 1600 = 1800 up to 200 + 800 = 1000.
    EXPECT_EQ(actions(port->calls).back(), "Swipe(540, 1800, 540, 1000, 350)");
    // The card in view holds the scroll.
    auto card = page(Page::store);
    card.evidence = browser::BrowserEvidence{};
    // This control lies wholly inside the viewport, which makes the card count as visible although
    // the page carries no weekly text.
    card.evidence->controls.push_back(browser::UiControl{
        "Claim Free Gift", common::Bounds{400, 1100, 280, 80}, true, true, true});
    EXPECT_FALSE(step(browser_state(card)));
    EXPECT_EQ(weekly.frame.state, "waiting_for_gift_card");

    // After twelve swipes, a page without its origin gets at most two toolbar reveals.
    weekly.frame.swipes = 12;
    auto no_origin = page(Page::store);
    no_origin.origin.reset();
    const auto before = port->calls.size();
    for (int i = 0; i < 4; ++i) {
        auto p = no_origin;
        // The page was built once outside the loop, so each copy gets the current time and epoch.
        // Otherwise the gate would refuse it as stale after the first gesture.
        p.captured_at = clock->now_mono();
        p.input_epoch = port->epoch;
        step(browser_state(p));
    }
    ASSERT_EQ(port->calls.size(), before + 2);
    EXPECT_EQ(actions(port->calls).back(), "Swipe(540, 1000, 540, 1400, 300)");
    // The reveals share the swipe counter: 12 plus the two reveals gives 14, and the last two of
    // the four looks send nothing.
    EXPECT_EQ(weekly.frame.swipes, 14u);
}

TEST_F(WeeklyGems, GiftCardVisibleNeedsTheWeeklyTextOrAWebControlInsideTheViewport) {
    browser::BrowserPage p;
    p.viewport = common::Bounds{0, 200, 1080, 2000};
    EXPECT_FALSE(automations::gift_card_visible(p));
    p.evidence = browser::BrowserEvidence{};
    p.evidence->weekly_text = true;
    EXPECT_TRUE(automations::gift_card_visible(p));
    p.evidence->weekly_text = false;
    struct Case {
        browser::UiControl control;
        bool visible;
    };
    // The viewport reaches from 0 to 1080 across and from 200 to 2200 down, edges included, so the
    // first control, which fills it exactly, is visible. A top of 199 is one pixel out, and 1000 +
    // 81 = 1081 is one pixel too far right. A control without bounds, or of the kind Claim Now,
    // does not count.
    const std::vector<Case> cases = {
        {{"Already owned", common::Bounds{0, 200, 1080, 2000}, true, true, true}, true},
        {{"Claim Free Gift", common::Bounds{0, 199, 100, 50}, true, true, true}, false},
        {{"Claim Free Gift", common::Bounds{1000, 300, 81, 50}, true, true, true}, false},
        {{"Claim Free Gift", common::Bounds{10, 300, 100, 50}, false, true, true}, false},
        {{"Claim Free Gift", std::nullopt, true, true, true}, false},
        {{"Claim Now", common::Bounds{10, 300, 100, 50}, true, true, true}, false},
    };
    for (const Case& c : cases) {
        p.evidence->controls = {c.control};
        EXPECT_EQ(automations::gift_card_visible(p), c.visible) << c.control.kind;
    }
    // The control accepted in the first row is refused once there is no viewport to hold it
    // against.
    p.evidence->controls = {cases[0].control};
    p.viewport.reset();
    EXPECT_FALSE(automations::gift_card_visible(p));
}

TEST_F(WeeklyGems, LoginAndAGiftAlreadyClaimedEndTheBrowserVisit) {
    enter_website();
    const auto login = step_page(Page::login_required);
    ASSERT_TRUE(login);
    EXPECT_EQ((*login)["reason"],
              "The website needs login. Open it from the game and sign in before enabling weekly "
              "claims.");
    EXPECT_EQ(weekly.visit.phase, WeeklyVisitPhase::restoring_focus);

    // Set back to website to try the second ending within the same visit.
    weekly.visit.phase = WeeklyVisitPhase::website;
    const auto claimed = step_page(Page::unavailable);
    ASSERT_TRUE(claimed);
    EXPECT_EQ((*claimed)["reason"], "Weekly gift is already claimed on the website");
    // The gift was taken before this visit tapped anything. The week is recorded as confirmed so
    // that it is not tried again, but there is no amount, no delivery to wait for and no claim
    // row.
    const auto progress = weekly.records.progress();
    EXPECT_EQ(progress.checkpoint, WeeklyCheckpoint::confirmed);
    EXPECT_EQ(progress.amount, std::nullopt);
    EXPECT_EQ(progress.delivery, Delivery::none);
    EXPECT_EQ(progress.period, 2901);
    EXPECT_TRUE(store->claims.empty());
}

TEST_F(WeeklyGems, TheClaimIsCheckpointedBeforeItsTapAndConfirmedWithItsRowInOneWrite) {
    enter_verifying();
    // The attempt is written before the tap. If the program stops between the two, the store
    // already says attempted and the tap is not repeated after a restart.
    EXPECT_EQ(store->log->at(store->log->size() - 2), "write " + kProgress);
    EXPECT_EQ(store->log->back(), "input Tap(540, 1200)");
    EXPECT_EQ(
        stored_progress(),
        R"({"amount":50,"checkpoint":"attempted","confirmed_at":null,"delivery":"none","period":2901})");
    // Once unavailable is nothing; still available clears the sighting.
    EXPECT_FALSE(step_page(Page::unavailable));
    // The receipt has to be seen twice in a row, so the available page between them makes the next
    // unavailable page a first sighting again.
    EXPECT_FALSE(step(available()));
    EXPECT_FALSE(step_page(Page::unavailable));
    const auto writes = store->writes;
    // The lambda is called on the spot, so the page carries the time and epoch of this step along
    // with the amount.
    auto receipt = browser_state([this] {
        auto p = page(Page::unavailable);
        p.gem_amount = 50;
        return p;
    }());
    const auto claim = step(receipt);
    ASSERT_TRUE(claim);
    // Progress and claim row go into the store in a single write, so neither can be there without
    // the other.
    EXPECT_EQ(store->writes, writes + 1);
    EXPECT_EQ(store->log->back(), "write " + kProgress + " with claim");
    EXPECT_EQ((*claim)["event"], "claim");
    EXPECT_EQ((*claim)["claim_id"], 1);
    EXPECT_EQ((*claim)["gem_amount"], 50);
    EXPECT_EQ((*claim)["gem_type"], "weekly_gems");
    EXPECT_EQ((*claim)["template"], "website_free_gift");
    EXPECT_EQ((*claim)["dry_run"], false);
    EXPECT_TRUE(claim->contains("timestamp"));
    EXPECT_FALSE(claim->contains("x"));
    ASSERT_EQ(store->claims.size(), 1u);
    EXPECT_EQ(store->claims[0].gem_amount, 50);
    EXPECT_EQ(weekly.frame.claims, 1u);
    EXPECT_EQ(weekly.visit.phase, WeeklyVisitPhase::restoring_focus);
    const auto progress = weekly.records.progress();
    EXPECT_EQ(progress.checkpoint, WeeklyCheckpoint::confirmed);
    // Confirmed on the website is not yet delivered in the game: pending makes the automation look
    // for the reward screen of 50 gems.
    EXPECT_EQ(progress.delivery, Delivery::pending);
    EXPECT_EQ(progress.amount, 50);
}

TEST_F(WeeklyGems, AWeekAlreadyAttemptedIsNeverTappedAgain) {
    store_progress(
        R"({"amount":50,"checkpoint":"attempted","confirmed_at":null,"delivery":"none","period":2901})");
    weekly.records.load(*store, "SIM123").value();
    // The visit is placed in the website by hand, because idle would not start one for a week
    // already attempted. The website step has to refuse the tap by itself, and does so at the
    // first look.
    weekly.visit.phase = WeeklyVisitPhase::website;
    weekly.visit.cached_period = 2901;
    weekly.frame.visit_started = clock->now_mono();
    const auto event = step(available());
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["reason"],
              "This weekly claim input is already checkpointed; no retry will be sent");
    EXPECT_TRUE(port->calls.empty());
}

TEST_F(WeeklyGems, APreviewVerifiesTheGiftWithoutWritingOrTapping) {
    weekly.apply_settings(parsed(R"({"preview_only":true})"));
    enter_website();
    // Counted after the visit has reached the website, so that the comparison below covers the
    // preview steps alone.
    const auto writes = store->writes;
    EXPECT_FALSE(step(available()));
    const auto preview = step(available());
    ASSERT_TRUE(preview);
    EXPECT_EQ(
        compact(*preview),
        R"({"automation":"claim_weekly_gems","event":"weekly_gems_preview","gem_amount":50,"reward_period":2901})");
    EXPECT_EQ(weekly.frame.state, "preview_ready");
    EXPECT_EQ(weekly.frame.note, "Weekly gift verified; preview left it unclaimed");
    EXPECT_TRUE(weekly.visit.preview_ready);
    EXPECT_EQ(weekly.visit.phase, WeeklyVisitPhase::restoring_focus);
    EXPECT_EQ(store->writes, writes);
    // The one gesture is the card's tap, which a preview sends as well; it is the claim itself
    // that stays untouched.
    EXPECT_EQ(port->calls.size(), 1u);
}

// Distances are taken from the previous sighting. From 540 to 544 is 4 px, so 544 becomes a new
// first sighting; from 544 to 541 is 3 px, which counts as the second. The tap goes to the latest
// position, 541.
TEST_F(WeeklyGems, TheClaimTargetMustStandWithinThreePixels) {
    enter_website();
    EXPECT_FALSE(step(available(50, 540)));
    EXPECT_FALSE(step(available(50, 544)));  // 4 px: the count starts again
    ASSERT_TRUE(step(available(50, 541)));   // 3 px
    EXPECT_EQ(actions(port->calls).back(), "Tap(541, 1200)");
}

// Without a stored attempt a tap could be repeated after a restart, so the failing write ends the
// browser visit. The store's error text becomes the reason of the event.
TEST_F(WeeklyGems, AFailedCheckpointWriteSendsNoClaimTap) {
    enter_website();
    step(available());
    store->fail_writes_to(kProgress, "database is locked");
    const auto event = step(available());
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["reason"], "database is locked");
    EXPECT_EQ(port->calls.size(), 1u);
    EXPECT_EQ(weekly.visit.phase, WeeklyVisitPhase::restoring_focus);
}

// A record that cannot be read is not taken for a missing one, since it might hide an attempt of
// this week. The visit does not start even though the store is open and the card in view.
TEST_F(WeeklyGems, AnUnreadableRecordBlocksTheVisit) {
    store_progress(R"({"checkpoint":"bogus"})");
    EXPECT_FALSE(step(with_store(store_with_card())));
    EXPECT_EQ(weekly.frame.state, "waiting_for_review");
    EXPECT_EQ(weekly.frame.note, "Invalid weekly claim checkpoint");
    EXPECT_EQ(weekly.visit.phase, WeeklyVisitPhase::idle);
}

TEST_F(WeeklyGems, CaptureLossEndsOnlyAVisitPastItsLimit) {
    enter_website();
    weekly.on_capture_lost("SIM123", false);
    EXPECT_EQ(weekly.visit.phase, WeeklyVisitPhase::website);
    // The visit was only a few seconds old at the first loss and kept its phase; these 150 s take
    // it past the limit, and the second loss ends it.
    clock->advance(150s);
    weekly.on_capture_lost("SIM123", false);
    EXPECT_EQ(weekly.visit.phase, WeeklyVisitPhase::idle);
    EXPECT_FALSE(weekly.frame.visit_started);
}

TEST_F(WeeklyGems, ADryRunInTheBrowserNeitherCheckpointsNorConfirms) {
    enter_website();
    // Switched on after the card's tap was really sent, because a dry run from the start would
    // never leave idle.
    stepper.dry_run = true;
    const auto writes = store->writes;
    step(available());
    const auto reported = step(available());
    ASSERT_TRUE(reported);
    EXPECT_EQ((*reported)["action"], "claim_weekly_gift");
    EXPECT_EQ((*reported)["dry_run"], true);
    EXPECT_EQ(weekly.visit.phase, WeeklyVisitPhase::website);
    // Even in verifying, the receipt seen twice is not confirmed.
    weekly.visit.phase = WeeklyVisitPhase::verifying;
    // Two sightings would confirm a real claim, so three steps without an event or a write show
    // that the dry run held the confirmation back.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(step_page(Page::unavailable));
    EXPECT_EQ(store->writes, writes);
    EXPECT_TRUE(store->claims.empty());
    EXPECT_EQ(port->calls.size(), 1u);  // the card's tap before the dry run
}

TEST_F(WeeklyGems, SwitchingResetsTheVisitAndLoadsTheRecordsAgain) {
    enter_website();
    // The claim count and the note belong to the automation and not to the visit, so both have to
    // survive the switching.
    weekly.frame.claims = 2;
    weekly.frame.note = "kept";
    weekly.set_enabled(true);  // the same value: nothing changes
    EXPECT_EQ(weekly.visit.phase, WeeklyVisitPhase::website);
    weekly.set_enabled(false);
    EXPECT_EQ(weekly.visit.phase, WeeklyVisitPhase::idle);
    EXPECT_FALSE(weekly.frame.visit_started);
    EXPECT_FALSE(weekly.visit.cached_period);
    // The records are dropped from memory together with the visit, which makes the next step read
    // the store again.
    EXPECT_FALSE(weekly.records.loaded_for("SIM123"));
    EXPECT_EQ(weekly.frame.claims, 2u);
    EXPECT_EQ(weekly.frame.note, "kept");
    weekly.set_enabled(true);
    // Stored while the automation held no records. The step finds the attempt, which shows that
    // the store was read anew.
    store_progress(
        R"({"amount":50,"checkpoint":"attempted","confirmed_at":null,"delivery":"none","period":2901})");
    step(home());
    EXPECT_EQ(weekly.frame.state, "waiting_for_review");
}

// A program stopped at a write or a tap of the claim leaves the store as it was then; a new
// automation over the same store takes the week up from those records without repeating a tap.
class WeeklyGemsRestarted : public WeeklyGems {
public:
    // A fresh automation over the same store, port and device, as after a restart.
    ClaimWeeklyGems& restart() {
        // Replaces the earlier automation, so a reference from a previous restart() must not be
        // used afterwards. The stepper is made after it because it refers to the new object.
        again = std::make_unique<ClaimWeeklyGems>(
            clock, port, store, [this] { return week; }, device.ops());
        // Settings are not taken over from the store, and a new automation starts in preview and
        // would send no claim tap.
        again->apply_settings(parsed(R"({"preview_only":false})"));
        again->set_enabled(true);
        again_stepper = std::make_unique<ClaimStepper>(*again, clock, *port);
        return *again;
    }
    // Shows one state for a number of captures and collects the events. A browser page gets the
    // current time and epoch each time; without that it would be refused as stale, and the absence
    // of a tap would prove nothing.
    std::vector<json::Value> watch(const game_state::GameState& state, int captures) {
        std::vector<json::Value> events;
        for (int i = 0; i < captures; ++i) {
            game_state::GameState shown = state;
            if (shown.browser) {
                shown.browser->captured_at = clock->now_mono();
                shown.browser->input_epoch = port->epoch;
            }
            if (auto event = again_stepper->step(shown))
                events.push_back(std::move(*event));
            clock->advance(2500ms);
        }
        return events;
    }
    std::string progress_now() const { return stored_progress(); }

    // Declared before the stepper that refers to it, so it is destroyed after it.
    std::unique_ptr<ClaimWeeklyGems> again;
    std::unique_ptr<ClaimStepper> again_stepper;
};

TEST_F(WeeklyGemsRestarted, AnAttemptLeftByAStopIsNeverTappedAgain) {
    // Stopped after the attempt was stored, before or after its tap: the store is the same.
    enter_website();
    step(available());
    step(available());
    // The card's tap and the claim's tap. The count must still be 2 at the end of the test.
    ASSERT_EQ(port->calls.size(), 2u);
    const std::string attempted = progress_now();
    ASSERT_EQ(
        attempted,
        R"({"amount":50,"checkpoint":"attempted","confirmed_at":null,"delivery":"none","period":2901})");

    ClaimWeeklyGems& weekly2 = restart();
    const auto in_browser = available();
    // The visit itself is not stored: the new automation starts idle and waits for the game, even
    // with the claim button in plain view.
    EXPECT_TRUE(watch(in_browser, 8).empty());
    EXPECT_EQ(weekly2.frame.state, "waiting_for_game_focus");
    EXPECT_TRUE(watch(home(), 1).empty());
    EXPECT_EQ(weekly2.frame.state, "waiting_for_review");
    EXPECT_EQ(port->calls.size(), 2u);
    EXPECT_EQ(progress_now(), attempted);
    EXPECT_TRUE(store->claims.empty());
}

TEST_F(WeeklyGemsRestarted, AConfirmedClaimIsDeliveredOnTheRewardScreenOnce) {
    store_progress(
        R"({"amount":50,"checkpoint":"confirmed","confirmed_at":null,"delivery":"pending","period":2901})");
    ClaimWeeklyGems& weekly2 = restart();
    const auto reward = with_store(store_reward_popup(50));
    // The first capture starts the visit in returning, the next two are the sightings, and the tap
    // comes with the third, so there is exactly one event.
    const auto events = watch(reward, 3);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["action"], "claim_weekly_game_reward");
    EXPECT_EQ(weekly2.records.progress().delivery, Delivery::attempted);
    EXPECT_TRUE(watch(reward, 8).empty());  // shown again: never a second tap
    // Two looks at the cart prove that the reward screen is gone, which completes the delivery.
    watch(home(), 2);
    EXPECT_EQ(weekly2.records.progress().delivery, Delivery::complete);
    EXPECT_EQ(port->calls.size(), 1u);
}

TEST_F(WeeklyGemsRestarted, ADeliveryAttemptLeftByAStopIsFinishedWithoutATap) {
    store_progress(
        R"({"amount":50,"checkpoint":"confirmed","confirmed_at":1,"delivery":"attempted","period":2901})");
    // Stopped before the reward tap: the reward screen is watched and never tapped.
    ClaimWeeklyGems& weekly2 = restart();
    // The 120 s limit applies to a pending delivery. This one is attempted, so the old
    // confirmation time does not turn it into unverified, and the screen is watched without a tap.
    EXPECT_TRUE(watch(with_store(store_reward_popup(50)), 8).empty());
    EXPECT_EQ(weekly2.frame.state, "finishing_game_reward");
    EXPECT_TRUE(port->calls.empty());

    // Stopped after the reward tap: the store's return proves it, then the store is left.
    ClaimWeeklyGems& weekly3 = restart();
    const auto events = watch(with_store(store_inside(false, std::nullopt)), 4);
    EXPECT_EQ(weekly3.records.progress().delivery, Delivery::complete);
    ASSERT_EQ(events.size(), 1u);
    // The delivery is completed first, and the single event is the tap that leaves the store.
    EXPECT_EQ(events[0]["action"], "return_to_game");
}

TEST_F(WeeklyGemsRestarted, APopupLeftByAStopIsClosedOnceTheGameShows) {
    enter_website();
    auto popup = page(Page::store);
    // Without a point to maximise the window at, the visit gives up at once, but the task has been
    // recorded by then.
    popup.popup = adb::BrowserTask{"com.android.chrome", 412, std::nullopt};
    step(browser_state(popup));  // recorded; no maximise control: recovery
    ASSERT_EQ(compact(store->values[kPopup]),
              R"({"package":"com.android.chrome","root_task":412})");

    ClaimWeeklyGems& weekly2 = restart();
    weekly2.frame.next_check_at.reset();
    device.freeform = {freeform("com.android.chrome", 412)};
    // As long as the browser is in front the popup stays open; closing it waits for the game.
    EXPECT_TRUE(watch(browser_state(Page::store), 3).empty());
    EXPECT_EQ(weekly2.frame.state, "waiting_for_game_focus");
    const auto events = watch(home(), 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["action"], "close_leftover_browser_popup");
    // The first automation stopped before its focus restore, so these two commands come from the
    // new one alone.
    EXPECT_EQ(device.calls, (std::vector<std::string>{"list", "remove 412"}));
    EXPECT_EQ(compact(store->values[kPopup]), "null");
}

}  // namespace
}  // namespace corvane::test

// The daily missions claim stepped as the engine steps it, on a fake clock with a scripted port and
// the in-memory claim store: the gates every step passes, each stage of a visit, the unrecognised
// screen, the device link's replies, a dry run, the stored intent at load, and the status.

#include "automations/claims/claim_daily_missions.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/automations/claim_doubles.hpp"
#include "support/game_state/claim_builders.hpp"
#include "support/test_frame.hpp"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using automations::MissionsStage;
using game_state::Scene;
using missions::RewardState;

// The stored record is keyed by device: the last part, SIM123, is the device the stepper reports
// until a test changes it, so a record put under this key is the one the claim loads by default.
const std::string kKey = "automation.claim_daily_missions.progress.SIM123";

// The menu button, badged or not, on the game's screen.
game_state::GameState home_menu(bool badge, int dx = 0) {
    // dx shifts the button sideways so a test can make it drift between frames. A tap lands 40
    // right of and 20 below the corner given to target_at, so the default corner (40, 80) is
    // tapped at (80, 100) and dx = 7 gives (87, 100).
    missions::MissionsScreen screen;
    screen.menu = target_at(40 + dx, 80);
    screen.menu_notification = badge;
    return with_missions(screen, Scene::home);
}

// The open side menu with its Missions entry.
game_state::GameState menu_opened(bool entry_badge) {
    missions::MissionsScreen screen;
    // The menu button stays visible while the menu is open, at the same place as in home_menu,
    // because tapping it again is how the flow closes the menu.
    screen.menu = target_at(40, 80);
    screen.menu_open = true;
    screen.missions_entry = target_at(200, 600);
    screen.missions_notification = entry_badge;
    return with_missions(screen, Scene::home);
}

// One box of the weekly ribbon in short form; missions_screen turns its index in the list into a
// position on screen.
struct Box {
    std::uint32_t milestone;
    RewardState state;
};

// The missions screen: the count, a daily claim when `claim`, the daily list's fingerprint, and
// the weekly ribbon's boxes left to right (each box's centre at 310 + 150·i, 1530... from 160).
game_state::GameState missions_screen(std::optional<std::uint32_t> completed, bool claim,
                                      std::uint64_t layout = 1, std::vector<Box> boxes = {}) {
    // Starts from the open missions screen and overrides what a test varies. An empty count stands
    // for one the reader could not make out, which is different from a count of zero.
    missions::MissionsScreen screen = missions_open();
    screen.completed = completed;
    if (claim)
        screen.daily_claim = target_at(560, 700);
    screen.daily_viewport = common::Bounds{0, 500, 720, 600};
    // Equal fingerprints on successive frames mean the daily list stood still, and a different one
    // means it moved. Tests steer the scan through this number alone, without building any list
    // rows.
    screen.daily_layout = layout;
    screen.weekly_ribbon = common::Bounds{100, 1500, 500, 120};
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        missions::WeeklyReward reward;
        reward.milestone = boxes[i].milestone;
        reward.state = boxes[i].state;
        reward.target = target_at(120 + static_cast<int>(i) * 150, 1510);
        // The same centre that the target above yields: 120 + 40 = 160 for the first box, 310 for
        // the second, 460 for the third. A tap on the second box therefore reads Tap(310, 1530).
        reward.x = 160 + static_cast<int>(i) * 150;
        screen.weekly_rewards.push_back(reward);
    }
    return with_missions(screen);
}

// The reward splash over the screen.
game_state::GameState splash() {
    missions::MissionsScreen screen;
    // Nothing but the skip control is filled in, and the scene is unknown, so whether the splash
    // may be tapped has to come from what the claim remembers and not from the screen.
    screen.reward_skip = target_at(480, 2000);
    return with_missions(screen, Scene::unknown);
}

// A screen the reader does not know, with the settings dialog's close control.
game_state::GameState unknown_screen(bool close = true) {
    // With close = false no exit control is offered at all, which is the case where the flow can
    // do nothing but wait or let go.
    missions::MissionsScreen screen;
    if (close)
        screen.settings_close = target_at(900, 300);
    return with_missions(screen, Scene::unknown);
}

// Reduces events to their names, so a test can check which were raised and in what order before it
// looks at their fields.
std::vector<std::string> kinds(const std::vector<json::Value>& events) {
    std::vector<std::string> out;
    for (const auto& event : events)
        out.push_back(event["event"].get<std::string>());
    return out;
}

// Renders the inputs the port received as text. Refused or failed sends would need the events
// instead, since this reads the port's list of calls and not its replies.
std::vector<std::string> actions(const ScriptedInputPort& port) {
    std::vector<std::string> out;
    for (const auto& call : port.calls)
        out.push_back(adb::input_action_text(call.action));
    return out;
}

// Repeats one state as n separate steps. Many decisions need the same thing seen on two frames, so
// the count passed here is often what makes an action happen.
std::vector<game_state::GameState> times(const game_state::GameState& state, std::size_t n) {
    return std::vector<game_state::GameState>(n, state);
}

// Holds one claim with its clock, port and store, plus the stepper that feeds it frames. Tests
// that loop over a table build a fresh claim on the same clock, port and store, so recorded calls
// have to be cleared or counted with that in mind.
class MissionsFlow : public ::testing::Test {
protected:
    MissionsFlow() {
        // Port and store write to one shared log. That is what lets a test prove that an intent
        // was written before its tap was sent, and not merely that both happened.
        port->log = store->log;
        claim.set_enabled(true);
    }

    // Uses the claim's own conversion to seconds, so expected intent_at values round the same way
    // as stored ones. The stepper moves the clock on after each step, so something written during
    // the last one-second step is dated wall_secs() - 1.
    std::int64_t wall_secs() const { return automations::missions_unix_seconds(clock->now_wall()); }
    std::string stored() { return json::to_compact_text(store->values[kKey]); }
    // Puts the record straight into the store's values, so it adds no write to the shared log. The
    // claim sees it when it next loads the device's record, so it must be set before that step.
    void store_record(const std::string& text) {
        store->values[kKey] = json::parse_json_value(text).value();
    }
    std::vector<json::Value> run(const std::vector<game_state::GameState>& states,
                                 common::Duration between = 1s) {
        return stepper.run(states, between);
    }
    // One step of a frame of the test's own making, whether or not the claim wants to run.
    automations::StepEvent tick_frame(
        game_state::GameState state, common::Duration age, std::uint64_t epoch,
        std::uint64_t sequence,
        game_state::AppVisibility visibility = game_state::AppVisibility::foreground) {
        TestFrameSpec spec;
        spec.input_epoch = epoch;
        // The age is turned into a capture time relative to the fake clock, and the state below
        // copies that time from the frame so the two cannot disagree.
        spec.captured_at = clock->now_mono() - age;
        const auto frame = make_test_frame(spec);
        // The sequence number tells one frame from the next; passing the same one twice stands for
        // the same capture being delivered again.
        state.frame = game_state::FrameGeometry{1, sequence, 1080, 2340};
        state.captured_at = frame->captured_at;
        state.visibility = visibility;
        return claim.tick(automations::StepContext{*frame, state, stepper.device, false});
    }
    // Runs the daily list of an unmoving missions screen to its end: up, then down, then weekly.
    void through_daily_list(const game_state::GameState& screen) {
        // Six frames cover the whole scan: the first starts the visit, the second swipes up, the
        // third and fourth show a still list and turn it downward, and the fifth and sixth show it
        // still again, which ends the list. The screen must offer no daily claim, or a tap would
        // replace the swipes.
        run(times(screen, 6));
        // A failed ASSERT returns from this helper only, so the calling test carries on; its later
        // failures may just be a consequence of this one.
        ASSERT_EQ(claim.stage, MissionsStage::weekly_start);
        ASSERT_EQ(port->calls.size(), 2u);
        // Calls and log are emptied so that the weekly tests can count from zero and find the
        // intent write as the first log entry.
        port->calls.clear();
        store->log->clear();
    }

    // Members are built in the order they are declared: the claim takes the clock, port and store,
    // and the stepper takes the claim, so these lines cannot be reordered freely.
    std::shared_ptr<common::FakeClock> clock = std::make_shared<common::FakeClock>();
    std::shared_ptr<ScriptedInputPort> port = std::make_shared<ScriptedInputPort>();
    std::shared_ptr<RecordingClaimStore> store = std::make_shared<RecordingClaimStore>();
    automations::ClaimDailyMissions claim{clock, port, store};
    ClaimStepper stepper{claim, clock, *port};
};

// ---- gates ------------------------------------------------------------------------------------

TEST_F(MissionsFlow, OnlyAFreshForegroundFrameOfTheCurrentEpochIsActedOn) {
    struct Case {
        const char* name;
        common::Duration age;
        bool manual_gesture;
        game_state::AppVisibility visibility;
        bool acts;
    };
    // The first two rows pin the age limit to the millisecond: exactly 2 s is still accepted, one
    // millisecond more is not.
    const std::vector<Case> table = {
        {"2.000 s old", 2000ms, false, game_state::AppVisibility::foreground, true},
        {"2.001 s old", 2001ms, false, game_state::AppVisibility::foreground, false},
        {"during a manual gesture", 0ms, true, game_state::AppVisibility::foreground, false},
        {"in the background", 0ms, false, game_state::AppVisibility::background, false},
    };
    for (const auto& c : table) {
        // A new claim for each row, so that a badge sighting from one row cannot count as the
        // first of two in the next.
        automations::ClaimDailyMissions fresh{clock, port, store};
        fresh.set_enabled(true);
        port->calls.clear();
        // During a manual gesture the port reports the no-input epoch, and the frame is given the
        // same value. Frame and port agree, so matching epochs alone must not be enough to act.
        port->epoch = c.manual_gesture ? adb::no_input_epoch : 4;
        const std::uint64_t epoch = port->epoch;
        // Two frames are needed because a badge must be seen twice before it is tapped; with one
        // frame the refused rows would pass for the wrong reason. The capture time is worked out
        // anew each round, so the age stays the same although the clock moves.
        for (std::uint64_t sequence = 1; sequence <= 2; ++sequence) {
            TestFrameSpec spec;
            spec.input_epoch = epoch;
            spec.captured_at = clock->now_mono() - c.age;
            const auto frame = make_test_frame(spec);
            game_state::GameState state = home_menu(true);
            state.frame = game_state::FrameGeometry{1, sequence, 1080, 2340};
            state.captured_at = frame->captured_at;
            state.visibility = c.visibility;
            (void)fresh.tick(automations::StepContext{*frame, state, stepper.device, false});
            clock->advance(1s);
        }
        EXPECT_EQ(port->calls.size(), c.acts ? 1u : 0u) << c.name;
        if (!c.acts) {
            EXPECT_EQ(fresh.frame.state, "waiting_for_fresh_screen") << c.name;
        }
    }
}

// The clock moves between the two deliveries of frame 7 but not before frame 8, so it is the new
// sequence number that confirms the badge and not the time that passed.
TEST_F(MissionsFlow, TheSameFrameTwiceActsOnce) {
    port->epoch = 1;
    tick_frame(home_menu(true), 0ms, 1, 7);
    clock->advance(1s);
    tick_frame(home_menu(true), 0ms, 1, 7);  // the guard saw the badge once only
    EXPECT_TRUE(port->calls.empty());
    tick_frame(home_menu(true), 0ms, 1, 8);
    EXPECT_EQ(actions(*port), (std::vector<std::string>{"Tap(80, 100)"}));
}

// Input from elsewhere makes the claim's picture of the screen unreliable. The menu was opened by
// this flow, yet entered_by_flow is cleared, so the flow no longer counts the screen as its own to
// close.
TEST_F(MissionsFlow, OtherInputAfterOurOwnEndsTheAttemptWithoutReplay) {
    run(times(home_menu(true), 2));
    port->foreign_input();
    const auto events = run({menu_opened(true)});
    ASSERT_EQ(kinds(events), (std::vector<std::string>{"missions_recovery"}));
    EXPECT_EQ(events[0]["reason"],
              "Other input interrupted missions; returning without replaying reward taps");
    EXPECT_EQ(claim.stage, MissionsStage::returning);
    EXPECT_FALSE(claim.frame.leave.entered_by_flow);
}

TEST_F(MissionsFlow, TheVisitTimesOutAfter180Seconds) {
    run({missions_screen(12, true)}, 179s);  // the visit starts on the open screen
    // At 179 s the visit is still running. The count is left unreadable so that the visible claim
    // is not tapped, which would change the stage and hide the timeout.
    run({missions_screen(std::nullopt, true)});
    EXPECT_EQ(claim.stage, MissionsStage::daily_list);
    EXPECT_EQ(claim.frame.state, "waiting_for_mission_progress");
    run({missions_screen(std::nullopt, true)});  // 180 s
    EXPECT_EQ(claim.frame.note,
              "Missions visit timed out; leaving through current return controls");
    EXPECT_EQ(claim.stage, MissionsStage::returning);
    EXPECT_FALSE(claim.frame.visit_started.has_value());
}

// The two waits lie either side of the limit. The entry is tapped at 3 s and the clock then stands
// at 4 s, so advancing by wait - 1s puts the next frame exactly 7.9 s or 8 s after the tap.
TEST_F(MissionsFlow, TheEntryMustOpenTheMissionsScreenWithin8Seconds) {
    for (const auto wait : {7900ms, 8000ms}) {
        automations::ClaimDailyMissions fresh{clock, port, store};
        fresh.set_enabled(true);
        ClaimStepper steps{fresh, clock, *port};
        port->calls.clear();
        steps.run(times(home_menu(true), 2), 1s);
        steps.run(times(menu_opened(true), 2), 1s);  // the entry tapped on the second
        ASSERT_EQ(port->calls.size(), 2u);
        clock->advance(wait - 1s);
        const auto event = steps.step(menu_opened(true));
        if (wait < 8s) {
            EXPECT_FALSE(event.has_value());
            // Reaching the missions screen clears the tap time, so the 8 s limit cannot fire later
            // in a visit that opened properly.
            steps.step(missions_screen(12, false));
            EXPECT_FALSE(fresh.entry_tapped_at.has_value());
            EXPECT_EQ(fresh.stage, MissionsStage::daily_list);
        } else {
            ASSERT_TRUE(event.has_value());
            EXPECT_EQ((*event)["reason"],
                      "Entry tap did not open the expected page; returning to the game");
        }
    }
}

TEST_F(MissionsFlow, TheReturnIsReleasedAfter30Seconds) {
    run(times(home_menu(true), 2));
    run(times(menu_opened(false), 2));  // nothing to collect: returning
    ASSERT_EQ(claim.stage, MissionsStage::returning);
    // The return began on the first frame of the open menu, so the next frame comes 32 s into it.
    // The menu is still open then, which shows that input is released without the game screen
    // having been reached.
    clock->advance(30s);
    run({menu_opened(false)});
    EXPECT_EQ(claim.stage, MissionsStage::idle);
    EXPECT_EQ(claim.frame.note, "Return navigation timed out; released input");
    EXPECT_EQ(claim.frame.state, "cooldown");
}

// ---- idle -------------------------------------------------------------------------------------

TEST_F(MissionsFlow, IdleWaitsForACheckAndABadgeSeenTwiceInPlace) {
    // Not due: cooldown.
    claim.frame.next_check_at = clock->now_mono() + 10s;
    // The hand-made frames carry epoch 1, so the port must report the same for them to count as
    // current. tick_frame is used because the claim is not due here and the step must reach it
    // anyway.
    port->epoch = 1;
    tick_frame(home_menu(true), 0ms, 1, 1);
    EXPECT_EQ(claim.frame.state, "cooldown");
    claim.frame.next_check_at.reset();

    // A reward popup this flow did not open is left alone.
    run(times(splash(), 3));
    EXPECT_EQ(claim.frame.state, "waiting_for_reward_context");
    EXPECT_EQ(claim.frame.note, "Reward popup was not opened by this mission flow");
    EXPECT_TRUE(port->calls.empty());

    // A badge that moved more than 3 px is a new sighting; within 3 px it is tapped.
    run({home_menu(true), home_menu(true, 4)});
    EXPECT_EQ(claim.frame.state, "confirming_menu_notification");
    EXPECT_TRUE(port->calls.empty());
    run({home_menu(true, 7)});
    EXPECT_EQ(actions(*port), (std::vector<std::string>{"Tap(87, 100)"}));
    EXPECT_EQ(claim.stage, MissionsStage::menu_tapped);
    EXPECT_TRUE(claim.frame.visit_started.has_value());
}

// A screen found already open needs no navigation, but entered_by_flow stays false, which later
// decides whether an unrecognised screen may be closed.
TEST_F(MissionsFlow, IdleOnTheMissionsScreenStartsAVisitWithoutATap) {
    run({missions_screen(12, true)});
    EXPECT_EQ(claim.stage, MissionsStage::daily_list);
    EXPECT_TRUE(claim.frame.visit_started.has_value());
    EXPECT_FALSE(claim.frame.leave.entered_by_flow);
    EXPECT_TRUE(port->calls.empty());
}

// A badge on the menu button can belong to something other than missions. One frame of the open
// menu without a badge on the entry is enough to turn back, and the visit ends only once the game
// screen is seen again.
TEST_F(MissionsFlow, AnOpenMenuWithoutABadgedEntryReturns) {
    run(times(home_menu(true), 2));
    run(times(menu_opened(false), 1));
    EXPECT_EQ(claim.stage, MissionsStage::returning);
    run(times(menu_opened(false), 2));  // the menu closed through its button
    EXPECT_EQ(actions(*port), (std::vector<std::string>{"Tap(80, 100)", "Tap(80, 100)"}));
    run(times(home_menu(false), 1));
    EXPECT_EQ(claim.stage, MissionsStage::idle);
    EXPECT_EQ(claim.frame.state, "cooldown");
}

// ---- daily list -------------------------------------------------------------------------------

TEST_F(MissionsFlow, ADailyClaimIsStoredThenTappedThenProved) {
    run(times(home_menu(true), 2));
    run(times(menu_opened(true), 2));
    // The count is unreadable: nothing is tapped.
    run(times(missions_screen(std::nullopt, true), 3));
    EXPECT_EQ(claim.frame.state, "waiting_for_mission_progress");
    EXPECT_EQ(port->calls.size(), 2u);

    const auto tapped = run(times(missions_screen(12, true), 2));
    ASSERT_EQ(kinds(tapped), (std::vector<std::string>{"missions_action"}));
    EXPECT_EQ(tapped[0]["action"], "Tap(600, 720)");
    // The order matters more than the presence of both: with the intent written first, a stop
    // between write and tap leaves a record to check instead of a tap nobody knows about.
    EXPECT_EQ(store->log->back(), "input Tap(600, 720)");
    EXPECT_EQ((*store->log)[store->log->size() - 2], "write " + kKey);
    EXPECT_EQ(json::to_compact_text(store->values[kKey]["pending"]),
              R"({"before":12,"kind":"daily"})");
    EXPECT_EQ(claim.stage, MissionsStage::daily_claim_sent);

    // The proof is the count rising above the stored 12, and it takes two readings: the cleared
    // record is dated one second before now, which is the time of the second frame.
    const auto proved = run(times(missions_screen(13, false), 2));
    ASSERT_EQ(proved.size(), 1u);
    EXPECT_EQ(json::to_compact_text(proved[0]),
              R"({"automation":"claim_daily_missions","completed":13,)"
              R"("event":"missions_reward_confirmed","kind":"daily"})");
    EXPECT_EQ(stored(),
              R"({"intent_at":)" + std::to_string(wall_secs() - 1) + R"(,"pending":null})");
    EXPECT_EQ(claim.daily_claims, 1u);
    EXPECT_EQ(claim.stage, MissionsStage::daily_list);
}

// The write comes before the tap, so when it fails the tap must not follow. The store's own error
// text becomes the reason, and the intent is not kept in memory either, since nothing was sent.
TEST_F(MissionsFlow, AFailedIntentWriteTapsNothing) {
    run({missions_screen(12, true)});
    store->fail_write_number(1, "database is locked");
    const auto events = run(times(missions_screen(12, true), 2));
    ASSERT_EQ(kinds(events), (std::vector<std::string>{"missions_recovery"}));
    EXPECT_EQ(events[0]["reason"], "database is locked");
    EXPECT_TRUE(port->calls.empty());
    EXPECT_EQ(claim.frame.state, "recovering_screen");
    EXPECT_FALSE(claim.progress.pending.has_value());
}

TEST_F(MissionsFlow, AnUnprovedDailyClaimEndsAfter20SecondsAndIsNotReplayedThisVisit) {
    run({missions_screen(12, true)});
    run(times(missions_screen(12, true), 2));
    ASSERT_EQ(port->calls.size(), 1u);
    // Twenty frames one second apart pass without an event, and the next one ends the wait. The
    // claim control stays visible throughout, which must not tempt the flow into a second tap.
    const auto waiting = run(times(missions_screen(12, true), 20));
    EXPECT_TRUE(waiting.empty());
    const auto events = run({missions_screen(12, true)});
    ASSERT_EQ(kinds(events), (std::vector<std::string>{"missions_recovery"}));
    EXPECT_EQ(events[0]["reason"],
              "Daily claim was not confirmed; ending this visit without replaying it");
    // Leaving: the return control, never the claim again.
    run(times(missions_screen(12, true), 2));
    EXPECT_EQ(actions(*port), (std::vector<std::string>{"Tap(600, 720)", "Tap(100, 2220)"}));
    // The intent stays stored until something replaces it.
    EXPECT_EQ(json::to_compact_text(store->values[kKey]["pending"]),
              R"({"before":12,"kind":"daily"})");
}

// The ban on repeating an unproved tap lasts for one visit. Returning to the game ends it, and the
// 300 s advance brings the next check due, after which the same control is tapped as if new.
TEST_F(MissionsFlow, TheNextVisitMayTapTheSameControlAgain) {
    run({missions_screen(12, true)});
    run(times(missions_screen(12, true), 2));
    run(times(missions_screen(12, true), 23));  // unproved: recovery, then the return tap
    run(times(home_menu(false), 2));            // back in the game: the visit ends
    ASSERT_EQ(claim.stage, MissionsStage::idle);
    clock->advance(300s);
    run({missions_screen(12, true)});
    run(times(missions_screen(12, true), 2));
    EXPECT_EQ(actions(*port),
              (std::vector<std::string>{"Tap(600, 720)", "Tap(100, 2220)", "Tap(600, 720)"}));
}

// The finger moves down the screen to bring the top of the list into view, from y 620 to 920, and
// back the other way to scan. The scan must start at the top, as the visit may find the list at
// any position.
TEST_F(MissionsFlow, TheDailyListIsSwipedToItsTopThenScannedDown) {
    run({missions_screen(12, false, 1)});
    run({missions_screen(12, false, 1)});
    EXPECT_EQ(actions(*port), (std::vector<std::string>{"Swipe(60, 620, 60, 920, 350)"}));
    EXPECT_EQ(claim.frame.state, "seeking_first_daily_mission");
    // The list moved: judged on two equal readings, then swiped on up.
    run(times(missions_screen(12, false, 2), 2));
    EXPECT_EQ(port->calls.size(), 2u);
    // It stands still at the top: turned, scanning down.
    run(times(missions_screen(12, false, 2), 2));
    EXPECT_EQ(actions(*port).back(), "Swipe(60, 920, 60, 620, 350)");
    EXPECT_EQ(claim.frame.state, "scanning_daily_missions");
    // One differing reading restarts the watch; still at the bottom: the weekly part.
    run({missions_screen(12, false, 9), missions_screen(12, false, 2),
         missions_screen(12, false, 2)});
    EXPECT_EQ(claim.stage, MissionsStage::weekly_start);
    EXPECT_EQ(claim.daily_scrolls, 3u);
}

TEST_F(MissionsFlow, The21stDailySwipeIsNotSent) {
    run({missions_screen(12, false, 0)});
    // The fingerprint is the number of swipes sent so far, so the list never appears to stand
    // still and only the limit can end the scan. The bound of 200 keeps a broken limit from
    // looping for ever.
    for (int i = 0; i < 200 && claim.stage == MissionsStage::daily_list; ++i)
        run({missions_screen(12, false, port->calls.size())});  // every swipe moves the list
    EXPECT_EQ(port->calls.size(), 20u);
    EXPECT_EQ(claim.stage, MissionsStage::weekly_start);
    EXPECT_EQ(claim.frame.note,
              "Daily list scan reached its limit; continuing with weekly rewards");
}

// ---- weekly ribbon ----------------------------------------------------------------------------

const std::vector<Box> kRibbonStart = {
    {5, RewardState::claimed}, {10, RewardState::available}, {15, RewardState::locked}};

// The ribbon offers milestone 10 as available with 12 missions done, which would be tapped with
// the setting on, so the missing tap is due to the setting.
TEST_F(MissionsFlow, WithoutWeeklyClaimsTheVisitReturnsAfterTheDailyList) {
    claim.apply_settings(json::Value{{"claim_weekly", false}});
    through_daily_list(missions_screen(12, false, 1, kRibbonStart));
    run({missions_screen(12, false, 1, kRibbonStart)});
    EXPECT_EQ(claim.stage, MissionsStage::returning);
    EXPECT_TRUE(port->calls.empty());
}

// Milestone 5 is the first, and this ribbon starts at 15, so boxes are hidden to the left. The
// swipe goes right, from x 200 to 500, to bring them in.
TEST_F(MissionsFlow, TheRibbonIsSwipedBackUntilItsFirstMilestoneShows) {
    const std::vector<Box> later = {{15, RewardState::locked}, {20, RewardState::locked}};
    through_daily_list(missions_screen(12, false, 1, later));
    run({missions_screen(12, false, 1, later)});
    EXPECT_EQ(actions(*port), (std::vector<std::string>{"Swipe(200, 1560, 500, 1560, 350)"}));
    EXPECT_EQ(claim.frame.state, "seeking_first_weekly_reward");
    // The 13th swipe of a visit is not sent.
    const auto events = run(times(missions_screen(12, false, 1, later), 12));
    EXPECT_EQ(port->calls.size(), 12u);
    ASSERT_EQ(kinds(events).back(), "missions_recovery");
    EXPECT_EQ(events.back()["reason"], "Weekly ribbon scan reached its limit; will recheck later");
}

// Two things must agree before a milestone is tapped: its box reads as available and the count has
// reached it. In the second row milestone 10 would be tapped at a count of 12, so only the
// unreadable count holds it back.
TEST_F(MissionsFlow, OnlyAnAvailableMilestoneWithinTheCountIsTapped) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> completed;
        std::vector<Box> boxes;
    };
    const std::vector<Case> table = {
        {"15 above 12",
         12,
         {{5, RewardState::claimed}, {10, RewardState::claimed}, {15, RewardState::available}}},
        {"count unknown", std::nullopt, kRibbonStart},
    };
    for (const auto& c : table) {
        automations::ClaimDailyMissions fresh{clock, port, store};
        fresh.set_enabled(true);
        ClaimStepper steps{fresh, clock, *port};
        steps.run(times(missions_screen(c.completed, false, 1, c.boxes), 6), 1s);
        port->calls.clear();
        steps.run(times(missions_screen(c.completed, false, 1, c.boxes), 3), 1s);
        // Swipes are allowed, as the flow may go on looking for other milestones; rfind at
        // position 0 checks that the text begins with Swipe, so any tap fails.
        for (const auto& action : actions(*port))
            EXPECT_EQ(action.rfind("Swipe", 0), 0u) << c.name << ": " << action;
        EXPECT_NE(fresh.stage, MissionsStage::weekly_claim_sent) << c.name;
    }
}

TEST_F(MissionsFlow, AMilestoneIsStoredTappedSkippedOnceAndProved) {
    const auto ribbon = missions_screen(12, false, 1, kRibbonStart);
    through_daily_list(ribbon);
    run(times(ribbon, 2));
    EXPECT_EQ(actions(*port), (std::vector<std::string>{"Tap(310, 1530)"}));
    EXPECT_EQ((*store->log)[0], "write " + kKey);
    EXPECT_EQ(json::to_compact_text(store->values[kKey]["pending"]),
              R"({"kind":"weekly","milestone":10,"skip_sent":false})");

    // The splash: skip_sent stored, then one skip; the splash again is not tapped.
    run(times(splash(), 2));
    EXPECT_EQ(actions(*port).back(), "Tap(520, 2020)");
    EXPECT_EQ(json::to_compact_text(store->values[kKey]["pending"]),
              R"({"kind":"weekly","milestone":10,"skip_sent":true})");
    EXPECT_EQ(claim.stage, MissionsStage::weekly_skip_sent);
    run(times(splash(), 4));
    EXPECT_EQ(port->calls.size(), 2u);
    EXPECT_EQ(claim.frame.state, "verifying_weekly_milestone");

    const std::vector<Box> claimed = {
        {5, RewardState::claimed}, {10, RewardState::claimed}, {15, RewardState::locked}};
    // The milestone is proved by its own box turning to claimed; the count stays at 12 and has no
    // part in it. Two frames again give a single event.
    const auto events = run(times(missions_screen(12, false, 1, claimed), 2));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(json::to_compact_text(events[0]),
              R"({"automation":"claim_daily_missions","event":"missions_reward_confirmed",)"
              R"("kind":"weekly","milestone":10})");
    EXPECT_EQ(json::to_compact_text(store->values[kKey]["pending"]), "null");
    EXPECT_EQ(claim.weekly_claims, 1u);
    // On toward the milestones not yet seen.
    run({missions_screen(12, false, 1, claimed)});
    EXPECT_EQ(actions(*port).back(), "Swipe(500, 1560, 200, 1560, 350)");
}

// The milestone goes into unconfirmed_milestones when the wait runs out, so the box is not tapped
// again although it still reads as available; the one further tap is the return control.
TEST_F(MissionsFlow, AnUnprovedMilestoneIsLeftAloneForTheRestOfTheVisit) {
    const auto ribbon = missions_screen(12, false, 1, kRibbonStart);
    through_daily_list(ribbon);
    run(times(ribbon, 2));
    const auto waiting = run(times(ribbon, 20));
    EXPECT_TRUE(waiting.empty());
    EXPECT_EQ(claim.frame.state, "awaiting_weekly_reward");
    const auto events = run({ribbon});
    ASSERT_EQ(kinds(events), (std::vector<std::string>{"missions_recovery"}));
    EXPECT_EQ(events[0]["reason"],
              "Weekly claim was not confirmed; leaving ambiguous reward inputs untouched");
    EXPECT_TRUE(claim.unconfirmed_milestones.contains(10));
    run(times(ribbon, 3));
    EXPECT_EQ(actions(*port), (std::vector<std::string>{"Tap(310, 1530)", "Tap(100, 2220)"}));
}

// With every milestone in view and claimed there is nothing left to look for, so one frame is
// enough to turn back, without a swipe in either direction.
TEST_F(MissionsFlow, AllSevenMilestonesSeenWithoutAClaimReturns) {
    std::vector<Box> all;
    for (const std::uint32_t milestone : automations::WEEKLY_MILESTONES)
        all.push_back({milestone, RewardState::claimed});
    through_daily_list(missions_screen(35, false, 1, all));
    run({missions_screen(35, false, 1, all)});
    EXPECT_EQ(claim.stage, MissionsStage::returning);
    EXPECT_TRUE(port->calls.empty());
    EXPECT_EQ(claim.missions_status()["weekly_milestones_seen"],
              json::Value({5, 10, 15, 20, 25, 30, 35}));
}

// ---- unrecognised screen ----------------------------------------------------------------------

TEST_F(MissionsFlow, AScreenTheFlowOpenedIsLeftThreeTimesThenGivenUp) {
    run(times(home_menu(true), 2));  // the flow opens the menu
    run({unknown_screen()});         // the unrecognised time starts
    // The unrecognised time starts on the frame above, so these nine reach 9 s without a tap and
    // the following one reaches 10 s.
    run(times(unknown_screen(), 9));
    EXPECT_EQ(port->calls.size(), 1u);
    run({unknown_screen()});  // 10 s
    EXPECT_EQ(actions(*port).back(), "Tap(940, 320)");
    EXPECT_EQ(claim.frame.note,
              "Missions screen was not recognized; leaving it to return to the game");
    EXPECT_EQ(claim.stage, MissionsStage::returning);
    // Without the close control the return control; 6 s between the later taps.
    game_state::GameState with_return = unknown_screen(false);
    with_return.missions->return_to_game = target_at(60, 2200);
    // These frames cover 11 s to 15 s, short of the 6 s gap. In each later group of six the first
    // frame is the one that acts, at 16 s, 22 s and finally 28 s, where the flow gives up.
    run(times(with_return, 5));
    EXPECT_EQ(port->calls.size(), 2u);
    run(times(with_return, 6));  // 16 s
    EXPECT_EQ(port->calls.size(), 3u);
    run(times(with_return, 6));  // 22 s
    EXPECT_EQ(actions(*port), (std::vector<std::string>{"Tap(80, 100)", "Tap(940, 320)",
                                                        "Tap(100, 2220)", "Tap(100, 2220)"}));
    const auto events = run(times(with_return, 6));  // 28 s: three taps were made
    EXPECT_EQ(port->calls.size(), 4u);
    ASSERT_EQ(kinds(events), (std::vector<std::string>{"missions_recovery"}));
    EXPECT_EQ(events[0]["reason"],
              "Could not leave the Missions screen; releasing input. Please check the game");
    EXPECT_EQ(claim.stage, MissionsStage::idle);
}

// Ten seconds have passed by the last of the eleven frames, but with nothing to tap the flow only
// notes it and keeps waiting, and does not press where a control used to be.
TEST_F(MissionsFlow, AnUnrecognisedScreenWithoutAnExitControlIsWaitedOn) {
    run(times(home_menu(true), 2));
    run(times(unknown_screen(false), 11));
    EXPECT_EQ(port->calls.size(), 1u);
    EXPECT_EQ(claim.frame.note,
              "Missions screen was not recognized and no exit control is visible; waiting");
}

// The close control is visible, yet it is not used: the screen was found open, so it may be
// something the player opened. The flow lets go instead of closing it.
TEST_F(MissionsFlow, AScreenTheFlowDidNotOpenIsReleasedWithoutATap) {
    run({missions_screen(12, false, 1)});  // found open: not opened by this flow
    run(times(unknown_screen(), 11));
    EXPECT_EQ(claim.frame.note,
              "Missions screen was not recognized and was not opened by this flow; releasing "
              "input");
    EXPECT_EQ(claim.stage, MissionsStage::idle);
    EXPECT_TRUE(port->calls.empty());
}

// Two recognised game screens in a row show that someone else left the missions screen. They need
// not be the same scene, but the store does not count and breaks the run, and a guild screen
// counts only once it is confirmed.
TEST_F(MissionsFlow, TwoGameScreensInARowEndTheVisitQuietly) {
    struct Case {
        const char* name;
        std::vector<game_state::GameState> states;
        bool ended;
    };
    game_state::GameState guild_closed = with_guild(guild_rewards::GuildScreen{});
    const std::vector<Case> table = {
        {"home, battle", {scene_state(Scene::home), scene_state(Scene::battle)}, true},
        {"home, store, home",
         {scene_state(Scene::home), scene_state(Scene::store), scene_state(Scene::home)},
         false},
        {"guild unconfirmed twice", {guild_closed, guild_closed}, false},
        {"guild confirmed twice", {with_guild(guild_open()), with_guild(guild_open())}, true},
    };
    for (const auto& c : table) {
        automations::ClaimDailyMissions fresh{clock, port, store};
        fresh.set_enabled(true);
        ClaimStepper steps{fresh, clock, *port};
        steps.run({missions_screen(12, false, 1)}, 1s);
        const auto events = steps.run(c.states, 1s);
        EXPECT_TRUE(events.empty()) << c.name;
        EXPECT_EQ(fresh.stage == MissionsStage::idle, c.ended) << c.name;
        if (c.ended) {
            EXPECT_EQ(fresh.frame.note, "Missions screen is no longer open; back in the game");
        }
    }
}

// ---- the device link's replies ----------------------------------------------------------------

TEST_F(MissionsFlow, AFailedInputMovesTheStageOnWithItsNote) {
    struct Case {
        json::Value reply;
        std::string note;
    };
    // The first reply carries an error, which becomes the note word for word; the second only says
    // it failed, so a fixed text is used.
    const std::vector<Case> table = {
        {json::Value{{"error", "Screen changed after capture or a manual gesture is active"},
                     {"ok", false}},
         "Screen changed after capture or a manual gesture is active"},
        {json::Value{{"ok", false}}, "Input result uncertain; checking fresh screen"},
    };
    for (const auto& c : table) {
        automations::ClaimDailyMissions fresh{clock, port, store};
        fresh.set_enabled(true);
        ClaimStepper steps{fresh, clock, *port};
        port->reply(c.reply);
        const auto events = steps.run(times(home_menu(true), 2), 1s);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]["ok"], false);
        EXPECT_FALSE(fresh.frame.expected_epoch.has_value());
        EXPECT_EQ(fresh.frame.note, c.note);
        // The stage moves on even after a failure, because the tap may have reached the game all
        // the same. The next fresh screen decides, and the tap is not simply sent again.
        EXPECT_EQ(fresh.stage, MissionsStage::menu_tapped);
    }
}

// ---- dry run ----------------------------------------------------------------------------------

TEST_F(MissionsFlow, ADryRunReportsTheSameActionOnEveryFrameAndStartsNothing) {
    stepper.dry_run = true;
    const auto events = run(times(home_menu(true), 4));
    // Four frames give three reports: the first only sights the badge, and from the second on each
    // frame reports the tap, as nothing sent means nothing moves the stage forward.
    ASSERT_EQ(kinds(events), (std::vector<std::string>(3, "missions_action")));
    for (const auto& event : events) {
        // The raw string needs its own delimiter, because the text holds a closing bracket
        // followed by a quote after Tap(80, 100, which would otherwise end it early.
        EXPECT_EQ(json::to_compact_text(event),
                  R"j({"action":"Tap(80, 100)","automation":"claim_daily_missions",)j"
                  R"j("dry_run":true,"event":"missions_action","ok":true})j");
    }
    EXPECT_EQ(claim.frame.state, "dry_run");
    EXPECT_FALSE(claim.frame.visit_started.has_value());
    EXPECT_EQ(claim.stage, MissionsStage::idle);
    EXPECT_EQ(store->writes, 0u);
    EXPECT_TRUE(port->calls.empty());
}

// ---- the stored intent at load ----------------------------------------------------------------

TEST_F(MissionsFlow, AStoredIntentIsResumedUpTo20SecondsOldAndDroppedAfter) {
    struct Case {
        std::string pending;
        std::int64_t age;
        MissionsStage stage;
    };
    // An intent exactly 20 s old is still resumed. So is one dated 50 s ahead of the clock, as can
    // happen when the clock is set back. For a weekly intent, skip_sent decides whether the flow
    // resumes before or after the skip.
    const std::vector<Case> table = {
        {R"({"before":12,"kind":"daily"})", 20, MissionsStage::daily_claim_sent},
        {R"({"before":12,"kind":"daily"})", -50, MissionsStage::daily_claim_sent},
        {R"({"kind":"weekly","milestone":10,"skip_sent":false})", 0,
         MissionsStage::weekly_claim_sent},
        {R"({"kind":"weekly","milestone":10,"skip_sent":true})", 0,
         MissionsStage::weekly_skip_sent},
    };
    for (const auto& c : table) {
        automations::ClaimDailyMissions fresh{clock, port, store};
        fresh.set_enabled(true);
        ClaimStepper steps{fresh, clock, *port};
        store_record(R"({"intent_at":)" + std::to_string(wall_secs() - c.age) + R"(,"pending":)" +
                     c.pending + "}");
        // A step of 0 s leaves the clock where it was, so the age set above is the age the claim
        // sees. The claim control is visible with the count still at 12, yet nothing is tapped
        // while the intent is open.
        steps.run({missions_screen(12, true)}, 0s);
        EXPECT_EQ(fresh.stage, c.stage) << c.pending << " " << c.age;
        EXPECT_TRUE(fresh.frame.visit_started.has_value());
        EXPECT_TRUE(port->calls.empty());
    }

    // One second past the limit the intent is dropped, and the cleared record is written back with
    // the current time, so the old intent cannot turn up again at the next load.
    store_record(R"({"intent_at":)" + std::to_string(wall_secs() - 21) +
                 R"(,"pending":{"before":12,"kind":"daily"}})");
    run({home_menu(false)}, 0s);
    EXPECT_EQ(stored(), R"({"intent_at":)" + std::to_string(wall_secs()) + R"(,"pending":null})");
    EXPECT_EQ(claim.frame.note,
              "Previous mission attempt expired; checking current controls again");
    EXPECT_EQ(claim.stage, MissionsStage::idle);
}

// The reward is counted although the tap was sent before this claim object existed: the stored
// count of 12 and the 13 now on screen are enough, and no second tap is needed.
TEST_F(MissionsFlow, AResumedDailyIntentIsProvedWithoutATap) {
    store_record(R"({"intent_at":)" + std::to_string(wall_secs() - 10) +
                 R"(,"pending":{"before":12,"kind":"daily"}})");
    const auto events = run(times(missions_screen(13, false), 2));
    EXPECT_EQ(kinds(events), (std::vector<std::string>{"missions_reward_confirmed"}));
    EXPECT_EQ(claim.daily_claims, 1u);
    EXPECT_TRUE(port->calls.empty());
}

// Without a readable record the claim cannot know whether a tap is still open, so it does nothing
// on the screen and tries the load again on every step. A failed read is handled the same way, and
// the first good read lets it carry on.
TEST_F(MissionsFlow, AnUnreadableRecordIsReportedOnEveryStepUntilReplaced) {
    store_record(R"({"pending":null})");
    const auto events = run(times(missions_screen(12, true), 3));
    ASSERT_EQ(kinds(events), (std::vector<std::string>(3, "missions_recovery")));
    for (const auto& event : events)
        EXPECT_EQ(event["reason"], "Invalid missions checkpoint: missing field `intent_at`");
    EXPECT_TRUE(port->calls.empty());

    store_record(R"({"intent_at":5,"pending":null})");
    store->fail_reads_of(kKey, "database is locked");
    const auto failed = run({missions_screen(12, true)});
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0]["reason"], "database is locked");
    store->clear_failures();
    EXPECT_TRUE(run({missions_screen(12, true)}).empty());
    // The device is noted once its record has been read, which marks the progress in memory as
    // belonging to SIM123.
    EXPECT_EQ(claim.frame.progress_device, std::optional<std::string>("SIM123"));
}

// The second record gives its pending intent as a list, with kind, milestone and skip_sent in that
// order, and it is accepted just like the object form. Changing the device in the middle of a
// visit makes the claim load that device's record and take its stage from it.
TEST_F(MissionsFlow, EachDeviceHasItsOwnRecord) {
    store->values["automation.claim_daily_missions.progress.other"] =
        json::parse_json_value(R"({"intent_at":)" + std::to_string(wall_secs()) +
                               R"(,"pending":["weekly",15,false]})")
            .value();
    run({missions_screen(12, false)});
    EXPECT_EQ(claim.stage, MissionsStage::daily_list);
    stepper.device = "other";
    run({missions_screen(12, false)});
    EXPECT_EQ(claim.stage, MissionsStage::weekly_claim_sent);
}

// ---- status and settings ----------------------------------------------------------------------

TEST_F(MissionsFlow, TheStatusAndTheSchema) {
    // Three frames bring the claim to the point where the tap is sent but not proved, so pending
    // is filled while daily_claims is still 0; rewards are counted on proof, not on the tap.
    run({missions_screen(12, true)});
    run(times(missions_screen(12, true), 2));
    const json::Value status = claim.status_snapshot();
    EXPECT_EQ(
        json::to_compact_text(status),
        R"({"daily_claims":0,"daily_scrolls":0,"note":"",)"
        R"("pending":{"before":12,"kind":"daily"},"rewards":0,"state":"claiming_daily_missions",)"
        R"("weekly_claims":0,"weekly_milestones_seen":[],"weekly_scrolls":0})");

    const json::Value schema = claim.settings_schema();
    ASSERT_EQ(schema.size(), 3u);
    EXPECT_EQ(schema[0]["key"], "claim_weekly");
    EXPECT_EQ(schema[0]["label"], "Claim weekly mission milestones");
    EXPECT_EQ(schema[0]["value"], true);
    EXPECT_EQ(schema[1]["key"], "check_interval_secs");
    EXPECT_EQ(schema[2]["key"], "action_interval_secs");
    EXPECT_EQ(claim.describe()["description"],
              "Claims completed Daily missions and available weekly rewards.");
}

// A reset clears memory but not the store. The intent is only seconds old when it is read again,
// so the flow goes back to waiting for its proof and does not tap the visible claim a second time.
TEST_F(MissionsFlow, AResetForgetsTheVisitAndReadsTheRecordAgain) {
    run({missions_screen(12, true)});
    run(times(missions_screen(12, true), 2));
    claim.reset();
    EXPECT_EQ(claim.stage, MissionsStage::idle);
    EXPECT_FALSE(claim.progress.pending.has_value());
    EXPECT_EQ(claim.frame.state, "scanning");
    run({missions_screen(12, true)});  // the stored intent is read and resumed
    EXPECT_EQ(claim.stage, MissionsStage::daily_claim_sent);
}

}  // namespace
}  // namespace corvane::test

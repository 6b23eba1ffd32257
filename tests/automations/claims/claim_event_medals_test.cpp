// claim_event_medals stepped as the engine steps it, one new frame at a time on a fake clock:
// its settings and status, the gates of a usable frame, each visit phase, the intent written
// before its claim tap and only ever proved, the list scan, an unreadable screen, the input
// replies, the dry run and the stored intent at load.

#include "automations/claims/claim_event_medals.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/automations/claim_doubles.hpp"
#include "support/game_state/claim_builders.hpp"
#include "support/test_frame.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;
using game_state::EventMissionsScreen;
using game_state::EventQuest;
using game_state::GameState;
using game_state::Scene;
using test::target_at;

// The record's key ends in the device's name, here SIM123, so a test under another device name
// reads another record. This is the same device name that tick_on passes by hand.
const std::string kKey = "automation.claim_event_medals.progress.SIM123";
const std::string kQuest = "Defeat 50 bosses";
// Wall time starts at 1000 s, not at zero, so an intent with sent_at 0 is already 1000 s old and
// counts as expired.
constexpr std::int64_t kWallStart = 1000;

// Calls value() without a check, so it is meant for literals known to parse; the tests use it for
// settings and for input replies.
json::Value parsed(const std::string& text) {
    return json::parse_json_value(text).value();
}

// The game with its menu button at (40, 100), centre (80, 120).
GameState game_screen(bool badge = true, int dx = 0) {
    // `dx` moves the button on both axes at once: with dx 3 it sits at (43, 103) and its centre
    // becomes (83, 123).
    missions::MissionsScreen menu;
    menu.menu = target_at(40 + dx, 100 + dx);
    menu.menu_notification = badge;
    return test::with_missions(menu, Scene::home);
}

// The open menu: its close control where the button was, the event entry at (500, 700).
GameState menu_open(bool entry_badge = true, bool entry = true) {
    missions::MissionsScreen menu;
    // Sharing the button's place means that opening and closing the menu both read as "Tap(80,
    // 120)". Tests tell them apart by their order in the list of calls, not by their text.
    menu.menu = target_at(40, 100);
    menu.menu_open = true;
    GameState state = test::with_missions(menu, Scene::unknown);
    EventMissionsScreen events;
    if (entry)
        events.entry = target_at(500, 700);
    events.notification = entry_badge;
    state.event_rewards = events;
    return state;
}

// A row at `y` with its claim control at (560, y), centre (600, y + 20).
EventQuest quest(std::string key, std::uint32_t tier, std::uint32_t tiers,
                 std::optional<std::uint64_t> claim = 50, int y = 500) {
    // The defaults give a row that can be claimed for 50 medals. Passing std::nullopt leaves
    // `claim` unset, which is how a row without a claim control is built.
    EventQuest row;
    row.key = std::move(key);
    row.tier = tier;
    row.tiers = tiers;
    row.bounds = common::Bounds{20, y - 20, 680, 100};
    if (claim)
        row.claim = game_state::MedalClaim{target_at(560, y), *claim};
    return row;
}

// The event page on its missions tab with the list in the viewport (0, 400, 720, 800).
GameState event_page(std::vector<EventQuest> quests = {},
                     std::optional<std::uint64_t> medals = 1200, std::uint64_t layout = 7,
                     bool selected = true) {
    // `layout` stands for the arrangement of the list: a test reports a list that moved by passing
    // a new number, and one that did not move by repeating the old. `medals` as std::nullopt is a
    // total that could not be read.
    EventMissionsScreen events = test::events_open();
    events.missions_selected = selected;
    events.missions_tab = target_at(200, 240);
    events.return_to_game = target_at(300, 1150);
    events.viewport = common::Bounds{0, 400, 720, 800};
    events.medals = medals;
    events.layout = layout;
    events.quests = std::move(quests);
    return test::with_events(events);
}

// A screen that matches no known scene. Its optional exit control at (620, 40) has its centre at
// (660, 60), the tap expected when the flow leaves a screen it opened itself.
GameState unknown_screen(bool exit_control = true) {
    GameState state = test::scene_state(Scene::unknown);
    if (exit_control) {
        missions::MissionsScreen missions;
        missions.settings_close = target_at(620, 40);
        state.missions = missions;
    }
    return state;
}

// Turns the calls into text so that a whole sequence of inputs, with order and coordinates, is
// compared in one assertion.
std::vector<std::string> actions(const test::ScriptedInputPort& port) {
    std::vector<std::string> out;
    for (const auto& call : port.calls)
        out.push_back(adb::input_action_text(call.action));
    return out;
}

// Taps on the claim controls at x 600 (swipes and return taps aside).
int claim_taps(const test::ScriptedInputPort& port) {
    // Counting by x works because no other control built here has its centre at 600: the menu is
    // at 80, the missions tab at 240, the return at 340, the entry at 540 and the exit at 660. A
    // new control centred there would be counted as a claim.
    int taps = 0;
    for (const auto& call : port.calls)
        if (const auto* tap = std::get_if<adb::Tap>(&call.action); tap && tap->x == 600)
            ++taps;
    return taps;
}

// Keeps just the event names, for tests where the order and number of events matter more than
// their fields.
std::vector<std::string> kinds(const std::vector<json::Value>& events) {
    std::vector<std::string> out;
    for (const auto& event : events)
        out.push_back(event["event"].get<std::string>());
    return out;
}

// Holds one enabled automation with its fake clock, scripted input and recording store. Tests
// drive it through the stepper and then read its phase, frame and pending intent directly, so
// these helpers depend on how many frames each step of a visit takes.
class EventMedals : public ::testing::Test {
protected:
    EventMedals() {
        clock->set_wall(common::WallTime{std::chrono::seconds(kWallStart)});
        // Input and store write to one shared log, which is what lets a test prove that the intent
        // was written before the tap was sent. With separate logs the order between the two would
        // be lost.
        port->log = store->log;
        claim.set_enabled(true);
    }

    // Rounds down to whole seconds because sent_at is stored in whole seconds; the two can then be
    // compared for equality.
    std::int64_t wall_secs() const {
        return std::chrono::floor<std::chrono::seconds>(clock->now_wall().time_since_epoch())
            .count();
    }

    // `count` frames of one state, a second apart (the action interval's pause passes).
    std::vector<json::Value> repeat(const GameState& state, int count) {
        // The clock moves after each frame, so the first frame is seen at the current time and on
        // return the clock is one second past the last one. Only the steps that gave an event
        // appear in the result, so its size can be smaller than `count`.
        return stepper.run(std::vector<GameState>(static_cast<std::size_t>(count), state), 1s);
    }

    // On the page with the automation's own visit, as found when due.
    void on_the_page(const GameState& page) {
        // One frame is enough, since a page already showing starts a visit without a tap. The
        // clock then moves by a second, just as repeat does, so later timings count the visit's
        // start as second 0 and the next frame as second 1.
        stepper.step(page);
        clock->advance(1s);
        ASSERT_EQ(claim.phase, VisitPhase::on_event_page);
    }

    // Through the menu's badge and the entry, as a visit opened by the flow.
    void opened_by_flow() {
        // Two frames of each screen are needed because a control is tapped on its second sighting:
        // the menu button first, then the entry. The single frame of the page then confirms the
        // entry.
        repeat(game_screen(), 2);
        repeat(menu_open(), 2);
        // Compares the full list of calls, so a test that runs this more than once has to clear
        // port->calls first.
        ASSERT_EQ(actions(*port), (std::vector<std::string>{"Tap(80, 120)", "Tap(540, 720)"}));
        repeat(event_page(), 1);
        ASSERT_EQ(claim.phase, VisitPhase::on_event_page);
        // This flag separates a page the flow opened from one it found. It decides whether the
        // flow may later tap its way out of a screen it cannot read.
        ASSERT_TRUE(claim.frame.leave.entered_by_flow);
    }

    // The claim of the first row tapped; its intent stored.
    void claim_tapped(const GameState& page) {
        // Takes three frames in all: the first starts the visit, the second is the first sighting
        // of the claim control, the third taps it and moves to verifying. The clock is then one
        // second past the tap.
        on_the_page(page);
        repeat(page, 2);
        ASSERT_EQ(claim.phase, VisitPhase::verifying);
    }

    // Tells a record that was never written ("absent") from one that was cleared, which stays in
    // the store as {"pending":null}.
    std::string stored() const {
        const auto found = store->values.find(kKey);
        return found == store->values.end() ? "absent" : json::to_compact_text(found->second);
    }

    // Members are built in the order they are declared, so the clock, port and store must stay
    // above `claim`, and `claim` above `stepper`, because each is passed to the constructors that
    // follow.
    std::shared_ptr<common::FakeClock> clock = std::make_shared<common::FakeClock>();
    std::shared_ptr<test::ScriptedInputPort> port = std::make_shared<test::ScriptedInputPort>();
    std::shared_ptr<test::RecordingClaimStore> store =
        std::make_shared<test::RecordingClaimStore>();
    ClaimEventMedals claim{clock, port, store};
    test::ClaimStepper stepper{claim, clock, *port};
};

// ---- The object --------------------------------------------------------------------------

TEST_F(EventMedals, SchemaAndSettingsHoldTheirRanges) {
    const json::Value schema = claim.settings_schema();
    ASSERT_EQ(schema.size(), 2u);
    EXPECT_EQ(schema[0]["key"], "check_interval_secs");
    EXPECT_EQ(schema[0]["label"], "Event check cooldown (s)");
    EXPECT_EQ(schema[0]["type"], "number");
    EXPECT_EQ(schema[0]["value"], 300.0);
    EXPECT_EQ(json::to_compact_text(schema[0]["min"]), "30");
    EXPECT_EQ(json::to_compact_text(schema[0]["max"]), "3600");
    EXPECT_EQ(json::to_compact_text(schema[0]["step"]), "30");
    EXPECT_EQ(schema[1]["key"], "action_interval_secs");
    EXPECT_EQ(json::to_compact_text(schema[1]["min"]), "0.5");
    EXPECT_EQ(json::to_compact_text(schema[1]["max"]), "10");

    // Values outside the range are moved to its nearest end, not refused: 5 becomes the minimum 30
    // and 20 becomes the maximum 10.
    claim.apply_settings(parsed(R"({"check_interval_secs":5,"action_interval_secs":20})"));
    EXPECT_EQ(claim.frame.settings.check_interval_secs, 30.0);
    EXPECT_EQ(claim.frame.settings.action_interval_secs, 10.0);
    // A number given as text is ignored, and so is a missing key. Both calls leave the 30 from
    // before, where reading "60" as a number would have given 60.
    claim.apply_settings(parsed(R"({"check_interval_secs":"60"})"));
    claim.apply_settings(parsed("{}"));
    EXPECT_EQ(claim.frame.settings.check_interval_secs, 30.0);
    EXPECT_EQ(claim.id(), "claim_event_medals");
    EXPECT_EQ(claim.description(), "Claims medals from completed Event missions.");
}

TEST_F(EventMedals, StatusShowsItsKeysAndAReturnOfThirtySecondsIsNotBusy) {
    EXPECT_EQ(json::to_compact_text(claim.status_snapshot()),
              R"({"medals_claimed":0,"note":"","pending":null,"rewards":0,"scrolls":0,)"
              R"("state":"scanning"})");
    EXPECT_FALSE(claim.busy());
    // Both timers start together, which isolates the shorter one: at 29 s the return still counts
    // as busy, at 30 s it does not.
    claim.frame.visit_started = clock->now_mono();
    claim.frame.return_started = clock->now_mono();
    clock->advance(29s);
    EXPECT_TRUE(claim.busy());
    clock->advance(1s);
    EXPECT_FALSE(claim.busy());  // inside the 300 s visit, yet the return has run out
}

TEST_F(EventMedals, SetEnabledResetsOnlyOnAChange) {
    // The note serves as a marker. It survives enabling what is already enabled and is emptied by
    // a real change, which shows whether a reset took place.
    claim.frame.note = "kept";
    claim.set_enabled(true);
    EXPECT_EQ(claim.frame.note, "kept");
    claim.set_enabled(false);
    EXPECT_EQ(claim.frame.note, "");
    EXPECT_FALSE(claim.enabled());
}

// ---- Gates -------------------------------------------------------------------------------

// One tick on a frame of the given age and epoch, outside the stepper.
StepEvent tick_on(ClaimEventMedals& claim, common::FakeClock& clock, GameState state,
                  common::Duration age, std::uint64_t epoch, std::uint64_t sequence,
                  game_state::AppVisibility visibility = game_state::AppVisibility::foreground) {
    // Goes round the stepper so that the caller chooses the frame's age, epoch and sequence
    // number. The capture time is set back from now by `age`, and the state takes the same time as
    // the frame so that the two agree.
    test::TestFrameSpec spec;
    spec.input_epoch = epoch;
    spec.captured_at = clock.now_mono() - age;
    const auto frame = test::make_test_frame(spec);
    state.frame = game_state::FrameGeometry{1, sequence, 720, 1280};
    state.captured_at = frame->captured_at;
    state.visibility = visibility;
    const std::string device = "SIM123";
    return claim.tick(StepContext{*frame, state, device, false});
}

TEST_F(EventMedals, OnlyAFreshCurrentForegroundFrameIsActedOn) {
    struct Case {
        const char* name;
        common::Duration age;
        std::uint64_t frame_epoch;
        std::uint64_t current_epoch;
        game_state::AppVisibility visibility;
        bool usable;
    };
    const auto fg = game_state::AppVisibility::foreground;
    // The age limit includes its end: 2000 ms passes and 2001 ms does not. The last row has equal
    // epochs on both sides and is still refused, so matching epochs are not enough while a manual
    // gesture holds the input.
    const std::vector<Case> table = {
        {"2.000 s old", 2000ms, 0, 0, fg, true},
        {"2.001 s old", 2001ms, 0, 0, fg, false},
        {"an older epoch", 0ms, 0, 1, fg, false},
        {"in the background", 0ms, 0, 0, game_state::AppVisibility::background, false},
        {"during a manual gesture", 0ms, adb::no_input_epoch, adb::no_input_epoch, fg, false},
    };
    std::uint64_t sequence = 0;
    for (const Case& row : table) {
        // Each row starts from a reset and uses a new sequence number, so the state it checks
        // comes from its own frame and not from the row before.
        claim.reset();
        port->epoch = row.current_epoch;
        tick_on(claim, *clock, game_screen(), row.age, row.frame_epoch, ++sequence, row.visibility);
        EXPECT_EQ(claim.frame.state,
                  row.usable ? "checking_event_notification" : "waiting_for_fresh_screen")
            << row.name;
    }
}

TEST_F(EventMedals, TenSecondsWithoutAUsableFrameInAVisitEndIt) {
    on_the_page(event_page());
    port->epoch = adb::no_input_epoch;  // a manual gesture
    // The last usable frame came at second 0. Frames at seconds 1 to 10 only wait; the eleventh,
    // at second 11 and ten seconds after the first unusable one, ends the visit and starts the
    // cooldown.
    auto events = repeat(event_page(), 10);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(claim.frame.state, "waiting_for_fresh_screen");
    events = repeat(event_page(), 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["reason"],
              "Event screen or capture was interrupted; releasing input and checking again after "
              "cooldown");
    EXPECT_EQ(claim.frame.state, "cooldown");
    EXPECT_EQ(claim.phase, VisitPhase::idle);
}

TEST_F(EventMedals, TheSameFrameActsOnce) {
    // The clock stands still through all three ticks, so the sequence number alone tells a new
    // frame from an old one. Number 1 twice counts as one sighting; number 2 is the second and
    // brings the tap.
    tick_on(claim, *clock, game_screen(), 0ms, 0, 1);
    tick_on(claim, *clock, game_screen(), 0ms, 0, 1);
    EXPECT_TRUE(port->calls.empty());  // the second sighting needs a second frame
    tick_on(claim, *clock, game_screen(), 0ms, 0, 2);
    EXPECT_EQ(actions(*port), (std::vector<std::string>{"Tap(80, 120)"}));
}

TEST_F(EventMedals, ForeignInputEndsTheVisitWithoutReplayingTaps) {
    // The flow has tapped the menu button when the foreign input arrives. The first open-menu
    // frame then gives the recovery event, and the two after it are the sightings needed to tap
    // the close control, which sits where the button was.
    repeat(game_screen(), 2);
    port->foreign_input();
    const auto events = repeat(menu_open(), 3);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0]["reason"],
              "Other input interrupted event claims; returning without replaying reward taps");
    EXPECT_EQ(claim.phase, VisitPhase::returning);
    EXPECT_FALSE(claim.frame.leave.entered_by_flow);
    EXPECT_EQ(actions(*port), (std::vector<std::string>{"Tap(80, 120)", "Tap(80, 120)"}))
        << "only the return closes the menu";
}

TEST_F(EventMedals, AVisitOfThreeHundredSecondsReturns) {
    on_the_page(event_page());
    // The visit began at second 0 and the clock is at 1, so this frame comes at 299 s and the next
    // at 300 s. The limit itself already counts as timed out.
    clock->advance(298s);
    stepper.step(event_page());
    EXPECT_EQ(claim.phase, VisitPhase::on_event_page);
    clock->advance(1s);
    stepper.step(event_page());
    EXPECT_EQ(claim.phase, VisitPhase::returning);
    EXPECT_EQ(claim.frame.note, "Event visit timed out; leaving through current return controls");
}

TEST_F(EventMedals, ThePageMustShowWithinEightWholeSecondsOfTheEntryTap) {
    struct Case {
        common::Duration after;
        bool page;
        std::optional<std::string> reason;
    };
    // The wait is counted in whole seconds: 7900 ms counts as 7 and is still inside, 8 s is not.
    // The second row shows that the open menu still being visible before the limit is no failure,
    // just a longer wait.
    const std::vector<Case> table = {
        {7900ms, true, std::nullopt},
        {7900ms, false, std::nullopt},
        {8s, false, "Entry tap did not open the expected page; returning to the game"},
    };
    for (const Case& row : table) {
        claim.reset();
        port->calls.clear();
        repeat(menu_open(), 1);  // the open menu with a badged entry starts a visit
        repeat(menu_open(), 1);
        // The third frame sends the entry tap: the first starts the visit and the next two are the
        // sightings. step does not move the clock, so `after` is counted exactly from the tap.
        const auto tapped = stepper.step(menu_open());
        ASSERT_TRUE(tapped) << "entry tap";
        clock->advance(row.after);
        const auto event = stepper.step(row.page ? event_page() : menu_open());
        if (row.reason) {
            ASSERT_TRUE(event);
            EXPECT_EQ((*event)["reason"], *row.reason);
        } else {
            EXPECT_FALSE(event);
            // The phase is on_event_page in both cases because it moves on with the tap, not with
            // the page. What tells a confirmed entry from an awaited one is entry_tapped_at, which
            // is emptied once the page shows.
            EXPECT_EQ(claim.phase, VisitPhase::on_event_page);
            EXPECT_EQ(claim.entry_tapped_at.has_value(), !row.page);
        }
        clock->advance(1s);
    }
}

TEST_F(EventMedals, ThePageClosedWhileClaimingReturnsWithoutReplayingTheClaim) {
    claim_tapped(event_page({quest(kQuest, 2, 3)}));
    const auto events = repeat(game_screen(false), 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["reason"],
              "Event page closed; returning without replaying any pending reward tap");
    // The one call is the claim tap sent by claim_tapped. The return adds none, since the game's
    // own screen is already showing.
    EXPECT_EQ(port->calls.size(), 1u);
    repeat(game_screen(false), 1);
    EXPECT_EQ(claim.frame.state, "cooldown");  // the menu closed: back in the game
    EXPECT_EQ(port->calls.size(), 1u);
}

TEST_F(EventMedals, AReturnOfThirtySecondsReleasesInput) {
    on_the_page(event_page());
    claim.recover_event_visit("test");
    // A return control that never holds still is never tapped.
    GameState here = event_page();
    // The return control swings by 10 pixels between frames, too far for two frames in a row to
    // count as sightings of the same control, so the return has nothing it may tap.
    GameState there = event_page();
    there.event_rewards->return_to_game = target_at(310, 1150);
    std::vector<GameState> jittering;
    for (int step = 0; step < 15; ++step) {
        jittering.push_back(here);
        jittering.push_back(there);
    }
    // The return starts at second 1 and these 30 frames fill seconds 1 to 30, the last of them 29
    // s into the return. The single frame after them comes at 30 s and ends it.
    stepper.run(jittering, 1s);
    EXPECT_EQ(claim.phase, VisitPhase::returning);
    EXPECT_TRUE(port->calls.empty());
    repeat(here, 1);
    EXPECT_EQ(claim.phase, VisitPhase::idle);
    EXPECT_EQ(claim.frame.note, "Return navigation timed out; released input");
}

// ---- Idle --------------------------------------------------------------------------------

TEST_F(EventMedals, WithoutABadgeNothingIsTapped) {
    EXPECT_TRUE(repeat(game_screen(false), 3).empty());
    EXPECT_EQ(claim.frame.state, "waiting_for_notification");
    // A missing badge sets no cooldown, unlike an open menu whose entry has no badge. The
    // automation keeps looking at each frame instead of waiting out the check interval.
    EXPECT_FALSE(claim.frame.next_check_at);
    EXPECT_TRUE(port->calls.empty());
    repeat(test::scene_state(Scene::battle), 1);
    EXPECT_EQ(claim.frame.state, "waiting_for_notification");
}

TEST_F(EventMedals, TheBadgedMenuIsTappedOnItsSecondSightingWithinThreePixels) {
    struct Case {
        int dx;
        bool tapped;
    };
    // The shift applies to both axes: 3 pixels still counts as the same button, while 4 makes the
    // second frame a first sighting and sends nothing.
    for (const Case& row : std::vector<Case>{{3, true}, {4, false}}) {
        claim.reset();
        port->calls.clear();
        repeat(game_screen(), 1);
        EXPECT_EQ(claim.frame.state, "checking_event_notification");
        repeat(game_screen(true, row.dx), 1);
        EXPECT_EQ(port->calls.size(), row.tapped ? 1u : 0u) << row.dx;
        if (row.tapped) {
            // The tap goes to where the button was seen last, centre (83, 123), not to the first
            // sighting at (80, 120).
            EXPECT_EQ(actions(*port)[0], "Tap(83, 123)");
            EXPECT_EQ(claim.phase, VisitPhase::menu_tapped);
            EXPECT_TRUE(claim.frame.visit_started);
        }
        clock->advance(1s);
    }
}

TEST_F(EventMedals, AVisitStartsWithoutATapOnAnEventPageAlreadyShowing) {
    repeat(event_page({}, 1200, 7, false), 1);
    EXPECT_EQ(claim.phase, VisitPhase::on_event_page);
    EXPECT_TRUE(claim.frame.visit_started);
    EXPECT_FALSE(claim.frame.leave.entered_by_flow);
    EXPECT_TRUE(port->calls.empty());
    // The visit has begun but the missions tab is not selected, so the tab must be tapped first.
    // That tap does not make the page one opened by the flow: entered_by_flow stays false.
    repeat(event_page({}, 1200, 7, false), 2);
    EXPECT_EQ(actions(*port), (std::vector<std::string>{"Tap(240, 260)"}));  // the missions tab
    EXPECT_FALSE(claim.frame.leave.entered_by_flow);
}

TEST_F(EventMedals, TheOpenMenuWithoutABadgedEntryCoolsDown) {
    repeat(menu_open(false), 1);
    EXPECT_EQ(claim.frame.state, "cooldown");
    ASSERT_TRUE(claim.frame.next_check_at);
    // The cooldown is the default check interval of 300 s counted from the frame, and repeat has
    // since moved the clock by one second, which leaves 299.
    EXPECT_EQ(*claim.frame.next_check_at - clock->now_mono(), 299s);
    EXPECT_FALSE(claim.wants_to_run());
}

TEST_F(EventMedals, AnUnbadgedEntryAfterTheMenuTapClosesTheMenu) {
    repeat(game_screen(), 2);
    // Here the flow opened the menu itself, so it has to close it before cooling down. The first
    // frame finds no badge and turns to the return; the next two are the sightings for the second
    // tap.
    repeat(menu_open(false), 3);
    EXPECT_EQ(actions(*port), (std::vector<std::string>{"Tap(80, 120)", "Tap(80, 120)"}));
    repeat(game_screen(false), 1);
    EXPECT_EQ(claim.frame.state, "cooldown");
}

// ---- Claims ------------------------------------------------------------------------------

TEST(EventQuestChoice, TheFirstClaimableRowInListOrderIsTaken) {
    const SkippedTiers skipped{{"skipped", 1}};
    // One row for each reason to pass a quest over: a tier of zero, a tier above the number of
    // tiers (4 of 3), an empty key, a quest and tier in the skipped set, and no claim control.
    const std::vector<EventQuest> passed_over = {
        quest("tier zero", 0, 3), quest("tier four of three", 4, 3),     quest("", 1, 3),
        quest("skipped", 1, 3),   quest("no claim", 1, 3, std::nullopt),
    };
    EXPECT_EQ(next_claimable_quest(passed_over, skipped), nullptr);
    std::vector<EventQuest> rows = passed_over;
    // This row is on its last tier, 3 of 3, and is still claimable. It wins over the tier 1 row
    // after it, so position in the list decides, not the tier.
    rows.push_back(quest("first", 3, 3));
    rows.push_back(quest("second", 1, 3));
    const EventQuest* taken = next_claimable_quest(rows, skipped);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->key, "first");
    // The guard key joins quest, tier, medals and the total read before the claim, so a change in
    // one of them gives a different key. An unread total is written as None, which keeps it apart
    // from a read one.
    EXPECT_EQ(claim_guard_key(quest(kQuest, 2, 3), 50, 1200),
              "claim:Defeat 50 bosses:2:50:Some(1200)");
    EXPECT_EQ(claim_guard_key(quest(kQuest, 2, 3), 50, std::nullopt),
              "claim:Defeat 50 bosses:2:50:None");
}

TEST_F(EventMedals, TheIntentIsWrittenBeforeTheClaimTap) {
    const GameState page = event_page({quest(kQuest, 2, 3)});
    on_the_page(page);
    repeat(page, 1);
    EXPECT_EQ(claim.frame.state, "claiming_event_medals");
    // Taken before the frame because repeat moves the clock after it; read afterwards it would be
    // one second later than the stored sent_at.
    const std::int64_t tapped_at = wall_secs();
    const auto events = repeat(page, 1);
    ASSERT_EQ(kinds(events), (std::vector<std::string>{"event_medals_action"}));
    EXPECT_EQ(events[0]["action"], "Tap(600, 520)");
    // The record is read once, when the device is first seen, and written before the input goes
    // out. Were the order reversed, a stop between the two would leave a sent tap with no record
    // of it.
    EXPECT_EQ(*store->log,
              (std::vector<std::string>{"read " + kKey, "write " + kKey, "input Tap(600, 520)"}));
    EXPECT_EQ(stored(), R"({"pending":{"before":1200,"key":"Defeat 50 bosses","medals":50,)"
                        R"("sent_at":)" +
                            std::to_string(tapped_at) + R"(,"tier":2,"tiers":3}})");
    EXPECT_EQ(claim.status_snapshot()["pending"]["sent_at"], tapped_at);
}

TEST_F(EventMedals, AFailedIntentWriteSendsNoTap) {
    const GameState page = event_page({quest(kQuest, 2, 3)});
    on_the_page(page);
    // Set after the visit has started, so the load succeeds and the failure hits the write of the
    // intent. The store's own text becomes the reason, and no intent is held in memory for a tap
    // that was not sent.
    store->fail_writes_to(kKey, "database is locked");
    const auto events = repeat(page, 2);
    ASSERT_EQ(kinds(events), (std::vector<std::string>{"event_medals_recovery"}));
    EXPECT_EQ(events[0]["reason"], "database is locked");
    EXPECT_TRUE(port->calls.empty());
    EXPECT_EQ(claim.frame.state, "recovering_screen");
    EXPECT_FALSE(claim.pending);
}

// ---- Proof -------------------------------------------------------------------------------

TEST_F(EventMedals, TheBalanceProvesTheClaimOnTwoSightingsOfTheReturn) {
    claim_tapped(event_page({quest(kQuest, 2, 3)}));
    // The total must grow by exactly the medals claimed: 1200 + 50 = 1250. Two frames are stepped
    // but one event comes back. It names tier 2, the tier that was claimed, though the row already
    // shows tier 3.
    const auto events = repeat(event_page({quest(kQuest, 3, 3)}, 1250), 2);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(json::to_compact_text(events[0]),
              R"({"automation":"claim_event_medals","balance":1250,)"
              R"("event":"event_medals_reward_confirmed","medals":50,"quest":"Defeat 50 bosses",)"
              R"("tier":2})");
    EXPECT_EQ(claim.frame.claims, 1u);
    EXPECT_EQ(claim.medals_claimed, 50u);
    EXPECT_EQ(stored(), R"({"pending":null})");
    EXPECT_EQ(claim.phase, VisitPhase::on_event_page);
    EXPECT_EQ(port->calls.size(), 1u);  // the receipt is only seen, never tapped
}

TEST_F(EventMedals, WhatDoesNotProveTheClaim) {
    struct Case {
        const char* name;
        std::uint32_t tier;
        GameState page;
    };
    // When the total can be read it must match exactly: 1249 and 1300 both fail although the row
    // has moved on to tier 3. When it cannot, the row has to give the proof, and an unchanged row,
    // a different number of tiers or a missing row does not.
    const std::vector<Case> table = {
        {"one medal short", 2, event_page({quest(kQuest, 3, 3)}, 1249)},
        {"too many medals", 2, event_page({quest(kQuest, 3, 3)}, 1300)},
        {"the total unread, the row unchanged", 2, event_page({quest(kQuest, 2, 3)}, std::nullopt)},
        {"the total unread, the next tier of other tiers", 2,
         event_page({quest(kQuest, 3, 4)}, std::nullopt)},
        {"the last tier, total unread, its claim still showing", 3,
         event_page({quest(kQuest, 3, 3)}, std::nullopt)},
        {"the last tier, total unread, the row gone", 3, event_page({}, std::nullopt)},
    };
    for (const Case& row : table) {
        const MedalsPending pending{kQuest, row.tier, 3, 50, 1200, 0};
        MedalsPending unread = pending;
        unread.before.reset();
        // Pairs a page without a readable total with an intent whose own total was unread, so that
        // those rows test the evidence of the quest row and nothing else.
        const MedalsPending& claimed = row.page.event_rewards->medals ? pending : unread;
        EXPECT_FALSE(claim_confirmed(claimed, *row.page.event_rewards)) << row.name;
    }
}

TEST_F(EventMedals, AnUnreadTotalIsProvedByTheNextTierOfTheSameQuest) {
    claim_tapped(event_page({quest(kQuest, 2, 3)}, std::nullopt));
    // Tier 2 of 3 became tier 3 of 3 under the same key, which stands in for the total as proof.
    // The event then carries a null balance instead of a number.
    const auto events = repeat(event_page({quest(kQuest, 3, 3)}, std::nullopt), 2);
    ASSERT_EQ(kinds(events), (std::vector<std::string>{"event_medals_reward_confirmed"}));
    EXPECT_TRUE(events[0]["balance"].is_null());
}

TEST_F(EventMedals, ALastTierWithTheTotalUnreadIsProvedByItsRowWithoutAClaim) {
    claim_tapped(event_page({quest(kQuest, 3, 3)}, std::nullopt));
    // The last tier has no next tier to look for, so the proof is the same row, still tier 3 of 3,
    // with its claim control gone.
    const GameState settled = event_page({quest(kQuest, 3, 3, std::nullopt)}, std::nullopt);
    auto events = repeat(settled, 1);
    EXPECT_TRUE(events.empty()) << "the receipt needs two frames";
    events = repeat(settled, 1);
    ASSERT_EQ(kinds(events), (std::vector<std::string>{"event_medals_reward_confirmed"}));
    EXPECT_EQ(events[0]["tier"], 3);
    // The proven tier joins the skipped set as well. Without that, a row that shows its claim
    // control again would be tapped a second time.
    EXPECT_TRUE(claim.skipped_tiers.contains({kQuest, 3}));
    EXPECT_EQ(stored(), R"({"pending":null})");
    // The row showing its claim again is not claimed again in this visit.
    repeat(event_page({quest(kQuest, 3, 3)}, std::nullopt), 5);
    EXPECT_EQ(claim_taps(*port), 1);
}

TEST_F(EventMedals, NoProofWithinTwentySecondsSkipsThatTierForTheVisitOnly) {
    claim_tapped(event_page({quest(kQuest, 2, 3)}));
    const std::int64_t sent_at = claim.pending->sent_at;
    // Proves nothing by either route: the total grew by 49 instead of 50 and the row is still on
    // tier 2.
    const GameState unchanged = event_page({quest(kQuest, 2, 3)}, 1249);
    std::vector<json::Value> events;
    // The tap went out at wall second 1002, so the frames from 1003 to 1022 are quiet, the last of
    // them exactly 20 s later. The loop ends with the clock at 1023, and the frame stepped there
    // gives up.
    while (wall_secs() <= sent_at + 20) {
        auto step = repeat(unchanged, 1);
        events.insert(events.end(), step.begin(), step.end());
    }
    EXPECT_TRUE(events.empty());
    events = repeat(unchanged, 1);
    ASSERT_EQ(kinds(events), (std::vector<std::string>{"event_medals_recovery"}));
    EXPECT_EQ(events[0]["reason"],
              "A quest claim was not confirmed; skipping that tier for this visit and checking "
              "the remaining quests");
    EXPECT_EQ(stored(), R"({"pending":null})");
    EXPECT_EQ(claim.phase, VisitPhase::on_event_page);

    // The skipped tier is passed over; the same quest's next tier is still claimed.
    repeat(unchanged, 5);
    EXPECT_EQ(claim_taps(*port), 1);
    // Two rows of the same quest: tier 2, which is skipped, and tier 3 at y 700 with its claim
    // centre at (600, 720). A skip is held for the pair of quest and tier, so the second row can
    // still be claimed.
    const GameState next_tier = event_page({quest(kQuest, 2, 3), quest(kQuest, 3, 3, 60, 700)});
    repeat(next_tier, 3);
    EXPECT_EQ(actions(*port).back(), "Tap(600, 720)");

    // A new visit forgets what this one gave up.
    claim.begin_event_visit(clock->now_mono());
    EXPECT_NE(next_claimable_quest(unchanged.event_rewards->quests, claim.skipped_tiers), nullptr);
}

TEST_F(EventMedals, VerifyingWithoutAnIntentRecovers) {
    on_the_page(event_page());
    // The phase is set by hand to reach a state that claim_tapped does not produce, since there
    // the intent is stored along with the move to verifying.
    claim.phase = VisitPhase::verifying;
    const auto events = repeat(event_page(), 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["reason"], "Missing event claim intent");
}

TEST_F(EventMedals, AFailedClearAfterTheProofKeepsTheIntent) {
    claim_tapped(event_page({quest(kQuest, 2, 3)}));
    // The claim is proved, but writing the cleared record fails. The intent stays pending and the
    // claim is not counted: counting waits until the clear has been stored.
    store->fail_writes_to(kKey, "disk full");
    const auto events = repeat(event_page({quest(kQuest, 3, 3)}, 1250), 2);
    ASSERT_EQ(kinds(events), (std::vector<std::string>{"event_medals_recovery"}));
    EXPECT_EQ(events[0]["reason"], "disk full");
    EXPECT_TRUE(claim.pending);
    EXPECT_EQ(claim.frame.claims, 0u);
}

// ---- The list scan -----------------------------------------------------------------------

TEST_F(EventMedals, TheListIsSweptToItsTopThenScannedToItsBottom) {
    on_the_page(event_page({}, 1200, 1));
    // With the frame that started the visit this makes three frames, yet no swipe goes out until
    // the next one. A decision needs three readings of one layout within the running visit.
    repeat(event_page({}, 1200, 1), 2);
    EXPECT_EQ(claim.frame.state, "checking_event_quests");
    EXPECT_TRUE(port->calls.empty()) << "three readings of one layout before a decision";
    repeat(event_page({}, 1200, 1), 1);
    // The finger moves down from y 600 to 920, which pulls the list toward its top. The scan
    // starts there because a page found open may be scrolled to any place.
    EXPECT_EQ(actions(*port), (std::vector<std::string>{"Swipe(60, 600, 60, 920, 350)"}));
    EXPECT_EQ(claim.frame.state, "seeking_first_event_quest");

    // The list moved: another swipe toward the top.
    repeat(event_page({}, 1200, 2), 3);
    EXPECT_EQ(port->calls.size(), 2u);
    // Unmoved twice at the top: the scan turns downward.
    repeat(event_page({}, 1200, 2), 4);
    EXPECT_EQ(actions(*port).back(), "Swipe(60, 920, 60, 600, 350)");
    EXPECT_EQ(claim.frame.state, "scanning_event_quests");
    // Unmoved twice at the bottom: the visit returns.
    repeat(event_page({}, 1200, 2), 4);
    EXPECT_EQ(port->calls.size(), 3u);
    EXPECT_EQ(claim.phase, VisitPhase::returning);
    // Three swipes in all: two toward the top and one toward the bottom. Both directions add to
    // the same count.
    EXPECT_EQ(claim.status_snapshot()["scrolls"], 3);
}

TEST_F(EventMedals, TheSixtyFifthSwipeIsNotSent) {
    on_the_page(event_page({}, 1200, 0));
    std::vector<json::Value> events;
    // Each layout is new, so the top is never found and every three frames ask for one more swipe.
    // Layouts 0 to 63 use up the 64 allowed and layout 64 meets the limit. That takes under 200 s,
    // so the 300 s visit limit plays no part; the bound of 70 just stops the loop if no recovery
    // comes.
    for (std::uint64_t layout = 0; layout < 70 && events.empty(); ++layout) {
        // Swipes give events too, so only the recovery is kept; otherwise the first swipe would
        // end the loop.
        for (const auto& event : repeat(event_page({}, 1200, layout), 3))
            if (event["event"] == "event_medals_recovery")
                events.push_back(event);
    }
    EXPECT_EQ(port->calls.size(), 64u);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["reason"],
              "Event list scan reached its limit; remaining quests will be checked later");
}

// ---- An unreadable screen ----------------------------------------------------------------

TEST_F(EventMedals, AScreenOpenedByTheFlowIsLeftThreeTimesThenGivenUp) {
    opened_by_flow();
    // Drops the two taps that opened the page, so the first call left to check is the first
    // attempt to leave.
    port->calls.clear();
    const common::MonoTime start = clock->now_mono();
    std::vector<std::pair<std::int64_t, std::string>> seen;
    // Steps one frame at a time instead of using repeat, because the second of each tap has to be
    // noted. The first attempt comes after 10 s of unreadable frames, the next two 6 s apart, and
    // after another 6 s, at 28, the flow gives up.
    for (int second = 0; second <= 30; ++second) {
        const std::size_t before = port->calls.size();
        auto event = stepper.step(unknown_screen());
        const auto at = std::chrono::duration_cast<std::chrono::seconds>(clock->now_mono() - start);
        if (port->calls.size() > before)
            seen.emplace_back(at.count(), "leave");
        if (event && (*event)["event"] == "event_medals_recovery")
            seen.emplace_back(at.count(), (*event)["reason"].get<std::string>());
        clock->advance(1s);
    }
    const std::string give_up =
        "Could not leave the Event screen; releasing input. Please check the game";
    EXPECT_EQ(seen, (std::vector<std::pair<std::int64_t, std::string>>{
                        {10, "leave"}, {16, "leave"}, {22, "leave"}, {28, give_up}}));
    EXPECT_EQ(actions(*port)[0], "Tap(660, 60)");
    EXPECT_EQ(claim.frame.state, "cooldown");
}

TEST_F(EventMedals, UnreadableScreensByCase) {
    struct Case {
        const char* name;
        bool by_flow;
        GameState screen;
        int seconds;
        std::string note;
        std::size_t taps;
    };
    // None of the three may tap, each for its own reason: the page was found and not opened by the
    // flow, the game is back on its home scene, or there is no exit control to tap. Eleven frames
    // cover seconds 0 to 10, where the first attempt to leave would fall; home needs just two
    // sightings.
    const std::vector<Case> table = {
        {"not opened by the flow", false, unknown_screen(), 11,
         "Event screen was not recognized and was not opened by this flow; releasing input", 0},
        {"home twice", true, test::scene_state(Scene::home), 2,
         "Event screen is no longer open; back in the game", 0},
        {"no exit control", true, unknown_screen(false), 11,
         "Event screen was not recognized and no exit control is visible; waiting", 0},
    };
    for (const Case& row : table) {
        claim.reset();
        // opened_by_flow compares the complete list of calls, so taps left over from an earlier
        // row would make it fail.
        port->calls.clear();
        if (row.by_flow)
            opened_by_flow();
        else
            on_the_page(event_page());
        // Taken after the page was reached, so the taps that opened it are not counted against the
        // row.
        const std::size_t before = port->calls.size();
        const auto events = repeat(row.screen, row.seconds);
        // These outcomes show up in the note alone. No event is emitted, unlike the recoveries in
        // other tests.
        EXPECT_TRUE(events.empty()) << row.name;
        EXPECT_EQ(claim.frame.note, row.note) << row.name;
        EXPECT_EQ(port->calls.size() - before, row.taps) << row.name;
        clock->advance(1s);
    }
}

// ---- Input replies and capture loss ------------------------------------------------------

TEST_F(EventMedals, ARefusedInputStillMovesThePhaseOn) {
    // An empty error text is still an error text and becomes an empty note. The reply further down
    // has no "error" at all, and then the note says that the result is uncertain.
    port->reply(parsed(R"({"error":"","ok":false})"));
    const auto events = repeat(game_screen(), 2);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["ok"], false);
    EXPECT_EQ(events[0]["error"], "");
    EXPECT_EQ(claim.frame.note, "");
    EXPECT_EQ(claim.phase, VisitPhase::menu_tapped);
    EXPECT_EQ(claim.frame.expected_epoch, port->epoch);  // no "screen_epoch": the current one

    claim.reset();
    port->reply(parsed(R"({"ok":false})"));
    repeat(game_screen(), 2);
    EXPECT_EQ(claim.frame.note, "Input result uncertain; checking current quest");
}

TEST_F(EventMedals, CaptureLostAfterTheEntryTap) {
    // The entry tap goes out on the third frame and the clock is then one second past it. Adding 6
    // s gives 7, still inside the wait; one more gives 8, the same limit that applies while frames
    // keep coming.
    repeat(menu_open(), 3);
    ASSERT_TRUE(claim.entry_tapped_at);
    clock->advance(6s);
    EXPECT_FALSE(claim.on_capture_lost("SIM123", false));
    clock->advance(1s);
    const auto event = claim.on_capture_lost("SIM123", false);
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["reason"],
              "Entry was not confirmed before capture loss; returning when a fresh screen is "
              "available");
    EXPECT_EQ(claim.phase, VisitPhase::returning);
}

// ---- Dry run -----------------------------------------------------------------------------

TEST_F(EventMedals, ADryRunReportsTheSameActionAndWritesNothing) {
    stepper.dry_run = true;
    // The first frame is just a sighting. Each of the three after it reports the menu tap again,
    // because in a dry run nothing moves the phase on and the button stays due.
    auto events = repeat(game_screen(), 4);
    ASSERT_EQ(events.size(), 3u);
    for (const auto& event : events)
        EXPECT_EQ(json::to_compact_text(event),
                  R"x({"action":"Tap(80, 120)","automation":"claim_event_medals","dry_run":true,)x"
                  R"x("event":"event_medals_action","ok":true})x");
    EXPECT_FALSE(claim.frame.visit_started);
    EXPECT_EQ(claim.phase, VisitPhase::idle);
    EXPECT_EQ(claim.frame.state, "dry_run");

    claim.reset();
    const GameState page = event_page({quest(kQuest, 2, 3)});
    // A visit does start in a dry run when the page is already showing, as that takes no tap. The
    // claim is then reported on two of the three frames, with no intent written.
    on_the_page(page);
    events = repeat(page, 3);
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["action"], "Tap(600, 520)");
    claim.reset();
    on_the_page(event_page());
    // Four frames are enough to reach a swipe on an empty list, so a swipe count of zero shows
    // that a dry run does not use up the scan's limit.
    repeat(event_page(), 4);
    EXPECT_EQ(claim.frame.swipes, 0u);
    EXPECT_EQ(store->writes, 0u);
    EXPECT_TRUE(port->calls.empty());
}

// ---- The stored intent at load -----------------------------------------------------------

TEST_F(EventMedals, AStoredIntentResumesForTwentySecondsAndExpiresOtherwise) {
    struct Case {
        std::int64_t sent_offset;
        bool resumes;
    };
    // Offsets in seconds from now: an intent 20 s old resumes, one 21 s old has expired, and one
    // dated a second ahead counts as expired as well.
    for (const Case& row : std::vector<Case>{{-20, true}, {-21, false}, {1, false}}) {
        // The reset makes the automation load the record again, so each row is judged by the
        // intent stored just below and not by what the row before left in memory.
        claim.reset();
        const std::int64_t sent_at = wall_secs() + row.sent_offset;
        store->values[kKey] =
            medals_progress_json(MedalsProgress{MedalsPending{kQuest, 2, 3, 50, 1200, sent_at}});
        // An unknown scene is enough here: the record is read and judged before any page is
        // recognised, and resuming sends no tap.
        repeat(test::scene_state(Scene::unknown), 1);
        if (row.resumes) {
            EXPECT_EQ(claim.phase, VisitPhase::verifying) << row.sent_offset;
            EXPECT_TRUE(claim.frame.visit_started);
            EXPECT_TRUE(claim.pending);
        } else {
            EXPECT_EQ(stored(), R"({"pending":null})") << row.sent_offset;
            EXPECT_EQ(claim.frame.note,
                      "Previous event claim expired; checking current quest controls again");
            EXPECT_FALSE(claim.pending);
        }
    }
    EXPECT_TRUE(port->calls.empty());
}

TEST_F(EventMedals, AFailedClearOfAnExpiredIntentRecovers) {
    store->values[kKey] =
        medals_progress_json(MedalsProgress{MedalsPending{kQuest, 2, 3, 50, 1200, 0}});
    store->fail_writes_to(kKey, "database is locked");
    const auto events = repeat(test::scene_state(Scene::unknown), 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["reason"], "database is locked");
    EXPECT_EQ(claim.frame.state, "recovering_screen");
}

TEST_F(EventMedals, AnUnreadableRecordRecoversOnEveryStepUntilReplaced) {
    store->values[kKey] = json::Value(5);
    // Two frames give two events: a record that cannot be read is not remembered as loaded, so the
    // next step reads it again. This is why replacing it takes effect without a reset.
    auto events = repeat(event_page(), 2);
    ASSERT_EQ(events.size(), 2u);
    for (const auto& event : events)
        EXPECT_EQ(event["reason"],
                  "Invalid event reward checkpoint: invalid type: integer `5`, expected struct "
                  "Progress");
    store->values[kKey] = json::Value(nullptr);  // a stored text that is not JSON
    events = repeat(event_page(), 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["reason"],
              "Invalid event reward checkpoint: invalid type: null, expected struct Progress");

    // A failed read is reported with the store's own text, without the prefix used for a record
    // that was read but made no sense.
    store->fail_reads_of(kKey, "disk I/O error");
    events = repeat(event_page(), 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["reason"], "disk I/O error");
    store->clear_failures();
    store->values.erase(kKey);
    events = repeat(event_page(), 1);
    EXPECT_TRUE(events.empty()) << "no record: no claim";
    // The device's name is held here once its record has loaded, and a missing record counts as
    // loaded with nothing pending.
    EXPECT_EQ(claim.frame.progress_device, "SIM123");
    EXPECT_FALSE(claim.pending);
}

TEST_F(EventMedals, EachDeviceHasItsOwnRecord) {
    // Dated now, so it is one second old when its device is stepped and well inside the 20 s in
    // which an intent resumes.
    store->values["automation.claim_event_medals.progress.other"] =
        medals_progress_json(MedalsProgress{MedalsPending{kQuest, 2, 3, 50, 1200, wall_secs()}});
    repeat(game_screen(false), 1);
    EXPECT_FALSE(claim.pending);
    // Changing the device under a running automation makes it load that device's record. The first
    // step, under SIM123, left the intent of "other" alone.
    stepper.device = "other";
    repeat(test::scene_state(Scene::unknown), 1);
    ASSERT_TRUE(claim.pending);
    EXPECT_EQ(claim.phase, VisitPhase::verifying);
}

}  // namespace
}  // namespace corvane::automations

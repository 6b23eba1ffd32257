// The guild rewards claim stepped as the engine steps it, on a fake clock, the in-memory claim
// store and a scripted input port: the object's settings, status and busy rule, the gates of a
// usable frame and the visit's time-outs, each phase of a visit, the unreadable screen's leave
// taps, the replies of the device link and a dry run.

#include "automations/claims/claim_guild_rewards.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "support/automations/claim_doubles.hpp"
#include "support/game_state/claim_builders.hpp"
#include "support/test_frame.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;
using game_state::GameState;
using game_state::Scene;
using guild_rewards::GuildChest;
using guild_rewards::GuildScreen;
using missions::MissionsScreen;
using missions::RewardState;
using test::target_at;

// Wall time the fixture starts from, in Unix seconds. The timestamps in the stored records below
// are offsets from it: sent_at 1699999970 is kT - 30, 1699999939 is kT - 61, and reset_upper
// 1700262800 is kT + 262800, that is three days (259200) plus one hour (3600). Changing kT without
// them moves those records across the 60 s limit.
constexpr std::int64_t kT = 1'700'000'000;
// The record key ends in the device name, so it has to match the "SIM123" that step_frame and the
// on_capture_lost calls use; otherwise the tests would look at a record the flow does not touch.
const std::string kKey = "automation.claim_guild_rewards.progress.SIM123";

json::Value parsed(const std::string& text) {
    return json::parse_json_value(text).value();
}

std::vector<std::string> kinds(const std::vector<json::Value>& events) {
    std::vector<std::string> out;
    for (const auto& event : events)
        out.push_back(event["event"].get<std::string>());
    return out;
}

// Reduces the port's calls to their text form, "Tap(x, y)", so a test can compare the whole list
// and thereby also prove that no extra tap went out.
std::vector<std::string> actions(const std::vector<test::PortCall>& calls) {
    std::vector<std::string> out;
    for (const auto& call : calls)
        out.push_back(adb::input_action_text(call.action));
    return out;
}

// The menu button at (1000, 100): tapped at (1040, 120).
MissionsScreen menu_button(bool badge) {
    MissionsScreen missions;
    // A target is tapped 40 px right of and 20 px below the corner given to target_at. The
    // expected Tap texts in the tests follow from that offset, so moving a builder's corner means
    // changing them too.
    missions.menu = target_at(1000, 100);
    missions.menu_notification = badge;
    return missions;
}

// The game's screen with its menu button.
GameState game(bool badge = true) {
    return test::with_missions(menu_button(badge), Scene::home);
}

// The open side menu, its close control where the button was, the guild entry at (30, 500)
// (tapped at (70, 520)).
GameState menu_open(bool entry_badge = true) {
    // The open menu keeps the button at the same corner but without its badge. Closing the menu is
    // therefore also Tap(1040, 120), the same text as opening it.
    MissionsScreen missions = menu_button(false);
    missions.menu_open = true;
    GameState state = test::with_missions(missions, Scene::unknown);
    GuildScreen guild;
    guild.entry = target_at(30, 500);
    guild.notification = entry_badge;
    state.guild_rewards = guild;
    return state;
}

// Base reading of the guild with the chat tab selected and no chests, contribution or countdown.
// members() starts from it and switches the selected tab, so both screens share the return control
// at one place.
GuildScreen guild_screen() {
    GuildScreen guild;
    guild.in_guild = true;
    guild.members_tab = target_at(600, 300);  // tapped at (640, 320)
    guild.chat_tab = target_at(200, 300);
    guild.chat_selected = true;
    guild.return_to_game = target_at(60, 2200);  // tapped at (100, 2220)
    return guild;
}

GameState guild_chat() {
    return test::with_guild(guild_screen());
}

// The chest of `milestone`, tapped at (milestone + 40, 1020) when available.
GuildChest chest(std::uint32_t milestone, RewardState state) {
    GuildChest out{milestone, state, std::nullopt};
    // A chest in another state keeps an empty target, so there is no place to tap for a claimed or
    // unknown chest. Milestone 250 gives Tap(290, 1020) and 500 gives Tap(540, 1020).
    if (state == RewardState::available)
        out.target = target_at(static_cast<int>(milestone), 1000);
    return out;
}

// Four chests with one of each kind that matters: 100 is done, 250 can be claimed at the default
// contribution of 300, 500 is available but out of reach at 300, and 750 is unreadable.
std::vector<GuildChest> week_chests() {
    return {chest(100, RewardState::claimed), chest(250, RewardState::available),
            chest(500, RewardState::available), chest(750, RewardState::unknown)};
}

// The defaults describe a screen with one claimable chest: contribution 300 reaches 250, and the
// countdown of 259200 s is three days. Passing std::nullopt stands for a value the reader could
// not get, which is not the same as zero.
GameState members(std::vector<GuildChest> chests = week_chests(),
                  std::optional<std::uint32_t> contribution = 300,
                  std::optional<std::uint64_t> countdown = 259200) {
    GuildScreen guild = guild_screen();
    guild.chat_selected = false;
    guild.members_selected = true;
    guild.chests = std::move(chests);
    guild.contribution = contribution;
    guild.reset_in_secs = countdown;
    return test::with_guild(guild);
}

// The same list once 250 has turned to claimed, which is what proves the claim. 500 stays out of
// reach at contribution 300, so no second tap follows the proof.
GameState members_claimed() {
    return members({chest(100, RewardState::claimed), chest(250, RewardState::claimed),
                    chest(500, RewardState::available), chest(750, RewardState::unknown)});
}

// The reward popup over the guild, its skip control at (500, 1800) (tapped at (540, 1820)).
GameState reward_popup() {
    GuildScreen guild;
    guild.reward_skip = target_at(500, 1800);
    GameState state = test::with_guild(guild, Scene::unknown);
    MissionsScreen missions;
    // The skip control is put in both readings, guild and missions, at the same place. The screen
    // has no return or menu control, so a flow that is returning finds nothing to tap on it.
    missions.reward_skip = guild.reward_skip;
    state.missions = missions;
    return state;
}

// A screen no reader knows, with the exit controls given.
GameState unknown_screen(bool skip, bool back) {
    // Carries no guild reading at all, unlike reward_popup, although its skip sits at the same
    // corner. A skip tap on either screen therefore reads Tap(540, 1820), and the return control
    // reads Tap(100, 2220).
    MissionsScreen missions;
    if (skip)
        missions.reward_skip = target_at(500, 1800);
    if (back)
        missions.return_to_game = target_at(60, 2200);
    return test::with_missions(missions, Scene::unknown);
}

class GuildFlow : public ::testing::Test {
protected:
    GuildFlow() {
        clock->set_wall(common::WallTime{std::chrono::seconds{kT}});
        // Port and store write into one shared log, so a test can check the order of a record
        // write and a tap. With two logs the rule that the write comes first could not be seen.
        port->log = store->log;
        guild.set_enabled(true);
    }

    std::vector<json::Value> run(const std::vector<GameState>& states,
                                 common::Duration between = 1s) {
        return stepper.run(states, between);
    }

    // Steps `state` until the phase is `phase`, at most `limit` frames, 1 s apart.
    std::vector<json::Value> until(GuildPhase phase, const GameState& state, int limit = 6) {
        std::vector<json::Value> events;
        // A phase that is already reached takes no step. The clock also moves after the step that
        // reaches the phase, so the caller continues one second after that step; the time-out
        // tests count this second in.
        for (int i = 0; i < limit && guild.phase() != phase; ++i) {
            if (auto event = stepper.step(state))
                events.push_back(*event);
            clock->advance(1s);
        }
        // The check is made after the loop, so running out of frames shows up as a wrong phase.
        // Being an EXPECT, it does not stop the test, and later failures may only follow from this
        // one.
        EXPECT_EQ(guild.phase(), phase);
        return events;
    }

    // Menu, entry and members tab: the visit stands on the members tab.
    void reach_members_tab() {
        until(GuildPhase::menu_tapped, game());
        until(GuildPhase::entering_guild, menu_open());
        until(GuildPhase::in_guild, guild_chat());
        until(GuildPhase::members_tab, members());
        port->calls.clear();
        store->log->clear();
    }

    // One frame that is not the stepper's: its age, epoch and visibility as given.
    StepEvent step_frame(GameState state, common::Duration age, std::uint64_t epoch,
                         game_state::AppVisibility visibility) {
        test::TestFrameSpec spec;
        spec.device = "SIM123";
        spec.input_epoch = epoch;
        spec.captured_at = clock->now_mono() - age;
        const auto frame = test::make_test_frame(spec);
        // Draws its frame number from the stepper's own counter, so frames built here and frames
        // from stepper.step form one rising sequence and can be mixed within a test.
        state.frame = game_state::FrameGeometry{1, ++stepper.frames, spec.width, spec.height};
        state.captured_at = frame->captured_at;
        state.visibility = visibility;
        return guild.tick(StepContext{*frame, state, stepper.device, stepper.dry_run});
    }

    std::shared_ptr<common::FakeClock> clock = std::make_shared<common::FakeClock>();
    std::shared_ptr<test::ScriptedInputPort> port = std::make_shared<test::ScriptedInputPort>();
    std::shared_ptr<test::RecordingClaimStore> store =
        std::make_shared<test::RecordingClaimStore>();
    // Member order matters here: the claim is built from clock, port and store, and the stepper
    // holds the claim, so each has to be declared after the things it uses.
    ClaimGuildRewards guild{clock, port, store};
    test::ClaimStepper stepper{guild, clock, *port};
};

// ---- the object ----

TEST_F(GuildFlow, SchemaAndSettingsKeepTheirRangesAndIgnoreWhatIsNotANumber) {
    EXPECT_EQ(guild.id(), "claim_guild_rewards");
    EXPECT_EQ(guild.description(), "Claims Guild reward chests.");
    EXPECT_EQ(json::to_compact_text(guild.settings_schema()),
              R"j([{"key":"check_interval_secs","label":"Guild check cooldown (s)","max":3600,)j"
              R"("min":30,"step":30,"type":"number","value":300.0},)"
              R"j({"key":"action_interval_secs","label":"Delay between actions (s)","max":10,)j"
              R"("min":0.5,"step":0.5,"type":"number","value":1.0}])");
    struct Case {
        std::string patch;
        double check;
        double action;
    };
    // The rows build on one another, because the same object takes every patch. The 10 in the
    // third row comes from the second: a string and a bool are ignored and leave the earlier
    // values. Out-of-range numbers are clamped, 5 to 30 and 4000.5 to 3600, while null, an unknown
    // key and an empty patch change nothing.
    const std::vector<Case> table = {
        {R"({"check_interval_secs":5})", 30, 1},
        {R"({"action_interval_secs":20})", 30, 10},
        {R"({"check_interval_secs":"600","action_interval_secs":true})", 30, 10},
        {R"({"check_interval_secs":4000.5,"action_interval_secs":0.1})", 3600, 0.5},
        {"{}", 3600, 0.5},
        {R"({"check_interval_secs":null,"other":1})", 3600, 0.5},
    };
    for (const Case& c : table) {
        guild.apply_settings(parsed(c.patch));
        EXPECT_EQ(guild.frame().settings.check_interval_secs, c.check) << c.patch;
        EXPECT_EQ(guild.frame().settings.action_interval_secs, c.action) << c.patch;
    }
}

// The record is put into the store after the object exists, so the pending value in the status
// proves that it was read on the first step. Disabling drops the copy in memory and leaves the
// record alone.
TEST_F(GuildFlow, StatusShowsTheStoredIntentAndEnablingAgainReadsItAgain) {
    EXPECT_EQ(json::to_compact_text(guild.status_snapshot()),
              R"({"note":"","pending":null,"rewards":0,"state":"scanning"})");
    store->values[kKey] = parsed(
        R"({"pending":{"abandoned":true,"milestone":250,"reset_upper":1,"sent_at":2,"skip_sent":false}})");
    stepper.step(game(false));
    EXPECT_EQ(
        json::to_compact_text(guild.status_snapshot()["pending"]),
        R"({"abandoned":true,"milestone":250,"reset_upper":1,"sent_at":2,"skip_sent":false})");

    guild.set_enabled(true);  // unchanged: no reset
    EXPECT_TRUE(guild.pending());
    guild.set_enabled(false);
    EXPECT_FALSE(guild.pending());
    EXPECT_FALSE(guild.wants_to_run());
    guild.set_enabled(true);
    EXPECT_TRUE(guild.wants_to_run());
    // The record is changed while nothing is loaded. Had the second enabling kept the old copy,
    // pending() would still show milestone 250; the empty result and the second read in the log
    // prove a fresh load.
    store->values[kKey] = parsed(R"({"pending":null})");
    stepper.step(game(false));
    EXPECT_FALSE(guild.pending());
    EXPECT_EQ(store->log->size(), 2u);  // read, read
}

// No step is made while the clock moves, so busy() has to work the answer out from the clock
// itself. At 29 s of returning it still holds, at 30 s it ends, although the phase has not been
// changed by a frame.
TEST_F(GuildFlow, BusyEndsOnceTheReturnHasRunThirtySeconds) {
    EXPECT_FALSE(guild.busy());
    until(GuildPhase::menu_tapped, game());
    EXPECT_TRUE(guild.busy());
    stepper.step(game());  // the menu did not open: the return begins
    ASSERT_EQ(guild.phase(), GuildPhase::returning);
    clock->advance(29s);
    EXPECT_TRUE(guild.busy());
    clock->advance(1s);
    EXPECT_FALSE(guild.busy());  // the visit is younger than 120 s, yet the return has run out
}

// ---- gates and time-outs ----

TEST_F(GuildFlow, FramesThatAreNotCurrentWaitForAFreshScreen) {
    reach_members_tab();
    const std::uint64_t epoch = port->current_input_epoch();
    struct Case {
        const char* name;
        common::Duration age;
        std::uint64_t frame_epoch;
        std::uint64_t current_epoch;
        game_state::AppVisibility visibility;
    };
    // Each row breaks one condition and keeps the others good. The last row has equal epochs on
    // the frame and the port, so it shows that a match is not enough when the value is
    // no_input_epoch.
    const std::vector<Case> table = {
        {"2.001 s old", 2001ms, epoch, epoch, game_state::AppVisibility::foreground},
        {"an older epoch", 0s, epoch - 1, epoch, game_state::AppVisibility::foreground},
        {"in the background", 0s, epoch, epoch, game_state::AppVisibility::background},
        {"a manual gesture", 0s, adb::no_input_epoch, adb::no_input_epoch,
         game_state::AppVisibility::foreground},
    };
    for (const Case& c : table) {
        port->epoch = c.current_epoch;
        // The same frame is given twice because two sightings would be enough for a tap. The guard
        // count of 0 afterwards shows that an unusable frame does not even count as the first
        // sighting.
        EXPECT_FALSE(step_frame(members(), c.age, c.frame_epoch, c.visibility)) << c.name;
        EXPECT_FALSE(step_frame(members(), c.age, c.frame_epoch, c.visibility)) << c.name;
        EXPECT_EQ(guild.frame().state, "waiting_for_fresh_screen") << c.name;
        EXPECT_EQ(guild.frame().guard.count(), 0u) << c.name;
    }
    EXPECT_TRUE(port->calls.empty());
    EXPECT_FALSE(store->values.contains(kKey));  // no intent written
    port->epoch = epoch;
    // A first sighting, so the state changes but no event comes yet. It also shows that the
    // refused frames before it left no count behind, since a second sighting would have tapped the
    // chest.
    EXPECT_FALSE(step_frame(members(), 2000ms, epoch, game_state::AppVisibility::foreground));
    EXPECT_EQ(guild.frame().state, "claiming_guild_chest");  // exactly 2 s old is usable
}

// The three calls stand at 0, 7 and 8 s of the loss. Ending the visit gives no event, so the
// outcome is read from note, state and phase. The chest tap was sent but not proven, hence the
// record is kept and marked abandoned instead of being deleted.
TEST_F(GuildFlow, LostCaptureForEightSecondsEndsTheVisitAndAbandonsTheIntent) {
    reach_members_tab();
    until(GuildPhase::verifying, members());
    clock->advance(2s);
    EXPECT_FALSE(guild.on_capture_lost("SIM123", false));
    clock->advance(7s);
    EXPECT_FALSE(guild.on_capture_lost("SIM123", false));
    clock->advance(1s);
    EXPECT_FALSE(guild.on_capture_lost("SIM123", false));
    EXPECT_EQ(guild.frame().note,
              "Guild screen or capture was interrupted; released navigation and will recheck");
    EXPECT_EQ(guild.frame().state, "cooldown");
    EXPECT_EQ(guild.phase(), GuildPhase::idle);
    EXPECT_TRUE(store->values[kKey]["pending"]["abandoned"].get<bool>());
}

// Before the guild has been confirmed, a lost capture takes another way out than in the test
// above: an event and the returning phase instead of a silent cooldown. The calls come 7 s and 8 s
// after the entry tap, and the second one crosses the limit.
TEST_F(GuildFlow, ALostCaptureAfterTheEntryTapRecovers) {
    until(GuildPhase::menu_tapped, game());
    until(GuildPhase::entering_guild, menu_open());  // a second after the entry tap
    clock->advance(6s);
    EXPECT_FALSE(guild.on_capture_lost("SIM123", false));
    clock->advance(1s);
    const auto event = guild.on_capture_lost("SIM123", false);
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["reason"],
              "Entry was not confirmed before capture loss; returning when a fresh screen is "
              "available");
    EXPECT_EQ(guild.phase(), GuildPhase::returning);
}

// Three popup frames would be enough for a skip tap, as two sightings suffice. After input from
// elsewhere the flow no longer knows what its taps would hit, so the chest tap from before stays
// the single call, skip_sent stays false and one recovery event is reported.
TEST_F(GuildFlow, AForeignInputAbandonsTheIntentAndReplaysNothing) {
    reach_members_tab();
    until(GuildPhase::verifying, members());
    port->foreign_input();
    const auto events = run({reward_popup(), reward_popup(), reward_popup()});
    ASSERT_EQ(kinds(events), std::vector<std::string>{"guild_rewards_recovery"});
    EXPECT_EQ(events[0]["reason"],
              "Other input interrupted Guild rewards; pending chest/Skip inputs will not be "
              "replayed");
    EXPECT_EQ(actions(port->calls), std::vector<std::string>{"Tap(290, 1020)"});
    EXPECT_TRUE(store->values[kKey]["pending"]["abandoned"].get<bool>());
    EXPECT_FALSE(store->values[kKey]["pending"]["skip_sent"].get<bool>());
    EXPECT_EQ(guild.phase(), GuildPhase::returning);
}

TEST_F(GuildFlow, AVisitOfTwoMinutesLeavesThroughTheReturnControls) {
    reach_members_tab();
    // Contribution unread: nothing to claim, the chests are listed in part, so it waits.
    const GameState unread = members({chest(100, RewardState::claimed)}, std::nullopt);
    // Ten frames at one and the same time show that waiting does not turn into a return by
    // counting frames. Only the age of the visit ends it below.
    for (int i = 0; i < 10; ++i)
        stepper.step(unread);
    EXPECT_EQ(guild.frame().state, "waiting_for_readable_guild_chests");
    const common::MonoTime started = *guild.frame().visit_started;
    // Places the clock exactly 1 ms before the visit is 120 s old, whatever reach_members_tab has
    // used up. The next millisecond tips it, so the limit itself already counts as timed out.
    clock->advance(started + 120s - clock->now_mono() - 1ms);
    stepper.step(unread);
    EXPECT_EQ(guild.phase(), GuildPhase::members_tab);
    clock->advance(1ms);
    stepper.step(unread);
    EXPECT_EQ(guild.phase(), GuildPhase::returning);
    EXPECT_EQ(guild.frame().note, "Guild visit timed out; leaving through current return controls");
    run({unread, unread});
    EXPECT_EQ(actions(port->calls), std::vector<std::string>{"Tap(100, 2220)"});
}

// The age of the entry tap is cut to whole seconds. The helper leaves 1 s on the clock, so 6.9 s
// more make 7.9 s, which counts as 7 and passes; in the second half 7 s more make 8 and the flow
// returns.
TEST_F(GuildFlow, TheGuildMustShowWithinEightWholeSecondsOfTheEntryTap) {
    until(GuildPhase::menu_tapped, game());
    until(GuildPhase::entering_guild, menu_open());  // a second after the entry tap
    clock->advance(6900ms);
    EXPECT_FALSE(stepper.step(menu_open()));
    EXPECT_EQ(guild.phase(), GuildPhase::entering_guild);
    EXPECT_FALSE(stepper.step(guild_chat()));  // seen at 7.9 s: the visit goes on
    EXPECT_EQ(guild.phase(), GuildPhase::in_guild);

    // Starts a second visit on the same object, so that the limit can be crossed with the same
    // steps as before and just the waiting time differs.
    guild.reset();
    until(GuildPhase::menu_tapped, game());
    until(GuildPhase::entering_guild, menu_open());
    clock->advance(7s);
    const auto event = stepper.step(menu_open());
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["reason"],
              "Entry tap did not open the expected page; returning to the game");
    EXPECT_EQ(guild.phase(), GuildPhase::returning);
}

TEST_F(GuildFlow, AReturnOfThirtySecondsReleasesInput) {
    until(GuildPhase::menu_tapped, game());
    stepper.step(game());  // the menu did not open
    ASSERT_EQ(guild.phase(), GuildPhase::returning);
    const GameState stuck = menu_open();  // the close control moves every frame
    for (int i = 0; i < 29; ++i) {
        GameState moved = stuck;
        // The corner switches between 1000 and 1010, further than the guard tolerates between two
        // sightings. The close tap is therefore not confirmed and the flow stays in the returning
        // phase until its time runs out.
        moved.missions->menu->bounds.x += (i % 2) * 10;
        stepper.step(moved);
        clock->advance(1s);
    }
    EXPECT_EQ(guild.phase(), GuildPhase::returning);
    // The loop has made 29 steps of one second since the return began, so this is second 30.
    // Giving up raises no event, hence the check of note and state.
    clock->advance(1s);
    EXPECT_FALSE(stepper.step(stuck));
    EXPECT_EQ(guild.frame().note, "Return navigation timed out; released input");
    EXPECT_EQ(guild.frame().state, "cooldown");
    EXPECT_EQ(guild.phase(), GuildPhase::idle);
}

// ---- idle and entry ----

TEST_F(GuildFlow, NoBadgeStartsNothing) {
    stepper.step(game(false));
    const std::string state = guild.frame().state;
    run({game(false), game(false), menu_open(false)});
    EXPECT_EQ(guild.frame().state, state);
    EXPECT_EQ(guild.phase(), GuildPhase::idle);
    EXPECT_FALSE(guild.frame().visit_started);
    EXPECT_FALSE(guild.frame().next_check_at);
    EXPECT_TRUE(port->calls.empty());
}

// The corner goes from (1000, 100) to (1004, 100) to (1003, 103). The tap lands at (1043, 123), so
// it uses the newest position and not the one first seen. The visit starts with the tap; a first
// sighting alone leaves visit_started empty.
TEST_F(GuildFlow, TheBadgedMenuIsTappedOnceSeenTwiceAtNearlyOnePlace) {
    EXPECT_FALSE(stepper.step(game()));
    EXPECT_EQ(guild.frame().state, "confirming_menu_notification");
    EXPECT_FALSE(guild.frame().visit_started);
    GameState moved = game();
    moved.missions->menu->bounds.x += 4;  // 4 px away: counted again from one
    EXPECT_FALSE(stepper.step(moved));
    moved.missions->menu->bounds.x -= 1;
    moved.missions->menu->bounds.y += 3;  // 3 px in both axes: the second sighting
    const auto event = stepper.step(moved);
    ASSERT_TRUE(event);
    EXPECT_EQ(json::to_compact_text(*event),
              R"j({"action":"Tap(1043, 123)","automation":"claim_guild_rewards","dry_run":false,)j"
              R"("error":null,"event":"guild_rewards_action","ok":true})");
    EXPECT_EQ(guild.phase(), GuildPhase::menu_tapped);
    EXPECT_TRUE(guild.frame().visit_started);
    EXPECT_TRUE(guild.frame().leave.entered_by_flow);
}

// With the guild already on the screen there is no tap of the flow's own to vouch for it, so
// entered_by_flow stays false. That flag later decides whether an unreadable screen may be tapped
// away or is simply released.
TEST_F(GuildFlow, AGuildAlreadyShowingStartsAVisitWithoutATap) {
    stepper.step(guild_chat());
    EXPECT_EQ(guild.phase(), GuildPhase::entering_guild);
    EXPECT_TRUE(guild.frame().visit_started);
    EXPECT_FALSE(guild.frame().leave.entered_by_flow);
    stepper.step(guild_chat());
    EXPECT_EQ(guild.phase(), GuildPhase::in_guild);
    EXPECT_TRUE(port->calls.empty());
}

// One frame of the open menu without a badged entry is enough to start returning. The next two
// confirm and tap the button to close it, and the game frame ends the visit. The cooldown is the
// default check interval of 300 s, and wants_to_run() turns true by the clock alone.
TEST_F(GuildFlow, AnOpenMenuWithoutABadgedEntryIsClosedThenTheVisitCoolsDown) {
    until(GuildPhase::menu_tapped, game());
    stepper.step(menu_open(false));
    EXPECT_EQ(guild.phase(), GuildPhase::returning);
    run({menu_open(false), menu_open(false), game(false)});
    EXPECT_EQ(actions(port->calls), (std::vector<std::string>{"Tap(1040, 120)", "Tap(1040, 120)"}));
    EXPECT_EQ(guild.phase(), GuildPhase::idle);
    EXPECT_EQ(guild.frame().state, "cooldown");
    EXPECT_FALSE(guild.wants_to_run());
    clock->advance(300s);
    EXPECT_TRUE(guild.wants_to_run());
}

// The paired steps are made without moving the clock, which shows that a confirmation counts
// frames and not time. The exact call list also proves that entry and tab are tapped once each.
TEST_F(GuildFlow, EntryAndMembersTabAreTappedEachOnceSeenTwice) {
    until(GuildPhase::menu_tapped, game());
    stepper.step(menu_open());
    EXPECT_EQ(guild.frame().state, "opening_guild");
    stepper.step(menu_open());
    EXPECT_EQ(guild.phase(), GuildPhase::entering_guild);
    until(GuildPhase::in_guild, guild_chat());
    stepper.step(guild_chat());
    EXPECT_EQ(guild.frame().state, "opening_guild_members");
    stepper.step(guild_chat());
    clock->advance(1s);
    until(GuildPhase::members_tab, members());
    EXPECT_EQ(guild.phase(), GuildPhase::members_tab);
    EXPECT_EQ(actions(port->calls),
              (std::vector<std::string>{"Tap(1040, 120)", "Tap(70, 520)", "Tap(640, 320)"}));
}

// ---- chests ----

TEST_F(GuildFlow, ChestsAreTappedOnlyWhenAvailableAndReached) {
    using C = std::vector<GuildChest>;
    struct Case {
        const char* name;
        C chests;
        std::optional<std::uint32_t> contribution;
        std::optional<std::uint32_t> tapped;
    };
    const C all = week_chests();
    const std::vector<Case> table = {
        {"300 reaches 250, not 500", all, 300, 250},
        {"250 exactly", all, 250, 250},
        {"below every available one", all, 249, std::nullopt},
        {"no contribution", all, std::nullopt, std::nullopt},
        {"an unknown milestone", C{chest(300, RewardState::available)}, 1000, std::nullopt},
        {"list order", C{chest(500, RewardState::available), chest(250, RewardState::available)},
         800, 500},
    };
    for (const Case& c : table) {
        const GuildChest* next = next_guild_milestone(c.chests, c.contribution);
        // The result points into c.chests and is null when nothing qualifies, so it is turned into
        // an optional milestone before the comparison. The pointer must not outlive the vector.
        EXPECT_EQ(next ? std::optional(next->milestone) : std::nullopt, c.tapped) << c.name;
    }
}

// If the tap went out first and the process ended before the write, a later run would find no
// trace of it and could tap the chest again. The shared log proves the order. With the countdown
// of 259200 s, reset_upper becomes now + 259200 + 3600, which is now + 262800.
TEST_F(GuildFlow, TheIntentIsWrittenBeforeTheChestTap) {
    reach_members_tab();
    EXPECT_FALSE(stepper.step(members()));
    EXPECT_EQ(guild.frame().state, "claiming_guild_chest");
    const std::int64_t now = guild_unix_seconds(clock->now_wall());
    const auto event = stepper.step(members());
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["action"], "Tap(290, 1020)");
    EXPECT_EQ(*store->log, (std::vector<std::string>{"write " + kKey, "input Tap(290, 1020)"}));
    EXPECT_EQ(json::to_compact_text(store->values[kKey]),
              R"({"pending":{"abandoned":false,"milestone":250,"reset_upper":)" +
                  std::to_string(now + 262800) + R"(,"sent_at":)" + std::to_string(now) +
                  R"(,"skip_sent":false}})");
    EXPECT_EQ(guild.phase(), GuildPhase::verifying);
}

// Without a countdown reset_upper is now plus 8 * 86400 = 691200 s, with no extra hour added. The
// capture has to exist before the steps to see the warning. Two frames lack the countdown, yet a
// single line is logged.
TEST_F(GuildFlow, AChestWithoutACountdownFallsBackToEightDaysWithOneWarning) {
    common::LogCapture log;
    reach_members_tab();
    const std::int64_t now = guild_unix_seconds(clock->now_wall()) + 1;  // the second sighting
    run({members(week_chests(), 300, std::nullopt), members(week_chests(), 300, std::nullopt)});
    EXPECT_EQ(store->values[kKey]["pending"]["reset_upper"], now + 691200);
    const auto lines = log.lines_of("app_lib::automations::claim_guild_rewards");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, common::LogLevel::warn);
}

// A tap without a record could not be recognised later, so a failed write cancels the tap. The
// intent is dropped from memory too, and the store's own error text becomes the reason of the
// event.
TEST_F(GuildFlow, AFailedIntentWriteSendsNoTap) {
    reach_members_tab();
    store->fail_write_number(1, "database is locked");
    const auto events = run({members(), members()});
    ASSERT_EQ(kinds(events), std::vector<std::string>{"guild_rewards_recovery"});
    EXPECT_EQ(events[0]["reason"], "database is locked");
    EXPECT_TRUE(port->calls.empty());
    EXPECT_FALSE(guild.pending());
    EXPECT_EQ(guild.phase(), GuildPhase::returning);
}

// The list holds all four chests, so an unread contribution means that nothing can be claimed, and
// two still frames end the stay. The shortened list in the two-minute test has the same missing
// contribution but waits.
TEST_F(GuildFlow, NothingLeftToClaimReturnsOnceTheReturnControlStandsStill) {
    reach_members_tab();
    const GameState none = members(week_chests(), std::nullopt);
    stepper.step(none);
    EXPECT_EQ(guild.phase(), GuildPhase::members_tab);
    stepper.step(none);
    EXPECT_EQ(guild.phase(), GuildPhase::returning);
    EXPECT_TRUE(port->calls.empty());
}

// Both chests shown are claimed, but two of the four milestones are missing from the list. Leaving
// now could skip a claimable chest, so the flow stays on the tab.
TEST_F(GuildFlow, APartlyReadListWaits) {
    reach_members_tab();
    run({members({chest(100, RewardState::claimed), chest(250, RewardState::claimed)}, 300),
         members({chest(100, RewardState::claimed), chest(250, RewardState::claimed)}, 300)});
    EXPECT_EQ(guild.frame().state, "waiting_for_readable_guild_chests");
    EXPECT_EQ(guild.phase(), GuildPhase::members_tab);
}

TEST_F(GuildFlow, TwoReachedChestsAreClaimedInListOrderEachAfterTheLastProof) {
    reach_members_tab();
    const std::vector<GuildChest> both{
        chest(100, RewardState::claimed), chest(250, RewardState::available),
        chest(500, RewardState::available), chest(750, RewardState::unknown)};
    const std::vector<GuildChest> first{
        chest(100, RewardState::claimed), chest(250, RewardState::claimed),
        chest(500, RewardState::available), chest(750, RewardState::unknown)};
    // Frames 1 and 2 tap 250, frames 3 and 4 prove it, frames 5 and 6 tap 500. The second intent
    // can be written because the proof has emptied the record. 750 is within reach of 800 but
    // unknown, so it has no target and is not tapped.
    const auto events = run({members(both, 800), members(both, 800), members(first, 800),
                             members(first, 800), members(first, 800), members(first, 800)});
    EXPECT_EQ(kinds(events),
              (std::vector<std::string>{"guild_rewards_action", "guild_reward_confirmed",
                                        "guild_rewards_action"}));
    EXPECT_EQ(actions(port->calls), (std::vector<std::string>{"Tap(290, 1020)", "Tap(540, 1020)"}));
    EXPECT_EQ(store->values[kKey]["pending"]["milestone"], 500);
}

// The record is 61 s old at the start, too old to resume its verification, and its reset lies
// ahead, so it is not released either. An open intent blocks the whole list and not just its own
// milestone, because its outcome is unknown.
TEST_F(GuildFlow, AStoredIntentBlocksEveryChest) {
    store->values[kKey] =
        parsed(R"({"pending":{"abandoned":false,"milestone":250,"reset_upper":1700262800,)"
               R"("sent_at":1699999939,"skip_sent":false}})");
    reach_members_tab();
    stepper.step(members());
    EXPECT_EQ(guild.phase(), GuildPhase::returning);
    EXPECT_EQ(guild.frame().note,
              "Previous Guild chest result remains uncertain; leaving it untouched");
    run({members(), members()});
    EXPECT_EQ(actions(port->calls), std::vector<std::string>{"Tap(100, 2220)"});
}

// ---- verifying ----

TEST_F(GuildFlow, TheSkipIsTappedOnceThenTheClaimIsProvenAndCounted) {
    reach_members_tab();
    until(GuildPhase::verifying, members());
    store->log->clear();
    stepper.step(reward_popup());
    EXPECT_EQ(guild.frame().state, "awaiting_guild_reward");
    const auto events =
        run({reward_popup(), reward_popup(), reward_popup(), members_claimed(), members_claimed()});
    EXPECT_EQ(guild.frame().state, "verifying_guild_chest");
    ASSERT_EQ(kinds(events),
              (std::vector<std::string>{"guild_rewards_action", "guild_reward_confirmed"}));
    EXPECT_EQ(events[0]["action"], "Tap(540, 1820)");
    EXPECT_EQ(json::to_compact_text(events[1]),
              R"({"automation":"claim_guild_rewards","event":"guild_reward_confirmed",)"
              R"("milestone":250})");
    EXPECT_EQ(*store->log,
              (std::vector<std::string>{"write " + kKey, "input Tap(540, 1820)", "write " + kKey}));
    EXPECT_EQ(json::to_compact_text(store->values[kKey]), R"({"pending":null})");
    EXPECT_EQ(guild.rewards(), 1u);
    EXPECT_EQ(guild.phase(), GuildPhase::members_tab);
}

// The record is 70 s old at kT, past the 60 s within which a proof counts as this flow's claim.
// Its reset lies days ahead, so it is the claimed chest that clears it and not the reset rule. The
// reward may have been taken in some other way, so the counter stays at 0.
TEST_F(GuildFlow, AProofAfterSixtySecondsOrOfAnAbandonedIntentClearsItWithoutAnEvent) {
    for (const bool abandoned : {false, true}) {
        store->values[kKey] = parsed(
            std::string(R"({"pending":{"abandoned":)") + (abandoned ? "true" : "false") +
            R"(,"milestone":250,"reset_upper":1700262800,"sent_at":1699999930,"skip_sent":true}})");
        guild.reset();
        const auto events = run({members_claimed(), members_claimed(), members_claimed()});
        EXPECT_TRUE(kinds(events).empty()) << abandoned;
        EXPECT_EQ(json::to_compact_text(store->values[kKey]), R"({"pending":null})");
        EXPECT_EQ(guild.rewards(), 0u);
    }
}

// If the subtraction wrapped around, the age would come out negative, look younger than 60 s and
// be counted as a claim. The record must be cleared without an event, just like any other old one.
TEST_F(GuildFlow, AProofOfAnIntentSentAtTheFarPastIsNoClaim) {
    // A damaged record: the age of these overflows a 64-bit subtraction from now.
    for (const char* sent_at : {"-9223372036854775808", "-9223372036854775000"}) {
        SCOPED_TRACE(sent_at);
        store->values[kKey] =
            parsed(std::string(R"({"pending":{"abandoned":false,"milestone":250,)") +
                   R"("reset_upper":1700262800,"sent_at":)" + sent_at + R"(,"skip_sent":true}})");
        guild.reset();
        const auto events = run({members_claimed(), members_claimed(), members_claimed()});
        EXPECT_TRUE(kinds(events).empty());
        EXPECT_EQ(json::to_compact_text(store->values[kKey]), R"({"pending":null})");
        EXPECT_EQ(guild.rewards(), 0u);
    }
}

TEST_F(GuildFlow, AClaimUnprovenAfterSixtySecondsIsAbandoned) {
    reach_members_tab();
    until(GuildPhase::verifying, members());
    const std::int64_t sent_at = store->values[kKey]["pending"]["sent_at"].get<std::int64_t>();
    // Sets the wall time directly, so the age of the claim grows without steps in between. Exactly
    // 60 s is still in time and 61 s is not. The second popup frame would otherwise confirm the
    // skip, but the age check comes first.
    clock->set_wall(common::WallTime{std::chrono::seconds{sent_at + 60}});
    EXPECT_FALSE(stepper.step(reward_popup()));
    EXPECT_EQ(guild.phase(), GuildPhase::verifying);
    clock->set_wall(common::WallTime{std::chrono::seconds{sent_at + 61}});
    const auto event = stepper.step(reward_popup());
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["reason"],
              "Guild claim was not confirmed; leaving chest and unrelated popup inputs untouched");
    EXPECT_TRUE(store->values[kKey]["pending"]["abandoned"].get<bool>());
    EXPECT_EQ(guild.phase(), GuildPhase::returning);
}

// A record 30 s old takes the flow straight to verification from the popup, with no badge or menu
// needed, and the single call shows that the chest is not tapped again. At 61 s the same popup is
// left alone and the flow stays idle, since it may not belong to this claim.
TEST_F(GuildFlow, AYoungStoredIntentResumesItsVerificationOnly) {
    store->values[kKey] =
        parsed(R"({"pending":{"abandoned":false,"milestone":250,"reset_upper":1700262800,)"
               R"("sent_at":1699999970,"skip_sent":false}})");
    const auto events = run({reward_popup(), reward_popup(), members_claimed(), members_claimed()});
    EXPECT_EQ(kinds(events),
              (std::vector<std::string>{"guild_rewards_action", "guild_reward_confirmed"}));
    EXPECT_EQ(actions(port->calls), std::vector<std::string>{"Tap(540, 1820)"});

    store->values[kKey] =
        parsed(R"({"pending":{"abandoned":false,"milestone":250,"reset_upper":1700262800,)"
               R"("sent_at":1699999939,"skip_sent":false}})");
    guild.reset();
    port->calls.clear();
    run({reward_popup(), reward_popup(), reward_popup()});
    EXPECT_EQ(guild.phase(), GuildPhase::idle);
    EXPECT_TRUE(port->calls.empty());
}

TEST_F(GuildFlow, TheResetReleasesAStoredIntentOnTheMembersTab) {
    // Tapped at T with the countdown at three days: released once the shown countdown points past
    // that reset by more than an hour.
    struct Case {
        std::int64_t now;
        std::optional<std::uint64_t> countdown;
        bool released;
    };
    // The record's reset_upper is T + 262800 and has to be passed: at that very second even a long
    // countdown releases nothing. One second later 3599 s on the countdown is too short and 3600 s
    // is enough. Without a countdown another day is waited, again until strictly past it.
    const std::vector<Case> table = {
        {kT + 262800, 259200, false},
        {kT + 262801, 3599, false},
        {kT + 262801, 3600, true},
        {kT + 262801, 259200, true},
        {kT + 262800 + 86400, std::nullopt, false},
        {kT + 262800 + 86401, std::nullopt, true},
    };
    for (const Case& c : table) {
        store->values[kKey] =
            parsed(R"({"pending":{"abandoned":false,"milestone":250,"reset_upper":1700262800,)"
                   R"("sent_at":1700000000,"skip_sent":true}})");
        guild.reset();
        clock->set_wall(common::WallTime{std::chrono::seconds{c.now}});
        stepper.step(members(week_chests(), 300, c.countdown));
        EXPECT_EQ(json::to_compact_text(store->values[kKey]) == R"({"pending":null})", c.released)
            << "now T+" << c.now - kT;
    }
}

// The record leaves out abandoned and is still accepted as a live intent, while a missing
// skip_sent is an error, as a later test shows. Its reset_upper is kT - 10, already behind the
// clock, so the members screen releases it. A release is no proof, hence no reward is counted.
TEST_F(GuildFlow, AReleaseWhileVerifyingMovesOnToTheMembersTab) {
    // A young intent whose release time already lies behind the reset the screen points to.
    store->values[kKey] =
        parsed(R"({"pending":{"milestone":250,"reset_upper":1699999990,"sent_at":1699999970,)"
               R"("skip_sent":true}})");
    stepper.step(reward_popup());
    ASSERT_EQ(guild.phase(), GuildPhase::verifying);
    stepper.step(members());
    EXPECT_EQ(json::to_compact_text(store->values[kKey]), R"({"pending":null})");
    EXPECT_EQ(guild.phase(), GuildPhase::members_tab);
    EXPECT_EQ(guild.rewards(), 0u);
}

// ---- the unreadable screen ----

TEST_F(GuildFlow, AnUnreadableScreenTheFlowOpenedIsLeftThreeTimesThenGivenUp) {
    reach_members_tab();
    until(GuildPhase::verifying, members());
    port->calls.clear();
    const common::MonoTime began = clock->now_mono();
    std::vector<std::pair<int, std::string>> taps;
    for (int second = 0; second <= 26; ++second) {
        // Sets the clock to an absolute second counted from the start, so that frame n stands at n
        // seconds whatever the steps did. The taps then come at 8, 14 and 20 s, 6 s apart, and at
        // 26 s the flow gives up instead of trying a fourth time.
        clock->advance(began + std::chrono::seconds(second) - clock->now_mono());
        const bool skip = second < 10;  // the popup's skip first, later only the return
        const auto event = stepper.step(unknown_screen(skip, true));
        if (event && (*event)["event"] == "guild_rewards_action")
            taps.emplace_back(second, (*event)["action"].get<std::string>());
        // The note has to be checked inside the loop, because giving up at the end replaces it.
        if (second == 8) {
            EXPECT_EQ(guild.frame().note,
                      "Guild screen was not recognized; leaving it to return to the game");
        }
    }
    EXPECT_EQ(taps, (std::vector<std::pair<int, std::string>>{
                        {8, "Tap(540, 1820)"}, {14, "Tap(100, 2220)"}, {20, "Tap(100, 2220)"}}));
    EXPECT_EQ(guild.frame().note,
              "Could not leave the Guild screen; releasing input. Please check the game");
    EXPECT_EQ(guild.frame().state, "cooldown");
    EXPECT_TRUE(store->values[kKey]["pending"]["abandoned"].get<bool>());
}

// The return control is visible the whole time, yet no tap is sent: a screen that the flow did not
// open may be in use by the player. At 8 s it just lets go and cools down.
TEST_F(GuildFlow, AnUnreadableScreenTheFlowDidNotOpenIsReleased) {
    stepper.step(guild_chat());  // found showing: not opened by this flow
    const common::MonoTime began = clock->now_mono();
    run({unknown_screen(false, true)});
    clock->advance(began + 8s - clock->now_mono());
    stepper.step(unknown_screen(false, true));
    EXPECT_EQ(guild.frame().note,
              "Guild screen was not recognized and was not opened by this flow; releasing input");
    EXPECT_EQ(guild.frame().state, "cooldown");
    EXPECT_TRUE(port->calls.empty());
}

// One frame of the home screen does not end the visit, the second does. Both steps happen at the
// same clock time, so it is the number of sightings that decides.
TEST_F(GuildFlow, TheGameOnAnotherScreenTwiceEndsTheVisit) {
    until(GuildPhase::menu_tapped, game());
    until(GuildPhase::entering_guild, menu_open());
    stepper.step(guild_chat());
    const GameState home = test::scene_state(Scene::home);
    stepper.step(home);
    EXPECT_EQ(guild.phase(), GuildPhase::in_guild);
    stepper.step(home);
    EXPECT_EQ(guild.frame().note, "Guild screen is no longer open; back in the game");
    EXPECT_EQ(guild.phase(), GuildPhase::idle);
}

// At 8 s the flow would leave but finds nothing to tap. The attempt is counted all the same and no
// event is raised, so the note and the counter are the places where it can be seen.
TEST_F(GuildFlow, NoExitControlWaitsAndCountsTheAttempt) {
    until(GuildPhase::menu_tapped, game());
    until(GuildPhase::entering_guild, menu_open());
    stepper.step(guild_chat());
    const common::MonoTime began = clock->now_mono();
    stepper.step(unknown_screen(false, false));
    clock->advance(began + 8s - clock->now_mono());
    EXPECT_FALSE(stepper.step(unknown_screen(false, false)));
    EXPECT_EQ(guild.frame().note,
              "Guild screen was not recognized and no exit control is visible; waiting");
    EXPECT_EQ(guild.frame().leave.leave_attempts, 1u);
    EXPECT_EQ(port->calls.size(), 2u);  // menu, entry: nothing since
}

TEST_F(GuildFlow, AFailedAbandonWriteIsARecoveryInsteadOfTheCooldown) {
    reach_members_tab();
    until(GuildPhase::verifying, members());
    // Set after the intent has been stored, so that just the write marking it as abandoned fails.
    // The copy in memory then also stays not abandoned, in step with the record, and the flow
    // reports a recovery instead of going into its cooldown.
    store->fail_writes_to(kKey, "disk I/O error");
    clock->advance(2s);
    guild.on_capture_lost("SIM123", false);
    clock->advance(8s);
    const auto event = guild.on_capture_lost("SIM123", false);
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["event"], "guild_rewards_recovery");
    EXPECT_EQ((*event)["reason"], "disk I/O error");
    EXPECT_EQ(guild.frame().state, "recovering_screen");
    EXPECT_FALSE(guild.pending()->abandoned);
}

// Without a readable record the flow cannot know whether a claim is still open, so even the badged
// menu is not tapped. Two frames give two events, as the read is tried again on each step and a
// passing failure can clear up by itself.
TEST_F(GuildFlow, AFailingOrUnreadableRecordIsARecoveryOnEveryStep) {
    store->fail_reads_of(kKey, "database is locked");
    auto events = run({game(), game()});
    ASSERT_EQ(kinds(events),
              (std::vector<std::string>{"guild_rewards_recovery", "guild_rewards_recovery"}));
    EXPECT_EQ(events[1]["reason"], "database is locked");
    store->clear_failures();
    store->values[kKey] = parsed(R"({"pending":{"milestone":3,"sent_at":900}})");
    events = run({game()});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["reason"], "Invalid Guild reward checkpoint: missing field `skip_sent`");
    EXPECT_TRUE(port->calls.empty());
}

// ---- replies and dry runs ----

TEST_F(GuildFlow, AReplyThatIsNotOkStillMovesThePhaseOn) {
    port->reply(json::Value{{"ok", false}, {"screen_epoch", 7}});
    const auto events = run({game(), game()});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["ok"], false);
    EXPECT_EQ(events[0]["error"], nullptr);
    EXPECT_EQ(guild.frame().note, "Input result uncertain; awaiting fresh screen");
    EXPECT_EQ(guild.phase(), GuildPhase::menu_tapped);
}

// An error text means the tap was refused, so the intent can be taken back. That is the third log
// entry, a write right after the input. The sightings start over, so the taps fall on frames 2 and
// 4, the second with a write of its own before it.
TEST_F(GuildFlow, ARefusedChestTapWithdrawsTheIntentAndTheChestIsTappedLater) {
    reach_members_tab();
    port->reply(json::Value{{"ok", false}, {"error", "input epoch changed"}});
    const auto events = run({members(), members(), members(), members()});
    EXPECT_EQ(actions(port->calls), (std::vector<std::string>{"Tap(290, 1020)", "Tap(290, 1020)"}));
    EXPECT_EQ(events[0]["error"], "input epoch changed");
    EXPECT_EQ(guild.phase(), GuildPhase::verifying);
    EXPECT_FALSE(store->values[kKey]["pending"]["abandoned"].get<bool>());
    EXPECT_EQ(*store->log,
              (std::vector<std::string>{"write " + kKey, "input Tap(290, 1020)", "write " + kKey,
                                        "write " + kKey, "input Tap(290, 1020)"}));
}

// The record says skip_sent before the tap goes out, which would bar a second try. The refusal
// takes that mark back, so two more popup frames confirm the skip again, and this time the mark
// stays.
TEST_F(GuildFlow, ARefusedSkipTapMayBeSentAgain) {
    reach_members_tab();
    until(GuildPhase::verifying, members());
    port->reply(json::Value{{"ok", false}, {"error", "manual gesture active"}});
    run({reward_popup(), reward_popup(), reward_popup(), reward_popup()});
    EXPECT_EQ(actions(port->calls),
              (std::vector<std::string>{"Tap(290, 1020)", "Tap(540, 1820)", "Tap(540, 1820)"}));
    EXPECT_TRUE(store->values[kKey]["pending"]["skip_sent"].get<bool>());
}

TEST_F(GuildFlow, ARefusedChestTapWhoseWithdrawalFailsKeepsTheIntent) {
    reach_members_tab();
    port->reply(json::Value{{"ok", false}, {"error", "input epoch changed"}});
    // The first write stores the intent and the second would withdraw it. When that one fails, the
    // record still names chest 250, so the flow keeps the same intent in memory and goes on to
    // verify rather than tapping again.
    store->fail_write_number(2, "disk full");
    run({members(), members()});
    EXPECT_EQ(guild.phase(), GuildPhase::verifying);
    EXPECT_EQ(guild.pending()->milestone, 250u);
}

// Nothing is really sent, so the phase stays idle and the same action is reported again on the
// next frame, from the first sighting on. These events carry no error field, unlike those of real
// taps, and no visit is started.
TEST_F(GuildFlow, ADryRunReportsTheSameActionOnEveryFrameAndWritesNothing) {
    stepper.dry_run = true;
    const auto events = run({game(), game(), game(), game()});
    ASSERT_EQ(kinds(events), (std::vector<std::string>(3, "guild_rewards_action")));
    for (const auto& event : events)
        EXPECT_EQ(json::to_compact_text(event),
                  R"j({"action":"Tap(1040, 120)","automation":"claim_guild_rewards",)j"
                  R"("dry_run":true,"event":"guild_rewards_action","ok":true})");
    EXPECT_EQ(guild.frame().state, "dry_run");
    EXPECT_EQ(guild.phase(), GuildPhase::idle);
    EXPECT_FALSE(guild.frame().visit_started);

    guild.reset();
    // Found showing, the guild is walked without taps up to the chest, which is only reported.
    const auto chests = run({members(), members(), members(), members(), members(), members()});
    // Two of the six frames report the chest; the others go into walking through the phases. As no
    // intent is stored, the report repeats while the flow stays on the members tab.
    EXPECT_EQ(kinds(chests), (std::vector<std::string>(2, "guild_rewards_action")));
    EXPECT_EQ(chests[0]["action"], "Tap(290, 1020)");
    EXPECT_EQ(guild.phase(), GuildPhase::members_tab);
    EXPECT_TRUE(port->calls.empty());
    EXPECT_EQ(store->writes, 0u);
}

}  // namespace
}  // namespace corvane::automations

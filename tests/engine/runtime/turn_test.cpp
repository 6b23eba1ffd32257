// The walk over the automations: turn rule, gem gate, observations, hooks and the end of a walk.

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "automations/gem_recognition.hpp"
#include "game_state/tracker.hpp"
#include "loop_fixture.hpp"

namespace corvane::engine::runtime {
namespace {

using namespace std::chrono_literals;
using game_state::AppVisibility;
using game_state::Scene;
using testing::LoopFixture;

// Counts over the whole log of the automation, so a test that expects one more call compares
// totals, such as 1 and then 2.
std::size_t count_of(const test::ScriptedAutomation& automation, std::string_view operation) {
    std::size_t count = 0;
    for (const auto& name : automation.operations())
        count += name == operation ? 1 : 0;
    return count;
}

// The ids ticked in the fixture so far.
std::set<std::string> ticked(LoopFixture& fixture) {
    // An id stays in the set once its automation has been ticked. A second tick does not show here
    // and needs count_of.
    std::set<std::string> ids;
    for (auto* automation : fixture.automations) {
        if (count_of(*automation, "tick") > 0)
            ids.insert(std::string(automation->id()));
    }
    return ids;
}

// A gem result is used only while its request matches the one the automation asks for, so the
// tests give the same constant to both sides. Where one side has 0.8 and the other 0.9, the result
// is discarded.
const auto static_request =
    automations::recognition_request_for(automations::GemWorker::static_gems, 0.8, 0, 1);
const auto moving_request =
    automations::recognition_request_for(automations::GemWorker::moving_gems, 0.55, 0.1, 2);

// Ticked on a home screen with nobody busy: all but the gem and claim automations.
const std::set<std::string> plain_ids = {"restart_run",      "demon_mode", "nuke_fleet",
                                         "farm_demon_mode",  "farm_nuke",  "app_watchdog",
                                         "workshop_upgrades"};

// An automation that reports the game out of view takes the turn alone, and the first in walking
// order wins if there are two. Otherwise a busy automation shares the turn only with app_watchdog.
// An automation that is switched off has no say, even if it answers busy.
TEST(TurnRule, WhoIsTickedOnAHomeScreen) {
    struct Case {
        const char* name;
        std::function<void(LoopFixture&)> setup;
        std::set<std::string> expected;
    };
    // Takes the set by value, so plain_ids stays whole for the other cases.
    auto without = [](std::set<std::string> ids, std::initializer_list<const char*> gone) {
        for (const char* id : gone)
            ids.erase(id);
        return ids;
    };
    const std::vector<Case> cases = {
        {"nobody busy", [](LoopFixture&) {}, plain_ids},
        {"weekly gems out of view: only it",
         [](LoopFixture& f) {
             // It also wants to run and is busy, yet nothing is ticked: a home screen without a
             // claim result gives a claim automation no observation, and the others are shut out.
             f.automation("claim_weekly_gems").game_out_of_view_answers = true;
             f.automation("claim_weekly_gems").wants_to_run_answers = true;
             f.automation("claim_weekly_gems").busy_answers = true;
         },
         {}},
        {"two out of view: only the first",
         [](LoopFixture& f) {
             // Set before demon_mode to show that the order of the walk decides and not the order
             // of these calls.
             f.automation("farm_nuke").game_out_of_view_answers = true;
             f.automation("demon_mode").game_out_of_view_answers = true;
         },
         {"demon_mode"}},
        {"demon_mode busy: app_watchdog too, restart_run not",
         [](LoopFixture& f) { f.automation("demon_mode").busy_answers = true; },
         {"demon_mode", "app_watchdog"}},
        {"a disabled automation answering busy blocks nobody",
         [](LoopFixture& f) {
             f.automation("demon_mode").busy_answers = true;
             f.automation("demon_mode").set_enabled(false);
         },
         without(plain_ids, {"demon_mode"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopFixture fixture;
        fixture.start();
        c.setup(fixture);
        fixture.pass();  // a switched-off automation changes the settings generation
        fixture.accept_scene(Scene::home);
        EXPECT_EQ(ticked(fixture), c.expected);
    }
}

// Having the turn does not mean having something to look at. The automation gets poll_idle in
// place of a tick, and the others get no hook at all.
TEST(TurnRule, TheOutOfViewAutomationIsStillSteppedWithoutAnObservation) {
    LoopFixture fixture;
    fixture.start();
    auto& weekly = fixture.automation("claim_weekly_gems");
    weekly.game_out_of_view_answers = true;
    // Hooks are given at most once per second, so a second must pass before one can be expected.
    fixture.clock->advance(1s);
    fixture.accept_scene(Scene::home);
    EXPECT_EQ(count_of(weekly, "poll_idle"), 1u);
    EXPECT_EQ(count_of(fixture.automation("app_watchdog"), "poll_idle"), 0u);
}

// A hold by nuke_fleet keeps back a claim automation that wants to run but is not busy. One that
// is already busy is ticked in spite of the hold, so that work in progress goes on.
TEST(ClaimRule, WantsToRunAndHoldsDecideTheTick) {
    struct Case {
        const char* name;
        bool wants;
        bool busy;
        bool held;
        bool ticked;
    };
    const std::vector<Case> cases = {
        {"wants, nothing holds", true, false, false, true},
        {"does not want", false, false, false, false},
        {"held by nuke_fleet", true, false, true, false},
        {"held but busy itself", true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopFixture fixture;
        fixture.start();
        auto& claim = fixture.automation("claim_daily_gems");
        claim.wants_to_run_answers = c.wants;
        claim.busy_answers = c.busy;
        fixture.automation("nuke_fleet").holds_claims_answers = c.held;
        fixture.clock->advance(1s);
        // On the results screen the scene itself serves as the observation, with no claim result
        // needed. Whether there is a tick then depends on the three flags alone.
        fixture.accept_scene(Scene::results);
        EXPECT_EQ(count_of(claim, "tick"), c.ticked ? 1u : 0u);
        if (!c.ticked) {
            EXPECT_EQ(count_of(claim, "poll_idle"), 1u) << "a hook instead";
        }
    }
}

// The sources are tried in order. A re-read whose frame is fresh comes first; at 2500 ms it is too
// old. Next comes the latest scene joined with the claim result's browser page, provided the
// automation reports a browser visit and the page is current: an age of 0 s will do, 2 s will not.
// On the results screen the plain scene is used. Otherwise the automation is not ticked.
TEST(ClaimObservation, TheReReadThenTheBrowserPageThenTheResultsScreenElseNone) {
    struct Case {
        const char* name;
        Scene scene;                               // of the latest scene result
        bool claim_result;                         // a claim result for the latest scene's screen
        common::Duration age;                      // of the claim result's frame
        bool browser_visit;                        // the automation reports its browser visit
        std::optional<common::Duration> page_age;  // the claim result's browser page
        const char* ticked_on;                     // "reread", "scene", "scene+browser" or none
    };
    const std::vector<Case> cases = {
        {"the re-read first, with its page", Scene::home, true, 0s, true, 0s, "reread"},
        {"the re-read without a page", Scene::home, true, 0s, true, std::nullopt, "reread"},
        {"a stale re-read, then the current page", Scene::home, true, 2500ms, true, 0s,
         "scene+browser"},
        {"a page two seconds old is not current", Scene::home, true, 2500ms, true, 2s, nullptr},
        {"no browser visit", Scene::home, true, 2500ms, false, 0s, nullptr},
        {"no page", Scene::home, true, 2500ms, true, std::nullopt, nullptr},
        {"on the results screen the scene", Scene::results, false, 0s, false, std::nullopt,
         "scene"},
        {"a re-read does not fit the results screen", Scene::results, true, 0s, false, std::nullopt,
         "scene"},
        {"otherwise none", Scene::home, false, 0s, false, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopFixture fixture;
        fixture.start();
        auto& claim = fixture.automation("claim_daily_gems");
        claim.wants_to_run_answers = true;
        claim.browser_visit_answers = c.browser_visit;
        // The frame's address tells which observation was used. The state is copied because it is
        // examined after the tick has returned.
        std::vector<std::pair<const automations::Frame*, game_state::GameState>> ticks;
        claim.on_tick = [&](const automations::StepContext& context) {
            ticks.emplace_back(&context.frame, context.game_state);
        };
        fixture.accept_scene(c.scene);
        // On the results screen the first frame already causes a tick, which must not be counted
        // with the one under test.
        ticks.clear();

        ClaimResult result;
        if (c.claim_result) {
            result.scene = fixture.observation(c.scene, AppVisibility::foreground, false, c.age);
            result.reread = result.scene;
            // The re-read shares frame and screen with the scene, so this reason is what marks a
            // state as coming from the re-read.
            result.reread.snapshot.reason = "reread";
            if (c.page_age) {
                browser::BrowserPage page;
                // The page belongs to the current input epoch, which leaves its age as the one
                // thing that varies between cases.
                page.input_epoch = fixture.coordinator.current_input_epoch();
                page.captured_at = fixture.clock->now_mono() - *c.page_age;
                result.browser = page;
            }
            fixture.publish(fixture.workers.claims, ScreenResult(result));
        }
        // A new frame of the same screen, so that the claim automation may be ticked again.
        fixture.accept_scene(fixture.observation(c.scene));
        const auto& scene = *fixture.state().latest_scene;
        if (c.ticked_on == nullptr) {
            EXPECT_TRUE(ticks.empty());
            continue;
        }
        ASSERT_EQ(ticks.size(), 1u);
        // Turned into a string so that the comparisons below look at the text and not at pointers.
        const std::string on = c.ticked_on;
        if (on == "reread") {
            EXPECT_EQ(ticks[0].first, result.scene.frame.get());
            EXPECT_EQ(ticks[0].second.reason, "reread");
            // The browser visit's step judges the page of the re-read itself.
            EXPECT_EQ(ticks[0].second.browser.has_value(), c.page_age.has_value());
        } else {
            EXPECT_EQ(ticks[0].first, scene.frame.get());
            EXPECT_EQ(ticks[0].second.reason, "observed");
            // The page is joined to the scene only for a browser visit. On the results screen the
            // ticked state has none.
            EXPECT_EQ(ticks[0].second.browser.has_value(), on == "scene+browser");
        }
    }
}

// A frame is good for one tick per automation: two more passes without a new frame leave the count
// at 1. A new frame counts even when it shows the same scene.
TEST(Stepping, TwoPassesOverOneFrameTickOnce) {
    LoopFixture fixture;
    fixture.start();
    fixture.accept_scene(Scene::home);
    fixture.pass();
    fixture.pass();
    EXPECT_EQ(count_of(fixture.automation("nuke_fleet"), "tick"), 1u);
    fixture.accept_scene(Scene::home);
    EXPECT_EQ(count_of(fixture.automation("nuke_fleet"), "tick"), 2u);
}

// In the walk restart_run comes before demon_mode and nuke_fleet after it. The epoch moves during
// demon_mode's tick, so the frame is out of date for everyone behind it. The event of the tick
// that sent the input is still delivered, after that of restart_run.
TEST(Stepping, ATickThatSendsInputEndsTheWalkAndStartsANewInputContext) {
    LoopFixture fixture;
    fixture.start();
    fixture.automation("demon_mode").on_tick = [&](const automations::StepContext&) {
        fixture.advance_epoch();
    };
    fixture.automation("restart_run").tick_events =
        automations::StepEvent(json::Value{{"event", "a"}});
    fixture.automation("demon_mode").tick_events =
        automations::StepEvent(json::Value{{"event", "b"}});
    // Put in by hand so that the emptying of the set by the next pass can be seen.
    fixture.state().gems_stepped.insert("static_gem");
    const auto since = fixture.state().input_context->since;
    fixture.accept_scene(Scene::home);
    EXPECT_EQ(ticked(fixture), (std::set<std::string>{"restart_run", "demon_mode"}));
    EXPECT_EQ(fixture.step_results,
              (std::vector<json::Value>{json::Value{{"event", "a"}}, json::Value{{"event", "b"}}}));
    EXPECT_EQ(fixture.context.handles.game_state_tracker->lock().value()->state().reason,
              "screen_input_after_capture");

    // The next pass: a new input context, and the rest wait for a frame taken after the input.
    fixture.pass();
    EXPECT_EQ(fixture.state().input_context->input_epoch, 1u);
    EXPECT_GT(fixture.state().input_context->since, since);
    EXPECT_TRUE(fixture.state().gems_stepped.empty());
    EXPECT_EQ(ticked(fixture), (std::set<std::string>{"restart_run", "demon_mode"}));
    // Left in place, the callback would move the epoch again on the next frame and end the walk
    // before nuke_fleet.
    fixture.automation("demon_mode").on_tick = nullptr;
    fixture.accept_scene(Scene::home);
    EXPECT_EQ(ticked(fixture).count("nuke_fleet"), 1u);
}

// The running flag is looked at between turns: the tick that clears it is completed, and
// nuke_fleet then gets neither a tick nor a hook. The end of the pass is still carried out, as the
// hook and statistics times show.
TEST(Stepping, AFlagClearedBetweenTwoTurnsEndsTheWalkAndThePassStillEnds) {
    LoopFixture fixture;
    fixture.start();
    fixture.automation("demon_mode").on_tick = [&](const automations::StepContext&) {
        fixture.running->store(false);
    };
    fixture.clock->advance(1s);  // hooks and statistics are due
    fixture.accept_scene(Scene::home);
    EXPECT_EQ(ticked(fixture), (std::set<std::string>{"restart_run", "demon_mode"}));
    EXPECT_EQ(count_of(fixture.automation("nuke_fleet"), "poll_idle"), 0u);
    auto& state = fixture.state();
    // The clock has moved on 100 ms since the pass noted these two times.
    EXPECT_EQ(state.last_hook, fixture.clock->now_mono() - 100ms);
    EXPECT_EQ(state.last_stats, fixture.clock->now_mono() - 100ms);
    EXPECT_EQ(fixture.context.handles.perception->lock().value()->size(), 8u);
    EXPECT_EQ(fixture.context.handles.tick_counters->lock().value()->tick_count, 2u);
}

TEST(Hooks, CaptureLostOrIdleAtMostOncePerSecond) {
    LoopFixture fixture;
    fixture.start();
    auto& nuke = fixture.automation("nuke_fleet");
    // Fresh frames but no observation: poll_idle, once per second.
    for (int i = 0; i < 10; ++i) {
        // Keeps the capture from counting as lost while no observation is given, so poll_idle is
        // the hook that falls due.
        fixture.state().last_fresh_frame = fixture.clock->now_mono();
        fixture.pass(100ms);
    }
    EXPECT_EQ(count_of(nuke, "poll_idle"), 1u);
    EXPECT_EQ(count_of(nuke, "on_capture_lost"), 0u);
    // No fresh frame for 2.5 s: on_capture_lost.
    fixture.clock->advance(2500ms);
    // Ten passes of 100 ms cover one second, in which the hook falls due once.
    for (int i = 0; i < 10; ++i)
        fixture.pass(100ms);
    EXPECT_EQ(count_of(nuke, "on_capture_lost"), 1u);
    // Still the one from before: while capture is lost, on_capture_lost takes the place of
    // poll_idle.
    EXPECT_EQ(count_of(nuke, "poll_idle"), 1u);
}

// Publishes a gem result for the latest scene and runs a pass.
void deliver_gem(LoopFixture& fixture, bool moving) {
    const auto& request = moving ? moving_request : static_request;
    auto& worker = moving ? fixture.workers.moving_gem : fixture.workers.static_gem;
    // Needs a scene accepted beforehand, as latest_scene is dereferenced. The result becomes
    // visible to the automations only in the pass that follows.
    fixture.publish(worker, GemResult{*fixture.state().latest_scene, request, {}});
    fixture.pass();
}

// A new battle frame counted as fresh, 100 ms after the last one.
void fresh_battle(LoopFixture& fixture) {
    fixture.state().last_fresh_frame = fixture.clock->now_mono();
    fixture.accept_scene(Scene::battle);
}

// The input context opened by start() counts like one after a tap. With both gem automations
// asking for recognition, the first battle frame ticks app_watchdog alone. The static result lets
// static_gem through but not the rest, since moving_gem is still outstanding. The moving result
// then frees nuke_fleet and farm_nuke in the same pass.
TEST(GemGate, AfterATapLaterAutomationsWaitUntilEveryRequestingGemAutomationWasStepped) {
    LoopFixture fixture;
    fixture.start();
    fixture.automation("static_gem").request_answers = std::optional(static_request);
    fixture.automation("moving_gem").request_answers = std::optional(moving_request);
    fresh_battle(fixture);
    EXPECT_EQ(ticked(fixture), (std::set<std::string>{"app_watchdog"}))
        << "app_watchdog is never held";

    deliver_gem(fixture, false);
    EXPECT_EQ(ticked(fixture), (std::set<std::string>{"static_gem", "app_watchdog"}))
        << "moving_gem has not been stepped yet";

    deliver_gem(fixture, true);
    EXPECT_EQ(ticked(fixture).count("moving_gem"), 1u);
    EXPECT_EQ(ticked(fixture).count("nuke_fleet"), 1u);
    EXPECT_EQ(ticked(fixture).count("farm_nuke"), 1u);
}

// No gem result is delivered here, so only time can end the wait. The bound is inclusive:
// nuke_fleet is still held at 2.4 s and ticked at 2.5 s.
TEST(GemGate, TheWaitEndsTwoAndAHalfSecondsAfterTheInput) {
    LoopFixture fixture;
    fixture.start();  // the input context begins here
    fixture.automation("static_gem").request_answers = std::optional(static_request);
    fresh_battle(fixture);
    EXPECT_EQ(ticked(fixture).count("nuke_fleet"), 0u);
    fixture.clock->advance(2200ms);
    fresh_battle(fixture);  // 2.4 s after
    EXPECT_EQ(ticked(fixture).count("nuke_fleet"), 0u);
    fresh_battle(fixture);  // 2.5 s after
    EXPECT_EQ(ticked(fixture).count("nuke_fleet"), 1u);
}

// moving_gem asks for recognition and confirms; it is ticked once on a battle frame.
test::ScriptedAutomation& confirming_moving_gem(LoopFixture& fixture) {
    fixture.start();
    auto& moving = fixture.automation("moving_gem");
    moving.request_answers = std::optional(moving_request);
    // Set before the result is delivered, because the answer given after the tick decides whether
    // the others have to wait.
    moving.confirming_answers = true;
    fresh_battle(fixture);
    deliver_gem(fixture, true);
    EXPECT_EQ(ticked(fixture).count("moving_gem"), 1u);
    return moving;
}

// The wait is measured from moving_confirm_since, which later confirming ticks leave alone;
// otherwise repeated ticks could hold the others back without end. At 2.9 s nuke_fleet is held, at
// 3.0 s it is ticked.
TEST(GemGate, WhileMovingGemConfirmsOthersWaitThreeSecondsFromTheFirstConfirmingTick) {
    LoopFixture fixture;
    confirming_moving_gem(fixture);
    ASSERT_TRUE(fixture.state().moving_confirm_since);
    const auto confirming_since = *fixture.state().moving_confirm_since;
    // moving_gem is the only one asking for recognition and has been stepped, so the wait after an
    // input is over. It is the confirming that holds nuke_fleet here.
    EXPECT_EQ(ticked(fixture).count("nuke_fleet"), 0u);

    // A second confirming tick does not move the start of the wait.
    fresh_battle(fixture);
    deliver_gem(fixture, true);
    EXPECT_EQ(*fixture.state().moving_confirm_since, confirming_since);

    // Advances to exactly 2.9 s after the first confirming tick, however much time the frames
    // before have used. If 0.2 s have gone by, it adds 2.7 s. The 100 ms of the next frame then
    // lead to 3.0 s.
    fixture.clock->advance(confirming_since + 2900ms - fixture.clock->now_mono());
    fresh_battle(fixture);
    EXPECT_EQ(ticked(fixture).count("nuke_fleet"), 0u) << "2.9 s of confirming";
    fresh_battle(fixture);
    EXPECT_EQ(ticked(fixture).count("nuke_fleet"), 1u) << "3.0 s of confirming";
}

TEST(GemGate, ATickAfterWhichMovingGemStopsConfirmingEndsTheWait) {
    LoopFixture fixture;
    auto& moving = confirming_moving_gem(fixture);
    EXPECT_EQ(ticked(fixture).count("nuke_fleet"), 0u);

    fresh_battle(fixture);
    // Changed only after the new frame's own pass, so it is the tick on the delivered result that
    // ends the confirming. The start time is cleared at once, and nuke_fleet, later in the walk,
    // does not have to wait for another pass.
    moving.confirming_answers = false;
    deliver_gem(fixture, true);
    EXPECT_FALSE(fixture.state().moving_confirm_since);
    EXPECT_EQ(ticked(fixture).count("nuke_fleet"), 1u) << "in the same pass, after moving_gem";
}

// A result is judged when a pass picks it up, not when it is published. Each case must give one
// discard_evidence call with its reason, raise the counter by one and cause no tick.
TEST(GemResults, DiscardedWithTheirReason) {
    struct Case {
        const char* name;
        std::function<void(LoopFixture&)> after_result;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"old threshold",
         [](LoopFixture& f) {
             // The result was made for 0.8 while the automation now asks for 0.9, so the two
             // requests no longer match.
             f.automation("static_gem").request_answers =
                 std::optional(automations::recognition_request_for(
                     automations::GemWorker::static_gems, 0.9, 0, 1));
         },
         "scene_changed"},
        {"older than 2 s",
         [](LoopFixture& f) {
             f.clock->advance(2100ms);
             // Keeps the capture itself fresh, so that the age of the result is the only thing
             // wrong.
             f.state().last_fresh_frame = f.clock->now_mono();
         },
         "capture_expired"},
        {"after an input", [](LoopFixture& f) { f.advance_epoch(); }, "screen_changed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopFixture fixture;
        fixture.start();
        auto& gem = fixture.automation("static_gem");
        gem.request_answers = std::optional(static_request);
        fixture.accept_scene(Scene::battle);
        const auto discarded = fixture.state().discarded_results;
        fixture.publish(fixture.workers.static_gem,
                        GemResult{*fixture.state().latest_scene, static_request, {}});
        // Runs between publishing and the pass, so the change overtakes a result that is already
        // waiting.
        c.after_result(fixture);
        fixture.pass();
        ASSERT_EQ(count_of(gem, "discard_evidence"), 1u);
        for (const auto& call : gem.calls()) {
            if (call.operation == "discard_evidence") {
                EXPECT_EQ(call.arguments, json::Value(c.reason));
            }
        }
        EXPECT_EQ(fixture.state().discarded_results, discarded + 1);
        EXPECT_EQ(count_of(gem, "tick"), 0u);
    }
}

// Unlike the cases above, a result from before a settings change is not reported to the
// automation, although it still asks with the same request.
TEST(GemResults, AResultOfAnotherGenerationGetsNoDiscardCall) {
    LoopFixture fixture;
    fixture.start();
    auto& gem = fixture.automation("static_gem");
    gem.request_answers = std::optional(static_request);
    fixture.accept_scene(Scene::battle);
    // Built before the setting changes, so that it keeps an observation of the old generation.
    auto result = GemResult{*fixture.state().latest_scene, static_request, {}};
    fixture.set_setting("dry_run", json::Value(true));
    // Lets the loop take up the new setting before the old result arrives.
    fixture.pass();
    fixture.publish(fixture.workers.static_gem, result);
    fixture.pass();
    EXPECT_EQ(count_of(gem, "discard_evidence"), 0u);
}

// workshop_upgrades in battle, its ticked states kept.
struct WorkshopScene {
    WorkshopScene() {
        fixture.start();
        // The callback captures this, so a WorkshopScene must stay where it was built and must not
        // be copied or moved.
        fixture.automation("workshop_upgrades").on_tick =
            [this](const automations::StepContext& context) {
                ticks.push_back(context.game_state);
            };
        fixture.accept_scene(Scene::battle);
        // A copy, which a test can alter without touching the loop's own state. It also keeps
        // naming this frame after newer ones have been accepted.
        latest = *fixture.state().latest_scene;
    }
    // Builds the result on latest, with no read cache. After a newer frame has been accepted the
    // result is therefore an old one, unless the test renews latest.
    void deliver(std::optional<common::Result<workshop::WorkshopPanel>> outcome,
                 std::optional<workshop::TabPoints> tabs = std::nullopt) {
        deliver(WorkshopResult{latest, std::move(outcome), nullptr, std::move(tabs)});
    }
    void deliver(WorkshopResult result) {
        // Emptied first, so that ticks afterwards holds only what this result caused.
        ticks.clear();
        fixture.publish(fixture.workers.workshop, ScreenResult(std::move(result)));
        fixture.pass();
    }
    static common::Result<workshop::WorkshopPanel> panel_of(workshop::Category category) {
        workshop::WorkshopPanel panel;
        panel.category = category;
        return panel;
    }
    // The statuses in the order they were given. A null stands for a cleared status.
    std::vector<json::Value> ocr_statuses() {
        std::vector<json::Value> statuses;
        for (const auto& call : fixture.automation("workshop_upgrades").calls()) {
            if (call.operation == "set_ocr_status")
                statuses.push_back(call.arguments);
        }
        return statuses;
    }

    LoopFixture fixture;
    Observation latest;
    std::vector<game_state::GameState> ticks;
};

// The scene is kept apart from the gtest base, so the table test at the end can build a new one
// for each case.
struct WorkshopMerge : ::testing::Test, WorkshopScene {};

// The panel read from the screen is what says that the upgrades panel is open, so the merged state
// gets a true reading named after that source. A successful read also clears the OCR status, once.
TEST_F(WorkshopMerge, APanelIsMergedIntoTheTickedState) {
    workshop::WorkshopPanel panel;
    panel.category = workshop::Category::defense;
    ticks.clear();
    deliver(common::Result<workshop::WorkshopPanel>(panel));
    ASSERT_EQ(ticks.size(), 1u);
    const auto& state = ticks[0];
    ASSERT_TRUE(state.workshop);
    EXPECT_EQ(state.workshop->category, workshop::Category::defense);
    ASSERT_TRUE(state.panels.contains(game_state::Panel::upgrades));
    EXPECT_EQ(state.panels.at(game_state::Panel::upgrades),
              (game_state::Reading<bool>{true, "workshop_layout_ocr", std::nullopt}));
    EXPECT_TRUE(state.upgrade_tabs.empty());
    EXPECT_EQ(ocr_statuses(), std::vector<json::Value>{json::Value(nullptr)});
    // The panel was recorded in the engine's tracker before its catalog was copied.
    EXPECT_TRUE(state.workshop_catalog.contains(workshop::Category::defense));
    EXPECT_TRUE(
        fixture.context.handles.game_state_tracker->lock().value()->workshop_catalog().contains(
            workshop::Category::defense));
}

// A failure that does not mean the OCR is unavailable says nothing about the panel. It must not be
// shown as an OCR problem, nor may it leave a reading behind.
TEST_F(WorkshopMerge, AnyOtherFailureClearsTheOcrStatusAndLeavesNoUpgradesReading) {
    // A reading from the scene worker is put in first, so its removal can be seen. Without it the
    // check for a missing entry would show nothing.
    latest.snapshot.panels[game_state::Panel::upgrades] =
        game_state::Reading<bool>{true, "scene_worker", 0.9};
    deliver(common::Result<workshop::WorkshopPanel>(common::fail(std::string("no header"))));
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_FALSE(ticks[0].workshop);
    EXPECT_FALSE(ticks[0].panels.contains(game_state::Panel::upgrades));
    EXPECT_EQ(ocr_statuses(), std::vector<json::Value>{json::Value(nullptr)});
}

TEST_F(WorkshopMerge, AnUnchangedPanelAreaCarriesAnOlderResultOverToTheLatestFrame) {
    // The result was read from a frame now too old to use; the latest frame shows the same
    // pixels below the header.
    auto cache = std::make_shared<workshop::WorkshopReadCache>();
    const cv::Mat& image = latest.frame->colour;
    cache->width = image.cols;
    cache->height = image.rows;
    // The compared area runs from here to the last row: in a frame 128 rows high, rows 64 to 127.
    cache->header_top = image.rows / 2;
    // Cloned because rowRange only refers to the frame's own pixels; the cache must hold a copy
    // for the comparison to mean anything.
    cache->region = image.rowRange(cache->header_top, image.rows).clone();
    // The cache says utility and the result says attack, so the category in the ticked state shows
    // which of the two was used.
    cache->panel = panel_of(workshop::Category::utility).value();
    auto old = fixture.observation(Scene::battle, AppVisibility::foreground, false, 2500ms);

    deliver(WorkshopResult{old, panel_of(workshop::Category::attack), cache, std::nullopt});
    ASSERT_EQ(ticks.size(), 1u);
    ASSERT_TRUE(ticks[0].workshop);
    EXPECT_EQ(ticks[0].workshop->category, workshop::Category::utility) << "the cached panel";
    // The carried-over panel counts as seen on the latest frame, so the state has that frame's
    // capture time and not the old one's.
    EXPECT_EQ(ticks[0].captured_at, latest.snapshot.captured_at);
    EXPECT_EQ(fixture.automation("workshop_upgrades").ticked_frames().back(), latest.frame.get());

    // Without the cache the old result is counted and dropped.
    fixture.accept_scene(Scene::battle);
    latest = *fixture.state().latest_scene;
    const auto discarded = fixture.state().discarded_results;
    deliver(WorkshopResult{old, panel_of(workshop::Category::attack), nullptr, std::nullopt});
    EXPECT_TRUE(ticks.empty());
    EXPECT_EQ(fixture.state().discarded_results, discarded + 1);
}

// Once a claim re-read is adopted, the engine's tracker holds the counters of another tracker. The
// workshop result still carries the earlier ones, so the merge must not depend on their being
// equal.
TEST_F(WorkshopMerge, AClaimReReadAdoptedBeforeTheResultDoesNotFailTheMerge) {
    ClaimResult claim;
    claim.scene = latest;
    claim.reread = latest;
    // The claim worker's own tracker: other counters, same frame and screen.
    claim.reread.snapshot.frame = game_state::FrameGeometry{7, 3, 72, 128};
    claim.reread.snapshot.workshop_generation = 4;
    claim.reread.snapshot.reason = "reread";
    fixture.publish(fixture.workers.claims, ScreenResult(claim));
    fixture.pass();
    // Makes sure the re-read really was adopted; otherwise the merge below would succeed without
    // having been put to the test.
    ASSERT_EQ(fixture.context.handles.game_state_tracker->lock().value()->state().reason, "reread");
    deliver(panel_of(workshop::Category::defense));
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_TRUE(ticks[0].workshop);
}

// The message of an unavailable OCR is passed on whole as the status. Tabs found without a panel
// do say something: the upgrades reading is present and false, whereas after the plain failure
// above it is missing.
TEST_F(WorkshopMerge, AnUnavailableOcrIsReportedAndTabsWithoutAPanelReadAsAbsent) {
    workshop::TabPoints tabs;
    // An entry without points is enough, as the test looks only at the number of tabs.
    tabs[workshop::Category::utility] = {};
    ticks.clear();
    deliver(common::Result<workshop::WorkshopPanel>(
                common::fail(std::string("Workshop OCR unavailable: no tesseract"))),
            tabs);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_FALSE(ticks[0].workshop);
    EXPECT_EQ(ticks[0].upgrade_tabs.size(), 1u);
    EXPECT_EQ(ticks[0].panels.at(game_state::Panel::upgrades),
              (game_state::Reading<bool>{false, "workshop_header_absent", std::nullopt}));
    EXPECT_EQ(ocr_statuses(),
              std::vector<json::Value>{json::Value("Workshop OCR unavailable: no tesseract")});
}

// Each case breaks one condition for using a result. No cache comes with it, so nothing can carry
// the panel over to the latest frame. The result is then dropped without a tick, and the counter
// goes up by one.
TEST_F(WorkshopMerge, AResultThatFailsAnyTestIsCountedAndGivesNoObservation) {
    struct Case {
        const char* name;
        std::function<void(WorkshopScene&)> change;
    };
    const std::vector<Case> cases = {
        {"another screen",
         [](WorkshopScene& t) { t.latest.snapshot.observed_scene = Scene::home; }},
        {"taken before an input",
         [](WorkshopScene& t) {
             t.fixture.advance_epoch();
             // The pass takes up the new input epoch before the next battle frame arrives. The
             // loop then has a valid scene again, and only the result's frame is older than the
             // input.
             t.fixture.pass();
             t.fixture.accept_scene(Scene::battle);
         }},
        {"another device generation",
         [](WorkshopScene& t) {
             test::TestFrameSpec spec;
             spec.device = testing::test_device;
             spec.package = testing::test_package;
             spec.device_generation = 9;
             // Settings generation, capture time, device and package are kept in line with the
             // loop, so the device generation is the only mismatch.
             spec.settings_generation = t.fixture.state().settings_generation;
             spec.captured_at = t.latest.frame->captured_at;
             spec.width = 72;
             spec.height = 128;
             t.latest.frame = test::make_test_frame(spec);
         }},
        {"the tracker has moved on to a newer frame",
         [](WorkshopScene& t) { t.fixture.accept_scene(Scene::battle); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkshopScene t;
        c.change(t);
        // Read after the change, since the passes it runs might count discarded results of their
        // own.
        const auto discarded = t.fixture.state().discarded_results;
        t.deliver(panel_of(workshop::Category::defense));
        EXPECT_TRUE(t.ticks.empty());
        EXPECT_EQ(t.fixture.state().discarded_results, discarded + 1);
    }
}

}  // namespace
}  // namespace corvane::engine::runtime

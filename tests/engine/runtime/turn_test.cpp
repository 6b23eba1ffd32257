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

std::size_t count_of(const test::ScriptedAutomation& automation, std::string_view operation) {
    std::size_t count = 0;
    for (const auto& name : automation.operations())
        count += name == operation ? 1 : 0;
    return count;
}

// The ids ticked in the fixture so far.
std::set<std::string> ticked(LoopFixture& fixture) {
    std::set<std::string> ids;
    for (auto* automation : fixture.automations) {
        if (count_of(*automation, "tick") > 0)
            ids.insert(std::string(automation->id()));
    }
    return ids;
}

const auto static_request =
    automations::recognition_request_for(automations::GemWorker::static_gems, 0.8, 0, 1);
const auto moving_request =
    automations::recognition_request_for(automations::GemWorker::moving_gems, 0.55, 0.1, 2);

const std::set<std::string> plain_ids = {"nuke_fleet",    "demon_mode",        "restart_run",
                                         "ability_timer", "workshop_upgrades", "app_watchdog"};

TEST(TurnRule, WhoIsTickedOnAHomeScreen) {
    struct Case {
        const char* name;
        std::function<void(LoopFixture&)> setup;
        std::set<std::string> expected;
    };
    auto without = [](std::set<std::string> ids, std::initializer_list<const char*> gone) {
        for (const char* id : gone)
            ids.erase(id);
        return ids;
    };
    const std::vector<Case> cases = {
        {"nobody busy", [](LoopFixture&) {}, plain_ids},
        {"weekly gems out of view: only it",
         [](LoopFixture& f) {
             f.automation("claim_weekly_gems").game_out_of_view_answers = true;
             f.automation("claim_weekly_gems").wants_to_run_answers = true;
             f.automation("claim_weekly_gems").busy_answers = true;
         },
         {}},
        {"two out of view: only the first",
         [](LoopFixture& f) {
             f.automation("demon_mode").game_out_of_view_answers = true;
             f.automation("restart_run").game_out_of_view_answers = true;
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

TEST(TurnRule, TheOutOfViewAutomationIsStillSteppedWithoutAnObservation) {
    LoopFixture fixture;
    fixture.start();
    auto& weekly = fixture.automation("claim_weekly_gems");
    weekly.game_out_of_view_answers = true;
    fixture.clock->advance(1s);
    fixture.accept_scene(Scene::home);
    EXPECT_EQ(count_of(weekly, "poll_idle"), 1u);
    EXPECT_EQ(count_of(fixture.automation("app_watchdog"), "poll_idle"), 0u);
}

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
        auto& claim = fixture.automation("claim_store");
        claim.wants_to_run_answers = c.wants;
        claim.busy_answers = c.busy;
        fixture.automation("nuke_fleet").holds_claims_answers = c.held;
        fixture.clock->advance(1s);
        fixture.accept_scene(Scene::results);
        EXPECT_EQ(count_of(claim, "tick"), c.ticked ? 1u : 0u);
        if (!c.ticked) {
            EXPECT_EQ(count_of(claim, "poll_idle"), 1u) << "a hook instead";
        }
    }
}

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

TEST(Stepping, ATickThatSendsInputEndsTheWalk) {
    LoopFixture fixture;
    fixture.start();
    fixture.automation("demon_mode").on_tick = [&](const automations::StepContext&) {
        fixture.advance_epoch();
    };
    fixture.automation("nuke_fleet").tick_events =
        automations::StepEvent(json::Value{{"event", "a"}});
    fixture.automation("demon_mode").tick_events =
        automations::StepEvent(json::Value{{"event", "b"}});
    fixture.accept_scene(Scene::home);
    EXPECT_EQ(ticked(fixture), (std::set<std::string>{"nuke_fleet", "demon_mode"}));
    EXPECT_EQ(fixture.step_results,
              (std::vector<json::Value>{json::Value{{"event", "a"}}, json::Value{{"event", "b"}}}));
    EXPECT_EQ(fixture.context.handles.game_state_tracker->lock().value()->state().reason,
              "screen_input_after_capture");
}

TEST(Hooks, CaptureLostOrIdleAtMostOncePerSecond) {
    LoopFixture fixture;
    fixture.start();
    auto& nuke = fixture.automation("nuke_fleet");
    // Fresh frames but no observation: poll_idle, once per second.
    for (int i = 0; i < 10; ++i) {
        fixture.state().last_fresh_frame = fixture.clock->now_mono();
        fixture.pass(100ms);
    }
    EXPECT_EQ(count_of(nuke, "poll_idle"), 1u);
    EXPECT_EQ(count_of(nuke, "on_capture_lost"), 0u);
    // No fresh frame for 2.5 s: on_capture_lost.
    fixture.clock->advance(2500ms);
    for (int i = 0; i < 10; ++i)
        fixture.pass(100ms);
    EXPECT_EQ(count_of(nuke, "on_capture_lost"), 1u);
    EXPECT_EQ(count_of(nuke, "poll_idle"), 1u);
}

TEST(GemGate, AfterATapLaterAutomationsWaitForTheGemAutomations) {
    LoopFixture fixture;
    fixture.start();
    fixture.automation("static_gem").request_answers = std::optional(static_request);
    fixture.accept_scene(Scene::battle);
    EXPECT_EQ(ticked(fixture), (std::set<std::string>{"app_watchdog"}))
        << "static_gem has not been stepped since the input context began";

    // static_gem's result for this frame: it is stepped, then the others follow.
    fixture.publish(fixture.workers.static_gem,
                    GemResult{*fixture.state().latest_scene, static_request, {}});
    fixture.pass();
    EXPECT_EQ(ticked(fixture).count("static_gem"), 1u);
    EXPECT_EQ(ticked(fixture).count("nuke_fleet"), 1u);
}

TEST(GemGate, TheWaitEndsAfterTwoAndAHalfSeconds) {
    LoopFixture fixture;
    fixture.start();
    fixture.automation("static_gem").request_answers = std::optional(static_request);
    fixture.accept_scene(Scene::battle);
    EXPECT_EQ(ticked(fixture).count("nuke_fleet"), 0u);
    fixture.clock->advance(2300ms);
    fixture.state().last_fresh_frame = fixture.clock->now_mono();
    fixture.accept_scene(Scene::battle);
    EXPECT_EQ(ticked(fixture).count("nuke_fleet"), 1u);
}

TEST(GemGate, WhileMovingGemConfirmsOthersWaitThreeSeconds) {
    LoopFixture fixture;
    fixture.start();
    auto& moving = fixture.automation("moving_gem");
    moving.request_answers = std::optional(moving_request);
    moving.confirming_answers =
        test::Answers<bool>::sequence({true, true, true, true, true, true, false});
    fixture.accept_scene(Scene::battle);
    fixture.publish(fixture.workers.moving_gem,
                    GemResult{*fixture.state().latest_scene, moving_request, {}});
    fixture.pass();
    EXPECT_EQ(ticked(fixture).count("moving_gem"), 1u);
    EXPECT_EQ(ticked(fixture).count("nuke_fleet"), 0u) << "moving_gem confirms";
    EXPECT_TRUE(fixture.state().moving_confirm_since);
}

TEST(GemResults, DiscardedWithTheirReason) {
    struct Case {
        const char* name;
        std::function<void(LoopFixture&)> after_result;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"old threshold",
         [](LoopFixture& f) {
             f.automation("static_gem").request_answers =
                 std::optional(automations::recognition_request_for(
                     automations::GemWorker::static_gems, 0.9, 0, 1));
         },
         "scene_changed"},
        {"older than 2 s",
         [](LoopFixture& f) {
             f.clock->advance(2100ms);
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

TEST(GemResults, AResultOfAnotherGenerationGetsNoDiscardCall) {
    LoopFixture fixture;
    fixture.start();
    auto& gem = fixture.automation("static_gem");
    gem.request_answers = std::optional(static_request);
    fixture.accept_scene(Scene::battle);
    auto result = GemResult{*fixture.state().latest_scene, static_request, {}};
    fixture.set_setting("dry_run", json::Value(true));
    fixture.pass();
    fixture.publish(fixture.workers.static_gem, result);
    fixture.pass();
    EXPECT_EQ(count_of(gem, "discard_evidence"), 0u);
}

struct WorkshopMerge : ::testing::Test {
    WorkshopMerge() {
        fixture.start();
        fixture.automation("workshop_upgrades").on_tick =
            [this](const automations::StepContext& context) {
                ticks.push_back(context.game_state);
            };
        fixture.accept_scene(Scene::battle);
        latest = *fixture.state().latest_scene;
    }
    void deliver(std::optional<common::Result<workshop::WorkshopPanel>> outcome,
                 std::optional<workshop::TabPoints> tabs = std::nullopt) {
        fixture.publish(
            fixture.workers.workshop,
            ScreenResult(WorkshopResult{latest, std::move(outcome), nullptr, std::move(tabs)}));
        fixture.pass();
    }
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
    EXPECT_EQ(ocr_statuses(), std::vector<json::Value>{json::Value(nullptr)});
}

TEST_F(WorkshopMerge, AnUnavailableOcrIsReportedAndTabsWithoutAPanelReadAsAbsent) {
    workshop::TabPoints tabs;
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

TEST_F(WorkshopMerge, AResultThatDoesNotFitTheSceneIsCountedAndGivesNoObservation) {
    latest.snapshot.observed_scene = Scene::home;
    const auto discarded = fixture.state().discarded_results;
    ticks.clear();
    deliver(common::Result<workshop::WorkshopPanel>(workshop::WorkshopPanel{}));
    EXPECT_TRUE(ticks.empty());
    EXPECT_EQ(fixture.state().discarded_results, discarded + 1);
}

}  // namespace
}  // namespace corvane::engine::runtime

// Which recognition jobs a pass hands out, and how often.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "automations/gem_recognition.hpp"
#include "loop_fixture.hpp"

namespace corvane::engine::runtime {
namespace {

using namespace std::chrono_literals;
using game_state::AppVisibility;
using game_state::Scene;
using testing::LoopFixture;

// The tables below fill this by position: static, moving, wave, claims, workshop. Reordering the
// fields would change the meaning of every row without a compile error.
struct Posted {
    bool static_gem = false;
    bool moving_gem = false;
    bool wave = false;
    bool claims = false;
    bool workshop = false;
    friend bool operator==(const Posted&, const Posted&) = default;
};

// GoogleTest prints a failed comparison with this operator. It finds it by argument lookup, so it
// has to stay in the same namespace as Posted.
std::ostream& operator<<(std::ostream& out, const Posted& p) {
    return out << "{static " << p.static_gem << ", moving " << p.moving_gem << ", wave " << p.wave
               << ", claims " << p.claims << ", workshop " << p.workshop << "}";
}

// Takes whatever the pass posted.
Posted drain(LoopFixture& fixture) {
    // Taking a job empties its slot, so a second drain shows only what was posted since the first.
    Posted posted;
    posted.static_gem = LoopFixture::posted(fixture.workers.static_gem).has_value();
    posted.moving_gem = LoopFixture::posted(fixture.workers.moving_gem).has_value();
    posted.wave = LoopFixture::posted(fixture.workers.wave).has_value();
    auto claims = LoopFixture::posted(fixture.workers.claims);
    // A job of another kind in this slot reads as no claims job, and the empty case is tested
    // first because `kind` can be read only from a job that is there.
    posted.claims = claims && claims->kind == ScreenJobKind::claims;
    auto workshop = LoopFixture::posted(fixture.workers.workshop);
    posted.workshop = workshop && workshop->kind == ScreenJobKind::workshop;
    return posted;
}

const auto static_request =
    automations::recognition_request_for(automations::GemWorker::static_gems, 0.8, 0, 1);
const auto moving_request =
    automations::recognition_request_for(automations::GemWorker::moving_gems, 0.55, 0.1, 2);

// static_gem asks for static recognition, moving_gem for moving, claim_daily_gems wants to run.
void everyone_asks(LoopFixture& f) {
    // These only set the answers the automations will give. Nothing is posted until a later pass
    // or an accepted scene asks them.
    f.automation("static_gem").request_answers = std::optional(static_request);
    f.automation("moving_gem").request_answers = std::optional(moving_request);
    f.automation("claim_daily_gems").wants_to_run_answers = true;
}

// Each case starts from a new fixture, so no job or answer is left from the row before. Everything
// a row expects comes from its own setup, scene and HUD flag.
TEST(Jobs, WhatEachSceneAndAnswerPosts) {
    struct Case {
        const char* name;
        std::function<void(LoopFixture&)> setup;
        Scene scene;
        bool hud;
        Posted expected;
    };
    // Taken together, the rows show the scene rules: moving and workshop jobs need battle, wave
    // jobs need battle with the HUD, static jobs also go out at home and in an unknown scene, and
    // claims go out in every scene tried.
    const std::vector<Case> cases = {
        {"battle with the HUD: everything",
         everyone_asks,
         Scene::battle,
         true,
         {true, true, true, true, true}},
        {"battle without the HUD: no wave",
         everyone_asks,
         Scene::battle,
         false,
         {true, true, false, true, true}},
        {"home: static only of the gem jobs",
         everyone_asks,
         Scene::home,
         false,
         {true, false, false, true, false}},
        {"unknown while a claim automation is busy: no gem job",
         [](LoopFixture& f) {
             everyone_asks(f);
             // This busy answer is the only difference from the next case, and it costs the static
             // job alone. The claims job still goes out.
             f.automation("claim_daily_gems").busy_answers = true;
         },
         Scene::unknown,
         false,
         {false, false, false, true, false}},
        {"unknown with nothing busy: static",
         everyone_asks,
         Scene::unknown,
         false,
         {true, false, false, true, false}},
        {"guild: no gem job",
         everyone_asks,
         Scene::guild,
         false,
         {false, false, false, true, false}},
        {"out of view: only claims",
         [](LoopFixture& f) {
             everyone_asks(f);
             // Out of view stops both gem jobs and the workshop job. The wave job is not affected
             // and still goes out with the claims job.
             f.automation("claim_weekly_gems").game_out_of_view_answers = true;
         },
         Scene::battle,
         true,
         {false, false, true, true, false}},
        {"workshop off: no workshop job",
         [](LoopFixture& f) {
             everyone_asks(f);
             f.automation("workshop_upgrades").set_enabled(false);
         },
         Scene::battle,
         false,
         {true, true, false, true, false}},
        {"another busy: no workshop job",
         [](LoopFixture& f) {
             everyone_asks(f);
             f.automation("demon_mode").busy_answers = true;
         },
         Scene::battle,
         false,
         {true, true, false, true, false}},
        {"workshop busy itself",
         [](LoopFixture& f) { f.automation("workshop_upgrades").busy_answers = true; },
         Scene::battle,
         false,
         {false, false, false, false, true}},
        {"claims held by nuke_fleet",
         [](LoopFixture& f) {
             everyone_asks(f);
             f.automation("nuke_fleet").holds_claims_answers = true;
         },
         Scene::battle,
         false,
         {true, true, false, false, true}},
        {"a held claim automation busy itself still wants its job",
         [](LoopFixture& f) {
             // The same hold as in the case above, but now the automation that wants the claims is
             // itself busy, and that outweighs the hold.
             f.automation("nuke_fleet").holds_claims_answers = true;
             f.automation("claim_daily_gems").wants_to_run_answers = true;
             f.automation("claim_daily_gems").busy_answers = true;
         },
         Scene::home,
         false,
         {false, false, false, true, false}},
        {"a disabled automation's wish counts for claims",
         [](LoopFixture& f) {
             // The wish is heard although the automation is switched off. The battle and browser
             // flags tested further down do ask whether the automation is enabled.
             f.automation("claim_daily_gems").wants_to_run_answers = true;
             f.automation("claim_daily_gems").set_enabled(false);
         },
         Scene::home,
         false,
         {false, false, false, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopFixture fixture;
        fixture.start();
        c.setup(fixture);
        // Has to come before the scene is accepted, so that the frame belongs to the new settings
        // generation and not the old one.
        fixture.pass();  // a switched-off automation changes the settings generation
        fixture.accept_scene(c.scene, c.hud);
        EXPECT_EQ(drain(fixture), c.expected);
    }
}

TEST(Jobs, AStaleLatestScenePostsNothing) {
    struct Case {
        const char* name;
        std::function<void(LoopFixture&)> make_stale;
    };
    const std::vector<Case> cases = {
        {"older than 2 s",
         [](LoopFixture& f) {
             // One millisecond past the limit of 2 s.
             f.clock->advance(2001ms);
             // Keeps the stream of frames looking current, so the age of the latest scene is the
             // only thing out of date.
             f.state().last_fresh_frame = f.clock->now_mono();
         }},
        {"taken before the last tap",
         [](LoopFixture& f) {
             // At 1.1 s the scene is still well within the 2 s limit, so it is the new epoch that
             // makes it stale.
             f.clock->advance(1100ms);
             f.advance_epoch();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopFixture fixture;
        fixture.start();
        everyone_asks(fixture);
        // With both gem automations confirming, the poll interval is not meant to be the reason
        // that no gem job follows.
        fixture.automation("static_gem").confirming_answers = true;
        fixture.automation("moving_gem").confirming_answers = true;
        fixture.accept_scene(Scene::battle, true);
        // All five jobs have to go out once while the scene is fresh; otherwise the empty result
        // after it turns stale would prove nothing.
        ASSERT_EQ(drain(fixture), (Posted{true, true, true, true, true}));
        c.make_stale(fixture);
        fixture.pass();
        EXPECT_EQ(drain(fixture), Posted{});
    }
}

// With a 1 s interval the frame at 0.6 s comes too early for a static job and the one at 1.2 s is
// due, which makes two. The confirming moving automation is not held to the interval and gets all
// three.
TEST(Jobs, GemJobsArePacedByFrameInstants) {
    LoopFixture fixture;
    fixture.set_setting("poll_interval", json::Value(1.0));
    fixture.start();
    everyone_asks(fixture);
    fixture.automation("moving_gem").confirming_answers = true;
    int static_jobs = 0;
    int moving_jobs = 0;
    for (int frame = 0; frame < 3; ++frame) {
        fixture.accept_scene(Scene::battle);
        fixture.pass();  // the same frame again
        auto posted = drain(fixture);
        static_jobs += posted.static_gem ? 1 : 0;
        moving_jobs += posted.moving_gem ? 1 : 0;
        // Accepting a scene takes up the other 0.2 s, which gives the 0.6 s between frames.
        fixture.clock->advance(400ms);  // frames 0.6 s apart
    }
    EXPECT_EQ(static_jobs, 2) << "frames at 0, 0.6 and 1.2 s with a 1 s interval";
    EXPECT_EQ(moving_jobs, 3) << "confirming: every new frame";
}

TEST(Jobs, WaveJobsAreASecondApartAndNeverTwiceForAFrame) {
    LoopFixture fixture;
    fixture.start();
    fixture.accept_scene(Scene::battle, true);
    EXPECT_TRUE(drain(fixture).wave);
    // A whole second has gone by, so the interval would allow another job. Only the frame having
    // been used already prevents it.
    fixture.clock->advance(1s);
    fixture.pass();
    EXPECT_FALSE(drain(fixture).wave) << "the same frame";
    fixture.accept_scene(Scene::battle, true);  // a new frame 1.2 s after the last job
    fixture.clock->advance(300ms);
    EXPECT_TRUE(drain(fixture).wave);
    // The reverse of the first refusal: this frame is new, and now it is the interval that
    // prevents the job. The two conditions are checked independently.
    fixture.accept_scene(Scene::battle, true);
    EXPECT_FALSE(drain(fixture).wave) << "0.3 s after the last wave job";
}

TEST(Jobs, TheSceneJobCarriesWhetherAnEnabledAutomationRunsInBattle) {
    struct Case {
        const char* name;
        std::function<void(LoopFixture&)> setup;
        bool battle_wanted;
    };
    const std::vector<Case> cases = {
        {"nobody", [](LoopFixture&) {}, false},
        {"nuke_fleet",
         [](LoopFixture& f) { f.automation("nuke_fleet").runs_in_battle_answers = true; }, true},
        {"nuke_fleet switched off",
         [](LoopFixture& f) {
             // The automation goes on answering yes, so its being switched off is the only reason
             // the flag turns false.
             f.automation("nuke_fleet").runs_in_battle_answers = true;
             f.automation("nuke_fleet").set_enabled(false);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopFixture fixture;
        fixture.start();
        c.setup(fixture);
        // Lets the state take in a changed setting first, so the capture published below carries
        // the generations that are current.
        fixture.pass();
        const auto& state = fixture.state();
        fixture.publish(
            fixture.workers.capture,
            CaptureResult{testing::test_device, std::string(testing::test_package),
                          state.device_generation, state.settings_generation, fixture.frame()});
        // This pass picks up the published capture and turns it into the scene job. Without it the
        // slot would be empty.
        fixture.pass();
        auto job = LoopFixture::posted(fixture.workers.scene);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->battle_wanted, c.battle_wanted);
    }
}

TEST(Jobs, ClaimAndWorkshopJobsCarryWhetherAnEnabledAutomationVisitsTheBrowser) {
    struct Case {
        const char* name;
        std::function<void(LoopFixture&)> setup;
        bool browser_visit;
    };
    const std::vector<Case> cases = {
        {"nobody", [](LoopFixture&) {}, false},
        {"weekly gems",
         [](LoopFixture& f) { f.automation("claim_weekly_gems").browser_visit_answers = true; },
         true},
        {"weekly gems switched off",
         [](LoopFixture& f) {
             f.automation("claim_weekly_gems").browser_visit_answers = true;
             f.automation("claim_weekly_gems").set_enabled(false);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopFixture fixture;
        fixture.start();
        // Makes sure there is a claims job in every case, even where nobody visits the browser, so
        // the flag can be read from it.
        fixture.automation("claim_daily_gems").wants_to_run_answers = true;
        c.setup(fixture);
        fixture.pass();
        // Battle is the scene in which claims and workshop jobs both go out, so one scene serves
        // to check the two.
        fixture.accept_scene(Scene::battle);
        auto claims = LoopFixture::posted(fixture.workers.claims);
        ASSERT_TRUE(claims);
        EXPECT_EQ(claims->kind, ScreenJobKind::claims);
        EXPECT_EQ(claims->browser_visit, c.browser_visit);
        // The job has to carry the very frame of the latest scene, since the result will be judged
        // against that frame.
        EXPECT_EQ(claims->scene.frame, fixture.state().latest_scene->frame);
        auto workshop = LoopFixture::posted(fixture.workers.workshop);
        ASSERT_TRUE(workshop);
        EXPECT_EQ(workshop->kind, ScreenJobKind::workshop);
        // Both kinds of job get the same answer, and an automation that is switched off does not
        // count for either.
        EXPECT_EQ(workshop->browser_visit, c.browser_visit);
    }
}

}  // namespace
}  // namespace corvane::engine::runtime

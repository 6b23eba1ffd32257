// One pass at a time: change detection, the input context, the capture request and the model
// start, the results and the end of the pass.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "automations/gem_recognition.hpp"
#include "game_state/tracker.hpp"
#include "loop_fixture.hpp"
#include "support/poison.hpp"
#include "support/scripted_runner.hpp"
#include "vision/backend_report.hpp"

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

std::string tracker_reason(LoopFixture& fixture) {
    return fixture.context.handles.game_state_tracker->lock().value()->state().reason;
}

// Takes the device path twice: on the first pass, which counts as a new device even though the
// stored name is empty, and again when the name becomes SIM123. The unchanged pass between them
// must not take it.
TEST(ChangeDetection, TheFirstPassAndANewDeviceTakeTheDevicePath) {
    LoopFixture fixture;
    fixture.set_setting("adb_device", json::Value(""));
    auto journal = std::make_shared<std::vector<std::string>>();
    for (auto* automation : fixture.automations)
        automation->journal = journal;
    fixture.context.handles.wave_tracker->lock().value()->wave = 12;
    fixture.start();
    auto& state = fixture.state();
    EXPECT_EQ(fixture.health->facts,
              (std::vector<std::pair<std::string, std::string>>{{"", testing::test_package}}));
    EXPECT_EQ(state.device_generation, 1u);
    EXPECT_EQ(state.settings_generation, 1u);
    std::vector<std::string> resets;
    for (const auto& call : *journal) {
        if (call.ends_with(" reset"))
            resets.push_back(call.substr(0, call.size() - 6));
    }
    EXPECT_EQ(resets, testing::registry_ids()) << "once each, in registry order";
    EXPECT_FALSE(fixture.context.handles.wave_tracker->lock().value()->wave);
    EXPECT_EQ(tracker_reason(fixture), "device_changed");

    fixture.pass();
    EXPECT_EQ(fixture.health->facts.size(), 1u) << "no change, no device path";

    // What the first device left: a scene, the tracker's state and a wave.
    state.latest_scene = fixture.observation(Scene::home);
    // Adopting the snapshot turns the tracker's reason into "observed". Without that, the check
    // for "device_changed" further down would already hold from the first pass.
    game_state::adopt_observation(*fixture.context.handles.game_state_tracker->lock().value(),
                                  state.latest_scene->snapshot, game_state::WorkshopMemory::follow);
    fixture.context.handles.wave_tracker->lock().value()->wave = 12;
    fixture.set_setting("adb_device", json::Value("SIM123"));
    fixture.pass();
    EXPECT_EQ(fixture.health->facts.back(),
              (std::pair<std::string, std::string>{"SIM123", testing::test_package}));
    EXPECT_EQ(state.device_generation, 2u);
    EXPECT_EQ(state.settings_generation, 2u);
    for (auto* automation : fixture.automations)
        EXPECT_EQ(count_of(*automation, "reset"), 2u) << automation->id();
    EXPECT_FALSE(fixture.context.handles.wave_tracker->lock().value()->wave);
    EXPECT_EQ(tracker_reason(fixture), "device_changed");
    EXPECT_FALSE(state.latest_scene);
}

// Each case changes one thing the loop watches and expects the lighter path: settings generation 1
// to 2, device generation still 1, results and pacing dropped. The single automation reset and the
// single read of device facts date from the first pass.
TEST(ChangeDetection, ASettingsChangeRaisesOnlyTheSettingsGenerationAndDropsResults) {
    struct Case {
        const char* name;
        std::function<void(LoopFixture&)> change;
    };
    const std::vector<Case> cases = {
        {"dry_run", [](LoopFixture& f) { f.set_setting("dry_run", json::Value(true)); }},
        {"poll_interval", [](LoopFixture& f) { f.set_setting("poll_interval", json::Value(2)); }},
        {"detector_backend",
         [](LoopFixture& f) { f.set_setting("detector_backend", json::Value("model")); }},
        {"enabled flag", [](LoopFixture& f) { f.automation("nuke_fleet").set_enabled(false); }},
        {"a setting",
         [](LoopFixture& f) { f.automation("nuke_fleet").schema = json::Value::array({1}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopFixture fixture;
        fixture.start();
        fixture.accept_scene(Scene::battle);
        auto& state = fixture.state();
        ASSERT_TRUE(state.latest_scene);
        // Planted by hand to stand for work in progress. The pass without a change must leave the
        // claim in place, so that its loss afterwards can only come from the change.
        state.pending_claim = ClaimResult{};
        state.job_pacing["static"] = {};
        state.step_pacing["static_gem"] = {};

        fixture.pass();
        EXPECT_TRUE(state.latest_scene) << "no change drops nothing";
        EXPECT_TRUE(state.pending_claim);

        c.change(fixture);
        fixture.pass();
        EXPECT_EQ(state.device_generation, 1u);
        EXPECT_EQ(state.settings_generation, 2u);
        EXPECT_FALSE(state.latest_scene);
        EXPECT_FALSE(state.pending_claim);
        EXPECT_TRUE(state.job_pacing.empty());
        EXPECT_TRUE(state.step_pacing.empty());
        EXPECT_EQ(count_of(fixture.automation("demon_mode"), "reset"), 1u);
        EXPECT_EQ(fixture.health->facts.size(), 1u);
        EXPECT_EQ(tracker_reason(fixture), "observed") << "the game state is not reset";
    }
}

// An input context lasts as long as the input epoch. A pass at the old epoch keeps its start time
// and the gem steps noted, though the clock has moved; the pass after the epoch reaches 1 makes a
// new context with a later start and clears gems_stepped and moving_confirm_since.
TEST(InputContext, AnInputStartsANewOne) {
    LoopFixture fixture;
    fixture.start();
    auto& state = fixture.state();
    ASSERT_TRUE(state.input_context);
    const auto since = state.input_context->since;
    state.gems_stepped.insert("static_gem");
    state.moving_confirm_since = fixture.clock->now_mono();
    fixture.pass();
    EXPECT_EQ(state.input_context->since, since);
    EXPECT_FALSE(state.gems_stepped.empty());

    fixture.advance_epoch();
    fixture.pass();
    EXPECT_EQ(state.input_context->input_epoch, 1u);
    EXPECT_GT(state.input_context->since, since);
    EXPECT_TRUE(state.gems_stepped.empty());
    EXPECT_FALSE(state.moving_confirm_since);
}

TEST(CaptureRequest, PostedEveryHalfSecondAndCoalescedWhenUntaken) {
    // No start() here: it would run a pass of its own, and the ten passes below are meant to begin
    // at 0.0 s.
    LoopFixture fixture;
    std::vector<CaptureRequest> taken;
    for (int i = 0; i < 10; ++i) {
        fixture.pass(100ms);
        if (i == 4)  // the worker takes one request halfway
            taken.push_back(*LoopFixture::posted(fixture.workers.capture));
    }
    // Passes at 0.0 .. 0.9 s: requests at 0.0 s (taken at 0.4 s) and 0.5 s only.
    EXPECT_EQ(taken.size(), 1u);
    EXPECT_EQ(fixture.workers.capture->mailbox().stats().coalesced, 0u);
    // At 1.0 and 1.5 s each new request replaces an untaken one.
    fixture.pass(500ms);
    fixture.pass(500ms);
    // The request of 0.5 s was replaced at 1.0 s and that one at 1.5 s, which makes two. The slot
    // holds one request, the newest, and this is the one read next.
    EXPECT_EQ(fixture.workers.capture->mailbox().stats().coalesced, 2u);
    auto request = LoopFixture::posted(fixture.workers.capture);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->device, "SIM123");
    EXPECT_EQ(request->package, std::optional<std::string>(testing::test_package));
    EXPECT_EQ(request->device_generation, 1u);
    EXPECT_FALSE(request->detector_model);
}

TEST(CaptureRequest, TheLegacyBackEndStoresItsReportAndNeverStartsTheModel) {
    // The report is read through a free function and not through the fixture, so what an earlier
    // test stored could still be there.
    vision::reset_vision_backend_report_for_test();
    LoopFixture fixture;
    int starts = 0;
    fixture.context.model_start = [&] {
        ++starts;
        return common::Result<std::shared_ptr<model::DetectorModel>>(
            common::fail(std::string("x")));
    };
    fixture.start();
    auto report = vision::vision_backend_report();
    EXPECT_EQ(report["chosen"], json::Value("legacy"));
    EXPECT_EQ(report["active"], json::Value("legacy"));
    for (const char* key :
         {"fallback", "model", "version", "mean_ms", "check_ms", "retry_at_ms", "report"})
        EXPECT_TRUE(report[key].is_null()) << key;
    EXPECT_EQ(starts, 0);
}

// A model start held until the test releases it.
struct HeldStart {
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    int calls = 0;
    std::string thread_name;
    // Sets the flag under the mutex before waking the waiter, so the wake-up can't fall between
    // the waiter's check and its sleep. A release that comes before the wait is fine too, because
    // the wait tests the flag first.
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        released_cv.notify_all();
    }
};

// The buffer is zeroed, so the result is an empty string if no name is written.
std::string current_thread_name() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// Passes 0.6 s apart until the model start's outcome is taken (the start runs on its thread).
template <class State>
void pass_until(LoopFixture& fixture) {
    // Two clocks are at work. The real sleep gives the start's thread time to finish, while the
    // fake clock jumps 0.6 s a pass, more than the half second between capture requests. The limit
    // of 400 rounds, about 2 s of real sleep, ends the wait if the state is never reached.
    for (int i = 0; i < 400 && !std::holds_alternative<State>(fixture.state().model_state); ++i) {
        std::this_thread::sleep_for(5ms);
        fixture.pass(600ms);
    }
    ASSERT_TRUE(std::holds_alternative<State>(fixture.state().model_state));
}

// The start is held open while two passes run and are counted, then let go to fail. Capture
// requests carry no model before or after the failure.
TEST(ModelStart, RunsOnItsOwnThreadWhilePassesGoOnAndIsNotRetriedAfterAFailure) {
    LoopFixture fixture;
    fixture.set_setting("detector_backend", json::Value("model"));
    auto held = std::make_shared<HeldStart>();
    fixture.context.model_start = [held] {
        std::unique_lock lock(held->mutex);
        ++held->calls;
        held->thread_name = current_thread_name();
        // Waiting gives up the mutex, so release() can take it. Until then there is no outcome and
        // the state stays ModelStarting.
        held->released_cv.wait(lock, [&] { return held->released; });
        return common::Result<std::shared_ptr<model::DetectorModel>>(
            common::fail(std::string("no session")));
    };
    fixture.pass(600ms);
    EXPECT_TRUE(std::holds_alternative<ModelStarting>(fixture.state().model_state));
    auto request = LoopFixture::posted(fixture.workers.capture);
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->detector_model) << "no model while starting";
    fixture.pass(600ms);
    EXPECT_EQ(fixture.context.handles.tick_counters->lock().value()->tick_count, 2u);

    held->release();
    pass_until<ModelFailed>(fixture);
    EXPECT_EQ(std::get<ModelFailed>(fixture.state().model_state).error, "no session");
    // Throws away a request left by pass_until, so that the one checked below was posted after the
    // failure was known.
    LoopFixture::posted(fixture.workers.capture);
    fixture.pass(600ms);
    request = LoopFixture::posted(fixture.workers.capture);
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->detector_model) << "none after a failed start";
    EXPECT_EQ(held->calls, 1);
    EXPECT_EQ(held->thread_name, "model-start");

    // The next run tries again.
    {
        // A new loop has its own model state, so the failure seen by the first isn't carried over.
        // The released flag is still true, so this start doesn't wait and calls goes from 1 to 2.
        // The block ends the loop before the count is read.
        EngineLoop next_run(fixture.context, fixture.workers);
        next_run.run_pass();
    }
    std::lock_guard lock(held->mutex);
    EXPECT_EQ(held->calls, 2);
}

// Runs once with the start on a thread and once with the thread refused, where the start runs
// inside the pass. Either way the model is started once and the later requests carry the same
// model object.
TEST(ModelStart, AReadyModelRidesInEveryLaterRequest) {
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "no thread: the start runs in the pass" : "on its thread");
        LoopFixture fixture;
        fixture.set_setting("detector_backend", json::Value("model"));
        auto model = test::scripted_model({test::Step{1.0, std::vector<model::RawDetection>{}}},
                                          std::make_shared<int>(0));
        int starts = 0;
        fixture.context.model_start = [&] {
            ++starts;
            return common::Result<std::shared_ptr<model::DetectorModel>>(model);
        };
        if (refused) {
            fixture.context.thread_starter = [](std::function<void()>) {
                return common::Result<std::thread>(common::fail(std::string("refused")));
            };
        }
        fixture.pass(600ms);
        auto first = LoopFixture::posted(fixture.workers.capture);
        ASSERT_TRUE(first);
        // A start inside the pass is done before the request is posted, so the first request
        // already has the model. On its own thread it comes too late for that request.
        EXPECT_EQ(first->detector_model != nullptr, refused);
        pass_until<ModelReady>(fixture);
        LoopFixture::posted(fixture.workers.capture);
        for (int i = 0; i < 2; ++i) {
            fixture.pass(600ms);
            auto later = LoopFixture::posted(fixture.workers.capture);
            ASSERT_TRUE(later);
            EXPECT_EQ(later->detector_model, model);
        }
        EXPECT_EQ(starts, 1);
    }
}

// Sends four capture results through one loop: from another device, current, without a frame and
// stale. Only the first is counted as discarded; the last two are treated as a missing capture.
TEST(CaptureResult, IsJudgedByDeviceAndFrame) {
    LoopFixture fixture;
    fixture.start();
    auto& state = fixture.state();

    // A frame of the previous device: counted, and capture is not marked missing.
    CaptureResult old_device{"emulator-5554", std::string(testing::test_package), 1, 1,
                             fixture.frame()};
    // Both generations are 1, as in the loop's state, and only the device name differs, so the
    // name alone rejects the result. The tracker keeps the reason it got from the first pass.
    fixture.publish(fixture.workers.capture, old_device);
    fixture.pass();
    EXPECT_EQ(state.discarded_results, 1u);
    EXPECT_EQ(tracker_reason(fixture), "device_changed");

    // A current frame goes to the scene worker.
    const auto before = state.last_fresh_frame;
    auto frame = fixture.frame();
    fixture.automation("nuke_fleet").runs_in_battle_answers = true;
    fixture.publish(fixture.workers.capture,
                    CaptureResult{"SIM123", std::string(testing::test_package), 1, 1, frame});
    fixture.pass();
    auto job = LoopFixture::posted(fixture.workers.scene);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->frame, frame);
    EXPECT_TRUE(job->battle_wanted);
    EXPECT_GT(state.last_fresh_frame, before);

    // No frame: latest_scene dropped, the tracker told.
    fixture.accept_scene(Scene::home);
    ASSERT_TRUE(state.latest_scene);
    fixture.publish(fixture.workers.capture,
                    CaptureResult{"SIM123", std::string(testing::test_package), 1, 1, nullptr});
    fixture.pass();
    EXPECT_FALSE(state.latest_scene);
    EXPECT_EQ(tracker_reason(fixture), "capture_missing");

    // A stale frame (taken before the last input) is as good as none.
    fixture.accept_scene(Scene::home);
    ASSERT_TRUE(state.latest_scene);
    const auto fresh_before = state.last_fresh_frame;
    // The frame must be made before the epoch moves, because frame() stamps the epoch of the
    // moment. Device and generations still match, so only the epoch makes it stale.
    auto stale = fixture.frame();
    fixture.advance_epoch();
    fixture.publish(fixture.workers.capture,
                    CaptureResult{"SIM123", std::string(testing::test_package), 1, 1, stale});
    fixture.pass();
    EXPECT_FALSE(state.latest_scene);
    EXPECT_EQ(tracker_reason(fixture), "capture_missing");
    // A stale frame leaves the time of the last fresh one alone, gives the scene worker no job and
    // doesn't raise the discard count from 1.
    EXPECT_EQ(state.last_fresh_frame, fresh_before);
    EXPECT_FALSE(LoopFixture::posted(fixture.workers.scene));
    EXPECT_EQ(state.discarded_results, 1u);
}

// Puts a failure into one worker's slot at a time and expects the next pass to throw with the
// worker's text behind a fixed prefix. A new loop is made for each slot, since the error ends the
// run.
TEST(WorkerFailure, AnyResultSlotsTextEndsTheRun) {
    for (int slot = 0; slot < 7; ++slot) {
        SCOPED_TRACE(slot);
        LoopFixture fixture;
        fixture.start();
        auto failed = common::fail(std::string("broken body"));
        // The workers don't all share one job and result type, so they can't sit in one array to
        // loop over; the same failure fits the outcome of any of the seven.
        switch (slot) {
            case 0:
                fixture.publish(fixture.workers.capture, failed);
                break;
            case 1:
                fixture.publish(fixture.workers.scene, failed);
                break;
            case 2:
                fixture.publish(fixture.workers.wave, failed);
                break;
            case 3:
                fixture.publish(fixture.workers.static_gem, failed);
                break;
            case 4:
                fixture.publish(fixture.workers.moving_gem, failed);
                break;
            case 5:
                fixture.publish(fixture.workers.workshop, failed);
                break;
            default:
                fixture.publish(fixture.workers.claims, failed);
                break;
        }
        // Caught by hand because the text matters as well as the type. An exception of another
        // type goes past this handler and fails the test.
        try {
            fixture.pass();
            ADD_FAILURE() << "no throw";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Recognition worker failed: broken body");
        }
    }
}

TEST(SceneResult, AStaleOneIsCounted) {
    LoopFixture fixture;
    fixture.start();
    auto& state = fixture.state();
    // The frame is 3 s old, over the 2 s a result may age. It is counted once and goes no further:
    // there is no latest scene, and the tracker still has the reason from the first pass.
    fixture.accept_scene(fixture.observation(Scene::home, AppVisibility::foreground, false, 3s));
    EXPECT_EQ(state.discarded_results, 1u);
    EXPECT_FALSE(state.latest_scene);
    EXPECT_EQ(tracker_reason(fixture), "device_changed") << "the tracker is not told";
}

// Battle alone isn't enough: with the app in the background the wave tracker is told as well. The
// game-state tracker adopts the scene in all four cases.
TEST(SceneResult, IsAdoptedAndAnySceneButBattleInFrontTellsTheWaveTrackerNoWave) {
    struct Case {
        Scene scene;
        AppVisibility visibility;
        bool told;
    };
    const std::vector<Case> cases = {
        {Scene::home, AppVisibility::foreground, true},
        {Scene::battle, AppVisibility::background, true},
        {Scene::results, AppVisibility::foreground, true},
        {Scene::battle, AppVisibility::foreground, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(game_state::scene_name(c.scene)) + " " +
                     std::string(game_state::app_visibility_name(c.visibility)));
        LoopFixture fixture;
        fixture.start();
        // Starts as true, so that false after the pass shows the message came through.
        fixture.context.handles.wave_tracker->lock().value()->visible = true;
        fixture.accept_scene(fixture.observation(c.scene, c.visibility));
        ASSERT_TRUE(fixture.state().latest_scene);
        EXPECT_EQ(fixture.context.handles.wave_tracker->lock().value()->visible, !c.told);
        auto tracker = fixture.context.handles.game_state_tracker->lock().value();
        EXPECT_EQ(tracker->state().observed_scene, c.scene);
        EXPECT_EQ(tracker->state().reason, "observed");
    }
}

// While claim_daily_gems is busy, an unknown scene doesn't replace the home scene in the tracker;
// the time without a known scene goes to the health sink.
TEST(SceneResult, AnUnknownSceneWhileAClaimIsBusyLeavesTheTrackerAndCountsTheTime) {
    LoopFixture fixture;
    fixture.start();
    fixture.accept_scene(Scene::home);
    fixture.automation("claim_daily_gems").busy_answers = true;
    // Frames keep coming, so the tracker is not reset for a missing capture.
    fixture.clock->advance(7s);
    fixture.state().last_fresh_frame = fixture.clock->now_mono();
    fixture.accept_scene(Scene::unknown);
    fixture.clock->advance(1500ms);
    fixture.state().last_fresh_frame = fixture.clock->now_mono();
    fixture.accept_scene(Scene::unknown);
    // Home was accepted at 0.1 s and the first unknown at 7.2 s. That gap of 7.1 s is reported as
    // 5.0, so a single report is capped. The second unknown comes at 8.8 s, which is 1.6 s later:
    // 1.5 s set here plus the 0.1 s that pass() adds.
    ASSERT_EQ(fixture.health->unrecognized.size(), 2u);
    EXPECT_DOUBLE_EQ(fixture.health->unrecognized[0], 5.0);
    EXPECT_DOUBLE_EQ(fixture.health->unrecognized[1], 1.6);
    EXPECT_EQ(fixture.context.handles.game_state_tracker->lock().value()->state().observed_scene,
              Scene::home);
}

TEST(WaveResult, UsedOnlyWhenCurrentAndFittingTheLatestScene) {
    struct Case {
        const char* name;
        bool scene_first;  // a scene result (battle, HUD found) was accepted before
        Scene scene;
        bool hud;
        common::Duration age;
        bool used;
        bool visible;
    };
    // The three unused cases each break one condition: no scene accepted yet, an age of 2.5 s
    // against a limit of 2 s, or a home reading while the latest scene is battle. A missing HUD
    // doesn't reject the reading, it only makes the wave not visible.
    const std::vector<Case> cases = {
        {"before any scene result", false, Scene::battle, true, 0s, false, false},
        {"battle with the HUD", true, Scene::battle, true, 0s, true, true},
        {"battle without the HUD", true, Scene::battle, false, 0s, true, false},
        {"older than 2 s", true, Scene::battle, true, 2500ms, false, false},
        {"another scene than the latest", true, Scene::home, true, 0s, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopFixture fixture;
        fixture.start();
        auto& state = fixture.state();
        if (c.scene_first)
            fixture.accept_scene(Scene::battle, true);
        const auto discarded = state.discarded_results;
        // The fixture's publish() would pass the current time and the duration would be zero, so
        // this result goes into the mailbox directly.
        auto reading = wave_tracker::WaveReading::read(40, 3);
        // Taken 1234.9 ms before it was published: last_ms 1234.9, the tracker keeps 1234.
        fixture.workers.wave->mailbox().publish(
            WaveResult{fixture.observation(c.scene, AppVisibility::foreground, c.hud, c.age),
                       reading},
            fixture.clock->now_mono() - 1234900us);
        fixture.pass();
        auto tracker = fixture.context.handles.wave_tracker->lock().value();
        EXPECT_EQ(state.discarded_results, discarded + (c.used ? 0 : 1));
        if (c.used) {
            EXPECT_EQ(tracker->ocr_ms, std::optional<std::uint64_t>(1234));
            EXPECT_EQ(tracker->visible, c.visible);
        } else {
            EXPECT_FALSE(tracker->ocr_ms);
        }
    }
}

// The loop stores these results as they come. An observation 5 s old, which would be rejected as a
// scene result, lands in its slot with no discard counted, and a newer result overwrites one that
// nobody has used.
TEST(GemAndWorkshopResults, ReplaceTheirPendingSlotUnchecked) {
    LoopFixture fixture;
    fixture.start();
    auto& state = fixture.state();
    // Results no step could use (5 s old), and no gem automation has the turn to use them.
    fixture.automation("demon_mode").busy_answers = true;
    auto old = fixture.observation(Scene::home, AppVisibility::foreground, false, 5s);
    const auto request =
        automations::recognition_request_for(automations::GemWorker::static_gems, 0.8, 0, 1);
    fixture.publish(fixture.workers.static_gem, GemResult{old, request, {}});
    fixture.publish(fixture.workers.moving_gem, GemResult{old, request, {}});
    fixture.publish(fixture.workers.workshop, ScreenResult(WorkshopResult{old, {}, {}, {}}));
    fixture.pass();
    ASSERT_TRUE(state.pending_static);
    ASSERT_TRUE(state.pending_moving);
    ASSERT_TRUE(state.pending_workshop);
    EXPECT_EQ(state.pending_static->scene.frame, old.frame);
    EXPECT_EQ(state.discarded_results, 0u);

    auto newer = fixture.observation(Scene::battle);
    fixture.publish(fixture.workers.static_gem, GemResult{newer, request, {}});
    fixture.pass();
    EXPECT_EQ(state.pending_static->scene.frame, newer.frame);
}

// A claim result whose re-read says `reread_scene`, made from `scene` captured `age` ago.
ClaimResult claim_result(const LoopFixture& fixture, Scene scene, Scene reread_scene,
                         common::Duration age = 0s) {
    // Both scene and reread share one frame, since the second is a copy of the first with its
    // snapshot altered. The reason "reread" is a marker: if tracker_reason returns it, the re-read
    // was adopted.
    ClaimResult result;
    result.scene = fixture.observation(scene, AppVisibility::foreground, false, age);
    result.reread = result.scene;
    result.reread.snapshot.observed_scene = reread_scene;
    result.reread.snapshot.scene = reread_scene;
    result.reread.snapshot.reason = "reread";
    // The claim worker's own tracker counts its frames apart from the engine's.
    result.reread.snapshot.frame = game_state::FrameGeometry{7, 3, 72, 128};
    result.reread.snapshot.workshop_generation = 4;
    return result;
}

// The result's first scene is what must fit the latest one. The re-read may show another known
// screen, as in battle followed by guild, and is still adopted.
TEST(ClaimResult, TheReReadIsAdoptedOnlyWhenCurrentAndFittingAndAlwaysKept) {
    struct Case {
        const char* name;
        bool scene_first;
        Scene scene;
        Scene reread;
        common::Duration age;
        bool adopted;
    };
    const std::vector<Case> cases = {
        {"current and fitting", true, Scene::battle, Scene::battle, 0s, true},
        {"the re-read found another known screen", true, Scene::battle, Scene::guild, 0s, true},
        {"the re-read is unknown", true, Scene::battle, Scene::unknown, 0s, false},
        {"older than 2 s", true, Scene::battle, Scene::battle, 2500ms, false},
        {"not the latest scene", true, Scene::home, Scene::home, 0s, false},
        {"before any scene result", false, Scene::battle, Scene::battle, 0s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopFixture fixture;
        fixture.start();
        if (c.scene_first)
            fixture.accept_scene(Scene::battle);
        // This is "observed" if a scene was accepted first, otherwise "device_changed" from the
        // first pass. A re-read that isn't adopted must leave it so.
        const std::string before = tracker_reason(fixture);
        auto result = claim_result(fixture, c.scene, c.reread, c.age);
        fixture.publish(fixture.workers.claims, ScreenResult(result));
        fixture.pass();
        EXPECT_EQ(tracker_reason(fixture), c.adopted ? "reread" : before);
        ASSERT_TRUE(fixture.state().pending_claim) << "kept in every case";
        EXPECT_EQ(fixture.state().pending_claim->scene.frame, result.scene.frame);
    }
}

// The defense panel recorded after the first scene must survive a claim's re-read and another
// scene. The claim worker counts workshop generations for itself, so its 4 must not look like a
// new one to the engine, while the scene worker's number does decide.
TEST(ClaimResult, SceneClaimSceneAdoptionsInBattleKeepTheEnginesCatalog) {
    LoopFixture fixture;
    fixture.start();
    fixture.accept_scene(Scene::battle);
    workshop::WorkshopPanel panel;
    panel.category = workshop::Category::defense;
    auto& tracker = *fixture.context.handles.game_state_tracker;
    game_state::record_workshop_panel(*tracker.lock().value(), panel, fixture.clock->now_mono());
    fixture.publish(fixture.workers.claims,
                    ScreenResult(claim_result(fixture, Scene::battle, Scene::battle)));
    fixture.pass();
    ASSERT_EQ(tracker_reason(fixture), "reread");
    EXPECT_TRUE(tracker.lock().value()->workshop_catalog().contains(workshop::Category::defense));
    // If the claim's 4 had been taken over, this scene snapshot would look like a change and clear
    // the catalog.
    fixture.accept_scene(Scene::battle);
    EXPECT_TRUE(tracker.lock().value()->workshop_catalog().contains(workshop::Category::defense));

    // The scene worker's snapshots are followed: a new catalog generation clears the catalog.
    auto next_run = fixture.observation(Scene::battle);
    next_run.snapshot.workshop_generation = 1;
    fixture.accept_scene(next_run);
    EXPECT_TRUE(tracker.lock().value()->workshop_catalog().empty());
    EXPECT_EQ(tracker.lock().value()->workshop_generation(), 1u);
}

// A scene is held only while frames keep arriving. accept_scene() delivers a scene but no capture
// result, so last_fresh_frame stays put and letting the clock run is enough to pass the 2 s limit.
TEST(EndOfPass, NoFreshFrameForTwoSecondsDropsTheSceneEveryPass) {
    LoopFixture fixture;
    fixture.start();
    fixture.accept_scene(Scene::home);
    ASSERT_TRUE(fixture.state().latest_scene);
    // The passes of start() and accept_scene() took the clock to 0.2 s, so the next one runs at
    // exactly 2.0 s, which is still within the limit. The one after it, at 2.1 s, is over.
    fixture.clock->advance(1800ms);
    fixture.pass();
    EXPECT_TRUE(fixture.state().latest_scene) << "the last fresh frame is 2.0 s old";
    auto& tracker = *fixture.context.handles.game_state_tracker;
    // Noted before the first drop; the larger value at the end shows that dropping the scene also
    // moves the tracker's generation on.
    const auto generation = tracker.lock().value()->generation();
    fixture.pass();
    EXPECT_FALSE(fixture.state().latest_scene);
    EXPECT_EQ(tracker_reason(fixture), "capture_missing");
    // A scene result still in flight is accepted, and the next pass drops it again.
    fixture.state().latest_scene = fixture.observation(Scene::home);
    fixture.pass();
    EXPECT_FALSE(fixture.state().latest_scene);
    EXPECT_GT(tracker.lock().value()->generation(), generation);
}

// Statistics fall due 0.25 s after the last time, but only a pass can publish them. With passes
// 0.1 s apart that means 0.3 s first and then 0.6 s, since 0.55 s falls between two passes. The
// tick counter goes up with each pass regardless.
TEST(EndOfPass, StatisticsEveryQuarterSecondAndEveryPassCounted) {
    LoopFixture fixture;
    fixture.pass(100ms);
    fixture.pass(100ms);
    fixture.pass(100ms);
    EXPECT_EQ(*fixture.context.handles.perception->lock().value(), json::Value::object())
        << "passes at 0.0, 0.1 and 0.2 s";
    fixture.pass(100ms);
    auto stats = *fixture.context.handles.perception->lock().value();
    std::vector<std::string> keys;
    for (auto it = stats.begin(); it != stats.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"capture", "claims", "discarded_results", "moving_gem",
                                        "scene", "static_gem", "wave", "workshop"}));
    EXPECT_EQ(fixture.context.handles.descriptors->lock().value()->size(), 14u);
    auto counters = *fixture.context.handles.tick_counters->lock().value();
    EXPECT_EQ(counters.tick_count, 4u);

    // Published at 0.3 s; the next at 0.6 s, not at 0.4 or 0.5 s.
    *fixture.context.handles.perception->lock().value() = json::Value::object();
    fixture.pass(100ms);
    fixture.pass(100ms);
    EXPECT_EQ(*fixture.context.handles.perception->lock().value(), json::Value::object());
    fixture.pass(100ms);
    EXPECT_EQ(fixture.context.handles.perception->lock().value()->size(), 8u);
}

// The fake clock moves only when told to, so the 40 ms added inside a tick are the whole duration
// of the pass. The 100 ms that pass() adds come after the measurement and don't count.
TEST(EndOfPass, LastTickMsIsThePassDuration) {
    LoopFixture fixture;
    fixture.start();
    fixture.automation("app_watchdog").on_tick = [&](const automations::StepContext&) {
        fixture.clock->advance(40ms);
    };
    fixture.accept_scene(Scene::home);
    auto counters = *fixture.context.handles.tick_counters->lock().value();
    EXPECT_EQ(counters.tick_count, 2u);
    EXPECT_DOUBLE_EQ(counters.last_tick_ms, 40.0);
}

// A poisoned registry is tolerated, while the game-state tracker, the wave tracker and the tick
// counters throw in the very first pass. Each block has its own fixture, so one poisoned lock
// can't affect the next check.
TEST(PoisonedLocks, EndTheRunExceptTheRegistry) {
    {
        LoopFixture fixture;
        test::poison(*fixture.context.handles.shared_registry);
        EXPECT_NO_THROW(fixture.start());
    }
    {
        LoopFixture fixture;
        test::poison(*fixture.context.handles.game_state_tracker);
        EXPECT_THROW(fixture.start(), std::runtime_error);
    }
    {
        LoopFixture fixture;
        test::poison(*fixture.context.handles.wave_tracker);
        EXPECT_THROW(fixture.start(), std::runtime_error);
    }
    {
        LoopFixture fixture;
        test::poison(*fixture.context.handles.tick_counters);
        EXPECT_THROW(fixture.start(), std::runtime_error);
    }
    {
        LoopFixture fixture;
        test::poison(*fixture.context.handles.perception);
        // The first pass, at 0.0 s, publishes no statistics and so doesn't need this lock. The
        // next runs at 0.4 s, from the 0.1 s of start() and the 0.3 s added; by then they are due
        // and the pass throws.
        fixture.start();
        fixture.clock->advance(300ms);
        EXPECT_THROW(fixture.pass(), std::runtime_error);
    }
}

}  // namespace
}  // namespace corvane::engine::runtime

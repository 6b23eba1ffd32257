// The game-state tracker over explicit instants, each tracker with an input coordinator of its own.

#include "game_state/tracker.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adb/input_coordinator.hpp"
#include "common/clock.hpp"
#include "support/game_state/builders.hpp"

namespace corvane::game_state {
namespace {

using namespace std::chrono_literals;
using test::numbered_workshop_panel;
using test::observation_of;
using test::scene_reading;
using workshop::Category;

// One fixed instant that the tests offset from. Capture and judging times are passed in
// explicitly, so ages of exactly 2 s or 2 s and 1 ns can be tested without waiting.
const common::MonoTime t0 = common::FakeClock().now_mono();
constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

// What a row expects after its last step.
struct Expected {
    bool returned;
    std::string_view reason;
    // Rises when the tracker is reset or its capture is invalidated, not with each accepted frame.
    std::uint64_t generation;
    // Counts accepted frames; a refused one leaves it alone.
    std::uint64_t sequence;
    // Rises when the remembered workshop upgrades are dropped, so it can stay put while the frame
    // generation moves.
    std::uint64_t workshop_generation;
};

class GameStateTrackerTest : public ::testing::Test {
protected:
    // A frame captured at `at`, judged 100 ms later.
    bool evaluate(common::MonoTime at, DetectorObservation observation, std::int32_t width = 720,
                  std::int32_t height = 1280) {
        // The 100 ms age is well inside the 2 s freshness limit, so frames sent through this
        // helper are not refused for age.
        return evaluate_game_state(tracker, width, height, at, at + 100ms, std::move(observation));
    }
    void remember_upgrades() {
        // Puts two attack upgrades straight into the catalog without evaluating a frame. The
        // sequence and the scene confirmation stay as they were, and a later empty catalog proves
        // that something cleared it.
        record_workshop_panel(tracker, numbered_workshop_panel(Category::attack, 2), t0);
    }
    void input_sent() {
        auto guard = coordinator.mutex().lock();
        ASSERT_TRUE(guard);
        adb::advance_input_epoch(**guard);
    }
    void set_manual_gesture(bool active) {
        auto guard = coordinator.mutex().lock();
        ASSERT_TRUE(guard);
        (*guard)->manual_gesture_active = active;
    }
    void expect(bool returned, const Expected& e, const std::string& what) {
        // Callers pass the evaluate call itself as the first argument. It therefore runs before
        // this body, and the tracker is read in its state after that step.
        EXPECT_EQ(returned, e.returned) << what;
        EXPECT_EQ(tracker.state().reason, e.reason) << what;
        EXPECT_EQ(tracker.generation(), e.generation) << what;
        EXPECT_EQ(tracker.sequence(), e.sequence) << what;
        EXPECT_EQ(tracker.workshop_generation(), e.workshop_generation) << what;
    }

    // Declared before the tracker because the tracker is constructed with its address; members are
    // built in declaration order and destroyed in reverse.
    adb::InputCoordinator coordinator;
    GameStateTracker tracker{&coordinator};
};

TEST_F(GameStateTrackerTest, TheSameCaptureTwiceChangesNothing) {
    ASSERT_TRUE(evaluate(t0, observation_of(Scene::home)));
    // The capture time equals the last accepted one, so the frame is turned away before its battle
    // evidence counts. The expected values are those left by the home frame, including workshop
    // generation 1, since home cleared the catalog once.
    expect(evaluate(t0, observation_of(Scene::battle)), {false, "confirming_scene", 0, 1, 1},
           "second evaluation");
    EXPECT_EQ(tracker.state().observed_scene, Scene::home);
    // A capture older than the last accepted one is refused in the same way, so capture times must
    // strictly increase.
    EXPECT_FALSE(evaluate(t0 - 1ms, observation_of(Scene::battle)));
    EXPECT_EQ(tracker.sequence(), 1u);
}

TEST_F(GameStateTrackerTest, RefusedFrames) {
    // A refused frame acts as a reset: the generation goes from 0 to 1 while the sequence stays at
    // 1. The last row shows that the 2 s age limit is inclusive, and that accepted frame raises
    // the sequence to 2 with no reset.
    const struct {
        const char* what;
        std::int32_t width;
        std::int32_t height;
        common::Duration age;  // now - captured_at
        Expected expected;
    } cases[] = {
        {"width 0", 0, 1280, 100ms, {false, "invalid_geometry", 1, 1, 0}},
        {"height -1", 720, -1, 100ms, {false, "invalid_geometry", 1, 1, 0}},
        {"2.5 s old", 720, 1280, 2500ms, {false, "capture_not_fresh", 1, 1, 0}},
        {"2 s and 1 ns old", 720, 1280, 2s + 1ns, {false, "capture_not_fresh", 1, 1, 0}},
        {"captured after now", 720, 1280, -1ns, {false, "capture_not_fresh", 1, 1, 0}},
        {"exactly 2 s old", 720, 1280, 2s, {true, "confirming_scene", 0, 2, 0}},
    };
    for (const auto& c : cases) {
        // A new coordinator and tracker for each row keep counters from carrying over, so the
        // expected numbers hold whatever the row order.
        adb::InputCoordinator own;
        tracker = GameStateTracker(&own);
        ASSERT_TRUE(evaluate(t0, observation_of(Scene::battle)));
        remember_upgrades();
        // One second after the accepted frame, so the capture is new and only its geometry or age
        // can get it refused.
        const common::MonoTime captured = t0 + 1s;
        const bool returned = evaluate_game_state(tracker, c.width, c.height, captured,
                                                  captured + c.age, observation_of(Scene::store));
        expect(returned, c.expected, c.what);
        // The upgrades survive refused frames as well as the accepted store frame; neither counts
        // as the end of a run.
        EXPECT_EQ(tracker.workshop_catalog().size(), 1u) << c.what;
        // A refused capture does not move the last capture time forward.
        EXPECT_EQ(tracker.last_capture_at(), c.expected.returned ? captured : t0) << c.what;
        EXPECT_EQ(tracker.state().frame.has_value(), c.expected.returned) << c.what;
        // Refusal also drops the frame size, the pending scene and the battle start, so
        // confirmation has to begin again with the next good frame.
        if (!c.expected.returned) {
            EXPECT_FALSE(tracker.frame_size()) << c.what;
            EXPECT_FALSE(tracker.pending_scene()) << c.what;
            EXPECT_FALSE(tracker.battle_since()) << c.what;
        }
    }
}

TEST_F(GameStateTrackerTest, HomeConfirmsOnTheSecondFrameAndEachClearsTheCatalog) {
    remember_upgrades();
    // One home frame is enough to clear the catalog, even though the scene is not confirmed yet.
    // The workshop generation goes from 0 to 1.
    expect(evaluate(t0, observation_of(Scene::home)), {true, "confirming_scene", 0, 1, 1},
           "first home");
    // The observed scene is what this single frame shows; the confirmed scene stays unknown until
    // a second frame agrees.
    EXPECT_EQ(tracker.state().observed_scene, Scene::home);
    EXPECT_EQ(tracker.state().scene, Scene::unknown);
    EXPECT_TRUE(tracker.workshop_catalog().empty());

    // The catalog is filled again to show that a later home frame clears it too, which brings the
    // workshop generation to 2.
    remember_upgrades();
    expect(evaluate(t0 + 500ms, observation_of(Scene::home)), {true, "observed", 0, 2, 2},
           "second home");
    EXPECT_EQ(tracker.state().scene, Scene::home);
    EXPECT_EQ(tracker.state().frame, (FrameGeometry{0, 2, 720, 1280}));
    EXPECT_EQ(tracker.state().scene_evidence, scene_reading(Scene::home));
    EXPECT_TRUE(tracker.workshop_catalog().empty());
}

TEST_F(GameStateTrackerTest, SceneEvidence) {
    // Comparisons with NaN are false, so a check written only as "reject if below 0.8" would let
    // it through. The NaN row guards against that.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A candidate counts if it names a known scene, has a source, and has either no score or one
    // in range: 0.8 passes, 0.79 and 1.2 do not. In the last row unknown and home at 0.5 drop out,
    // and the two labs readings agree, so there is no ambiguity. Battle against an unscored home
    // is ambiguous, because a missing score does not weaken a candidate.
    const struct {
        const char* what;
        std::vector<Reading<Scene>> candidates;
        std::string_view reason;
        Scene observed;
    } cases[] = {
        {"score 0.79", {scene_reading(Scene::store, 0.79)}, "scene_unknown", Scene::unknown},
        {"score 1.2", {scene_reading(Scene::store, 1.2)}, "scene_unknown", Scene::unknown},
        {"score NaN", {scene_reading(Scene::store, nan)}, "scene_unknown", Scene::unknown},
        {"no score", {scene_reading(Scene::store, std::nullopt)}, "confirming_scene", Scene::store},
        {"exactly 0.8", {scene_reading(Scene::store, 0.8)}, "confirming_scene", Scene::store},
        {"no source", {scene_reading(Scene::store, 0.9, "")}, "scene_unknown", Scene::unknown},
        {"only unknown", {scene_reading(Scene::unknown, 1.0)}, "scene_unknown", Scene::unknown},
        {"none", {}, "scene_unknown", Scene::unknown},
        {"battle and home",
         {scene_reading(Scene::battle, 0.9), scene_reading(Scene::home, std::nullopt)},
         "ambiguous_scene",
         Scene::unknown},
        {"ignored ones skipped first",
         {scene_reading(Scene::unknown, 1.0), scene_reading(Scene::home, 0.5),
          scene_reading(Scene::labs, 0.9), scene_reading(Scene::labs, 0.95, "other")},
         "confirming_scene",
         Scene::labs},
    };
    for (const auto& c : cases) {
        adb::InputCoordinator own;
        tracker = GameStateTracker(&own);
        DetectorObservation observation;
        observation.scene_candidates = c.candidates;
        // The frame is accepted even when no scene can be read from it; weak evidence affects the
        // scene and not the return value.
        EXPECT_TRUE(evaluate(t0, std::move(observation))) << c.what;
        EXPECT_EQ(tracker.state().reason, c.reason) << c.what;
        EXPECT_EQ(tracker.state().observed_scene, c.observed) << c.what;
        EXPECT_EQ(tracker.state().scene_evidence.has_value(), c.observed != Scene::unknown)
            << c.what;
        // Unusable or conflicting evidence leaves no pending confirmation behind.
        EXPECT_EQ(tracker.pending_count(), c.observed != Scene::unknown ? 1u : 0u) << c.what;
    }
}

TEST_F(GameStateTrackerTest, AmbiguityAndLongGapsRestartTheConfirmation) {
    ASSERT_TRUE(evaluate(t0, observation_of(Scene::battle)));
    DetectorObservation both = observation_of(Scene::battle);
    // The unscored home reading conflicts with battle, which discards the confirmation begun at t0
    // and the battle start with it.
    both.scene_candidates.push_back(scene_reading(Scene::home, std::nullopt));
    ASSERT_TRUE(evaluate(t0 + 1s, std::move(both)));
    EXPECT_EQ(tracker.state().reason, "ambiguous_scene");
    EXPECT_FALSE(tracker.battle_since());
    ASSERT_TRUE(evaluate(t0 + 2s, observation_of(Scene::battle)));
    EXPECT_EQ(tracker.state().reason, "confirming_scene");
    // The count is back at 1, not 2: the battle frame before the ambiguous one no longer helps.
    // The frame at 3 s is the second in a row and confirms.
    EXPECT_EQ(tracker.pending_count(), 1u);
    ASSERT_TRUE(evaluate(t0 + 3s, observation_of(Scene::battle)));
    EXPECT_EQ(tracker.state().reason, "observed");

    // Eleven seconds after the previous frame is too long a gap, so confirmation restarts and the
    // battle start moves to this capture.
    ASSERT_TRUE(evaluate(t0 + 14s, observation_of(Scene::battle)));
    EXPECT_EQ(tracker.state().reason, "confirming_scene");
    EXPECT_EQ(tracker.battle_since(), t0 + 14s);
    // A gap of exactly 10 s still continues the confirmation, so this frame counts as the second.
    ASSERT_TRUE(evaluate(t0 + 24s, observation_of(Scene::battle)));
    EXPECT_EQ(tracker.state().reason, "observed");
}

TEST_F(GameStateTrackerTest, ANewFrameSizeResetsAndThenEvaluates) {
    ASSERT_TRUE(evaluate(t0, observation_of(Scene::battle)));
    ASSERT_TRUE(evaluate(t0 + 1s, observation_of(Scene::battle)));
    ASSERT_EQ(tracker.state().reason, "observed");
    remember_upgrades();
    // The size change resets the tracker first, giving generation 1 and workshop generation 1, and
    // then the same frame is evaluated as sequence 3. It returns true but is only a first
    // sighting, although battle was confirmed before.
    expect(evaluate(t0 + 2s, observation_of(Scene::battle), 1080, 2400),
           {true, "confirming_scene", 1, 3, 1}, "new size");
    EXPECT_EQ(tracker.state().frame, (FrameGeometry{1, 3, 1080, 2400}));
    EXPECT_TRUE(tracker.workshop_catalog().empty());
    EXPECT_EQ(tracker.frame_size(), (FrameSize{1080, 2400}));
}

TEST_F(GameStateTrackerTest, TheAppOutOfViewLeavesOnlyTheFrame) {
    // A visibility reading needs enough score to count, or no score at all. Background at 0.5 is
    // ignored, so visibility is unknown and the frame is handled as if the app were in view.
    const struct {
        AppVisibility visibility;
        std::optional<double> score;
        AppVisibility seen;
        std::string_view reason;
    } cases[] = {
        {AppVisibility::background, 0.9, AppVisibility::background, "app_not_in_view"},
        {AppVisibility::locked, std::nullopt, AppVisibility::locked, "app_not_in_view"},
        {AppVisibility::unavailable, 1.0, AppVisibility::unavailable, "app_not_in_view"},
        {AppVisibility::background, 0.5, AppVisibility::unknown, "observed"},
        {AppVisibility::foreground, 0.9, AppVisibility::foreground, "observed"},
    };
    for (const auto& c : cases) {
        adb::InputCoordinator own;
        tracker = GameStateTracker(&own);
        // A first battle frame, so that the next one confirms battle and gives "observed" in the
        // rows where the app is not hidden.
        ASSERT_TRUE(evaluate(t0, observation_of(Scene::battle)));
        // An observation with each checked part filled in, so that an empty field afterwards means
        // the tracker withheld it.
        DetectorObservation observation = test::full_observation(t0 + 1s);
        observation.visibility = Reading<AppVisibility>{c.visibility, "window_focus", c.score};
        ASSERT_TRUE(evaluate(t0 + 1s, std::move(observation)));
        const GameState& state = tracker.state();
        const std::string what(app_visibility_name(c.visibility));
        EXPECT_EQ(state.visibility, c.seen) << what;
        EXPECT_EQ(state.reason, c.reason) << what;
        EXPECT_EQ(state.frame, (FrameGeometry{0, 2, 720, 1280})) << what;
        EXPECT_EQ(state.captured_at, t0 + 1s) << what;
        // The remaining expectations follow from the reason: hidden rows must have none of the
        // screen contents, the others must have them.
        const bool hidden = c.reason == "app_not_in_view";
        EXPECT_EQ(state.observed_scene, hidden ? Scene::unknown : Scene::battle) << what;
        EXPECT_EQ(state.scene_evidence.has_value(), !hidden) << what;
        EXPECT_EQ(state.panels.empty(), hidden) << what;
        EXPECT_EQ(state.workshop.has_value(), !hidden) << what;
        EXPECT_EQ(state.wave.has_value(), !hidden) << what;
        EXPECT_EQ(state.tier.has_value(), !hidden) << what;
        for (bool present : {state.daily_gems.has_value(), state.missions.has_value(),
                             state.event_rewards.has_value(), state.guild_rewards.has_value(),
                             state.run_controls.has_value()})
            EXPECT_EQ(present, !hidden) << what;
        // Leaving the app's view also ends the known battle start, so a later battle frame has to
        // set a new one.
        EXPECT_EQ(tracker.battle_since().has_value(), !hidden) << what;
    }
}

TEST_F(GameStateTrackerTest, WaveAndTierReadingsOfTheCurrentBattle) {
    // Battle frames every second from the battle's start, then the frame of the row at t0 + 8 s,
    // judged 100 ms later.
    const common::MonoTime last = t0 + 8s;
    // Age is measured from here and not from the capture. The oldest reading accepted is thus from
    // now - 6 s, which is t0 + 2.1 s.
    const common::MonoTime now = last + 100ms;
    // A reading enters only in battle, with a source and a positive value, read no earlier than
    // the battle start, no later than the capture and at most 6 s before now. Each failing row
    // breaks one rule: t0 + 5s - 1ns is only about 3.1 s old, so the battle start alone excludes
    // it.
    const struct {
        const char* what;
        common::MonoTime battle_start;
        Scene scene;
        NumberReading reading;  // offered as both wave and tier
        bool enters;
    } cases[] = {
        {"read 1 s before the capture", t0 + 1s, Scene::battle, {"ocr", 1500, last - 1s}, true},
        {"read at the capture", t0 + 1s, Scene::battle, {"ocr", 1500, last}, true},
        {"read at battle start", t0 + 5s, Scene::battle, {"ocr", 1500, t0 + 5s}, true},
        {"read before battle start", t0 + 5s, Scene::battle, {"ocr", 1500, t0 + 5s - 1ns}, false},
        {"read 6 s before now", t0 + 1s, Scene::battle, {"ocr", 1500, now - 6s}, true},
        {"read over 6 s before now", t0 + 1s, Scene::battle, {"ocr", 1500, now - 6s - 1ns}, false},
        {"read after the capture", t0 + 1s, Scene::battle, {"ocr", 1500, last + 1ns}, false},
        {"value 0", t0 + 1s, Scene::battle, {"ocr", 0, last - 1s}, false},
        {"no source", t0 + 1s, Scene::battle, {"", 1500, last - 1s}, false},
        {"outside battle", t0 + 1s, Scene::store, {"ocr", 1500, last - 1s}, false},
    };
    for (const auto& c : cases) {
        adb::InputCoordinator own;
        tracker = GameStateTracker(&own);
        // A store frame comes first so that the battle start is set by the first battle frame
        // after it, not by t0.
        ASSERT_TRUE(evaluate(t0, observation_of(Scene::store)));
        // For a start at t0 + 5 s this sends frames at 5, 6 and 7 s; the frame at 8 s is left for
        // the row itself.
        for (auto at = c.battle_start; at < last; at += 1s)
            ASSERT_TRUE(evaluate(at, observation_of(Scene::battle)));
        // Checks the setup: if the battle start were wrong, the rows about it would prove nothing.
        ASSERT_EQ(tracker.battle_since(), c.battle_start);
        DetectorObservation observation = observation_of(c.scene);
        observation.wave = c.reading;
        observation.tier = c.reading;
        ASSERT_TRUE(evaluate_game_state(tracker, 720, 1280, last, now, std::move(observation)));
        EXPECT_EQ(tracker.state().wave.has_value(), c.enters) << c.what;
        EXPECT_EQ(tracker.state().tier.has_value(), c.enters) << c.what;
        if (c.enters) {
            EXPECT_EQ(tracker.state().wave, c.reading) << c.what;
            EXPECT_EQ(tracker.last_run_wave(), 1500) << c.what;
        } else {
            // A rejected reading must not be remembered as the run's wave either, or a later frame
            // would be compared with a bad number.
            EXPECT_FALSE(tracker.last_run_wave()) << c.what;
        }
    }
}

TEST_F(GameStateTrackerTest, ALowerWaveIsANewRun) {
    DetectorObservation first = observation_of(Scene::battle);
    // Read at the instant of capture, which is also the battle start; both limits are inclusive,
    // so it enters.
    first.wave = NumberReading{"ocr", 1500, t0};
    ASSERT_TRUE(evaluate(t0, std::move(first)));
    remember_upgrades();
    DetectorObservation same = observation_of(Scene::battle);
    same.wave = NumberReading{"ocr", 1500, t0 + 1s};
    // An equal wave is the same run: the upgrades stay and the workshop generation is still 0.
    expect(evaluate(t0 + 1s, std::move(same)), {true, "observed", 0, 2, 0}, "same wave");
    EXPECT_FALSE(tracker.workshop_catalog().empty());
    DetectorObservation lower = observation_of(Scene::battle);
    lower.wave = NumberReading{"ocr", 12, t0 + 2s};
    // Going from 1500 to 12 means the run started over, so the upgrades are dropped and the
    // workshop generation becomes 1. The frame generation stays 0 and battle stays confirmed,
    // since the screen itself has not changed.
    expect(evaluate(t0 + 2s, std::move(lower)), {true, "observed", 0, 3, 1}, "lower wave");
    EXPECT_TRUE(tracker.workshop_catalog().empty());
    EXPECT_EQ(tracker.last_run_wave(), 12);
    EXPECT_EQ(tracker.state().workshop_generation, 1u);
}

TEST_F(GameStateTrackerTest, AWorkshopPanelEntersOnlyInBattle) {
    // A panel reported outside battle is ignored in both the state and the catalog.
    DetectorObservation store = observation_of(Scene::store);
    store.workshop = numbered_workshop_panel(Category::defense, 3);
    ASSERT_TRUE(evaluate(t0, std::move(store)));
    EXPECT_FALSE(tracker.state().workshop);
    EXPECT_TRUE(tracker.workshop_catalog().empty());

    DetectorObservation battle = observation_of(Scene::battle);
    battle.workshop = numbered_workshop_panel(Category::defense, 3);
    // The first battle frame is enough for the panel to enter; it does not wait for the scene to
    // be confirmed.
    ASSERT_TRUE(evaluate(t0 + 1s, std::move(battle)));
    ASSERT_TRUE(tracker.state().workshop);
    EXPECT_EQ(tracker.state().workshop->upgrades.size(), 3u);
    // Asserted first because at() throws on a missing category, whereas this stops the test with a
    // clear failure.
    ASSERT_EQ(tracker.workshop_catalog().count(Category::defense), 1u);
    EXPECT_EQ(tracker.workshop_catalog().at(Category::defense).size(), 3u);
    // Upgrades are stamped with the capture time, t0 + 1 s, and not with the judging time 100 ms
    // later.
    EXPECT_EQ(tracker.workshop_catalog().at(Category::defense).begin()->second.seen_at, t0 + 1s);
    EXPECT_TRUE(tracker.state().workshop_catalog.empty());  // the copy comes with game_state_at
}

TEST_F(GameStateTrackerTest, CountersSaturate) {
    // The counters begin one below their maximum, so the first step reaches the limit and the next
    // would wrap to 0 if the addition were unchecked. The order is generation, sequence, workshop
    // generation, pending count and pending scene.
    GameStateTracker full(&coordinator,
                          TrackerCounters{u64_max - 1, u64_max - 1, u64_max - 1, 0, std::nullopt});
    reset_game_state(full, reasons::device_changed);
    // The second reset is the one that matters: both generations must stay at the maximum.
    reset_game_state(full, reasons::device_changed);
    EXPECT_EQ(full.generation(), u64_max);
    EXPECT_EQ(full.workshop_generation(), u64_max);
    mark_input_after_capture(full);
    EXPECT_EQ(full.generation(), u64_max);
    // Three home frames push the sequence to its limit and past it. Each home frame also clears
    // the catalog, which tries to raise the workshop generation again.
    for (auto at : {t0, t0 + 1s, t0 + 2s})
        ASSERT_TRUE(evaluate_game_state(full, 720, 1280, at, at, observation_of(Scene::home)));
    EXPECT_EQ(full.sequence(), u64_max);
    EXPECT_EQ(full.workshop_generation(), u64_max);
    EXPECT_EQ(full.state().frame, (FrameGeometry{u64_max, u64_max, 720, 1280}));

    const std::uint32_t u32_max = std::numeric_limits<std::uint32_t>::max();
    // The pending count is 32 bits wide and starts one below its maximum. The first labs frame
    // fills it and the second must leave it there; a wrap to 0 would lose the confirmed scene.
    GameStateTracker confirming(&coordinator, TrackerCounters{0, 0, 0, u32_max - 1, Scene::labs});
    for (auto at : {t0, t0 + 1s}) {
        ASSERT_TRUE(
            evaluate_game_state(confirming, 720, 1280, at, at, observation_of(Scene::labs)));
        EXPECT_EQ(confirming.pending_count(), u32_max);
        EXPECT_EQ(confirming.state().reason, "observed");
    }
}

TEST_F(GameStateTrackerTest, SnapshotsAtAnInstant) {
    EXPECT_EQ(game_state_at(tracker, t0).reason, "initializing");

    ASSERT_TRUE(evaluate(t0, observation_of(Scene::battle)));
    DetectorObservation observation = observation_of(Scene::battle);
    // Wave and tier get different read times so that one can expire while the other stays. At the
    // capture, 7 s, they are 5 s and 1 s old, and both enter.
    observation.wave = NumberReading{"ocr", 1500, t0 + 2s};
    observation.tier = NumberReading{"ocr", 12, t0 + 6s};
    ASSERT_TRUE(evaluate_game_state(tracker, 720, 1280, t0 + 7s, t0 + 7s, std::move(observation)));

    // The frame is 1.9 s old and still valid, but ages are worked out again for this instant. The
    // wave is now past its 6 s limit, while the tier is 2.9 s old.
    const GameState fresh = game_state_at(tracker, t0 + 8900ms);
    EXPECT_EQ(fresh.reason, "observed");
    EXPECT_EQ(fresh.frame, tracker.state().frame);
    EXPECT_FALSE(fresh.wave);  // 6.9 s old
    EXPECT_EQ(fresh.tier, (NumberReading{"ocr", 12, t0 + 6s}));
    EXPECT_TRUE(tracker.state().wave);  // the tracker is not changed

    // At 2.1 s the frame is too old, so the snapshot loses the frame and the scene with its
    // evidence.
    const GameState expired = game_state_at(tracker, t0 + 9100ms);
    EXPECT_EQ(expired.reason, "capture_expired");
    EXPECT_FALSE(expired.frame);
    EXPECT_FALSE(expired.scene_evidence);
    EXPECT_EQ(expired.scene, Scene::unknown);
    // An instant before the capture is treated as expired as well, because a negative age is not
    // fresh.
    EXPECT_EQ(game_state_at(tracker, t0 + 7s - 1ns).reason, "capture_expired");

    // Judged 3 s after capture, so the frame is refused and the state holds no capture.
    ASSERT_FALSE(
        evaluate_game_state(tracker, 720, 1280, t0 + 10s, t0 + 13s, observation_of(Scene::battle)));
    // With no capture left to expire, the snapshot keeps the tracker's own reason and does not
    // replace it with "capture_expired". The reset below is reported the same way.
    EXPECT_EQ(game_state_at(tracker, t0 + 13s).reason, "capture_not_fresh");
    reset_game_state(tracker, reasons::engine_stopped);
    EXPECT_EQ(game_state_at(tracker, t0 + 13s).reason, "engine_stopped");
}

TEST_F(GameStateTrackerTest, SnapshotsCarryTheTrackersCatalog) {
    ASSERT_TRUE(evaluate(t0, observation_of(Scene::battle)));
    remember_upgrades();
    // The catalog is kept on the tracker and copied in when a snapshot is taken.
    const GameState snapshot = game_state_at(tracker, t0 + 1s);
    ASSERT_EQ(snapshot.workshop_catalog.size(), 1u);
    EXPECT_EQ(snapshot.workshop_catalog.at(Category::attack).size(), 2u);
    EXPECT_EQ(snapshot.workshop_generation, tracker.workshop_generation());
    // The frame has expired by now but the upgrades are still delivered; they last until something
    // clears the catalog, not for as long as one frame is fresh.
    const GameState expired = game_state_at(tracker, t0 + 5s);
    EXPECT_EQ(expired.workshop_catalog.size(), 1u);
}

TEST_F(GameStateTrackerTest, ABrowserPageStaysWhileTheCoordinatorCallsItCurrent) {
    const common::MonoTime page_at = t0 + 500ms;
    // A page must be less than 2 s old, so exactly 2 s is dropped, unlike the inclusive limit for
    // frames. It also needs a matching input epoch, no manual gesture and a read time not after
    // now. In the 1.999 s row the frame is already 2.499 s old, so the page is judged apart from
    // the frame.
    const struct {
        const char* what;
        common::Duration after_page;
        std::uint64_t epoch;
        bool input;
        bool gesture;
        bool stays;
    } cases[] = {
        {"just read", 0ns, 0, false, false, true},
        {"1.999 s old", 1999ms, 0, false, false, true},
        {"2 s old", 2s, 0, false, false, false},
        {"after an input", 100ms, 0, true, false, false},
        {"during a manual gesture", 100ms, 0, false, true, false},
        {"stamped none", 100ms, adb::no_input_epoch, false, false, false},
        {"read 1 ns after now", -1ns, 0, false, false, false},
    };
    for (const auto& c : cases) {
        // A new coordinator has seen no input, so an epoch stamp of 0 matches it until the row
        // advances the epoch.
        adb::InputCoordinator own;
        GameStateTracker judged(&own);
        GameState snapshot = test::full_snapshot(t0);
        snapshot.browser->captured_at = page_at;
        snapshot.browser->input_epoch = c.epoch;
        // The page is adopted before the input or gesture happens, so the rows test that it is
        // judged again when the snapshot is taken.
        adopt_observation(judged, snapshot, WorkshopMemory::keep);
        {
            // The guard is released at the end of this block, before the snapshot is requested.
            auto guard = own.mutex().lock();
            ASSERT_TRUE(guard);
            if (c.input)
                adb::advance_input_epoch(**guard);
            (*guard)->manual_gesture_active = c.gesture;
        }
        const GameState at = game_state_at(judged, page_at + c.after_page);
        EXPECT_EQ(at.browser.has_value(), c.stays) << c.what;
    }
}

TEST_F(GameStateTrackerTest, Resets) {
    // Each reset raises the generation, but only a changed size, a changed device or an engine
    // start forgets the run. Stopping the engine or losing a capture keeps the upgrades and the
    // last wave.
    const struct {
        std::string_view reason;
        bool clears;
    } cases[] = {
        {reasons::geometry_changed, true},  {reasons::device_changed, true},
        {reasons::engine_started, true},    {reasons::engine_stopped, false},
        {reasons::invalid_geometry, false}, {reasons::capture_missing, false},
    };
    for (const auto& c : cases) {
        adb::InputCoordinator own;
        tracker = GameStateTracker(&own);
        DetectorObservation battle = observation_of(Scene::battle);
        // Gives the tracker a last run wave, so that the clearing rows have something to forget.
        battle.wave = NumberReading{"ocr", 100, t0};
        ASSERT_TRUE(evaluate(t0, std::move(battle)));
        remember_upgrades();
        reset_game_state(tracker, c.reason);
        const std::string what(c.reason);
        // A reset gives no result to check, so true is passed on both sides and only the reason
        // and counters are compared.
        expect(true, {true, c.reason, 1, 1, c.clears ? 1u : 0u}, what);
        EXPECT_EQ(tracker.workshop_catalog().empty(), c.clears) << what;
        EXPECT_EQ(tracker.last_run_wave().has_value(), !c.clears) << what;
        // The last capture time survives each reset, so a frame that was already evaluated cannot
        // be accepted again afterwards.
        EXPECT_EQ(tracker.last_capture_at(), t0) << what;
        EXPECT_FALSE(tracker.state().frame) << what;
        EXPECT_FALSE(tracker.frame_size()) << what;
        EXPECT_FALSE(tracker.pending_scene()) << what;
        EXPECT_FALSE(tracker.battle_since()) << what;
    }

    adb::InputCoordinator own;
    tracker = GameStateTracker(&own);
    ASSERT_TRUE(evaluate(t0, observation_of(Scene::battle)));
    remember_upgrades();
    // The shortcut must have the same effect as a reset with the capture_missing reason:
    // generation up, upgrades kept.
    mark_capture_missing(tracker);
    expect(true, {true, "capture_missing", 1, 1, 0}, "capture missing");
    EXPECT_FALSE(tracker.workshop_catalog().empty());
}

TEST_F(GameStateTrackerTest, InputAfterCaptureKeepsTheSceneMemory) {
    ASSERT_TRUE(evaluate(t0, observation_of(Scene::battle)));
    remember_upgrades();
    // An input makes the captured frame out of date but says nothing against the scene. The
    // generation rises and the frame goes, while the frame size, pending scene and battle start
    // stay, unlike after a reset.
    mark_input_after_capture(tracker);
    expect(true, {true, "screen_input_after_capture", 1, 1, 0}, "input after capture");
    EXPECT_FALSE(tracker.state().frame);
    EXPECT_FALSE(tracker.state().captured_at);
    EXPECT_EQ(tracker.frame_size(), (FrameSize{720, 1280}));
    EXPECT_EQ(tracker.pending_scene(), Scene::battle);
    EXPECT_EQ(tracker.pending_count(), 1u);
    EXPECT_EQ(tracker.battle_since(), t0);
    EXPECT_FALSE(tracker.workshop_catalog().empty());
    // Because the pending count was still 1, this single frame confirms battle.
    ASSERT_TRUE(evaluate(t0 + 1s, observation_of(Scene::battle)));
    EXPECT_EQ(tracker.state().reason, "observed");
}

TEST_F(GameStateTrackerTest, AdoptionTakesTheSnapshotAndItsFrame) {
    GameState no_frame = test::full_snapshot(t0);
    // A snapshot without a frame is not adopted at all, which the unchanged reason, generation and
    // catalog below show.
    no_frame.frame.reset();
    remember_upgrades();
    adopt_observation(tracker, no_frame, WorkshopMemory::follow);
    EXPECT_EQ(tracker.state().reason, "initializing");
    EXPECT_EQ(tracker.generation(), 0u);
    EXPECT_FALSE(tracker.workshop_catalog().empty());

    ASSERT_TRUE(evaluate(t0, observation_of(Scene::battle)));
    const GameState snapshot = test::full_snapshot(t0 + 1s);
    adopt_observation(tracker, snapshot, WorkshopMemory::follow);
    EXPECT_EQ(tracker.state().frame, snapshot.frame);
    EXPECT_EQ(tracker.state().reason, "observed");
    // Both generations come from the snapshot, 4 and 3, replacing the tracker's own.
    EXPECT_EQ(tracker.generation(), 4u);
    EXPECT_EQ(tracker.workshop_generation(), 3u);
    EXPECT_EQ(tracker.frame_size(), (FrameSize{720, 1280}));
    EXPECT_EQ(tracker.last_capture_at(), t0 + 1s);
    // The sequence, pending scene and battle start belong to the tracker's own evaluations, so
    // adoption leaves them as the battle frame at t0 set them.
    EXPECT_EQ(tracker.sequence(), 1u);
    EXPECT_EQ(tracker.pending_scene(), Scene::battle);
    EXPECT_EQ(tracker.battle_since(), t0);
}

// The scene worker's snapshots alone: the catalog goes when the frame generation, the size or
// the catalog generation moves.
TEST_F(GameStateTrackerTest, FollowedSnapshotsClearTheCatalogOnAnotherFrame) {
    // The starting snapshot has frame generation 4, width 720 and catalog generation 3. Each
    // clearing row changes one of these, so each is shown to be enough alone.
    const struct {
        const char* what;
        std::uint64_t generation;
        std::int32_t width;
        std::uint64_t workshop_generation;
        bool clears;
    } cases[] = {
        {"same frame", 4, 720, 3, false},
        {"other generation", 5, 720, 3, true},
        {"other size", 4, 1080, 3, true},
        {"other catalog generation", 4, 720, 4, true},
    };
    for (const auto& c : cases) {
        adb::InputCoordinator own;
        tracker = GameStateTracker(&own);
        adopt_observation(tracker, test::full_snapshot(t0), WorkshopMemory::follow);
        // Filled after the first adoption, so that only the second one can clear it.
        remember_upgrades();
        GameState next = test::full_snapshot(t0 + 1s);
        next.frame->generation = c.generation;
        next.frame->width = c.width;
        next.frame->sequence = 121;
        next.workshop_generation = c.workshop_generation;
        adopt_observation(tracker, next, WorkshopMemory::follow);
        EXPECT_EQ(tracker.workshop_catalog().empty(), c.clears) << c.what;
        // Clearing does not add to the snapshot's number: after another frame generation or size
        // the tracker still reports 3, keeping it in step with its source.
        EXPECT_EQ(tracker.workshop_generation(), c.workshop_generation) << c.what;
        EXPECT_EQ(tracker.generation(), c.generation) << c.what;
    }
}

// Scene and claim snapshots from two trackers with unrelated counters, alternating: the engine
// keeps its workshop memory.
TEST_F(GameStateTrackerTest, KeptSnapshotsLeaveTheWorkshopMemory) {
    adb::InputCoordinator worker_input;
    // The two workers start from clearly different counters, so each expected value below shows
    // which worker it came from.
    GameStateTracker scene_worker(&worker_input, TrackerCounters{7, 100, 2, 0, std::nullopt});
    GameStateTracker claim_worker(&worker_input, TrackerCounters{90, 5, 40, 0, std::nullopt});
    // Each worker sees battle once here, so its next frame confirms the scene.
    for (auto* worker : {&scene_worker, &claim_worker})
        ASSERT_TRUE(evaluate_game_state(*worker, 720, 1280, t0, t0, observation_of(Scene::battle)));

    // This first followed snapshot sets the engine's workshop generation to 2; the claim worker's
    // 40 must never replace it.
    adopt_observation(tracker, game_state_at(scene_worker, t0), WorkshopMemory::follow);
    record_workshop_panel(tracker, numbered_workshop_panel(Category::attack, 3), t0);
    for (int i = 1; i <= 4; ++i) {
        const common::MonoTime at = t0 + i * 500ms;
        // Odd steps take the claim worker and even steps the scene worker, so the frame generation
        // runs 90, 7, 90, 7.
        const bool scene_turn = i % 2 == 0;
        GameStateTracker& worker = scene_turn ? scene_worker : claim_worker;
        ASSERT_TRUE(evaluate_game_state(worker, 720, 1280, at, at, observation_of(Scene::battle)));
        adopt_observation(tracker, game_state_at(worker, at),
                          scene_turn ? WorkshopMemory::follow : WorkshopMemory::keep);
        // The upgrades must survive both switches. Going back from 90 to 7 on a followed snapshot
        // does not count as another frame, because the 90 came from a kept one.
        EXPECT_EQ(tracker.workshop_catalog().at(Category::attack).size(), 3u) << i;
        EXPECT_EQ(tracker.workshop_generation(), 2u) << i;
        // Snapshots handed out by the engine carry its own workshop generation, even right after
        // it adopted one from the claim worker.
        EXPECT_EQ(game_state_at(tracker, at).workshop_generation, 2u) << i;
        // The frame generation does follow whichever worker was adopted last, in contrast to the
        // workshop generation.
        EXPECT_EQ(tracker.generation(), scene_turn ? 7u : 90u) << i;
    }
}

// The same alternation under the one-source rule would clear the catalog at each switch.
TEST_F(GameStateTrackerTest, AFollowedSnapshotAfterAnInvalidationComparesOnlyTheCatalogGeneration) {
    adopt_observation(tracker, test::full_snapshot(t0), WorkshopMemory::follow);
    remember_upgrades();
    // Drops the frame from the state but keeps the upgrades, which sets up an adoption with no
    // earlier frame.
    mark_input_after_capture(tracker);
    GameState next = test::full_snapshot(t0 + 1s);
    next.frame->generation = 9;  // the state has no frame left to compare with
    adopt_observation(tracker, next, WorkshopMemory::follow);
    // Both snapshots have catalog generation 3, so nothing shows a new run and the upgrades stay,
    // despite the move from frame generation 4 to 9.
    EXPECT_FALSE(tracker.workshop_catalog().empty());
}

}  // namespace
}  // namespace corvane::game_state

// static_gem on a fake clock with scripted observations and a scripted input port: its settings
// and config.yaml section, the delay and its checks, the tap point, the claim, the cooldown, and
// the search on the shared detector when no observation came.

#include "automations/battle/static_gem.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "common/log_capture.hpp"
#include "resources/yaml_view.hpp"
#include "support/automations/scripted_input_port.hpp"
#include "support/game_state/builders.hpp"
#include "support/poison.hpp"
#include "support/screen_templates.hpp"
#include "support/test_frame.hpp"
#include "support/test_frames.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;
using common::LogLevel;
using game_state::AppVisibility;
using game_state::Scene;

// The log target these tests filter on: messages() and the log checks see only lines written under
// it.
constexpr const char* kTarget = "app_lib::automations::gem_claim";
// Serves twice: the scripted port refuses a tap with this text, and the error line must repeat it
// word for word.
const std::string kStale = "Screen changed after capture or a manual gesture is active";

// x and y are the gem's centre, not its corner. The default score of 0.9125 has more digits than
// the claim event writes, so the rounding to 0.913 shows there.
GemDetection gem_at(int x, int y, int size = 100, std::string label = "gem",
                    std::optional<std::int64_t> amount = 5, double score = 0.9125) {
    return GemDetection{amount, std::move(label), score, x, y, size, size};
}

// Bad JSON marks the test as failed but still yields an empty object, because an ASSERT cannot
// return from a function that has a result. The test then goes on with nothing patched.
json::Value settings(const std::string& text) {
    auto value = json::parse_json_value(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(json::Value::object());
}

resources::YamlValue yaml(const std::string& text) {
    auto value = resources::YamlValue::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(resources::YamlValue{});
}

// Each call makes a detector of its own with the default threshold of 0.8. Since apply_settings
// writes the threshold through to the detector, sharing one would carry a value from one case into
// the next.
SharedGemDetector empty_detector() {
    return std::make_shared<common::PoisonMutex<detector::GemDetector>>(detector::GemDetector{});
}

// How a step's frame and snapshot differ from a current, usable battle frame.
struct Shot {
    // Subtracted from the fake clock's now to give the capture instant. A delay survives a frame
    // of exactly 2 s but not one of 2.001 s.
    common::Duration age{};
    std::optional<std::uint64_t> epoch;  // the port's when none
    Scene observed = Scene::battle;
    AppVisibility visibility = AppVisibility::foreground;
    // Zero gives frame and snapshot the same capture instant, which a running delay needs; 1 ms
    // apart is enough to end it.
    common::Duration snapshot_offset{};  // the snapshot's capture instant against the frame's
    cv::Mat image;                       // a plain 1080 x 2400 frame when empty
};

Shot aged(common::Duration age) {
    Shot shot;
    shot.age = age;
    return shot;
}
Shot of_epoch(std::uint64_t epoch) {
    Shot shot;
    shot.epoch = epoch;
    return shot;
}
Shot observing(Scene scene) {
    Shot shot;
    shot.observed = scene;
    return shot;
}
Shot seen_as(AppVisibility visibility) {
    Shot shot;
    shot.visibility = visibility;
    return shot;
}
Shot snapshot_moved(common::Duration offset) {
    Shot shot;
    shot.snapshot_offset = offset;
    return shot;
}
Shot showing(cv::Mat image) {
    Shot shot;
    shot.image = std::move(image);
    return shot;
}

class StaticGemTest : public ::testing::Test {
protected:
    // Tests start from an enabled object, since a disabled one asks for no recognition pass and is
    // never busy. Tests that build their own object have to enable it themselves.
    StaticGemTest() { gem.set_enabled(true); }

    std::shared_ptr<const Frame> frame(const Shot& shot = {}) {
        test::TestFrameSpec spec;
        spec.width = 1080;
        spec.height = 2400;
        spec.image = shot.image;
        // Read at the time of the call, so a frame made after foreign input carries the port's new
        // epoch. Only a shot with an epoch of its own can disagree with the port.
        spec.input_epoch = shot.epoch.value_or(port->epoch);
        spec.captured_at = clock->now_mono() - shot.age;
        return test::make_test_frame(spec);
    }

    // One tick; the observation is delivered first when given (a detection of none included).
    StepEvent step(std::optional<std::optional<GemDetection>> seen, const Shot& shot = {},
                   bool dry_run = false) {
        return step_on(gem, seen, shot, dry_run);
    }

    // The outer optional says whether an observation is delivered, the inner one whether it holds
    // a gem. A bare std::nullopt leaves the outer empty, so the tick has to search the frame
    // itself, while an empty std::optional<GemDetection> is delivered as "looked and found
    // nothing".
    StepEvent step_on(StaticGemClaim& target, std::optional<std::optional<GemDetection>> seen,
                      const Shot& shot = {}, bool dry_run = false) {
        // Delivered before the tick, because the tick is what uses up the held observation.
        if (seen)
            target.observe(GemObservation{*seen, std::nullopt, *seen, "observed"});
        const auto shown = frame(shot);
        game_state::GameState state =
            test::full_snapshot(shown->captured_at + shot.snapshot_offset);
        state.observed_scene = shot.observed;
        state.visibility = shot.visibility;
        return target.tick(StepContext{*shown, state, serial, dry_run});
    }

    // With both bounds at 0 the drawn delay is 0, so the step that finds the gem also taps it.
    void no_delay() {
        gem.apply_settings(settings(R"({"claim_delay_min":0,"claim_delay_max":0})"));
    }
    // Equal bounds leave the random draw no room: the delay is exactly 1 s and its deadline can be
    // checked to the millisecond.
    void one_second_delay() {
        gem.apply_settings(settings(R"({"claim_delay_min":1,"claim_delay_max":1})"));
    }

    // Drops the levels and keeps the order, so a test can compare the whole course of a claim at
    // once.
    std::vector<std::string> messages() const {
        std::vector<std::string> list;
        for (const auto& line : log.lines_of(kTarget))
            list.push_back(line.message);
        return list;
    }

    // Time stands still unless a test advances it, so deadlines can be compared for equality with
    // now plus a span.
    std::shared_ptr<common::FakeClock> clock = std::make_shared<common::FakeClock>();
    std::shared_ptr<test::ScriptedInputPort> port = std::make_shared<test::ScriptedInputPort>();
    SharedGemDetector detector = empty_detector();
    // Built from the detector, clock and port, so it must stay declared below them: members are
    // initialised in declaration order. The last argument seeds the random draws and keeps them
    // the same from run to run.
    StaticGemClaim gem{detector, clock, port, 7};
    common::LogCapture log;
    const std::string serial = "SIM123";
};

// Delays are clamped to 0 to 30 and then put in order: a minimum of 20 against the default maximum
// of 3 becomes 3 to 20. The jitter takes JSON integers only, so 2.5, 10.0 and "10" leave it at 3,
// while 18446744073709551615 ends at the ceiling of 200 instead of wrapping. A value of the wrong
// type is skipped without holding back the other keys of its patch.
TEST_F(StaticGemTest, ApplySettingsClampsOrdersAndIgnoresOtherKinds) {
    struct Case {
        std::string patch;
        double threshold;
        double detector_threshold;
        double delay_min;
        double delay_max;
        double cooldown;
        std::int32_t jitter;
    };
    // Every case starts from the defaults with a jitter of 3.
    const std::vector<Case> cases = {
        {R"({"claim_delay_min":5,"claim_delay_max":2})", 0.8, 0.8, 2, 5, 5, 3},
        {R"({"claim_delay_max":45})", 0.8, 0.8, 1, 30, 5, 3},
        {R"({"claim_delay_min":-1})", 0.8, 0.8, 0, 3, 5, 3},
        {R"({"claim_delay_min":20})", 0.8, 0.8, 3, 20, 5, 3},
        {R"({"post_claim_cooldown":700})", 0.8, 0.8, 1, 3, 600, 3},
        {R"({"post_claim_cooldown":-2})", 0.8, 0.8, 1, 3, 0, 3},
        {R"({"click_jitter_px":500})", 0.8, 0.8, 1, 3, 5, 200},
        {R"({"click_jitter_px":-5})", 0.8, 0.8, 1, 3, 5, 0},
        {R"({"click_jitter_px":2.5})", 0.8, 0.8, 1, 3, 5, 3},
        {R"({"click_jitter_px":10.0})", 0.8, 0.8, 1, 3, 5, 3},
        {R"({"click_jitter_px":"10"})", 0.8, 0.8, 1, 3, 5, 3},
        {R"({"click_jitter_px":18446744073709551615})", 0.8, 0.8, 1, 3, 5, 200},
        {R"({"match_threshold":0.9})", 0.9, 0.9, 1, 3, 5, 3},
        {R"({"match_threshold":0.05})", 0.1, 0.1, 1, 3, 5, 3},
        {R"({"match_threshold":1.5})", 1.0, 1.0, 1, 3, 5, 3},
        {R"({"match_threshold":-3})", 0.1, 0.1, 1, 3, 5, 3},
        {R"({"match_threshold":"0.9","post_claim_cooldown":7,"unknown":1})", 0.8, 0.8, 1, 3, 7, 3},
        {R"({"claim_delay_min":null,"claim_delay_max":true})", 0.8, 0.8, 1, 3, 5, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patch);
        SharedGemDetector shared = empty_detector();
        StaticGemClaim fresh(shared, clock, port, 1);
        // 3 differs from the default jitter of 10, so an ignored value (still 3) can be told from
        // one reset to the default.
        fresh.apply_settings(settings(R"({"click_jitter_px":3})"));
        fresh.apply_settings(settings(c.patch));
        EXPECT_DOUBLE_EQ(fresh.match_threshold(), c.threshold);
        // The threshold lives in two places, the object and the shared detector, and
        // apply_settings must change both alike.
        EXPECT_DOUBLE_EQ(shared->lock_ignoring_poison()->static_match_threshold,
                         c.detector_threshold);
        EXPECT_DOUBLE_EQ(fresh.claim_delay_min(), c.delay_min);
        EXPECT_DOUBLE_EQ(fresh.claim_delay_max(), c.delay_max);
        EXPECT_DOUBLE_EQ(fresh.post_claim_cooldown(), c.cooldown);
        EXPECT_EQ(fresh.click_jitter_px(), c.jitter);
    }
}

// Poisoning keeps apply_settings from writing to the detector, yet the object's own threshold
// still changes. The two then differ, 0.9 against 0.8; reading the detector takes
// lock_ignoring_poison.
TEST_F(StaticGemTest, APoisonedDetectorKeepsItsThresholdWhileTheObjectStoresIt) {
    test::poison(*detector);
    gem.apply_settings(settings(R"({"match_threshold":0.9})"));
    EXPECT_DOUBLE_EQ(gem.match_threshold(), 0.9);
    EXPECT_DOUBLE_EQ(detector->lock_ignoring_poison()->static_match_threshold, 0.8);
}

// Without a static_gem section nothing changes, so the cooldown stays 9 and the object enabled.
// With one, even an empty one, each key it lacks falls back to its default: disabled, threshold
// 0.8, delay 1 to 3, cooldown 5. Delays of 40 and -1 are clamped to 30 and 0, then swapped to 0 to
// 30; a NaN threshold gives 0.8.
TEST_F(StaticGemTest, TheConfigSectionSetsItsKeysAndLeavesTheJitter) {
    struct Case {
        std::string text;
        bool enabled;
        double threshold;
        double delay_min;
        double delay_max;
        double cooldown;
    };
    // Every case starts from an enabled object with a jitter of 3 and a cooldown of 9.
    const std::vector<Case> cases = {
        {"moving_gem: {}\n", true, 0.8, 1, 3, 9},
        {"static_gem: {}\n", false, 0.8, 1, 3, 5},
        {"static_gem:\n  enabled: \"yes\"\n", false, 0.8, 1, 3, 5},
        {"static_gem:\n  enabled: true\n", true, 0.8, 1, 3, 5},
        {"static_gem:\n  claim_delay_min: 40\n  claim_delay_max: -1\n", false, 0.8, 0, 30, 5},
        {"static_gem:\n  post_claim_cooldown: 900\n  match_threshold: 0.7\n", false, 0.7, 1, 3,
         600},
        {"static_gem:\n  match_threshold: 0.05\n", false, 0.1, 1, 3, 5},
        {"static_gem:\n  match_threshold: 1.5\n", false, 1.0, 1, 3, 5},
        {"static_gem:\n  match_threshold: .nan\n", false, 0.8, 1, 3, 5},
        {"static_gem:\n  click_jitter_px: 50\n", false, 0.8, 1, 3, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StaticGemClaim fresh(detector, clock, port, 1);
        fresh.set_enabled(true);
        // Both values differ from the defaults of 10 and 5, which shows whether the loader left a
        // setting alone or reset it.
        fresh.apply_settings(settings(R"({"click_jitter_px":3,"post_claim_cooldown":9})"));
        load_static_gem_config(fresh, yaml(c.text));
        EXPECT_EQ(fresh.enabled(), c.enabled);
        EXPECT_DOUBLE_EQ(fresh.match_threshold(), c.threshold);
        EXPECT_DOUBLE_EQ(fresh.claim_delay_min(), c.delay_min);
        EXPECT_DOUBLE_EQ(fresh.claim_delay_max(), c.delay_max);
        EXPECT_DOUBLE_EQ(fresh.post_claim_cooldown(), c.cooldown);
        // Holds even for the case whose section names click_jitter_px: 50, since the loader does
        // not take that key.
        EXPECT_EQ(fresh.click_jitter_px(), 3);
        // The legacy section leaves the detector as it is.
        EXPECT_DOUBLE_EQ(detector->lock_ignoring_poison()->static_match_threshold, 0.8);
    }
}

TEST_F(StaticGemTest, TheConfigSectionEndsARunningDelay) {
    one_second_delay();
    step(gem_at(540, 1200));
    ASSERT_EQ(gem.state(), StaticGemState::delay);
    // Moves now away from the start of the delay, so the deadline check below can tell a reset to
    // the present from a deadline left as it was.
    clock->advance(300ms);
    load_static_gem_config(gem, yaml("static_gem:\n  enabled: true\n"));
    EXPECT_EQ(gem.state(), StaticGemState::scanning);
    EXPECT_FALSE(gem.pending_candidate().has_value());
    EXPECT_EQ(gem.deadline(), clock->now_mono());
}

// The order is part of the contract, as the entries are checked by index below. The limits offered
// here are narrower than those apply_settings clamps to: 50 against 200 for the jitter, 60 against
// 600 for the cooldown.
TEST_F(StaticGemTest, TheSchemaListsFiveNumbersInOrder) {
    const json::Value schema = gem.settings_schema();
    ASSERT_EQ(schema.size(), 5u);
    std::vector<std::string> keys;
    for (const auto& entry : schema)
        keys.push_back(entry["key"].get<std::string>());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"match_threshold", "claim_delay_min", "claim_delay_max",
                                        "post_claim_cooldown", "click_jitter_px"}));
    // The x delimiter is needed because the label ends in )" and would close a plain raw string
    // early. The jitter's numbers are integers and print without a decimal point, unlike the
    // cooldown's 60.0.
    const std::string jitter =
        R"x({"key":"click_jitter_px","label":"Click Jitter (px)","max":50,"min":0,"step":1,)x"
        R"("type":"number","value":10})";
    const std::string threshold =
        R"({"key":"match_threshold","label":"Match Threshold","max":1.0,"min":0.1,"step":0.05,)"
        R"("type":"number","value":0.8})";
    const std::string cooldown =
        R"x({"key":"post_claim_cooldown","label":"Post-Claim Cooldown (s)","max":60.0,"min":0.0,)x"
        R"("step":0.5,"type":"number","value":5.0})";
    EXPECT_EQ(json::to_compact_text(schema[4]), jitter);
    EXPECT_EQ(json::to_compact_text(schema[0]), threshold);
    EXPECT_EQ(json::to_compact_text(schema[3]), cooldown);
}

TEST_F(StaticGemTest, WithoutADelayTheFindingFrameIsTappedAndClaimed) {
    no_delay();
    const StepEvent event = step(gem_at(540, 1200));
    ASSERT_TRUE(event.has_value());
    // x and y are the gem's centre as detected, not the point tapped. The jittered point appears
    // only in the port's call and in the "Resolved tap target" line.
    const std::string claim =
        R"({"automation":"static_gem","confidence":0.913,"dry_run":false,"event":"claim",)"
        R"("gem_amount":5,"gem_type":"static_gem","template":"gem","x":540,"y":1200})";
    EXPECT_EQ(json::to_compact_text(*event), claim);
    ASSERT_EQ(port->calls.size(), 1u);
    // std::get throws on any other kind of action, so this also checks that a tap was sent.
    const auto tap = std::get<adb::Tap>(port->calls[0].action);
    EXPECT_EQ(port->calls[0].serial, "SIM123");
    EXPECT_EQ(port->calls[0].epoch, 0u);
    EXPECT_FALSE(port->calls[0].dry_run);
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "[static_gem] Match found \u2014 will click in 0.0s",
                              "Resolved tap target for 'gem' at (" + std::to_string(tap.x) + ", " +
                                  std::to_string(tap.y) + ")",
                              "[static_gem] Entering cooldown (5.0s)"}));
    EXPECT_EQ(gem.state(), StaticGemState::cooldown);
    EXPECT_EQ(gem.claims(), 1u);
    EXPECT_EQ(json::to_compact_text(gem.status_snapshot()), R"({"claims":1,"state":"cooldown"})");
    // The cooldown runs from the tick that tapped and lasts the default 5 s.
    EXPECT_EQ(gem.deadline(), clock->now_mono() + 5s);
}

// A dry run still reaches the port, carrying the flag, and still yields a claim event, so
// port->calls counts it like a real tap.
TEST_F(StaticGemTest, AClaimWithoutAnAmountWritesNullAndADryRunSaysSo) {
    no_delay();
    const StepEvent event = step(gem_at(540, 1200, 100, "gem", std::nullopt), {}, true);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ((*event)["gem_amount"], nullptr);
    EXPECT_EQ((*event)["dry_run"], true);
    ASSERT_EQ(port->calls.size(), 1u);
    EXPECT_TRUE(port->calls[0].dry_run);
}

TEST_F(StaticGemTest, ADelayGoesOnOnlyWhileTheSameGemStaysOnCurrentFrames) {
    struct Case {
        std::string what;
        std::optional<GemDetection> seen;
        Shot shot;
        bool foreign_input;
        bool kept;
    };
    // The limits are inclusive: 50 px on an axis or an age of exactly 2 s keeps the delay, 51 px
    // or 2.001 s ends it. Two epoch rules are tested apart: foreign input gives a current frame
    // whose epoch no longer matches the delay's, while of_epoch(5) gives a frame that does not
    // match the port.
    const std::vector<Case> cases = {
        {"50 px to the side", gem_at(590, 1200), {}, false, true},
        {"50 px below", gem_at(540, 1250), {}, false, true},
        {"51 px to the side", gem_at(591, 1200), {}, false, false},
        {"51 px above", gem_at(540, 1149), {}, false, false},
        {"another template", gem_at(540, 1200, 100, "other"), {}, false, false},
        {"no candidate", std::nullopt, {}, false, false},
        {"another epoch", gem_at(540, 1200), {}, true, false},
        {"a frame 2.001 s old", gem_at(540, 1200), aged(2001ms), false, false},
        {"a frame exactly 2 s old", gem_at(540, 1200), aged(2s), false, true},
        {"results observed", gem_at(540, 1200), observing(Scene::results), false, false},
        {"in the background", gem_at(540, 1200), seen_as(AppVisibility::background), false, false},
        {"a snapshot of another capture", gem_at(540, 1200), snapshot_moved(1ms), false, false},
        {"a frame of an old epoch", gem_at(540, 1200), of_epoch(5), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The foreign input case changes the epoch of the shared port, and the next case expects
        // its delay to start in epoch 0.
        port->epoch = 0;
        StaticGemClaim fresh(detector, clock, port, 3);
        fresh.set_enabled(true);
        fresh.apply_settings(settings(R"({"claim_delay_min":1,"claim_delay_max":1})"));
        step_on(fresh, gem_at(540, 1200));
        ASSERT_EQ(fresh.state(), StaticGemState::delay);
        ASSERT_EQ(fresh.delay_epoch(), 0u);
        // Halfway through the 1 s delay, so a kept delay is not yet due and no case may tap.
        clock->advance(500ms);
        if (c.foreign_input)
            port->foreign_input();
        EXPECT_FALSE(step_on(fresh, c.seen, c.shot).has_value());
        if (c.kept) {
            EXPECT_EQ(fresh.state(), StaticGemState::delay);
            ASSERT_TRUE(fresh.pending_candidate().has_value());
            // A kept delay takes over the newest position, and the next frame is measured against
            // that.
            EXPECT_EQ(fresh.pending_candidate()->x, c.seen->x);
            EXPECT_EQ(fresh.pending_candidate()->y, c.seen->y);
        } else {
            // The step that ends a delay does not start another, even when it shows a usable gem
            // 51 px away.
            EXPECT_EQ(fresh.state(), StaticGemState::scanning);
            EXPECT_FALSE(fresh.pending_candidate().has_value());
            EXPECT_FALSE(fresh.delay_epoch().has_value());
        }
        // The observation is used up in each case, also where the frame or snapshot was rejected,
        // so it cannot be matched with a later frame.
        EXPECT_FALSE(fresh.holds_observation());
        EXPECT_TRUE(port->calls.empty());
    }
}

TEST_F(StaticGemTest, AGemThatCreepsAFewPixelsEachFrameKeepsTheDelay) {
    // The ten steps below take 1 s in all, well inside 10 s, so the delay cannot run out during
    // the loop.
    gem.apply_settings(settings(R"({"claim_delay_min":10,"claim_delay_max":10})"));
    step(gem_at(540, 1200));
    for (int i = 1; i <= 10; ++i) {
        clock->advance(100ms);
        // Each move of 30 px is within the 50 px limit, though the gem ends 300 px from its start.
        // Measured from the first sighting, the delay would end at the second step, 60 px away.
        step(gem_at(540 + 30 * i, 1200));
        ASSERT_EQ(gem.state(), StaticGemState::delay) << "frame " << i;
    }
    EXPECT_EQ(gem.pending_candidate()->x, 840);
}

// The deadline itself counts as reached: nothing at 999 ms, a tap at 1000 ms. The claim reports
// the gem of the tapping frame, x 550 and amount 4, not the one that started the delay.
TEST_F(StaticGemTest, TheDelayEndsInATapOnTheFrameAtItsDeadline) {
    one_second_delay();
    step(gem_at(540, 1200));
    clock->advance(999ms);
    EXPECT_FALSE(step(gem_at(545, 1200)).has_value());
    EXPECT_TRUE(port->calls.empty());
    clock->advance(1ms);
    const StepEvent event = step(gem_at(550, 1200, 100, "gem", 4));
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ((*event)["x"], 550);
    EXPECT_EQ((*event)["gem_amount"], 4);
    EXPECT_EQ(port->calls.size(), 1u);
}

TEST_F(StaticGemTest, TapPointsStayWithinTheGemsReachAndInsideTheFrame) {
    struct Case {
        std::string what;
        int x;
        int y;
        bool touches_left;
        bool touches_right;
        bool touches_top;
        bool touches_bottom;
    };
    // Near an edge the reach of 20 px passes the frame: x 18 could give -2, which lands on 0, and
    // 1076 could give 1096, which lands on 1079. In the middle no draw comes near an edge.
    const std::vector<Case> cases = {
        {"left edge", 18, 600, true, false, false, false},
        {"right edge", 1076, 600, false, true, false, false},
        {"top edge", 540, 18, false, false, true, false},
        {"bottom edge", 540, 2396, false, false, false, true},
        {"middle", 540, 1200, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool left = false, right = false, top = false, bottom = false;
        // One frame serves all the seeds. Its epoch is fixed at 0 to match the new port each seed
        // gets, not the fixture's port.
        const auto shown = frame(of_epoch(0));
        const game_state::GameState state = test::full_snapshot(shown->captured_at);
        // An edge is reached only by draws near the end of the range, at x 18 an offset of -18 or
        // lower, so many seeds are needed to see it happen.
        for (std::uint64_t seed = 0; seed < 200; ++seed) {
            auto seeded_port = std::make_shared<test::ScriptedInputPort>();
            StaticGemClaim seeded(detector, clock, seeded_port, seed);
            seeded.set_enabled(true);
            seeded.apply_settings(settings(R"({"claim_delay_min":0,"claim_delay_max":0})"));
            seeded.observe(GemObservation{gem_at(c.x, c.y, 40), std::nullopt, std::nullopt, ""});
            ASSERT_TRUE(seeded.tick(StepContext{*shown, state, serial, false}).has_value());
            ASSERT_EQ(seeded_port->calls.size(), 1u);
            const auto tap = std::get<adb::Tap>(seeded_port->calls[0].action);
            // Reach: a quarter of the gem (10) plus the jitter (10).
            EXPECT_GE(tap.x, std::max(c.x - 20, 0));
            EXPECT_LE(tap.x, std::min(c.x + 20, 1079));
            EXPECT_GE(tap.y, std::max(c.y - 20, 0));
            EXPECT_LE(tap.y, std::min(c.y + 20, 2399));
            left = left || tap.x == 0;
            right = right || tap.x == 1079;
            top = top || tap.y == 0;
            bottom = bottom || tap.y == 2399;
        }
        // The draws that would leave the frame land on its edge.
        EXPECT_EQ(left, c.touches_left);
        EXPECT_EQ(right, c.touches_right);
        EXPECT_EQ(top, c.touches_top);
        EXPECT_EQ(bottom, c.touches_bottom);
    }
}

// Failed taps cool down as well, which keeps the next frame from tapping again at once. They give
// no event, no count and no "Resolved tap target" line.
TEST_F(StaticGemTest, ARefusedTapIsLoggedAndStillCoolsDown) {
    no_delay();
    port->reply(json::Value{{"ok", false}, {"error", kStale}});
    EXPECT_FALSE(step(gem_at(540, 1200)).has_value());
    EXPECT_TRUE(log.contains(LogLevel::error, kTarget, "Tap failed for 'gem': " + kStale));
    EXPECT_FALSE(log.contains(LogLevel::info, kTarget, "Resolved tap target"));
    EXPECT_EQ(gem.state(), StaticGemState::cooldown);
    EXPECT_EQ(gem.claims(), 0u);
}

TEST_F(StaticGemTest, ARefusalWithoutAnErrorTextLogsAnEmptyOne) {
    no_delay();
    // Only a boolean true counts as success, so the string "yes" is a refusal, and with no error
    // key the logged reason is empty.
    port->reply(json::Value{{"ok", "yes"}});
    EXPECT_FALSE(step(gem_at(540, 1200)).has_value());
    EXPECT_TRUE(log.contains(LogLevel::error, kTarget, "Tap failed for 'gem': "));
    EXPECT_EQ(gem.state(), StaticGemState::cooldown);
}

// The default cooldown is 5 s, so the step at 4999 ms still falls inside it. Its gem is thrown
// away, not saved for when the cooldown ends.
TEST_F(StaticGemTest, TheCooldownDropsObservationsAndEndsAtItsDeadline) {
    no_delay();
    ASSERT_TRUE(step(gem_at(540, 1200)).has_value());
    clock->advance(4999ms);
    EXPECT_FALSE(step(gem_at(540, 1200)).has_value());
    EXPECT_FALSE(gem.holds_observation());
    EXPECT_EQ(gem.state(), StaticGemState::cooldown);
    EXPECT_FALSE(gem.recognition_request().has_value());
    EXPECT_EQ(port->calls.size(), 1u);

    clock->advance(1ms);
    // A pass is requested as soon as the deadline is reached, before any step has run to end the
    // cooldown.
    EXPECT_EQ(gem.recognition_request(),
              recognition_request_for(GemWorker::static_gems, 0.8, 0.0, 1));
    // This step only ends the cooldown and logs it. The gem it brought is not acted on, so the
    // port's calls stay at one.
    EXPECT_FALSE(step(gem_at(540, 1200)).has_value());
    EXPECT_EQ(gem.state(), StaticGemState::scanning);
    EXPECT_EQ(
        log.count(LogLevel::info, kTarget, "[static_gem] Cooldown over \u2014 scanning again"), 1u);
    EXPECT_EQ(port->calls.size(), 1u);
}

TEST_F(StaticGemTest, PollIdleEndsAnExpiredCooldownSilently) {
    no_delay();
    ASSERT_TRUE(step(gem_at(540, 1200)).has_value());
    clock->advance(4s);
    // Makes the same change to scanning as a step would, at the same inclusive deadline, but
    // without the log line.
    gem.poll_idle();
    EXPECT_EQ(gem.state(), StaticGemState::cooldown);
    clock->advance(1s);
    EXPECT_FALSE(gem.poll_idle().has_value());
    EXPECT_EQ(gem.state(), StaticGemState::scanning);
    EXPECT_FALSE(log.contains(LogLevel::info, kTarget, "Cooldown over"));
}

TEST_F(StaticGemTest, ALostCaptureAbandonsADelayButNotACooldown) {
    one_second_delay();
    step(gem_at(540, 1200));
    // Left undelivered to a tick on purpose, so the test can see that losing the capture also
    // drops a held observation.
    gem.observe(GemObservation{gem_at(540, 1200), std::nullopt, std::nullopt, "observed"});
    gem.on_capture_lost(serial, false);
    EXPECT_EQ(gem.state(), StaticGemState::scanning);
    EXPECT_FALSE(gem.pending_candidate().has_value());
    EXPECT_FALSE(gem.holds_observation());

    no_delay();
    ASSERT_TRUE(step(gem_at(540, 1200)).has_value());
    // The cooldown follows a tap already sent, so losing the picture must not shorten it.
    gem.on_capture_lost(serial, false);
    EXPECT_EQ(gem.state(), StaticGemState::cooldown);
}

TEST_F(StaticGemTest, BusyDuringTheDelayAndTwoSecondsPastItsDeadline) {
    EXPECT_FALSE(gem.busy());
    one_second_delay();
    step(gem_at(540, 1200));
    EXPECT_TRUE(gem.busy());
    // 1 s of delay plus 2 s of grace: exactly 3 s is still busy, and the extra nanosecond below is
    // the first instant that is not.
    clock->advance(3s);
    EXPECT_TRUE(gem.busy());
    // Disabling hides the delay without ending it. After enabling again the old delay is still
    // there, which is why the step at the end taps at once instead of starting a new one.
    gem.set_enabled(false);
    EXPECT_FALSE(gem.busy());
    gem.set_enabled(true);
    clock->advance(1ns);
    EXPECT_FALSE(gem.busy());
    // A step now taps; the cooldown that follows is not busy.
    EXPECT_TRUE(step(gem_at(540, 1200)).has_value());
    EXPECT_EQ(gem.state(), StaticGemState::cooldown);
    EXPECT_FALSE(gem.busy());
}

// The request carries the threshold from the settings, so a changed 0.85 must reach the recogniser
// too.
TEST_F(StaticGemTest, RequestsAStaticPassOnlyWhileEnabledAndOutOfACooldown) {
    gem.apply_settings(settings(R"({"match_threshold":0.85})"));
    EXPECT_EQ(gem.recognition_request(),
              recognition_request_for(GemWorker::static_gems, 0.85, 0.0, 1));
    gem.set_enabled(false);
    EXPECT_FALSE(gem.recognition_request().has_value());
    EXPECT_EQ(json::to_compact_text(gem.status_snapshot()), R"({"claims":0,"state":"scanning"})");
}

TEST_F(StaticGemTest, ResetEndsEverythingButKeepsSettingsAndClaims) {
    no_delay();
    ASSERT_TRUE(step(gem_at(540, 1200)).has_value());
    // Puts now between the start and the end of the cooldown, so the deadline check proves that
    // reset moved it to the present.
    clock->advance(1s);
    gem.observe(GemObservation{gem_at(540, 1200), std::nullopt, std::nullopt, "observed"});
    gem.reset();
    EXPECT_EQ(gem.state(), StaticGemState::scanning);
    EXPECT_EQ(gem.deadline(), clock->now_mono());
    EXPECT_FALSE(gem.holds_observation());
    EXPECT_EQ(gem.claims(), 1u);
    EXPECT_DOUBLE_EQ(gem.claim_delay_max(), 0.0);
}

// Fills the fixture's detector in place instead of replacing the pointer, because gem was already
// built with that pointer and would go on using the old one.
class StaticGemSearchTest : public StaticGemTest {
protected:
    StaticGemSearchTest() {
        test::write_template("automation_static_gem.png", kGemSize);
        auto built = detector::build_detector(
            yaml("static_gem:\n  enabled: true\n  templates:\n"
                 "    - path: templates/automation_static_gem.png\n      label: gem\n"
                 "      gem_amount: 5\n"));
        *detector->lock_ignoring_poison() = std::move(built);
    }

    // A 1080 x 2400 noise frame with the gem template pasted at (400, 900).
    static cv::Mat gem_picture() {
        cv::Mat grey = test::noise_frame(1080, 2400, 11);
        // (400, 900) is the top left corner; with a 60 x 30 template the centre to be found is
        // (430, 915). The texture must come from the same name and size as the written template,
        // or the search has nothing to match.
        test::paste(grey, test::template_texture("automation_static_gem.png", kGemSize), 400, 900);
        cv::Mat colour;
        cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
        return colour;
    }

    static inline const cv::Size kGemSize{60, 30};
};

TEST_F(StaticGemSearchTest, WithoutAnObservationTheSharedDetectorSearchesTheFrame) {
    // Guards the setup: if the template had not loaded, the search below would fail for a reason
    // that has nothing to do with the claim object.
    ASSERT_FALSE(detector->lock_ignoring_poison()->static_templates.empty());
    one_second_delay();
    EXPECT_FALSE(step(std::nullopt, showing(gem_picture())).has_value());
    ASSERT_EQ(gem.state(), StaticGemState::delay);
    const GemDetection& pending = *gem.pending_candidate();
    EXPECT_EQ(pending.label, "gem");
    EXPECT_EQ(pending.gem_amount, 5);
    EXPECT_NEAR(pending.x, 430, 2);
    EXPECT_NEAR(pending.y, 915, 2);
}

TEST_F(StaticGemSearchTest, APoisonedDetectorFindsNothingAndEndsADelay) {
    one_second_delay();
    // Placed where the picture shows its gem, so a working detector would have kept this delay.
    // Its end below can only come from the poisoning.
    step(gem_at(430, 915));
    ASSERT_EQ(gem.state(), StaticGemState::delay);
    test::poison(*detector);
    clock->advance(100ms);
    EXPECT_FALSE(step(std::nullopt, showing(gem_picture())).has_value());
    EXPECT_EQ(gem.state(), StaticGemState::scanning);
    // A second step, now from scanning: the gem is in the picture, but the poisoned detector
    // reports none, so no new delay starts.
    EXPECT_FALSE(step(std::nullopt, showing(gem_picture())).has_value());
    EXPECT_EQ(gem.state(), StaticGemState::scanning);
}

}  // namespace
}  // namespace corvane::automations

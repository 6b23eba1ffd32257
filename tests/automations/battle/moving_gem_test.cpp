// moving_gem on a fake clock with scripted observations, a scripted input port and, for its own
// pass, the shared detector over the tests' drawn gem: settings and config.yaml section, the
// answers the engine asks, the step, the tap and the status.

#include "automations/battle/moving_gem.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "common/log_capture.hpp"
#include "resources/yaml_view.hpp"
#include "support/automations/scripted_input_port.hpp"
#include "support/moving_frames.hpp"
#include "support/poison.hpp"
#include "support/templates_folder.hpp"
#include "support/test_frame.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;
using common::LogLevel;

// Log target under which the tests look for the object's lines; counts and debug_lines filter on
// this text, so a line written under another target would not be found.
constexpr const char* kTarget = "app_lib::automations::gem_claim";
// Error text the scripted port gives for a refused tap. The warning test expects it back word for
// word, wrapped in JSON quotes.
const std::string kStale = "Screen changed after capture or a manual gesture is active";

// Uses EXPECT, since ASSERT needs a function returning void. Text that does not parse marks the
// test failed, and the empty object lets it run on without dereferencing an empty optional.
json::Value settings(const std::string& text) {
    auto value = json::parse_json_value(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(json::Value::object());
}

// Works as settings does: a parse failure is recorded with the text, and a default value is handed
// back so that the caller can continue.
resources::YamlValue yaml(const std::string& text) {
    auto value = resources::YamlValue::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(resources::YamlValue{});
}

// The tests compare x and y with the tapped point unchanged, so these are the coordinates a tap
// goes to, not a corner from which a centre is worked out.
GemDetection gem_at(int x, int y, double score = 0.9) {
    return GemDetection{7, "gem", score, x, y, 44, 44};
}

// The tracker's templates: the battle-stats panel and the drawn gem.
detector::GemDetector drawn_gem_detector() {
    // Both images are written before build_detector runs, because the section below names the gem
    // image only by its path. The confirm_frames of 2 there is why one sighting leaves a candidate
    // pending in the pass tests.
    const auto& folder = test::templates_folder();
    cv::imwrite((folder / "stats.png").string(), test::stats_template());
    cv::imwrite((folder / "automation_moving_gem.png").string(), test::gem_template());
    return detector::build_detector(
        yaml("moving_gem:\n  enabled: true\n  confirm_frames: 2\n  templates:\n"
             "    - path: templates/automation_moving_gem.png\n      label: gem\n"));
}

// The object under test together with the clock, port and detector it shares with the test. Each
// step gets a new frame made from the clock and the port's epoch, so a test controls a frame's age
// by argument and the cooldown by advancing the clock.
class MovingGemTest : public ::testing::Test {
protected:
    // Switched on here because a disabled object asks for no recognition and never reports that it
    // is confirming.
    MovingGemTest() { gem.set_enabled(true); }

    // The age is subtracted from the fake clock, so frame(350ms) is seen as exactly 350 ms old
    // until the clock moves. The epoch is read from the port at the time of the call, which keeps
    // frame and port in agreement.
    std::shared_ptr<const Frame> frame(common::Duration age = {}, cv::Mat image = {}) {
        test::TestFrameSpec spec;
        spec.width = 1080;
        spec.height = 2400;
        spec.image = std::move(image);
        spec.input_epoch = port->epoch;
        spec.captured_at = clock->now_mono() - age;
        return test::make_test_frame(spec);
    }

    // Hands over the observation first and then steps on a frame of the given age. With nullopt
    // nothing is handed over, so the step works with whatever the object still holds; the cooldown
    // test relies on that.
    StepEvent step(std::optional<GemObservation> observation, common::Duration age = {},
                   bool dry_run = false) {
        if (observation)
            gem.observe(std::move(*observation));
        const auto shown = frame(age);
        return gem.step_on_frame(*shown, serial, dry_run);
    }

    // The third member is the point to tap and may differ from the detection in the first, as it
    // does in the tests that pass (600, 1400) and (612, 1408).
    static GemObservation confirmed(GemDetection detection, GemDetection target) {
        return GemObservation{detection, std::nullopt, target, "confirmed"};
    }

    // Compared as one text, so a key that is added, renamed or missing fails the test just as a
    // wrong value does.
    std::string status() { return json::to_compact_text(gem.status_snapshot()); }

    // Members are initialised in the order they are declared. The clock, port and detector must
    // therefore stay above gem, whose initialiser copies all three pointers.
    std::shared_ptr<common::FakeClock> clock = std::make_shared<common::FakeClock>();
    std::shared_ptr<test::ScriptedInputPort> port = std::make_shared<test::ScriptedInputPort>();
    // The test keeps its own handle on the detector it gives to gem, so it can read what a
    // settings patch changed, poison the mutex or replace the detector inside it.
    SharedGemDetector detector =
        std::make_shared<common::PoisonMutex<detector::GemDetector>>(detector::GemDetector{});
    MovingGemClaim gem{detector, clock, port};
    common::LogCapture log;
    const std::string serial = "SIM123";
};

// Each patch is checked on both sides: the values the object keeps and the values it passes on.
// Numbers out of range are clamped, such as 25 confirm frames to 10, while a text in place of a
// number changes nothing. In the last row the bad lead is ignored and the cooldown beside it is
// still applied.
TEST_F(MovingGemTest, ApplySettingsClampsAndReachesTheDetector) {
    struct Case {
        std::string patch;
        std::uint32_t confirm;
        std::uint32_t detector_confirm;
        double cooldown;
        double threshold;
        // Differs from threshold until a patch names match_threshold: the object starts at 0.55
        // and the detector at 0.75, and a patch about something else must not bring them together.
        // A patch of 0.3 sets both to the lower bound, 0.55.
        double detector_threshold;
        double lead;
    };
    // The detector starts at confirm_frames 2 and match_threshold 0.75.
    const std::vector<Case> cases = {
        {R"({"confirm_frames":0})", 1, 1, 5, 0.55, 0.75, 0.12},
        {R"({"confirm_frames":25})", 10, 10, 5, 0.55, 0.75, 0.12},
        {R"({"confirm_frames":2.5})", 2, 2, 5, 0.55, 0.75, 0.12},
        {R"({"confirm_frames":"3"})", 2, 2, 5, 0.55, 0.75, 0.12},
        {R"({"confirm_frames":4})", 4, 4, 5, 0.55, 0.75, 0.12},
        {R"({"post_claim_cooldown":100})", 2, 2, 60, 0.55, 0.75, 0.12},
        {R"({"match_threshold":0.3})", 2, 2, 5, 0.55, 0.55, 0.12},
        {R"({"match_threshold":0.9})", 2, 2, 5, 0.9, 0.9, 0.12},
        {R"({"tap_lead_secs":1.5})", 2, 2, 5, 0.55, 0.75, 1.0},
        {R"({"tap_lead_secs":-0.1})", 2, 2, 5, 0.55, 0.75, 0.0},
        {R"({"tap_lead_secs":"0.3","post_claim_cooldown":7})", 2, 2, 7, 0.55, 0.75, 0.12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patch);
        // A new detector for each row, otherwise the confirm count or threshold written by one
        // patch would still be there when the next row expects the starting values.
        SharedGemDetector shared =
            std::make_shared<common::PoisonMutex<detector::GemDetector>>(detector::GemDetector{});
        MovingGemClaim fresh(shared, clock, port);
        fresh.apply_settings(settings(c.patch));
        // Locked only after apply_settings has returned, because that call has to get through the
        // same mutex to change the detector.
        const auto held = shared->lock_ignoring_poison();
        EXPECT_EQ(fresh.confirm_frames(), c.confirm);
        EXPECT_EQ(held->confirm_frames, c.detector_confirm);
        EXPECT_DOUBLE_EQ(fresh.post_claim_cooldown(), c.cooldown);
        EXPECT_DOUBLE_EQ(fresh.match_threshold(), c.threshold);
        EXPECT_DOUBLE_EQ(held->match_threshold, c.detector_threshold);
        EXPECT_DOUBLE_EQ(fresh.tap_lead_secs(), c.lead);
    }
}

// The two sides part here: the object takes 4 and 0.9, while the detector stays at its starting 2
// because apply_settings does not write through a poisoned lock. The test reads it with
// lock_ignoring_poison, which still gives access.
TEST_F(MovingGemTest, APoisonedDetectorKeepsItsValuesWhileTheObjectStoresThem) {
    test::poison(*detector);
    gem.apply_settings(settings(R"({"confirm_frames":4,"match_threshold":0.9})"));
    EXPECT_EQ(gem.confirm_frames(), 4u);
    EXPECT_DOUBLE_EQ(gem.match_threshold(), 0.9);
    EXPECT_EQ(detector->lock_ignoring_poison()->confirm_frames, 2u);
}

// The section has limits of its own: the cooldown may reach 600 here, against 60 in
// apply_settings. The confirm count 4294967296 must give 10; cut to 32 bits before clamping it
// would become 0 and end up as 1.
TEST_F(MovingGemTest, TheConfigSectionClampsItsKeysAndLeavesTheDetector) {
    struct Case {
        std::string keys;  // of the moving_gem section
        bool enabled;
        std::uint32_t confirm;
        double cooldown;
        double threshold;
        double lead;
    };
    const std::vector<Case> cases = {
        {"  post_claim_cooldown: 100\n", false, 2, 100, 0.55, 0.12},
        {"  post_claim_cooldown: 900\n", false, 2, 600, 0.55, 0.12},
        {"  match_threshold: 0.3\n", false, 2, 5, 0.55, 0.12},
        {"  confirm_frames: 4\n", false, 4, 5, 0.55, 0.12},
        {"  confirm_frames: 0\n", false, 1, 5, 0.55, 0.12},
        {"  confirm_frames: -3\n", false, 1, 5, 0.55, 0.12},
        {"  confirm_frames: 4294967296\n", false, 10, 5, 0.55, 0.12},
        {"  confirm_frames: 2.5\n", false, 2, 5, 0.55, 0.12},
        {"  tap_lead_secs: 3\n  enabled: true\n", true, 2, 5, 0.55, 1.0},
        {"  enabled: \"yes\"\n", false, 2, 5, 0.55, 0.12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        MovingGemClaim fresh(detector, clock, port);
        // Starts away from the defaults, enabled, with 7 frames and a lead of 0.5. A row that
        // expects false, 2 and 0.12 thus proves that a key left out of the section is set back to
        // its default, not left as it was.
        fresh.set_enabled(true);
        fresh.apply_settings(settings(R"({"confirm_frames":7,"tap_lead_secs":0.5})"));
        // The keys are indented by two spaces in the table so that they land inside the section,
        // after a key the loader does not use.
        load_moving_gem_config(fresh, yaml("moving_gem:\n  other: 1\n" + c.keys));
        EXPECT_EQ(fresh.enabled(), c.enabled);
        EXPECT_EQ(fresh.confirm_frames(), c.confirm);
        EXPECT_DOUBLE_EQ(fresh.post_claim_cooldown(), c.cooldown);
        EXPECT_DOUBLE_EQ(fresh.match_threshold(), c.threshold);
        EXPECT_DOUBLE_EQ(fresh.tap_lead_secs(), c.lead);
    }
    // Only apply_settings above reached the detector.
    EXPECT_EQ(detector->lock_ignoring_poison()->confirm_frames, 7u);

    // Without a moving_gem section nothing is reset: the 7 set before the load survives, whereas a
    // section that merely lacks the key would give 2.
    MovingGemClaim untouched(detector, clock, port);
    untouched.apply_settings(settings(R"({"confirm_frames":7})"));
    load_moving_gem_config(untouched, yaml("static_gem: {}\n"));
    EXPECT_EQ(untouched.confirm_frames(), 7u);
}

// The order matters to the form, so the keys are compared as a list. The two full entries also pin
// the number style: whole bounds such as 10 for the frame count, and 1.0 for the lead.
TEST_F(MovingGemTest, TheSchemaListsFourNumbersInOrder) {
    const json::Value schema = gem.settings_schema();
    ASSERT_EQ(schema.size(), 4u);
    std::vector<std::string> keys;
    for (const auto& entry : schema)
        keys.push_back(entry["key"].get<std::string>());
    EXPECT_EQ(keys, (std::vector<std::string>{"match_threshold", "post_claim_cooldown",
                                              "confirm_frames", "tap_lead_secs"}));
    const std::string confirm =
        R"({"key":"confirm_frames","label":"Confirm Frames","max":10,"min":1,"step":1,)"
        R"("type":"number","value":2})";
    // The raw string needs the x delimiter because the label ends in a closing parenthesis
    // followed by a quote, which would end a plain raw string in the middle of the text.
    const std::string lead =
        R"x({"key":"tap_lead_secs","label":"Tap Lead (s)","max":1.0,"min":0.0,"step":0.02,)x"
        R"("type":"number","value":0.12})";
    EXPECT_EQ(json::to_compact_text(schema[2]), confirm);
    EXPECT_EQ(json::to_compact_text(schema[3]), lead);
}

// Detection and target are given different points, so the test can tell which one is tapped: the
// call and the event must both carry (612, 1408). At 350 ms the frame is well inside its two
// seconds.
TEST_F(MovingGemTest, AConfirmedObservationIsTappedAtItsTargetAndClaimed) {
    const StepEvent event = step(confirmed(gem_at(600, 1400, 0.9), gem_at(612, 1408)), 350ms);
    ASSERT_TRUE(event.has_value());
    const std::string claim =
        R"({"automation":"moving_gem","confidence":0.9,"dry_run":false,"event":"claim",)"
        R"("gem_amount":2,"gem_type":"moving_gem","template":"gem","x":612,"y":1408})";
    EXPECT_EQ(json::to_compact_text(*event), claim);
    ASSERT_EQ(port->calls.size(), 1u);
    EXPECT_EQ(std::get<adb::Tap>(port->calls[0].action), (adb::Tap{612, 1408}));
    EXPECT_EQ(gem.state(), MovingGemState::cooldown);
    // The fake clock has not moved since the step, so the deadline is exactly the default cooldown
    // of five seconds after the tap.
    EXPECT_EQ(gem.deadline(), clock->now_mono() + 5s);
    const std::string shown = R"({"capture_age_ms":350,"claims":1,"detection_status":"confirmed",)"
                              R"("frame_size":[1080,2400],"state":"cooldown"})";
    EXPECT_EQ(status(), shown);
}

// Two ways for a step to end early, each leaving its reason in detection_status. The final check
// on the port covers both of them.
TEST_F(MovingGemTest, StepsThatEndWithoutATap) {
    // A detection without a tap target shows its status.
    EXPECT_FALSE(step(GemObservation{gem_at(600, 1400), std::nullopt, std::nullopt,
                                     "confirmation_inconsistent"})
                     .has_value());
    EXPECT_EQ(gem.detection_status(), "confirmation_inconsistent");
    // The step uses up the observation even though no tap came of it, so it cannot be acted on
    // again with a later frame.
    EXPECT_FALSE(gem.holds_observation());
    // A frame past its 2 s.
    EXPECT_FALSE(step(confirmed(gem_at(600, 1400), gem_at(612, 1408)), 2001ms).has_value());
    EXPECT_EQ(gem.detection_status(), "capture_expired");
    EXPECT_TRUE(port->calls.empty());
}

// The error is printed as JSON, which puts quotes round a text and writes null when the reply has
// no error. Both rows run on one object, which works only because a refusal leaves it scanning: a
// cooldown after the first would stop the second from tapping.
TEST_F(MovingGemTest, ARefusedTapIsWarnedAndStartsNoCooldown) {
    struct Case {
        json::Value reply;
        std::string warning;
    };
    const std::vector<Case> cases = {
        {json::Value{{"ok", false}, {"error", kStale}}, "[moving] Tap failed: \"" + kStale + "\""},
        {json::Value{{"ok", false}}, "[moving] Tap failed: null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        log.clear();
        port->reply(c.reply);
        EXPECT_FALSE(step(confirmed(gem_at(600, 1400), gem_at(612, 1408))).has_value());
        EXPECT_EQ(log.count(LogLevel::warn, kTarget, c.warning), 1u);
        EXPECT_EQ(gem.state(), MovingGemState::scanning);
        EXPECT_EQ(gem.claims(), 0u);
    }
}

// At four of the five seconds a step neither taps nor drops the new observation. At exactly five
// the cooldown is over: the object asks for frames and recognition again before any step has run,
// and the next step taps what it was holding.
TEST_F(MovingGemTest, TheCooldownHoldsTheObservationUntilItsDeadline) {
    ASSERT_TRUE(step(confirmed(gem_at(600, 1400), gem_at(612, 1408))).has_value());
    EXPECT_FALSE(gem.recognition_request().has_value());
    EXPECT_FALSE(gem.frame_interval().has_value());
    clock->advance(4s);
    EXPECT_FALSE(step(confirmed(gem_at(600, 1400), gem_at(612, 1408))).has_value());
    EXPECT_TRUE(gem.holds_observation());
    EXPECT_EQ(port->calls.size(), 1u);
    clock->advance(1s);
    EXPECT_EQ(gem.frame_interval(), std::optional<common::Duration>(500ms));
    // The expected request carries the current settings: threshold 0.55, lead 0.12 and 2 confirm
    // frames, all defaults here.
    EXPECT_EQ(gem.recognition_request(),
              recognition_request_for(GemWorker::moving_gems, 0.55, 0.12, 2));
    // Nothing new is handed over, so the tap and the second claim can only come from the
    // observation given during the cooldown.
    ASSERT_TRUE(step(std::nullopt).has_value());
    EXPECT_EQ(gem.claims(), 2u);
}

// Three statuses mean that a candidate is being followed up; a confirmed one or one below the
// threshold does not. Switching off must silence both confirming and the recognition request,
// whatever the last status was.
TEST_F(MovingGemTest, ConfirmingOnlyWhileEnabledScanningAndConfirming) {
    struct Case {
        std::string status;
        bool confirming;
    };
    const std::vector<Case> cases = {
        {"confirming_candidate", true},      {"confirmation_inconsistent", true},
        {"confirmation_gap_too_long", true}, {"confirmed", false},
        {"below_match_threshold", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The previous row ended with the object switched off, so each row has to switch it on
        // again before it steps.
        gem.set_enabled(true);
        step(GemObservation{std::nullopt, std::nullopt, std::nullopt, c.status});
        EXPECT_EQ(gem.confirming(), c.confirming);
        gem.set_enabled(false);
        EXPECT_FALSE(gem.confirming());
        EXPECT_FALSE(gem.recognition_request().has_value());
    }
    gem.set_enabled(true);
    step(GemObservation{std::nullopt, std::nullopt, std::nullopt, "confirming_candidate"});
    ASSERT_TRUE(gem.confirming());
    ASSERT_TRUE(step(confirmed(gem_at(600, 1400), gem_at(612, 1408))).has_value());
    // The tap above has started the cooldown, and a candidate observation that arrives during it
    // must not make the object report confirming.
    gem.observe(GemObservation{std::nullopt, std::nullopt, std::nullopt, "confirming_candidate"});
    EXPECT_FALSE(gem.confirming());
}

// Follows the frame fields through three situations: null before a first frame, filled in from a
// discarded frame, and null again once a capture is lost.
TEST_F(MovingGemTest, StatusBeforeAnyFrameAfterADiscardAndAfterALostCapture) {
    EXPECT_EQ(status(),
              R"({"capture_age_ms":null,"claims":0,"detection_status":"waiting_for_capture",)"
              R"("frame_size":null,"state":"scanning"})");
    // A frame that is thrown away still leaves its age and size in the status, so a reader can see
    // that it was 2500 ms old when it was refused.
    gem.discard_evidence(*frame(2500ms), discard_reasons::capture_expired);
    EXPECT_EQ(status(), R"({"capture_age_ms":2500,"claims":0,"detection_status":"capture_expired",)"
                        R"("frame_size":[1080,2400],"state":"scanning"})");
    // Gives the object something to lose: a lost capture must drop the held observation as well as
    // the frame's size and age.
    gem.observe(confirmed(gem_at(600, 1400), gem_at(612, 1408)));
    gem.on_capture_lost(serial, false);
    EXPECT_FALSE(gem.holds_observation());
    EXPECT_EQ(status(), R"({"capture_age_ms":null,"claims":0,"detection_status":"capture_missing",)"
                        R"("frame_size":null,"state":"scanning"})");
}

// Recognition is asked for again at once, without the clock moving, which shows that reset ends
// the cooldown early. The claim count is not part of what it clears.
TEST_F(MovingGemTest, ResetEndsACooldownAndKeepsTheClaims) {
    ASSERT_TRUE(step(confirmed(gem_at(600, 1400), gem_at(612, 1408))).has_value());
    gem.reset();
    EXPECT_EQ(gem.state(), MovingGemState::scanning);
    EXPECT_EQ(gem.claims(), 1u);
    EXPECT_EQ(gem.detection_status(), "capture_missing");
    EXPECT_TRUE(gem.recognition_request().has_value());
}

TEST(MovingStatusLine, WritesEachPartAsSomeOrNone) {
    EXPECT_EQ(moving_status_line("below_match_threshold", FrameSize{1080, 2400}, 350),
              "[moving] below_match_threshold; frame=Some((1080, 2400)), capture_age_ms=Some(350)");
    EXPECT_EQ(moving_status_line("capture_missing", std::nullopt, std::nullopt),
              "[moving] capture_missing; frame=None, capture_age_ms=None");
}

// Here no observation is handed over, so step_on_frame has to search the image itself with the
// shared detector and keep its own tracker.
class MovingGemPassTest : public MovingGemTest {
protected:
    // The base constructor has already built gem with this pointer, so the detector is replaced
    // inside the mutex. Pointing the member at a new object would leave gem with the old, default
    // one.
    MovingGemPassTest() { *detector->lock_ignoring_poison() = drawn_gem_detector(); }

    StepEvent step_on(cv::Mat image, common::Duration age = 350ms) {
        const auto shown = frame(age, std::move(image));
        return gem.step_on_frame(*shown, serial, false);
    }

    // Counts debug lines whatever their text, so a test can show that no further status was logged
    // besides the ones it names.
    std::size_t debug_lines() const {
        std::size_t count = 0;
        for (const auto& line : log.lines_of(kTarget))
            if (line.level == LogLevel::debug)
                ++count;
        return count;
    }
};

TEST_F(MovingGemPassTest, TheOwnPassLogsEachNewStatusOnce) {
    // Without a gem template the statuses below would say nothing about the pass, so the test
    // stops here if the drawn image was not loaded.
    ASSERT_FALSE(detector->lock_ignoring_poison()->moving_templates.empty());
    const cv::Mat no_hud = test::battle_frame(1.0, false);
    step_on(no_hud);
    step_on(no_hud);
    EXPECT_EQ(gem.detection_status(), "battle_hud_not_found");
    EXPECT_EQ(log.count(LogLevel::debug, kTarget,
                        "[moving] battle_hud_not_found; frame=Some((1080, 2400)), "
                        "capture_age_ms=Some(350)"),
              1u);
    // Only a change of status matters here, so the new one is not named. Three steps must give two
    // debug lines: one for the missing HUD, seen twice, and one for what follows it.
    step_on(test::battle_frame());
    EXPECT_NE(gem.detection_status(), "battle_hud_not_found");
    EXPECT_EQ(debug_lines(), 2u);
}

// With two confirm frames the first sighting only leaves a candidate pending. It has to be
// forgotten when a frame is 2001 ms old, so that it cannot be paired with a sighting from before
// the gap.
TEST_F(MovingGemPassTest, AnExpiredFrameOrASwitchClearsTheOwnTrackersCandidate) {
    cv::Mat with_gem = test::battle_frame();
    test::paste_gem(with_gem, 700, 1100);
    EXPECT_FALSE(step_on(with_gem).has_value());
    EXPECT_EQ(gem.detection_status(), "confirming_candidate");
    ASSERT_TRUE(gem.tracker().pending.has_value());
    EXPECT_FALSE(step_on(with_gem, 2001ms).has_value());
    EXPECT_EQ(gem.detection_status(), "capture_expired");
    EXPECT_FALSE(gem.tracker().pending.has_value());

    EXPECT_FALSE(step_on(with_gem).has_value());
    ASSERT_TRUE(gem.tracker().pending.has_value());
    // The object is enabled already; setting the same value again still clears the candidate.
    gem.set_enabled(true);
    EXPECT_FALSE(gem.tracker().pending.has_value());
}

// The same image is stepped on twice because one sighting would give no tap even with a working
// detector, and the test would then prove nothing.
TEST_F(MovingGemPassTest, APoisonedDetectorGivesNoDetection) {
    cv::Mat with_gem = test::battle_frame();
    test::paste_gem(with_gem, 700, 1100);
    test::poison(*detector);
    EXPECT_FALSE(step_on(with_gem).has_value());
    EXPECT_FALSE(step_on(with_gem).has_value());
    EXPECT_TRUE(port->calls.empty());
}

}  // namespace
}  // namespace corvane::automations

// The gem workers' body: its context key, the static worker's held hit and model confirmation
// with its rate-limited warning, the moving worker's tracker passes, and the frame's once-only
// model detections.

#include "engine/runtime/gem_body.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "common/log_capture.hpp"
#include "detector/moving/tracker_steps.hpp"
#include "resources/yaml_view.hpp"
#include "support/screen_templates.hpp"
#include "support/scripted_runner.hpp"
#include "support/test_frame.hpp"
#include "support/test_frames.hpp"
#include "vision/scale_cache.hpp"

namespace corvane::engine::runtime {
namespace {

using namespace std::chrono_literals;
using automations::FrameDetections;
using automations::GemWorker;
using automations::RecognitionRequest;
using common::LogLevel;

// Width first, then height. The template file and the texture pasted into the frames share this
// size, so the gem on screen is the same size as its template.
const cv::Size kGemSize{60, 30};
constexpr const char* kRuntimeTarget = "app_lib::engine::runtime";

// Writes the template before building the detector, since the YAML names the file by path. The
// gem_amount of 5 is what a static detection later reports.
detector::GemDetector static_detector() {
    test::write_template("engine_static_gem.png", kGemSize);
    auto doc = resources::YamlValue::parse(
        "static_gem:\n  enabled: true\n  templates:\n"
        "    - path: templates/engine_static_gem.png\n      label: gem\n      gem_amount: 5\n");
    EXPECT_TRUE(doc.has_value());
    return detector::build_detector(*doc);
}

// No template is listed here, so the tests give this detector its candidates as model boxes, or
// look at the status its template pass leaves.
detector::GemDetector moving_detector() {
    auto doc = resources::YamlValue::parse("moving_gem:\n  enabled: true\n");
    EXPECT_TRUE(doc.has_value());
    return detector::build_detector(*doc);
}

// A 1080 x 2400 frame with the static gem template pasted at (400, 900) unless `gem` is false.
cv::Mat gem_picture(bool gem = true) {
    const cv::Mat grey = test::noise_frame(1080, 2400, 11);
    // Copying a cv::Mat shares its pixels, so the clone is what keeps the paste from writing into
    // the const noise image.
    cv::Mat picture = grey.clone();
    if (gem)
        test::paste(picture, test::template_texture("engine_static_gem.png", kGemSize), 400, 900);
    cv::Mat colour;
    // The picture is composed in grey and only then widened to three equal channels, because the
    // paste works on the grey texture.
    cv::cvtColor(picture, colour, cv::COLOR_GRAY2BGR);
    return colour;
}

// What a test varies from frame to frame. Device and settings generation are the parts whose
// change makes the static worker forget its hit; the input epoch matters to the moving worker
// alone.
struct FrameFacts {
    std::string device = "emulator-5554";
    std::uint64_t settings_generation = 1;
    std::uint64_t input_epoch = 0;
    // There are two levels of emptiness: the outer optional is set, while the FrameDetections
    // inside holds no list. With this default both workers take their template path. A list that
    // is present but has no fitting box is a different case.
    std::optional<FrameDetections> detections = FrameDetections{};
};

// Wraps one picture into a job. The static tests leave captured_at at its default, so their frames
// share one instant and no result there depends on the time between frames.
GemJob job_on(const cv::Mat& picture, const FrameFacts& facts, RecognitionRequest request,
              common::MonoTime captured_at = {}) {
    test::TestFrameSpec spec;
    spec.image = picture;
    spec.device = facts.device;
    spec.settings_generation = facts.settings_generation;
    spec.input_epoch = facts.input_epoch;
    spec.detections = facts.detections;
    spec.captured_at = captured_at;
    GemJob job;
    job.scene.frame = test::make_test_frame(spec);
    job.request = request;
    return job;
}

// Asks for a lead of 0.0 and a single confirming frame, so one job is enough for a detection and
// the tap target equals the detected centre.
RecognitionRequest static_request(double threshold = 0.8) {
    return automations::recognition_request_for(GemWorker::static_gems, threshold, 0.0, 1);
}

class GemBodyTest : public ::testing::Test {
protected:
    // The scale table outlives a single body, so it is cleared before and after each test.
    // Otherwise what one test's matches leave there could steer the searches of the next.
    void SetUp() override { vision::testing::reset_shared_scale_table(); }
    void TearDown() override { vision::testing::reset_shared_scale_table(); }

    // Serves as a probe for the full search, which logs this line when it finds a gem. Finding a
    // held hit again or confirming a model box adds none, so the count tells which path gave a
    // detection.
    std::size_t detected_lines() const {
        return log.count(LogLevel::info, "app_lib::detector", "[static] Detected");
    }

    // Shared between the test and the bodies it builds. Time stands still unless a test advances
    // it, which makes the warning interval and the predicted tap target exact.
    std::shared_ptr<common::FakeClock> clock = std::make_shared<common::FakeClock>();
    common::LogCapture log;
};

// Each set of facts is copied from the one before and changes a single field, so every step shows
// the effect of that field alone on the held hit.
TEST_F(GemBodyTest, TheStaticHitIsHeldAcrossInputsAndForgottenOnANewSetUp) {
    GemWorkerBody body(static_detector(), clock);
    const cv::Mat picture = gem_picture();

    GemResult first = body(job_on(picture, {}, static_request()));
    ASSERT_TRUE(first.gem.detection.has_value());
    EXPECT_EQ(first.gem.status, "observed");
    // The detection gives the gem's centre, not its corner: 400 + 60 / 2 = 430 across and 900 + 30
    // / 2 = 915 down.
    EXPECT_EQ(first.gem.detection->x, 430);
    EXPECT_EQ(first.gem.detection->y, 915);
    EXPECT_EQ(first.gem.detection->gem_amount, 5);
    EXPECT_EQ(first.gem.tap_target->x, first.gem.detection->x);
    EXPECT_EQ(first.gem.tap_target->y, first.gem.detection->y);
    // Evidence shows a candidate still being confirmed, so it stays empty once there is a
    // detection.
    EXPECT_FALSE(first.gem.evidence.has_value());
    EXPECT_EQ(detected_lines(), 1u);
    ASSERT_TRUE(body.held_hit().has_value());

    // A new input epoch alone keeps the held hit: it is re-found without the full search.
    FrameFacts after_tap;
    after_tap.input_epoch = 1;
    GemResult second = body(job_on(picture, after_tap, static_request()));
    ASSERT_TRUE(second.gem.detection.has_value());
    EXPECT_EQ(second.gem.detection->x, 430);
    EXPECT_EQ(detected_lines(), 1u);

    // A new settings generation forgets it: the full search runs and logs again.
    FrameFacts new_settings = after_tap;
    new_settings.settings_generation = 2;
    // The gem is found on either path, so the detection alone proves little. The log count rising
    // to 2 is what shows that the held hit was not used.
    EXPECT_TRUE(body(job_on(picture, new_settings, static_request())).gem.detection.has_value());
    EXPECT_EQ(detected_lines(), 2u);

    // So does another device.
    FrameFacts other_device = new_settings;
    other_device.device = "emulator-5556";
    EXPECT_TRUE(body(job_on(picture, other_device, static_request())).gem.detection.has_value());
    EXPECT_EQ(detected_lines(), 3u);
}

// Both jobs have the same device, settings generation and input epoch, so nothing but the miss
// itself can drop the held hit.
TEST_F(GemBodyTest, AHeldHitThatMissesIsDroppedAndTheFullSearchRuns) {
    GemWorkerBody body(static_detector(), clock);
    ASSERT_TRUE(body(job_on(gem_picture(), {}, static_request())).gem.detection.has_value());
    const GemResult miss = body(job_on(gem_picture(false), {}, static_request()));
    EXPECT_FALSE(miss.gem.detection.has_value());
    EXPECT_FALSE(body.held_hit().has_value());
    // The status is "observed" with and without a gem, so a caller has to look at the detection to
    // tell the two apart.
    EXPECT_EQ(miss.gem.status, "observed");
}

// One body serves both requests: 1.01 refuses even an exact copy of the template, and 0.8 then
// accepts it. The threshold is therefore set anew by each request and not fixed when the detector
// is built.
TEST_F(GemBodyTest, TheRequestsThresholdReachesTheMatcher) {
    GemWorkerBody body(static_detector(), clock);
    const GemResult strict = body(job_on(gem_picture(), {}, static_request(1.01)));
    EXPECT_EQ(body.detector().static_match_threshold, 1.01);
    EXPECT_FALSE(strict.gem.detection.has_value());
    EXPECT_TRUE(body(job_on(gem_picture(), {}, static_request(0.8))).gem.detection.has_value());
}

// Takes the box before the score, while ModelDetection has the score second. Here x and y are the
// box's top left corner, unlike a GemDetection, whose x and y are the centre.
vision::ModelDetection model_box(std::string label, int x, int y, int w, int h, float score) {
    return vision::ModelDetection{std::move(label), score, x, y, w, h};
}

TEST_F(GemBodyTest, ModelBoxesAreConfirmedByTheTemplatesAroundTheBestBox) {
    GemWorkerBody body(static_detector(), clock);
    FrameFacts facts;
    // The weaker box comes first and covers plain noise, and the 0.9 box lies exactly on the
    // pasted gem. Picking the first box instead of the best one would leave nothing to confirm.
    facts.detections = FrameDetections{{model_box("static_gem_button", 0, 0, 60, 30, 0.5f),
                                        model_box("static_gem_button", 400, 900, 60, 30, 0.9f)}};
    const GemResult confirmed = body(job_on(gem_picture(), facts, static_request()));
    ASSERT_TRUE(confirmed.gem.detection.has_value());
    EXPECT_EQ(confirmed.gem.detection->x, 430);
    // No search line although a gem was found: the templates were tried around the box and not
    // over the whole frame.
    EXPECT_EQ(detected_lines(), 0u);

    // Boxes of other labels only: no detection, and no search.
    GemWorkerBody fresh(static_detector(), clock);
    // The gem is still in the picture, but a model list without a static_gem_button box settles
    // the matter and the full search is not tried. A new body is used because the first one has
    // already had a hit.
    facts.detections = FrameDetections{{model_box("moving_gem", 400, 900, 60, 30, 0.9f)}};
    EXPECT_FALSE(fresh(job_on(gem_picture(), facts, static_request())).gem.detection.has_value());
    EXPECT_EQ(detected_lines(), 0u);
    EXPECT_EQ(log.count(LogLevel::warn, kRuntimeTarget, "Model proposed"), 0u);
}

// The frame is noise without a gem, so the templates cannot confirm the box and every job here
// ends in the warning path.
TEST_F(GemBodyTest, AnUnconfirmedModelBoxWarnsAtMostOncePerMinute) {
    GemWorkerBody body(static_detector(), clock);
    FrameFacts facts;
    facts.detections = FrameDetections{{model_box("static_gem_button", 400, 900, 120, 120, 0.83f)}};
    const cv::Mat empty_field = gem_picture(false);
    // Matches the text in full: the score with two decimals, the box's size and corner, and the
    // frame's size. A change to the wording or the rounding of the message has to be made here as
    // well.
    const auto warnings = [&] {
        return log.count(LogLevel::warn, kRuntimeTarget,
                         "[static] Model proposed a claim button (score 0.83, 120x120 at (400, "
                         "900), frame 1080x2400) but no template confirmed it");
    };
    EXPECT_FALSE(body(job_on(empty_field, facts, static_request())).gem.detection.has_value());
    EXPECT_EQ(warnings(), 1u);
    clock->advance(10s);
    body(job_on(empty_field, facts, static_request()));
    EXPECT_EQ(warnings(), 1u);
    // Now 61 s after the first warning but only 51 s after the silent job. A second warning
    // therefore shows that the minute runs from the last warning written, and that a suppressed
    // one does not restart it.
    clock->advance(51s);
    body(job_on(empty_field, facts, static_request()));
    EXPECT_EQ(warnings(), 2u);
}

// Both jobs point to the same frame, and the detections stay with that frame. The worker that
// comes second reads them instead of running the model again.
TEST_F(GemBodyTest, TheModelRunsOncePerFrameWhicheverWorkerAsksFirst) {
    auto runs = std::make_shared<int>(0);
    const auto model = test::scripted_model(
        {test::Step{1.0, std::vector<model::RawDetection>{{"static_gem_button", 0.9f, 400.0, 900.0,
                                                           60.0, 30.0}}}},
        runs);
    test::TestFrameSpec spec;
    spec.image = gem_picture();
    spec.detector_model = model;
    const FramePtr frame = test::make_test_frame(spec);

    GemWorkerBody static_body(static_detector(), clock);
    GemWorkerBody moving_body(moving_detector(), clock);
    // The static job leaves the HUD observation at its default, while the moving job fills it in,
    // because the moving model pass stops without a HUD.
    GemJob static_job{Observation{{}, {}, frame}, static_request()};
    GemJob moving_job{Observation{{}, {true, 0.8, 0.3}, frame},
                      automations::recognition_request_for(GemWorker::moving_gems, 0.5, 0.0, 2)};
    EXPECT_TRUE(static_body(static_job).gem.detection.has_value());
    // The result is ignored on purpose; this call is here for its effect on the run count.
    moving_body(moving_job);
    EXPECT_EQ(*runs, 1);

    // No model handle: nothing runs and the template path answers.
    spec.detector_model.reset();
    // Dropping the handle from the spec does not touch the frame already made, so a second frame
    // is built from it.
    const FramePtr plain = test::make_test_frame(spec);
    GemWorkerBody again(static_detector(), clock);
    EXPECT_TRUE(
        again(GemJob{Observation{{}, {}, plain}, static_request()}).gem.detection.has_value());
    // The one line belongs to the last body. The first static body confirmed the model's box and
    // so logged no search.
    EXPECT_EQ(detected_lines(), 1u);
    EXPECT_EQ(*runs, 1);
}

// The script's step holds an error text in place of a list. A failed run counts as no answer, so
// the full search runs, unlike an answer that merely lacks a gem button. The model is tried once.
TEST_F(GemBodyTest, AModelThatGivesNothingLeavesTheFrameToTheTemplates) {
    auto runs = std::make_shared<int>(0);
    const auto model = test::scripted_model({test::Step{1.0, std::string("session failed")}}, runs);
    test::TestFrameSpec spec;
    spec.image = gem_picture();
    spec.detector_model = model;
    const FramePtr frame = test::make_test_frame(spec);
    GemWorkerBody body(static_detector(), clock);
    EXPECT_TRUE(
        body(GemJob{Observation{{}, {}, frame}, static_request()}).gem.detection.has_value());
    EXPECT_EQ(detected_lines(), 1u);
    EXPECT_EQ(*runs, 1);
}

// A model box on a 720-wide frame whose centre is (100, 200) and size 50 x 50 at width 1080
// (within a pixel of rounding), so (67, 133, 33, 33) in the frame's pixels.
const vision::ModelDetection kNearTopLeft = model_box("moving_gem", 51, 117, 33, 33, 0.9f);

// The x and y put into these Bounds are the centre, so the expected values in the tests below are
// centres too, not corners.
common::Bounds box_of(const automations::GemDetection& detection) {
    return common::Bounds{detection.x, detection.y, detection.width, detection.height};
}

// Takes the confirm count before the lead, the reverse of recognition_request_for, so that the
// lead can have a default.
RecognitionRequest moving_request(double threshold, std::uint32_t confirm, double lead = 0.4) {
    return automations::recognition_request_for(GemWorker::moving_gems, threshold, lead, confirm);
}

// Each moving job's frame is captured `after` the previous one.
GemJob moving_job(int width, int height, const FrameFacts& facts, RecognitionRequest request,
                  bool hud = true, common::Duration after = 200ms) {
    // Static, so capture times run on through all tests of the process. Tests may rely on the gap
    // between two jobs but not on an absolute time.
    static common::MonoTime next_capture{100s};
    // Added before the frame is stamped, so `after` is the gap between the previous job and this
    // one. With 0ms the new frame repeats the previous instant.
    next_capture += after;
    test::TestFrameSpec spec;
    spec.width = width;
    spec.height = height;
    // A plain colour gives nothing to recognise, so any candidate comes from the detections in
    // `facts`.
    spec.colour = cv::Scalar(30, 30, 40);
    spec.device = facts.device;
    spec.settings_generation = facts.settings_generation;
    spec.input_epoch = facts.input_epoch;
    spec.detections = facts.detections;
    spec.captured_at = next_capture;
    GemJob job;
    job.scene.frame = test::make_test_frame(spec);
    job.scene.hud = detector::moving::HudObservation{hud, 0.8, 0.3};
    job.request = request;
    return job;
}

// The static_gem_button box has the higher score, 0.99, and still must not become the moving
// candidate.
TEST_F(GemBodyTest, TheMovingPassConfirmsModelCandidatesAndShowsThePendingOne) {
    GemWorkerBody body(moving_detector(), clock);
    FrameFacts facts;
    facts.detections =
        FrameDetections{{kNearTopLeft, model_box("static_gem_button", 300, 300, 40, 40, 0.99f)}};

    const GemResult first = body(moving_job(720, 1600, facts, moving_request(0.6, 2)));
    // The request overwrites the detector's own threshold and confirm count before the pass runs.
    EXPECT_EQ(body.detector().match_threshold, 0.6);
    EXPECT_EQ(body.detector().confirm_frames, 2u);
    EXPECT_EQ(first.gem.status, "confirming_candidate");
    EXPECT_FALSE(first.gem.detection.has_value());
    // The tracker holds the candidate 1080 wide; the evidence is in the frame's own pixels.
    ASSERT_TRUE(body.tracker().pending.has_value());
    // The frame's pixels are scaled by 1080 / 720 = 1.5, so the centre (67, 133) becomes (100.5,
    // 199.5) and the size 33 becomes 49.5. That rounding is why one pixel of difference is
    // allowed.
    EXPECT_NEAR(body.tracker().pending->x, 100, 1);
    EXPECT_NEAR(body.tracker().pending->y, 200, 1);
    EXPECT_NEAR(body.tracker().pending->width, 50, 1);
    EXPECT_NEAR(body.tracker().pending->height, 50, 1);
    ASSERT_TRUE(first.gem.evidence.has_value());
    // Centre of the box as the model gave it: 51 + 33 / 2 = 67 and 117 + 33 / 2 = 133 in whole
    // numbers, with no trace of the trip through width 1080.
    EXPECT_EQ(box_of(*first.gem.evidence), (common::Bounds{67, 133, 33, 33}));

    // The job is kept in a variable because the capture time of its frame is needed again for the
    // prediction below.
    const GemJob second_job = moving_job(720, 1600, facts, moving_request(0.6, 2));
    const common::MonoTime second_capture = second_job.scene.frame->captured_at;
    const GemResult second = body(second_job);
    EXPECT_EQ(second.gem.status, "confirmed");
    ASSERT_TRUE(second.gem.detection.has_value());
    ASSERT_TRUE(second.gem.tap_target.has_value());
    EXPECT_FALSE(second.gem.evidence.has_value());
    // Repeats the prediction with the tracker as the body left it, the same capture time and the
    // request's lead of 0.4. The results agree because the fake clock has not moved since.
    const automations::GemDetection predicted =
        detector::moving::predict_moving_gem(body.detector(), body.tracker(), *second.gem.detection,
                                             720, 1600, second_capture, 0.4, *clock);
    EXPECT_EQ(second.gem.tap_target->x, predicted.x);
    EXPECT_EQ(second.gem.tap_target->y, predicted.y);

    // The request's threshold reaches the tracker: above the box's score nothing is a candidate.
    GemWorkerBody strict(moving_detector(), clock);
    EXPECT_EQ(strict(moving_job(720, 1600, facts, moving_request(0.95, 2))).gem.status,
              "no_model_candidate");
}

// One way a second sighting can fail. `after` is the capture gap to the first sighting, and an
// empty `evidence` means that no candidate may be shown.
struct SecondSighting {
    const char* name;
    vision::ModelDetection box;
    common::Duration after;
    std::string status;
    std::optional<common::Bounds> evidence;
};

// Joins the parameter interface to GemBodyTest, so each case gets its own clock and log and a
// cleared scale table.
class MovingEvidence : public GemBodyTest, public ::testing::WithParamInterface<SecondSighting> {};

// A second sighting that does not confirm the first: a far or same-instant one is still shown
// as the candidate being confirmed; one after too long a gap is not.
TEST_P(MovingEvidence, ASecondSightingThatBreaksTheConfirmation) {
    const SecondSighting& c = GetParam();
    GemWorkerBody body(moving_detector(), clock);
    FrameFacts facts;
    facts.detections = FrameDetections{{kNearTopLeft}};
    // Three sightings are asked for, so a second one could not confirm in any case; the status is
    // what shows the break. Without a pending first candidate the rest would prove nothing.
    ASSERT_EQ(body(moving_job(720, 1600, facts, moving_request(0.6, 3))).gem.status,
              "confirming_candidate");
    facts.detections = FrameDetections{{c.box}};
    const GemResult second =
        body(moving_job(720, 1600, facts, moving_request(0.6, 3), true, c.after));
    EXPECT_EQ(second.gem.status, c.status);
    EXPECT_FALSE(second.gem.detection.has_value());
    ASSERT_EQ(second.gem.evidence.has_value(), c.evidence.has_value());
    if (c.evidence) {
        EXPECT_EQ(box_of(*second.gem.evidence), *c.evidence);
    }
}

// The far box has the same x and lies 1000 rows lower, so its centre is 1117 + 16 = 1133. In the
// first two cases the evidence is the new sighting's box.
INSTANTIATE_TEST_SUITE_P(
    GemBody, MovingEvidence,
    ::testing::Values(
        // 1500 px away at width 1080, beyond the 700 px a gem moves between two sightings.
        SecondSighting{"far_from_the_pending_one", model_box("moving_gem", 51, 1117, 33, 33, 0.9f),
                       200ms, "confirmation_inconsistent", common::Bounds{67, 1133, 33, 33}},
        SecondSighting{"in_the_same_instant", kNearTopLeft, 0ms, "confirmation_inconsistent",
                       common::Bounds{67, 133, 33, 33}},
        SecondSighting{"after_too_long_a_gap", kNearTopLeft, 4200ms, "confirmation_gap_too_long",
                       std::nullopt}),
    [](const ::testing::TestParamInfo<SecondSighting>& info) { return info.param.name; });

// All three jobs show the same box 200 ms apart and two sightings are enough. Without the new
// epoch the second job would confirm; with it that job counts as a first sighting and the third
// confirms. A static hit, in contrast, outlives a new epoch.
TEST_F(GemBodyTest, AnyNewEpochRestartsTheMovingConfirmation) {
    GemWorkerBody body(moving_detector(), clock);
    FrameFacts facts;
    facts.detections = FrameDetections{{kNearTopLeft}};
    EXPECT_EQ(body(moving_job(720, 1600, facts, moving_request(0.6, 2))).gem.status,
              "confirming_candidate");
    facts.input_epoch = 1;
    EXPECT_EQ(body(moving_job(720, 1600, facts, moving_request(0.6, 2))).gem.status,
              "confirming_candidate");
    EXPECT_EQ(body(moving_job(720, 1600, facts, moving_request(0.6, 2))).gem.status, "confirmed");
}

// The default facts hold no model list. The second check rules out the model pass, which reports
// "no_model_candidate" when no box qualifies.
TEST_F(GemBodyTest, TheMovingTemplatePassRunsWithoutModelDetections) {
    GemWorkerBody body(moving_detector(), clock);
    const GemResult result = body(moving_job(1080, 2400, {}, moving_request(0.6, 2)));
    EXPECT_EQ(result.gem.status, body.detector().status);
    EXPECT_NE(result.gem.status, "no_model_candidate");
    EXPECT_FALSE(result.gem.detection.has_value());

    // The model pass needs the job's HUD.
    FrameFacts facts;
    facts.detections = FrameDetections{{kNearTopLeft}};
    // The same box with a HUD gives "confirming_candidate", so the missing HUD alone is what stops
    // this pass.
    EXPECT_EQ(body(moving_job(720, 1600, facts, moving_request(0.6, 2), false)).gem.status,
              "battle_hud_not_found");
}

}  // namespace
}  // namespace corvane::engine::runtime

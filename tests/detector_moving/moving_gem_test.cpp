/*
 * Drives the moving-gem detector over drawn battle frames, from the HUD check through the template
 * search and the confirmation to the predicted position. A global environment writes the template
 * images to disk before the first test, because detector_from builds its detector from YAML that
 * names one of those files. The detector carries the settings and the last status, while the
 * tracker carries the count, the pending sighting, the HUD scale and the angular velocity from
 * call to call. Tests therefore often plant old tracker state first and then check what a call
 * keeps or clears. HUD scales come out through one recording sink shared by the whole process, so
 * a test empties it before the call it measures.
 */
#include "detector/moving/moving_gem.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/health_sink.hpp"
#include "detector/moving/tracker_steps.hpp"
#include "support/moving_frames.hpp"
#include "support/templates_folder.hpp"
#include "vision/color_prefilter.hpp"

namespace corvane::detector::moving {
namespace {

using namespace std::chrono_literals;
using resources::YamlValue;
using test::battle_frame;
using test::gem_template;
using test::grey_of;
using test::paste_gem;
using test::stats_template;

// Capture times are written as offsets from this fixed instant, so gaps between frames are exact
// and no result depends on the real clock.
const common::MonoTime kT0{5000s};

// Records the HUD scales the tracker reports; installed once for the whole test process.
class RecordingHealthSink final : public common::HealthSink {
public:
    // The lock lets a report arrive on another thread while take() is swapping the list.
    void record_ui_scale(double scale) override {
        std::lock_guard lock(mutex_);
        scales_.push_back(scale);
    }
    // Hands over the list and leaves an empty one in a single step under the lock. Called before a
    // detection it drops the reports of earlier tests; called afterwards it returns what that
    // detection reported.
    std::vector<double> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(scales_, {});
    }

private:
    std::mutex mutex_;
    std::vector<double> scales_;
};

// Function-local statics make the installation happen once, on the first call, however many tests
// ask for the recorder. The sink has to be declared before the flag whose initialiser installs it,
// and the static pointer keeps it alive for the rest of the process.
RecordingHealthSink& health_recorder() {
    static const auto sink = std::make_shared<RecordingHealthSink>();
    static const bool installed = common::install_health_sink(sink);
    (void)installed;
    return *sink;
}

// GoogleTest runs SetUp before the first test, so the images exist by the time a detector loads
// them. The gem's file name has to stay the same as the path written in detector_from.
class TemplatesEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const auto& folder = test::templates_folder();
        ASSERT_TRUE(cv::imwrite((folder / "stats.png").string(), stats_template()));
        ASSERT_TRUE(cv::imwrite((folder / "moving_gem17.png").string(), gem_template()));
        // Called for its side effect: the sink is in place before any test runs a detector.
        health_recorder();
    }
};
// GoogleTest owns a registered environment and deletes it, hence the plain new. The initialiser
// runs before main, which is early enough, since registration has to precede RUN_ALL_TESTS.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TemplatesEnvironment);

// `template_keys` are further keys of the gem's template entry (indented by six spaces).
GemDetector detector_from(const std::string& moving_settings,
                          const std::string& template_keys = "") {
    // The order of the pieces matters: template_keys continue the list item that begins with "-
    // path", while moving_settings are siblings of "templates" and need two spaces. Each piece has
    // to end with a newline, or the next key would run into its last value.
    const std::string yaml =
        "moving_gem:\n  enabled: true\n  templates:\n"
        "    - path: templates/moving_gem17.png\n      label: gem\n" +
        template_keys + moving_settings;
    // The check below is an EXPECT because the ASSERT macros compile only in functions that return
    // void.
    auto doc = YamlValue::parse(yaml);
    EXPECT_TRUE(doc.has_value());
    return build_detector(*doc);
}

// Takes the grey image from the same frame, so the two inputs agree. Tests that need them to
// disagree call detect_moving_gem themselves.
std::optional<GemDetection> detect(GemDetector& d, MovingGemTracker& t, const cv::Mat& frame,
                                   common::MonoTime at = kT0) {
    return detect_moving_gem(d, t, frame, grey_of(frame), at);
}

// Each case starts with a sighting left over from one second earlier at (1, 1), so the test sees
// both the status a call ends with and what happens to old confirmation state. One frame is enough
// to confirm here, which lets a single call reach every status in the table.
TEST(DetectMovingGem, StatusesAtTheirMoments) {
    const std::string confirm_one = "  confirm_frames: 1\n  match_threshold: 0.9\n";
    cv::Mat with_gem = battle_frame();
    paste_gem(with_gem, 840, 1080);
    // A disc in the gem's colour at the gem's place. It has to get past the colour stage and be
    // refused only by the 0.97 threshold of its case.
    cv::Mat circle_blob = battle_frame();
    cv::circle(circle_blob, cv::Point(840, 1080), 17, cv::Scalar(200, 0, 255), cv::FILLED);

    struct Case {
        std::string what;
        std::string settings;
        cv::Mat frame;
        std::string status;
        bool found;
    };
    const std::vector<Case> cases = {
        {"no HUD", confirm_one, battle_frame(1.0, false), "battle_hud_not_found", false},
        {"inverted region", confirm_one + "  detection_roi: {x_min: 0.6, x_max: 0.5}\n", with_gem,
         "invalid_roi", false},
        {"no magenta blob", confirm_one, battle_frame(), "no_color_candidates", false},
        {"blob no template reaches", "  confirm_frames: 1\n  match_threshold: 0.97\n", circle_blob,
         "below_match_threshold", false},
        {"gem", confirm_one, with_gem, "confirmed", true},
        // The whole region is searched without the prefilter, so it is kept small.
        {"gem without prefilter",
         confirm_one + "  color_prefilter: false\n"
                       "  detection_roi: {x_min: 0.7, x_max: 0.85, y_min: 0.42, y_max: 0.48}\n",
         with_gem, "confirmed", true},
    };
    for (const auto& c : cases) {
        GemDetector d = detector_from(c.settings);
        ASSERT_FALSE(d.moving_templates.empty());
        MovingGemTracker t;
        t.count = 1;
        t.pending = GemDetection{2, "old", 1.0, 1, 1, 1, 1};
        t.pending_at = kT0 - 1s;
        const auto found = detect(d, t, c.frame);
        EXPECT_EQ(d.status, c.status) << c.what;
        EXPECT_EQ(found.has_value(), c.found) << c.what;
        if (found) {
            EXPECT_NEAR(found->x, 840, 2) << c.what;
            EXPECT_NEAR(found->y, 1080, 2) << c.what;
            EXPECT_EQ(found->gem_amount, 2) << c.what;
        }
        // Nothing is asserted about the old sighting for these two statuses. For the others it
        // must be gone, and that includes a confirmed gem, which uses up the confirmation.
        if (c.status != "battle_hud_not_found" && c.status != "invalid_roi") {
            EXPECT_FALSE(t.pending.has_value()) << c.what;
        }
    }
}

// Two early exits share one loop: a good colour frame with the gem disabled, then empty images
// with working templates. The grey image is empty in the first round as well, and the status must
// still name the templates. Both exits have to reset the count as well as the pending sighting, so
// that a later frame starts a new confirmation.
TEST(DetectMovingGem, MissingTemplatesAndCaptureClearTheConfirmation) {
    for (const bool no_templates : {true, false}) {
        auto doc = YamlValue::parse(no_templates ? "moving_gem: {enabled: false}" : "{}");
        GemDetector d = no_templates ? build_detector(*doc) : detector_from("");
        MovingGemTracker t;
        t.count = 1;
        t.pending = GemDetection{};
        const auto found =
            detect_moving_gem(d, t, no_templates ? battle_frame() : cv::Mat(), cv::Mat(), kT0);
        EXPECT_FALSE(found.has_value());
        EXPECT_EQ(d.status, no_templates ? "templates_missing" : "capture_missing");
        EXPECT_EQ(t.count, 0u);
        EXPECT_FALSE(t.pending.has_value());
    }
}

TEST(DetectMovingGem, ConfirmsOverTwoFramesAndMeasuresTheTurn) {
    // The hud_y setting equals the height at which the frames draw the panel, so the orbit centre
    // stays at its configured place: 0.5 x 1080 = 540 and 0.45 x 2400 = 1080.
    GemDetector d = detector_from(
        "  confirm_frames: 2\n  match_threshold: 0.9\n"
        "  orbit_center: {x: 0.5, y: 0.45, hud_y: 0.30}\n");
    MovingGemTracker t;
    // The first gem lies 300 px to the right of the centre, at angle 0. It can only become the
    // pending sighting, since one frame gives no turn to measure.
    cv::Mat first = battle_frame();
    paste_gem(first, 840, 1080);
    EXPECT_FALSE(detect(d, t, first, kT0).has_value());
    EXPECT_EQ(d.status, "confirming_candidate");
    EXPECT_EQ(t.count, 1u);

    // 30° further round the orbit 1 s later (centre (540, 1080), radius 300).
    const double a = std::numbers::pi / 6;
    // In whole pixels the second gem is at (799, 1230). One pixel at radius 300 is about 0.003
    // rad, so the tolerance of 0.02 leaves room for a match a few pixels off.
    cv::Mat second = battle_frame();
    paste_gem(second, static_cast<int>(540 + 300 * std::cos(a)),
              static_cast<int>(1080 + 300 * std::sin(a)));
    const auto confirmed = detect(d, t, second, kT0 + 1s);
    ASSERT_TRUE(confirmed.has_value());
    EXPECT_EQ(d.status, "confirmed");
    ASSERT_TRUE(t.angular_velocity.has_value());
    EXPECT_NEAR(*t.angular_velocity, std::numbers::pi / 6, 0.02);
    EXPECT_TRUE(t.last_hud.found);
    EXPECT_NEAR(t.last_hud.y, 0.30, 0.01);
}

// The label ends with the angle of the copy that won, so it tells which pass found the gem. With a
// threshold of 0.95, the gem turned by 15° must be won by the 15° copy and the upright gem by the
// 0° one.
TEST(DetectMovingGem, UnrotatedTemplatesFirstInBetweenAnglesOnlyWhenThoseFail) {
    const std::vector<std::pair<double, std::string>> cases = {{15.0, "gem@1.00x@15°"},
                                                               {0.0, "gem@1.00x@0°"}};
    for (const auto& [angle, label] : cases) {
        GemDetector d = detector_from("  confirm_frames: 1\n  match_threshold: 0.95\n");
        MovingGemTracker t;
        cv::Mat frame = battle_frame();
        paste_gem(frame, 700, 1500, angle);
        const auto found = detect(d, t, frame);
        ASSERT_TRUE(found.has_value()) << angle;
        EXPECT_EQ(found->label, label);
    }
}

TEST(DetectMovingGem, ResultsComeBackInEachFramesOwnPixels) {
    cv::Mat reference = battle_frame();
    paste_gem(reference, 760, 1400);
    for (const int width : {720, 1080, 1440}) {
        // The widths give s = 2/3, 1 and 4/3, with heights 1600, 2400 and 3200. At 720 wide the
        // gem drawn at (760, 1400) is therefore expected near (506.7, 933.3), not at its place in
        // the 1080-wide reference.
        const double s = width / 1080.0;
        cv::Mat frame;
        // INTER_AREA averages the pixels it merges when shrinking, which keeps fine template
        // detail from aliasing; linear interpolation serves for enlarging.
        cv::resize(reference, frame, cv::Size(width, static_cast<int>(std::lround(2400 * s))), 0, 0,
                   width < 1080 ? cv::INTER_AREA : cv::INTER_LINEAR);
        GemDetector d = detector_from("  confirm_frames: 1\n  match_threshold: 0.8\n");
        MovingGemTracker t;
        const auto found = detect(d, t, frame);
        ASSERT_TRUE(found.has_value()) << width;
        EXPECT_NEAR(found->x, 760 * s, 3) << width;
        EXPECT_NEAR(found->y, 1400 * s, 3) << width;
        // The width is held loosely, from 19 to 45 px at 1080 wide, so the full 44 px template and
        // smaller boxes both pass. The position is what this test pins down.
        EXPECT_NEAR(found->width, 32 * s, 13 * s) << width;
        EXPECT_DOUBLE_EQ(t.frame_scale, s);
    }
}

// The HUD and the gem drawn 1.5 times the templates' size: the first search finds no template at
// that size, the second runs at the templates' own scale.
TEST(DetectMovingGem, LargerHudRescalesTheSecondSearch) {
    // Drops what earlier tests reported, so the list read after the detection belongs to this
    // frame.
    health_recorder().take();
    GemDetector d = detector_from("  confirm_frames: 1\n  match_threshold: 0.8\n");
    MovingGemTracker t;
    cv::Mat frame = battle_frame(1.5);
    paste_gem(frame, 700, 1500, 0.0, 1.5);
    const auto found = detect(d, t, frame);
    EXPECT_NEAR(t.hud_scale, 1.5, 0.05);
    const auto scales = health_recorder().take();
    ASSERT_FALSE(scales.empty());
    EXPECT_NEAR(scales.back(), 1.5, 0.05);
    // A reported scale must already be rounded to two decimals: a measured 1.4962 would have to
    // arrive as 1.5. The tracker's own value is only checked to be near 1.5.
    EXPECT_DOUBLE_EQ(scales.back(), std::round(scales.back() * 100) / 100);
    ASSERT_TRUE(found.has_value());
    EXPECT_NEAR(found->x, 700, 4);
    EXPECT_NEAR(found->y, 1500, 4);
    EXPECT_NEAR(found->width, 44 * 1.5, 4);  // the template's size, scaled back
}

// A gem drawn 1.95 times the template's size under a HUD drawn at 1.5: its blob covers more than
// 5E, so the first search has no window at all; the second search, on the images shrunk by 1 / 1.5,
// meets the gem at 1.3 times its size, which the template's 1.3 copy fits.
TEST(DetectMovingGem, BlobAboveFiveExpectedAreasIsFoundByTheRescaledSearch) {
    const std::string settings = "  confirm_frames: 1\n  match_threshold: 0.8\n";
    const std::string scales = "      scales: [1.0, 1.3]\n";
    cv::Mat frame = battle_frame(1.5);
    paste_gem(frame, 700, 1500, 0.0, 1.95);

    // The fixture's premise: the largest blob is over 5E of the size model, so nothing passes.
    {
        // This block has its own detector, so the status of the trial pass cannot be mistaken for
        // the result of the full detection below.
        GemDetector d = detector_from(settings, scales);
        const detail::RegionPx whole{0, 0, frame.cols, frame.rows};
        const auto model = detail::size_model(d.moving_templates);
        double largest = 0.0;
        for (const auto& blob : detail::color_blobs(frame, whole))
            largest = std::max(largest, blob.area);
        // The factor is the upper area limit of select_color_windows. If the drawn gem ever became
        // smaller than this, the test would still pass through the first search and prove nothing
        // about the second.
        EXPECT_GT(largest, 5.0 * model.expected_area);
        // Calling track_moving_gem directly makes one pass at the frame's own scale, without the
        // HUD scale that detect works out and applies.
        EXPECT_FALSE(detail::track_moving_gem(d, frame, grey_of(frame), 1).has_value());
        EXPECT_EQ(d.status, "no_color_candidates");
    }

    GemDetector d = detector_from(settings, scales);
    MovingGemTracker t;
    const auto found = detect(d, t, frame);
    EXPECT_DOUBLE_EQ(t.hud_scale, 1.5);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(d.status, "confirmed");
    // The label names the 1.3 copy: 1.3 x 44 = 57.2, hence 57 px. Scaled back by the HUD, 57 x 1.5
    // = 85.5, which is reported as 86.
    EXPECT_EQ(found->label, "gem@1.30x@0°");
    EXPECT_NEAR(found->x, 700, 3);
    EXPECT_NEAR(found->y, 1500, 3);
    // The 57 px copy's box, multiplied by the HUD scale.
    EXPECT_EQ(found->width, 86);
    EXPECT_EQ(found->height, 86);
}

// OpenCV signals a failed conversion by throwing. The detector has to turn that into a status and
// an empty result; an exception that escaped would fail the test.
TEST(DetectMovingGem, ImageFailureEndsThePassWithoutEscaping) {
    GemDetector d = detector_from("  confirm_frames: 1\n");
    MovingGemTracker t;
    const cv::Mat frame = battle_frame();
    // A one-channel "colour" image passes the HUD check and fails the colour conversion.
    const auto found = detect_moving_gem(d, t, grey_of(frame), grey_of(frame), kT0);
    EXPECT_FALSE(found.has_value());
    EXPECT_EQ(d.status, "image_processing_failed");
}

// A scale of 1.5 means shrinking the images by 1 / 1.5, which has no meaning for zero, a negative
// number, NaN or infinity (HUGE_VAL). The frames have no HUD, so no new measurement can replace
// the stored value, and the 1.0 must come from the reset.
TEST(DetectMovingGem, NonPositiveStoredHudScaleIsReadAsOne) {
    for (const double bad : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
        GemDetector d = detector_from("  confirm_frames: 1\n");
        MovingGemTracker t;
        t.hud_scale = bad;
        EXPECT_FALSE(detect(d, t, battle_frame(1.0, false)).has_value());
        EXPECT_DOUBLE_EQ(t.hud_scale, 1.0) << bad;
    }
}

// One tracker goes through the whole sequence, so each answer has to overwrite the one before. An
// empty image resets the count, and the last frame, without a panel, must turn an earlier success
// back into not found.
TEST(RefreshBattleHud, AnswersTheHudCheckAndKeepsTheObservation) {
    GemDetector d = detector_from("");
    MovingGemTracker t;
    t.count = 1;
    EXPECT_FALSE(refresh_battle_hud(d, t, cv::Mat()));
    EXPECT_EQ(t.count, 0u);
    EXPECT_TRUE(refresh_battle_hud(d, t, grey_of(battle_frame(1.0, true, 0.4))));
    EXPECT_TRUE(t.last_hud.found);
    EXPECT_NEAR(t.last_hud.y, 0.4, 0.01);
    EXPECT_GT(t.last_hud.x, 0.75);
    cv::Mat small;
    // 720 x 1600 has the shape of 1080 x 2400 but shows the panel a third smaller than the
    // template, so the check only succeeds if it allows for the frame's width.
    cv::resize(grey_of(battle_frame()), small, cv::Size(720, 1600), 0, 0, cv::INTER_AREA);
    EXPECT_TRUE(refresh_battle_hud(d, t, small));
    EXPECT_FALSE(refresh_battle_hud(d, t, grey_of(battle_frame(1.0, false))));
    EXPECT_FALSE(t.last_hud.found);
}

// A portrait game in a landscape frame: the panel is not in the right-hand strip, so the whole
// image is searched at the sizes of the reference heights 2340, then 1920. In a 1080 x 810 frame
// 2340 gives the scales 810 / 2340 x {1, 0.9, 1.1, 0.8, 1.25, 1.4, 1.5, 0.65} (and 1.0), 1920 gives
// 810 / 1920 x the same factors.
TEST(RefreshBattleHud, LandscapeFrameSearchesTheReferenceHeightsInOrder) {
    const double from_2340 = 810.0 / 2340.0;
    const double from_1920 = 810.0 / 1920.0;
    // The template is 100 x 40, and the drawn panel is that size times the scale, rounded to whole
    // pixels.
    const auto panel = [](double scale) {
        return cv::Size(static_cast<int>(std::lround(100 * scale)),
                        static_cast<int>(std::lround(40 * scale)));
    };
    struct Panel {
        cv::Size size;
        cv::Point at;  // top-left corner
    };
    struct Case {
        std::string what;
        cv::Size frame;
        std::vector<Panel> panels;
        bool found;
        double ui_scale;     // reported when found
        cv::Point centre{};  // of the found panel, pixels
    };
    // Expected centres are the corner plus half the size in whole pixels. For 63 x 25 at (200,
    // 300) that is 200 + 31 = 231 and 300 + 12 = 312; for 48 x 19 at (500, 600) it is (524, 609).
    const std::vector<Case> cases = {
        // 1.5 x 810 / 1920 = 0.633: 63 x 25, a size only the second list has.
        {"size of the second list",
         {1080, 810},
         {{panel(1.5 * from_1920), {200, 300}}},
         true,
         0.63,
         {231, 312}},
        // 1.4 x 810 / 2340 = 0.485: 48 x 19, found by the first list before the second runs.
        {"first list wins",
         {1080, 810},
         {{panel(1.5 * from_1920), {200, 300}}, {panel(1.4 * from_2340), {500, 600}}},
         true,
         0.48,
         {524, 609}},
        {"the template's own size, outside the strip",
         {1080, 810},
         {{panel(1.0), {100, 100}}},
         true,
         1.0,
         {150, 120}},
        {"no panel", {1080, 810}, {}, false, 0.0},
        // Not wider than tall: no search outside the strip.
        {"portrait frame", {1080, 1400}, {{panel(1.5 * from_1920), {200, 300}}}, false, 0.0},
    };
    for (const auto& c : cases) {
        // The background has no panel of its own, so whatever is found must be one that the case
        // pastes in.
        cv::Mat grey = grey_of(test::dark_field(c.frame.width, c.frame.height));
        for (const auto& p : c.panels)
            test::paste_stats(grey, p.size, p.at.x, p.at.y);
        GemDetector d = detector_from("");
        MovingGemTracker t;
        t.count = 1;
        t.pending = GemDetection{};
        health_recorder().take();
        EXPECT_EQ(refresh_battle_hud(d, t, grey), c.found) << c.what;
        EXPECT_EQ(t.last_hud.found, c.found) << c.what;
        const auto scales = health_recorder().take();
        // A failed search must not report a scale, not even that of a near miss, and it clears the
        // planted confirmation.
        if (!c.found) {
            EXPECT_TRUE(scales.empty()) << c.what;
            EXPECT_FALSE(t.pending.has_value()) << c.what;
            continue;
        }
        // Several sizes are tried, but only the accepted one may be reported. It arrives with two
        // decimals: 0.633 becomes 0.63, and 1.4 x 810 / 2340 = 0.4846 becomes 0.48.
        ASSERT_EQ(scales.size(), 1u) << c.what;
        EXPECT_DOUBLE_EQ(scales.front(), c.ui_scale) << c.what;
        // Every frame in the table is 1080 wide, so only the height has to come from the case.
        EXPECT_DOUBLE_EQ(t.last_hud.x, c.centre.x / 1080.0) << c.what;
        EXPECT_DOUBLE_EQ(t.last_hud.y, c.centre.y / static_cast<double>(c.frame.height)) << c.what;
    }
}

common::Target box(int x, int y, int w, int h, double score) {
    return common::Target{common::Bounds{x, y, w, h}, score};
}

// The boxes are handed in ready-made and only the frame's size is passed, so no image is needed.
// The refusals cover the size, the HUD, the region and the threshold in turn. In the last case the
// better box has its centre at x = 115, left of 0.5 x 720 = 360, so the weaker box inside the
// region wins.
TEST(ModelMovingCandidate, PicksTheFirstQualifyingBoxAndScalesBack) {
    const HudObservation hud{true, 0.9, 0.3};
    struct Case {
        std::string what;
        std::string settings;
        std::int32_t width;
        std::int32_t height;
        HudObservation hud;
        std::vector<common::Target> boxes;
        std::string status;
        std::optional<std::pair<int, int>> centre;
    };
    const std::vector<Case> cases = {
        {"no width", "", 0, 1600, hud, {box(100, 200, 30, 30, 0.9)}, "capture_missing", {}},
        {"no height", "", 720, 0, hud, {box(100, 200, 30, 30, 0.9)}, "capture_missing", {}},
        {"no HUD",
         "",
         720,
         1600,
         HudObservation{},
         {box(100, 200, 30, 30, 0.9)},
         "battle_hud_not_found",
         {}},
        {"empty region",
         "  detection_roi: {y_min: 0.5, y_max: 0.5}\n",
         720,
         1600,
         hud,
         {box(100, 200, 30, 30, 0.9)},
         "invalid_roi",
         {}},
        {"below threshold",
         "  match_threshold: 0.8\n",
         720,
         1600,
         hud,
         {box(100, 200, 30, 30, 0.79)},
         "no_model_candidate",
         {}},
        {"none at all", "", 720, 1600, hud, {}, "no_model_candidate", {}},
        // 720 wide: s = 2/3; centre (115, 215) / s = (172.5, 322.5) -> (173, 323) -> back (115,
        // 215).
        {"one box",
         "",
         720,
         1600,
         hud,
         {box(100, 200, 30, 30, 0.9)},
         "confirmed",
         std::pair{115, 215}},
        {"best outside region",
         "  detection_roi: {x_min: 0.5}\n",
         720,
         1600,
         hud,
         {box(100, 200, 30, 30, 0.99), box(500, 800, 30, 30, 0.9)},
         "confirmed",
         std::pair{515, 815}},
    };
    for (const auto& c : cases) {
        GemDetector d = detector_from("  confirm_frames: 1\n" + c.settings);
        MovingGemTracker t;
        t.count = 1;
        t.pending = GemDetection{};
        t.pending_at = kT0 - 1s;
        const auto found = model_moving_candidate(d, t, c.width, c.height, kT0, c.hud, c.boxes);
        EXPECT_EQ(d.status, c.status) << c.what;
        ASSERT_EQ(found.has_value(), c.centre.has_value()) << c.what;
        // Unlike the other refusals, a missing HUD is not checked for clearing the pending
        // sighting.
        if (c.status != "battle_hud_not_found") {
            EXPECT_FALSE(t.pending.has_value()) << c.what;
        }
        if (!found)
            continue;
        EXPECT_EQ(found->label, "model moving_gem");
        EXPECT_EQ(found->gem_amount, 2);
        // The last case rounds the same way as the one worked out above: (515, 815) / s = (772.5,
        // 1222.5) becomes (773, 1223), and 773 x 2/3 = 515.3 comes back as 515.
        EXPECT_EQ(std::pair(found->x, found->y), *c.centre) << c.what;
        EXPECT_EQ(found->width, 30) << c.what;
        // In every confirmed case the expected winner is the last box listed, so a new case has to
        // keep that order.
        EXPECT_DOUBLE_EQ(found->confidence, c.boxes.back().confidence) << c.what;
    }
}

// The verification's matches made side by side leave the walk's winner as it was: the bar rises
// from window to window (gems turned 0°, 7° and 60°), the in-between angles
// decide when the first pass finds nothing, and a field of distractors finds nothing at all.
TEST(MatchMovingTemplates, SameWinnerAtEveryThreadBudget) {
    struct Case {
        std::string what;
        double threshold;
        std::vector<std::pair<cv::Point, double>> gems;  // centre, angle
        bool found;
    };
    const std::vector<Case> cases = {
        {"several windows raise the bar",
         0.6,
         {{{200, 400}, 7.0}, {{500, 900}, 0.0}, {{800, 1300}, 60.0}},
         true},
        {"in-between angle only", 0.95, {{{300, 700}, 15.0}, {{600, 1100}, 47.0}}, true},
        {"nothing above the bar", 0.8, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GemDetector d = detector_from("  match_threshold: " + std::to_string(c.threshold) + "\n");
        cv::Mat frame = battle_frame();
        std::vector<common::Bounds> windows;
        // These are the windows the colour stage would cut for a 44 px template: 109 px wide,
        // starting 54 px before the centre.
        for (const auto& [centre, angle] : c.gems) {
            paste_gem(frame, centre.x, centre.y, angle);
            windows.push_back({centre.x - 54, centre.y - 54, 109, 109});
        }
        // The discs add six windows after those of the gems, so even the case without a gem has
        // work to divide among the threads.
        for (int i = 0; i < 6; ++i) {  // magenta discs that are no gem
            const cv::Point at(150 + 120 * i, 1800 + 40 * (i % 2));
            cv::circle(frame, at, 17, cv::Scalar(200, 0, 255), cv::FILLED);
            windows.push_back({at.x - 54, at.y - 54, 109, 109});
        }
        auto masked = vision::apply_color_prefilter(frame);
        ASSERT_TRUE(masked.has_value());
        // The run on one thread is the reference. The others are compared with it exactly,
        // confidence included, because a small difference would already mean that another match
        // had won.
        const auto alone = detail::match_moving_templates(d, *masked, windows, 1);
        ASSERT_EQ(alone.has_value(), c.found);
        for (const std::size_t threads : {2u, 8u}) {
            SCOPED_TRACE(threads);
            const auto ahead = detail::match_moving_templates(d, *masked, windows, threads);
            ASSERT_EQ(ahead.has_value(), alone.has_value());
            if (!alone)
                continue;
            EXPECT_EQ(ahead->label, alone->label);
            EXPECT_EQ(ahead->confidence, alone->confidence);
            EXPECT_EQ(std::pair(ahead->x, ahead->y), std::pair(alone->x, alone->y));
            EXPECT_EQ(std::pair(ahead->width, ahead->height),
                      std::pair(alone->width, alone->height));
        }
    }
}

// The gem is turned around the orbit centre by omega times the lead, limited to 0 to 1 s, plus the
// age of the capture. A total above 3 s, a capture later than now, or a missing omega or centre
// leaves the gem where it was.
TEST(PredictMovingGem, RotatesByOmegaTimesLeadPlusAge) {
    constexpr double kPi = std::numbers::pi;
    struct Case {
        std::string what;
        GemDetection gem;
        std::optional<double> omega;
        bool centre;
        common::Duration age;  // now - capture
        double lead;
        std::pair<int, int> expected;
    };
    // This gem is at angle 0 and radius 300 from the centre (540, 1080). A turn of 30° gives
    // (799.8, 1230), rounded to (800, 1230); 3 s give 90° and (540, 1380). The gem of the last
    // case is 1070 px above the centre, and a quarter turn backwards would put it at x = -530,
    // which is clamped to 0.
    const GemDetection right{2, "g", 0.9, 840, 1080, 30, 30};
    const std::vector<Case> cases = {
        {"one second of age", right, kPi / 6, true, 1s, 0.0, {800, 1230}},
        {"lead counts", right, kPi / 6, true, 0s, 1.0, {800, 1230}},
        {"lead of 5 is 1", right, kPi / 6, true, 0s, 5.0, {800, 1230}},
        {"lead of -1 is 0", right, kPi / 6, true, 1s, -1.0, {800, 1230}},
        {"beyond 3 s unchanged", right, kPi / 6, true, 2500ms, 1.0, {840, 1080}},
        {"exactly 3 s", right, kPi / 6, true, 2s, 1.0, {540, 1380}},
        {"no omega", right, std::nullopt, true, 1s, 0.0, {840, 1080}},
        {"no centre", right, kPi / 6, false, 1s, 0.0, {840, 1080}},
        {"capture after now", right, kPi / 6, true, -1s, 0.0, {840, 1080}},
        {"clamped to the frame",
         GemDetection{2, "g", 0.9, 540, 10, 30, 30},
         -kPi / 6,
         true,
         3s,
         0.0,
         {0, 1080}},
    };
    for (const auto& c : cases) {
        GemDetector d;
        if (c.centre)
            d.orbit_center = OrbitCenter{0.5, 0.45};
        MovingGemTracker t;
        t.angular_velocity = c.omega;
        // The clock stands at the capture time plus the age, so the prediction finds the age by
        // subtracting kT0.
        const common::FakeClock clock(kT0 + c.age, common::WallTime{});
        const GemDetection moved = predict_moving_gem(d, t, c.gem, 1080, 2400, kT0, c.lead, clock);
        EXPECT_EQ(std::pair(moved.x, moved.y), c.expected) << c.what;
        // Only the position may move; the size and the label are carried over.
        EXPECT_EQ(moved.width, c.gem.width) << c.what;
        EXPECT_EQ(moved.label, c.gem.label) << c.what;
    }
}

}  // namespace
}  // namespace corvane::detector::moving

/*
 * Checks the tracker's single steps on plain numbers, without searching an image: scaling to 1080
 * wide, confirming sightings, following the HUD with the orbit centre, choosing colour windows and
 * cutting the search region. The confirmation and orbit tests make several calls on one tracker,
 * because each call is judged against the state that the previous one left. The window tests need
 * no such state: a size model worked out from the templates, a region and a list of blobs decide
 * the result. Many inputs lie just inside or just outside a limit, so changing a limit in the
 * detector should fail a named case here.
 */
#include "detector/moving/tracker_steps.hpp"

#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"

namespace corvane::detector::moving::detail {
namespace {

using namespace std::chrono_literals;

const common::MonoTime kT0{1000s};

// Takes fractional coordinates because the orbit tests compute positions from angles, and rounds
// them to whole pixels. The fixed label appears word for word in the log message that a later test
// expects.
GemDetection gem_at(double x, double y, double confidence = 0.9) {
    return GemDetection{2,
                        "gem@1.00x@0°",
                        confidence,
                        static_cast<std::int32_t>(std::lround(x)),
                        static_cast<std::int32_t>(std::lround(y)),
                        32,
                        32};
}

// The height is multiplied by 1080 / width and rounded: 1281 x 1.5 = 1921.5 gives 1922. The result
// stays within 1 and the largest 32-bit integer, so 10 x 1080 / 100000 = 0.108 becomes 1, and a
// frame 1 px wide and 100000000 px high does not overflow.
TEST(Normalisation, HeightFollowsTheWidthFactor) {
    EXPECT_EQ(normalized_height(1440, 3200), 2400);
    EXPECT_EQ(normalized_height(720, 1600), 2400);
    EXPECT_EQ(normalized_height(720, 1281), 1922);
    EXPECT_EQ(normalized_height(100000, 10), 1);
    EXPECT_EQ(normalized_height(1, 100000000), std::numeric_limits<std::int32_t>::max());

    // cv::Mat takes rows before columns while cv::Size takes the width first, so this is a frame
    // 1440 wide and 3200 high.
    auto shrunk = normalize_to_width(cv::Mat(3200, 1440, CV_8UC3, cv::Scalar(1, 2, 3)));
    ASSERT_TRUE(shrunk.has_value());
    EXPECT_EQ((*shrunk).size(), cv::Size(1080, 2400));
    auto grown = normalize_to_width(cv::Mat(1281, 720, CV_8UC1, cv::Scalar(7)));
    ASSERT_TRUE(grown.has_value());
    EXPECT_EQ((*grown).size(), cv::Size(1080, 1922));
    EXPECT_FALSE(normalize_to_width(cv::Mat()).has_value());
}

// One row of the confirmation table. The sightings are replayed in order on a single tracker, and
// the expected values describe the state after the last of them.
struct ConfirmCase {
    std::string what;
    std::uint32_t confirm_frames;
    std::vector<std::pair<GemDetection, common::Duration>> sightings;  // capture after kT0
    bool confirmed;                                                    // at the last sighting
    std::string status;
    std::uint32_t count;
    bool pending;
    std::optional<double> omega;
    // The default lets rows leave it out. Without a centre a gem can still be confirmed, but no
    // angular velocity can be measured.
    bool with_centre = true;
};

TEST(ConfirmMovingCandidate, CountsSightingsAndEstimatesAngularVelocity) {
    constexpr double kPi = std::numbers::pi;
    // Centre (540, 1080) in a 1080 x 2400 frame; radius 300.
    const auto on_orbit = [](double degrees) {
        const double a = degrees * kPi / 180.0;
        return gem_at(540 + 300 * std::cos(a), 1080 + 300 * std::sin(a));
    };
    // A pair is refused if the gap is too long, if the second capture is not later than the first,
    // or if the gem moved more than 700 px. The refused sighting then starts a new count of 1.
    // Confirmation and the velocity estimate are separate: turns of 3° and 150° per second are
    // confirmed but judged too slow and too fast to give an omega. From 170° to 190° the raw
    // angles are 170° and -170°, so the difference has to be wrapped to +20° instead of -340°.
    const std::vector<ConfirmCase> cases = {
        {"one frame confirms at once",
         1,
         {{gem_at(100, 100), 0s}},
         true,
         "confirmed",
         0,
         false,
         std::nullopt},
        {"first of two is pending",
         2,
         {{gem_at(100, 100), 0s}},
         false,
         "confirming_candidate",
         1,
         true,
         std::nullopt},
        {"two sightings 0.5 s and 100 px apart",
         2,
         {{gem_at(100, 100), 0s}, {gem_at(200, 100), 500ms}},
         true,
         "confirmed",
         0,
         false,
         std::nullopt,
         false},
        {"gap of 4.5 s",
         2,
         {{gem_at(100, 100), 0s}, {gem_at(110, 100), 4500ms}},
         false,
         "confirmation_gap_too_long",
         1,
         true,
         std::nullopt},
        {"same instant",
         2,
         {{gem_at(100, 100), 0s}, {gem_at(110, 100), 0s}},
         false,
         "confirmation_inconsistent",
         1,
         true,
         std::nullopt},
        {"earlier instant",
         2,
         {{gem_at(100, 100), 1s}, {gem_at(110, 100), 0s}},
         false,
         "confirmation_inconsistent",
         1,
         true,
         std::nullopt},
        {"shift of 701 px",
         2,
         {{gem_at(100, 100), 0s}, {gem_at(801, 100), 1s}},
         false,
         "confirmation_inconsistent",
         1,
         true,
         std::nullopt},
        {"shift of 700 px",
         2,
         {{gem_at(100, 100), 0s}, {gem_at(800, 100), 1s}},
         true,
         "confirmed",
         0,
         false,
         std::nullopt},
        {"30 degrees in 1 s",
         2,
         {{on_orbit(0), 0s}, {on_orbit(30), 1s}},
         true,
         "confirmed",
         0,
         false,
         kPi / 6},
        {"3 degrees per second",
         2,
         {{on_orbit(0), 0s}, {on_orbit(3), 1s}},
         true,
         "confirmed",
         0,
         false,
         std::nullopt},
        {"150 degrees per second",
         2,
         {{on_orbit(0), 0s}, {on_orbit(150), 1s}},
         true,
         "confirmed",
         0,
         false,
         std::nullopt},
        {"across 180 degrees",
         2,
         {{on_orbit(170), 0s}, {on_orbit(190), 1s}},
         true,
         "confirmed",
         0,
         false,
         20 * kPi / 180},
        {"backwards",
         2,
         {{on_orbit(30), 0s}, {on_orbit(0), 1s}},
         true,
         "confirmed",
         0,
         false,
         -kPi / 6},
        {"three frames",
         3,
         {{on_orbit(0), 0s}, {on_orbit(30), 1s}, {on_orbit(60), 2s}},
         true,
         "confirmed",
         0,
         false,
         kPi / 6},
    };
    for (const auto& c : cases) {
        GemDetector detector;
        detector.confirm_frames = c.confirm_frames;
        if (c.with_centre)
            detector.orbit_center = OrbitCenter{0.5, 0.45};
        MovingGemTracker tracker;
        std::optional<GemDetection> last;
        for (const auto& [gem, after] : c.sightings)
            last = confirm_moving_candidate(detector, tracker, gem, 1080, 2400, kT0 + after);
        // Only the answer to the last sighting is checked; earlier ones matter through the state
        // they leave.
        EXPECT_EQ(last.has_value(), c.confirmed) << c.what;
        EXPECT_EQ(detector.status, c.status) << c.what;
        EXPECT_EQ(tracker.count, c.count) << c.what;
        EXPECT_EQ(tracker.pending.has_value(), c.pending) << c.what;
        ASSERT_EQ(tracker.angular_velocity.has_value(), c.omega.has_value()) << c.what;
        if (c.omega) {
            // Positions are rounded to whole pixels, and half a pixel at radius 300 is about 0.002
            // rad, so the angle cannot be exact.
            EXPECT_NEAR(*tracker.angular_velocity, *c.omega, 1e-2) << c.what;
        }
        if (c.pending) {
            // The pending sighting must be the newest one, so that the next frame is compared with
            // where the gem was last seen.
            EXPECT_EQ(tracker.pending->x, c.sightings.back().first.x) << c.what;
        }
    }
}

// In the first round the radius changes by 55, one more than the tolerance, while 30° in 1 s would
// be an acceptable speed, so only the radius can prevent the estimate. The second round has no
// centre to measure from. The gem is confirmed in both.
TEST(ConfirmMovingCandidate, RadiiBeyondToleranceOrNoCentreGiveNoEstimate) {
    for (const bool with_centre : {true, false}) {
        GemDetector detector;
        if (with_centre)
            detector.orbit_center = OrbitCenter{0.5, 0.45};
        MovingGemTracker tracker;
        // Radius 300 then 355 (tolerance max(35, 54) = 54): 30° apart.
        confirm_moving_candidate(detector, tracker, gem_at(840, 1080), 1080, 2400, kT0);
        const double a = std::numbers::pi / 6;
        auto confirmed = confirm_moving_candidate(
            detector, tracker, gem_at(540 + 355 * std::cos(a), 1080 + 355 * std::sin(a)), 1080,
            2400, kT0 + 1s);
        EXPECT_TRUE(confirmed.has_value());
        EXPECT_FALSE(tracker.angular_velocity.has_value()) << with_centre;
    }
}

TEST(ConfirmMovingCandidate, NoCandidateClearsButKeepsTheStatusAndLogsConfirmations) {
    common::LogCapture capture;
    GemDetector detector;
    detector.orbit_center = OrbitCenter{0.5, 0.45};
    MovingGemTracker tracker;
    // The first of two sightings must not be logged, so exactly one record is expected after the
    // second. The confidence is printed with three decimals: 0.98765 becomes 0.988.
    confirm_moving_candidate(detector, tracker, gem_at(840, 1080, 0.98765), 1080, 2400, kT0);
    const double a = std::numbers::pi / 6;
    const auto second = gem_at(540 + 300 * std::cos(a), 1080 + 300 * std::sin(a), 0.98765);
    ASSERT_TRUE(confirm_moving_candidate(detector, tracker, second, 1080, 2400, kT0 + 1s));
    ASSERT_TRUE(tracker.angular_velocity.has_value());
    const auto records = capture.lines_of("app_lib::detector::moving");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.back().level, common::LogLevel::info);
    EXPECT_EQ(records.back().message, "[moving] Confirmed 'gem@1.00x@0°' at (" +
                                          std::to_string(second.x) + ", " +
                                          std::to_string(second.y) + ") conf=0.988");

    confirm_moving_candidate(detector, tracker, gem_at(100, 100), 1080, 2400, kT0 + 2s);
    // The status is set by hand as an earlier stage would set it. A call without a candidate must
    // leave it alone, since it holds the reason why there was none, but must still clear the rest
    // of the confirmation.
    detector.status = "no_color_candidates";
    EXPECT_FALSE(confirm_moving_candidate(detector, tracker, std::nullopt, 1080, 2400, kT0 + 3s));
    EXPECT_EQ(detector.status, "no_color_candidates");
    EXPECT_EQ(tracker.count, 0u);
    EXPECT_FALSE(tracker.pending.has_value());
    EXPECT_FALSE(tracker.pending_at.has_value());
    EXPECT_FALSE(tracker.angular_velocity.has_value());
}

// The centre follows the HUD by half of its shift from hud_y: at 0.35 the centre's y is 0.45 +
// 0.05 / 2 = 0.475. Positions seen around the old centre say nothing about a turn around a new
// one, so a clear move discards the pending sighting. The steps share one tracker and depend on
// their order, because each is compared with the centre of the step before.
TEST(UpdateOrbitCenter, FollowsTheHudAndClearsWhenItMoves) {
    GemDetector detector;
    detector.orbit_center = OrbitCenter{0.5, 0.45};
    detector.hud_y = 0.30;
    MovingGemTracker tracker;
    // Puts the confirmation state back before a step that is tested for keeping or clearing it,
    // because earlier steps may have emptied it.
    const auto with_pending = [&] {
        tracker.count = 1;
        tracker.pending = gem_at(1, 1);
        tracker.pending_at = kT0;
    };

    with_pending();
    EXPECT_TRUE(update_orbit_center(detector, tracker, {true, 0.9, 0.30}));
    ASSERT_TRUE(tracker.effective_center.has_value());
    EXPECT_DOUBLE_EQ(tracker.effective_center->y, 0.45);
    EXPECT_EQ(tracker.count, 1u);  // no previous centre: nothing to compare

    EXPECT_TRUE(update_orbit_center(detector, tracker, {true, 0.9, 0.35}));
    EXPECT_NEAR(tracker.effective_center->y, 0.475, 1e-12);
    EXPECT_DOUBLE_EQ(tracker.effective_center->x, 0.5);
    EXPECT_EQ(tracker.count, 0u);  // moved by 0.025
    EXPECT_FALSE(tracker.pending.has_value());

    with_pending();
    // The centre's y goes from 0.475 to 0.45 + 0.068 / 2 = 0.484, a move small enough to count as
    // noise in the HUD match.
    update_orbit_center(detector, tracker, {true, 0.9, 0.368});  // moves by 0.009
    EXPECT_EQ(tracker.count, 1u);

    update_orbit_center(detector, tracker, {true, 0.9, 1.5});
    // Unclamped this would be 0.45 + 1.2 / 2 = 1.05. Only the centre is limited; the HUD
    // observation is stored as it came.
    EXPECT_DOUBLE_EQ(tracker.effective_center->y, 1.0);  // clamped
    EXPECT_DOUBLE_EQ(tracker.last_hud.y, 1.5);

    with_pending();
    // Losing the HUD also forgets the centre, so the next one found has nothing to be compared
    // with.
    EXPECT_FALSE(update_orbit_center(detector, tracker, {false, 0, 0}));
    EXPECT_FALSE(tracker.effective_center.has_value());
    EXPECT_EQ(tracker.count, 0u);
    EXPECT_FALSE(tracker.last_hud.found);

    // A centre needs both settings. With either one absent the call still answers true, because
    // the answer tells whether the HUD was found, and the count is left alone. Each round changes
    // its own copy of the detector.
    for (const bool drop_hud_y : {true, false}) {
        GemDetector partial = detector;
        if (drop_hud_y)
            partial.hud_y.reset();
        else
            partial.orbit_center.reset();
        MovingGemTracker t;
        t.count = 1;
        EXPECT_TRUE(update_orbit_center(partial, t, {true, 0.9, 0.35}));
        EXPECT_FALSE(t.effective_center.has_value());
        EXPECT_EQ(t.count, 1u);
    }
}

// Leaves the images empty, since the size model needs only the width and height.
vision::TemplateEntry entry_of_size(int w, int h) {
    vision::TemplateEntry e;
    e.width = w;
    e.height = h;
    return e;
}

// The limits use the smallest and the largest side over all templates together, here 40 and 60.
// Small templates fall back on the fixed 24 and 140: 0.45 x 40 = 18 and 1.4 x 60 = 84 do not reach
// them. With 100 x 120 the computed 45 and 168 take over.
TEST(SelectColorWindows, SizeModelFromTheTemplates) {
    const std::vector<vision::TemplateEntry> templates = {entry_of_size(44, 44),
                                                          entry_of_size(40, 60)};
    const SizeModel model = size_model(templates);
    EXPECT_EQ(model.min_px, 24);   // max(24, trunc(0.45 x 40))
    EXPECT_EQ(model.max_px, 140);  // max(140, trunc(1.4 x 60))
    EXPECT_EQ(model.max_side, 60);
    EXPECT_NEAR(model.expected_area, (0.57 * 40) * (0.57 * 40), 1e-9);

    const SizeModel big = size_model(std::vector{entry_of_size(100, 120)});
    EXPECT_EQ(big.min_px, 45);
    EXPECT_EQ(big.max_px, 168);
}

// Blobs are given as x, y, width, height and area. The area and fill rows are chosen to break one
// rule each: 0.34E is about 214, which still fills 0.24 of a 30 x 30 box, while 0.19 x 3600 = 684
// is well above 0.35E. The row at exactly 5E shows that this limit is inclusive.
TEST(SelectColorWindows, EachRefusalRule) {
    // minSide 44: minPx 24, maxPx 140, E = 628.9.
    const SizeModel model = size_model(std::vector{entry_of_size(44, 44)});
    const RegionPx region{0, 0, 1080, 2400};
    const double e = model.expected_area;
    struct Case {
        std::string rule;
        BlobShape blob;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"fits", {100, 100, 30, 30, e}, true},
        {"width below", {100, 100, 23, 30, e}, false},
        {"width above", {100, 100, 141, 100, e}, false},
        {"height below", {100, 100, 30, 23, e}, false},
        {"height above", {100, 100, 100, 141, e}, false},
        {"area above 5E", {100, 100, 80, 80, 5 * e + 1}, false},
        {"area at 5E", {100, 100, 80, 80, 5 * e}, true},
        {"aspect above 2", {100, 100, 61, 30, e}, false},
        {"aspect below 0.5", {100, 100, 30, 61, e}, false},
        {"area below 0.35E", {100, 100, 30, 30, 0.34 * e}, false},
        {"fill below 0.2", {100, 100, 60, 60, 0.19 * 3600}, false},
    };
    for (const auto& c : cases) {
        const auto windows = select_color_windows(std::vector{c.blob}, model, region, 30);
        EXPECT_EQ(windows.size(), c.kept ? 1u : 0u) << c.rule;
    }
}

TEST(SelectColorWindows, OrderSeparationBoundsAndLimit) {
    const SizeModel model = size_model(std::vector{entry_of_size(44, 44)});
    const double e = model.expected_area;
    // The region starts away from the origin, so forgetting to add its corner to a blob's position
    // would show up in every expected window.
    const RegionPx region{10, 20, 1000, 2000};
    // Blob box corners inside the region; centres at region origin + x + w/2.
    const BlobShape poor{500, 500, 40, 25, e};  // worse shape score, listed first
    const BlobShape good{100, 100, 25, 25, e};  // centre (122, 132)
    const BlobShape tied{300, 300, 25, 25, e};  // same score as good
    const auto ordered = select_color_windows(std::vector{poor, good, tied}, model, region, 30);
    ASSERT_EQ(ordered.size(), 3u);
    // maxSide / 2 = 22: from cx - 54 to cx + 55.
    EXPECT_EQ(ordered[0], (common::Bounds{122 - 54, 132 - 54, 109, 109}));
    // Needs a stable order for equal scores; otherwise the windows, and with a limit also the
    // choice of blobs, could differ between runs on the same frame.
    EXPECT_EQ(ordered[1].x, 322 - 54);  // equal scores keep contour order
    EXPECT_EQ(ordered[2].x, 530 - 54);

    const auto limited = select_color_windows(std::vector{poor, good, tied}, model, region, 2);
    EXPECT_EQ(limited.size(), 2u);

    // 23 px apart merge into one window; 24 px apart give two.
    const BlobShape near{123, 100, 25, 25, e};
    // The centres are at x = 122 and 146. Their 109 px windows overlap by 85 px and are still kept
    // apart, so the distance between centres decides, not the overlap.
    const BlobShape far{124, 100, 25, 25, e};
    EXPECT_EQ(select_color_windows(std::vector{good, near}, model, region, 30).size(), 1u);
    EXPECT_EQ(select_color_windows(std::vector{good, far}, model, region, 30).size(), 2u);

    // Windows are clipped to the region.
    const BlobShape corner{0, 0, 25, 25, e};     // centre (22, 32)
    const BlobShape edge{965, 1955, 25, 25, e};  // centre (987, 1987)
    // The window around (22, 32) would run from (-32, -22) to (77, 87) and is cut to start at (10,
    // 20), leaving 67 x 67. The one at (987, 1987) starts at (933, 1933) and is cut at (1000,
    // 2000), which also leaves 67 x 67.
    const auto clipped = select_color_windows(std::vector{corner, edge}, model, region, 30);
    ASSERT_EQ(clipped.size(), 2u);
    EXPECT_EQ(clipped[0], (common::Bounds{10, 20, 22 + 55 - 10, 32 + 55 - 20}));
    EXPECT_EQ(clipped[1],
              (common::Bounds{987 - 54, 1987 - 54, 1000 - (987 - 54), 2000 - (1987 - 54)}));
}

TEST(SearchRegion, FractionsClampedAndTruncated) {
    GemDetector detector;
    EXPECT_FALSE(search_region(detector, 1080, 2400).empty());
    // The fractions are x_min, y_min, x_max and y_max. Those outside 0 to 1 are clamped first, so
    // -0.5 gives 0 and 1.5 gives 1080; then 0.1001 x 2400 = 240.24 is cut down to 240.
    detector.detection_roi = DetectionRoi{-0.5, 0.1001, 1.5, 0.5};
    const RegionPx r = search_region(detector, 1080, 2400);
    EXPECT_EQ(r.x0, 0);
    EXPECT_EQ(r.y0, 240);
    EXPECT_EQ(r.x1, 1080);
    EXPECT_EQ(r.y1, 1200);
    // Equal x limits leave a region without width, which must count as empty even though its
    // height is the whole frame.
    detector.detection_roi = DetectionRoi{0.6, 0.0, 0.6, 1.0};
    EXPECT_TRUE(search_region(detector, 1080, 2400).empty());
}

}  // namespace
}  // namespace corvane::detector::moving::detail

/*
 * Finds the moving gem in a frame and estimates where it will be when tapped. Candidates come
 * either from template matching, after the battle HUD is located, or from boxes supplied by a
 * model; both routes work in a frame of normal width, go through confirm_moving_candidate and
 * scale the confirmed result back to captured pixels. The tracker carries the confirmation, the
 * scales and the angular velocity from one call to the next, while the detector's status tells how
 * far the last pass got. predict_moving_gem uses that velocity and changes neither.
 */
#include "detector/moving/moving_gem.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "common/work_pool.hpp"
#include "detector/moving/tracker_steps.hpp"

namespace corvane::detector::moving {
namespace {

using namespace detail;

constexpr double kHudScaleTolerance = 0.02;
// Beyond this many seconds predict_moving_gem returns the detection where it was seen.
constexpr double kMaxPredictionSecs = 3.0;

}  // namespace

namespace detail {

std::optional<GemDetection> template_pass(GemDetector& detector, MovingGemTracker& tracker,
                                          const cv::Mat& bgr, const cv::Mat& grey,
                                          common::MonoTime captured_at, std::size_t parallelism) {
    if (detector.moving_templates.empty()) {
        detector.status = "templates_missing";
        clear_confirmation(tracker);
        return std::nullopt;
    }
    // Set in advance, so that a failed resize or an exception in the next steps leaves this status
    // behind.
    detector.status = "image_processing_failed";
    if (bgr.empty() || bgr.cols < 1) {
        detector.status = "capture_missing";
        clear_confirmation(tracker);
        return std::nullopt;
    }
    // The second search divides by this scale, so a zero, negative or non-finite value is replaced
    // before the HUD search.
    if (!std::isfinite(tracker.hud_scale) || tracker.hud_scale <= 0.0)
        tracker.hud_scale = 1.0;

    auto grey_1080 = normalize_to_width(grey);
    if (!grey_1080.has_value())
        return std::nullopt;
    if (!find_battle_hud(detector, tracker, *grey_1080, parallelism)) {
        detector.status = "battle_hud_not_found";
        return std::nullopt;
    }
    auto bgr_1080 = normalize_to_width(bgr);
    if (!bgr_1080.has_value())
        return std::nullopt;

    std::optional<GemDetection> candidate =
        track_moving_gem(detector, *bgr_1080, *grey_1080, parallelism);
    // A HUD drawn larger or smaller than its template means the gems are too: search again at
    // the templates' own scale.
    if (!candidate && std::abs(tracker.hud_scale - 1.0) > kHudScaleTolerance) {
        // With a HUD scale of 1.25 both frames shrink by 0.8, and a hit is then passed to
        // scaled_detection with 1.25 to return to normal-frame pixels. Confirmation needs that,
        // since it compares positions in one coordinate system.
        const double shrink = 1.0 / tracker.hud_scale;
        cv::Mat bgr_rescaled, grey_rescaled;
        cv::resize(*bgr_1080, bgr_rescaled, cv::Size(), shrink, shrink, cv::INTER_LINEAR);
        cv::resize(*grey_1080, grey_rescaled, cv::Size(), shrink, shrink, cv::INTER_LINEAR);
        candidate = track_moving_gem(detector, bgr_rescaled, grey_rescaled, parallelism);
        if (candidate)
            candidate = scaled_detection(*candidate, tracker.hud_scale);
    }

    tracker.frame_scale = static_cast<double>(bgr.cols) / kNormalWidth;
    // Called even without a candidate, so the confirmation step also learns of frames where
    // nothing was found.
    auto confirmed = confirm_moving_candidate(detector, tracker, candidate, kNormalWidth,
                                              grey_1080->rows, captured_at);
    if (!confirmed)
        return std::nullopt;
    return scaled_detection(*confirmed, tracker.frame_scale);
}

}  // namespace detail

std::optional<GemDetection> detect_moving_gem(GemDetector& detector, MovingGemTracker& tracker,
                                              const cv::Mat& bgr, const cv::Mat& grey,
                                              common::MonoTime captured_at) {
    // An image failure ends the pass with the status it reached; nothing escapes to the worker.
    try {
        return template_pass(detector, tracker, bgr, grey, captured_at, common::work_pool_size());
    } catch (const cv::Exception&) {
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<GemDetection> model_moving_candidate(GemDetector& detector, MovingGemTracker& tracker,
                                                   std::int32_t width, std::int32_t height,
                                                   common::MonoTime captured_at,
                                                   const HudObservation& hud,
                                                   std::span<const common::Target> candidates) {
    if (width < 1 || height < 1) {
        detector.status = "capture_missing";
        clear_confirmation(tracker);
        return std::nullopt;
    }
    if (!update_orbit_center(detector, tracker, hud)) {
        detector.status = "battle_hud_not_found";
        return std::nullopt;
    }
    // Captured pixels per normal pixel. A frame twice as wide as kNormalWidth has s = 2, so a
    // height of 4800 becomes 2400.
    const double s = static_cast<double>(width) / kNormalWidth;
    const std::int32_t normal_height =
        std::max(1, common::round_to_pixel(static_cast<double>(height) / s));
    tracker.frame_scale = s;
    const RegionPx region = search_region(detector, kNormalWidth, normal_height);
    if (region.empty()) {
        detector.status = "invalid_roi";
        clear_confirmation(tracker);
        return std::nullopt;
    }

    std::optional<GemDetection> candidate;
    for (const common::Target& box : candidates) {
        // Written as a negated comparison so that a NaN confidence is skipped as well.
        if (!(box.confidence >= detector.match_threshold))
            continue;
        const auto& b = box.bounds;
        const double half_w = static_cast<double>(b.width / 2);
        const double half_h = static_cast<double>(b.height / 2);
        // The box centre is converted, not its corner: x 100 and width 40 at s = 2 give (100 + 20)
        // / 2 = 60.
        const std::int32_t cx = common::round_to_pixel((b.x + half_w) / s);
        const std::int32_t cy = common::round_to_pixel((b.y + half_h) / s);
        // The centre alone decides, so a box may reach over the region's edge. The lower bounds
        // belong to the region, the upper ones do not.
        if (cx < region.x0 || cx >= region.x1 || cy < region.y0 || cy >= region.y1)
            continue;
        // The first box that passes wins; later ones are not compared by confidence, so the order
        // of `candidates` matters. The amount is 2, as for the rotated templates.
        candidate = GemDetection{2,
                                 "model moving_gem",
                                 box.confidence,
                                 cx,
                                 cy,
                                 common::round_to_pixel(b.width / s),
                                 common::round_to_pixel(b.height / s)};
        break;
    }
    detector.status = "no_model_candidate";
    auto confirmed = confirm_moving_candidate(detector, tracker, candidate, kNormalWidth,
                                              normal_height, captured_at);
    if (!confirmed)
        return std::nullopt;
    return scaled_detection(*confirmed, s);
}

GemDetection predict_moving_gem(const GemDetector& detector, const MovingGemTracker& tracker,
                                const GemDetection& detection, std::int32_t width,
                                std::int32_t height, common::MonoTime captured_at,
                                double tap_lead_secs, const common::Clock& clock) {
    const auto centre = orbit_centre(detector, tracker);
    const common::MonoTime now = clock.now_mono();
    // Without a centre, a measured velocity or a capture time that is not in the future there is
    // nothing to extrapolate, and the detection is returned unchanged.
    if (!centre || !tracker.angular_velocity || captured_at > now)
        return detection;
    // std::clamp would let NaN through and spoil the angle, so NaN counts as no lead.
    const double lead = std::isnan(tap_lead_secs) ? 0.0 : std::clamp(tap_lead_secs, 0.0, 1.0);
    const double t = lead + std::chrono::duration<double>(now - captured_at).count();
    if (t > kMaxPredictionSecs)
        return detection;

    // The centre is a fraction of the frame, so `detection` must be in pixels of the same width
    // and height passed here.
    const double cx = centre->x * width;
    const double cy = centre->y * height;
    // The gem is turned about the centre at constant radius. With the centre at (500, 500), a gem
    // at (700, 500), a velocity of pi/2 radians per second and t = 1, the angle goes from 0 to
    // pi/2 and the result is (500, 700).
    const double angle =
        std::atan2(detection.y - cy, detection.x - cx) + *tracker.angular_velocity * t;
    const double r = std::hypot(detection.x - cx, detection.y - cy);
    GemDetection moved = detection;
    // Keeps the point inside the frame. The inner max keeps the upper bound from falling below 0,
    // which std::clamp requires.
    moved.x =
        std::clamp(common::round_to_pixel(cx + r * std::cos(angle)), 0, std::max(width - 1, 0));
    moved.y =
        std::clamp(common::round_to_pixel(cy + r * std::sin(angle)), 0, std::max(height - 1, 0));
    return moved;
}

// Runs the HUD search without looking for a gem. A frame that cannot be used also discards the
// confirmation, so sightings before and after it are not joined.
bool refresh_battle_hud(GemDetector& detector, MovingGemTracker& tracker, const cv::Mat& grey) {
    if (grey.empty()) {
        clear_confirmation(tracker);
        return false;
    }
    try {
        auto normal = normalize_to_width(grey);
        if (!normal.has_value()) {
            clear_confirmation(tracker);
            return false;
        }
        return find_battle_hud(detector, tracker, *normal);
    } catch (const cv::Exception&) {
        clear_confirmation(tracker);
        return false;
    }
}

// The four values belong to one run of sightings and are dropped together: a velocity kept from an
// earlier run would misplace the next prediction. The HUD and frame scales are left as they are.
void clear_confirmation(MovingGemTracker& tracker) {
    tracker.count = 0;
    tracker.pending.reset();
    tracker.pending_at.reset();
    tracker.angular_velocity.reset();
}

}  // namespace corvane::detector::moving

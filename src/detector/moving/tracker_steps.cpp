/*
 * Finds one gem candidate in a normalised frame and turns repeated sightings into a confirmed gem
 * with an angular velocity. track_moving_gem narrows the search region to colour windows, screens
 * them on a half-size image and passes the rest to match_moving_templates, which keeps the best
 * score. find_battle_hud locates the HUD and update_orbit_center shifts the effective orbit centre
 * with it. confirm_moving_candidate measures angles around that centre, so the HUD step has to
 * come first for a frame's own centre to count. The tracker carries the state between frames, and
 * detector.status holds the latest outcome as text.
 */
#include "detector/moving/tracker_steps.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

#include <opencv2/imgproc.hpp>

#include "common/health_sink.hpp"
#include "common/log.hpp"
#include "detector/moving/chunk_screening.hpp"
#include "vision/color_prefilter.hpp"
#include "vision/template_match.hpp"

namespace corvane::detector::moving::detail {
namespace {

constexpr std::string_view kLogTarget = "app_lib::detector::moving";
constexpr double kHudMinScore = 0.9;
// Fraction of the width where the HUD strip starts: at 1080 columns the strip covers columns 810
// to 1079.
constexpr double kHudStripStart = 0.75;
constexpr double kLandscapeReferenceHeights[] = {2340.0, 1920.0};
// A fraction of the frame height, like the centre's y itself.
constexpr double kOrbitCentreTolerance = 0.01;
constexpr double kWindowSeparationPx = 24.0;
// The two margins differ by one because a window's right and bottom ends are exclusive; each side
// of the centre pixel still gets the same reach.
constexpr std::int32_t kWindowMarginBefore = 32;
constexpr std::int32_t kWindowMarginAfter = 33;
// How far below the match threshold a half-size score may lie before screening drops a window.
constexpr double kCoarseBarDrop = 0.15;
constexpr double kMaxConfirmationGapSecs = 4.0;
constexpr double kMinAngularVelocity = 0.08726646259971647;  // 5°/s
constexpr double kMaxAngularVelocity = 2.0943951023931953;   // 120°/s

// Converting a double outside the int32 range is undefined behaviour, so the value is clamped
// first. NaN would pass through the clamp and is turned into 0. Fractions are cut towards zero, so
// callers that want rounding do it beforehand.
std::int32_t saturate_i32(double value) {
    if (std::isnan(value))
        return 0;
    return static_cast<std::int32_t>(
        std::clamp(value, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                   static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

double seconds_between(common::MonoTime from, common::MonoTime to) {
    return std::chrono::duration<double>(to - from).count();
}

GemDetection detection_from(const vision::LabelledMatch& match) {
    GemDetection d;
    // An amount too large for int64 is left unset instead of wrapping to a negative number.
    if (match.gem_amount &&
        *match.gem_amount <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        d.gem_amount = static_cast<std::int64_t>(*match.gem_amount);
    d.label = match.label;
    d.confidence = match.score;
    d.x = match.x;
    d.y = match.y;
    d.width = match.width;
    d.height = match.height;
    return d;
}

// A box wholly outside the image gives an empty rectangle, which match_moving_templates takes as a
// window to skip.
cv::Rect clipped(const common::Bounds& box, const cv::Mat& image) {
    return cv::Rect(box.x, box.y, box.width, box.height) & cv::Rect(0, 0, image.cols, image.rows);
}

}  // namespace

// A 2340 x 1080 frame gives 1080 x 1080 / 2340 = 498.46, so 498. The floor of 1 keeps a very flat
// frame from ending up with no rows: 5000 x 1 would round to 0.
std::int32_t normalized_height(std::int32_t width, std::int32_t height) {
    const double factor = static_cast<double>(kNormalWidth) / width;
    return std::max(1, saturate_i32(std::round(height * factor)));
}

common::Result<cv::Mat> normalize_to_width(const cv::Mat& image) {
    if (image.empty() || image.cols < 1)
        return common::fail("empty image");
    try {
        // Resizing to the same size would only copy.
        if (image.cols == kNormalWidth)
            return image;
        const double factor = static_cast<double>(kNormalWidth) / image.cols;
        cv::Mat out;
        // The target size is explicit so that the image's height agrees exactly with
        // normalized_height; the zero factors tell OpenCV to derive the scale from that size.
        cv::resize(image, out, cv::Size(kNormalWidth, normalized_height(image.cols, image.rows)), 0,
                   0, factor < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
        return out;
    } catch (const cv::Exception& e) {
        return common::fail(e.what());
    }
}

std::optional<OrbitCenter> orbit_centre(const GemDetector& detector,
                                        const MovingGemTracker& tracker) {
    if (tracker.effective_center)
        return tracker.effective_center;
    return detector.orbit_center;
}

// The fractions are clamped to 0-1, with NaN read as 0, so the region stays inside the frame and
// can be cropped directly. Swapped or equal limits still give an empty region, so callers test
// empty() before cropping.
RegionPx search_region(const GemDetector& detector, std::int32_t width, std::int32_t height) {
    const DetectionRoi roi = detector.detection_roi.value_or(DetectionRoi{});
    const auto unit = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); };
    return RegionPx{saturate_i32(unit(roi.x_min) * width), saturate_i32(unit(roi.y_min) * height),
                    saturate_i32(unit(roi.x_max) * width), saturate_i32(unit(roi.y_max) * height)};
}

bool find_battle_hud(GemDetector& detector, MovingGemTracker& tracker, const cv::Mat& grey,
                     std::size_t parallelism) {
    const std::int32_t cols = grey.cols;
    const std::int32_t rows = grey.rows;
    // The strip's left edge in the frame. Hits in the strip are relative to it, so it is added
    // back when the observation is built.
    std::int32_t x0 = static_cast<std::int32_t>(kHudStripStart * cols);
    const cv::Mat strip = grey(cv::Rect(x0, 0, cols - x0, rows)).clone();

    std::optional<std::int32_t> hit_x, hit_y, hit_width;
    const vision::HalvedImage halved_strip(strip);
    if (auto hit = vision::find_template_entry(halved_strip, detector.battle_stats_templates,
                                               kHudMinScore, false, parallelism)) {
        hit_x = hit->x;
        hit_y = hit->y;
        hit_width = hit->width;
    } else if (cols > rows) {
        // A portrait game shown in a landscape frame: search the whole image at the sizes of
        // the common reference heights.
        const auto reference = std::find_if(
            detector.battle_stats_templates.begin(), detector.battle_stats_templates.end(),
            [&](const auto& entry) { return entry.width == detector.battle_stats_width; });
        // The fallback needs the template whose width equals battle_stats_width; if the list has
        // none, the HUD counts as not found.
        if (reference != detector.battle_stats_templates.end()) {
            for (const double reference_height : kLandscapeReferenceHeights) {
                // A 1920 x 1080 frame is 608 rows high once normalised, which gives base scales of
                // about 0.26 for 2340 and 0.32 for 1920. The first height that matches ends the
                // search.
                const auto scales = vision::scale_candidates(rows / reference_height);
                if (auto m = vision::match_template_scales(grey, reference->image, kHudMinScore,
                                                           scales)) {
                    hit_x = m->x;
                    hit_y = m->y;
                    hit_width = m->width;
                    // This search covered the whole image, so the hit is already in frame columns;
                    // keeping the strip's offset would shift it right by three quarters of the
                    // width.
                    x0 = 0;
                    break;
                }
            }
        }
    }
    // A miss leaves hud_scale at its last value but drops the effective centre and the
    // confirmation.
    if (!hit_x)
        return update_orbit_center(detector, tracker, HudObservation{});

    const bool measurable = *hit_width >= 1 && detector.battle_stats_width >= 1;
    // A HUD found 150 px wide against a battle_stats_width of 120 gives 1.25. When either width is
    // below 1 the scale falls back to 1.0, which also avoids dividing by zero.
    tracker.hud_scale =
        measurable ? static_cast<double>(*hit_width) / detector.battle_stats_width : 1.0;
    // Only the reported value is rounded to two decimals; the tracker keeps the full one.
    common::health_sink().record_ui_scale(std::round(tracker.hud_scale * 100.0) / 100.0);
    return update_orbit_center(detector, tracker,
                               HudObservation{true, static_cast<double>(*hit_x + x0) / cols,
                                              static_cast<double>(*hit_y) / rows});
}

bool update_orbit_center(const GemDetector& detector, MovingGemTracker& tracker,
                         const HudObservation& observation) {
    tracker.last_hud = observation;
    if (!observation.found) {
        // From here orbit_centre falls back to the configured centre until the HUD is seen again.
        tracker.effective_center.reset();
        clear_confirmation(tracker);
        return false;
    }
    // Without both a configured centre and a reference HUD height there is nothing to shift, so an
    // effective centre already set stays as it is and the answer is still true.
    if (detector.orbit_center && detector.hud_y) {
        // The centre moves half as far as the HUD: with a centre at 0.50 and hud_y at 0.10, a HUD
        // seen at 0.14 puts it at 0.52.
        const double y = std::clamp(
            detector.orbit_center->y + 0.5 * (observation.y - *detector.hud_y), 0.0, 1.0);
        // A jump of the centre makes the pending sighting useless for measuring an angle, so
        // confirmation restarts. The comparison is with the previous frame's centre, so a slow
        // drift of up to 0.01 per step does not trigger it.
        if (tracker.effective_center &&
            std::abs(tracker.effective_center->y - y) > kOrbitCentreTolerance)
            clear_confirmation(tracker);
        tracker.effective_center = OrbitCenter{detector.orbit_center->x, y};
    }
    return true;
}

SizeModel size_model(std::span<const vision::TemplateEntry> templates) {
    std::int32_t min_side = std::numeric_limits<std::int32_t>::max();
    std::int32_t max_side = 0;
    for (const auto& entry : templates) {
        min_side = std::min(min_side, std::min(entry.width, entry.height));
        max_side = std::max(max_side, std::max(entry.width, entry.height));
    }
    // With no templates min_side would still be the int32 maximum. Zero makes the expected area 0,
    // and then no blob can pass both the area limit and the fill test in select_color_windows.
    if (templates.empty())
        min_side = 0;
    SizeModel model;
    // Templates of 100 x 100 give sides from 45 to 140 px and an expected area of 57 x 57 = 3249.
    // The floors of 24 and 140 take over for small templates.
    model.min_px = std::max(24, static_cast<std::int32_t>(0.45 * min_side));
    model.max_px = std::max(140, static_cast<std::int32_t>(1.4 * max_side));
    model.expected_area = (0.57 * min_side) * (0.57 * min_side);
    model.max_side = max_side;
    return model;
}

std::vector<common::Bounds> select_color_windows(std::span<const BlobShape> blobs,
                                                 const SizeModel& model, const RegionPx& region,
                                                 std::uint64_t max_windows) {
    struct Kept {
        double score;
        std::int32_t cx;
        std::int32_t cy;
    };
    const double e = model.expected_area;
    std::vector<Kept> kept;
    for (const BlobShape& b : blobs) {
        const double aspect = static_cast<double>(b.width) / std::max(1, b.height);
        // The side limits come first, and min_px is at least 24 in a model from size_model, so the
        // fill ratio at the end never divides by zero. With an expected area of 3249, a 60 x 60
        // blob of area 1800 passes: the area lies between 1137 and 16245, the aspect is 1 and the
        // fill 0.5.
        const bool accepted =
            b.width >= model.min_px && b.width <= model.max_px && b.height >= model.min_px &&
            b.height <= model.max_px && b.area <= 5.0 * e && aspect >= 0.5 && aspect <= 2.0 &&
            b.area >= 0.35 * e && b.area / (static_cast<double>(b.width) * b.height) >= 0.2;
        if (!accepted)
            continue;
        // Lower is better and 0 is a perfect fit. The logarithms make twice the expected area as
        // bad as half of it, 0.69 each, and treat wide and tall shapes alike.
        const double score =
            std::abs(std::log(std::max(b.area, 1.0) / e)) + std::abs(std::log(aspect));
        // Blob positions are relative to the region, so its origin is added to get image
        // coordinates.
        kept.push_back({score, region.x0 + b.x + b.width / 2, region.y0 + b.y + b.height / 2});
    }
    // Stable, so blobs with equal scores keep their contour order and the choice of windows is
    // repeatable.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Kept& a, const Kept& b) { return a.score < b.score; });

    const std::int32_t half_side = model.max_side / 2;
    std::vector<common::Bounds> windows;
    std::vector<std::pair<std::int32_t, std::int32_t>> centres;
    for (const Kept& k : kept) {
        if (windows.size() >= max_windows)
            break;
        // Only centres that got a window block others. On one row, with centres at 100, 120 and
        // 130 in score order, 120 is skipped, while 130 is 30 px from 100 and gets its own window.
        const bool near_taken = std::any_of(centres.begin(), centres.end(), [&](const auto& c) {
            return std::hypot(double(k.cx - c.first), double(k.cy - c.second)) <
                   kWindowSeparationPx;
        });
        if (near_taken)
            continue;
        centres.emplace_back(k.cx, k.cy);
        // With max_side 100 and a centre at 300, the window runs from 218 up to but not including
        // 383: 82 px on either side of the centre. Clipping to the region can make it lopsided
        // near an edge.
        const std::int32_t x0 = std::max(k.cx - (half_side + kWindowMarginBefore), region.x0);
        const std::int32_t x1 = std::min(k.cx + half_side + kWindowMarginAfter, region.x1);
        const std::int32_t y0 = std::max(k.cy - (half_side + kWindowMarginBefore), region.y0);
        const std::int32_t y1 = std::min(k.cy + half_side + kWindowMarginAfter, region.y1);
        windows.push_back({x0, y0, x1 - x0, y1 - y0});
    }
    return windows;
}

std::vector<BlobShape> color_blobs(const cv::Mat& bgr, const RegionPx& region) {
    const cv::Mat area =
        bgr(cv::Rect(region.x0, region.y0, region.x1 - region.x0, region.y1 - region.y0));
    cv::Mat hsv, mask;
    cv::cvtColor(area, hsv, cv::COLOR_BGR2HSV);
    // OpenCV stores 8-bit hue in half degrees, so 135-175 means 270° to 350°. Changes here move
    // the range of color_blobs alone, as track_moving_gem takes its mask from the colour
    // prefilter.
    cv::inRange(hsv, cv::Scalar(135, 65, 100), cv::Scalar(175, 255, 255), mask);
    return magenta_blobs(mask, RegionPx{0, 0, mask.cols, mask.rows});
}

std::vector<BlobShape> magenta_blobs(const cv::Mat& magenta, const RegionPx& region) {
    // A copy of the region: the closing then sees its edges as the image's edges, whatever lies
    // around it.
    cv::Mat mask =
        magenta(cv::Rect(region.x0, region.y0, region.x1 - region.x0, region.y1 - region.y0))
            .clone();
    // Closing bridges gaps up to two pixels wide, so a gem broken by thin lines can still form one
    // contour.
    cv::morphologyEx(mask, mask, cv::MORPH_CLOSE,
                     cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    std::vector<std::vector<cv::Point>> contours;
    // RETR_LIST returns the edges of holes as well as outer edges, so a ring gives two blobs.
    // Their centres nearly coincide, and select_color_windows then gives them one window at most.
    cv::findContours(mask, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    std::vector<BlobShape> blobs;
    blobs.reserve(contours.size());
    for (const auto& contour : contours) {
        const cv::Rect box = cv::boundingRect(contour);
        blobs.push_back({box.x, box.y, box.width, box.height, cv::contourArea(contour)});
    }
    return blobs;
}

std::optional<GemDetection> track_moving_gem(GemDetector& detector, const cv::Mat& bgr,
                                             const cv::Mat& grey, std::size_t parallelism) {
    const RegionPx region = search_region(detector, grey.cols, grey.rows);
    if (region.empty()) {
        detector.status = "invalid_roi";
        return std::nullopt;
    }
    if (!detector.color_prefilter) {
        // Set before the search as the outcome of a miss; confirm_moving_candidate replaces it
        // once it is given a candidate.
        detector.status = "below_match_threshold";
        const common::Bounds whole{region.x0, region.y0, region.x1 - region.x0,
                                   region.y1 - region.y0};
        return match_moving_templates(detector, grey, std::span(&whole, 1), parallelism);
    }

    // The prefilter's HSV pass also gives the magenta mask the blobs are read from. Should it
    // fail, the pass ends before any status is set, as a failing blob search would end it.
    // Kept by the thread, as frames of one size follow each other (the blobs copy what they read).
    thread_local cv::Mat magenta;
    auto masked = vision::apply_color_prefilter(bgr, magenta);
    if (!masked.has_value())
        return std::nullopt;
    const std::vector<BlobShape> blobs = magenta_blobs(magenta, region);
    std::vector<common::Bounds> windows = select_color_windows(
        blobs, size_model(detector.moving_templates), region, detector.max_color_candidates);
    // With no windows the code below falls through to match_moving_templates, which returns
    // nothing, and this status stands.
    detector.status = windows.empty() ? "no_color_candidates" : "below_match_threshold";

    if (!windows.empty()) {
        cv::Mat half;
        bool shrunk = false;
        try {
            cv::resize(*masked, half, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
            shrunk = !half.empty();
        } catch (const cv::Exception&) {
            shrunk = false;
        }
        // Without the half image every window goes on to full verification.
        if (shrunk) {
            // A threshold of 0.80 gives a coarse bar of 0.65, leaving room for the detail lost in
            // shrinking; the full-size check still applies the real threshold.
            const double bar = detector.match_threshold - kCoarseBarDrop;
            const ChunkTest test = [&](std::span<const common::Bounds> chunk) {
                return rects_with_template(chunk, half, detector.moving_templates, bar);
            };
            windows = screen_windows(windows, test, parallelism);
        }
    }
    return match_moving_templates(detector, *masked, windows, parallelism);
}

std::optional<GemDetection> match_moving_templates(const GemDetector& detector,
                                                   const cv::Mat& image,
                                                   std::span<const common::Bounds> windows,
                                                   std::size_t parallelism) {
    // Each window's cut, with one half-size copy and spectrum for all its templates and both
    // passes; an empty cut is a window skipped.
    std::vector<cv::Mat> cuts(windows.size());
    // Runs parallel to windows. A null entry marks a window whose cut was empty or failed, and
    // both passes skip it.
    std::vector<std::unique_ptr<vision::HalvedImage>> halved(windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        try {
            const cv::Rect rect = clipped(windows[i], image);
            if (rect.empty())
                continue;
            cuts[i] = image(rect).clone();
        } catch (const cv::Exception&) {
            continue;
        }
        halved[i] = std::make_unique<vision::HalvedImage>(cuts[i]);
    }

    std::optional<GemDetection> best;
    double bar = detector.match_threshold;
    for (const bool second_pass : {false, true}) {
        // The pass's matches made side by side first; the walk below then reads them in its
        // order, so the rising bar picks the same winner.
        if (parallelism > 1) {
            // The entries hold plain pointers into halved and the detector's templates, so neither
            // may change while the searches are in use.
            std::vector<vision::EntrySearch> searches;
            for (const auto& cut : halved) {
                if (cut == nullptr)
                    continue;
                for (const vision::TemplateEntry& entry : detector.moving_templates)
                    if (entry.in_between_angle == second_pass)
                        searches.push_back({cut.get(), &entry});
            }
            // The bar is still the match threshold at the start of either pass, because the second
            // pass runs only when the first found nothing.
            vision::prepare_entry_searches(searches, bar, false, parallelism);
        }
        for (std::size_t i = 0; i < windows.size(); ++i) {
            if (halved[i] == nullptr)
                continue;
            for (const vision::TemplateEntry& entry : detector.moving_templates) {
                if (entry.in_between_angle != second_pass)
                    continue;
                // Templates are tried one at a time so that a hit raises the bar for the next:
                // after a hit at 0.91, a later 0.88 no longer counts.
                const auto hit =
                    vision::find_template_entry(*halved[i], std::span(&entry, 1), bar, false);
                if (!hit || hit->score < bar)
                    continue;
                GemDetection found = detection_from(*hit);
                // Hits are relative to the cut, so the window's origin is added. This relies on
                // windows whose left and top edges lie inside the image, where clipping leaves the
                // origin alone.
                found.x += windows[i].x;
                found.y += windows[i].y;
                bar = hit->score;
                best = std::move(found);
            }
        }
        if (best)
            return best;
    }
    return std::nullopt;
}

std::optional<GemDetection> confirm_moving_candidate(GemDetector& detector,
                                                     MovingGemTracker& tracker,
                                                     const std::optional<GemDetection>& candidate,
                                                     std::int32_t width, std::int32_t height,
                                                     common::MonoTime captured_at) {
    if (!candidate) {
        clear_confirmation(tracker);
        return std::nullopt;
    }
    // Zero stands for no usable interval: no earlier sighting, or one captured after this frame.
    // With a sighting pending, it is rejected below.
    const double dt = tracker.pending_at && *tracker.pending_at <= captured_at
                          ? seconds_between(*tracker.pending_at, captured_at)
                          : 0.0;
    detector.status = "confirming_candidate";

    std::optional<double> omega;
    if (tracker.pending) {
        const GemDetection& p = *tracker.pending;
        const GemDetection& c = *candidate;
        const double d = std::hypot(double(c.x) - p.x, double(c.y) - p.y);
        // A sighting that jumped too far or came too late does not continue the series but starts
        // a new one: the count drops to 0 here and rises to 1 below, and this candidate becomes
        // the pending one.
        if (d > detector.max_confirmation_shift_px || dt > kMaxConfirmationGapSecs || dt <= 0.0) {
            detector.status = dt > kMaxConfirmationGapSecs ? "confirmation_gap_too_long"
                                                           : "confirmation_inconsistent";
            tracker.count = 0;
        } else if (const auto centre = orbit_centre(detector, tracker)) {
            const double cx = centre->x * width;
            const double cy = centre->y * height;
            const double r1 = std::hypot(p.x - cx, p.y - cy);
            const double r2 = std::hypot(c.x - cx, c.y - cy);
            // Both sightings must lie at nearly the same distance from the centre to count as one
            // orbit. The tolerance is 54 px at width 1080; a larger difference leaves the velocity
            // unset but does not stop the confirmation.
            if (std::abs(r1 - r2) <= std::max(35.0, 0.05 * width)) {
                const double raw = std::atan2(c.y - cy, c.x - cx) - std::atan2(p.y - cy, p.x - cx);
                // Wraps the difference into -180° to 180°. Going from 170° to -170° gives a raw
                // -340°, which becomes +20°; over 0.5 s that is 40°/s, within the limits. Since y
                // grows downwards, positive means clockwise on screen.
                const double delta = std::atan2(std::sin(raw), std::cos(raw));
                const double w = delta / dt;
                if (std::abs(w) >= kMinAngularVelocity && std::abs(w) <= kMaxAngularVelocity)
                    omega = w;
            }
        }
    }

    tracker.count += 1;
    // The velocity of an unfinished series is dropped here, so the one stored at confirmation
    // comes from the last two sightings alone.
    if (tracker.count < detector.confirm_frames) {
        tracker.pending = candidate;
        tracker.pending_at = captured_at;
        return std::nullopt;
    }
    // Emptied so that the next confirmation needs a full series of new sightings.
    tracker.count = 0;
    tracker.pending.reset();
    tracker.pending_at.reset();
    // Overwrites the earlier velocity even when none was measured; predict_moving_gem then leaves
    // the position unchanged.
    tracker.angular_velocity = omega;
    detector.status = "confirmed";
    common::logger(kLogTarget)
        ->info("[moving] Confirmed '{}' at ({}, {}) conf={:.3f}", candidate->label, candidate->x,
               candidate->y, candidate->confidence);
    return candidate;
}

// Each value is rounded on its own: at a scale of 4/3, x = 541 becomes 721.33 and then 721.
GemDetection scaled_detection(GemDetection detection, double scale) {
    detection.x = common::round_to_pixel(detection.x * scale);
    detection.y = common::round_to_pixel(detection.y * scale);
    detection.width = common::round_to_pixel(detection.width * scale);
    detection.height = common::round_to_pixel(detection.height * scale);
    return detection;
}

}  // namespace corvane::detector::moving::detail

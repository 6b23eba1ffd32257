/*
 * Looks for templates inside rectangles of a frame and measures how lit or how changed a rectangle
 * is. Template searches go through match_in_rect, which moves the hit from rectangle to frame
 * pixels; the bright variants then put the hit's box to bright_region, and match_in_rect_checked
 * sends weaker hits through refine_scale first. A search can update the template's scale cache, so
 * one call affects which scales the next one tries. bright_region and region_fingerprint only read
 * pixels.
 */
#include "vision/region_tests.hpp"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "common/geometry.hpp"
#include "vision/frame_regions.hpp"
#include "vision/region_view.hpp"
#include "vision/template_match.hpp"

namespace corvane::vision {

namespace {

// Equal to the score from which record_hit in scale_cache.cpp stores a scale; with a lower value
// here, remember_scale would ignore some refined hits.
constexpr double kCheckedScore = 0.94;
constexpr int kMaxInstances = 24;
constexpr int kFingerprintGrid = 24;

ReferenceSize reference_of(const ScreenTemplate& templ) {
    return ReferenceSize{static_cast<double>(templ.reference_width),
                         static_cast<double>(templ.reference_height)};
}

std::optional<common::Target> bright_or_nothing(std::optional<common::Target> t,
                                                const cv::Mat& frame, std::uint8_t level) {
    if (!t || !bright_region(frame, t->bounds, level))
        return std::nullopt;
    return t;
}

// The 17 scales just around a first hit, on a box slightly larger than it.
std::optional<common::Target> refine_scale(ScreenTemplate& templ, const cv::Mat& frame,
                                           const common::Target& first, std::uint8_t level) {
    const auto& b = first.bounds;
    // A tenth of the box on each side, at least 4 pixels: 120 wide gets 12, 20 wide gets 4. This
    // leaves room for the larger sizes tried below, unless the frame's edge cuts it.
    const long long pad_x = std::max(b.width / 10, 4);
    const long long pad_y = std::max(b.height / 10, 4);
    const auto box =
        detail::clip_box(static_cast<long long>(b.x) - pad_x, static_cast<long long>(b.y) - pad_y,
                         static_cast<long long>(b.x) + b.width + pad_x,
                         static_cast<long long>(b.y) + b.height + pad_y, frame);
    if (!box || templ.image.empty())
        return std::nullopt;
    const auto crop = detail::region_copy(frame, *box);
    if (!crop)
        return std::nullopt;

    // The scale of the first hit, taken from its width. A template 100 wide found at 80 gives 0.8,
    // and the loop tries 0.768 to 0.832 in steps of half a percent of that base.
    const double base = b.width / static_cast<double>(templ.image.cols);
    double floor = kCheckedScore;
    std::optional<common::Target> found;
    double found_scale = 0.0;
    for (int i = -8; i <= 8; ++i) {
        const double s = (1.0 + 0.005 * i) * base;
        const std::int32_t w = common::round_to_pixel(templ.image.cols * s);
        const std::int32_t h = common::round_to_pixel(templ.image.rows * s);
        cv::Mat resized;
        try {
            // A size that rounds to zero makes resize throw, which ends the refinement without a
            // hit.
            cv::resize(templ.image, resized, cv::Size(w, h), 0, 0,
                       s < 1.0 ? cv::INTER_AREA : cv::INTER_CUBIC);
        } catch (const cv::Exception&) {
            return std::nullopt;
        }
        const auto hit = match_template_once(*crop, resized, w, h, floor);
        if (!hit)
            continue;
        // The best score so far becomes the threshold for the remaining sizes, so a weaker later
        // hit cannot replace it.
        floor = hit->score;
        found_scale = s;
        found = common::Target{
            common::Bounds{box->x - w / 2 + hit->x, box->y - h / 2 + hit->y, w, h}, hit->score};
    }
    // Only the best hit is tested for brightness, and before its scale is remembered, so a dim one
    // does not reach the cache from here.
    if (!found || !bright_region(frame, found->bounds, level))
        return std::nullopt;
    // Marks the cache good at the refined scale, which the next lookup at this frame size tries
    // first.
    remember_scale(templ, frame.cols, frame.rows, found_scale, found->confidence,
                   std::max(templ.reference_width, 1));
    return found;
}

}  // namespace

std::optional<common::Target> match_in_rect(ScreenTemplate& templ, const cv::Mat& frame,
                                            const common::Bounds& rect, double threshold) {
    std::optional<TemplateMatch> m;
    if (FrameRegions* shared = FrameRegionsScope::of(frame)) {
        const HalvedImage* region = shared->region(rect);
        if (region == nullptr)
            return std::nullopt;
        // The size passed is that of the whole frame, not of the region: the cache is keyed by it
        // and the sweep's scales are derived from it, so different rectangles share one remembered
        // scale.
        m = match_cached_scale(templ.cache, *region, templ.image, threshold, frame.cols, frame.rows,
                               reference_of(templ));
    } else {
        const auto crop = detail::region_copy(frame, rect);
        if (!crop)
            return std::nullopt;
        m = match_cached_scale(templ.cache, *crop, templ.image, threshold, frame.cols, frame.rows,
                               reference_of(templ));
    }
    if (!m)
        return std::nullopt;
    // The match position is a centre relative to the rectangle. With rect.x 300, m->x 50 and width
    // 41, the left edge is 300 + 50 - 20 = 330.
    return common::Target{common::Bounds{rect.x + m->x - m->width / 2,
                                         rect.y + m->y - m->height / 2, m->width, m->height},
                          m->score};
}

std::optional<common::Target> match_in_rect_checked(ScreenTemplate& templ, const cv::Mat& frame,
                                                    const common::Bounds& rect, double threshold,
                                                    std::uint8_t level) {
    const auto t = match_in_rect(templ, frame, rect, threshold);
    if (!t)
        return std::nullopt;
    // Hits from the threshold up to 0.94 go on to refinement, so a threshold of 0.94 or more
    // leaves nothing to refine.
    if (t->confidence >= kCheckedScore)
        return bright_or_nothing(t, frame, level);
    return refine_scale(templ, frame, *t, level);
}

bool bright_region(const cv::Mat& frame, const common::Bounds& rect, std::uint8_t level) {
    const auto view = detail::region_view(frame, rect);
    if (!view)
        return false;
    // Rounded down: 100 x 40 needs 160 pixels, while a rectangle of fewer than 25 pixels needs
    // none and passes whenever it lies inside the frame.
    const long long needed = static_cast<long long>(rect.width) * rect.height / 25;
    if (view->type() != CV_8UC1)
        return needed <= 0;  // no pixel reads as one 8-bit value
    long long count = 0;
    for (int row = 0; row < view->rows; ++row) {
        const std::uint8_t* p = view->ptr<std::uint8_t>(row);
        for (int col = 0; col < view->cols; ++col) {
            if (p[col] >= level)
                ++count;
        }
    }
    return count >= needed;
}

std::optional<common::Target> match_bright80(ScreenTemplate& templ, const cv::Mat& frame,
                                             const common::Bounds& rect) {
    return bright_or_nothing(match_in_rect(templ, frame, rect, kCheckedScore), frame, 80);
}

std::optional<common::Target> match_bright_level(ScreenTemplate& templ, const cv::Mat& frame,
                                                 const common::Bounds& rect, std::uint8_t level,
                                                 double threshold) {
    // No refinement here: a hit under 0.94 is taken as it is if the caller's threshold allows it.
    return bright_or_nothing(match_in_rect(templ, frame, rect, threshold), frame, level);
}

std::optional<common::Target> match_bright200(ScreenTemplate& templ, const cv::Mat& frame) {
    return match_bright200_rect(templ, frame, common::Bounds{0, 0, frame.cols, frame.rows});
}

std::optional<common::Target> match_bright200_rect(ScreenTemplate& templ, const cv::Mat& frame,
                                                   const common::Bounds& rect) {
    return bright_or_nothing(match_in_rect(templ, frame, rect, kCheckedScore), frame, 200);
}

std::vector<common::Target> find_all_templates(ScreenTemplate& templ, const cv::Mat& frame,
                                               const common::Bounds& rect) {
    std::vector<common::Target> found;
    cv::Mat working;
    try {
        // Found copies are painted over, so this works on a clone and leaves the caller's frame
        // unchanged.
        working = frame.clone();
    } catch (const cv::Exception&) {
        return found;
    }
    for (int round = 0; round < kMaxInstances; ++round) {
        const auto t = match_in_rect(templ, working, rect, kCheckedScore);
        if (!t)
            break;
        // Brightness is measured on the untouched frame, where earlier blackouts do not count as
        // dark. A dim hit is not returned but is still painted over and uses up a round.
        if (bright_region(frame, t->bounds, 200))
            found.push_back(*t);
        // Black out this copy so the next round finds the next one.
        try {
            const auto& b = t->bounds;
            cv::rectangle(working, cv::Rect(b.x, b.y, b.width, b.height), cv::Scalar(0, 0, 0, 0),
                          -1, cv::LINE_8);
        } catch (const cv::Exception&) {
            // Without the blackout the next round could find the same copy again, so the search
            // ends with what it has.
            break;
        }
    }
    // Rounds do not find copies in order of position; those with equal y keep the order they were
    // found in.
    std::stable_sort(
        found.begin(), found.end(),
        [](const common::Target& a, const common::Target& b) { return a.bounds.y < b.bounds.y; });
    return found;
}

std::uint64_t region_fingerprint(const cv::Mat& frame, const common::Bounds& rect) {
    constexpr std::uint64_t kOffsetBasis = 14695981039346656037ULL;
    constexpr std::uint64_t kPrime = 1099511628211ULL;
    const bool readable = frame.type() == CV_8UC1;
    std::uint64_t hash = kOffsetBasis;
    for (long long r = 0; r < kFingerprintGrid; ++r) {
        // Samples the middle of each grid cell: for a height of 240 the rows lie at 5, 15 and so
        // on to 235. The 48 is twice kFingerprintGrid and must change with it.
        const long long y = rect.y + (2 * r + 1) * static_cast<long long>(rect.height) / 48;
        for (long long c = 0; c < kFingerprintGrid; ++c) {
            const long long x = rect.x + (2 * c + 1) * static_cast<long long>(rect.width) / 48;
            std::uint8_t bit = 0;
            if (readable && x >= 0 && y >= 0 && x < frame.cols && y < frame.rows) {
                // Only crossing 190 changes a sample, so smaller shifts in brightness leave the
                // hash as it was.
                bit =
                    frame.at<std::uint8_t>(static_cast<int>(y), static_cast<int>(x)) > 190 ? 1 : 0;
            }
            // Dark and outside samples are hashed too, so each sample keeps its place in the
            // sequence and a moved pattern normally gives another value.
            hash ^= bit;
            hash *= kPrime;
        }
    }
    return hash;
}

}  // namespace corvane::vision

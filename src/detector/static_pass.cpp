/*
 * Finds static templates in a frame, either over the whole image or around a known place. The
 * whole-frame search works on a half-size copy and can stop early at a cached-scale check before
 * it runs the labelled sweep. The box search turns a box into candidate widths per template, walks
 * them at the box's centre and hands every width to match_static_template, the local matcher that
 * callers can also use directly. Both routes read the detector's templates and match threshold,
 * and the scale caches are paired with the templates by index.
 */
#include "detector/static_pass.hpp"

#include <algorithm>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "common/log.hpp"
#include "common/work_pool.hpp"
#include "detector/list_routines.hpp"
#include "vision/scale_cache.hpp"
#include "vision/template_match.hpp"

namespace corvane::detector {

namespace {

vision::ReferenceSize reference_of(const vision::TemplateEntry& entry) {
    vision::ReferenceSize ref;
    // An entry without a reference width counts as 1080 wide, while a missing height leaves
    // whatever ReferenceSize starts with.
    ref.width = entry.reference_width ? *entry.reference_width : 1080.0;
    if (entry.reference_height)
        ref.height = *entry.reference_height;
    return ref;
}

// The scale is known when the shared table has this frame size, or every static cache holds a
// good scale for exactly it.
bool scale_known(GemDetector& d, std::int32_t w, std::int32_t h) {
    if (vision::shared_scale_known(w, h))
        return true;
    return std::all_of(d.static_scale_caches.begin(), d.static_scale_caches.end(),
                       [&](const vision::LockedScaleCache& c) {
                           // State and sizes are tested on one snapshot, so the three values
                           // belong together even if the cache changes meanwhile.
                           const auto s = c.snapshot();
                           return s.state == vision::ScaleState::good && s.frame_width == w &&
                                  s.frame_height == h;
                       });
}

double template_ratio(const vision::TemplateEntry& entry) {
    // A height of 0 or less is taken as 1, which keeps the division defined. The cast keeps the
    // fraction: 120 by 80 gives 1.5, not 1.
    return entry.width / static_cast<double>(std::max(entry.height, 1));
}

// Both public scans share this loop, and the flag picks at compile time whether it stops at the
// first hit or goes on to compare scores. Widths are tried in the order given, so the caller's
// sorting decides which hit comes first.
template <bool kFirstHit>
std::optional<vision::LabelledMatch> walk_widths(const GemDetector& d, const cv::Mat& frame,
                                                 const WidthScan& scan) {
    std::optional<vision::LabelledMatch> best;
    for (const std::int32_t w : scan.widths) {
        vision::LabelledMatch candidate;
        candidate.gem_amount = scan.entry.gem_amount;
        candidate.label = scan.entry.label;
        candidate.x = scan.centre_x;
        candidate.y = scan.centre_y;
        candidate.width = w;
        // The height follows from the width, so the template keeps its shape: width 90 at ratio
        // 1.5 gives height 60.
        candidate.height = common::round_to_pixel(w / scan.ratio);
        auto hit = match_static_template(d, frame, candidate);
        if (!hit)
            continue;
        if (kFirstHit)
            return hit;
        // Written as "not lower" so that ties replace the earlier hit: with scores 0.91, 0.95 and
        // 0.95 the third width is returned. Changing it to a plain greater-than would keep the
        // second.
        if (!best || !(hit->score < best->score))
            best = std::move(hit);
    }
    return best;
}

}  // namespace

std::optional<vision::LabelledMatch> detect_static_gems(GemDetector& d, const cv::Mat& frame) {
    return detect_static_gems(d, frame, common::work_pool_size());
}

std::optional<vision::LabelledMatch> detect_static_gems(GemDetector& d, const cv::Mat& frame,
                                                        std::size_t parallelism) {
    if (d.static_templates.empty())
        return std::nullopt;
    const std::int32_t fw = frame.cols;
    const std::int32_t fh = frame.rows;
    const vision::HalvedImage halved(frame);

    if (scale_known(d, fw, fh)) {
        std::vector<vision::CachedScaleLookup> lookups;
        // The shorter of the two lists sets the count, so the index stays valid in both when their
        // lengths differ.
        const std::size_t n = std::min(d.static_templates.size(), d.static_scale_caches.size());
        lookups.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const auto& entry = d.static_templates[i];
            // The lookup holds pointers to the detector's own cache and image, so neither list may
            // be resized before the lookups have run.
            lookups.push_back({&d.static_scale_caches[i], &entry.image, reference_of(entry)});
        }
        // A miss at the known scales ends the search here. A hit serves just as a yes: its
        // position is dropped and the sweep below produces the labelled result.
        if (!vision::first_cached_scale_hit(lookups, halved, d.static_match_threshold, fw, fh,
                                            parallelism))
            return std::nullopt;
    }

    auto found = vision::find_template_entry(halved, d.static_templates, d.static_match_threshold,
                                             true, parallelism);
    if (found) {
        common::logger("app_lib::detector")
            ->info("[static] Detected '{}' at ({}, {}) conf={:.3f}", found->label, found->x,
                   found->y, found->score);
    }
    return found;
}

std::optional<vision::LabelledMatch> match_static_template(const GemDetector& d,
                                                           const cv::Mat& frame,
                                                           const vision::LabelledMatch& candidate) {
    // With several templates of the same label the first in list order is used, and the later ones
    // are not tried. An unknown label is no match.
    const auto entry =
        std::find_if(d.static_templates.begin(), d.static_templates.end(),
                     [&](const vision::TemplateEntry& e) { return e.label == candidate.label; });
    if (entry == d.static_templates.end())
        return std::nullopt;

    const std::int32_t w = candidate.width;
    const std::int32_t h = candidate.height;
    // The search margin is a quarter of the longer side but at least 4 pixels: an 80 by 40
    // candidate gets 20, while a 12 by 8 one would get 3 and is raised to 4.
    const long long pad = std::max(std::max(w, h) / 4, 4);
    // The sums are done in 64 bits so that a centre near the 32-bit limits cannot overflow. For
    // centre x 100, width 80 and margin 20, the window runs from 40 to 160.
    const long long x0 = static_cast<long long>(candidate.x) - w / 2 - pad;
    const long long y0 = static_cast<long long>(candidate.y) - h / 2 - pad;
    const long long x1 = static_cast<long long>(candidate.x) + w / 2 + pad;
    const long long y1 = static_cast<long long>(candidate.y) + h / 2 + pad;
    const long long left = std::max(x0, 0LL);
    const long long top = std::max(y0, 0LL);
    const long long right = std::min(x1, static_cast<long long>(frame.cols));
    const long long bottom = std::min(y1, static_cast<long long>(frame.rows));
    // After clipping to the frame, a candidate lying wholly outside leaves an empty or inverted
    // window, which must not reach cv::Rect.
    if (right <= left || bottom <= top)
        return std::nullopt;

    cv::Mat box;
    cv::Mat resized;
    // A width or height of 0, as rounding can give for a very flat template, makes cv::resize
    // throw; that size is then a miss and the caller's scan goes on.
    try {
        box =
            cv::Mat(frame, cv::Rect(static_cast<int>(left), static_cast<int>(top),
                                    static_cast<int>(right - left), static_cast<int>(bottom - top)))
                .clone();
        // The width alone decides the filter: area averaging when shrinking, cubic when enlarging
        // or keeping the width.
        cv::resize(entry->image, resized, cv::Size(w, h), 0, 0,
                   w < entry->image.cols ? cv::INTER_AREA : cv::INTER_CUBIC);
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    const auto hit = vision::match_template_once(box, resized, w, h, d.static_match_threshold);
    if (!hit)
        return std::nullopt;
    // The hit is relative to the cut-out window, so the window's corner is added to return to
    // frame coordinates: left 40 and a hit at 60 give 100. Size, label and amount are the
    // candidate's own.
    return vision::LabelledMatch{candidate.gem_amount,
                                 candidate.label,
                                 hit->score,
                                 static_cast<std::int32_t>(left) + hit->x,
                                 static_cast<std::int32_t>(top) + hit->y,
                                 w,
                                 h};
}

CandidateWidths sorted_unique_candidates(std::int32_t box_width, std::int32_t box_height,
                                         const vision::TemplateEntry& entry) {
    CandidateWidths out;
    out.aspect = template_ratio(entry);
    // Two guesses at the width: the box's own, and the one its height implies for this template. A
    // 100 by 60 box at ratio 1.5 gives 100 and 90.
    const double bases[] = {static_cast<double>(box_width), box_height * out.aspect};
    out.widths = candidate_sizes(bases);
    // std::unique drops neighbouring repeats alone, so the sort has to come first; it also gives
    // the first-hit scan its ascending order.
    std::sort(out.widths.begin(), out.widths.end());
    out.widths.erase(std::unique(out.widths.begin(), out.widths.end()), out.widths.end());
    return out;
}

std::optional<vision::LabelledMatch> scan_scales_static(const GemDetector& d, const cv::Mat& frame,
                                                        const WidthScan& scan) {
    return walk_widths<false>(d, frame, scan);
}

std::optional<vision::LabelledMatch> first_scale_static(const GemDetector& d, const cv::Mat& frame,
                                                        const WidthScan& scan) {
    return walk_widths<true>(d, frame, scan);
}

std::optional<vision::LabelledMatch> best_static_match(const GemDetector& d, const cv::Mat& frame,
                                                       const common::Bounds& box,
                                                       std::optional<vision::LabelledMatch> best) {
    const std::int32_t cx = box.x + box.width / 2;
    const std::int32_t cy = box.y + box.height / 2;
    for (const auto& entry : d.static_templates) {
        const CandidateWidths candidates = sorted_unique_candidates(box.width, box.height, entry);
        // The scan borrows the entry and the width list, so the candidates must stay in a named
        // local that outlives it.
        const WidthScan scan{entry, cx, cy, candidates.widths, candidates.aspect};
        auto hit = scan_scales_static(d, frame, scan);
        // The same tie rule as within one template, so on equal scores the later template wins,
        // also over the best passed in.
        if (hit && (!best || !(hit->score < best->score)))
            best = std::move(hit);
    }
    return best;
}

std::optional<vision::LabelledMatch> scan_static_templates(const GemDetector& d,
                                                           const cv::Mat& frame,
                                                           const common::Bounds& box) {
    if (d.static_templates.empty())
        return std::nullopt;
    return best_static_match(d, frame, box, std::nullopt);
}

}  // namespace corvane::detector

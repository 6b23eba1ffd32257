/*
 * Screens a full-size rectangle against half-size templates, stopping at the first entry that
 * matches or cannot be judged, so false takes a finite, below-threshold score from every entry.
 */
#include "vision/any_template.hpp"

#include <algorithm>
#include <cmath>

#include "vision/region_view.hpp"
#include "vision/template_match.hpp"

namespace corvane::vision {

bool any_template_in_rect(const cv::Mat& half_frame, std::span<const TemplateEntry> entries,
                          double threshold, const common::Bounds& rect) {
    const auto half = [](int v) { return static_cast<long long>(v * 0.5); };
    const long long hx = half(rect.x);
    const long long hy = half(rect.y);
    // Clipped at the right and bottom edges only: in a half frame 960 wide, x 1900 and width 100
    // give hx 950 and hw min(10, 50) = 10.
    const long long hw = std::min(half_frame.cols - hx, half(rect.width));
    const long long hh = std::min(half_frame.rows - hy, half(rect.height));
    if (hw <= 0 || hh <= 0)
        return true;
    const auto region =
        detail::region_copy(half_frame, common::Bounds{static_cast<int>(hx), static_cast<int>(hy),
                                                       static_cast<int>(hw), static_cast<int>(hh)});
    if (!region)
        return true;

    for (const auto& entry : entries) {
        const cv::Mat& templ = entry.half_image;
        if (templ.empty() || templ.cols > region->cols || templ.rows > region->rows ||
            !template_usable(templ)) {
            return true;
        }
        try {
            const double best = detail::best_correlation(*region, templ, true, nullptr);
            // NaN compares false with any threshold, so without the finite test it would count as
            // a miss and drop the candidate.
            if (!std::isfinite(best) || best >= threshold)
                return true;
        } catch (const cv::Exception&) {
            return true;
        }
    }
    return false;
}

}  // namespace corvane::vision

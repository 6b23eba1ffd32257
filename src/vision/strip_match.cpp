#include "vision/strip_match.hpp"

#include <algorithm>
#include <exception>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "common/work_pool.hpp"

namespace corvane::vision {

namespace {

// The height of the tile rows matchTemplate cuts its result into: its first guess from the
// template's height, widened to the transform size that guess rounds up to, bounded by the result.
int tile_rows(cv::Size image, cv::Size templ) {
    const int result_rows = image.height - templ.height + 1;
    const int guess =
        std::min(std::max(cvRound(templ.height * 4.5), 256 - templ.height + 1), result_rows);
    const int transform_rows = cv::getOptimalDFTSize(guess + templ.height - 1);
    return std::min(transform_rows - templ.height + 1, result_rows);
}

}  // namespace

std::size_t strip_count(cv::Size image, cv::Size templ) {
    if (templ.width < 1 || templ.height < 1 || templ.width > image.width ||
        templ.height > image.height)
        return 1;
    const int result_rows = image.height - templ.height + 1;
    const int step = tile_rows(image, templ);
    // The last, shorter tile row would be transformed at a smaller size on its own: it goes with
    // the row above.
    return static_cast<std::size_t>(std::max(result_rows / step, 1));
}

StripBest best_window_in_strips(const cv::Mat& image, const cv::Mat& templ, std::size_t threads) {
    const std::size_t tiles = strip_count(image.size(), templ.size());
    const std::size_t strips = std::clamp<std::size_t>(threads, 1, tiles);
    const auto best_of = [&templ](const cv::Mat& part) {
        cv::Mat scores;
        cv::matchTemplate(part, templ, scores, cv::TM_CCOEFF_NORMED);
        StripBest best;
        cv::minMaxLoc(scores, nullptr, &best.score, nullptr, &best.location);
        return best;
    };
    if (strips == 1)
        return best_of(image);

    const int result_rows = image.rows - templ.rows + 1;
    const int step = tile_rows(image.size(), templ.size());
    // Strip k holds tile rows [first(k), first(k + 1)); the last strip runs to the result's end.
    const auto first_result_row = [&](std::size_t k) {
        return k == strips ? result_rows : static_cast<int>(tiles * k / strips) * step;
    };
    std::vector<StripBest> found(strips);
    common::run_side_by_side(strips, strips, [&](std::size_t k) {
        const int top = first_result_row(k);
        const int bottom = first_result_row(k + 1);
        found[k] = best_of(image.rowRange(top, bottom + templ.rows - 1));
        found[k].location.y += top;
    });
    // The strips follow each other in row order: a later one wins only with a higher score.
    StripBest best = found.front();
    for (std::size_t k = 1; k < strips; ++k)
        if (found[k].score > best.score)
            best = found[k];
    return best;
}

}  // namespace corvane::vision

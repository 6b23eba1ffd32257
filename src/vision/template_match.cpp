#include "vision/template_match.hpp"

#include <cmath>
#include <set>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "common/geometry.hpp"

namespace corvane::vision {

namespace {

thread_local MatchCallCounts call_counts;

constexpr double kMinScale = 0.1;
constexpr double kMaxScale = 4.0;
constexpr double kStopScore = 0.97;
constexpr double kPrefilterMargin = 0.3;
constexpr int kPrefilterMinSide = 6;

}  // namespace

MatchCallCounts match_call_counts() {
    return call_counts;
}
void reset_match_call_counts() {
    call_counts = MatchCallCounts{};
}

namespace detail {

double best_correlation(const cv::Mat& image, const cv::Mat& templ, bool half_size,
                        cv::Point* location) {
    if (half_size) {
        ++call_counts.half_size;
    } else {
        ++call_counts.full_size;
    }
    cv::Mat scores;
    cv::matchTemplate(image, templ, scores, cv::TM_CCOEFF_NORMED);
    double max_value = 0.0;
    cv::minMaxLoc(scores, nullptr, &max_value, nullptr, location);
    return max_value;
}

void count_half_image() {
    ++call_counts.half_images;
}

void add_match_call_counts(const MatchCallCounts& counts) {
    call_counts.full_size += counts.full_size;
    call_counts.half_size += counts.half_size;
    call_counts.half_images += counts.half_images;
}

}  // namespace detail

bool template_usable(const cv::Mat& templ) {
    if (templ.empty() || templ.cols < 3 || templ.rows < 3)
        return false;
    try {
        double lo = 0.0;
        double hi = 0.0;
        cv::minMaxLoc(templ, &lo, &hi);
        return hi > lo;
    } catch (const cv::Exception&) {
        return false;
    }
}

namespace {

std::optional<PointMatch> match_once(const cv::Mat& image, const cv::Mat& templ, std::int32_t width,
                                     std::int32_t height, double floor, bool half_size) {
    if (!template_usable(templ) || image.empty() || width > image.cols || height > image.rows) {
        return std::nullopt;
    }
    try {
        cv::Point location;
        const double best = detail::best_correlation(image, templ, half_size, &location);
        // OpenCV gives no non-finite scores on 8-bit images; should one show, it is no hit.
        if (!std::isfinite(best) || floor > best)
            return std::nullopt;
        return PointMatch{best, location.x + width / 2, location.y + height / 2};
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<PointMatch> match_template_once(const cv::Mat& image, const cv::Mat& templ,
                                              std::int32_t width, std::int32_t height,
                                              double floor) {
    return match_once(image, templ, width, height, floor, false);
}

const cv::Mat* HalvedImage::half() const {
    std::call_once(made_, [this] {
        try {
            cv::resize(image_, half_, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
            detail::count_half_image();
        } catch (const cv::Exception&) {
            failed_ = true;
        }
    });
    return failed_ ? nullptr : &half_;
}

std::vector<double> scale_candidates(double a, std::optional<double> height_ratio) {
    if (!height_ratio) {
        return {a, 1.0, 0.9 * a, 1.1 * a, 0.8 * a, 1.25 * a, 1.4 * a, 1.5 * a, 0.65 * a};
    }
    const double c = *height_ratio;
    return {a,   c,       std::sqrt(a * c), 0.9 * c, 1.1 * c,  0.8 * c, 1.25 * c, 1.5 * c, 0.65 * c,
            1.0, 0.9 * a, 1.1 * a,          0.8 * a, 1.25 * a, 1.4 * a, 1.5 * a,  0.65 * a};
}

std::optional<TemplateMatch> match_template_scales(const cv::Mat& image, const cv::Mat& templ,
                                                   double threshold,
                                                   std::span<const double> scales) {
    const HalvedImage halved(image);
    return match_template_scales(halved, templ, threshold, scales);
}

std::optional<TemplateMatch> match_template_scales(const HalvedImage& halved, const cv::Mat& templ,
                                                   double threshold,
                                                   std::span<const double> scales) {
    const cv::Mat& image = halved.image();
    if (image.empty() || !template_usable(templ))
        return std::nullopt;

    std::set<std::pair<std::int32_t, std::int32_t>> tried;
    const cv::Mat* half_image = nullptr;
    bool half_failed = false;
    double floor = threshold;
    const double prefilter_limit = threshold - kPrefilterMargin;
    std::optional<TemplateMatch> best;

    for (const double s : scales) {
        if (!std::isfinite(s) || s < kMinScale || s > kMaxScale)
            continue;
        const std::int32_t w = common::round_to_pixel(templ.cols * s);
        const std::int32_t h = common::round_to_pixel(templ.rows * s);
        if (w < 3 || h < 3 || w > image.cols || h > image.rows)
            continue;
        if (!tried.emplace(w, h).second)
            continue;

        cv::Mat scaled;
        if (w == templ.cols && h == templ.rows) {
            scaled = templ;
        } else {
            try {
                cv::resize(templ, scaled, cv::Size(w, h), 0, 0,
                           s < 1.0 ? cv::INTER_AREA : cv::INTER_CUBIC);
            } catch (const cv::Exception&) {
                continue;
            }
        }

        if (scaled.cols >= kPrefilterMinSide && scaled.rows >= kPrefilterMinSide && !half_failed) {
            if (half_image == nullptr) {
                half_image = halved.half();
                half_failed = half_image == nullptr;
            }
            if (!half_failed) {
                cv::Mat half_templ;
                bool half_templ_ok = true;
                try {
                    cv::resize(scaled, half_templ, cv::Size(w / 2, h / 2), 0, 0, cv::INTER_AREA);
                } catch (const cv::Exception&) {
                    half_templ_ok = false;
                }
                if (half_templ_ok) {
                    const auto quick = match_once(*half_image, half_templ, half_templ.cols,
                                                  half_templ.rows, -2.0, true);
                    if (quick && quick->score < prefilter_limit)
                        continue;
                }
            }
        }

        const auto hit = match_once(image, scaled, w, h, floor, false);
        if (!hit)
            continue;
        best = TemplateMatch{s, hit->score, hit->x, hit->y, w, h};
        floor = hit->score;
        if (hit->score >= kStopScore)
            break;
    }
    return best;
}

std::optional<BoxMatch> find_template_box(const cv::Mat& image, const cv::Mat& templ,
                                          double threshold, double width_ratio) {
    const auto scales = scale_candidates(width_ratio);
    const auto m = match_template_scales(image, templ, threshold, scales);
    if (!m)
        return std::nullopt;
    return BoxMatch{m->score, m->x, m->y, m->width, m->height};
}

std::optional<PointMatch> find_template_scaled(const cv::Mat& image, const cv::Mat& templ,
                                               double threshold, double width_ratio) {
    const auto box = find_template_box(image, templ, threshold, width_ratio);
    if (!box)
        return std::nullopt;
    return PointMatch{box->score, box->x, box->y};
}

std::optional<PointMatch> find_template_ref1080(const cv::Mat& image, const cv::Mat& templ,
                                                double threshold) {
    const auto scales = scale_candidates(image.cols / 1080.0, image.rows / 2340.0);
    const auto m = match_template_scales(image, templ, threshold, scales);
    if (!m)
        return std::nullopt;
    return PointMatch{m->score, m->x, m->y};
}

}  // namespace corvane::vision

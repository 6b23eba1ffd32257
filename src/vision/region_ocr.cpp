/*
 * Reads words from a rectangle of a frame. ocr_rect_text prepares the image, runs the recogniser
 * and parses its rows; ocr_rect_line joins the words it returns. Nullopt means there was no
 * reading, while an empty list means text came back but no word was kept.
 */
#include "vision/region_ocr.hpp"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "ocr_helper/ocr_runner.hpp"
#include "vision/region_view.hpp"

namespace corvane::vision {

namespace {

constexpr double binarise_at = 130.0;
constexpr double text_height = 64.0;

}  // namespace

double region_ocr_scale(std::int32_t height) {
    if (height <= 0)
        return 4.0;
    // A height of 20 gives 3.2; 10 would give 6.4 and is held to 4; 100 would shrink the image and
    // is held to 1.
    return std::min(std::max(text_height / height, 1.0), 4.0);
}

std::optional<std::vector<OcrWord>> ocr_rect_text(const cv::Mat& grey_frame,
                                                  const common::Bounds& rect, std::string_view psm,
                                                  const OcrFunction& ocr) {
    auto view = detail::region_view(grey_frame, rect);
    if (!view || view->empty())
        return std::nullopt;
    try {
        cv::Mat binary;
        // Pixels above 130 turn black, the rest white.
        cv::threshold(*view, binary, binarise_at, 255.0, cv::THRESH_BINARY_INV);
        const double scale = region_ocr_scale(rect.height);
        cv::Mat enlarged;
        cv::resize(binary, enlarged, cv::Size(), scale, scale, cv::INTER_CUBIC);
        auto text = ocr ? ocr(enlarged, psm) : ocr_helper::run_ocr(enlarged, psm);
        if (!text || text->empty())
            return std::nullopt;
        // The scale used for enlarging brings the boxes back to rectangle pixels.
        return ocr_tsv_words(*text, scale);
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> ocr_rect_line(const cv::Mat& grey_frame, const common::Bounds& rect,
                                         const OcrFunction& ocr) {
    auto words = ocr_rect_text(grey_frame, rect, "11", ocr);
    if (!words)
        return std::nullopt;
    std::string line;
    for (const auto& word : *words)
        line += word.text;
    return line;
}

}  // namespace corvane::vision

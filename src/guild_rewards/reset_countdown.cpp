/*
 * Reads the reset countdown from one strip of the frame. ocr_region_words prepares the image and
 * runs the OCR, and reset_countdown_from_tsv checks and joins the words of its answer before
 * parse_duration_secs turns them into seconds.
 */
#include "guild_rewards/reset_countdown.hpp"

#include <opencv2/imgproc.hpp>

#include "common/text.hpp"
#include "common/text_case.hpp"
#include "guild_rewards/duration.hpp"
#include "guild_rewards/tsv_rows.hpp"
#include "missions/regions.hpp"
#include "ocr_helper/ocr_runner.hpp"

namespace corvane::guild_rewards {

namespace {

constexpr double min_confidence = 50.0;
constexpr std::string_view reset_phrase = "resetin";

}  // namespace

std::optional<std::uint64_t> reset_countdown_from_tsv(std::string_view tsv) {
    std::string text;
    for (const auto& row : word_rows(tsv)) {
        // One doubtful word drops the whole answer, since a misread digit would still give a
        // plausible countdown. A confidence of exactly 50 passes, a missing one does not.
        if (!row.conf || !(*row.conf >= min_confidence))
            return std::nullopt;
        text.append(row.text);
    }
    text = common::ascii_lower(text);
    // The phrase must open the line here. "Reset", "in", "23h59m" join to "resetin23h59m", and the
    // rest gives 82800 + 3540 = 86340 seconds.
    if (!std::string_view(text).starts_with(reset_phrase))
        return std::nullopt;
    return parse_duration_secs(std::string_view(text).substr(reset_phrase.size()));
}

std::optional<std::uint64_t> ocr_region_words(const cv::Mat& grey, const common::Bounds& rect,
                                              const vision::OcrFunction& ocr) {
    const auto strip = missions::crop_copy(grey, rect);
    if (!strip)
        return std::nullopt;
    try {
        cv::Mat binary;
        cv::threshold(*strip, binary, 80.0, 255.0, cv::THRESH_BINARY_INV);
        cv::Mat enlarged;
        cv::resize(binary, enlarged, cv::Size(binary.cols * 2, binary.rows * 2), 0, 0,
                   cv::INTER_CUBIC);
        // A caller's `ocr` replaces the default runner and gets the same enlarged image.
        const auto tsv = ocr ? ocr(enlarged, "7") : ocr_helper::run_ocr(enlarged, "7");
        if (!tsv)
            return std::nullopt;
        return reset_countdown_from_tsv(*tsv);
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

}  // namespace corvane::guild_rewards

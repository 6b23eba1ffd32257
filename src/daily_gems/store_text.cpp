/*
 * Turns a small grey crop into a countdown in seconds or a gem amount: the crop is resized toward
 * a height of 100 pixels, given to OCR as one line, and the words that come back are filtered by
 * confidence and parsed. A countdown fails on a single weak word but gets a second, binarised
 * attempt; an amount passes over weak words and has one attempt. An empty crop or an OpenCV
 * exception gives no value.
 */
#include "daily_gems/store_text.hpp"

#include <algorithm>
#include <string>

#include <opencv2/imgproc.hpp>

#include "common/text.hpp"
#include "guild_rewards/duration.hpp"
#include "guild_rewards/tsv_rows.hpp"
#include "ocr_helper/ocr_runner.hpp"

namespace corvane::daily_gems {

namespace {

constexpr double countdown_confidence = 50.0;
constexpr double amount_confidence = 70.0;
constexpr std::int64_t largest_amount = 1'000'000;
constexpr std::string_view times_sign = "\xC3\x97";  // U+00D7 MULTIPLICATION SIGN in UTF-8

bool ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A crop 20 pixels high gives 100 / 20 = 5, cut to 3 for a countdown and to 4 for an amount; one
// of 400 gives 0.25, raised to 0.5 and 1. Heights under 2 count as 1, so zero is never a divisor.
double scale_for(int height, double low, double high) {
    const double r = height < 2 ? 1.0 : static_cast<double>(height);
    return std::clamp(100.0 / r, low, high);
}

std::optional<std::string> read_line(const cv::Mat& image, double scale,
                                     const vision::OcrFunction& ocr) {
    cv::Mat enlarged;
    cv::resize(image, enlarged, cv::Size(), scale, scale, cv::INTER_CUBIC);
    auto tsv = ocr ? ocr(enlarged, "7") : ocr_helper::run_ocr(enlarged, "7");
    if (!tsv)
        return std::nullopt;
    return std::move(*tsv);
}

}  // namespace

double countdown_scale(int height) {
    return scale_for(height, 0.5, 3.0);
}

double gem_amount_scale(int height) {
    return scale_for(height, 1.0, 4.0);
}

std::optional<std::uint64_t> countdown_from_tsv(std::string_view tsv, std::uint64_t cap) {
    std::string text;
    for (const auto& row : guild_rewards::word_rows(tsv)) {
        // Negating >= refuses a NaN confidence as well, which a plain < would let through.
        if (!row.conf || !(*row.conf >= countdown_confidence))
            return std::nullopt;
        text.append(row.text);
    }
    std::erase_if(text, ascii_space);
    if (text.empty())
        return std::nullopt;
    return guild_rewards::parse_countdown(text, cap > daily_countdown_cap, cap);
}

std::optional<std::int64_t> gem_amount_from_tsv(std::string_view tsv) {
    std::optional<std::int64_t> kept;
    int count = 0;
    for (const auto& row : guild_rewards::word_rows(tsv)) {
        if (!row.conf || !(*row.conf >= amount_confidence))
            continue;
        std::string_view text = row.text;
        // Strips a whole run of leading signs, so "xX50" leaves "50". The UTF-8 sign is two bytes
        // long and is removed as one.
        while (true) {
            if (text.starts_with('x') || text.starts_with('X')) {
                text.remove_prefix(1);
            } else if (text.starts_with(times_sign)) {
                text.remove_prefix(times_sign.size());
            } else {
                break;
            }
        }
        const auto value = common::parse_i64(text);
        if (!value || *value < 1 || *value > largest_amount)
            continue;
        kept = value;
        // Equal amounts are counted too: "50" read twice makes 2 and gives nothing.
        ++count;
    }
    if (count != 1)
        return std::nullopt;
    return kept;
}

std::optional<std::uint64_t> read_store_countdown(const cv::Mat& image, std::uint64_t cap,
                                                  const vision::OcrFunction& ocr) {
    if (image.empty())
        return std::nullopt;
    try {
        const double scale = countdown_scale(image.rows);
        // A failed OCR call and a text that does not parse both lead on to the binarised attempt.
        if (const auto tsv = read_line(image, scale, ocr)) {
            if (const auto secs = countdown_from_tsv(*tsv, cap))
                return secs;
        }
        cv::Mat binary;
        cv::threshold(image, binary, 170.0, 255.0, cv::THRESH_BINARY_INV);
        if (const auto tsv = read_line(binary, scale, ocr))
            return countdown_from_tsv(*tsv, cap);
    } catch (const cv::Exception&) {
    }
    return std::nullopt;
}

std::optional<std::int64_t> read_gem_amount(const cv::Mat& image, const vision::OcrFunction& ocr) {
    if (image.empty())
        return std::nullopt;
    try {
        if (const auto tsv = read_line(image, gem_amount_scale(image.rows), ocr))
            return gem_amount_from_tsv(*tsv);
    } catch (const cv::Exception&) {
    }
    return std::nullopt;
}

}  // namespace corvane::daily_gems

#pragma once
// The two texts of the store: an offer's countdown and a gem amount, each read from a crop of the
// grey frame as one line.

#include <cstdint>
#include <optional>
#include <string_view>

#include <opencv2/core.hpp>

#include "vision/region_ocr.hpp"

namespace corvane::daily_gems {

inline constexpr std::uint64_t daily_countdown_cap = 172'800;
inline constexpr std::uint64_t website_countdown_cap = 604'800;

// The countdown of the crop, from 1 to `cap` seconds, days allowed only when the cap is over two
// days. Read as it is, then once more binarised at 170 (light text dark); every word of an attempt
// must have confidence 50 or more. `ocr` is run_ocr when empty.
std::optional<std::uint64_t> read_store_countdown(const cv::Mat& image, std::uint64_t cap,
                                                  const vision::OcrFunction& ocr = {});

// The one gem amount of the crop ("x50", "×50", "+50"), from 1 to 1,000,000; rows below
// confidence 70 are skipped, and two readable amounts give nothing.
std::optional<std::int64_t> read_gem_amount(const cv::Mat& image,
                                            const vision::OcrFunction& ocr = {});

// The walks over one OCR answer that the two readers run.
std::optional<std::uint64_t> countdown_from_tsv(std::string_view tsv, std::uint64_t cap);
std::optional<std::int64_t> gem_amount_from_tsv(std::string_view tsv);

// The enlargement of a crop this high for each reader.
double countdown_scale(int height);
double gem_amount_scale(int height);

}  // namespace corvane::daily_gems

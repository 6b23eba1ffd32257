#pragma once
// The guild's reset line ("Reset in 2d3h") read from one strip of the grey frame, where the guild
// reader expects it when its general reading of the page did not give it. The event observers use
// it too.

#include <cstdint>
#include <optional>
#include <string_view>

#include <opencv2/core.hpp>

#include "common/geometry.hpp"
#include "vision/region_ocr.hpp"

namespace corvane::guild_rewards {

// The seconds of the strip's "Reset in <countdown>" line: the strip binarised (pixels at or below
// 80 white, the rest black), doubled in size, read as one line; every word must have confidence 50
// or more. Nothing on any failure.
std::optional<std::uint64_t> ocr_region_words(const cv::Mat& grey, const common::Bounds& rect,
                                              const vision::OcrFunction& ocr = {});

// The countdown of the word rows of one OCR answer (the walk that ocr_region_words runs).
std::optional<std::uint64_t> reset_countdown_from_tsv(std::string_view tsv);

}  // namespace corvane::guild_rewards

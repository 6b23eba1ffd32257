#pragma once
// Questions the screen readers ask about rectangles of a frame: is this template there and lit,
// how many copies of an icon are in this column, has this panel changed. Nothing here reports an
// error: a failure or a rectangle outside the frame reads as no target (or false).

#include <cstdint>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "common/geometry.hpp"
#include "common/target.hpp"
#include "vision/scale_cache.hpp"

namespace corvane::vision {

// The template searched inside `rect` through its scale cache; the answer is in frame pixels.
std::optional<common::Target> match_in_rect(ScreenTemplate& templ, const cv::Mat& frame,
                                            const common::Bounds& rect, double threshold);

// As match_in_rect, but a hit must reach 0.94 (directly or after a 17-step scale refinement
// around it) and its box must be bright at `level`, so a greyed-out button is not taken.
std::optional<common::Target> match_in_rect_checked(ScreenTemplate& templ, const cv::Mat& frame,
                                                    const common::Bounds& rect, double threshold,
                                                    std::uint8_t level);

// At least (width x height) / 25 pixels of the rect are `level` or brighter.
bool bright_region(const cv::Mat& frame, const common::Bounds& rect, std::uint8_t level);

std::optional<common::Target> match_bright80(ScreenTemplate& templ, const cv::Mat& frame,
                                             const common::Bounds& rect);
std::optional<common::Target> match_bright_level(ScreenTemplate& templ, const cv::Mat& frame,
                                                 const common::Bounds& rect, std::uint8_t level,
                                                 double threshold);
std::optional<common::Target> match_bright200(ScreenTemplate& templ, const cv::Mat& frame);
std::optional<common::Target> match_bright200_rect(ScreenTemplate& templ, const cv::Mat& frame,
                                                   const common::Bounds& rect);

// Every lit copy of the template in the rect (at most 24 rounds), top to bottom.
std::vector<common::Target> find_all_templates(ScreenTemplate& templ, const cv::Mat& frame,
                                               const common::Bounds& rect);

// FNV-1a over a 24 x 24 grid of light/dark samples: equal values mean the panel's pattern did
// not change. Samples outside the frame read as dark.
std::uint64_t region_fingerprint(const cv::Mat& frame, const common::Bounds& rect);

}  // namespace corvane::vision

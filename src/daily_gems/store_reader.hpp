#pragma once
// The store reader of the daily free gems: the cart button outside the store, the gem reward
// popup, and inside the store its content area, the daily free offer or its countdown, and the
// website gift offer or its countdown.

#include <optional>

#include <opencv2/core.hpp>

#include "daily_gems/records.hpp"
#include "daily_gems/store_templates.hpp"
#include "missions/missions_reader.hpp"
#include "vision/region_ocr.hpp"

namespace corvane::daily_gems {

// Reads the frame under the store set's lock; a frame wider than 720 pixels is read at width 720
// and its boxes scaled back (a miss there is final). `ocr` reads the amounts and countdowns
// (run_ocr when empty).
std::optional<StoreScreen> read_store_screen(const cv::Mat& colour, const cv::Mat& grey,
                                             const missions::Detections& detections = std::nullopt,
                                             const vision::OcrFunction& ocr = {});

// One reading over a template set the caller holds, on the frames as given.
std::optional<StoreScreen> analyse_store_screen(StoreTemplates& templates, const cv::Mat& colour,
                                                const cv::Mat& grey,
                                                const missions::Detections& detections,
                                                const vision::OcrFunction& ocr);

// The first of two optional templates found over the whole frame (match_in_rect_checked at 0.85
// and level 200); the second is searched only when the first is absent or misses.
std::optional<common::Target> first_template_match(std::optional<vision::ScreenTemplate>& first,
                                                   std::optional<vision::ScreenTemplate>& second,
                                                   const cv::Mat& grey);

}  // namespace corvane::daily_gems

#pragma once
// The missions reader: in one frame, the side menu and its missions entry, a settings or disclaimer
// overlay's close control, a reward popup's skip control, and the missions screen with its daily
// list, completed count and weekly reward ribbon.
//
// The missions unit also holds what every screen reader shares: the template sets and their locks
// (detector_lock.hpp: a lock a failed reader left is taken over by the next), frame scaling to
// width 720, rectangle arithmetic and box tests.

#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "missions/missions_templates.hpp"
#include "missions/records.hpp"
#include "vision/model_detection.hpp"
#include "vision/region_ocr.hpp"

namespace corvane::missions {

using Detections = std::optional<std::vector<vision::ModelDetection>>;

// The menu and the overlay only, with the entry reader's instance; never reads text.
std::optional<MissionsScreen> read_missions_entry(const cv::Mat& colour, const cv::Mat& grey,
                                                  const Detections& detections = std::nullopt);

// The menu and the overlay, and when neither shows, the missions screen; with the full reader's
// instance. `ocr` reads the completed count and the milestone numbers (run_ocr when empty).
std::optional<MissionsScreen> read_missions_screen(const cv::Mat& colour, const cv::Mat& grey,
                                                   const Detections& detections = std::nullopt,
                                                   const vision::OcrFunction& ocr = {});

// The menu and overlay tests over a template set the caller holds.
std::optional<MissionsScreen> find_missions_entry(MissionsTemplates& templates,
                                                  const cv::Mat& colour, const cv::Mat& grey,
                                                  const Detections& detections);

}  // namespace corvane::missions

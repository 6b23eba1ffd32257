#pragma once
// The workshop-recognition worker's step: the cached read while the panel's part of the frame is
// unchanged, else a full read that refills the cache; the closed-panel tab search; and the rows'
// names condensed into one comparable text.

#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "common/result.hpp"
#include "workshop/read_cache.hpp"
#include "workshop/read_context.hpp"
#include "workshop/records.hpp"

namespace corvane::workshop {

common::Result<WorkshopPanel> workshop_recognition_step(WorkshopReadCache& cache,
                                                        const cv::Mat& frame);
common::Result<WorkshopPanel> workshop_recognition_step(WorkshopReadCache& cache,
                                                        const cv::Mat& frame,
                                                        const WorkshopReadContext& context);

// The three tab centres when the tabs are on screen in order and no open panel's header bar lies
// between the middle of the screen and them; nothing otherwise (never an error).
std::optional<TabPoints> find_closed_workshop_tabs(const cv::Mat& frame);
std::optional<TabPoints> find_closed_workshop_tabs(const cv::Mat& frame,
                                                   const WorkshopReadContext& context);

// The rows' name keys joined with "|" ("damage|attackspeed"); "" without rows.
std::string workshop_rows_text(const WorkshopPanel& panel);

}  // namespace corvane::workshop

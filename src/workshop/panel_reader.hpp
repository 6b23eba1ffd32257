#pragma once
// The in-run workshop panel read from one BGR frame: the tab icons, the coloured header bar with
// the category's name, the card outlines between them, and per card its name, value, price and
// button; or a short text that says why no panel was read. Keeps no state, sends no input.

#include <cstdint>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "common/geometry.hpp"
#include "common/result.hpp"
#include "vision/template_match.hpp"
#include "workshop/read_context.hpp"
#include "workshop/records.hpp"

namespace corvane::workshop {

struct PanelRead {
    WorkshopPanel panel;
    std::int32_t header_top = 0;  // the frame row where the header bar begins
};

// Through the process-wide context (templates read once, run_ocr).
common::Result<PanelRead> read_workshop_panel(const cv::Mat& frame);
common::Result<PanelRead> read_workshop_panel(const cv::Mat& frame,
                                              const WorkshopReadContext& context);

// The tab icon's centre crop searched in the frame's grey lower half at the scales of
// `width_ratio`; the match is in the lower half's pixels. The three icons search one halved
// lower half, so its half-size copy and spectra are made once.
std::optional<vision::TemplateMatch> match_tab_icon(const vision::HalvedImage& grey_lower_half,
                                                    const cv::Mat& icon, double width_ratio);

// Of candidate card outlines, the largest first, those whose top-left corner does not lie within
// width/30 and height/30 (both strictly) of an outline accepted before; sorted by y, then x.
std::vector<common::Bounds> accept_card_outlines(std::vector<common::Bounds> candidates, int width,
                                                 int height);

}  // namespace corvane::workshop

#pragma once
// The event-missions observer's last stage: the quest rows of the list on the missions tab, each
// with its key text, its tier and, when a reward can be collected, the claim button with the
// medals it pays. The whole list is read by OCR once; an area is read again on its own only for
// claim digits that did not parse.

#include <cstdint>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "common/geometry.hpp"
#include "game_controls/event_missions_templates.hpp"
#include "game_controls/event_text.hpp"
#include "game_state/event_missions_screen.hpp"
#include "vision/region_ocr.hpp"

namespace corvane::game_controls {

// Completes the record from the list inside `viewport` (full width) with the tab height `th`:
// `viewport` narrowed to the rows found, `quests` top to bottom and, when a quest was read,
// `layout` its quest_layout (else the record's layout stays).
void read_quest_rows(game_state::EventMissionsScreen& screen, const cv::Mat& grey,
                     const common::Bounds& viewport, std::int32_t th,
                     EventMissionsTemplates& templates, const vision::OcrFunction& ocr = {});

// The bright outlined boxes of the viewport (threshold 195, outer contours) at least 12·th wide,
// 4·th to 9·th high and more than th/8 away from the viewport's top and bottom, in frame pixels and
// contour order; none when an image operation fails.
std::vector<common::Bounds> find_quest_rows(const cv::Mat& grey, const common::Bounds& viewport,
                                            std::int32_t th);

// `parsed` when present; else the tier mark matched at the row's right end (0.94/200), the best
// score winning and equal scores going to the higher tier, as that tier of 3.
std::optional<QuestTier> tier_from_templates(const std::optional<QuestTier>& parsed,
                                             EventMissionsTemplates& templates, const cv::Mat& grey,
                                             const common::Bounds& row, std::int32_t th);

// `parsed` when present; else the digits area read on its own (page mode "7"), its words joined
// and given to parse_medal_count.
std::optional<std::uint64_t> medal_digits_fallback(const std::optional<std::uint64_t>& parsed,
                                                   const cv::Mat& grey,
                                                   const common::Bounds& digits_area,
                                                   const vision::OcrFunction& ocr = {});

}  // namespace corvane::game_controls

#pragma once
// The guild reader: the guild entry in the open side menu, and the guild screen with its tabs, the
// selected page, the contribution score, the reset countdown and the contribution chests.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "guild_rewards/guild_templates.hpp"
#include "guild_rewards/records.hpp"
#include "missions/missions_reader.hpp"
#include "missions/records.hpp"
#include "vision/region_ocr.hpp"

namespace corvane::guild_rewards {

// Reads the frame, `hint` being the missions reader's record of the same frame. A portrait frame
// wider than 720 pixels is read at width 720 first (its boxes scaled back), then at full size when
// that finds nothing. `ocr` reads the members page's texts (run_ocr when empty).
std::optional<GuildScreen> read_guild_screen(
    const cv::Mat& colour, const cv::Mat& grey,
    const std::optional<missions::MissionsScreen>& hint = std::nullopt,
    const missions::Detections& detections = std::nullopt, const vision::OcrFunction& ocr = {});

// One reading over a template set the caller holds, on the frames as given.
std::optional<GuildScreen> observe_guild_screen(GuildTemplates& templates, const cv::Mat& colour,
                                                const cv::Mat& grey,
                                                const std::optional<missions::MissionsScreen>& hint,
                                                const missions::Detections& detections,
                                                const vision::OcrFunction& ocr);

// The contribution score of the members band's text (lower-cased): the number that is the whole
// rest after the first "contribution" and any ":" after it.
std::optional<std::uint32_t> contribution_from_text(std::string_view text);

// The reset countdown of the band's text: after the first "resetin", up to a "total".
std::optional<std::uint64_t> reset_from_text(std::string_view text);

}  // namespace corvane::guild_rewards

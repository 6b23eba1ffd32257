#pragma once
// List routines of the guild reader: the milestone label regions under the chest hits, and the
// contribution band's words joined into one text.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/geometry.hpp"
#include "common/target.hpp"
#include "vision/ocr_words.hpp"

namespace corvane::guild_rewards {

// One label region per hit, first for the available-chest hits, then for the check-mark hits,
// each clamped to the W x H frame; hits whose region comes out empty give none.
std::vector<common::Bounds> guild_value_regions(std::span<const common::Target> available,
                                                std::span<const common::Target> checked,
                                                std::int32_t frame_width,
                                                std::int32_t frame_height);

// The words' texts in list order with nothing between them.
std::string join_word_texts(std::span<const vision::OcrWord> words);

}  // namespace corvane::guild_rewards

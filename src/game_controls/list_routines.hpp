#pragma once
// The list steps of the game controls' readers, each a pure function that keeps its input's order:
// template hits over several regions, the quest-row test over a strip's contours, the words
// centred in a region, the joined texts of OCR words and the template names of a control registry
// entry.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "common/geometry.hpp"
#include "common/target.hpp"
#include "json/value.hpp"
#include "vision/ocr_words.hpp"
#include "vision/scale_cache.hpp"

namespace corvane::game_controls {

// vision::find_all_templates in each region in turn: the first region's hits, then the second's.
std::vector<common::Target> template_hits_in_regions(vision::ScreenTemplate& templ,
                                                     const cv::Mat& grey,
                                                     std::span<const common::Bounds> regions);

// The bounding boxes of the contours (in contour order) that pass the quest-row test with unit
// `u`: at least 12·u wide, 4·u to 9·u high, top above u / 8 and bottom below the strip's height
// less u / 8; moved by the strip's origin into frame pixels.
std::vector<common::Bounds> quest_row_boxes(std::span<const std::vector<cv::Point>> contours,
                                            const common::Bounds& strip, std::int32_t u);

// The texts (copies, empty ones too) of the words whose centre, moved by the offset, lies in the
// region: left and top edges in, right and bottom edges out.
std::vector<std::string> word_texts_centred_in(std::span<const vision::OcrWord> words,
                                               std::int32_t offset_x, std::int32_t offset_y,
                                               const common::Bounds& region);

// The words' texts joined with nothing between them.
std::string concat_word_texts(std::span<const vision::OcrWord> words);

// A registry entry's template file names: the text items of "templates" when it is an array, else
// "template" when it is a text, else none.
std::vector<std::string> action_template_names(const json::Value& action);

}  // namespace corvane::game_controls

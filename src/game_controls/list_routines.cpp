/*
 * Small list helpers without shared state, used by the medal and quest readers and for control
 * registry entries. For a quest list, contours become row boxes, template hits are gathered from
 * parts of those rows, and OCR words are assigned to areas by their centres. Boxes from contours
 * and OCR are relative to a crop, so the helpers add the crop's origin before they return or
 * compare them.
 */
#include "game_controls/list_routines.hpp"

#include <algorithm>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "vision/region_tests.hpp"

namespace corvane::game_controls {
namespace {

// Clamps before narrowing, so an out-of-range sum ends at the nearest limit instead of wrapping.
std::int32_t held_to_i32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::vector<common::Target> template_hits_in_regions(vision::ScreenTemplate& templ,
                                                     const cv::Mat& grey,
                                                     std::span<const common::Bounds> regions) {
    std::vector<common::Target> hits;
    // Hits are appended as found and not compared across regions, so overlapping regions may
    // return the same place twice.
    for (const auto& region : regions) {
        const auto found = vision::find_all_templates(templ, grey, region);
        hits.insert(hits.end(), found.begin(), found.end());
    }
    return hits;
}

std::vector<common::Bounds> quest_row_boxes(std::span<const std::vector<cv::Point>> contours,
                                            const common::Bounds& strip, std::int32_t u) {
    const std::int64_t t = u;
    std::vector<common::Bounds> rows;
    for (const auto& contour : contours) {
        const cv::Rect box = cv::boundingRect(contour);
        const std::int64_t top = box.y;
        const std::int64_t bottom = top + box.height;
        // With u = 40 a row is at least 480 wide and 160 to 360 high, its top beyond 5 and its
        // bottom more than 5 above the strip's end. The strict edge tests drop rows that touch the
        // strip's border and may be scrolled partly out of view. The 64-bit unit keeps 12 * t from
        // overflowing.
        if (box.width >= 12 * t && box.height >= 4 * t && box.height <= 9 * t && top > t / 8 &&
            bottom < strip.height - t / 8) {
            rows.push_back(common::Bounds{held_to_i32(std::int64_t{strip.x} + box.x),
                                          held_to_i32(std::int64_t{strip.y} + box.y), box.width,
                                          box.height});
        }
    }
    return rows;
}

std::vector<std::string> word_texts_centred_in(std::span<const vision::OcrWord> words,
                                               std::int32_t offset_x, std::int32_t offset_y,
                                               const common::Bounds& region) {
    std::vector<std::string> texts;
    for (const auto& word : words) {
        // Halves round down: offset 100, left 10 and width 5 put the centre at 112. A region from
        // 100 with width 12 ends before 112, so the word belongs to the region that starts there;
        // adjoining regions never share a word.
        const std::int64_t cx = std::int64_t{offset_x} + word.left + word.width / 2;
        const std::int64_t cy = std::int64_t{offset_y} + word.top + word.height / 2;
        if (cx >= region.x && cx < std::int64_t{region.x} + region.width && cy >= region.y &&
            cy < std::int64_t{region.y} + region.height) {
            texts.push_back(word.text);
        }
    }
    return texts;
}

// Lets a number that OCR split in two be parsed whole: "1," and "250" become "1,250", where a
// blank between them would make parse_medal_count refuse it.
std::string concat_word_texts(std::span<const vision::OcrWord> words) {
    std::string text;
    for (const auto& word : words)
        text += word.text;
    return text;
}

std::vector<std::string> action_template_names(const json::Value& action) {
    std::vector<std::string> names;
    if (!action.is_object())
        return names;
    const auto templates = action.find("templates");
    // An array decides alone, even when it is empty or holds no text; "template" is then not
    // looked at.
    if (templates != action.end() && templates->is_array()) {
        for (const auto& item : *templates) {
            if (item.is_string())
                names.push_back(item.get<std::string>());
        }
        return names;
    }
    const auto single = action.find("template");
    if (single != action.end() && single->is_string())
        names.push_back(single->get<std::string>());
    return names;
}

}  // namespace corvane::game_controls

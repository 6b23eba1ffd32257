/*
 * Works out where the milestone label below a chest hit lies, and joins OCR words into one string.
 * Each rectangle comes from the hit's centre and size, with one set of proportions for available
 * chests and another for check marks, and is then clipped to the frame. A hit can drop out there,
 * so positions in the result need not match positions in the input.
 */
#include "guild_rewards/guild_lists.hpp"

#include <algorithm>

namespace corvane::guild_rewards {

namespace {

// The region from (left, top0) to (right, bottom) after the clamps both hit kinds share.
void push_region(std::vector<common::Bounds>& regions, std::int64_t left, std::int64_t top0,
                 std::int64_t right, std::int64_t bottom, std::int64_t w, std::int64_t h) {
    if (left < 1)
        left = 0;
    const std::int64_t top = top0 < 1 ? 0 : top0;
    right = std::min(right, w);
    bottom = std::min(bottom, h);
    // A region wholly outside the frame has crossed or equal edges after the clamps.
    if (right <= left || bottom <= top)
        return;
    regions.push_back(common::Bounds{
        static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
        static_cast<std::int32_t>(right - left), static_cast<std::int32_t>(bottom - top)});
}

}  // namespace

std::vector<common::Bounds> guild_value_regions(std::span<const common::Target> available,
                                                std::span<const common::Target> checked,
                                                std::int32_t frame_width,
                                                std::int32_t frame_height) {
    std::vector<common::Bounds> regions;
    regions.reserve(4);
    for (const auto& hit : available) {
        // Widened to 64 bits so that products such as 3 * w cannot overflow.
        const std::int64_t x = hit.bounds.x;
        const std::int64_t y = hit.bounds.y;
        const std::int64_t w = hit.bounds.width;
        const std::int64_t h = hit.bounds.height;
        // A hit at (100, 600) of 120 x 120 has cx 160 and top0 716, giving x 70 to 150 and y 716
        // to 756.
        const std::int64_t cx = x + w / 2;
        const std::int64_t top0 = y + h - h / 30;
        push_region(regions, cx - (3 * w) / 4, top0, cx - w / 12, top0 + h / 3, frame_width,
                    frame_height);
    }
    for (const auto& hit : checked) {
        const std::int64_t x = hit.bounds.x;
        const std::int64_t y = hit.bounds.y;
        const std::int64_t w = hit.bounds.width;
        const std::int64_t h = hit.bounds.height;
        // A check mark at (100, 600) of 60 x 40 has cx 130 and top0 660, giving x 40 to 120 and y
        // 660 to 690.
        const std::int64_t cx = x + w / 2;
        const std::int64_t top0 = y + (3 * h) / 2;
        push_region(regions, cx - (3 * w) / 2, top0, cx - w / 6, top0 + (3 * h) / 4, frame_width,
                    frame_height);
    }
    return regions;
}

std::string join_word_texts(std::span<const vision::OcrWord> words) {
    std::string text;
    for (const auto& word : words)
        text += word.text;
    return text;
}

}  // namespace corvane::guild_rewards

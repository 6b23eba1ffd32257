/*
 * Decides whether a ring of a given colour runs around a box by sampling four strips over its
 * edges, away from the corners, and counting the pixels that meet the caller's rule. The box is
 * turned into strips first, then each strip is scored on its own, and one weak side rejects the
 * whole box. Nothing is kept between calls.
 */
#include "game_controls/ring_test.hpp"

#include <algorithm>

namespace corvane::game_controls {
namespace {

// Rows [top, bottom) by columns [left, right), in 64 bits so no box overflows.
struct Strip {
    std::int64_t top;
    std::int64_t bottom;
    std::int64_t left;
    std::int64_t right;
};

bool strip_passes(const cv::Mat& colour, const Strip& strip, RingRule rule) {
    const std::int64_t rows = std::max<std::int64_t>(strip.bottom - strip.top, 0);
    const std::int64_t cols = std::max<std::int64_t>(strip.right - strip.left, 0);
    const std::int64_t area = rows * cols;
    if (area == 0)
        return true;
    std::int64_t meeting = 0;
    if (colour.type() == CV_8UC3) {
        // Clipped so that the row pointer and column index stay inside the image; area above keeps
        // the unclipped size.
        const std::int64_t top = std::max<std::int64_t>(strip.top, 0);
        const std::int64_t bottom = std::min<std::int64_t>(strip.bottom, colour.rows);
        const std::int64_t left = std::max<std::int64_t>(strip.left, 0);
        const std::int64_t right = std::min<std::int64_t>(strip.right, colour.cols);
        for (std::int64_t y = top; y < bottom; ++y) {
            const auto* row = colour.ptr<cv::Vec3b>(static_cast<int>(y));
            for (std::int64_t x = left; x < right; ++x) {
                const cv::Vec3b& pixel = row[x];
                if (rule(pixel[0], pixel[1], pixel[2]))
                    ++meeting;
            }
        }
    }
    // Whole numbers keep the fifth exact: a strip of 14 by 60 has area 840 and passes from 168
    // meeting pixels, as 168 * 5 is 840.
    return meeting * 5 >= area;
}

}  // namespace

bool green_rule(std::uint8_t blue, std::uint8_t green, std::uint8_t) {
    // At green 181 blue may reach 139, since 1810 exceeds 13 * 139 = 1807.
    return green >= 181 && 10 * int{green} > 13 * int{blue};
}

bool pink_rule(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    // At red 181 green may reach 150 (1810 against 1800); 151 gives 1812 and fails.
    return red >= 181 && blue >= 111 && 10 * int{red} > 12 * int{green};
}

bool ring_colour_test(const cv::Mat& colour, const common::Bounds& box, RingRule rule) {
    const std::int64_t x = box.x;
    const std::int64_t y = box.y;
    const std::int64_t w = box.width;
    const std::int64_t h = box.height;
    // For a box 100 wide and 120 high, m is 10 and t is 2, so the top strip covers rows y - 2 to y
    // + 12 and columns x + 20 to x + 80.
    const std::int64_t m = std::max<std::int64_t>(h / 12, 2);
    const std::int64_t t = std::max<std::int64_t>(m / 4, 1);
    const std::int64_t col0 = x + w / 5;
    const std::int64_t col1 = col0 + 3 * w / 5;
    const std::int64_t row0 = y + h / 5;
    const std::int64_t row1 = row0 + 3 * h / 5;
    const Strip strips[] = {
        {y - t, y + m + t, col0, col1},
        {y + h - m - t, y + h + t, col0, col1},
        {row0, row1, x - t, x + m + t},
        {row0, row1, x + w - m - t, x + w + t},
    };
    for (const Strip& strip : strips)
        if (!strip_passes(colour, strip, rule))
            return false;
    return true;
}

}  // namespace corvane::game_controls

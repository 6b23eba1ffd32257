#pragma once
// Whether a button wears its coloured "ready" ring: four strips along the box's edges, each of
// which must have at least a fifth of its pixels meet the colour rule. Pure, on the BGR frame.

#include <cstdint>

#include <opencv2/core.hpp>

#include "common/geometry.hpp"

namespace corvane::game_controls {

// Whether one pixel meets a ring's colour.
using RingRule = bool (*)(std::uint8_t blue, std::uint8_t green, std::uint8_t red);

// The nuke's: green at least 181 and 10 green > 13 blue.
bool green_rule(std::uint8_t blue, std::uint8_t green, std::uint8_t red);
// Demon Mode's: red at least 181, blue at least 111 and 10 red > 12 green.
bool pink_rule(std::uint8_t blue, std::uint8_t green, std::uint8_t red);

// With m = h / 12 (at least 2) and t = m / 4 (at least 1): the top strip is rows y - t to
// y + m + t and columns x + w / 5 over 3w / 5, the bottom one rows y + h - m - t to y + h + t, the
// left and right ones alike on the columns; tested top, bottom, left, right, stopping at the first
// that fails. A pixel outside the frame does not meet the rule but counts in its strip's area; a
// strip without rows or columns passes. An image that is not 8-bit BGR passes no strip with area.
bool ring_colour_test(const cv::Mat& colour, const common::Bounds& box, RingRule rule);

}  // namespace corvane::game_controls

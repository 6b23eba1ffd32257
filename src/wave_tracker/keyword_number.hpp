#pragma once
// The numbers of the wave line's OCR text: the first "<keyword> <digits>" whose value is in range.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace corvane::wave_tracker {

// "vwave" and "vvave" are Tesseract's frequent misreadings of "Wave" in the HUD's font.
inline constexpr std::array<std::string_view, 3> wave_keywords = {"vwave", "vvave", "wave"};
inline constexpr std::int64_t wave_limit = 1'000'000;
inline constexpr std::array<std::string_view, 1> tier_keywords = {"tier"};
inline constexpr std::int64_t tier_limit = 100;

// Walks the text (ASCII letters lower-cased) for a lower-case keyword that begins a word, then
// skips Unicode white space and takes the leading run of ASCII digits and commas (commas
// dropped). The first such number from 1 to `limit` that fits in i64 is the answer; a keyword
// that gives none lets the walk go on.
std::optional<std::int64_t> parse_keyword_number(std::string_view text,
                                                 std::span<const std::string_view> keywords,
                                                 std::int64_t limit);

}  // namespace corvane::wave_tracker

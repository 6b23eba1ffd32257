// parse_keyword_number over OCR texts of the wave line, with the wave and the tier keywords.

#include "wave_tracker/keyword_number.hpp"

#include <gtest/gtest.h>

namespace corvane::wave_tracker {
namespace {

using I64 = std::optional<std::int64_t>;

TEST(ParseKeywordNumber, WaveAndTierTexts) {
    struct Case {
        const char* text;
        I64 wave;
        I64 tier;
    };
    const Case cases[] = {
        {"Wave 1,234", 1234, std::nullopt},
        {"vwave 87", 87, std::nullopt},
        {"VVAVE 12", 12, std::nullopt},
        {"Wave1234", 1234, std::nullopt},
        {"wave\u00a05", 5, std::nullopt},  // U+00A0 is Unicode white space
        {"wave\u3000\t 6", 6, std::nullopt},
        {"Wave 1,2,3", 123, std::nullopt},
        {"Tier 12", std::nullopt, 12},
        {"Tier 100 Wave 1000000", 1000000, 100},
        {"Wave 0", std::nullopt, std::nullopt},
        {"Waves 5", std::nullopt, std::nullopt},
        {"WAVE\n1,000,001", std::nullopt, std::nullopt},
        {"Tier 0", std::nullopt, std::nullopt},
        {"Tier 101", std::nullopt, std::nullopt},
        {"Frontier 5", std::nullopt, std::nullopt},  // a letter before the keyword
        {"Wave 99999999999999999999", std::nullopt, std::nullopt},
        {"Wave \u200b5", std::nullopt, std::nullopt},  // U+200B is not white space
        {"Wave -5", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"Wave 0 then Wave 7", 7, std::nullopt},  // the walk goes on after a failed keyword
        {"Tier 12 Wave 1500", 1500, 12},
        {"1Wave 42 \xff", 42, std::nullopt},  // a digit before the keyword is no letter
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_keyword_number(c.text, wave_keywords, wave_limit), c.wave) << c.text;
        EXPECT_EQ(parse_keyword_number(c.text, tier_keywords, tier_limit), c.tier) << c.text;
    }
}

}  // namespace
}  // namespace corvane::wave_tracker

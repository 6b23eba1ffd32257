/*
 * Checks the helpers that turn lists into detector inputs: base sizes into pixel sizes, YAML items
 * into numbers, factors into resized templates. Unusable entries are dropped and the rest keep
 * their order. The tests share no state.
 */
#include "detector/list_routines.hpp"

#include <gtest/gtest.h>

#include "support/test_frames.hpp"

namespace corvane::detector {
namespace {

using resources::YamlValue;

TEST(CandidateSizes, SixRoundedSizesPerPositiveBase) {
    // The steps run from 0.96 to 1.16 by 0.04, so 50 gives 48 to 58. Repeats stay, sizes rounding
    // to 0 go (0.4), and 3e10 saturates at the int32 maximum.
    struct Case {
        std::vector<double> bases;
        std::vector<std::int32_t> sizes;
    } cases[] = {
        {{25.0}, {24, 25, 26, 27, 28, 29}},
        {{0.0}, {}},
        {{-10.0}, {}},
        {{1.0}, {1, 1, 1, 1, 1, 1}},
        {{0.4}, {}},
        {{3e10}, std::vector<std::int32_t>(6, 2147483647)},
        {{25.0, 0.0, 50.0}, {24, 25, 26, 27, 28, 29, 48, 50, 52, 54, 56, 58}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(candidate_sizes(c.bases), c.sizes) << c.bases.size();
    const double half[] = {12.5};
    EXPECT_EQ(candidate_sizes(half).at(1), 13);  // 12.5 x 1.0 rounds away from zero
}

TEST(YamlNumberList, KeepsNumbersInOrderAndSkipsTheRest) {
    // A tagged 4.5 still counts as a number, but the quoted '5' is a string.
    const auto doc =
        YamlValue::parse("[0.8, text, 1.2, 3, -1, true, ~, [2], {a: 1}, !tag 4.5, '5']");
    ASSERT_TRUE(doc);
    const auto items = doc->items();
    EXPECT_EQ(yaml_number_list(items), (std::vector<double>{0.8, 1.2, 3.0, -1.0, 4.5}));
    EXPECT_TRUE(yaml_number_list({}).empty());
}

TEST(ScaledTemplateVariants, OneCopyPerFactorThatResizes) {
    vision::TemplateEntry base;
    base.label = "battle stats";
    base.image = test::load_fixture("stats.png");
    base.width = base.image.cols;
    base.height = base.image.rows;
    // Factor 0.0 yields no copy, so copies[1] comes from 2.0: 90 wide becomes 180.
    const double factors[] = {0.5, 0.0, 2.0};
    const auto copies = scaled_template_variants(base, factors);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].width, 45);
    EXPECT_EQ(copies[1].width, 180);
    EXPECT_EQ(copies[1].label, "battle stats");
}

}  // namespace
}  // namespace corvane::detector

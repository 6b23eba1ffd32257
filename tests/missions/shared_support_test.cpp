/*
 * Exercises scaling, box selection and count parsing with inputs at the edges where a small change
 * in rounding or comparison would flip the result. The tests share no state: each feeds literal
 * values to one helper and compares what comes back.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "missions/box_predicates.hpp"
#include "missions/completed_count.hpp"
#include "missions/frame_scaling.hpp"

namespace corvane::missions {
namespace {

using common::Bounds;
using common::Target;

TEST(ScaleDetections, RoundsEachSideHalfAwayFromZeroAndKeepsTheRest) {
    const std::vector<vision::ModelDetection> in = {
        {"menu_button", 0.75f, 5, 10, 7, 3},
        {"claim_button", 0.5f, -5, -10, 0, 1},
        {"x", 0.25f, 2147483647, 0, 1, 1},
    };
    const auto out = scale_detections(in, 0.5, 3.0);
    ASSERT_EQ(out.size(), in.size());
    EXPECT_EQ(out[0].label, "menu_button");
    EXPECT_EQ(out[0].score, 0.75f);
    // x is 5 * 0.5 = 2.5 and goes to 3, w is 7 * 0.5 = 3.5 and goes to 4; y and h are multiplied
    // by 3.0 and need no rounding.
    EXPECT_EQ((Bounds{out[0].x, out[0].y, out[0].w, out[0].h}), (Bounds{3, 30, 4, 9}));
    EXPECT_EQ(out[1].label, "claim_button");
    // -5 * 0.5 = -2.5 goes to -3, where rounding half up would give -2.
    EXPECT_EQ((Bounds{out[1].x, out[1].y, out[1].w, out[1].h}), (Bounds{-3, -30, 0, 3}));
    // Beyond the i32 range the result saturates.
    EXPECT_EQ(scale_detections(in, 2.0, 1.0)[2].x, INT32_MAX);
    EXPECT_TRUE(scale_detections({}, 0.5, 0.5).empty());
}

TEST(WidthNormalisation, FactorsAreDoublesAndBoxesComeBack) {
    const auto norm = width_normalisation(1080, 2400);
    EXPECT_EQ(norm.working_height, 1600);
    EXPECT_DOUBLE_EQ(norm.sx(), 720.0 / 1080.0);
    EXPECT_DOUBLE_EQ(norm.sy(), 1600.0 / 2400.0);
    // The box is in the 720-wide working frame, so going back divides by 2/3: 100 becomes 150 and
    // 50 becomes 75.
    EXPECT_EQ(norm.scale_back(Bounds{100, 200, 50, 30}), (Bounds{150, 300, 75, 45}));
    EXPECT_EQ(norm.scale_back(Target{Bounds{100, 200, 50, 30}, 0.9}).confidence, 0.9);
    // (H * 720 + W / 2) / W: a landscape frame rounds to the nearest row.
    EXPECT_EQ(width_normalisation(1280, 720).working_height, 405);
    // (1080 * 720 + 1200) / 2400 is 324.5, and integer division drops the half.
    EXPECT_EQ(width_normalisation(2400, 1080).working_height, 324);
}

TEST(BoxInLowerPart, TopBelowTheMiddleLineAndWhollyInside) {
    const Bounds rect{0, 100, 200, 101};  // middle line at 100 + 50 = 150
    struct Case {
        const char* name;
        Bounds box;
        bool passes;
    } cases[] = {
        {"top on the middle line", {10, 150, 20, 20}, false},
        {"one pixel lower", {10, 151, 20, 20}, true},
        {"touching the bottom and right edges", {180, 181, 20, 20}, true},
        {"one pixel past the bottom", {10, 182, 20, 20}, false},
        {"spanning the whole rectangle", {0, 100, 200, 101}, false},
        {"left of the rectangle", {-1, 160, 20, 20}, false},
    };
    for (const auto& c : cases) {
        const std::vector<Target> boxes = {Target{c.box, 0.9}};
        EXPECT_EQ(box_in_lower_part(boxes, rect).has_value(), c.passes) << c.name;
    }
    // The first box has its top at 120, above the middle line. The other two both qualify, and the
    // earlier one wins though the later has the higher confidence.
    const std::vector<Target> several = {Target{{10, 120, 5, 5}, 0.1}, Target{{10, 160, 5, 5}, 0.2},
                                         Target{{20, 170, 5, 5}, 0.3}};
    const auto first = box_in_lower_part(several, rect);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->confidence, 0.2);
}

TEST(CompletedCount, LowerCasePrefixThenCountOfThirtyFive) {
    // The prefix may be left out but must be lower-case; spaces and one leading plus are accepted,
    // a minus is not. Counts from 0 to 1000 pass, so 1001 is refused, and the total must be
    // present and be 35.
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
        {"completed12/35", 12u},
        {"Completed 12/35", std::nullopt},
        {"12/30", std::nullopt},
        {"1001/35", std::nullopt},
        {"completed12", std::nullopt},
        {"1000/35", 1000u},
        {"completed +7 / 35", 7u},
        {"  completed0/35 ", 0u},
        {"completed-1/35", std::nullopt},
        {"completed12/35/35", std::nullopt},
        {"completed99999999999/35", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parse_completed_count(text), expected) << text;
}

}  // namespace
}  // namespace corvane::missions

/*
 * Checks how detections are picked by label and region and then ordered by score. A detection
 * counts by the centre of its box, so a box may reach over the region's edge.
 */
#include "vision/model_detection.hpp"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::vision {
namespace {

ModelDetection detection(std::string label, float score, int x, int y, int w, int h) {
    return ModelDetection{std::move(label), score, x, y, w, h};
}

TEST(LabelCandidatesIn, ExactLabelAndCentreInsideTheHalfOpenRegion) {
    const common::Bounds region{10, 10, 10, 10};
    struct Case {
        ModelDetection detection;
        bool kept;
    };
    // The region takes coordinates 10 to 19 on both axes. Half of an odd size is cut towards zero:
    // 10 + 5/2 is 12, and 14 - 5/2 is 12 too.
    const std::vector<Case> cases = {
        {detection("moving_gem", 0.9f, 10, 10, 0, 0), true},    // left and top edges are in
        {detection("moving_gem", 0.9f, 20, 10, 0, 0), false},   // right edge is out
        {detection("moving_gem", 0.9f, 10, 20, 0, 0), false},   // bottom edge is out
        {detection("moving_gem", 0.9f, 10, 12, 5, 0), true},    // width 5 at x 10: centre 12
        {detection("moving_gem", 0.9f, 14, 12, -5, 0), true},   // width -5 at x 14: centre 12
        {detection("moving_gem", 0.9f, 10, 12, -5, 0), false},  // width -5 at x 10: centre 8
        {detection("moving_gem ", 0.9f, 12, 12, 0, 0), false},
        {detection("Moving_gem", 0.9f, 12, 12, 0, 0), false},
    };
    for (const Case& c : cases) {
        const ModelDetection one[] = {c.detection};
        EXPECT_EQ(label_candidates_in(one, "moving_gem", region).size(), c.kept ? 1u : 0u)
            << "'" << c.detection.label << "' x " << c.detection.x << " w " << c.detection.w;
    }
}

TEST(FindLabelCandidates, StrongestFirstStablyWithNanOnTop) {
    // NaN compares false with every number, so a plain comparison gives sorting no consistent
    // order; the test fixes its place at the top.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<ModelDetection> detections = {
        detection("gem", 0.5f, 1, 1, 2, 2), detection("gem", 0.9f, 2, 2, 2, 2),
        detection("other", 1.0f, 3, 3, 2, 2), detection("gem", 0.5f, 4, 4, 2, 2),
        detection("gem", nan, 5, 5, 2, 2)};
    const std::vector<ModelCandidate> found =
        find_label_candidates(detections, "gem", common::Bounds{0, 0, 100, 100});
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].box.x, 5);
    EXPECT_EQ(found[1].box.x, 2);
    // Equal scores keep their input order, so x 1 stays before x 4.
    EXPECT_EQ(found[2].box.x, 1);
    EXPECT_EQ(found[3].box.x, 4);
    // The score is a widened float, and double(0.9f) is not equal to 0.9.
    EXPECT_EQ(found[1].score, double(0.9f));
    EXPECT_EQ(found[1].box, (common::Bounds{2, 2, 2, 2}));

    // The smaller region leaves out the NaN box, whose centre is at 6, so the 0.9 box with its
    // centre at 3 wins.
    const auto best = best_label_candidate(detections, "gem", common::Bounds{0, 0, 4, 4});
    ASSERT_TRUE(best.has_value());
    EXPECT_EQ(best->box.x, 2);
    EXPECT_FALSE(best_label_candidate(detections, "none", common::Bounds{0, 0, 100, 100}));
}

}  // namespace
}  // namespace corvane::vision

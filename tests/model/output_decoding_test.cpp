/*
 * Checks the path from raw model output to labelled detections, first step by step and then
 * through decode_detections as a whole. Scores are ranked into flat indices, the indices are
 * decoded into boxes in frame pixels, weak scores and cross-label overlaps are removed, and the
 * survivors get their label names. Several steps depend on the order left by an earlier one:
 * decoding stops at the first low score, and suppression expects stronger boxes first. The small
 * helpers build inputs and candidates so that each case shows just the numbers it is about.
 */
#include "model/output_decoding.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::model {
namespace {

constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();

// An index in order combines query and class as query * classes + class, and boxes holds four
// values per query: centre x, centre y, width and height as fractions of the frame. Callers nest
// this call inside decode_all, which keeps vectors built from braces alive during decoding even if
// Input merely refers to them.
ModelBoxDecoder::Input decoder_input(const std::vector<std::size_t>& order,
                                     const std::vector<float>& probabilities,
                                     const std::vector<float>& boxes, std::size_t classes,
                                     float scale = 1.0f) {
    ModelBoxDecoder::Input input;
    input.sorted_indices = order;
    input.probabilities = probabilities;
    input.boxes = boxes;
    input.class_count = classes;
    input.scale = scale;
    return input;
}

std::vector<RawCandidate> decode_all(const ModelBoxDecoder::Input& input) {
    ModelBoxDecoder decoder = decode_model_boxes(input);
    return collect_decoded_candidates(decoder);
}

RawCandidate box(std::size_t class_index, float score, double x, double y, double w, double h) {
    return RawCandidate{class_index, score, x, y, w, h};
}

// NaN ranks above every number, so index 1 comes first, followed by 0.9 at index 5 and the three
// 0.5 scores as 0, 2, 6. The total order also puts 0.0 above -0.0, giving 4 before 3; an ordinary
// comparison would call them equal and leave 3 before 4.
TEST(SortScoresDescending, UsesTheTotalOrderAndKeepsTiesInIndexOrder) {
    const std::vector<float> scores = {0.5f, nan_value, 0.5f, -0.0f, 0.0f, 0.9f, 0.5f};
    EXPECT_EQ(sort_scores_descending(scores), (std::vector<std::size_t>{1, 5, 0, 2, 6, 4, 3}));
}

TEST(DecodeModelBoxes, StopsAtTheFirstProbabilityBelowTheFloor) {
    // Unsorted on purpose: after the 0.29 nothing is visited, not even the 0.9 behind it.
    const std::vector<float> probabilities = {0.9f, 0.8f, 0.29f, 0.95f};
    // Sixteen values make four boxes, and with one class index i is simply query i, so no index is
    // passed over for lack of a box.
    const std::vector<float> boxes(16, 0.5f);
    const auto candidates = decode_all(decoder_input({0, 1, 2, 3}, probabilities, boxes, 1));
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].score, 0.9f);
    EXPECT_EQ(candidates[1].score, 0.8f);
}

// All 150 scores pass the floor and have a box, so the cut to 100 can come only from the cap. The
// last candidate stems from index 99, whose class is 99 % 3 = 0.
TEST(DecodeModelBoxes, VisitsAtMostOneHundredIndices) {
    const std::vector<float> probabilities(150, 0.6f);
    std::vector<std::size_t> order(150);
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const std::vector<float> boxes(4 * 150, 0.5f);
    const auto candidates = decode_all(decoder_input(order, probabilities, boxes, 3));
    ASSERT_EQ(candidates.size(), 100u);
    EXPECT_EQ(candidates.back().class_index, 99u % 3);
}

TEST(DecodeModelBoxes, MapsIndicesToQueryAndClassAndBoxesToFramePixels) {
    // Query 1, class 2 of 3 classes is index 5.
    const std::vector<float> probabilities = {0, 0, 0, 0, 0, 0.7f};
    // Query 1 is centred at (0.25, 0.5) with size 0.5 by 0.25, on a frame of 512 by 1024. At scale
    // 1, x = (0.25 - 0.25) * 512 = 0, y = (0.5 - 0.125) * 1024 = 384, and both sides are 256;
    // scale 2 halves them all. These fractions are exact in binary, so plain equality works.
    const std::vector<float> boxes = {0, 0, 0, 0, 0.25f, 0.5f, 0.5f, 0.25f};
    for (float scale : {1.0f, 2.0f}) {
        const auto candidates = decode_all(decoder_input({5}, probabilities, boxes, 3, scale));
        ASSERT_EQ(candidates.size(), 1u);
        const RawCandidate& c = candidates[0];
        EXPECT_EQ(c.class_index, 2u);
        EXPECT_EQ(c.score, 0.7f);
        EXPECT_EQ(c.x, 0.0);
        EXPECT_EQ(c.y, 384.0 / scale);
        EXPECT_EQ(c.width, 256.0 / scale);
        EXPECT_EQ(c.height, 256.0 / scale);
    }
}

// The left edge is (0.01 - 0.05) * 512 = -20.48, and it stays negative instead of being moved to
// 0.
TEST(DecodeModelBoxes, BoxNearTheLeftEdgeIsLeftUnclipped) {
    const std::vector<float> probabilities = {0.9f};
    const std::vector<float> boxes = {0.01f, 0.5f, 0.1f, 0.1f};
    const auto candidates = decode_all(decoder_input({0}, probabilities, boxes, 1));
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_NEAR(candidates[0].x, -20.48, 1e-4);
    // Computed in 32-bit floats, then widened.
    EXPECT_EQ(candidates[0].x, double((0.01f - 0.5f * 0.1f) * 512.0f / 1.0f));
}

// Index 7 has no probability, and index 2 belongs to query 1, which has two of its four box
// values. Both are skipped without ending the walk, so indices 1 and 0 still come out, in the
// order given and not by score.
TEST(DecodeModelBoxes, PassesOverIndicesWithoutProbabilityOrBox) {
    const std::vector<float> probabilities = {0.9f, 0.8f, 0.7f};
    const std::vector<float> boxes = {0.5f, 0.5f, 0.1f, 0.1f, 0.5f, 0.5f};  // query 1 is cut short
    const auto candidates = decode_all(decoder_input({7, 1, 0, 2}, probabilities, boxes, 2));
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].score, 0.8f);
    EXPECT_EQ(candidates[1].score, 0.9f);
    // With no classes an index cannot be split into query and class, so the result is empty.
    EXPECT_TRUE(decode_all(decoder_input({0}, probabilities, boxes, 0)).empty());
}

// The later value wins even though it is lower: 0.6 replaces 0.8.
TEST(LabelFloorMap, LaterPairReplacesAnEarlierOne) {
    const std::pair<std::string_view, float> pairs[] = {
        {"moving_gem", 0.8f}, {"claim_button", 0.4f}, {"moving_gem", 0.6f}};
    const LabelFloors floors = label_floor_map(pairs);
    EXPECT_EQ(floors.size(), 2u);
    EXPECT_EQ(floors.at("moving_gem"), 0.6f);
    // The built-in floors hold this one label; the filter and decode_detections cases below rely
    // on its 0.8.
    EXPECT_EQ(detector_label_floors().at("moving_gem"), 0.8f);
    EXPECT_EQ(detector_label_floors().size(), 1u);
}

// A score equal to the floor is kept. A label without a floor accepts even 0.0, but NaN is dropped
// there too, as is a class index past the end of the labels.
TEST(FilterLabelFloors, KeepsScoresThatReachTheirLabelsFloor) {
    const std::vector<std::string> labels = {"moving_gem", "claim_button"};
    struct Case {
        RawCandidate candidate;
        bool kept;
    };
    const std::vector<Case> cases = {
        {box(0, 0.79f, 0, 0, 1, 1), false}, {box(0, 0.8f, 0, 0, 1, 1), true},
        {box(1, 0.0f, 0, 0, 1, 1), true},   {box(1, nan_value, 0, 0, 1, 1), false},
        {box(2, 0.99f, 0, 0, 1, 1), false},  // no such label
    };
    for (const Case& c : cases) {
        const RawCandidate one[] = {c.candidate};
        EXPECT_EQ(filter_label_floors(one, labels, detector_label_floors()).size(),
                  c.kept ? 1u : 0u)
            << "class " << c.candidate.class_index << " score " << c.candidate.score;
    }
}

TEST(SuppressCrossLabel, DropsOnlyStrongOverlapsBetweenDifferentLabels) {
    const std::vector<std::string> labels = {"moving_gem", "claim_button", "demon_button",
                                             "demon_marker"};
    struct Case {
        std::string name;
        std::vector<RawCandidate> sorted;
        std::vector<std::size_t> kept_classes;
    };
    // Overlap is intersection over union: 10 by 10 against 10 by 5 gives 50 / 100 = 0.5, which
    // already suppresses, while a height of 4.9 gives 0.49 and does not. The demon pair overlaps
    // at 81 / 100 and still both stay, whichever is stronger. In the last case the button falls to
    // the first gem, so it can no longer remove the weaker gem, and the two gems share a label.
    const std::vector<Case> cases = {
        {"same label on top of each other",
         {box(0, 0.9f, 0, 0, 10, 10), box(0, 0.85f, 0, 0, 10, 10)},
         {0, 0}},
        {"other label at overlap exactly 0.5",
         {box(0, 0.9f, 0, 0, 10, 10), box(1, 0.6f, 0, 0, 10, 5)},
         {0}},
        {"other label just below 0.5",
         {box(0, 0.9f, 0, 0, 10, 10), box(1, 0.6f, 0, 0, 10, 4.9)},
         {0, 1}},
        {"demon marker inside a stronger demon button",
         {box(2, 0.9f, 0, 0, 10, 10), box(3, 0.6f, 1, 1, 9, 9)},
         {2, 3}},
        {"demon button inside a stronger demon marker",
         {box(3, 0.9f, 0, 0, 10, 10), box(2, 0.6f, 1, 1, 9, 9)},
         {3, 2}},
        {"degenerate boxes never suppress",
         {box(0, 0.9f, 5, 5, 0, 0), box(1, 0.6f, 5, 5, 0, 0)},
         {0, 1}},
        {"a suppressed box suppresses nothing",
         {box(0, 0.9f, 0, 0, 10, 10), box(1, 0.8f, 0, 0, 10, 10), box(0, 0.7f, 0, 0, 10, 10)},
         {0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<std::size_t> kept;
        for (const RawCandidate& candidate : suppress_cross_label(c.sorted, labels)) {
            kept.push_back(candidate.class_index);
        }
        EXPECT_EQ(kept, c.kept_classes) << c.name;
    }
}

// The sort must be stable: classes 0 and 2 tie at 0.5 and stay in that order behind class 1.
TEST(SortCandidatesByScore, EqualScoresKeepTheirOrder) {
    std::vector<RawCandidate> candidates = {box(0, 0.5f, 1, 0, 1, 1), box(1, 0.9f, 2, 0, 1, 1),
                                            box(2, 0.5f, 3, 0, 1, 1)};
    sort_candidates_by_score(candidates);
    EXPECT_EQ(candidates[0].class_index, 1u);
    EXPECT_EQ(candidates[1].class_index, 0u);
    EXPECT_EQ(candidates[2].class_index, 2u);
}

TEST(DetectionsFromCandidates, NamesEachCandidateByItsClass) {
    const std::vector<std::string> labels = {"a", "b"};
    const std::vector<RawCandidate> candidates = {box(1, 0.9f, 1, 2, 3, 4),
                                                  box(0, 0.4f, 5, 6, 7, 8)};
    const auto detections = label_detections(candidates, labels);
    ASSERT_EQ(detections.size(), 2u);
    EXPECT_EQ(detections[0].label, "b");
    EXPECT_EQ(detections[0].score, 0.9f);
    EXPECT_EQ(detections[0].x, 1.0);
    EXPECT_EQ(detections[0].h, 4.0);
    EXPECT_EQ(detections[1].label, "a");
}

TEST(DecodeDetections, RunsTheStepsInOrder) {
    const std::vector<std::string> labels = {"moving_gem", "claim_button"};
    // Query 0: a gem below its floor and a strong button; query 1: a NaN gem; query 2: a gem that
    // covers query 0's button and outranks it, so the button goes.
    const std::vector<float> logits = {1.0f, 2.0f, nan_value, -10.0f, 3.0f, -10.0f};
    const std::vector<float> boxes = {0.5f, 0.5f, 0.2f, 0.1f, 0.1f, 0.1f,
                                      0.1f, 0.1f, 0.5f, 0.5f, 0.2f, 0.1f};
    const auto detections = decode_detections(logits, boxes, 2, labels, 1.0);
    ASSERT_EQ(detections.size(), 1u);
    EXPECT_EQ(detections[0].label, "moving_gem");
    EXPECT_FLOAT_EQ(detections[0].score, 1.0f / (1.0f + std::exp(-3.0f)));
    EXPECT_TRUE(decode_detections({}, {}, 0, {}, 1.0).empty());
}

TEST(RepeatValue, MakesCountCopies) {
    EXPECT_EQ(repeat_value(std::string(), 3), (std::vector<std::string>{"", "", ""}));
    EXPECT_TRUE(repeat_value(std::string("x"), 0).empty());
}

}  // namespace
}  // namespace corvane::model

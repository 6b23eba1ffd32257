#pragma once
// Boxes of the detector model as the rest of the program sees them, and the lookup of the boxes of
// one label inside a region that the screen readers and the moving-gem tracker share.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/geometry.hpp"

namespace corvane::vision {

// One detector-model box in whole frame pixels.
struct ModelDetection {
    std::string label;
    float score = 0.0f;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
};

// One model box of a looked-up label: its box and score.
struct ModelCandidate {
    common::Bounds box;
    double score = 0.0;
};

// The detections with exactly `label` whose centre lies in `region`, in list order.
std::vector<const ModelDetection*> label_candidates_in(std::span<const ModelDetection> detections,
                                                       std::string_view label,
                                                       const common::Bounds& region);

// One candidate per detection, in order (scores widened to doubles).
std::vector<ModelCandidate> targets_from_detections(
    std::span<const ModelDetection* const> detections);

// The label's candidates in the region, highest score first (stable; scores under the total
// order of doubles, a NaN ranking highest).
std::vector<ModelCandidate> find_label_candidates(std::span<const ModelDetection> detections,
                                                  std::string_view label,
                                                  const common::Bounds& region);

std::optional<ModelCandidate> best_label_candidate(std::span<const ModelDetection> detections,
                                                   std::string_view label,
                                                   const common::Bounds& region);

}  // namespace corvane::vision

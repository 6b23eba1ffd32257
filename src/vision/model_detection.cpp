/*
 * Picks the detections of one label inside a region, ranks them by score and copies them into
 * plain candidates. Filtering and ranking work on pointers into the caller's list, so no label
 * text is copied, but the list must outlive those pointers. The candidates hold just box and score
 * and no longer depend on the list.
 */
#include "vision/model_detection.hpp"

#include <algorithm>

#include "common/total_order.hpp"

namespace corvane::vision {
namespace {

common::Bounds box_of(const ModelDetection& detection) {
    return common::Bounds{detection.x, detection.y, detection.w, detection.h};
}

}  // namespace

std::vector<const ModelDetection*> label_candidates_in(std::span<const ModelDetection> detections,
                                                       std::string_view label,
                                                       const common::Bounds& region) {
    std::vector<const ModelDetection*> kept;
    kept.reserve(4);
    for (const ModelDetection& detection : detections) {
        if (detection.label == label && common::centre_in_region(box_of(detection), region)) {
            kept.push_back(&detection);
        }
    }
    return kept;
}

// Every pointer must be non-null. The order is kept, so a ranking made beforehand carries over.
std::vector<ModelCandidate> targets_from_detections(
    std::span<const ModelDetection* const> detections) {
    std::vector<ModelCandidate> candidates;
    candidates.reserve(detections.size());
    for (const ModelDetection* detection : detections) {
        candidates.push_back(ModelCandidate{box_of(*detection), double(detection->score)});
    }
    return candidates;
}

std::vector<ModelCandidate> find_label_candidates(std::span<const ModelDetection> detections,
                                                  std::string_view label,
                                                  const common::Bounds& region) {
    std::vector<const ModelDetection*> kept = label_candidates_in(detections, label, region);
    std::stable_sort(kept.begin(), kept.end(),
                     [](const ModelDetection* a, const ModelDetection* b) {
                         // A plain > on scores would break the consistent ordering
                         // std::stable_sort requires as soon as one is NaN; the total-order keys
                         // keep it. Equal scores stay in list order.
                         return common::total_order_key(double(a->score)) >
                                common::total_order_key(double(b->score));
                     });
    return targets_from_detections(kept);
}

std::optional<ModelCandidate> best_label_candidate(std::span<const ModelDetection> detections,
                                                   std::string_view label,
                                                   const common::Bounds& region) {
    std::vector<ModelCandidate> candidates = find_label_candidates(detections, label, region);
    if (candidates.empty()) {
        return std::nullopt;
    }
    // The sort has put the winner first: with scores 0.7, 0.9 and 0.9 the second detection is
    // returned, because the tie keeps list order.
    return candidates.front();
}

}  // namespace corvane::vision

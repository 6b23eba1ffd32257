/*
 * Turns the network's raw class logits and box values into labelled detections in frame pixels.
 * decode_detections runs the whole chain: logits become scores, the score indices are sorted from
 * best to worst, and a decoder walks them and builds candidate boxes. Candidates then pass the
 * per-label floors and lose to better-scored overlapping boxes of other labels before they get
 * their label text. Order matters throughout, because both the decoder's early stop and the
 * suppression rely on descending scores.
 */
#include "model/output_decoding.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "common/total_order.hpp"
#include "model/model_shape.hpp"

namespace corvane::model {
namespace {

// An index past the labels gives an empty view, so two unknown classes compare as the same label.
// The view points into labels, which must outlive it.
std::string_view label_of(std::size_t class_index, std::span<const std::string> labels) {
    return class_index < labels.size() ? std::string_view(labels[class_index]) : std::string_view();
}

bool never_suppress_each_other(std::string_view a, std::string_view b) {
    return (a == "demon_button" && b == "demon_marker") ||
           (a == "demon_marker" && b == "demon_button");
}

// Intersection over union. Two 10 by 10 boxes shifted by 5 in x share 50 of 150, which gives 1/3;
// disjoint boxes are clamped to 0.
double overlap(const RawCandidate& a, const RawCandidate& b) {
    const double width = std::max(0.0, std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x));
    const double height =
        std::max(0.0, std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y));
    const double intersection = width * height;
    const double union_area = a.width * a.height + b.width * b.height - intersection;
    // Written as a negation so that a NaN area also ends here.
    if (!(union_area > 0.0)) {
        return 0.0;  // degenerate pair: never suppresses
    }
    return intersection / union_area;
}

}  // namespace

std::vector<float> sigmoid_scores(std::span<const float> logits) {
    std::vector<float> scores(logits.size());
    for (std::size_t i = 0; i < logits.size(); ++i) {
        // A very negative logit makes exp overflow to infinity, and the score becomes 0. A NaN
        // logit stays NaN.
        scores[i] = 1.0f / (1.0f + std::exp(-logits[i]));
    }
    return scores;
}

// Plain < on floats is no strict weak ordering once a NaN is present, and std::stable_sort
// requires one; hence the comparison of keys.
bool total_order_less(float a, float b) {
    return common::total_order_key(a) < common::total_order_key(b);
}

// Sorts indices, not scores, because the index also encodes query and class. Equal scores keep the
// lower index first.
std::vector<std::size_t> sort_scores_descending(std::span<const float> scores) {
    std::vector<std::size_t> indices(scores.size());
    std::iota(indices.begin(), indices.end(), std::size_t{0});
    std::stable_sort(indices.begin(), indices.end(), [&](std::size_t a, std::size_t b) {
        return total_order_less(scores[b], scores[a]);
    });
    return indices;
}

// Yields one candidate per call and resumes at the cursor. Once it has returned nothing it keeps
// doing so.
std::optional<RawCandidate> ModelBoxDecoder::next() {
    while (!stopped_ && budget_ > 0 && cursor_ < input_.sorted_indices.size()) {
        const std::size_t index = input_.sorted_indices[cursor_++];
        // Paid before the checks, so skipped indices use up budget too.
        --budget_;
        if (index >= input_.probabilities.size() || input_.class_count == 0) {
            continue;
        }
        const float probability = input_.probabilities[index];
        // Scores descend, so all later ones are below the floor as well. A NaN compares false and
        // passes; filter_label_floors drops it.
        if (probability < candidate_score_floor) {
            stopped_ = true;
            return std::nullopt;
        }
        // Scores lie query by query, one per class: with 3 classes, index 7 is query 2, class 1,
        // and its box starts at value 8. One query can yield several candidates with different
        // classes.
        const std::size_t query = index / input_.class_count;
        if (query >= input_.boxes.size() / 4) {
            continue;
        }
        const float* box = input_.boxes.data() + 4 * query;
        const float cx = box[0];
        const float cy = box[1];
        const float w = box[2];
        const float h = box[3];
        const float s = input_.scale;
        RawCandidate candidate;
        candidate.class_index = index % input_.class_count;
        candidate.score = probability;
        // Boxes arrive as centre and size in fractions of the input. With cx 0.5, w 0.25, input
        // width 512 and scale 0.5, x is 0.375 * 512 / 0.5 = 384 and the width is 256.
        candidate.x = static_cast<double>((cx - 0.5f * w) * input_.input_width / s);
        candidate.y = static_cast<double>((cy - 0.5f * h) * input_.input_height / s);
        candidate.width = static_cast<double>(w * input_.input_width / s);
        candidate.height = static_cast<double>(h * input_.input_height / s);
        return candidate;
    }
    return std::nullopt;
}

ModelBoxDecoder decode_model_boxes(const ModelBoxDecoder::Input& input) {
    return ModelBoxDecoder(input);
}

std::vector<RawCandidate> collect_decoded_candidates(ModelBoxDecoder& decoder) {
    std::vector<RawCandidate> candidates;
    candidates.reserve(4);
    while (auto candidate = decoder.next()) {
        candidates.push_back(*candidate);
    }
    return candidates;
}

LabelFloors label_floor_map(std::span<const std::pair<std::string_view, float>> pairs) {
    LabelFloors floors;
    for (const auto& [label, floor] : pairs) {
        // For a label listed twice, the last floor wins.
        floors.insert_or_assign(std::string(label), floor);
    }
    return floors;
}

const LabelFloors& detector_label_floors() {
    static const LabelFloors floors = [] {
        const std::pair<std::string_view, float> pairs[] = {{"moving_gem", moving_gem_score_floor}};
        return label_floor_map(pairs);
    }();
    return floors;
}

std::vector<RawCandidate> filter_label_floors(std::span<const RawCandidate> candidates,
                                              std::span<const std::string> labels,
                                              const LabelFloors& floors) {
    std::vector<RawCandidate> kept;
    kept.reserve(candidates.size());
    for (const RawCandidate& candidate : candidates) {
        if (candidate.class_index >= labels.size()) {
            continue;
        }
        const auto found = floors.find(labels[candidate.class_index]);
        // Without an entry the floor is 0, which each sigmoid score except NaN meets.
        const float floor = found != floors.end() ? found->second : 0.0f;
        if (candidate.score >= floor) {  // false for a NaN score
            kept.push_back(candidate);
        }
    }
    return kept;
}

void sort_candidates_by_score(std::vector<RawCandidate>& candidates) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const RawCandidate& a, const RawCandidate& b) {
                         return total_order_less(b.score, a.score);
                     });
}

// Greedy, so the input must be sorted best first. Candidates are compared only with accepted ones:
// a box that was itself suppressed removes nothing.
std::vector<RawCandidate> suppress_cross_label(std::span<const RawCandidate> sorted,
                                               std::span<const std::string> labels) {
    std::vector<RawCandidate> accepted;
    accepted.reserve(sorted.size());
    for (const RawCandidate& candidate : sorted) {
        const std::string_view label = label_of(candidate.class_index, labels);
        const bool suppressed =
            std::any_of(accepted.begin(), accepted.end(), [&](const RawCandidate& kept) {
                const std::string_view kept_label = label_of(kept.class_index, labels);
                // Overlapping boxes of the same label are both kept; only different labels
                // compete, apart from the exempt pair.
                return kept_label != label && !never_suppress_each_other(kept_label, label) &&
                       overlap(kept, candidate) >= suppression_overlap;
            });
        if (!suppressed) {
            accepted.push_back(candidate);
        }
    }
    return accepted;
}

std::vector<RawDetection> detections_from_candidates(std::span<const RawCandidate> candidates,
                                                     std::span<const std::string> labels) {
    std::vector<RawDetection> detections;
    detections.reserve(candidates.size());
    for (const RawCandidate& candidate : candidates) {
        if (candidate.class_index >= labels.size()) {
            continue;
        }
        detections.push_back(RawDetection{labels[candidate.class_index], candidate.score,
                                          candidate.x, candidate.y, candidate.width,
                                          candidate.height});
    }
    return detections;
}

std::vector<RawDetection> decode_detections(std::span<const float> logits,
                                            std::span<const float> boxes, std::size_t class_count,
                                            std::span<const std::string> labels, double scale) {
    if (class_count == 0) {
        return {};
    }
    const std::vector<float> probabilities = sigmoid_scores(logits);
    const std::vector<std::size_t> order = sort_scores_descending(probabilities);
    ModelBoxDecoder::Input input;
    input.sorted_indices = order;
    input.probabilities = probabilities;
    input.boxes = boxes;
    input.class_count = class_count;
    input.input_width = static_cast<float>(model_input_width);
    input.input_height = static_cast<float>(model_input_height);
    input.scale = static_cast<float>(scale);
    ModelBoxDecoder decoder = decode_model_boxes(input);
    std::vector<RawCandidate> candidates = collect_decoded_candidates(decoder);
    candidates = filter_label_floors(candidates, labels, detector_label_floors());
    // Filtering preserved the decoder's descending order, and the stable sort leaves ties as they
    // were; suppression depends on this order.
    sort_candidates_by_score(candidates);
    return detections_from_candidates(suppress_cross_label(candidates, labels), labels);
}

}  // namespace corvane::model

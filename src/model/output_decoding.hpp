#pragma once
// From the network's two outputs to labelled boxes in frame pixels: probabilities, the strongest
// (query, class) pairs, per-label score floors and suppression of overlapping boxes of other
// labels. Each step is its own function so it can be checked on small hand-made arrays.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::model {

inline constexpr std::size_t max_model_candidates = 100;
inline constexpr float candidate_score_floor = 0.3f;
inline constexpr float moving_gem_score_floor = 0.8f;
inline constexpr double suppression_overlap = 0.5;

// One decoded (query, class) pair: class index, probability and box in frame pixels (x, y the
// top-left corner; not clipped to the frame).
struct RawCandidate {
    std::size_t class_index = 0;
    float score = 0.0f;
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

// One result of a model run: the candidate with its label name.
struct RawDetection {
    std::string label;
    float score = 0.0f;
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
};

// 1 / (1 + e^-v) for every logit, in 32-bit floats.
std::vector<float> sigmoid_scores(std::span<const float> logits);

// True when a comes before b under the total order of 32-bit floats (a positive NaN above every
// number, -0 below +0).
bool total_order_less(float a, float b);

// The indices of `scores`, highest score first under the total order; equal scores keep ascending
// index order.
std::vector<std::size_t> sort_scores_descending(std::span<const float> scores);

// The lazy candidate decoder over a sorted index list: each step takes the next index (spending
// one of the budget) and yields its candidate, until the budget is spent, the list ends or a
// probability below 0.3 stops it (the list is sorted, so nothing after can pass). An index outside
// the probability list, or a query whose four box values lie outside the box list, is passed over.
class ModelBoxDecoder {
public:
    struct Input {
        std::span<const std::size_t> sorted_indices;
        std::span<const float> probabilities;
        std::span<const float> boxes;  // cx, cy, w, h per query, fractions of the input
        std::size_t class_count = 0;
        float input_width = 512.0f;
        float input_height = 1024.0f;
        float scale = 1.0f;  // letterbox scale: frame pixels x scale = input pixels
        std::size_t budget = max_model_candidates;
    };

    explicit ModelBoxDecoder(const Input& input) : input_(input), budget_(input.budget) {}

    std::optional<RawCandidate> next();

private:
    Input input_;
    std::size_t cursor_ = 0;
    std::size_t budget_;
    bool stopped_ = false;
};

ModelBoxDecoder decode_model_boxes(const ModelBoxDecoder::Input& input);

// Everything the decoder yields, in its order.
std::vector<RawCandidate> collect_decoded_candidates(ModelBoxDecoder& decoder);

using LabelFloors = std::map<std::string, float, std::less<>>;

// The minimum-score map from (label, floor) pairs in order; a later pair for a label wins.
LabelFloors label_floor_map(std::span<const std::pair<std::string_view, float>> pairs);

// The detector's own floors: moving_gem at 0.8.
const LabelFloors& detector_label_floors();

// The candidates whose score reaches their label's floor (0 for a label without one); a score that
// is not a number never passes, nor does a class index outside the label list.
std::vector<RawCandidate> filter_label_floors(std::span<const RawCandidate> candidates,
                                              std::span<const std::string> labels,
                                              const LabelFloors& floors);

// Highest score first under the total order, stably.
void sort_candidates_by_score(std::vector<RawCandidate>& candidates);

// Greedy suppression over candidates sorted strongest first: a candidate is dropped when an
// accepted box of another label (demon_button and demon_marker excepted as a pair) overlaps it by
// an intersection over union of at least 0.5. Boxes of one label never suppress each other.
std::vector<RawCandidate> suppress_cross_label(std::span<const RawCandidate> sorted,
                                               std::span<const std::string> labels);

// One detection per candidate, in order, with its label name (a class index outside the list is
// passed over).
std::vector<RawDetection> detections_from_candidates(std::span<const RawCandidate> candidates,
                                                     std::span<const std::string> labels);
inline std::vector<RawDetection> label_detections(std::span<const RawCandidate> candidates,
                                                  std::span<const std::string> labels) {
    return detections_from_candidates(candidates, labels);
}

// The whole decoding of one run: sigmoid, sort, decode at most 100 candidates, floors, order,
// suppression, labels. `logits` holds class_count scores per query, `boxes` four values per query.
std::vector<RawDetection> decode_detections(std::span<const float> logits,
                                            std::span<const float> boxes, std::size_t class_count,
                                            std::span<const std::string> labels, double scale);

// n copies of a value.
template <class T>
std::vector<T> repeat_value(const T& value, std::size_t count) {
    return std::vector<T>(count, value);
}

}  // namespace corvane::model

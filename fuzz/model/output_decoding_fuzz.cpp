// The network's two outputs as arbitrary tensors: the first bytes pick the class count, the
// letterbox scale, how many labels the labels file has and where the logits end; the rest are the
// floats of both outputs, of any length. Decoding never reads outside them and keeps at most 100
// detections.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "model/output_decoding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::model;
    if (size < 4)
        return 0;
    static const std::vector<std::string> all_labels = {"moving_gem", "demon_button",
                                                        "demon_marker", "static_gem", ""};
    const std::size_t class_count = data[0] % 8;
    const double scale = 0.05 + data[1] / 64.0;
    const std::span<const std::string> labels(all_labels.data(), data[2] % (all_labels.size() + 1));

    std::vector<float> values((size - 4) / sizeof(float));
    if (!values.empty())  // an empty vector's data() may be null, which memcpy must not get
        std::memcpy(values.data(), data + 4, values.size() * sizeof(float));
    const std::size_t logit_count = std::min(values.size(), std::size_t{data[3]} * class_count);
    const std::span<const float> all(values);
    const auto detections = decode_detections(all.first(logit_count), all.subspan(logit_count),
                                              class_count, labels, scale);
    if (detections.size() > max_model_candidates)
        std::abort();
    return 0;
}

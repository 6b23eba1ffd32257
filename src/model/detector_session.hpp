#pragma once
// The detector network in a runtime session, and one run of it on a captured frame.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "common/result.hpp"
#include "model/ort_handles.hpp"
#include "model/ort_runtime.hpp"
#include "model/output_decoding.hpp"

namespace corvane::model {

inline constexpr const char* model_input_name = "pixel_values";
inline constexpr const char* logits_output_name = "logits";
inline constexpr const char* boxes_output_name = "pred_boxes";

// Intra-operation threads for a machine: half its logical processors, at least 1 and at most 4;
// 2 when the count is unknown.
int detector_threads(std::optional<unsigned> processor_count);

// The session over `model.onnx` with the labels list (label name by class index). Runs do not
// change it, but they must not overlap: the caller serialises them.
class DetectorSession {
public:
    DetectorSession(DetectorSession&&) noexcept = default;
    DetectorSession& operator=(DetectorSession&&) noexcept = default;

    const std::vector<std::string>& labels() const { return labels_; }

private:
    DetectorSession() = default;
    friend common::Result<DetectorSession> create_detector_session(const OrtRuntime&,
                                                                   const std::filesystem::path&,
                                                                   int, std::vector<std::string>);
    friend common::Result<std::vector<RawDetection>> run_detector_model(const DetectorSession&,
                                                                        const cv::Mat&);

    const ort::Api* api_ = nullptr;
    OrtMemoryInfoHandle memory_info_;
    OrtSessionHandle session_;
    std::vector<std::string> labels_;
};

// Makes the session from `<model_dir>/model.onnx` in the shared environment: intra-operation
// threads `threads`, inter-operation threads 1, everything else the runtime's default (CPU).
common::Result<DetectorSession> create_detector_session(const OrtRuntime& runtime,
                                                        const std::filesystem::path& model_dir,
                                                        int threads,
                                                        std::vector<std::string> labels);

// One frame (8-bit BGR or BGRA) through the network: its detections, strongest first, or the
// run's error text. The session stays usable after any failure.
common::Result<std::vector<RawDetection>> run_detector_model(const DetectorSession& session,
                                                             const cv::Mat& frame);

}  // namespace corvane::model

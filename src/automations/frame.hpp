#pragma once
// One captured screen, shared read-only (std::shared_ptr<const Frame>) between the main loop, the
// recognition workers and the automations, with a once-only slot for the detector model's
// detections on it.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "adb/input_coordinator.hpp"
#include "common/clock.hpp"
#include "game_state/reading.hpp"
#include "game_state/scene.hpp"
#include "model/model_lifecycle.hpp"
#include "vision/model_detection.hpp"

namespace corvane::automations {

// A frame image's width and height.
using FrameSize = std::pair<std::int32_t, std::int32_t>;

// What the model answered for a frame: none when it gave nothing (it fell back) and the workers
// use the templates for that frame.
using FrameDetections = std::optional<std::vector<vision::ModelDetection>>;

// Filled at most once; every later reader shares the first fill's value.
class ModelDetectionsSlot {
public:
    ModelDetectionsSlot() = default;
    // Already filled (test frames).
    explicit ModelDetectionsSlot(FrameDetections detections);

    // The value, running `fill` first when the slot is still empty; concurrent callers wait for
    // the one fill.
    const FrameDetections& get(const std::function<FrameDetections()>& fill) const;
    bool filled() const;
    // Fills the slot before the frame is shared, when it is still empty (test frames).
    void give(FrameDetections detections);

private:
    mutable std::mutex mutex_;
    mutable bool filled_ = false;
    mutable FrameDetections detections_;
};

struct Frame {
    std::optional<game_state::Reading<game_state::AppVisibility>> visibility;
    std::string device;
    std::string package;
    std::uint64_t device_generation = 0;
    std::uint64_t settings_generation = 0;
    cv::Mat colour;                                   // 8-bit BGR
    cv::Mat grey;                                     // 8-bit, converted from colour
    std::uint64_t input_epoch = adb::no_input_epoch;  // none when no epoch could be read
    common::MonoTime captured_at;
    std::shared_ptr<model::DetectorModel> detector_model;  // present with the model back-end
    ModelDetectionsSlot model_detections;
};

// The frame's model detections, asking the frame's model on the colour image at the first call
// (detect_with_model); none without a model.
const FrameDetections& frame_model_detections(const Frame& frame);

}  // namespace corvane::automations

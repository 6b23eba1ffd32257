/*
 * Computes a frame's model detections on first request and keeps them in the frame's slot for
 * later readers.
 */
#include "automations/frame.hpp"

namespace corvane::automations {

ModelDetectionsSlot::ModelDetectionsSlot(FrameDetections detections)
    : filled_(true), detections_(std::move(detections)) {}

const FrameDetections& ModelDetectionsSlot::get(
    const std::function<FrameDetections()>& fill) const {
    // Held while `fill` runs, so `fill` must not use this slot. If it throws, the slot stays empty
    // and the next caller tries again.
    std::lock_guard lock(mutex_);
    if (!filled_) {
        detections_ = fill();
        filled_ = true;
    }
    // The reference outlives the lock; that works because a filled slot is not written again.
    return detections_;
}

bool ModelDetectionsSlot::filled() const {
    std::lock_guard lock(mutex_);
    return filled_;
}

void ModelDetectionsSlot::give(FrameDetections detections) {
    std::lock_guard lock(mutex_);
    if (!filled_) {
        detections_ = std::move(detections);
        filled_ = true;
    }
}

const FrameDetections& frame_model_detections(const Frame& frame) {
    return frame.model_detections.get([&frame]() -> FrameDetections {
        if (!frame.detector_model)
            return std::nullopt;
        return model::detect_with_model(*frame.detector_model, frame.colour);
    });
}

}  // namespace corvane::automations

#pragma once
// What the main loop posts to the capture thread and what it collects back.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "automations/frame.hpp"
#include "model/model_lifecycle.hpp"

namespace corvane::engine::capture {

struct CaptureRequest {
    std::string device;  // empty: the device link picks the device
    std::optional<std::string> package;
    std::uint64_t device_generation = 0;
    std::uint64_t settings_generation = 0;
    std::shared_ptr<model::DetectorModel> detector_model;  // with the model back-end
};

// The request's origin echoed, with the frame when one was made.
struct CaptureResult {
    std::string device;
    std::optional<std::string> package;
    std::uint64_t device_generation = 0;
    std::uint64_t settings_generation = 0;
    std::shared_ptr<const automations::Frame> frame;
};

}  // namespace corvane::engine::capture

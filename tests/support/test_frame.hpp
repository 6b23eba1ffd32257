#pragma once
// Frames for tests: a colour-filled (or given) image with its grey form and the capture facts
// given.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "automations/frame.hpp"
#include "common/clock.hpp"

namespace corvane::test {

struct TestFrameSpec {
    int width = 720;
    int height = 1280;
    cv::Scalar colour{40, 80, 120};  // BGR
    cv::Mat image;                   // BGR; when given, the frame's picture and size
    std::optional<game_state::Reading<game_state::AppVisibility>> visibility;
    std::string device = "emulator-5554";
    std::string package = "com.example.game";
    std::uint64_t device_generation = 1;
    std::uint64_t settings_generation = 1;
    std::uint64_t input_epoch = 0;
    common::MonoTime captured_at;
    // Given, the slot is filled and never asks a model.
    std::optional<automations::FrameDetections> detections;
    std::shared_ptr<model::DetectorModel> detector_model;
};

std::shared_ptr<const automations::Frame> make_test_frame(const TestFrameSpec& spec);

}  // namespace corvane::test

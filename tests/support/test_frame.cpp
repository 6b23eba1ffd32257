/*
 * Turns a test's description of a frame into a shared, read-only frame, deriving the grey picture
 * from the colour one.
 */
#include "support/test_frame.hpp"

#include <opencv2/imgproc.hpp>

namespace corvane::test {

std::shared_ptr<const automations::Frame> make_test_frame(const TestFrameSpec& spec) {
    auto frame = std::make_shared<automations::Frame>();
    frame->device = spec.device;
    frame->package = spec.package;
    frame->device_generation = spec.device_generation;
    frame->settings_generation = spec.settings_generation;
    frame->visibility = spec.visibility;
    // A given image sets the size, and width and height are then ignored. The clone keeps later
    // changes to the spec's pixels out of the frame.
    frame->colour = spec.image.empty() ? cv::Mat(spec.height, spec.width, CV_8UC3, spec.colour)
                                       : spec.image.clone();
    cv::cvtColor(frame->colour, frame->grey, cv::COLOR_BGR2GRAY);
    frame->input_epoch = spec.input_epoch;
    frame->captured_at = spec.captured_at;
    frame->detector_model = spec.detector_model;
    if (spec.detections)
        frame->model_detections.give(*spec.detections);
    return frame;
}

}  // namespace corvane::test

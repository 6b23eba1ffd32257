#pragma once
// One capture of the capture thread: the input epoch before and after the app-visibility reading,
// the screenshot, its images; and the Frame the thread builds from it. Debug lines go to the target
// "app_lib::engine".
//
// The engine/capture unit is this capture, its device-link seam (CaptureLink), the decoding of
// every capture form to BGR and grey, and the "capture" thread's body. It links nothing of engine,
// so the engine's runtime takes it as it is.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "automations/frame.hpp"
#include "common/clock.hpp"
#include "engine/capture/capture_link.hpp"
#include "engine/capture/capture_records.hpp"
#include "engine/capture/frame_decode.hpp"
#include "game_state/reading.hpp"
#include "game_state/scene.hpp"

namespace corvane::engine::capture {

using VisibilityReading = game_state::Reading<game_state::AppVisibility>;

inline constexpr const char* visibility_source = "android_window_focus";
// A reading taken longer ago than this when the capture ends is dropped; the frame stays.
inline constexpr common::Duration visibility_freshness = std::chrono::seconds(2);

inline constexpr const char* no_frame_line =
    "No frame captured \u2014 running frame-less automations only";
inline constexpr const char* undecodable_frame_line =
    "Could not decode frame \u2014 running frame-less automations only";
inline constexpr const char* grey_failure_line =
    "Could not convert frame to grayscale \u2014 running frame-less automations only";

struct CapturedImages {
    cv::Mat colour;  // 8-bit BGR
    cv::Mat grey;
    std::uint64_t input_epoch = adb::no_input_epoch;
    common::MonoTime captured_at;
};

struct CaptureOutcome {
    std::optional<CapturedImages> frame;
    std::optional<VisibilityReading> visibility;  // only with a frame
};

// None without a package (an empty one included) or when the answer names no package in front;
// else foreground when it is the package byte for byte, background otherwise.
std::optional<VisibilityReading> foreground_reading(CaptureLink& link,
                                                    const std::optional<std::string>& package,
                                                    const std::string& device);

// No frame when the screenshot fails, cannot be decoded or greyed, or when an input moved the
// epoch while the app in front was read.
CaptureOutcome capture_frame(CaptureLink& link, const common::Clock& clock,
                             const std::string& device, const std::optional<std::string>& package,
                             const GreyConversion& to_grey = bgr_to_grey);

// The shared frame of one capture: the request's device, package, generations and model handle,
// its detections slot empty.
std::shared_ptr<const automations::Frame> build_frame(CapturedImages images,
                                                      std::optional<VisibilityReading> visibility,
                                                      const CaptureRequest& request);

}  // namespace corvane::engine::capture

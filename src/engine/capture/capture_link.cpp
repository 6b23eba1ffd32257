/*
 * Forwards the capture thread's questions to the adb functions, holding just the context that raw
 * captures need.
 */
#include "engine/capture/capture_link.hpp"

#include "adb/devices.hpp"
#include "adb/input_coordinator.hpp"

namespace corvane::engine::capture {

DeviceCaptureLink::DeviceCaptureLink(adb::RawCaptureContext context)
    : context_(std::move(context)) {}

// The context refers to the clock, so clock_ has to be declared before context_: members are
// initialised in declaration order, and swapping them would dereference a pointer not yet set.
DeviceCaptureLink::DeviceCaptureLink()
    : clock_(common::system_clock()),
      context_{adb::process_capture_fallback(), *clock_, &adb::default_device} {}

std::uint64_t DeviceCaptureLink::input_epoch() {
    return adb::current_input_epoch();
}

adb::ForegroundApp DeviceCaptureLink::foreground_app(const std::string& device) {
    return adb::foreground_app(device);
}

common::Result<adb::ScreenCapture> DeviceCaptureLink::capture(const std::string& device) {
    return adb::capture_raw_frame(device, context_);
}

json::Value DeviceCaptureLink::connect(const std::string& device) {
    return adb::connect_device(device, false);
}

}  // namespace corvane::engine::capture

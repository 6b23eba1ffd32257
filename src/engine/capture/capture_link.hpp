#pragma once
// What one capture asks of the device link: the input epoch, the app in front, the screenshot and
// a reconnect. The production form is the device link itself; tests script the answers.

#include <cstdint>
#include <memory>
#include <string>

#include "adb/app_state.hpp"
#include "adb/capture_fallback.hpp"
#include "adb/screen_capture.hpp"
#include "common/clock.hpp"
#include "common/result.hpp"
#include "json/value.hpp"

namespace corvane::engine::capture {

class CaptureLink {
public:
    virtual ~CaptureLink() = default;
    virtual std::uint64_t input_epoch() = 0;
    virtual adb::ForegroundApp foreground_app(const std::string& device) = 0;
    virtual common::Result<adb::ScreenCapture> capture(const std::string& device) = 0;
    virtual json::Value connect(const std::string& device) = 0;
};

// adb::current_input_epoch, adb::foreground_app, adb::capture_raw_frame with the given context
// (whose map and clock must outlive the link) and adb::connect_device without a forced reconnect.
class DeviceCaptureLink final : public CaptureLink {
public:
    explicit DeviceCaptureLink(adb::RawCaptureContext context);
    // The process's fallback map, the system clock and the device discovery's default device.
    DeviceCaptureLink();

    std::uint64_t input_epoch() override;
    adb::ForegroundApp foreground_app(const std::string& device) override;
    common::Result<adb::ScreenCapture> capture(const std::string& device) override;
    json::Value connect(const std::string& device) override;

private:
    std::shared_ptr<common::Clock> clock_;  // keeps the process clock of the default form alive
    adb::RawCaptureContext context_;
};

}  // namespace corvane::engine::capture

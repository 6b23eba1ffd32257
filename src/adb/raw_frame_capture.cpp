/*
 * Takes one frame per call as raw pixels, as a PNG, or as a PNG after a failed raw attempt. The
 * fallback map decides first: begin returns the plan for a key, and the outcome of a raw attempt
 * is reported back to the map, which words the log line. So begin has to come before the attempt
 * and the report after it. The key is the device serial, or empty while adb's default device is
 * unresolved.
 */
#include <fmt/format.h>

#include "adb/capture_fallback.hpp"
#include "adb/capture_status.hpp"
#include "adb/devices.hpp"
#include "adb/log_target.hpp"
#include "adb/raw_capture.hpp"
#include "adb/run_adb.hpp"
#include "adb/screen_capture.hpp"
#include "adb/serial.hpp"
#include "common/log.hpp"
#include "common/unicode.hpp"
#include "json/value.hpp"
#include "process/run_with_timeout.hpp"

namespace corvane::adb {
namespace {

// Halves the difference, so only a duration is divided: 100 ms and 180 ms give 140 ms.
common::MonoTime midpoint(common::MonoTime start, common::MonoTime end) {
    return start + (end - start) / 2;
}

// The text is passed as an argument, so braces in a device's error message are not read as format
// fields.
void log_line(const FallbackLogLine& line) {
    auto logger = common::logger(log_target);
    switch (line.level) {
        case FallbackLogLevel::debug:
            logger->debug("{}", line.text);
            break;
        case FallbackLogLevel::info:
            logger->info("{}", line.text);
            break;
        case FallbackLogLevel::warn:
            logger->warn("{}", line.text);
            break;
    }
}

// One raw attempt: the pixels, or the failure text with whether the output itself was unusable.
common::Result<RawImage, RawCaptureError> run_raw_attempt(const std::string& key,
                                                          common::Duration deadline) {
    // The device-side pipeline is one fixed argument; nothing variable reaches the device's shell.
    auto command = adb_command(key, {"exec-out", "screencap | gzip -1"});
    // The flag is false for the failures in this function, as no capture content was judged; only
    // decode_raw_capture can return true, and capture_raw_frame uses that to choose long_wait.
    if (!command)
        return common::unexpected(RawCaptureError{command.error(), false});
    auto run = run_adb_command(*command, std::nullopt, deadline);
    if (!run)
        return common::unexpected(RawCaptureError{run.error().text, false});
    // A shell pipeline ends with the status of its last command, here gzip, so a failed screencap
    // can still arrive with 0 and is then left to the decoder.
    if (run->exit_code != 0) {
        const std::string stderr_text(common::trim_white_space(common::utf8_lossy(run->stderr)));
        return common::unexpected(
            RawCaptureError{fmt::format("raw capture failed: {}", stderr_text), false});
    }
    return decode_raw_capture(run->stdout);
}

common::Result<ScreenCapture> png_frame(const std::string& key, const common::Clock& clock,
                                        std::optional<common::MonoTime>* started) {
    // The start is stored before the capture runs, so the caller has it even when the PNG fails.
    // The midpoint spans the whole capture_png call, including a second transport if one was
    // tried.
    const common::MonoTime start = clock.now_mono();
    if (started != nullptr)
        *started = start;
    auto png = capture_png(key);
    const common::MonoTime end = clock.now_mono();
    if (!png)
        return common::fail(png.error());
    return ScreenCapture{key, PngImage{std::move(*png)}, midpoint(start, end), std::nullopt};
}

}  // namespace

common::Result<ScreenCapture> capture_raw_frame(std::string_view serial,
                                                const RawCaptureContext& context) {
    auto checked = validate_device_serial(serial);
    if (!checked)
        return common::fail(checked.error());
    CaptureFallbackMap& fallback = context.fallback;
    const common::Clock& clock = context.clock;

    // Without a serial, the entries are kept under the default device's serial, so that a change
    // of the only device is followed; an empty map leaves the lookup to the first failure.
    std::string key = *checked;
    // Read before begin or a failure report can touch the map. It selects between the lookup here
    // and the one after a failed attempt, so at most one runs per call.
    const bool map_was_empty = key.empty() && fallback.empty();
    if (key.empty() && !map_was_empty && context.default_device) {
        if (auto found = context.default_device(); found && !found->empty()) {
            fallback.forget_default_key();
            // From here the found serial is used for the plan, the adb command and the result's
            // device. If nothing was found the key stays empty and adb_command adds no -s.
            key = std::move(*found);
        }
    }

    const RawCapturePlan plan = fallback.begin(key, clock.now_mono());
    // Null keeps fallback_started_at empty, since no raw attempt came before this PNG.
    if (plan == RawCapturePlan::png_only)
        return png_frame(key, clock, nullptr);
    const bool reprobe = plan == RawCapturePlan::reprobe;

    const common::MonoTime start = clock.now_mono();
    auto raw = run_raw_attempt(key, reprobe ? raw_reprobe_deadline : raw_capture_deadline);
    const common::MonoTime end = clock.now_mono();

    if (raw) {
        if (auto line = fallback.raw_succeeded(key, reprobe, clock.now_mono()))
            log_line(*line);
        // Built before the image is moved into the result. The byte count leaves out the header:
        // 1080 × 2400 at 4 bytes a pixel gives 10,368,000.
        json::Value status = {{"ok", true},
                              {"method", "exec-out-gzip"},
                              {"bytes", raw->pixels().size()},
                              {"width", raw->width},
                              {"height", raw->height}};
        // Recorded under the serial as requested, possibly empty, while the returned capture
        // carries the resolved key.
        record_capture_status(*checked, std::move(status), std::nullopt);
        return ScreenCapture{key, std::move(*raw), midpoint(start, end), std::nullopt};
    }

    bool late_resolution = false;
    if (key.empty() && map_was_empty && context.default_device) {
        if (auto found = context.default_device(); found && !found->empty()) {
            key = std::move(*found);
            late_resolution = true;
        }
    }
    std::optional<common::MonoTime> fallback_started;
    // Taken before the raw failure is reported, because long_wait depends on whether this PNG
    // succeeded.
    auto frame = png_frame(key, clock, &fallback_started);

    const RawCaptureError& error = raw.error();
    // The plan was begun under the empty key, so a serial found only now is reported through a
    // separate call.
    if (late_resolution) {
        log_line(fallback.raw_failed_after_late_resolution(key, error.text));
    } else {
        // Both parts are needed: a raw attempt that timed out has output_failure false, so it
        // gives no long wait even when the PNG works.
        const bool long_wait = error.output_failure && frame.has_value();
        log_line(fallback.raw_failed(key, reprobe, long_wait, error.text, clock.now_mono()));
    }
    if (!frame)
        return frame;
    frame->fallback_started_at = fallback_started;
    return frame;
}

common::Result<ScreenCapture> capture_raw_frame(std::string_view serial) {
    const RawCaptureContext context{process_capture_fallback(), *common::system_clock(),
                                    &default_device};
    return capture_raw_frame(serial, context);
}

}  // namespace corvane::adb

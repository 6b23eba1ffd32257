/*
 * Takes one screenshot together with a reading of which app is in front, and packs the result into
 * a shared frame. capture_frame brackets the app reading with two input-epoch readings, then
 * captures, decodes and greys; a failure at any of these image steps yields an empty outcome,
 * without the visibility reading too. build_frame then joins the images with the request's origin.
 */
#include "engine/capture/capture_frame.hpp"

#include "common/log.hpp"

namespace corvane::engine::capture {

namespace {

void log_debug(const char* line) {
    common::logger("app_lib::engine")->debug("{}", line);
}

}  // namespace

std::optional<VisibilityReading> foreground_reading(CaptureLink& link,
                                                    const std::optional<std::string>& package,
                                                    const std::string& device) {
    if (!package || package->empty())
        return std::nullopt;
    // An unanswered query gives no reading rather than "background", so a failed look is not
    // mistaken for the app having left the front.
    const auto app = link.foreground_app(device);
    if (!app.package)
        return std::nullopt;
    return VisibilityReading{*app.package == *package ? game_state::AppVisibility::foreground
                                                      : game_state::AppVisibility::background,
                             visibility_source, std::nullopt};
}

CaptureOutcome capture_frame(CaptureLink& link, const common::Clock& clock,
                             const std::string& device, const std::optional<std::string>& package,
                             const GreyConversion& to_grey) {
    // Taken before the app in front is read, so the age tested at the end is an upper bound on
    // that reading's age.
    const common::MonoTime started = clock.now_mono();
    // This must be read before the app query and its counterpart after it; the two differ exactly
    // when the epoch moved in between.
    const std::uint64_t epoch_before = link.input_epoch();
    auto visibility = foreground_reading(link, package, device);
    const std::uint64_t epoch_after = link.input_epoch();

    auto screenshot = link.capture(device);
    if (!screenshot) {
        log_debug(no_frame_line);
        return {};
    }
    auto colour = decode_colour(screenshot->image);
    if (!colour) {
        log_debug(undecodable_frame_line);
        return {};
    }
    auto grey = grey_of(*colour, to_grey);
    if (!grey) {
        log_debug(grey_failure_line);
        return {};
    }
    // An input reached the device while the app in front was read: the screen may have moved.
    if (epoch_after != epoch_before)
        return {};

    CaptureOutcome outcome;
    // Both epochs are equal here, so the frame carries the value from before the app reading. The
    // capture time is the screenshot's own, not the end of decoding.
    outcome.frame =
        CapturedImages{std::move(*colour), std::move(*grey), epoch_before, screenshot->captured_at};
    // Slow captures or decoding age the reading: at exactly 2 s it is kept, at 2.1 s it is dropped
    // and the frame goes out without it.
    if (clock.now_mono() - started <= visibility_freshness)
        outcome.visibility = std::move(visibility);
    return outcome;
}

std::shared_ptr<const automations::Frame> build_frame(CapturedImages images,
                                                      std::optional<VisibilityReading> visibility,
                                                      const CaptureRequest& request) {
    auto frame = std::make_shared<automations::Frame>();
    frame->visibility = std::move(visibility);
    frame->device = request.device;
    // A request without a package becomes an empty string in the frame, so the two cases look the
    // same from here on.
    frame->package = request.package.value_or(std::string());
    frame->device_generation = request.device_generation;
    frame->settings_generation = request.settings_generation;
    frame->colour = std::move(images.colour);
    frame->grey = std::move(images.grey);
    frame->input_epoch = images.input_epoch;
    frame->captured_at = images.captured_at;
    frame->detector_model = request.detector_model;
    return frame;
}

}  // namespace corvane::engine::capture

/*
 * Answers capture requests on a worker thread and tries to reconnect the device when no frame
 * comes back. Each call echoes the request's origin, so a result can be matched to its request
 * even without a frame. The time of the last reconnect is kept between calls to space the attempts
 * out.
 */
#include "engine/capture/capture_worker.hpp"

#include <chrono>

namespace corvane::engine::capture {

CaptureBody::CaptureBody(std::shared_ptr<CaptureLink> link, std::shared_ptr<common::Clock> clock,
                         std::shared_ptr<common::HealthSink> health, GreyConversion to_grey)
    : link_(std::move(link)),
      clock_(std::move(clock)),
      health_(health ? std::move(health) : common::shared_health_sink()),
      to_grey_(std::move(to_grey)) {}

CaptureResult CaptureBody::operator()(CaptureRequest request) {
    const common::MonoTime started = clock_->now_mono();
    auto outcome = capture_frame(*link_, *clock_, request.device, request.package, to_grey_);

    CaptureResult result{request.device, request.package, request.device_generation,
                         request.settings_generation, nullptr};
    if (outcome.frame) {
        // Timed before the frame is built, and for successful captures alone, so failures do not
        // enter this figure.
        health_->record_capture_time(
            std::chrono::duration<double, std::milli>(clock_->now_mono() - started).count());
        result.frame =
            build_frame(std::move(*outcome.frame), std::move(outcome.visibility), request);
        return result;
    }
    const common::MonoTime now = clock_->now_mono();
    // The first failure reconnects at once, as no earlier attempt is stored. Elapsed time is cut
    // to whole seconds, so 4.9 s counts as 4.
    if (last_reconnect_ &&
        std::chrono::duration_cast<std::chrono::seconds>(now - *last_reconnect_).count() <
            reconnect_interval_seconds)
        return result;
    // Stored before connecting, so the interval runs from the start of an attempt. The drop is
    // counted per attempt, not per failed capture.
    last_reconnect_ = now;
    health_->record_adb_drop();
    // The answer is not examined: the next captures tell whether the device came back.
    link_->connect(request.device);
    return result;
}

common::Result<CaptureWorker> spawn_capture_worker(std::shared_ptr<CaptureLink> link,
                                                   worker::WorkerServices services,
                                                   GreyConversion to_grey) {
    // The body copies the clock and health handles here, before the services are moved away in the
    // next statement.
    CaptureBody body(std::move(link), services.clock, services.health, std::move(to_grey));
    return worker::spawn_recognition_worker<CaptureRequest, CaptureResult>(
        "capture", std::move(body), std::move(services));
}

}  // namespace corvane::engine::capture

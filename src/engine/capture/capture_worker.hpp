#pragma once
// The capture thread's body on the worker cycle: one capture per request, the Frame built from
// it, and a reconnect at most once per 30 s while captures give no frame. The loop posts
// CaptureRequest and collects CaptureResult (or a failed job's text) through the worker's mailbox.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "automations/frame.hpp"
#include "common/clock.hpp"
#include "common/health_sink.hpp"
#include "common/result.hpp"
#include "engine/capture/capture_frame.hpp"
#include "engine/capture/capture_link.hpp"
#include "engine/capture/capture_records.hpp"
#include "engine/worker/worker_thread.hpp"
#include "model/model_lifecycle.hpp"

namespace corvane::engine::capture {

// Failed captures reconnect again once this many whole seconds have passed.
inline constexpr std::int64_t reconnect_interval_seconds = 30;

class CaptureBody {
public:
    CaptureBody(std::shared_ptr<CaptureLink> link, std::shared_ptr<common::Clock> clock,
                std::shared_ptr<common::HealthSink> health, GreyConversion to_grey = bgr_to_grey);

    CaptureResult operator()(CaptureRequest request);

private:
    std::shared_ptr<CaptureLink> link_;
    std::shared_ptr<common::Clock> clock_;
    std::shared_ptr<common::HealthSink> health_;
    GreyConversion to_grey_;
    std::optional<common::MonoTime> last_reconnect_;
};

using CaptureWorker = worker::WorkerHandle<CaptureRequest, CaptureResult>;

// The "capture" thread over `link`, timed by the services' clock and reporting to their sink.
common::Result<CaptureWorker> spawn_capture_worker(std::shared_ptr<CaptureLink> link,
                                                   worker::WorkerServices services = {},
                                                   GreyConversion to_grey = bgr_to_grey);

}  // namespace corvane::engine::capture

#pragma once
// The body of the workshop-recognition and claim-recognition workers: one body, acting on the
// kind its jobs carry. It owns a game-state tracker for the claim probes and the workshop read
// cache, both forgotten when the device set-up changes.

#include <functional>
#include <memory>
#include <optional>

#include <opencv2/core.hpp>

#include "common/clock.hpp"
#include "engine/runtime/records.hpp"
#include "engine/runtime/scene_probe.hpp"
#include "workshop/read_cache.hpp"
#include "workshop/read_context.hpp"

namespace corvane::engine::runtime {

struct ScreenWorkerParts {
    ProbeReaders readers = production_probe_readers();
    std::shared_ptr<SharedWaveTracker> waves;
    std::shared_ptr<common::Clock> clock = common::system_clock();
    // The workshop reader's templates and OCR; the process-wide context when empty.
    std::shared_ptr<const workshop::WorkshopReadContext> workshop_context;
    // Copies the frame image the workshop read keeps (a test makes it fail).
    std::function<cv::Mat(const cv::Mat&)> clone_image = [](const cv::Mat& image) {
        return image.clone();
    };
};

class ScreenWorkerBody {
public:
    explicit ScreenWorkerBody(ScreenWorkerParts parts);

    ScreenResult operator()(ScreenJob job);

    const std::shared_ptr<LockedGameStateTracker>& tracker() const { return tracker_; }

private:
    WorkshopResult workshop_job(Observation scene);
    ClaimResult claim_job(Observation scene, bool browser_visit);

    ScreenWorkerParts parts_;
    std::shared_ptr<LockedGameStateTracker> tracker_ = std::make_shared<LockedGameStateTracker>();
    std::optional<FrameContext> context_;
    workshop::WorkshopReadCache cache_;
};

}  // namespace corvane::engine::runtime

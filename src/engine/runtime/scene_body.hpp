#pragma once
// The body of the scene-recognition worker: the battle-HUD check on its own copy of the gem
// detector, then the scene probe into its own game-state tracker.

#include <memory>
#include <optional>

#include "common/clock.hpp"
#include "detector/gem_detector.hpp"
#include "detector/moving/moving_gem.hpp"
#include "engine/runtime/records.hpp"
#include "engine/runtime/scene_probe.hpp"

namespace corvane::engine::runtime {

struct SceneWorkerParts {
    detector::GemDetector detector;
    ProbeReaders readers = production_probe_readers();
    std::shared_ptr<SharedWaveTracker> waves;
    std::shared_ptr<common::Clock> clock = common::system_clock();
};

class SceneWorkerBody {
public:
    explicit SceneWorkerBody(SceneWorkerParts parts);

    Observation operator()(SceneJob job);

    const std::shared_ptr<LockedGameStateTracker>& tracker() const { return tracker_; }
    const detector::moving::MovingGemTracker& gem_tracker() const { return gem_tracker_; }

private:
    SceneWorkerParts parts_;
    detector::moving::MovingGemTracker gem_tracker_;
    std::shared_ptr<LockedGameStateTracker> tracker_ = std::make_shared<LockedGameStateTracker>();
    std::optional<FrameContext> context_;
};

}  // namespace corvane::engine::runtime

#pragma once
// The seven thread bodies of one engine run as the program makes them: the gem, scene, wave,
// workshop and claim recognition bodies and the capture body over the device link.

#include <memory>

#include "common/clock.hpp"
#include "common/health_sink.hpp"
#include "engine/capture/capture_link.hpp"
#include "engine/runtime/loop.hpp"
#include "engine/runtime/scene_probe.hpp"

namespace corvane::engine::runtime {

struct WorkerBodyParts {
    std::shared_ptr<capture::CaptureLink> capture_link;  // the device link's process-wide form
    ProbeReaders readers;                                // of the scene and claim workers
    std::shared_ptr<SharedWaveTracker> waves;            // the engine's wave tracker
    std::shared_ptr<common::Clock> clock;
    std::shared_ptr<common::HealthSink> health;
};

// Each gem worker and the scene worker get a copy of the detector handed to the maker.
WorkerBodyMaker worker_body_maker(WorkerBodyParts parts);

}  // namespace corvane::engine::runtime

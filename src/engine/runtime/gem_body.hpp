#pragma once
// The body of the static-recognition and moving-recognition workers: the worker's own copy of
// the gem detector with its moving-gem tracker, and what it remembers between jobs.

#include <cstdint>
#include <memory>
#include <optional>

#include "common/clock.hpp"
#include "detector/gem_detector.hpp"
#include "detector/moving/moving_gem.hpp"
#include "engine/runtime/records.hpp"
#include "vision/template_entry.hpp"

namespace corvane::engine::runtime {

// The static worker's last hit with the size of the frame it was found on, tried alone first on
// the next frame of that size.
struct HeldStaticHit {
    vision::LabelledMatch match;
    std::int32_t frame_width = 0;
    std::int32_t frame_height = 0;
};

class GemWorkerBody {
public:
    GemWorkerBody(detector::GemDetector detector, std::shared_ptr<common::Clock> clock);

    GemResult operator()(GemJob job);

    const detector::GemDetector& detector() const { return detector_; }
    const detector::moving::MovingGemTracker& tracker() const { return tracker_; }
    const std::optional<HeldStaticHit>& held_hit() const { return held_; }

private:
    automations::GemObservation static_pass(const automations::Frame& frame);
    automations::GemObservation moving_pass(const automations::RecognitionRequest& request,
                                            const detector::moving::HudObservation& hud,
                                            const automations::Frame& frame);
    void warn_unconfirmed(const vision::ModelCandidate& box, const automations::Frame& frame);

    detector::GemDetector detector_;
    detector::moving::MovingGemTracker tracker_;
    std::shared_ptr<common::Clock> clock_;
    std::optional<FrameContext> context_;
    std::uint64_t input_epoch_ = 0;
    std::optional<HeldStaticHit> held_;
    std::optional<common::MonoTime> last_warning_at_;
};

}  // namespace corvane::engine::runtime

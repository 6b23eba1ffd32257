#pragma once
// The moving-gem tracker: finds one gem candidate per frame (colour prefilter, parallel coarse
// check and template verification, or the detector model's boxes), confirms it over frames,
// estimates its angular velocity around the orbit centre and predicts where a tap should land.
//
// Every call runs under the caller's GemDetector lock; the status text goes to detector.status.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <opencv2/core.hpp>

#include "common/clock.hpp"
#include "common/target.hpp"
#include "detector/gem_detector.hpp"

namespace corvane::detector::moving {

// A found gem: x, y is the centre of the found box, width and height its size.
struct GemDetection {
    std::optional<std::int64_t> gem_amount;
    std::string label;
    double confidence = 0.0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The battle-HUD check's result; x, y are fractions of the normalised frame.
struct HudObservation {
    bool found = false;
    double x = 0.0;
    double y = 0.0;
};

// The tracker's state between frames. One per detector clone; never reset as a whole.
struct MovingGemTracker {
    std::optional<GemDetection> pending;  // 1080-wide coordinates
    std::optional<common::MonoTime> pending_at;
    std::uint32_t count = 0;
    std::optional<double> angular_velocity;  // radians per second
    std::optional<OrbitCenter> effective_center;
    HudObservation last_hud;
    double hud_scale = 1.0;
    double frame_scale = 1.0;
};

// The template pass over one captured frame (colour and grey copies of the same size); the
// confirmed gem in captured-frame pixels, or nothing.
std::optional<GemDetection> detect_moving_gem(GemDetector& detector, MovingGemTracker& tracker,
                                              const cv::Mat& bgr, const cv::Mat& grey,
                                              common::MonoTime captured_at);

// The model pass: `candidates` are the model's moving_gem boxes in captured-frame pixels, best
// score first, with the score as confidence.
std::optional<GemDetection> model_moving_candidate(GemDetector& detector, MovingGemTracker& tracker,
                                                   std::int32_t width, std::int32_t height,
                                                   common::MonoTime captured_at,
                                                   const HudObservation& hud,
                                                   std::span<const common::Target> candidates);

// Where a confirmed gem (captured-frame pixels) will be when the tap lands, `tap_lead_secs`
// (clamped to 0-1) after now; unchanged without an orbit centre or angular velocity, for a
// capture later than now or more than 3 s ahead.
GemDetection predict_moving_gem(const GemDetector& detector, const MovingGemTracker& tracker,
                                const GemDetection& detection, std::int32_t width,
                                std::int32_t height, common::MonoTime captured_at,
                                double tap_lead_secs, const common::Clock& clock);

// Starts the confirmation afresh: count 0, no pending candidate or instant, no angular velocity
// (the HUD observation and the scales stay).
void clear_confirmation(MovingGemTracker& tracker);

// The battle-HUD check outside a pass; afterwards tracker.last_hud holds the observation.
bool refresh_battle_hud(GemDetector& detector, MovingGemTracker& tracker, const cv::Mat& grey);

}  // namespace corvane::detector::moving

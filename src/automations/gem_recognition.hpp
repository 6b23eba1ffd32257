#pragma once
// What a gem automation asks of the static or moving gem worker, and what it gets back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "detector/moving/moving_gem.hpp"
#include "vision/template_entry.hpp"

namespace corvane::automations {

enum class GemWorker { static_gems, moving_gems };

struct RecognitionRequest {
    GemWorker kind = GemWorker::static_gems;
    double match_threshold = 0.0;      // the detector's score threshold for the pass
    double tap_lead_secs = 0.0;        // moving only: prediction ahead of the capture
    std::uint32_t confirm_frames = 1;  // moving only: frames to confirm a candidate

    // The worker and every parameter exactly.
    friend bool operator==(const RecognitionRequest&, const RecognitionRequest&) = default;
};

// A request for `kind`. A static request always carries tap_lead_secs 0 and confirm_frames 1.
RecognitionRequest recognition_request_for(GemWorker kind, double match_threshold,
                                           double tap_lead_secs, std::uint32_t confirm_frames);

// One found gem; the static worker turns its template hits into it.
using detector::moving::GemDetection;

// A static template hit as a gem: its label, score, centre, size and the entry's gem amount.
GemDetection gem_detection_from_match(const vision::LabelledMatch& match);

struct GemObservation {
    std::optional<GemDetection> detection;   // static: the best match; moving: the confirmed one
    std::optional<GemDetection> evidence;    // moving: the candidate still being confirmed
    std::optional<GemDetection> tap_target;  // where a tap should land
    std::string status;                      // "observed", or the moving tracker's status
};

// Why a gem result was thrown away (discard_evidence).
namespace discard_reasons {
inline constexpr std::string_view capture_expired = "capture_expired";
inline constexpr std::string_view screen_changed = "screen_changed";
inline constexpr std::string_view scene_changed = "scene_changed";
}  // namespace discard_reasons

}  // namespace corvane::automations

#include "automations/gem_recognition.hpp"

namespace corvane::automations {

RecognitionRequest recognition_request_for(GemWorker kind, double match_threshold,
                                           double tap_lead_secs, std::uint32_t confirm_frames) {
    if (kind == GemWorker::static_gems)
        return RecognitionRequest{kind, match_threshold, 0.0, 1};
    return RecognitionRequest{kind, match_threshold, tap_lead_secs, confirm_frames};
}

}  // namespace corvane::automations

/*
 * Prepares the request for a gem worker and turns a template hit into the gem form both workers
 * share.
 */
#include "automations/gem_recognition.hpp"

namespace corvane::automations {

RecognitionRequest recognition_request_for(GemWorker kind, double match_threshold,
                                           double tap_lead_secs, std::uint32_t confirm_frames) {
    // The caller's last two arguments are dropped, so static requests with the same threshold
    // compare equal whatever lead or frame count was passed.
    if (kind == GemWorker::static_gems)
        return RecognitionRequest{kind, match_threshold, 0.0, 1};
    return RecognitionRequest{kind, match_threshold, tap_lead_secs, confirm_frames};
}

GemDetection gem_detection_from_match(const vision::LabelledMatch& match) {
    GemDetection detection;
    // A hit without an amount leaves the field at its default.
    if (match.gem_amount)
        detection.gem_amount = static_cast<std::int64_t>(*match.gem_amount);
    detection.label = match.label;
    detection.confidence = match.score;
    detection.x = match.x;
    detection.y = match.y;
    detection.width = match.width;
    detection.height = match.height;
    return detection;
}

}  // namespace corvane::automations

/*
 * Checks how a recognition request is built from the settings and compared, and what a gem
 * observation holds before and after its parts are set. Requests are plain values, so equality
 * decides whether two of them ask for the same recognition.
 */
#include "automations/gem_recognition.hpp"

#include <gtest/gtest.h>

namespace corvane::automations {
namespace {

TEST(RecognitionRequest, StaticRequestsIgnoreTheMovingSettings) {
    const RecognitionRequest fixed = recognition_request_for(GemWorker::static_gems, 0.8, 0.12, 4);
    // For static gems the last two settings are replaced by fixed values: 0.12 becomes 0.0 and 4
    // becomes 1, so changing them leaves the request equal. Moving gems keep both.
    EXPECT_EQ(fixed, (RecognitionRequest{GemWorker::static_gems, 0.8, 0.0, 1}));
    const RecognitionRequest moving = recognition_request_for(GemWorker::moving_gems, 0.6, 0.12, 4);
    EXPECT_EQ(moving, (RecognitionRequest{GemWorker::moving_gems, 0.6, 0.12, 4}));
}

TEST(RecognitionRequest, EqualOnlyWithTheSameWorkerAndExactlyTheSameNumbers) {
    // Each case below but the first differs from this in one field; 0.8 against 0.8000000001 shows
    // that the comparison has no tolerance.
    const RecognitionRequest base{GemWorker::moving_gems, 0.8, 0.0, 1};
    const struct {
        RecognitionRequest other;
        bool equal;
    } cases[] = {
        {{GemWorker::moving_gems, 0.8, 0.0, 1}, true},
        {{GemWorker::moving_gems, 0.8000000001, 0.0, 1}, false},
        {{GemWorker::static_gems, 0.8, 0.0, 1}, false},
        {{GemWorker::moving_gems, 0.8, 0.01, 1}, false},
        {{GemWorker::moving_gems, 0.8, 0.0, 2}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base == c.other, c.equal)
            << c.other.match_threshold << " " << c.other.tap_lead_secs;
}

TEST(GemObservation, HoldsItsPartsAndTheDiscardReasonsAreFixedTexts) {
    GemObservation observation;
    EXPECT_FALSE(observation.detection || observation.evidence || observation.tap_target);
    observation.detection = GemDetection{25, "gem_blue", 0.91, 100, 200, 40, 40};
    observation.status = "confirmed";
    EXPECT_EQ(observation.detection->label, "gem_blue");
    EXPECT_EQ(discard_reasons::capture_expired, "capture_expired");
    EXPECT_EQ(discard_reasons::screen_changed, "screen_changed");
    EXPECT_EQ(discard_reasons::scene_changed, "scene_changed");
}

}  // namespace
}  // namespace corvane::automations

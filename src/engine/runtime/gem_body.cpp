/*
 * Turns one job at a time into a GemResult, by either the static or the moving pass as the
 * request's kind says. Before the pass, the call compares the frame's context and input epoch with
 * those of the previous frame and drops what no longer applies. The static pass carries its last
 * hit over to the next job, while the moving pass carries its progress in the tracker. None of
 * this state is locked here, so calls on one object must not overlap.
 */
#include "engine/runtime/gem_body.hpp"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "common/log.hpp"
#include "detector/moving/tracker_steps.hpp"
#include "detector/static_pass.hpp"
#include "engine/runtime/menu_check.hpp"

namespace corvane::engine::runtime {
namespace {

constexpr common::Duration kWarningInterval = std::chrono::seconds(60);

}  // namespace

GemWorkerBody::GemWorkerBody(detector::GemDetector detector, std::shared_ptr<common::Clock> clock)
    : detector_(std::move(detector)), clock_(std::move(clock)) {}

// The frame pointer is copied before the scene is moved into the result. A job without a frame
// returns an empty observation and leaves the remembered state as it was.
GemResult GemWorkerBody::operator()(GemJob job) {
    const FramePtr frame = job.scene.frame;
    GemResult result{std::move(job.scene), job.request, {}};
    if (!frame)
        return result;

    // A new device set-up forgets the held hit; any input between two frames (a new epoch)
    // starts the moving confirmation afresh.
    const FrameContext context = context_of(*frame);
    if (!context_ || *context_ != context)
        held_.reset();
    // With the same context and an epoch going from 4 to 5, the confirmation is cleared but the
    // held hit stays, because static_pass matches it against the new frame before using it.
    if (!context_ || *context_ != context || input_epoch_ != frame->input_epoch)
        detector::moving::clear_confirmation(tracker_);
    // Stored after both comparisons; stored earlier, the frame would be compared with itself and
    // nothing would ever be reset.
    context_ = context;
    input_epoch_ = frame->input_epoch;

    if (job.request.kind == automations::GemWorker::static_gems) {
        detector_.static_match_threshold = job.request.match_threshold;
        result.gem = static_pass(*frame);
    } else {
        detector_.match_threshold = job.request.match_threshold;
        detector_.confirm_frames = job.request.confirm_frames;
        result.gem = moving_pass(job.request, result.scene.hud, *frame);
    }
    return result;
}

// Tries the held hit first and, if that fails, runs the complete search in the same job. The
// status stays "observed" even when nothing is found.
automations::GemObservation GemWorkerBody::static_pass(const automations::Frame& frame) {
    automations::GemObservation observation;
    observation.status = "observed";
    const cv::Mat& grey = frame.grey;
    std::optional<vision::LabelledMatch> hit;
    if (held_ && held_->frame_width == grey.cols && held_->frame_height == grey.rows) {
        hit = detector::match_static_template(detector_, grey, held_->match);
        if (!hit)
            held_.reset();
    }
    if (!hit) {
        const automations::FrameDetections& detections = automations::frame_model_detections(frame);
        // Missing detections lead to a search of the whole frame. Detections that are present but
        // hold no button box end without a hit, and there is no fallback to that search.
        if (!detections) {
            hit = detector::detect_static_gems(detector_, grey);
        } else {
            const auto box = vision::best_label_candidate(
                *detections, "static_gem_button", common::Bounds{0, 0, grey.cols, grey.rows});
            if (box) {
                hit = detector::scan_static_templates(detector_, grey, box->box);
                if (!hit)
                    warn_unconfirmed(*box, frame);
            }
        }
    }
    if (hit) {
        held_ = HeldStaticHit{*hit, grey.cols, grey.rows};
        observation.detection = automations::gem_detection_from_match(*hit);
        observation.tap_target = observation.detection;
    }
    return observation;
}

void GemWorkerBody::warn_unconfirmed(const vision::ModelCandidate& box,
                                     const automations::Frame& frame) {
    const common::MonoTime now = clock_->now_mono();
    // Suppressed calls leave the stored time alone, so a steady stream still logs: after a warning
    // at 100 s, 159 s is silent and 160 s logs again. A clock reading earlier than the stored time
    // does not suppress the warning.
    if (last_warning_at_ && *last_warning_at_ <= now && now - *last_warning_at_ < kWarningInterval)
        return;
    last_warning_at_ = now;
    common::logger("app_lib::engine::runtime")
        ->warn(
            "[static] Model proposed a claim button (score {:.2}, {}x{} at ({}, {}), frame {}x{}) "
            "but no template confirmed it",
            box.score, box.box.width, box.box.height, box.box.x, box.box.y, frame.grey.cols,
            frame.grey.rows);
}

automations::GemObservation GemWorkerBody::moving_pass(
    const automations::RecognitionRequest& request, const detector::moving::HudObservation& hud,
    const automations::Frame& frame) {
    automations::GemObservation observation;
    const std::int32_t width = frame.colour.cols;
    const std::int32_t height = frame.colour.rows;
    std::optional<automations::GemDetection> found;
    const automations::FrameDetections& detections = automations::frame_model_detections(frame);
    if (!detections) {
        found = detector::moving::detect_moving_gem(detector_, tracker_, frame.colour, frame.grey,
                                                    frame.captured_at);
    } else {
        std::vector<common::Target> candidates;
        for (const vision::ModelCandidate& candidate :
             moving_gem_candidates(frame.colour, *detections))
            candidates.push_back(common::Target{candidate.box, candidate.score});
        // Called even when the candidate list is empty, so the tracker step also runs for frames
        // on which the model saw no gem.
        found = detector::moving::model_moving_candidate(detector_, tracker_, width, height,
                                                         frame.captured_at, hud, candidates);
    }
    if (found) {
        // The tap target is predicted from the detection as found, so this must come before the
        // detection is moved into the observation.
        observation.tap_target =
            detector::moving::predict_moving_gem(detector_, tracker_, *found, width, height,
                                                 frame.captured_at, request.tap_lead_secs, *clock_);
        observation.detection = std::move(found);
    }
    // While a candidate is still unconfirmed, the pending one is reported as evidence, apart from
    // the detection.
    if ((detector_.status == "confirming_candidate" ||
         detector_.status == "confirmation_inconsistent") &&
        tracker_.pending)
        observation.evidence =
            detector::moving::detail::scaled_detection(*tracker_.pending, tracker_.frame_scale);
    observation.status = detector_.status;
    return observation;
}

}  // namespace corvane::engine::runtime

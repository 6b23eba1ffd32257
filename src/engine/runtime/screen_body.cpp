/*
 * Runs one recognition job, either a workshop read or a claim probe, on the frame the scene worker
 * supplied. The tracker and the workshop cache carry over from job to job, so a change of device
 * context clears both before the job is dispatched. A workshop job returns its outcome with a copy
 * of the cache; a claim job feeds the tracker through the scene probe and returns a snapshot taken
 * from it afterwards.
 */
#include "engine/runtime/screen_body.hpp"

#include <stdexcept>
#include <string>
#include <utility>

#include "game_state/game_state.hpp"
#include "workshop/recognition_step.hpp"

namespace corvane::engine::runtime {
namespace {

// The reference points into the guard held by the argument, so it is valid only while the caller
// keeps that lock result alive.
game_state::GameStateTracker& locked_or_throw(
    common::Result<LockedGameStateTracker::Guard, common::LockPoisoned>& locked) {
    if (!locked.has_value())
        throw std::runtime_error(locked.error().what());
    return **locked;
}

}  // namespace

// Claim jobs dereference the wave tracker unconditionally, so a missing one is replaced by an
// empty one.
ScreenWorkerBody::ScreenWorkerBody(ScreenWorkerParts parts) : parts_(std::move(parts)) {
    if (!parts_.waves)
        parts_.waves = std::make_shared<SharedWaveTracker>();
}

ScreenResult ScreenWorkerBody::operator()(ScreenJob job) {
    // A job without a frame says nothing about the device and leaves the tracker, cache and
    // context as they are.
    if (job.scene.frame) {
        const FrameContext context = context_of(*job.scene.frame);
        // The first frame also lands here, since no context is remembered yet.
        if (!context_ || *context_ != context) {
            auto locked = tracker_->lock();
            game_state::reset_game_state(locked_or_throw(locked),
                                         game_state::reasons::device_changed);
            cache_ = workshop::WorkshopReadCache{};
            context_ = context;
        }
    }
    if (job.kind == ScreenJobKind::workshop)
        return workshop_job(std::move(job.scene));
    return claim_job(std::move(job.scene), job.browser_visit);
}

WorkshopResult ScreenWorkerBody::workshop_job(Observation scene) {
    WorkshopResult result;
    result.scene = std::move(scene);
    const FramePtr& frame = result.scene.frame;
    // Without an image the outcome stays empty, but the cache copy is still returned.
    if (frame && !frame->colour.empty()) {
        cv::Mat image;
        try {
            image = parts_.clone_image(frame->colour);
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("Cannot clone Mat: ") + e.what());
        }
        const workshop::WorkshopReadContext& context = parts_.workshop_context
                                                           ? *parts_.workshop_context
                                                           : workshop::default_workshop_context();
        result.outcome = workshop::workshop_recognition_step(cache_, image, context);
        // Closed tabs are looked for only when the recognition step ended in an error.
        if (!result.outcome->has_value())
            result.tabs = workshop::find_closed_workshop_tabs(image, context);
    }
    // A copy, so that later jobs can change the cache without altering a result already handed
    // out.
    result.cache = std::make_shared<const workshop::WorkshopReadCache>(cache_);
    return result;
}

ClaimResult ScreenWorkerBody::claim_job(Observation scene, bool browser_visit) {
    ClaimResult result;
    result.scene = std::move(scene);
    const FramePtr frame = result.scene.frame;
    if (frame) {
        ProbeInputs inputs;
        inputs.battle_marker = result.scene.hud.found;
        inputs.full_missions = true;
        inputs.hint = result.scene.snapshot.observed_scene;
        run_screen_detectors(*frame, automations::frame_model_detections(*frame), inputs,
                             parts_.readers, *parts_.waves, *tracker_, *parts_.clock);
    }
    {
        // The probe has released this lock again by now. The block ends the second hold before the
        // browser is read.
        auto locked = tracker_->lock();
        result.reread.snapshot =
            game_state::game_state_at(locked_or_throw(locked), parts_.clock->now_mono());
    }
    result.reread.hud = result.scene.hud;
    result.reread.frame = frame;
    if (browser_visit && frame) {
        auto page = parts_.readers.browser_page(frame->device);
        // A failed browser read leaves the field empty and does not fail the job.
        if (page.has_value())
            result.browser = std::move(page).value();
    }
    return result;
}

}  // namespace corvane::engine::runtime

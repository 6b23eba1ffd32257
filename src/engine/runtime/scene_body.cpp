/*
 * Turns one frame into an observation: the battle-HUD check, then the detectors writing into this
 * worker's own tracker, then a snapshot of that tracker. Both trackers live from job to job and
 * are cleared when the device set-up changes.
 */
#include "engine/runtime/scene_body.hpp"

#include <stdexcept>
#include <utility>

#include "game_state/game_state.hpp"

namespace corvane::engine::runtime {

SceneWorkerBody::SceneWorkerBody(SceneWorkerParts parts) : parts_(std::move(parts)) {
    // The tracker is dereferenced for each probe, so a null one is replaced here.
    if (!parts_.waves)
        parts_.waves = std::make_shared<SharedWaveTracker>();
}

Observation SceneWorkerBody::operator()(SceneJob job) {
    Observation outcome;
    outcome.frame = std::move(job.frame);
    // The observation goes back without a frame, which the loop's observation_current refuses.
    if (!outcome.frame)
        return outcome;
    const automations::Frame& frame = *outcome.frame;

    const FrameContext context = context_of(frame);
    // The first job counts as a change too. The guard ends with this block, so the detectors
    // receive the tracker unlocked.
    if (!context_ || *context_ != context) {
        auto locked = tracker_->lock();
        if (!locked.has_value())
            throw std::runtime_error(locked.error().what());
        game_state::reset_game_state(**locked, game_state::reasons::device_changed);
        detector::moving::clear_confirmation(gem_tracker_);
        context_ = context;
    }

    if (detector::moving::refresh_battle_hud(parts_.detector, gem_tracker_, frame.grey))
        outcome.hud = gem_tracker_.last_hud;

    ProbeInputs inputs;
    inputs.battle_marker = outcome.hud.found;
    inputs.in_battle = job.battle_wanted;
    run_screen_detectors(frame, automations::frame_model_detections(frame), inputs, parts_.readers,
                         *parts_.waves, *tracker_, *parts_.clock);

    auto locked = tracker_->lock();
    if (!locked.has_value())
        throw std::runtime_error(locked.error().what());
    outcome.snapshot = game_state::game_state_at(**locked, parts_.clock->now_mono());
    return outcome;
}

}  // namespace corvane::engine::runtime

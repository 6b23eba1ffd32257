/*
 * Empties the worker mailboxes once per pass and lets results reach shared state only after
 * judging them. The order counts: a capture result feeds the scene worker or clears the latest
 * scene, a scene result replaces that latest scene, and wave and claim results are then compared
 * with it. Each take reads at most one outcome per mailbox and skips a worker that was not
 * started. Gem, workshop and claim results are left in the pass state as pending. A worker failure
 * or a poisoned tracker lock throws out of the pass.
 */
#include "engine/runtime/results.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "adb/input_coordinator.hpp"
#include "engine/runtime/loop.hpp"
#include "game_state/tracker.hpp"
#include "wave_tracker/wave_tracker.hpp"

namespace corvane::engine::runtime {

bool frame_is_current(const automations::Frame& frame, const FrameContext& current,
                      std::uint64_t current_epoch, common::MonoTime now) {
    if (context_of(frame) != current)
        return false;
    // Equality alone would let a frame stamped none through whenever the current epoch is none as
    // well, so none is refused first.
    if (frame.input_epoch == adb::no_input_epoch || frame.input_epoch != current_epoch)
        return false;
    // The first test refuses a frame from the future, whose negative age would pass the second.
    // With now at 10.0 s, a frame from 8.0 s is accepted and one from 7.9 s is not.
    return frame.captured_at <= now && now - frame.captured_at <= frame_max_age;
}

}  // namespace corvane::engine::runtime

namespace corvane::engine::runtime {

namespace {

using game_state::AppVisibility;
using game_state::Scene;

bool battle_foreground(const Observation& observation) {
    return observation.snapshot.observed_scene == Scene::battle &&
           observation.snapshot.visibility == AppVisibility::foreground;
}

// A failure text ends the run; otherwise the result, if any.
template <class Res>
std::optional<Res> collect(std::optional<worker::WorkerOutcome<Res>> outcome) {
    if (!outcome)
        return std::nullopt;
    // This call throws, so the value below is read only from a successful outcome.
    if (!outcome->has_value())
        fail_on_worker_error(outcome->error());
    return std::move(*outcome).value();
}

}  // namespace

void fail_on_worker_error(const std::string& error) {
    throw std::runtime_error("Recognition worker failed: " + error);
}

// Epoch and clock are read anew on each call, so a frame that passed one check can fail a later
// one.
bool EngineLoop::frame_current(const automations::Frame& frame) const {
    return frame_is_current(frame, state_.current_context(),
                            context_.coordinator->current_input_epoch(), clock_.now_mono());
}

bool EngineLoop::observation_current(const Observation& observation) const {
    return observation.frame && frame_current(*observation.frame);
}

void EngineLoop::take_results() {
    take_capture_result();
    take_scene_result();
    take_wave_result();
    take_gem_and_screen_results();
}

void EngineLoop::take_capture_result() {
    if (!workers_.capture)
        return;
    auto result = collect(workers_.capture->mailbox().take());
    if (!result)
        return;
    // The set-up is compared on the result itself because it may carry no frame. A missing package
    // counts as an empty string and so matches an empty previous package.
    if (result->device_generation != state_.device_generation ||
        result->settings_generation != state_.settings_generation ||
        result->device != state_.previous_device ||
        result->package.value_or(std::string()) != state_.previous_package) {
        ++state_.discarded_results;
        return;
    }
    if (result->frame && frame_current(*result->frame)) {
        state_.last_fresh_frame = clock_.now_mono();
        bool battle_wanted = false;
        {
            auto list = context_.handles.shared_registry->lock_ignoring_poison();
            for (auto& automation : *list)
                battle_wanted =
                    battle_wanted || (automation->enabled() && automation->runs_in_battle());
            if (workers_.scene)
                workers_.scene->mailbox().post(SceneJob{result->frame, battle_wanted});
        }
        return;
    }
    // Reached when the frame is missing or no longer current. Until another scene result is
    // accepted, wave results are discarded and claim re-reads are not adopted.
    state_.latest_scene.reset();
    // The guard is a temporary, so the tracker stays locked until the end of this statement.
    game_state::mark_capture_missing(
        *lock_or_fail(*context_.handles.game_state_tracker, "game_state_tracker"));
}

void EngineLoop::take_scene_result() {
    if (!workers_.scene)
        return;
    auto result = collect(workers_.scene->mailbox().take());
    if (!result)
        return;
    if (!observation_current(*result)) {
        ++state_.discarded_results;
        return;
    }
    bool claim_busy = false;
    {
        auto list = context_.handles.shared_registry->lock_ignoring_poison();
        for (auto& automation : *list) {
            if (automation->id().starts_with("claim_") && automation->enabled() &&
                automation->busy())
                claim_busy = true;
        }
    }
    const common::MonoTime now = clock_.now_mono();
    if (claim_busy && result->snapshot.observed_scene == Scene::unknown) {
        // The claim automation works on screens the tracker does not know: keep its state.
        if (state_.last_scene_result_at) {
            // Adds the gap since the last accepted scene result, held to 5 s: a gap of 0.4 s adds
            // 0.4, a pause of 12 s adds 5.
            double seconds =
                std::chrono::duration<double>(now - *state_.last_scene_result_at).count();
            context_.health->add_unrecognized_time(std::clamp(seconds, 0.0, 5.0));
        }
    } else {
        game_state::adopt_observation(
            *lock_or_fail(*context_.handles.game_state_tracker, "game_state_tracker"),
            result->snapshot, game_state::WorkshopMemory::follow);
    }
    // Outside a foreground battle the wave tracker is told at once that no wave is visible,
    // without waiting for a wave result. This has to come before the move below, which takes the
    // frame pointer away.
    if (!battle_foreground(*result)) {
        wave_tracker::update_wave_reading(
            *lock_or_fail(*context_.handles.wave_tracker, "wave_tracker"), false,
            wave_tracker::WaveReading::not_attempted(), result->frame->captured_at);
    }
    // Also done when the tracker was left alone for a busy claim, so the latest scene can be
    // unknown while the tracked state is not.
    state_.latest_scene = std::move(*result);
    state_.last_scene_result_at = now;
}

void EngineLoop::take_wave_result() {
    if (!workers_.wave)
        return;
    auto result = collect(workers_.wave->mailbox().take());
    if (!result)
        return;
    if (!observation_current(result->scene) || !state_.latest_scene ||
        !result_fits_scene(result->scene, *state_.latest_scene)) {
        ++state_.discarded_results;
        return;
    }
    const double last_ms = worker::snapshot_worker_stats(*workers_.wave).last_ms;
    // The count ends up unsigned, so a negative time is raised to 0 first; the cast drops
    // fractions, turning 12.9 ms into 12.
    auto ocr_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double, std::milli>(std::max(last_ms, 0.0)));
    // One guard covers both writes, so the time and the reading change together for other users of
    // the lock.
    auto tracker = lock_or_fail(*context_.handles.wave_tracker, "wave_tracker");
    tracker->ocr_ms = static_cast<std::uint64_t>(ocr_ms.count());
    const bool visible =
        result->scene.snapshot.observed_scene == Scene::battle && result->scene.hud.found;
    wave_tracker::update_wave_reading(*tracker, visible, result->reading,
                                      result->scene.frame->captured_at);
}

void EngineLoop::take_gem_and_screen_results() {
    if (workers_.static_gem) {
        // A newer result replaces a pending one that has not been used yet. Gem and workshop
        // results are stored here without a currency check.
        if (auto result = collect(workers_.static_gem->mailbox().take()))
            state_.pending_static = std::move(*result);
    }
    if (workers_.moving_gem) {
        if (auto result = collect(workers_.moving_gem->mailbox().take()))
            state_.pending_moving = std::move(*result);
    }
    if (workers_.workshop) {
        if (auto result = collect(workers_.workshop->mailbox().take())) {
            if (auto* workshop = std::get_if<WorkshopResult>(&*result))
                state_.pending_workshop = std::move(*workshop);
        }
    }
    if (workers_.claims) {
        auto result = collect(workers_.claims->mailbox().take());
        auto* claim = result ? std::get_if<ClaimResult>(&*result) : nullptr;
        if (claim == nullptr)
            return;
        // These tests guard only the merge into the game state; the claim becomes pending either
        // way. The job's scene is what gets judged, but the re-read made after the probe is what
        // gets adopted, and never when its scene is unknown.
        if (observation_current(claim->scene) && state_.latest_scene &&
            result_fits_scene(claim->scene, *state_.latest_scene) &&
            claim->reread.snapshot.observed_scene != Scene::unknown) {
            game_state::adopt_observation(
                *lock_or_fail(*context_.handles.game_state_tracker, "game_state_tracker"),
                claim->reread.snapshot, game_state::WorkshopMemory::keep);
        }
        state_.pending_claim = std::move(*claim);
    }
}

}  // namespace corvane::engine::runtime

/*
 * Turns one frame's recognition results at a time into the current game state, and hands out
 * copies of it trimmed to what still holds at a given instant. A frame first passes the order,
 * size and freshness checks, then yields a scene, panels and run readings, and replaces the state
 * as a whole near the end. Generation, pending scene, battle start, last wave and workshop catalog
 * carry over between frames, and resets drop different parts of them. Snapshots can also be
 * adopted from another tracker, which then sets the generation and frame size here.
 */
#include "game_state/tracker.hpp"

#include <limits>

namespace corvane::game_state {

namespace {

// Stays at the maximum instead of wrapping to 0, so a counter cannot return to values it has
// already given out.
template <class N>
void saturating_increment(N& counter) {
    if (counter != std::numeric_limits<N>::max())
        ++counter;
}

// An unknown visibility does not count as hidden, so a frame without an acceptable visibility
// reading still has its scene judged.
bool hides_the_game(AppVisibility visibility) {
    return visibility == AppVisibility::background || visibility == AppVisibility::locked ||
           visibility == AppVisibility::unavailable;
}

}  // namespace

// The pointer is kept and later dereferenced by coordinator(), so it must be non-null and outlive
// the tracker's use of it.
GameStateTracker::GameStateTracker(adb::InputCoordinator* coordinator)
    : coordinator_(coordinator) {}

GameStateTracker::GameStateTracker(adb::InputCoordinator* coordinator,
                                   const TrackerCounters& counters)
    : coordinator_(coordinator),
      generation_(counters.generation),
      sequence_(counters.sequence),
      pending_scene_(counters.pending_scene),
      pending_count_(counters.pending_count),
      workshop_generation_(counters.workshop_generation) {}

// Leaves last_run_wave_ alone, so a drop in the wave is still noticed after a gap or an unclear
// frame.
void GameStateTracker::forget_scene() {
    pending_scene_.reset();
    pending_count_ = 0;
    battle_since_.reset();
}

// Raising the generation along with the clearing lets a tracker that follows these snapshots see
// that its own catalog is outdated.
void GameStateTracker::clear_catalog() {
    workshop_catalog_.clear();
    saturating_increment(workshop_generation_);
}

bool evaluate_game_state(GameStateTracker& tracker, std::int32_t width, std::int32_t height,
                         common::MonoTime captured_at, common::MonoTime now,
                         DetectorObservation observation) {
    auto& t = tracker;
    // A frame with the same capture time as the last accepted one is refused too, and the state
    // stays as it was.
    if (t.last_capture_at_ && captured_at <= *t.last_capture_at_)
        return false;
    if (width < 1 || height < 1) {
        reset_game_state(t, reasons::invalid_geometry);
        return false;
    }
    // Testing for a future capture first keeps the age from being negative. A frame exactly 2 s
    // old still passes. The catalog and last_capture_at_ stay, so the refused frame does not raise
    // the bar for the next one.
    if (captured_at > now || now - captured_at > t.fresh_capture_limit_) {
        saturating_increment(t.generation_);
        t.state_ = empty_game_state(reasons::capture_not_fresh);
        t.frame_size_.reset();
        t.forget_scene();
        t.followed_frame_.reset();
        return false;
    }
    // The reset clears the catalog and raises the generation, yet this frame goes on to be
    // evaluated as the first of the new size. It has to precede the building of the frame
    // geometry, which takes the new generation.
    if (t.frame_size_ && *t.frame_size_ != FrameSize{width, height})
        reset_game_state(t, reasons::geometry_changed);
    // Needs the previous capture time, so it must run before that is overwritten below. A gap of
    // exactly 10 s keeps the pending scene.
    if (t.last_capture_at_ && captured_at - *t.last_capture_at_ > t.scene_memory_)
        t.forget_scene();
    t.frame_size_ = FrameSize{width, height};
    t.last_capture_at_ = captured_at;
    saturating_increment(t.sequence_);

    GameState next;
    next.frame = FrameGeometry{t.generation_, t.sequence_, width, height};
    next.captured_at = captured_at;
    if (observation.visibility &&
        reading_acceptable(*observation.visibility, t.min_evidence_score_))
        next.visibility = observation.visibility->value;

    // With the game out of view, scene, panels, rewards and run readings of the observation are
    // all left out.
    if (hides_the_game(next.visibility)) {
        t.forget_scene();
        next.reason = std::string(reasons::app_not_in_view);
    } else {
        const Reading<Scene>* chosen = nullptr;
        bool ambiguous = false;
        // Candidates that agree are no conflict, and the first acceptable one becomes the
        // evidence: battle, battle gives battle, while battle, home is ambiguous whatever their
        // scores.
        for (const auto& candidate : observation.scene_candidates) {
            if (candidate.value == Scene::unknown ||
                !reading_acceptable(candidate, t.min_evidence_score_))
                continue;
            if (!chosen)
                chosen = &candidate;
            else if (candidate.value != chosen->value)
                ambiguous = true;
        }
        if (!chosen || ambiguous) {
            t.forget_scene();
            next.reason =
                std::string(ambiguous ? reasons::ambiguous_scene : reasons::scene_unknown);
        } else {
            const Scene seen = chosen->value;
            // Home and results mean the run is over. One sighting is enough, without waiting for
            // confirmation, and each such frame raises the catalog generation again.
            if (seen == Scene::home || seen == Scene::results) {
                t.clear_catalog();
                t.last_run_wave_.reset();
            }
            // An empty pending scene equals no scene, so the count starts at 1. With two passes
            // needed, the frames battle, battle, home, battle give the scenes unknown, battle,
            // unknown, unknown.
            if (t.pending_scene_ == seen)
                saturating_increment(t.pending_count_);
            else
                t.pending_count_ = 1;
            t.pending_scene_ = seen;
            const bool confirmed = t.pending_count_ >= t.confirm_passes_;
            if (seen == Scene::battle) {
                // Holds the capture of the first battle frame in the row; wave and tier readings
                // from before it are refused below.
                if (!t.battle_since_)
                    t.battle_since_ = captured_at;
                next.workshop = std::move(observation.workshop);
            } else {
                t.battle_since_.reset();
            }
            next.scene_evidence = *chosen;
            next.observed_scene = seen;
            next.scene = confirmed ? seen : Scene::unknown;
            next.reason = std::string(confirmed ? reasons::observed : reasons::confirming_scene);
        }
        // Uses the observed scene, so battle panels appear from the first battle frame, before the
        // scene is confirmed.
        next.panels = select_panel_readings(std::move(observation.panels), t.min_evidence_score_,
                                            next.observed_scene);
        next.daily_gems = std::move(observation.daily_gems);
        next.missions = std::move(observation.missions);
        next.event_rewards = std::move(observation.event_rewards);
        next.guild_rewards = std::move(observation.guild_rewards);
        next.run_controls = std::move(observation.run_controls);
    }

    if (next.observed_scene == Scene::battle) {
        // Ties a reading to this battle and this frame. With the battle seen since second 10, a
        // capture at 20 and now at 21, a reading from 15 enters, one from 14 is over 6 s old, and
        // one from 9 precedes the battle.
        const auto enters = [&](const std::optional<NumberReading>& reading) {
            return reading && !reading->source.empty() && reading->value >= 1 && t.battle_since_ &&
                   *t.battle_since_ <= reading->at && reading->at <= captured_at &&
                   now - reading->at <= t.run_reading_limit_;
        };
        if (enters(observation.wave))
            next.wave = std::move(observation.wave);
        if (enters(observation.tier))
            next.tier = std::move(observation.tier);
    }
    if (next.wave) {
        // Within a run the wave does not fall, so 40 after 120 is taken as a new run and the old
        // run's upgrades go. An equal wave keeps them.
        if (t.last_run_wave_ && next.wave->value < *t.last_run_wave_)
            t.clear_catalog();
        t.last_run_wave_ = next.wave->value;
    }

    // Copied after the last place where this frame can clear the catalog, so the snapshot carries
    // the final generation.
    next.workshop_generation = t.workshop_generation_;
    t.state_ = std::move(next);
    t.followed_frame_ = t.state_.frame;
    // Comes after any clearing, so this frame's panel survives as the first entry of a new
    // catalog. It is read from state_ because next has been moved from.
    if (t.state_.workshop)
        record_workshop_panel(t, *t.state_.workshop, captured_at);
    return true;
}

GameState game_state_at(const GameStateTracker& tracker, common::MonoTime now) {
    const GameState& state = tracker.state();
    GameState snapshot;
    if (state.captured_at && *state.captured_at <= now &&
        now - *state.captured_at <= tracker.fresh_capture_limit()) {
        snapshot = state;
        // Checked again here because a reading ages on while the snapshot is still fresh: one that
        // was 5 s old at the capture is dropped once more than 1 s has passed since.
        const auto stale = [&](const std::optional<NumberReading>& reading) {
            return reading &&
                   (reading->at > now || now - reading->at > tracker.run_reading_limit());
        };
        if (stale(snapshot.wave))
            snapshot.wave.reset();
        if (stale(snapshot.tier))
            snapshot.tier.reset();
    } else {
        // A state that held a frame has merely run out of time; one without a frame keeps the
        // reason it was invalidated for.
        snapshot = empty_game_state(state.frame ? reasons::capture_expired : state.reason);
    }
    // The page is judged by the coordinator apart from the frame's age, so it can remain in an
    // otherwise expired snapshot.
    snapshot.browser.reset();
    if (state.browser &&
        tracker.coordinator().observation_is_current(
            adb::Observation{state.browser->captured_at, state.browser->input_epoch}, now))
        snapshot.browser = state.browser;
    snapshot.workshop_catalog = tracker.workshop_catalog();
    snapshot.workshop_generation = tracker.workshop_generation();
    return snapshot;
}

void reset_game_state(GameStateTracker& tracker, std::string_view reason) {
    auto& t = tracker;
    // Other reasons keep the catalog and the last wave, so a brief loss of frames does not cost
    // the run's upgrades. last_capture_at_ stays in each case, and older frames remain refused.
    if (reason == reasons::geometry_changed || reason == reasons::device_changed ||
        reason == reasons::engine_started) {
        t.clear_catalog();
        t.last_run_wave_.reset();
    }
    saturating_increment(t.generation_);
    t.state_ = empty_game_state(reason);
    t.frame_size_.reset();
    t.forget_scene();
    t.followed_frame_.reset();
}

void adopt_observation(GameStateTracker& tracker, const GameState& snapshot,
                       WorkshopMemory memory) {
    auto& t = tracker;
    if (!snapshot.frame)
        return;
    const FrameGeometry& frame = *snapshot.frame;
    if (memory == WorkshopMemory::follow) {
        // Must be compared before followed_frame_ is replaced. The sequence is left out, since it
        // differs from frame to frame; without a followed frame the catalog generation alone
        // decides.
        const bool other_frame =
            t.followed_frame_ &&
            (t.followed_frame_->generation != frame.generation ||
             t.followed_frame_->width != frame.width || t.followed_frame_->height != frame.height);
        if (other_frame || snapshot.workshop_generation != t.workshop_generation_)
            t.workshop_catalog_.clear();
        t.workshop_generation_ = snapshot.workshop_generation;
        t.followed_frame_ = frame;
    }
    t.state_ = snapshot;
    // Frames evaluated here afterwards continue in the adopted generation and must be newer than
    // the adopted capture. The sequence and the pending scene are not taken over.
    t.generation_ = frame.generation;
    t.frame_size_ = FrameSize{frame.width, frame.height};
    t.last_capture_at_ = snapshot.captured_at;
}

void record_workshop_panel(GameStateTracker& tracker, const workshop::WorkshopPanel& panel,
                           common::MonoTime captured_at) {
    merge_workshop_panel(tracker.workshop_catalog_, panel, captured_at);
}

void mark_capture_missing(GameStateTracker& tracker) {
    reset_game_state(tracker, reasons::capture_missing);
}

// Since the pending scene survives, a scene seen before the input can be confirmed by the next
// matching frame.
void mark_input_after_capture(GameStateTracker& tracker) {
    saturating_increment(tracker.generation_);
    tracker.state_ = empty_game_state(reasons::screen_input_after_capture);
    tracker.followed_frame_.reset();
}

}  // namespace corvane::game_state

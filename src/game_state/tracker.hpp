#pragma once
// The game-state tracker: builds the snapshot from one frame's recognition results, refuses stale
// and out-of-order frames, confirms a scene over frames, keeps the battle's wave and tier while
// they belong to it, expires the snapshot when no fresh frame follows, and keeps the run's
// workshop catalog. It has no lock of its own: its owner calls every operation under one mutex.
// No operation reads a clock; every instant is given.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "adb/input_coordinator.hpp"
#include "common/clock.hpp"
#include "game_state/detector_observation.hpp"
#include "game_state/game_state.hpp"
#include "game_state/workshop_catalog.hpp"

namespace corvane::game_state {

// Which workshop memory an adopted snapshot speaks for.
enum class WorkshopMemory {
    follow,  // the scene worker's snapshots: its frame and catalog generation are followed
    keep,    // any other worker's: the catalog and its generation stay as they are
};

// Counters to start a tracker with (tests of saturation).
struct TrackerCounters {
    std::uint64_t generation = 0;
    std::uint64_t sequence = 0;
    std::uint64_t workshop_generation = 0;
    std::uint32_t pending_count = 0;
    std::optional<Scene> pending_scene;
};

using FrameSize = std::pair<std::int32_t, std::int32_t>;

class GameStateTracker {
public:
    // Browser pages in the state are judged by `coordinator`'s rule and epoch.
    explicit GameStateTracker(adb::InputCoordinator* coordinator = &adb::input_coordinator());
    // For tests only: the counters start where given.
    GameStateTracker(adb::InputCoordinator* coordinator, const TrackerCounters& counters);

    const GameState& state() const { return state_; }
    std::uint64_t generation() const { return generation_; }
    std::uint64_t sequence() const { return sequence_; }
    const std::optional<FrameSize>& frame_size() const { return frame_size_; }
    const std::optional<common::MonoTime>& last_capture_at() const { return last_capture_at_; }
    const std::optional<Scene>& pending_scene() const { return pending_scene_; }
    std::uint32_t pending_count() const { return pending_count_; }
    const std::optional<common::MonoTime>& battle_since() const { return battle_since_; }
    const std::optional<std::int64_t>& last_run_wave() const { return last_run_wave_; }
    const WorkshopCatalog& workshop_catalog() const { return workshop_catalog_; }
    std::uint64_t workshop_generation() const { return workshop_generation_; }

    // The limits, fixed at creation.
    common::Duration fresh_capture_limit() const { return fresh_capture_limit_; }
    common::Duration scene_memory() const { return scene_memory_; }
    common::Duration run_reading_limit() const { return run_reading_limit_; }
    double min_evidence_score() const { return min_evidence_score_; }
    std::uint32_t confirm_passes() const { return confirm_passes_; }

    adb::InputCoordinator& coordinator() const { return *coordinator_; }

private:
    friend bool evaluate_game_state(GameStateTracker&, std::int32_t, std::int32_t, common::MonoTime,
                                    common::MonoTime, DetectorObservation);
    friend void reset_game_state(GameStateTracker&, std::string_view);
    friend void adopt_observation(GameStateTracker&, const GameState&, WorkshopMemory);
    friend void record_workshop_panel(GameStateTracker&, const workshop::WorkshopPanel&,
                                      common::MonoTime);
    friend void mark_input_after_capture(GameStateTracker&);

    void forget_scene();
    void clear_catalog();

    adb::InputCoordinator* coordinator_;
    GameState state_ = empty_game_state(reasons::initializing);
    std::uint64_t generation_ = 0;
    std::uint64_t sequence_ = 0;
    std::optional<FrameSize> frame_size_;
    std::optional<common::MonoTime> last_capture_at_;
    std::optional<Scene> pending_scene_;
    std::uint32_t pending_count_ = 0;
    std::optional<common::MonoTime> battle_since_;
    std::optional<std::int64_t> last_run_wave_;
    WorkshopCatalog workshop_catalog_;
    std::uint64_t workshop_generation_ = 0;
    // The frame of the last own evaluation or followed snapshot, while the state holds a frame:
    // what a followed snapshot's frame is compared with.
    std::optional<FrameGeometry> followed_frame_;

    common::Duration fresh_capture_limit_ = std::chrono::seconds(2);
    common::Duration scene_memory_ = std::chrono::seconds(10);
    common::Duration run_reading_limit_ = std::chrono::seconds(6);
    double min_evidence_score_ = 0.8;
    std::uint32_t confirm_passes_ = 2;
};

// Rebuilds the snapshot from the frame of `width` x `height` captured at `captured_at`, judged at
// `now`, consuming the observation. True when the snapshot was rebuilt, false when the frame was
// refused.
bool evaluate_game_state(GameStateTracker& tracker, std::int32_t width, std::int32_t height,
                         common::MonoTime captured_at, common::MonoTime now,
                         DetectorObservation observation);

// The snapshot at `now`: expired 2 s after its capture, stale run readings dropped, the browser
// page only while the coordinator calls it current, the tracker's own catalog and generation.
GameState game_state_at(const GameStateTracker& tracker, common::MonoTime now);

// Invalidates the snapshot with one of the reason codes. "geometry_changed", "device_changed" and
// "engine_started" also clear the catalog.
void reset_game_state(GameStateTracker& tracker, std::string_view reason);

// Makes another tracker's snapshot the current one (a snapshot without a frame changes nothing).
// A `follow` snapshot whose frame generation or size differs from the last followed frame, or
// whose catalog generation differs from the tracker's, clears the catalog, and its catalog
// generation becomes the tracker's; a `keep` snapshot leaves both.
void adopt_observation(GameStateTracker& tracker, const GameState& snapshot, WorkshopMemory memory);

// Merges a workshop panel read from the frame captured at `captured_at` into the catalog.
void record_workshop_panel(GameStateTracker& tracker, const workshop::WorkshopPanel& panel,
                           common::MonoTime captured_at);

// The engine got no usable frame: the reset with "capture_missing".
void mark_capture_missing(GameStateTracker& tracker);

// Input went to the device after the snapshot's capture: generation +1 and the empty snapshot
// "screen_input_after_capture"; the frame size, pending scene and battle start stay.
void mark_input_after_capture(GameStateTracker& tracker);

}  // namespace corvane::game_state

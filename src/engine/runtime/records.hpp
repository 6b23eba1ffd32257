#pragma once
// What the loop hands the recognition workers and what they hand back. Every job and result
// carries the frame it was made from (shared, never copied) so that the loop can judge it before
// use; the gem, wave and screen jobs carry a copy of the latest scene observation.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "automations/frame.hpp"
#include "automations/gem_recognition.hpp"
#include "browser/page_records.hpp"
#include "common/result.hpp"
#include "detector/moving/moving_gem.hpp"
#include "game_state/game_state.hpp"
#include "wave_tracker/wave_reading.hpp"
#include "workshop/read_cache.hpp"
#include "workshop/records.hpp"

namespace corvane::engine::runtime {

using FramePtr = std::shared_ptr<const automations::Frame>;

// The scene worker's result: the snapshot its own tracker made of the frame, the frame's
// battle-HUD observation (not found when the check did not run) and the frame.
struct Observation {
    game_state::GameState snapshot;
    detector::moving::HudObservation hud;
    FramePtr frame;
};

// scene-recognition.
struct SceneJob {
    FramePtr frame;
    bool battle_wanted = false;  // an enabled automation runs in battle
};

// static-recognition and moving-recognition.
struct GemJob {
    Observation scene;
    automations::RecognitionRequest request;
};

struct GemResult {
    Observation scene;
    automations::RecognitionRequest request;
    automations::GemObservation gem;
};

// wave-recognition.
struct WaveJob {
    Observation scene;
};

struct WaveResult {
    Observation scene;
    wave_tracker::WaveReading reading;
};

// workshop-recognition and claim-recognition: one job type, the kind tells the two apart.
enum class ScreenJobKind { claims, workshop };

struct ScreenJob {
    Observation scene;
    ScreenJobKind kind = ScreenJobKind::claims;
    bool browser_visit = false;  // the weekly-gems browser visit is in progress
};

struct WorkshopResult {
    Observation scene;
    // The panel read, or why none was; none when the frame had no image to read.
    std::optional<common::Result<workshop::WorkshopPanel>> outcome;
    // The worker's read cache after this job, shared and never changed again.
    std::shared_ptr<const workshop::WorkshopReadCache> cache;
    // The closed workshop tabs, looked for when no panel was read.
    std::optional<workshop::TabPoints> tabs;
};

struct ClaimResult {
    Observation scene;
    Observation reread;                           // the worker tracker's snapshot after the probe
    std::optional<browser::BrowserPage> browser;  // read only during the browser visit
};

using ScreenResult = std::variant<WorkshopResult, ClaimResult>;

// What makes two frames belong to the same device set-up.
struct FrameContext {
    std::string device;
    std::string package;
    std::uint64_t device_generation = 0;
    std::uint64_t settings_generation = 0;

    friend bool operator==(const FrameContext&, const FrameContext&) = default;
};

FrameContext context_of(const automations::Frame& frame);

// Whether a worker result's observation was made from the same kind of screen as the latest
// scene observation: same frame size, visibility and observed scene, the same run-menu reading
// (or none in both), and not the results screen.
bool result_fits_scene(const Observation& result, const Observation& latest);

}  // namespace corvane::engine::runtime

#pragma once
// The main loop's state that lives from pass to pass, owned by the engine thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "adb/input_coordinator.hpp"
#include "common/clock.hpp"
#include "engine/runtime/records.hpp"
#include "json/value.hpp"
#include "model/model_lifecycle.hpp"

namespace corvane::engine::runtime {

// What the screen looked like to the loop when the last input context began: every input to the
// device moves the epoch and so starts a new one.
struct InputContext {
    std::string device;
    std::string package;
    std::uint64_t device_generation = 0;
    std::uint64_t settings_generation = 0;
    std::uint64_t input_epoch = adb::no_input_epoch;
    common::MonoTime since;

    // Everything but `since`.
    bool same_screen_as(const InputContext& other) const;
};

// The detector model's start-up outcome for this run.
struct ModelUntried {};
struct ModelStarting {};  // on the "model-start" thread; requests carry no model meanwhile
struct ModelReady {
    std::shared_ptr<model::DetectorModel> model;
};
struct ModelFailed {
    std::string error;
};
using ModelState = std::variant<ModelUntried, ModelStarting, ModelReady, ModelFailed>;

// Per recognition kind: the captured_at of the frame last used and the settings generation then.
struct JobPacingEntry {
    common::MonoTime frame_at;
    std::uint64_t settings_generation = 0;
};
using JobPacing = std::map<std::string, JobPacingEntry, std::less<>>;

struct PassState {
    std::string previous_device;
    std::string previous_package;
    json::Value previous_signature;  // null before the first pass
    std::uint64_t device_generation = 0;
    std::uint64_t settings_generation = 0;
    std::optional<InputContext> input_context;
    common::MonoTime last_capture_request;
    common::MonoTime last_fresh_frame;
    common::MonoTime last_hook;
    common::MonoTime last_stats;
    ModelState model_state = ModelUntried{};
    std::uint64_t discarded_results = 0;
    std::optional<Observation> latest_scene;
    std::optional<GemResult> pending_static;
    std::optional<GemResult> pending_moving;
    std::optional<WorkshopResult> pending_workshop;
    std::optional<ClaimResult> pending_claim;
    std::optional<common::MonoTime> last_scene_result_at;
    JobPacing job_pacing;
    std::map<std::string, common::MonoTime, std::less<>> step_pacing;
    std::set<std::string, std::less<>> gems_stepped;
    std::optional<common::MonoTime> moving_confirm_since;

    // The instants as a run starts at `start`.
    static PassState starting_at(common::MonoTime start);

    // The device set-up results must have been made for.
    FrameContext current_context() const;
};

}  // namespace corvane::engine::runtime

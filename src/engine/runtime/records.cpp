/*
 * Reduces frames and observations to what decides whether two of them belong together.
 */
#include "engine/runtime/records.hpp"

namespace corvane::engine::runtime {

FrameContext context_of(const automations::Frame& frame) {
    return FrameContext{frame.device, frame.package, frame.device_generation,
                        frame.settings_generation};
}

namespace {

// No run-menu entry gives none, which is not the same as a reading of false: none against false
// makes result_fits_scene refuse the result.
std::optional<bool> run_menu_reading(const game_state::GameState& snapshot) {
    const auto found = snapshot.panels.find(game_state::Panel::run_menu);
    if (found == snapshot.panels.end())
        return std::nullopt;
    return found->second.value;
}

}  // namespace

bool result_fits_scene(const Observation& result, const Observation& latest) {
    if (!result.frame || !latest.frame)
        return false;
    if (result.frame->colour.cols != latest.frame->colour.cols ||
        result.frame->colour.rows != latest.frame->colour.rows)
        return false;
    if (result.snapshot.visibility != latest.snapshot.visibility)
        return false;
    if (result.snapshot.observed_scene != latest.snapshot.observed_scene)
        return false;
    if (run_menu_reading(result.snapshot) != run_menu_reading(latest.snapshot))
        return false;
    // Both scenes are equal by this point, so testing one of them rules out the results screen for
    // both.
    return result.snapshot.observed_scene != game_state::Scene::results;
}

}  // namespace corvane::engine::runtime

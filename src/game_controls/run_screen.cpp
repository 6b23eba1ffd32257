/*
 * Turns one frame and the menu state passed with it into a record of the run's controls, or into
 * nothing. After a size check, and inside the template set's read, it takes the dialogs, the menu,
 * the exit button and then the nuke and Demon Mode buttons, returning early where later steps do
 * not apply. A last check drops records without anything worth reporting.
 */
#include "game_controls/run_screen.hpp"

#include <exception>

#include "game_controls/run_screen_steps.hpp"
#include "game_controls/run_screen_templates.hpp"

namespace corvane::game_controls {
namespace {

constexpr int min_width = 200;
constexpr int min_height = 300;

// A menu alone does not count: outside a battle and without a dialog, observe fills in the menu
// and the record is still dropped.
bool worth_yielding(const game_state::RunScreen& screen) {
    return screen.battle_visible || screen.results || screen.surrender.has_value();
}

game_state::RunScreen observe(const detail::Observation& seen, bool in_battle,
                              const std::optional<missions::MissionsScreen>& missions,
                              bool read_controls) {
    game_state::RunScreen screen;
    const bool menu_found = missions && missions->menu.has_value();
    // A battle with its menu found skips the dialog search. With the menu missing only a dialog
    // can be reported, so battle_visible stays false even when in_battle is true.
    if (!(in_battle && menu_found)) {
        if (detail::read_dialogs(seen, screen) || !menu_found)
            return screen;
    }
    screen.menu = missions->menu;
    screen.menu_open = missions->menu_open;
    if (!in_battle)
        return screen;
    screen.battle_visible = true;
    if (screen.menu_open)
        detail::read_exit_button(seen, screen);
    if (!read_controls)
        return screen;
    detail::read_nuke(seen, screen);
    detail::read_demon(seen, screen);
    return screen;
}

}  // namespace

std::optional<game_state::RunScreen> observe_run_screen(
    const cv::Mat& colour, const cv::Mat& grey, bool in_battle,
    const std::optional<missions::MissionsScreen>& missions, bool read_controls,
    const missions::Detections& detections) {
    if (grey.cols < min_width || grey.rows < min_height)
        return std::nullopt;
    return run_screen_templates().read(
        [&](RunScreenTemplates& templates) -> std::optional<game_state::RunScreen> {
            detail::Observation seen{colour, grey, templates, std::nullopt};
            // The span borrows the caller's detections, which outlive this call.
            if (detections)
                seen.detections = std::span<const vision::ModelDetection>(*detections);
            game_state::RunScreen screen;
            try {
                // An OpenCV failure in one step discards the whole record, and is caught here so
                // that it does not leave the callback.
                screen = observe(seen, in_battle, missions, read_controls);
            } catch (const cv::Exception&) {
                return std::nullopt;
            }
            if (!worth_yielding(screen))
                return std::nullopt;
            return screen;
        });
}

}  // namespace corvane::game_controls

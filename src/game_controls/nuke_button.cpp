// Step 7: the nuke button in the lower area and its green ring.

#include "game_controls/ring_test.hpp"
#include "game_controls/run_screen_steps.hpp"
#include "missions/template_search.hpp"

namespace corvane::game_controls::detail {
namespace {

// A dim (not yet charged) button is still a button: the nuke is then not absent.
constexpr std::uint8_t dim_level = 80;

}  // namespace

void read_nuke(const Observation& seen, game_state::RunScreen& screen) {
    const auto lower = missions::clipped(seen.lower_area(), seen.grey);
    std::optional<common::Target> button;
    if (seen.detections) {
        button = missions::best_candidate(*seen.detections, "nuke_button", seen.lower_area());
    } else {
        auto& nuke = seen.slot(RunScreenTemplate::nuke);
        if (!nuke)
            return;
        button = missions::find_checked(nuke, seen.grey, lower, checked_threshold, checked_level);
        if (!button && !screen.menu_open &&
            !missions::find_bright(nuke, seen.grey, lower, checked_threshold, dim_level))
            screen.nuke = game_state::NukeState::absent;
    }
    if (button) {
        if (ring_colour_test(seen.colour, button->bounds, green_rule)) {
            screen.nuke = game_state::NukeState::ready;
            screen.nuke_target = button;
        }
    } else if (seen.detections && !screen.menu_open) {
        screen.nuke = game_state::NukeState::absent;
    }
}

}  // namespace corvane::game_controls::detail

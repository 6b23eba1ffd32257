// Step 3 (the results screen and the exit dialog) and step 5 (the exit button).

#include "game_controls/run_screen_steps.hpp"
#include "missions/template_search.hpp"

namespace corvane::game_controls::detail {
namespace {

using Slot = RunScreenTemplate;

// Clips the rectangle to the frame before matching, and applies the shared threshold and level so
// that the searches here are judged alike.
std::optional<common::Target> checked(const Observation& seen, Slot slot,
                                      const common::Bounds& rect) {
    return missions::find_checked(seen.slot(slot), seen.grey, missions::clipped(rect, seen.grey),
                                  checked_threshold, checked_level);
}

// The tall heading is searched only when the first one is not found; either proves the results
// screen.
bool results_heading_shows(const Observation& seen) {
    return checked(seen, Slot::results_heading, seen.whole()) ||
           checked(seen, Slot::results_heading_tall, seen.whole());
}

// The heading alone decides which dialog shows, so a button that fails to match is left empty and
// the dialog still counts as seen. Results are tried first and end the search.
bool template_dialogs(const Observation& seen, game_state::RunScreen& screen) {
    if (results_heading_shows(seen)) {
        screen.results = true;
        screen.restart = checked(seen, Slot::retry, seen.whole());
        return true;
    }
    if (checked(seen, Slot::exit_heading, seen.whole())) {
        screen.surrender = checked(seen, Slot::surrender, seen.whole());
        screen.cancel_exit = checked(seen, Slot::exit_close, seen.whole());
        return true;
    }
    return false;
}

bool model_dialogs(const Observation& seen, std::span<const vision::ModelDetection> detections,
                   game_state::RunScreen& screen) {
    // The heading is only confirmed beside a retry the model found.
    if (auto restart = missions::best_candidate(detections, "restart_button", seen.whole())) {
        // The record is written only once the heading is confirmed, so a rejected retry leaves it
        // untouched and the exit dialog is still tried.
        if (results_heading_shows(seen)) {
            screen.restart = restart;
            screen.results = true;
            return true;
        }
    }
    auto surrender = missions::best_candidate(detections, "surrender", seen.whole());
    auto cancel = missions::best_candidate(detections, "cancel_exit", seen.whole());
    // One of the two buttons is enough to look for the heading, and with neither the template
    // search is skipped. The button that was not found stays empty in the record.
    if ((surrender || cancel) && checked(seen, Slot::exit_heading, seen.whole())) {
        screen.surrender = std::move(surrender);
        screen.cancel_exit = std::move(cancel);
        return true;
    }
    return false;
}

}  // namespace

bool read_dialogs(const Observation& seen, game_state::RunScreen& screen) {
    // An empty list of detections still counts as model mode and does not fall back to matching
    // the buttons by template.
    if (seen.detections)
        return model_dialogs(seen, *seen.detections, screen);
    return template_dialogs(seen, screen);
}

void read_exit_button(const Observation& seen, game_state::RunScreen& screen) {
    // In model mode there is no second try: without an exit_battle box the field is empty.
    if (seen.detections) {
        screen.exit_battle =
            missions::best_candidate(*seen.detections, "exit_battle", seen.whole());
        return;
    }
    screen.exit_battle = checked(seen, Slot::exit, seen.whole());
    // The end-round button shares the exit button's field, so it is searched only when the exit
    // button is absent.
    if (!screen.exit_battle)
        screen.exit_battle = checked(seen, Slot::end_round, seen.whole());
}

}  // namespace corvane::game_controls::detail

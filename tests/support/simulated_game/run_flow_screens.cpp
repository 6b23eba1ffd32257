/*
 * Composes still images of a battle run and wires them into a simulated device as named screens
 * joined by taps. Each builder draws on a fresh frame, keeps the box of every control it pastes,
 * and hands back a copy of the pixels with those boxes. The two flow structs then use the boxes as
 * tap areas, so a control that moves in the drawing moves its tap rule with it. The templates have
 * to be written before a reader loads its set, which is why the writer also resets the readers.
 */
#include "support/simulated_game/run_flow_screens.hpp"

#include <opencv2/imgcodecs.hpp>

#include "game_controls/run_screen_templates.hpp"
#include "missions/missions_templates.hpp"
#include "support/run_screens.hpp"
#include "support/screen_templates.hpp"
#include "support/simulated_game/screens.hpp"
#include "support/templates_folder.hpp"
#include "support/wave_lines.hpp"

namespace corvane::test {
namespace {

// Where the Demon Mode button stands: low on the left, inside the observer's lower area.
constexpr int demon_x = 80;
// Given in pixels of the 2400-high screen: 2000 / 2400 puts the button about 83% of the way down.
constexpr int demon_y = 2000;
// And the Nuke's, low in the middle.
constexpr int nuke_x = 480;
// The button starts 400 px to the right of Demon Mode's, since wave_battle_screen can draw both on
// one frame.
constexpr int nuke_y = 1940;

ScreenFrame battlefield() {
    ScreenFrame frame(screen_width, screen_height);
    paste_hud(frame);
    return frame;
}

}  // namespace

void write_run_flow_templates() {
    const auto& folder = templates_folder();
    cv::imwrite((folder / "stats.png").string(), stats_template());
    write_template("missions_menu_closed.png");
    write_template("missions_menu_close.png");
    write_run_screen_templates(folder);
    // The resets follow the writes, so that the next load finds the new files on disk.
    game_controls::run_screen_templates().reset_for_tests();
    // The menu button's readers load their set once per process: a case before this one that
    // had no menu templates would leave them blind to the button.
    missions::missions_entry_templates().reset_for_tests();
    missions::missions_full_templates().reset_for_tests();
}

namespace {

// Draws into the frame and records the box in the screen; for absent it does neither, so the demon
// box keeps its default.
void paste_demon(ScreenFrame& frame, DemonShows shows, RunFlowScreen& screen) {
    switch (shows) {
        case DemonShows::ready:
            screen.demon =
                paste_ringed(frame, "demon_ready_native.png", demon_x, demon_y, ring_pink);
            break;
        case DemonShows::active:
            // The glyph where the button's centre was.
            screen.demon = frame.paste(run_template("demon_glyph_native.png"),
                                       run_reference_width("demon_glyph_native.png"), demon_x + 24,
                                       demon_y + 24);
            break;
        case DemonShows::absent:
            break;
    }
}

}  // namespace

RunFlowScreen demon_battle_screen(DemonShows shows) {
    ScreenFrame frame = battlefield();
    RunFlowScreen screen;
    screen.menu = paste_menu_button(frame, false);
    paste_demon(frame, shows, screen);
    // The frame is local to this function, so the clone gives the returned image pixels of its
    // own.
    screen.image = frame.colour().clone();
    return screen;
}

RunFlowScreen wave_battle_screen(DemonShows shows, bool nuke_ready, std::int64_t wave) {
    ScreenFrame frame = battlefield();
    RunFlowScreen screen;
    screen.menu = paste_menu_button(frame, false);
    paste_demon(frame, shows, screen);
    if (nuke_ready)
        screen.nuke = paste_ringed(frame, "nuke.png", nuke_x, nuke_y, ring_green);
    // The HUD marker's top edge, as the scene probe reports it.
    const double marker_y = (screen_height * 0.30 - 20) / screen_height;
    // marker_y is a fraction of the screen's height: 2400 * 0.30 - 20 is 700, and 700 / 2400 is
    // about 0.292. The text goes straight onto the frame's canvas, so it has to be drawn before
    // the clone.
    paste_wave_lines(frame.colour(), wave, 14, marker_y, screen_width - 120);
    screen.image = frame.colour().clone();
    return screen;
}

RunFlowScreen nuke_battle_screen(bool ready) {
    ScreenFrame frame = battlefield();
    RunFlowScreen screen;
    screen.menu = paste_menu_button(frame, false);
    if (ready)
        screen.nuke = paste_ringed(frame, "nuke.png", nuke_x, nuke_y, ring_green);
    screen.image = frame.colour().clone();
    return screen;
}

RunFlowScreen open_menu_screen() {
    ScreenFrame frame = battlefield();
    RunFlowScreen screen;
    screen.menu = paste_menu_button(frame, true);
    // The position works out at x 360, y 1200.
    screen.exit = paste_control(frame, "run_exit.png", screen_width / 3, screen_height / 2);
    screen.image = frame.colour().clone();
    return screen;
}

ExitDialogScreen exit_dialog_screen() {
    // Starts from a bare frame instead of battlefield(), so the HUD is not pasted here first.
    ScreenFrame frame(screen_width, screen_height);
    const ExitBoxes boxes = paste_exit_dialog(frame);
    return {frame.colour().clone(), boxes.surrender, boxes.close};
}

ResultsScreen results_screen() {
    ScreenFrame frame(screen_width, screen_height);
    const ResultsBoxes boxes = paste_results(frame);
    return {frame.colour().clone(), boxes.retry};
}

// Carries the four numbers over unchanged; a box that was never drawn would give a rectangle
// without area, and so no usable tap rule.
cv::Rect rect_of(const common::Bounds& box) {
    return cv::Rect(box.x, box.y, box.width, box.height);
}

void RunFlowScreens::add_to(SimulatedDevice& device) const {
    device.add_screen("ready", ready.image);
    device.add_screen("active", active.image);
    device.add_screen("absent", absent.image);
    device.add_screen("menu", menu.image);
    device.add_screen("exit", exit.image);
    device.add_screen("results", results.image);
    // The same picture as "ready" under a second name, so that a finished cycle can be told from
    // one that never began.
    device.add_screen("new_run", ready.image);
}

// No tap here leads from "active" to "absent": a test has to make that change itself before the
// menu can be reached. No rule leaves "new_run" either, so the cycle ends there.
void RunFlowScreens::add_cycle_taps(SimulatedDevice& device) const {
    device.add_tap("ready", rect_of(ready.demon), "active");
    device.add_tap("absent", rect_of(absent.menu), "menu");
    device.add_tap("menu", rect_of(menu.exit), "exit");
    device.add_tap("exit", rect_of(exit.surrender), "results");
    device.add_tap("results", rect_of(results.retry), "new_run");
}

void NukeFlowScreens::add_to(SimulatedDevice& device) const {
    device.add_screen("nuke_ready", ready.image);
    device.add_screen("nuke_spent", spent.image);
    device.add_screen("menu", menu.image);
    device.add_screen("exit", exit.image);
    device.add_screen("results", results.image);
}

// Unlike the Demon Mode cycle this one closes on itself: the retry leads back to the first screen,
// so it can be repeated without adding screens.
void NukeFlowScreens::add_cycle_taps(SimulatedDevice& device) const {
    device.add_tap("nuke_ready", rect_of(ready.nuke), "nuke_spent");
    device.add_tap("nuke_spent", rect_of(spent.menu), "menu");
    device.add_tap("menu", rect_of(menu.exit), "exit");
    device.add_tap("exit", rect_of(exit.surrender), "results");
    // Closing the dialog returns to the battle with the Nuke already used, not to "nuke_ready".
    device.add_tap("exit", rect_of(exit.close), "nuke_spent");
    device.add_tap("results", rect_of(results.retry), "nuke_ready");
}

}  // namespace corvane::test

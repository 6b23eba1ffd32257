#pragma once
// The battle-run screens of the simulated game, 1080 x 2400, drawn with the run-screen builders
// (support/run_screens.hpp) for the battle-farming automations: the battle with the run menu closed
// and the Demon Mode button ready (its pink ring), active (its bright glyph) or absent; the open
// run menu with its exit button; the exit dialog; the results screen with its retry. Each screen
// comes with the boxes a tap rule needs. write_run_flow_templates puts every template these screens
// are read by in the test process's templates folder.

#include <cstdint>

#include <opencv2/core.hpp>

#include "common/geometry.hpp"
#include "support/fake_adb/simulated_device.hpp"

namespace corvane::test {

// stats.png, both run-menu buttons of the missions reader and the run-screen observer's set.
void write_run_flow_templates();

enum class DemonShows { ready, active, absent };

struct RunFlowScreen {
    cv::Mat image;
    common::Bounds demon;  // the button or its glyph; empty when absent
    common::Bounds nuke;   // the ready Nuke button; empty when not drawn
    common::Bounds menu;   // the run-menu button, closed or open
    common::Bounds exit;   // the open menu's exit button
};

// The battlefield with the HUD marker, the closed menu button and Demon Mode as `shows`.
RunFlowScreen demon_battle_screen(DemonShows shows);
// The same with the Nuke ready or not drawn and the HUD's wave line of `wave` in tier 14, which the
// real OCR reads.
RunFlowScreen wave_battle_screen(DemonShows shows, bool nuke_ready, std::int64_t wave);
// The battlefield with the HUD marker, the closed menu button and the Nuke ready (its green ring)
// or not drawn.
RunFlowScreen nuke_battle_screen(bool ready);
// The battlefield with the menu open and its exit button; Demon Mode is not drawn.
RunFlowScreen open_menu_screen();

struct ExitDialogScreen {
    cv::Mat image;
    common::Bounds surrender;
    common::Bounds close;
};
ExitDialogScreen exit_dialog_screen();

struct ResultsScreen {
    cv::Mat image;
    common::Bounds retry;
};
ResultsScreen results_screen();

// A tap rule's rectangle for a box.
cv::Rect rect_of(const common::Bounds& box);

// Every screen above under its name: "ready", "active", "absent", "menu", "exit", "results", and
// "new_run" (the next run's battle, Demon Mode ready again).
struct RunFlowScreens {
    RunFlowScreen ready = demon_battle_screen(DemonShows::ready);
    RunFlowScreen active = demon_battle_screen(DemonShows::active);
    RunFlowScreen absent = demon_battle_screen(DemonShows::absent);
    RunFlowScreen menu = open_menu_screen();
    ExitDialogScreen exit = exit_dialog_screen();
    ResultsScreen results = results_screen();

    // Adds the screens, without tap rules.
    void add_to(SimulatedDevice& device) const;
    // The farming cycle's taps: the Demon button to "active", the menu button on "absent" to
    // "menu", its exit button to "exit", the surrender to "results" and the retry to "new_run".
    void add_cycle_taps(SimulatedDevice& device) const;
};

// farm_nuke's screens: "nuke_ready", "nuke_spent" (the Nuke gone), "menu", "exit", "results".
struct NukeFlowScreens {
    RunFlowScreen ready = nuke_battle_screen(true);
    RunFlowScreen spent = nuke_battle_screen(false);
    RunFlowScreen menu = open_menu_screen();
    ExitDialogScreen exit = exit_dialog_screen();
    ResultsScreen results = results_screen();

    void add_to(SimulatedDevice& device) const;
    // The cycle's taps: the Nuke to "nuke_spent", its menu button to "menu", the exit button to
    // "exit", the surrender to "results", the retry to "nuke_ready"; the dialog's close button back
    // to "nuke_spent".
    void add_cycle_taps(SimulatedDevice& device) const;
};

}  // namespace corvane::test

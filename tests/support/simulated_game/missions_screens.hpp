#pragma once
// The side menu and the missions screen of the simulated game, 1080 x 2400, drawn from the missions
// reader's templates (the tests' own textures) with the texts the real OCR reads: the completed
// count "N/35" beside the lowercase "completed" marker and the milestone numbers under the weekly
// ribbon's boxes. The screens of one visit: the game with a badged menu button, the open menu with
// its badged Missions entry, the missions screen with one daily claim at "12/35", the same at
// "13/35" without it (milestone 10 available, 5 claimed, 15 locked), the reward splash, the ribbon
// with 5 and 10 claimed, the ribbon swiped on to 20 to 35, the open menu without a badge and the
// game without one. add_to puts them on the device with the tap and swipe rules of that visit.

#include <string>

#include <opencv2/core.hpp>

#include "common/geometry.hpp"
#include "support/fake_adb/simulated_device.hpp"

namespace corvane::test {

// The missions reader's template files in the templates folder, the sets read afresh.
void write_missions_templates();

struct MissionsScreens {
    MissionsScreens();

    cv::Mat game;              // the menu button badged
    cv::Mat menu;              // the open menu, its Missions entry badged
    cv::Mat missions_12;       // one daily claim, "12/35"
    cv::Mat missions_13;       // "13/35", no daily claim, milestone 10 available
    cv::Mat splash;            // the reward splash with its skip control
    cv::Mat missions_claimed;  // milestones 5 and 10 claimed, 15 locked
    cv::Mat missions_later;    // the ribbon on at 20 to 35, locked
    cv::Mat menu_done;         // the open menu without a badge
    cv::Mat game_done;         // the menu button without a badge

    common::Bounds menu_button;  // closed and open alike
    common::Bounds entry;        // the Missions entry the reader derives from its icon
    common::Bounds daily_claim;
    common::Bounds milestone_10;  // its available box
    common::Bounds skip;
    common::Bounds return_button;
    common::Bounds ribbon;

    // Every screen under its field's name, "game" first, with the visit's rules: the menu button
    // on "game" to "menu", the entry to "missions_12", the claim to "missions_13", milestone 10 to
    // "splash", the skip to "missions_claimed", a left drag on the ribbon there to
    // "missions_later", the return control of every missions screen to "menu_done", and its menu
    // button to "game_done".
    void add_to(SimulatedDevice& device) const;
};

}  // namespace corvane::test

#pragma once
// The weekly gift visit on the simulated game, beside the store's screens (StoreScreens): the
// store's offer screen again with the website gift's card, the store's web page in the device's
// browser (its UI snapshot from the browser fixtures with the build's store host in the address
// bar, its screenshot drawn for the real OCR) claimable and claimed, the same page in a popup
// window (freeform task 412), the game's reward screen of the gift ("x50") and the game's main
// screen with the popup still open above it. The visit's rules move between them: the card's tap
// opens the browser, the popup's maximise control makes the window whole (when `maximises`), the
// claim shows the claimed page, the game's start shows its reward screen, whose claim leads to the
// store, and the store's return to the badged main screen, where the daily gems visit begins.
// "am stack remove 412" closes the popup to the main screen. write_store_templates must have run.

#include <string>

#include "support/simulated_game/store_screens.hpp"

namespace corvane::test {

inline constexpr int weekly_gift_gems = 50;
inline constexpr int weekly_popup_task = 412;

// The popup's freeform task as "am stack list" prints it.
std::string weekly_popup_stack_list();

struct WeeklyScreens {
    StoreScreenImage offer_with_card = store_offer_with_website_card();
    StoreScreenImage reward = reward_popup_screen();
    common::Bounds claim{240, 1200, 600, 120};  // the web page's "Claim Free Gift"

    // "store_offer" (replaced by the card's), "browser_store", "browser_claimed",
    // "browser_popup", "weekly_reward" and "home_popup"; after StoreScreens::add_to.
    void add_to(SimulatedDevice& device) const;
    // The card's tap shows `browser` ("browser_store" or "browser_popup"); before
    // StoreScreens::add_visit_rules, whose rules then come second.
    void add_visit_rules(SimulatedDevice& device, const std::string& browser, bool maximises) const;
};

}  // namespace corvane::test

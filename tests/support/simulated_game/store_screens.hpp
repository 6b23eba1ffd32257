#pragma once
// The in-game store of the simulated game, 1080 x 2400, drawn from the store reader's templates
// (the tests' own textures) with the texts the real OCR reads: the main screen with the cart,
// badged or not; the store's list at its top, and scrolled to the free offer; the reward popup with
// its "x50"; the store with the offer spent and its "23h 59m" countdown. Each comes with the boxes
// its tap and swipe rules need. write_store_templates puts the reader's templates in the test
// process's templates folder and makes the reader load them afresh.

#include <opencv2/core.hpp>

#include "common/geometry.hpp"
#include "support/fake_adb/simulated_device.hpp"

namespace corvane::test {

void write_store_templates();

struct StoreScreenImage {
    cv::Mat image;
    common::Bounds target;    // what is tapped on it: the cart, the offer, the claim or the return
    common::Bounds viewport;  // the store's list, where a swipe starts (empty outside the store)
};

StoreScreenImage home_screen(bool badge);
StoreScreenImage store_top_screen();
StoreScreenImage store_offer_screen();
StoreScreenImage reward_popup_screen();
StoreScreenImage store_spent_screen();
// The offer screen with the website gift's card under the free offer: `target` is the card's
// claim button (the free offer lies where store_offer_screen's does).
StoreScreenImage store_offer_with_website_card();

// The screens under their names, "home_badged", "store_top", "store_offer", "popup", "store_spent"
// and "home", with the visit's rules: the cart tapped to "store_top"; on "store_top" a swipe toward
// the list's top keeps it and one toward its bottom shows "store_offer"; the offer tapped to
// "popup", its claim to "store_spent", and the store's return to "home".
struct StoreScreens {
    StoreScreenImage home_badged = home_screen(true);
    StoreScreenImage top = store_top_screen();
    StoreScreenImage offer = store_offer_screen();
    StoreScreenImage popup = reward_popup_screen();
    StoreScreenImage spent = store_spent_screen();
    StoreScreenImage home = home_screen(false);

    void add_to(SimulatedDevice& device) const;
    void add_visit_rules(SimulatedDevice& device) const;
};

}  // namespace corvane::test

/*
 * Registers the screens of a gift visit with the simulated device, then the taps and commands that
 * lead from one to the next. A browser screen pairs a drawn picture with a UI snapshot, so both
 * must show the same amount and button. The rules also lead to "store_top" and "home_badged",
 * which add_to does not register, so those must be added elsewhere.
 */
#include "support/simulated_game/weekly_screens.hpp"

#include <vector>

#include "support/browser_screen/browser_screen.hpp"
#include "support/simulated_game/run_flow_screens.hpp"

namespace corvane::test {
namespace {

// The store page of the fixtures with the gift's amount this visit's.
std::string store_page_xml(const char* button) {
    std::string xml =
        browser_page_xml("address_bar_store.xml", {"store.xml", "store_gift.xml", button});
    const std::string fixture_amount = "250 gems";
    const std::string amount = std::to_string(weekly_gift_gems) + " gems";
    // Each "250 gems" becomes "50 gems". The search goes on behind the inserted text, so a
    // replacement is never searched again.
    for (auto at = xml.find(fixture_amount); at != std::string::npos;
         at = xml.find(fixture_amount, at + amount.size()))
        xml.replace(at, fixture_amount.size(), amount);
    return xml;
}

// The window's corner in the listing; the maximise control lies 80 dp right and 20 dp below it
// at the device's 420 dpi.
constexpr int popup_left = 72;
constexpr int popup_top = 500;
// At 420 dpi, 80 dp is 80 * 420 / 160 = 210 px and 20 dp is 52.5, rounded to 53. The control's
// centre is thus (282, 553), and the 40 px square around it starts at (262, 533).
const cv::Rect maximise_control{popup_left + 210 - 20, popup_top + 53 - 20, 40, 40};

}  // namespace

std::string weekly_popup_stack_list() {
    return freeform_stack_list(browser_package, weekly_popup_task, popup_left, popup_top, 1.0);
}

void WeeklyScreens::add_to(SimulatedDevice& device) const {
    const std::string browser(browser_package);
    device.add_screen("store_offer", offer_with_card.image);
    device.add_screen("browser_store", draw_store_gift_page(weekly_gift_gems), browser);
    device.set_ui_snapshot("browser_store", store_page_xml("claim_free_gift.xml"));
    device.add_screen("browser_claimed", draw_store_gift_page(weekly_gift_gems, "Owned"), browser);
    device.set_ui_snapshot("browser_claimed", store_page_xml("owned_disabled.xml"));
    // Picture and snapshot equal those of "browser_store"; only the stack list marks this screen
    // as a window.
    device.add_screen("browser_popup", draw_store_gift_page(weekly_gift_gems), browser);
    device.set_ui_snapshot("browser_popup", store_page_xml("claim_free_gift.xml"));
    device.set_stack_list("browser_popup", weekly_popup_stack_list());
    device.add_screen("weekly_reward", reward.image);
    device.add_screen("home_popup", home_screen(true).image);
    device.set_stack_list("home_popup", weekly_popup_stack_list());
}

void WeeklyScreens::add_visit_rules(SimulatedDevice& device, const std::string& browser,
                                    bool maximises) const {
    const StoreScreenImage top = store_top_screen();
    device.add_tap("store_offer", rect_of(offer_with_card.target), browser);
    // Without this tap, the remove command below is the only way out of "browser_popup" among
    // these rules.
    if (maximises)
        device.add_tap("browser_popup", maximise_control, "browser_store");
    device.add_tap("browser_store", rect_of(claim), "browser_claimed");
    // The task number must be the one in the popup's stack list, hence the shared constant.
    const std::vector<std::string> remove = {"shell", "am", "stack", "remove",
                                             std::to_string(weekly_popup_task)};
    device.add_command("browser_popup", remove, "home_badged");
    device.add_command("home_popup", remove, "home_badged");
    // The game comes back in front showing the gift's reward.
    device.add_command("browser_claimed", {"shell", "am", "start", "-n", "*"}, "weekly_reward");
    device.add_tap("weekly_reward", rect_of(reward.target), "store_top");
    device.add_tap("store_top", rect_of(top.target), "home_badged");
}

}  // namespace corvane::test

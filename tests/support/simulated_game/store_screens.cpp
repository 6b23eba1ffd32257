#include "support/simulated_game/store_screens.hpp"

#include <string>
#include <string_view>

#include <opencv2/imgproc.hpp>

#include "daily_gems/store_templates.hpp"
#include "support/screen_templates.hpp"
#include "support/simulated_game/run_flow_screens.hpp"
#include "support/simulated_game/screens.hpp"
#include "support/test_frames.hpp"
#include "vision/scale_cache.hpp"

namespace corvane::test {
namespace {

// The reader's reference width; every position below is in the 1080-wide screen.
constexpr int reference_width = 720;
// The labels are wider than the default texture, so that the texts below and beside them have
// room: the amount left of the popup's label, the countdown under the free label.
const cv::Size wide_label{120, 40};
const cv::Size popup_label{200, 40};

cv::Size size_of(std::string_view name) {
    if (name == "daily_free_label.png")
        return wide_label;
    if (name == "daily_reward_gems_label.png")
        return popup_label;
    return {64, 40};
}

common::Bounds paste(ScreenFrame& frame, std::string_view name, int x, int y) {
    return frame.paste(template_texture(name, size_of(name)), reference_width, x, y);
}

// Dark text on a light band filling the reader's crop, as the store shows its amounts and
// countdowns: at `scale`, or smaller when it would not fit with a margin of 10 px.
void text_band(ScreenFrame& frame, const common::Bounds& band, const std::string& text,
               double scale) {
    frame.fill(band, 235);
    int baseline = 0;
    cv::Size size = cv::getTextSize(text, cv::FONT_HERSHEY_DUPLEX, scale, 3, &baseline);
    while (scale > 0.5 && (size.width > band.width - 20 || size.height > band.height - 20)) {
        scale -= 0.1;
        size = cv::getTextSize(text, cv::FONT_HERSHEY_DUPLEX, scale, 3, &baseline);
    }
    const cv::Point origin{band.x + (band.width - size.width) / 2,
                           band.y + (band.height + size.height) / 2};
    cv::putText(frame.colour(), text, origin, cv::FONT_HERSHEY_DUPLEX, scale,
                cv::Scalar(20, 20, 20), 3);
}

// Heading high, return button low: the list lies between them.
struct StoreFrame {
    ScreenFrame frame{screen_width, screen_height};
    common::Bounds ret;
    common::Bounds viewport;
};

StoreFrame store_frame() {
    StoreFrame store;
    const common::Bounds heading = paste(store.frame, "store_heading.png", 450, 150);
    store.ret = paste(store.frame, "store_return.png", 450, 2175);
    const int top = heading.y + 3 * heading.height / 2;
    store.viewport = common::Bounds{0, top, screen_width, store.ret.y - store.ret.height - top};
    return store;
}

// The offer's column: the gem icon with the free label under it.
void offer_column(ScreenFrame& frame) {
    paste(frame, "daily_gem_icon.png", 600, 750);
    paste(frame, "daily_free_label.png", 558, 825);
}

// The store's list scrolled to the free offer; `offer` gets the offer's box.
StoreFrame offer_frame(common::Bounds& offer) {
    StoreFrame store = store_frame();
    offer_column(store.frame);
    offer = paste(store.frame, "daily_free_offer.png", 600, 915);
    return store;
}

}  // namespace

void write_store_templates() {
    for (const auto& file : daily_gems::store_template_files)
        write_template(file.name, size_of(file.name));
    daily_gems::store_templates().reset_for_tests();
    vision::testing::reset_shared_scale_table();
}

StoreScreenImage home_screen(bool badge) {
    ScreenFrame frame(screen_width, screen_height);
    const common::Bounds cart = paste(frame, "store_cart.png", 150, 150);
    if (badge)
        frame.badge_dot(cart.x + 9, cart.y + 9, 10);
    return {frame.colour().clone(), cart, {}};
}

StoreScreenImage store_top_screen() {
    StoreFrame store = store_frame();
    // The list's first rows: bright bands the layout's fingerprint sees.
    for (int row = 0; row < 4; ++row)
        store.frame.fill({120, 500 + 300 * row, 840, 120}, 220);
    return {store.frame.colour().clone(), store.ret, store.viewport};
}

StoreScreenImage store_offer_screen() {
    common::Bounds offer;
    StoreFrame store = offer_frame(offer);
    return {store.frame.colour().clone(), offer, store.viewport};
}

StoreScreenImage store_offer_with_website_card() {
    common::Bounds offer;
    StoreFrame store = offer_frame(offer);
    // The label with its claim button under it, as the reader pairs them.
    paste(store.frame, "weekly_website_label.png", 450, 1450);
    const common::Bounds claim = paste(store.frame, "weekly_website_claim.png", 450, 1530);
    return {store.frame.colour().clone(), claim, store.viewport};
}

StoreScreenImage reward_popup_screen() {
    ScreenFrame frame(screen_width, screen_height);
    const common::Bounds label = paste(frame, "daily_reward_gems_label.png", 600, 1350);
    const common::Bounds claim = paste(frame, "daily_reward_claim.png", 702, 1500);
    // The amount's crop: three fifths of the label's width to its left.
    text_band(frame,
              {label.x - 3 * label.width / 5, label.y - 12, 3 * label.width / 5, label.height + 24},
              "x50", 2.0);
    return {frame.colour().clone(), claim, {}};
}

StoreScreenImage store_spent_screen() {
    StoreFrame store = store_frame();
    offer_column(store.frame);
    // The countdown's crop under the free label.
    text_band(store.frame, {488, 1005, 320, 120}, "23h 59m", 2.0);
    return {store.frame.colour().clone(), store.ret, store.viewport};
}

void StoreScreens::add_to(SimulatedDevice& device) const {
    device.add_screen("home_badged", home_badged.image);
    device.add_screen("store_top", top.image);
    device.add_screen("store_offer", offer.image);
    device.add_screen("popup", popup.image);
    device.add_screen("store_spent", spent.image);
    device.add_screen("home", home.image);
}

void StoreScreens::add_visit_rules(SimulatedDevice& device) const {
    device.add_tap("home_badged", rect_of(home_badged.target), "store_top");
    // Toward the top the finger moves down the screen.
    device.add_swipe("store_top", rect_of(top.viewport), "down", "store_top");
    device.add_swipe("store_top", rect_of(top.viewport), "up", "store_offer");
    device.add_tap("store_offer", rect_of(offer.target), "popup");
    device.add_tap("popup", rect_of(popup.target), "store_spent");
    device.add_tap("store_spent", rect_of(spent.target), "home");
}

}  // namespace corvane::test

#pragma once
// One screen of the device's browser as fake adb rules: the foreground dumps (with a sequence for
// later reads), the snapshot helper's XML answer, the screenshot as a PNG (or one whose image data
// is broken while every chunk is intact), "am stack list" and "wm density". Free of GoogleTest,
// so the benchmarks use it too.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

namespace corvane::test {

inline constexpr std::string_view browser_package = "com.android.chrome";

struct BrowserScreen {
    std::string serial = "emulator-5554";
    // The package in front at each foreground read, in order; the last one stays. An empty text:
    // no package in front.
    std::vector<std::string> foreground = {std::string(browser_package)};
    std::string hierarchy;  // the helper's XML
    // When set, the helper fails and "uiautomator dump" fails with this text on stderr.
    std::optional<std::string> snapshot_failure;
    int first_helper_delay_ms = 0;  // the helper's first run answers this late
    cv::Mat screenshot;             // grey or BGR; sent as the device does, a 4-channel PNG
    bool break_image_data = false;
    bool fail_screenshot = false;
    std::string stack_list;  // "am stack list"; empty: no freeform task
    std::string density = "Physical density: 420\n";
};

struct BrowserRules {
    nlohmann::json rules = nlohmann::json::array();  // fake adb rules: {"argv": [...], answer...}
    std::vector<std::pair<std::string, std::string>> files;  // name beside the scenario, bytes
};

BrowserRules browser_screen_rules(const BrowserScreen& screen);

// A browser window from the fixtures of tests/fixtures/browser: frame.xml with the address
// bar fixture and the web content fixtures in order, the host tokens replaced by the build's
// host constants.
std::string browser_page_xml(std::string_view address_bar, const std::vector<std::string>& content);

// "dumpsys window" with the focus on the package's activity; without a package, no focus.
std::string window_dump_with_focus(std::string_view package);

// The PNG with the first IDAT's compressed data overwritten and its CRC made right again.
std::string break_png_image_data(std::string png);

// "am stack list" with one visible freeform task of the package at the corner (left, top).
std::string freeform_stack_list(std::string_view package, int root_task, int left, int top,
                                double scale);

// The store's weekly gift card as the fixtures store.xml, store_gift.xml, free_badge.xml and
// claim_free_gift.xml lay it out, drawn in black on white with text lines about 64 px high: a
// grey 1080 x 2400 screenshot for the real OCR. `gems` is the amount line's number and `button`
// the button's text ("Claim" while claimable; the claimed card's button shows another).
cv::Mat draw_store_gift_page(int gems = 250, std::string_view button = "Claim");

}  // namespace corvane::test

// observe_browser with the real OCR: a store page drawn with OpenCV (text lines about 64 px
// high) and its snapshot, served by the fake adb, read by Tesseract through run_ocr.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adb/input_coordinator.hpp"
#include "browser/hosts.hpp"
#include "browser/observe_browser.hpp"
#include "browser/ocr_text.hpp"
#include "ocr_helper/ocr_client.hpp"
#include "ocr_helper/ocr_runner.hpp"
#include "resources/resource_paths.hpp"
#include "support/browser_scenario.hpp"
#include "support/env_guard.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

namespace corvane::browser {
namespace {

TEST(ObserveBrowserWithRealOcr, TheDrawnWeeklyGiftIsAvailable) {
    resources::process_resources().ocr_runtime_dir.set(CORVANE_BUILT_OCR_DIR);
    ocr_helper::set_ocr_helper_exe(CORVANE_EXECUTABLE);
    adb::testing::reset_input_coordinator();
    test::TempDir tmp;
    test::EnvGuard env;
    env.set("TMPDIR", tmp.path().string());
    env.unset("CORVANE_OCR_HELPER");
    env.unset("VANTOR_TESSERACT");

    test::FakeAdbScenario adb;
    test::BrowserScreen screen;
    // No "Free!" node: the badge has to come from the OCR of the screenshot.
    screen.hierarchy = test::browser_page_xml(
        "address_bar_store.xml", {"store.xml", "store_gift.xml", "claim_free_gift.xml"});
    screen.screenshot = test::draw_store_gift_page();
    test::add_browser_screen(adb, screen);

    // The fake clock keeps the 2 s window out of this test: a loaded machine must not turn it
    // into a failure of recognition (the benchmark measures the time).
    common::FakeClock clock;
    std::string full_screen;
    const BrowserOcr ocr = [&](const cv::Mat& image, std::string_view mode) {
        auto text = ocr_helper::run_ocr(image, mode);
        if (mode == "11" && text)
            full_screen = *text;
        return text;
    };
    // The OCR has 2 s per call; a loaded (sanitizer) machine may miss that while the helper starts
    // or even afterwards. Such a miss is an OCR failure, reported as the recognition error, so only
    // that error is tried again; a misreading is no error and fails the test at once.
    for (int attempt = 0;
         attempt < 5 && !ocr_helper::run_ocr(screen.screenshot(cv::Rect(0, 0, 64, 64)), "7");
         ++attempt) {
    }
    auto result = observe_browser(screen.serial, ocr, clock);
    for (int attempt = 1; attempt < 3 && !result &&
                          result.error() == "Browser hierarchy or pixel recognition failed";
         ++attempt) {
        result = observe_browser(screen.serial, ocr, clock);
    }
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->origin, std::string(store_host));
    EXPECT_EQ(result->page, Page::available) << json::to_compact_text(browser_page_json(*result));
    EXPECT_EQ(result->gem_amount, 250);
    ASSERT_TRUE(result->claim);
    EXPECT_EQ(result->claim->bounds, (common::Bounds{240, 1200, 600, 120}));
    ASSERT_TRUE(result->evidence);
    EXPECT_TRUE(result->evidence->weekly_text);
    EXPECT_TRUE(result->evidence->free_badge);

    // What Tesseract read on the whole screen, line by line.
    const auto lines = ocr_lines_from_tsv(full_screen);
    ASSERT_TRUE(lines);
    std::vector<std::string> texts;
    for (const auto& line : *lines)
        texts.push_back(line.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Store", "Free!", "250 gems",
                                               "Claim a free gift weekly!"}));
}

}  // namespace
}  // namespace corvane::browser

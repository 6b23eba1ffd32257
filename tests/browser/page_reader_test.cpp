/*
 * Runs read_browser_page from end to end on pages assembled from XML fixtures. The address bar
 * piece decides the site, the content pieces supply the nodes, and a FakeBrowserOcr supplies what
 * the pixels say: mode "11" answers for the full screen, mode "7" for single crops, chosen by
 * their size. Answers must be registered before the page is read. The tests then compare the page
 * kind, the evidence behind it and the button offered for a tap.
 */
#include "browser/page_reader.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adb/ui_hierarchy_parse.hpp"
#include "browser/hosts.hpp"
#include "page_fixtures.hpp"
#include "support/browser_screen/browser_screen.hpp"
#include "support/fake_browser_ocr.hpp"

namespace corvane::browser {
namespace {

using common::Bounds;
using namespace testing;
using test::tsv_text;

// The snapshot nodes of a browser window made of the fixtures.
std::vector<adb::UiNode> page_nodes(std::string_view address_bar,
                                    const std::vector<std::string>& content) {
    auto nodes = adb::parse_ui_hierarchy(test::browser_page_xml(address_bar, content));
    // ASSERT_TRUE cannot be used in a function that returns a value, so a fixture that does not
    // parse is recorded as a failure here and the test goes on with an empty list.
    EXPECT_TRUE(nodes) << nodes.error();
    return nodes ? *nodes : std::vector<adb::UiNode>{};
}

// cv::Mat takes rows before columns while cv::Size takes width first, so this has the same
// dimensions as full_screen. It can stay blank because the text comes from the fake engine.
const cv::Mat white_screen(2400, 1080, CV_8UC1, cv::Scalar(255));

// The first three fields are the input and the rest the expected result. The name is more than a
// label: the test compares it to decide which case gets a readable badge crop.
struct StoreCase {
    const char* what;
    std::vector<std::string> content;
    std::vector<Line> screen_lines;
    Page page;
    std::optional<std::int64_t> gem_amount;
    bool claim;
    bool weekly_text;
    bool free_badge;
};

TEST(ReadBrowserPage, WithoutOneRecognisedSiteNothingIsRead) {
    for (const char* bar : {"address_bar_other.xml", "address_bar_both.xml"}) {
        test::FakeBrowserOcr ocr;
        // The content is that of a complete gift page, so the address bar alone stops the reading.
        // The outcome is a successful result with an unknown page, not an error, and the viewport
        // is still filled in because it needs only the nodes.
        const auto result = read_browser_page(
            page_nodes(bar, {"store.xml", "store_gift.xml", "claim_free_gift.xml"}), white_screen,
            ocr.engine());
        ASSERT_TRUE(result) << bar;
        EXPECT_EQ(result->page, Page::unknown) << bar;
        EXPECT_FALSE(result->origin) << bar;
        EXPECT_FALSE(result->evidence) << bar;
        EXPECT_EQ(result->viewport, viewport) << bar;
        EXPECT_EQ(ocr.call_count(), 0u) << bar;
    }
}

TEST(ReadBrowserPage, TheViewportIsAWebViewInsideTheImage) {
    // A screenshot shorter than the web view: no viewport, and so no claim target.
    const cv::Mat short_screen(2300, 1080, CV_8UC1, cv::Scalar(255));
    test::FakeBrowserOcr ocr;
    ocr.answer("11", cv::Size(1080, 2300), screen_tsv({gems_line, weekly_line, free_line}));
    // The claim crop has a readable answer, so the missing claim below is not due to the OCR.
    ocr.answer("7", claim_read, ocr_reads("Claim"));
    const auto result =
        read_browser_page(page_nodes("address_bar_store.xml",
                                     {"store_gift.xml", "free_badge.xml", "claim_free_gift.xml"}),
                          short_screen, ocr.engine());
    ASSERT_TRUE(result) << result.error();
    // The web view reaches down to 210 + 2190 = 2400, which is 100 pixels past this image. The
    // page is still recognised as the store and the amount still read, but without a claim target
    // it does not become available.
    EXPECT_FALSE(result->viewport);
    EXPECT_EQ(result->page, Page::store);
    EXPECT_FALSE(result->claim);
    EXPECT_EQ(result->gem_amount, 250);
}

TEST(ReadBrowserPage, LandingPageNavigation) {
    struct Case {
        const char* what;
        std::vector<std::string> content;
        std::vector<Line> screen_lines;
        bool navigation;
    };
    // In the second case the screen lines lack the heading, so it has to come from the node and be
    // confirmed by reading its own crop. In the third the heading is on the screen, yet no
    // navigation is offered.
    const std::vector<Case> cases = {
        {"heading read by OCR",
         {"landing.xml"},
         {{"Claim Your Free Gift!", 140, 600, 800, 80}},
         true},
        {"heading only as a web node, confirmed",
         {"landing_heading_in_desc.xml"},
         {{"Welcome", 140, 300, 300, 50}},
         true},
        {"no gift text on the page",
         {"landing_without_gift_text.xml"},
         {{"Claim Your Free Gift!", 140, 600, 800, 80}},
         false},
    };
    for (const auto& c : cases) {
        test::FakeBrowserOcr reader;
        reader.answer("11", full_screen, screen_tsv(c.screen_lines));
        reader.answer("7", heading_read, ocr_reads("Claim Your Free Gift!"));
        // Both crops are readable in every case, so a missing navigation is never caused by a
        // failed reading. The 418 x 72 inset scaled by 64 / 72 is 371.6 wide, rounded to 372.
        reader.answer("7", claim_now_read, ocr_reads("Claim Now"));
        const auto result = read_browser_page(page_nodes("address_bar_reward.xml", c.content),
                                              white_screen, reader.engine());
        ASSERT_TRUE(result) << c.what << ": " << result.error();
        EXPECT_EQ(result->page, Page::landing) << c.what;
        EXPECT_EQ(result->origin, std::string(reward_host)) << c.what;
        ASSERT_TRUE(result->evidence) << c.what;
        EXPECT_FALSE(result->claim) << c.what;
        EXPECT_EQ(result->navigation.has_value(), c.navigation) << c.what;
        if (result->navigation) {
            // The target is the whole button, although only its inset was read.
            EXPECT_EQ(result->navigation->bounds, claim_now_button) << c.what;
            EXPECT_EQ(result->navigation->confidence, 1.0) << c.what;
        }
    }
}

TEST(ReadBrowserPage, AClaimNodeWithAFreeDescIsAClaimControlAndABadge) {
    test::FakeBrowserOcr ocr;
    ocr.answer("11", full_screen, screen_tsv({store_title}));
    const auto result = read_browser_page(
        page_nodes("address_bar_store.xml", {"store.xml", "claim_with_free_desc.xml"}),
        white_screen, ocr.engine());
    ASSERT_TRUE(result) << result.error();
    ASSERT_TRUE(result->evidence);
    ASSERT_EQ(result->evidence->controls.size(), 2u);
    EXPECT_EQ(result->evidence->controls[1].kind, "Claim");
    // The same node serves twice: its text makes the control and its description counts as the
    // badge, with no OCR line saying so. The screen shows just the store title, so a claim control
    // and a badge alone leave the page at store.
    EXPECT_TRUE(result->evidence->free_badge);
    EXPECT_EQ(result->page, Page::store);
}

TEST(ReadBrowserPage, StorePagesAndTheWeeklyGift) {
    const std::vector<std::string> gift = {"store.xml", "store_gift.xml", "claim_free_gift.xml"};
    // The list is taken by value, so adding a piece leaves the shared gift list unchanged for the
    // other cases.
    const auto with = [](std::vector<std::string> pieces, const char* more) {
        pieces.push_back(more);
        return pieces;
    };
    // This line is 1100 - 1000 = 100 above the weekly line, less than five heights of 60, so
    // gem_amount_above can still find it when the label nearer by yields no number.
    const Line far_gems{"250 gems", 900, 1000, 150, 60};         // beyond three heights sideways
    const Line weekly_label{"Weekly gift", 200, 1010, 300, 60};  // what ocr_word_above picks
    // An available page needs the weekly line, a badge, an amount and a claim target together;
    // dropping one leaves the store page. The amount is reported only when weekly line and badge
    // are both present, so "no badge" has none despite its gems line. Without a claim node, a
    // disabled owned node beside the gift evidence means unavailable, even on a page with a login.
    // Login is required only when neither a claim node nor that evidence is there.
    const std::vector<StoreCase> cases = {
        {"available",
         gift,
         {store_title, gems_line, weekly_line, free_line},
         Page::available,
         250,
         true,
         true,
         true},
        {"badge as a web node",
         with(gift, "free_badge.xml"),
         {gems_line, weekly_line},
         Page::available,
         250,
         true,
         true,
         true},
        {"badge read above the weekly line",
         gift,
         {gems_line, weekly_line},
         Page::available,
         250,
         true,
         true,
         true},
        {"claim exactly four heights below",
         {"store.xml", "store_gift.xml", "claim_free_gift_far.xml"},
         {gems_line, weekly_line, free_line},
         Page::store,
         250,
         false,
         true,
         true},
        {"no readable amount",
         gift,
         {{"25O gems", 300, 1000, 240, 60}, weekly_line, free_line},
         Page::store,
         std::nullopt,
         false,
         true,
         true},
        {"amount only from the lines above",
         gift,
         {weekly_label, far_gems, weekly_line, free_line},
         Page::available,
         250,
         true,
         true,
         true},
        {"no weekly line",
         gift,
         {gems_line, free_line},
         Page::store,
         std::nullopt,
         false,
         false,
         true},
        {"no badge", gift, {gems_line, weekly_line}, Page::store, std::nullopt, false, true, false},
        {"login required",
         {"store.xml", "login.xml"},
         {store_title},
         Page::login_required,
         std::nullopt,
         false,
         false,
         false},
        {"login with a claim node stays store",
         {"store.xml", "login.xml", "claim_free_gift.xml"},
         {store_title},
         Page::store,
         std::nullopt,
         false,
         false,
         false},
        {"login page, owned and the gift evidence",
         {"store_gift.xml", "login.xml", "owned_disabled.xml"},
         {gems_line, weekly_line, free_line},
         Page::unavailable,
         250,
         false,
         true,
         true},
        {"already owned",
         {"store.xml", "store_gift.xml", "owned_disabled.xml"},
         {gems_line, weekly_line, free_line},
         Page::unavailable,
         250,
         false,
         true,
         true},
        {"with a claim node an owned node is not looked at",
         with(gift, "owned_disabled.xml"),
         {gems_line, weekly_line, free_line},
         Page::available,
         250,
         true,
         true,
         true},
        {"an enabled owned node does not count",
         {"store.xml", "store_gift.xml", "owned_enabled.xml"},
         {gems_line, weekly_line, free_line},
         Page::store,
         250,
         false,
         true,
         true},
    };
    for (const auto& c : cases) {
        test::FakeBrowserOcr reader;
        reader.answer("11", full_screen, screen_tsv(c.screen_lines));
        // The button reads as "Claim" in each case, so where no claim is expected the reason lies
        // in the page and not in the crop.
        reader.answer("7", claim_read, ocr_reads("Claim"));
        // Only the "badge read above" case has its badge box read; others see nothing there.
        reader.answer("7", badge_read,
                      std::string(c.what) == "badge read above the weekly line"
                          ? ocr_reads("(FREE!)")
                          : tsv_text({}));
        const auto result = read_browser_page(page_nodes("address_bar_store.xml", c.content),
                                              white_screen, reader.engine());
        ASSERT_TRUE(result) << c.what << ": " << result.error();
        EXPECT_EQ(result->page, c.page) << c.what;
        EXPECT_EQ(result->gem_amount, c.gem_amount) << c.what;
        EXPECT_EQ(result->claim.has_value(), c.claim) << c.what;
        if (result->claim) {
            EXPECT_EQ(result->claim->bounds, claim_button) << c.what;
            EXPECT_EQ(result->claim->confidence, 1.0) << c.what;
        }
        ASSERT_TRUE(result->evidence) << c.what;
        EXPECT_EQ(result->evidence->weekly_text, c.weekly_text) << c.what;
        EXPECT_EQ(result->evidence->free_badge, c.free_badge) << c.what;
        // Navigation belongs to the landing page; a store page offers at most a claim.
        EXPECT_FALSE(result->navigation) << c.what;
    }
}

TEST(ReadBrowserPage, AFailedFullScreenOcrOnAGiftSite) {
    for (const char* bar : {"address_bar_store.xml", "address_bar_reward.xml"}) {
        test::FakeBrowserOcr failing;
        failing.answer("11", std::nullopt, common::fail("OCR helper timed out"));
        // The page would otherwise be readable on either site, so the failure can only come from
        // the OCR. Unlike an unrecognised address, which gives an unknown page, this is reported
        // as an error.
        const auto nodes = page_nodes(bar, {"landing.xml", "store_gift.xml"});
        const auto result = read_browser_page(nodes, white_screen, failing.engine());
        ASSERT_FALSE(result) << bar;
        // The caller gets one fixed message in place of the engine's own text about the timeout.
        EXPECT_EQ(result.error(), recognition_failed) << bar;
        // An empty answer is a failure too.
        test::FakeBrowserOcr silent;
        silent.answer("11", std::nullopt, std::string());
        const auto quiet = read_browser_page(nodes, white_screen, silent.engine());
        ASSERT_FALSE(quiet) << bar;
        EXPECT_EQ(quiet.error(), recognition_failed) << bar;
    }
}

}  // namespace
}  // namespace corvane::browser

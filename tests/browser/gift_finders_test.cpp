/*
 * Checks how a gift page is recognised from an address bar text, the nodes of an accessibility
 * snapshot and the lines read by OCR. Nodes come from web_node and readings from FakeBrowserOcr,
 * which answers by mode and, where given, by image size, and records each read. A claim test sends
 * a node through the cheap checks (phrase, flags, bounds inside the viewport) and then through an
 * OCR confirmation of its pixels. Call counts matter as much as results, since they show which
 * nodes were refused before a reading.
 */
#include "browser/gift_finders.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "browser/hosts.hpp"
#include "support/fake_browser_ocr.hpp"

namespace corvane::browser {
namespace {

using common::Bounds;
using test::FakeBrowserOcr;
using test::tsv_text;
using test::tsv_word;

const std::string store(store_host);
const std::string reward(reward_host);

// Builds a node that passes the finders' flag checks by default. The two flags are adjacent bools,
// so a single false disables the node, and one that is merely not clickable needs true, false.
// There is no argument for web; tests that need a node outside the page clear it afterwards.
adb::UiNode web_node(std::string text, std::optional<Bounds> bounds, bool enabled = true,
                     bool clickable = true) {
    adb::UiNode node;
    node.text = std::move(text);
    node.class_name = "android.widget.Button";
    node.bounds = bounds;
    node.enabled = enabled;
    node.clickable = clickable;
    node.web = true;
    return node;
}

// The result is the matched host alone, not a cleaned-up URL, so a scheme, query or fragment that
// is accepted leaves no trace in it.
TEST(StoreLinkUrl, AcceptsOnlyHttpsLinksToTheGiftPathOfTheTwoHosts) {
    struct Case {
        std::string text;
        std::optional<std::string> host;
    };
    // The bytes c2 a0 and e3 80 80 are UTF-8 for the no-break space and the ideographic space, so
    // trimming has to go beyond ASCII blanks. One slash after the path is optional, but two make
    // another path. The zero bytes are added through std::string(1, '\0') because a plain literal
    // would end at the zero, and the case would then test an acceptable text.
    const std::vector<Case> cases = {
        {"  " + store + "/thetower/ \t", store},
        {store + "/thetower", store},
        {"https://" + store + "/thetower", store},
        {"https://" + store + "/thetower/", store},
        {store + "/thetower?x=1#f", store},
        {"https://" + store + "/thetower/?code=ab#top", store},
        {"\xc2\xa0" + reward + "/thetower\xe3\x80\x80", reward},
        {"https://" + reward + "/thetower/", reward},
        // Other schemes, with or without being spelt out.
        {"http://" + store + "/thetower/", std::nullopt},
        {"ftp://" + store + "/thetower/", std::nullopt},
        {"HTTPS://" + store + "/thetower/", std::nullopt},
        {"x " + store + "/thetower/ https://", std::nullopt},
        // Ports, the default one included.
        {store + ":8443/thetower/", std::nullopt},
        {store + ":443/thetower/", std::nullopt},
        {"https://" + store + ":443/thetower", std::nullopt},
        // User information.
        {"user@" + store + "/thetower/", std::nullopt},
        {"user:secret@" + store + "/thetower/", std::nullopt},
        {":secret@" + store + "/thetower/", std::nullopt},
        // Other paths.
        {store + "/thetower/x", std::nullopt},
        {store + "/thetowers", std::nullopt},
        {store + "/TheTower", std::nullopt},
        {store + "/thetower//", std::nullopt},
        {store + "/", std::nullopt},
        {store, std::nullopt},
        {store + "/the%74ower", std::nullopt},
        // Other hosts: a sub-domain, a suffix, a different case, an ending dot.
        {"www." + store + "/thetower", std::nullopt},
        {store + ".example/thetower", std::nullopt},
        {"evil.example/thetower?" + store, std::nullopt},
        {"evil.example/thetower#" + store + "/thetower", std::nullopt},
        {"STORE" + store.substr(5) + "/thetower", std::nullopt},
        {store + "./thetower", std::nullopt},
        // Not URLs at all.
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"Search or type web address", std::nullopt},
        {store + "/thetower junk", std::nullopt},
        {std::string(store) + "/thetower" + std::string(1, '\0') + "x", std::nullopt},
        {"https://" + std::string(1, '\0') + store + "/thetower", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(store_link_url(c.text), c.host) << "'" << c.text << "'";
}

// A claim button in a 1080 x 2400 screenshot whose inset box is drawn white on black, so the
// call's pixel values show whether exactly the inset was read.
struct ClaimPage {
    cv::Mat image = cv::Mat(2400, 1080, CV_8UC1, cv::Scalar(0));
    void draw_inset(const Bounds& inset) {
        // cv::Rect excludes its right and bottom edges: an inset at x 102 with width 20 paints
        // columns 102 to 121, and column 122 stays black.
        cv::rectangle(image, cv::Rect(inset.x, inset.y, inset.width, inset.height), cv::Scalar(255),
                      cv::FILLED);
    }
};

TEST(ClaimFinders, TheInsetBoxIsConfirmedAndTheNodesOwnBoundsComeBack) {
    struct Case {
        Bounds node;
        Bounds inset;
    };
    // The margins are gx = width / 12 and gy = height / 5 in integer division, raised to at least
    // 1, and come off both sides. For the 600 x 120 button the inset starts at 240 + 50 = 290 and
    // 1500 + 24 = 1524 and measures 600 - 100 = 500 by 120 - 48 = 72.
    const std::vector<Case> cases = {
        // 24 wide, 20 high: gx 2, gy 4.
        {{100, 200, 24, 20}, {102, 204, 20, 12}},
        // 20 wide, 8 high: 20 / 12 and 8 / 5 are 1.
        {{100, 200, 20, 8}, {101, 201, 18, 6}},
        // 600 wide, 120 high: gx 50, gy 24.
        {{240, 1500, 600, 120}, {290, 1524, 500, 72}},
        // 23 wide, 9 high: 1 and 1 (below 2 becomes 1).
        {{10, 110, 23, 9}, {11, 111, 21, 7}},
        // 11 wide, 4 high: 0 and 0 become 1.
        {{100, 300, 11, 4}, {101, 301, 9, 2}},
    };
    const Bounds viewport{0, 100, 1080, 2200};
    for (const auto& c : cases) {
        ClaimPage page;
        page.draw_inset(c.inset);
        // The crop is scaled to 64 px high with its proportions kept: 500 x 72 gives 500 * 64 / 72
        // = 444.4, so 444 wide. The division must be in double, as 64 / 72 in integers is 0.
        const double factor = 64.0 / c.inset.height;
        const cv::Size read(cvRound(c.inset.width * factor), 64);
        FakeBrowserOcr ocr;
        // Answering for this one size ties the reading to the expected crop; an answer for any
        // size would confirm the node whatever box was cut out.
        ocr.answer("7", read, tsv_text({tsv_word("Claim", 1, 1, 10, 10)}));
        const auto target = find_claim_free_gift_node({web_node("Claim Free Gift", c.node)},
                                                      viewport, page.image, ocr.engine());
        ASSERT_TRUE(target) << c.node.width << "x" << c.node.height;
        EXPECT_EQ(target->bounds, c.node);
        EXPECT_EQ(target->confidence, 1.0);
        const auto calls = ocr.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].size, read);
        // A crop reaching past the inset would bring in black and so other values than 255. A
        // smaller crop would stay white, and there the size above is the check.
        EXPECT_EQ(calls[0].pixel_values, (std::vector<std::uint8_t>{255}));
    }
}

// A finder needs two matches: its phrase on the node, and its own confirming phrase in the OCR
// text. Letter case and repeated blanks in the node text do not matter.
TEST(ClaimFinders, EachFinderHasItsNodeAndConfirmingPhrases) {
    ClaimPage page;
    const Bounds button{240, 1500, 600, 120};
    FakeBrowserOcr ocr;
    const Bounds viewport{0, 0, 1080, 2400};
    ocr.answer("7", std::nullopt, tsv_text({tsv_word("Claim", 1, 1, 10, 10)}));
    // "Claim Free Gift" is confirmed by "Claim" alone; "Claim Now" needs both words.
    EXPECT_TRUE(find_claim_free_gift_node({web_node("claim  free gift", button)}, viewport,
                                          page.image, ocr.engine()));
    EXPECT_FALSE(
        find_claim_now_node({web_node("Claim Now", button)}, viewport, page.image, ocr.engine()));
    // This answer takes the place of the one above, so from here both finders are given the words
    // CLAIM now.
    ocr.answer("7", std::nullopt,
               tsv_text({tsv_word("CLAIM", 1, 1, 10, 10), tsv_word("now", 20, 1, 10, 10)}));
    EXPECT_TRUE(
        find_claim_now_node({web_node("Claim Now", button)}, viewport, page.image, ocr.engine()));
    // The reading must equal the confirming phrase as a whole: CLAIM now contains Claim but has a
    // word too many.
    EXPECT_FALSE(find_claim_free_gift_node({web_node("Claim Free Gift", button)}, viewport,
                                           page.image, ocr.engine()));
    // The wrong node phrase is never read.
    const auto before = ocr.call_count();
    EXPECT_FALSE(find_claim_now_node({web_node("Claim Free Gift", button)}, viewport, page.image,
                                     ocr.engine()));
    EXPECT_FALSE(
        find_claim_free_gift_node({web_node("Claim", button)}, viewport, page.image, ocr.engine()));
    EXPECT_EQ(ocr.call_count(), before);
    // The content-desc counts like the text.
    adb::UiNode described = web_node("", button);
    // The text is empty, so the match can come from content_desc alone.
    described.content_desc = "Claim Now";
    EXPECT_TRUE(find_claim_now_node({described}, viewport, page.image, ocr.engine()));
}

TEST(ClaimFinders, NodesThatFailTheCheapTestsAreNeverRead) {
    ClaimPage page;
    const Bounds viewport{0, 100, 1080, 2200};
    const Bounds good{240, 1500, 600, 120};
    adb::UiNode not_web = web_node("Claim Free Gift", good);
    not_web.web = false;
    // The viewport spans x 0 to 1080 and y 100 to 2300. A 600 px wide node at 481 ends at 1081,
    // and a 120 px high one at 2181 ends at 2301, each one pixel too far. Apart from the property
    // named in its label, each node would qualify.
    const std::vector<std::pair<const char*, adb::UiNode>> cases = {
        {"disabled", web_node("Claim Free Gift", good, false, true)},
        {"not clickable", web_node("Claim Free Gift", good, true, false)},
        {"not web", not_web},
        {"no bounds", web_node("Claim Free Gift", std::nullopt)},
        {"one pixel left of the viewport", web_node("Claim Free Gift", Bounds{-1, 1500, 600, 120})},
        {"one pixel above the viewport", web_node("Claim Free Gift", Bounds{0, 99, 600, 120})},
        {"one pixel beyond the right", web_node("Claim Free Gift", Bounds{481, 1500, 600, 120})},
        {"one pixel below the bottom", web_node("Claim Free Gift", Bounds{0, 2181, 600, 120})},
        {"text continues", web_node("Claim Free Gift now", good)},
    };
    for (const auto& [what, node] : cases) {
        FakeBrowserOcr ocr;
        // The reading would confirm any of these nodes, so a refusal has to come from a check
        // before the OCR. A new fake per case keeps the count to this node.
        ocr.answer("7", std::nullopt, tsv_text({tsv_word("Claim", 1, 1, 10, 10)}));
        EXPECT_FALSE(find_claim_free_gift_node({node}, viewport, page.image, ocr.engine())) << what;
        EXPECT_EQ(ocr.call_count(), 0u) << what;
    }
    // Touching the viewport's edges is inside.
    FakeBrowserOcr ocr;
    ocr.answer("7", std::nullopt, tsv_text({tsv_word("Claim", 1, 1, 10, 10)}));
    // 480 + 600 = 1080 and 2180 + 120 = 2300 equal the viewport's right and bottom limits.
    EXPECT_TRUE(
        find_claim_free_gift_node({web_node("Claim Free Gift", Bounds{480, 2180, 600, 120})},
                                  viewport, page.image, ocr.engine()));
    // No viewport: nothing, without OCR.
    FakeBrowserOcr unread;
    EXPECT_FALSE(find_claim_free_gift_node({web_node("Claim Free Gift", good)}, std::nullopt,
                                           page.image, unread.engine()));
    EXPECT_FALSE(find_claim_now_node({web_node("Claim Now", good)}, std::nullopt, page.image,
                                     unread.engine()));
    EXPECT_EQ(unread.call_count(), 0u);
}

TEST(ClaimFinders, TheFirstNodeWhoseInsetReadsThePhraseWins) {
    ClaimPage page;
    const Bounds viewport{0, 0, 1080, 2400};
    // The three insets scale to different sizes, so each gets its own reading.
    const Bounds first{100, 300, 600, 120};   // inset 500 x 72 -> 444 x 64
    // 300 / 12 = 25 and 100 / 5 = 20 come off each side, leaving 250 x 60, and 250 * 64 / 60 =
    // 266.7 rounds to 267.
    const Bounds second{100, 900, 300, 100};  // inset 250 x 60 -> 267 x 64
    const Bounds third{100, 1500, 120, 50};   // inset 100 x 30 -> 213 x 64
    FakeBrowserOcr ocr;
    // Clalm differs from Claim in one letter, and that is enough to leave the node unconfirmed.
    ocr.answer("7", cv::Size(444, 64), tsv_text({tsv_word("Clalm", 1, 1, 10, 10)}));
    ocr.answer("7", cv::Size(267, 64), tsv_text({tsv_word("Claim", 1, 1, 10, 10)}));
    // The third node would be confirmed too, so the expected count of 2 calls shows that the
    // search ends at the first success.
    ocr.answer("7", cv::Size(213, 64), tsv_text({tsv_word("Claim", 1, 1, 10, 10)}));
    const auto target = find_claim_free_gift_node(
        {web_node("Claim Free Gift", first), web_node("Claim Free Gift", second),
         web_node("Claim Free Gift", third)},
        viewport, page.image, ocr.engine());
    ASSERT_TRUE(target);
    EXPECT_EQ(target->bounds, second);
    EXPECT_EQ(ocr.call_count(), 2u);
    // An OCR failure on a node passes over it too.
    FakeBrowserOcr failing;
    failing.answer("7", cv::Size(444, 64), common::fail("OCR helper stopped"));
    failing.answer("7", cv::Size(267, 64), tsv_text({tsv_word("Claim", 1, 1, 10, 10)}));
    const auto after_failure = find_claim_free_gift_node(
        {web_node("Claim Free Gift", first), web_node("Claim Free Gift", second)}, viewport,
        page.image, failing.engine());
    ASSERT_TRUE(after_failure);
    EXPECT_EQ(after_failure->bounds, second);
}

TEST(NodePredicates, FreeGiftTextAndClaimFreeGiftNeedAWebNodeReadingTheWholePhrase) {
    adb::UiNode outside = web_node("Free!", std::nullopt);
    outside.web = false;
    adb::UiNode described = web_node("", std::nullopt);
    described.content_desc = "FREE!";
    struct Case {
        std::vector<adb::UiNode> nodes;
        bool free_gift;
    };
    // The exclamation mark belongs to the phrase: Free without it fails, and so does a longer text
    // that starts with it. In the mixed list the third node matches after two that do not, so one
    // match anywhere is enough.
    const std::vector<Case> cases = {
        {{web_node("Free!", std::nullopt)}, true},
        {{web_node("  free! ", std::nullopt)}, true},
        {{described}, true},
        {{web_node("Free! Gift", std::nullopt)}, false},
        {{web_node("Free", std::nullopt)}, false},
        {{outside}, false},
        {{outside, web_node("x", std::nullopt), web_node("free!", std::nullopt)}, true},
        {{}, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(node_free_gift_text(cases[i].nodes), cases[i].free_gift) << "case " << i;
    }
    adb::UiNode claim_outside = web_node("Claim Free Gift", std::nullopt);
    claim_outside.web = false;
    EXPECT_TRUE(node_claim_free_gift({web_node("claim free  gift", std::nullopt)}));
    EXPECT_FALSE(node_claim_free_gift({web_node("Claim Free Gift!", std::nullopt)}));
    EXPECT_FALSE(node_claim_free_gift({claim_outside}));
    // Neither looks at enabled, clickable or bounds.
    EXPECT_TRUE(node_claim_free_gift({web_node("Claim Free Gift", std::nullopt, false, false)}));
}

// Being disabled is required here, the opposite of the claim finders, which refuse disabled nodes.
TEST(NodePredicates, AlreadyOwnedNeedsADisabledWebNodeWhollyInside) {
    const Bounds rect{0, 0, 1080, 2400};
    adb::UiNode outside = web_node("Already owned", Bounds{100, 100, 200, 50}, false);
    outside.web = false;
    struct Case {
        const char* what;
        adb::UiNode node;
        bool owned;
    };
    // At the edges 880 + 200 = 1080 and 2350 + 50 = 2400 still fit, while nodes starting at 881
    // and 2351 end one pixel outside.
    const std::vector<Case> cases = {
        {"disabled inside", web_node("Already owned", Bounds{100, 100, 200, 50}, false), true},
        {"touching the edges", web_node("already  OWNED", Bounds{880, 2350, 200, 50}, false), true},
        {"enabled", web_node("Already owned", Bounds{100, 100, 200, 50}, true), false},
        {"no bounds", web_node("Already owned", std::nullopt, false), false},
        {"a pixel beyond the right", web_node("Already owned", Bounds{881, 100, 200, 50}, false),
         false},
        {"a pixel beyond the bottom", web_node("Already owned", Bounds{0, 2351, 200, 50}, false),
         false},
        {"not web", outside, false},
        {"other text", web_node("Owned", Bounds{100, 100, 200, 50}, false), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(node_already_owned({c.node}, rect), c.owned) << c.what;
    // One qualifying node among others is enough.
    EXPECT_TRUE(node_already_owned({web_node("Already owned", Bounds{100, 100, 200, 50}, true),
                                    web_node("Already owned", Bounds{100, 300, 200, 50}, false)},
                                   rect));
}

TEST(NodePredicates, TextInRectConfirmsByOcrAndNeedsARectangle) {
    const cv::Mat image(2400, 1080, CV_8UC1, cv::Scalar(0));
    const Bounds viewport{0, 200, 1080, 2000};
    // The heading is neither enabled nor clickable and is still found, so this predicate asks for
    // neither flag.
    const adb::UiNode heading =
        web_node("Claim Your Free Gift!", Bounds{100, 400, 800, 64}, false, false);
    const std::string phrase = "Claim Your Free Gift!";
    const auto reading =
        tsv_text({tsv_word("Claim", 0, 0, 10, 10), tsv_word("Your", 12, 0, 10, 10),
                  tsv_word("Free", 24, 0, 10, 10), tsv_word("Gift!", 36, 0, 10, 10)});

    FakeBrowserOcr ocr;
    ocr.answer("7", std::nullopt, reading);
    EXPECT_FALSE(node_text_in_rect({heading}, phrase, std::nullopt, image, ocr.engine()));
    EXPECT_EQ(ocr.call_count(), 0u);
    EXPECT_TRUE(node_text_in_rect({heading}, phrase, viewport, image, ocr.engine()));
    // The node's own bounds are read, scaled to 64 px high.
    ASSERT_EQ(ocr.call_count(), 1u);
    // No margin is taken off here: the 800 x 64 node is already 64 high and is read as it is,
    // where a claim finder would first cut it to an inset.
    EXPECT_EQ(ocr.calls()[0].size, cv::Size(800, 64));

    // Outside the rectangle or another phrase: passed over unread. A node the OCR does not
    // confirm: read and passed over.
    const adb::UiNode high = web_node(phrase, Bounds{100, 150, 800, 64});
    const adb::UiNode other = web_node("Claim Your Gift!", Bounds{100, 300, 800, 64});
    const adb::UiNode unconfirmed =
        web_node(phrase, Bounds{100, 600, 300, 32});  // read at 600 x 64
    const adb::UiNode confirmed = web_node(phrase, Bounds{100, 900, 800, 64});
    FakeBrowserOcr picky;
    // The 300 x 32 node is doubled to 600 x 64, so the two candidates differ in size and get
    // separate readings. This one holds just the first word of the phrase.
    picky.answer("7", cv::Size(600, 64), tsv_text({tsv_word("Claim", 0, 0, 10, 10)}));
    picky.answer("7", cv::Size(800, 64), reading);
    EXPECT_TRUE(node_text_in_rect({high, other, unconfirmed, confirmed}, phrase, viewport, image,
                                  picky.engine()));
    const auto calls = picky.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].size, cv::Size(600, 64));
    EXPECT_EQ(calls[1].size, cv::Size(800, 64));
    EXPECT_FALSE(
        node_text_in_rect({high, other, unconfirmed}, phrase, viewport, image, picky.engine()));
}

TEST(OcrWordAbove, StrictlyAboveLessThanFiveHeightsAndWithinThreeHeightsSideways) {
    const OcrLine reference{"Claim a free gift weekly!", 300, 1000, 500, 40};
    struct Case {
        const char* what;
        OcrLine line;
        bool taken;
    };
    // With the reference at top 1000, left 300 and height 40, the limits are 5 * 40 = 200 up and 3
    // * 40 = 120 sideways, both exclusive. Tops from 801 to 999 pass, and left edges from 181 to
    // 419. Distances run between tops and between left edges, so a line at 999 counts as above
    // although the two boxes overlap.
    const std::vector<Case> cases = {
        {"equal top", {"250 gems", 300, 1000, 100, 40}, false},
        {"below", {"250 gems", 300, 1001, 100, 40}, false},
        {"one pixel above", {"250 gems", 300, 999, 100, 40}, true},
        {"exactly five heights above", {"250 gems", 300, 800, 100, 40}, false},
        {"one pixel less", {"250 gems", 300, 801, 100, 40}, true},
        {"left edge three heights right", {"250 gems", 420, 950, 100, 40}, false},
        {"one pixel less right", {"250 gems", 419, 950, 100, 40}, true},
        {"left edge three heights left", {"250 gems", 180, 950, 100, 40}, false},
        {"one pixel less left", {"250 gems", 181, 950, 100, 40}, true},
    };
    for (const auto& c : cases) {
        const auto found = ocr_word_above(std::vector<OcrLine>{c.line}, reference);
        EXPECT_EQ(found.has_value(), c.taken) << c.what;
        if (found) {
            EXPECT_EQ(*found, c.line);
        }
    }
    // The first line in list order that passes, whatever its text.
    const std::vector<OcrLine> lines = {{"too far", 300, 700, 10, 10},
                                        {"Weekly gift", 310, 960, 10, 10},
                                        {"250 gems", 300, 990, 10, 10}};
    // The first line is 300 above, beyond the 200 allowed. Weekly gift is 40 above and 10 to the
    // right and passes. The last line is nearer, at 10 above, but comes later in the list, so
    // nearness does not decide.
    ASSERT_TRUE(ocr_word_above(lines, reference));
    EXPECT_EQ(ocr_word_above(lines, reference)->text, "Weekly gift");
    // Extreme values do not wrap around.
    const OcrLine tall{"x", 0, 2147483647, 10, 2147483647};
    // The tops are 4294967294 apart, which does not fit in a 32-bit int, and five heights are
    // 10737418235. Both sums need a wider type; computed so, the line is near enough, and its
    // sideways distance of 2147483647 stays below three heights, 6442450941.
    EXPECT_TRUE(ocr_word_above(std::vector<OcrLine>{{"y", -2147483647, -2147483647, 1, 1}}, tall));
}

}  // namespace
}  // namespace corvane::browser

/*
 * Checks what can be learned from interface nodes alone, without pixels: the hosts named in their
 * texts, the texts of web content, the gift buttons and the web view that holds the page. Two
 * helpers build nodes with only the fields a test needs, and the tests compare whole results, so
 * order and flags count as well as content.
 */
#include "browser/page_nodes.hpp"

#include <gtest/gtest.h>

namespace corvane::browser {
namespace {

using adb::UiNode;
using common::Bounds;

// Nodes are web content unless told otherwise and get no bounds, which lets the tests cover
// controls whose position is unknown.
adb::UiNode node(std::string text, std::string desc = "", bool web = true) {
    adb::UiNode n;
    n.text = std::move(text);
    n.content_desc = std::move(desc);
    n.web = web;
    return n;
}

adb::UiNode webview(std::string class_name, Bounds bounds) {
    adb::UiNode n;
    n.class_name = std::move(class_name);
    n.bounds = bounds;
    return n;
}

TEST(BrowserNodes, LinkHostsAndWebTexts) {
    const LinkRecogniser recognise = [](std::string_view text) -> std::optional<std::string> {
        if (text.find("store.example") != std::string_view::npos)
            return std::string("store.example");
        if (text.find("reward.example") != std::string_view::npos)
            return std::string("reward.example");
        return std::nullopt;
    };
    // Hosts are collected from web and other nodes alike, in order of first appearance and without
    // repeats: the last node names reward.example again and adds nothing.
    const std::vector<adb::UiNode> nodes = {
        node("store.example/thetower", "", false), node("reward.example", "", true), node("Free!"),
        node("elsewhere.org", "", false), node("reward.example/thetower", "", false)};
    EXPECT_EQ(page_link_hosts(nodes, recognise),
              (std::vector<std::string>{"store.example", "reward.example"}));
    // A web node's text and description are joined by a space, which stays at the end when the
    // description is empty.
    EXPECT_EQ(web_node_texts(nodes), (std::vector<std::string>{"reward.example ", "Free! "}));
}

// Labels match whole, ignoring case and surplus spaces but not punctuation, and the control takes
// the label's fixed spelling. A node whose text and description match different labels still
// yields a single control.
TEST(FindGiftButtons, TheFirstMatchingLabelNamesTheControl) {
    struct Case {
        adb::UiNode node;
        std::optional<std::string> kind;
    } cases[] = {
        {node("  claim   free gift "), "Claim Free Gift"},
        {node("Claim Free Gift!"), std::nullopt},
        {node("", "FREE!"), "Free!"},
        {node("Claim", "Free!"), "Claim"},
        {node("Free"), std::nullopt},
        {node("already OWNED"), "Already owned"},
        {node("Claim Now"), "Claim Now"},
    };
    for (const auto& c : cases) {
        const auto controls = find_gift_buttons({c.node});
        if (!c.kind) {
            EXPECT_TRUE(controls.empty()) << c.node.text;
            continue;
        }
        ASSERT_EQ(controls.size(), 1u) << c.node.text;
        EXPECT_EQ(controls[0].kind, *c.kind);
    }

    adb::UiNode unbounded = node("Claim");
    unbounded.enabled = false;
    unbounded.clickable = true;
    adb::UiNode bounded = node("Claim Now", "", false);
    bounded.bounds = Bounds{1, 2, 3, 4};
    // Neither missing bounds nor a disabled state removes a control; both are passed on for the
    // caller to judge. The three flags are clickable, enabled and web.
    EXPECT_EQ(find_gift_buttons({unbounded, node("nothing"), bounded}),
              (std::vector<UiControl>{{"Claim", std::nullopt, true, false, true},
                                      {"Claim Now", Bounds{1, 2, 3, 4}, false, true, false}}));
}

TEST(LargestWebviewInRegion, KeepsTheLargestInsideTheRegion) {
    const Bounds frame{0, 0, 1080, 2400};
    using Candidate = std::optional<WebViewCandidate>;
    // The class name must end in "WebView" and the bounds must lie wholly within the region. An
    // area of 60000 x 60000 = 3600000000 exceeds a signed 32-bit integer, and so does the edge
    // 2147483000 + 2000, so both need wider arithmetic.
    struct Case {
        const char* name;
        std::vector<adb::UiNode> nodes;
        Bounds region;
        Candidate expected;
    } cases[] = {
        {"equal areas: the later wins",
         {webview("android.webkit.WebView", {0, 0, 100, 200}),
          webview("android.webkit.WebView", {10, 10, 200, 100})},
         frame,
         WebViewCandidate{20000, {10, 10, 200, 100}}},
        {"the larger wins",
         {webview("android.webkit.WebView", {0, 0, 1080, 2000}),
          webview("WebView", {0, 0, 10, 10})},
         frame,
         WebViewCandidate{2160000, {0, 0, 1080, 2000}}},
        {"one pixel past the right edge is out",
         {webview("android.webkit.WebView", {1, 0, 1080, 100})},
         frame,
         std::nullopt},
        {"WebViewer is not a web view",
         {webview("WebViewer", {0, 0, 10, 10})},
         frame,
         std::nullopt},
        {"no bounds", {node("x")}, frame, std::nullopt},
        {"a nested web view counts",
         {[] {
             auto n = webview("org.chromium.WebView", {5, 5, 5, 5});
             // Being web content itself does not disqualify a web view.
             n.web = true;
             return n;
         }()},
         frame,
         WebViewCandidate{25, {5, 5, 5, 5}}},
        {"wide arithmetic",
         {webview("WebView", {0, 0, 60000, 60000})},
         Bounds{0, 0, 60000, 60000},
         WebViewCandidate{3600000000, {0, 0, 60000, 60000}}},
        {"edges beyond 32 bits",
         {webview("WebView", {2147483000, 0, 2000, 10})},
         Bounds{2147483000, 0, 1000, 10},
         std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(largest_webview_in_region(c.nodes, c.region), c.expected) << c.name;
}

}  // namespace
}  // namespace corvane::browser

/*
 * Checks how a UI hierarchy in XML becomes a flat list of nodes, and three functions that read
 * attribute text and bounds. parse_ui_hierarchy lists the node elements in document order, marks a
 * web view and what lies inside it, and fails as a whole on bad markup or a passed limit.
 * `document` and `nested` build its input, so a case shows only what matters. The other functions
 * are called alone with tables of raw text, where nullopt means refused.
 */
#include "adb/ui_hierarchy_parse.hpp"

#include <string>

#include <gtest/gtest.h>

#include "adb_fixtures.hpp"

namespace corvane::adb {
namespace {

using common::Bounds;

// Supplies the declaration and the outer element. Cases in which these are themselves at fault are
// written out in full instead.
std::string document(std::string_view body) {
    return "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?><hierarchy rotation=\"0\">" +
           std::string(body) + "</hierarchy>";
}

TEST(UiHierarchy, PageWithAWebView) {
    const auto nodes = parse_ui_hierarchy(testing::adb_fixture("ui_page_webview.xml"));
    ASSERT_TRUE(nodes.has_value()) << nodes.error();
    // The list is flat, so the nodes are reached by index; whether one lies inside the web view
    // shows only in its web flag.
    ASSERT_EQ(nodes->size(), 6u);
    const auto& frame = (*nodes)[0];
    EXPECT_EQ(frame.class_name, "android.widget.FrameLayout");
    EXPECT_EQ(frame.bounds, (Bounds{0, 0, 1080, 2400}));
    EXPECT_TRUE(frame.enabled);
    EXPECT_FALSE(frame.clickable);
    EXPECT_FALSE(frame.web);

    const auto& url = (*nodes)[1];
    EXPECT_EQ(url.text, "store.example.com/gift");
    EXPECT_TRUE(url.clickable);
    EXPECT_FALSE(url.web);

    const auto& view = (*nodes)[2];
    EXPECT_TRUE(view.web);
    EXPECT_EQ(view.content_desc, "Free Gift & more");
    // Missing "enabled" means enabled.
    EXPECT_TRUE(view.enabled);

    const auto& button = (*nodes)[3];
    EXPECT_TRUE(button.web);
    EXPECT_EQ(button.text, "Claim Free Gift");
    EXPECT_FALSE(button.enabled) << "only the exact value \"true\" is true";
    // Bounds are left, top, width and height, not two corners: this button reaches to 340 + 400 =
    // 740 across and 1500 + 120 = 1620 down.
    EXPECT_EQ(button.bounds, (Bounds{340, 1500, 400, 120}));

    const auto& footer = (*nodes)[4];
    EXPECT_TRUE(footer.web);
    EXPECT_EQ(footer.text, "\u00a9 Sample \u2014 \"Shop\" <3 '");
    // A node with unusable bounds stays in the list with its text and just has no bounds.
    EXPECT_EQ(footer.bounds, std::nullopt) << "zero width";

    // A sibling of the web view, not inside it; its class ends in WebViewClient.
    const auto& tabs = (*nodes)[5];
    EXPECT_FALSE(tabs.web);
    EXPECT_FALSE(tabs.enabled);
    EXPECT_EQ(tabs.text, "Tabs");
}

// The view and the two nodes nested in it carry the flag, which ends with the view's end tag. The
// bare class name WebView counts as well, while TabWebViewClient and the lower-case webview do
// not.
TEST(UiHierarchy, WebFlagEndsWithTheWebViewElement) {
    const auto nodes = parse_ui_hierarchy(document(
        "<node class=\"android.webkit.WebView\"><node class=\"a\"><node class=\"b\"/></node></node>"
        "<node class=\"x.TabWebViewClient\"/><node class=\"WebView\"/><node class=\"webview\"/>"));
    ASSERT_TRUE(nodes.has_value());
    std::vector<bool> web;
    for (const auto& node : *nodes)
        web.push_back(node.web);
    EXPECT_EQ(web, (std::vector<bool>{true, true, true, false, true, false}));
}

// One fault in a document refuses all of it. A doctype is allowed in XML but refused here, and
// &nbsp; is an HTML name that XML does not define. The last case is the failure text of the
// snapshot helper, which must not pass for an empty hierarchy.
TEST(UiHierarchy, MarkupThatFails) {
    struct Case {
        const char* name;
        std::string xml;
    } cases[] = {
        {"doctype", "<?xml version='1.0'?><!DOCTYPE hierarchy><hierarchy><node/></hierarchy>"},
        {"repeated attribute", document("<node text=\"a\" text=\"b\"/>")},
        {"unknown entity", document("<node text=\"&nbsp;\"/>")},
        {"bare ampersand", document("<node text=\"a & b\"/>")},
        {"reference to 0", document("<node text=\"&#0;\"/>")},
        {"reference to a surrogate", document("<node text=\"&#xD800;\"/>")},
        {"reference beyond Unicode", document("<node text=\"&#x110000;\"/>")},
        {"mismatched end tag", document("<node></nod>")},
        {"end tag without start", "<hierarchy></hierarchy></node>"},
        {"unclosed element", "<hierarchy><node>"},
        {"not XML", "Corvane accessibility capture unavailable"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(parse_ui_hierarchy(c.xml).has_value()) << c.name;
}

// Only node elements make entries; comments, processing instructions, text and elements of other
// names are stepped over. The <node/> in the CDATA section is plain text, so the count stays at
// one.
TEST(UiHierarchy, SkippedMarkupAndOtherElements) {
    const auto nodes = parse_ui_hierarchy(
        document("<!-- a comment --><?pi data?>text<![CDATA[<node/>]]><other text=\"x\"/>"
                 "<node text=\"kept\" unknown=\"&amp;\"/>"));
    ASSERT_TRUE(nodes.has_value()) << nodes.error();
    ASSERT_EQ(nodes->size(), 1u);
    EXPECT_EQ((*nodes)[0].text, "kept");
    // A hierarchy without nodes is a success with an empty list.
    EXPECT_TRUE(parse_ui_hierarchy("<hierarchy/>").value().empty());
}

// Decoding is a single pass: &amp;amp; becomes &amp; and is not decoded again. Names and the x of
// a hex reference are case-sensitive, so &LT; and &#X41; fail. Leading zeros are fine, as in
// &#0000065; for A, but a surrogate such as DFFF or a number past 10FFFF is refused.
TEST(UiHierarchy, AttributeUnescaping) {
    struct Case {
        const char* raw;
        // The optional keeps a refused text apart from an empty one, which is valid.
        std::optional<std::string> value;
    } cases[] = {
        {"plain", "plain"},
        {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
        {"&#65;&#x42;&#x6a;&#x6A;", "ABjj"},
        {"&#0000065;", "A"},
        {"&#x10FFFF;", "\U0010FFFF"},
        {"&#233;t&#xE9;", "\u00e9t\u00e9"},
        {"&amp;amp;", "&amp;"},
        {"", ""},
        {"&X41;", std::nullopt},
        {"&#X41;", std::nullopt},
        {"&#;", std::nullopt},
        {"&#x;", std::nullopt},
        {"&#12a;", std::nullopt},
        {"&#xDFFF;", std::nullopt},
        {"&#99999999999;", std::nullopt},
        {"&lt", std::nullopt},
        {"&", std::nullopt},
        {"&LT;", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unescape_xml_attribute(c.raw), c.value) << c.raw;
}

// Fifty different names pass, and a second a17 makes the same element fail. The check for repeats
// therefore has to cover long lists and names that the parser does not otherwise use.
TEST(UiHierarchy, RepeatedAttributeAmongMany) {
    std::string many;
    for (int i = 0; i < 50; ++i)
        many += " a" + std::to_string(i) + "=\"\"";
    EXPECT_TRUE(parse_ui_hierarchy(document("<node" + many + "/>")).has_value());
    EXPECT_FALSE(parse_ui_hierarchy(document("<node" + many + " a17=\"x\"/>")).has_value());
}

// `parents` nested open nodes below the hierarchy element, the innermost holding one leaf.
std::string nested(std::size_t parents, std::string_view leaf = "<node/>") {
    std::string xml = "<hierarchy>";
    for (std::size_t i = 0; i < parents; ++i)
        xml += "<node>";
    xml += leaf;
    for (std::size_t i = 0; i < parents; ++i)
        xml += "</node>";
    return xml + "</hierarchy>";
}

TEST(UiHierarchy, Limits) {
    // The hierarchy element counts as open: 1 + 127 = 128 open elements.
    EXPECT_TRUE(parse_ui_hierarchy(nested(127)).has_value());
    // 1 + 128 = 129 open elements, one too many. The empty leaf does not count as open, or the
    // case above with 127 would fail already.
    EXPECT_FALSE(parse_ui_hierarchy(nested(128)).has_value());
    // A leaf written as start and end tag counts as an empty-element tag.
    EXPECT_TRUE(parse_ui_hierarchy(nested(127, "<node></node>")).has_value());
    // A leaf holding text is an open element.
    EXPECT_FALSE(parse_ui_hierarchy(nested(127, "<node>x</node>")).has_value());

    // Siblings close before the next one opens, so the depth stays low and only the number of
    // nodes is tested.
    auto flat = [](std::size_t count) {
        std::string xml = "<hierarchy>";
        for (std::size_t i = 0; i < count; ++i)
            xml += "<node></node>";
        return xml + "</hierarchy>";
    };
    const auto wide = parse_ui_hierarchy(flat(20000));
    ASSERT_TRUE(wide.has_value());
    // The hierarchy element gets no entry of its own. One node more than these 20000 fails the
    // whole parse instead of cutting the list short.
    EXPECT_EQ(wide->size(), 20000u);
    EXPECT_FALSE(parse_ui_hierarchy(flat(20001)).has_value());

    // A very deep document stops at the first breach instead of walking all of it.
    EXPECT_FALSE(parse_ui_hierarchy(nested(100000)).has_value());
}

// The text gives two corners and the result a corner and a size: [0,84][1080,2274] has the height
// 2274 - 84 = 2190. A negative corner, a size of zero or less, a space or a count other than four
// gives nullopt. 2147483648 is one more than an int32 holds. Brackets are not required, as
// 0,0,10,10 shows.
TEST(UiHierarchy, UiBounds) {
    struct Case {
        const char* text;
        std::optional<Bounds> bounds;
    } cases[] = {
        {"[5,5][10,10]", Bounds{5, 5, 5, 5}},
        {"[0,84][1080,2274]", Bounds{0, 84, 1080, 2190}},
        {"[0,0][0,100]", std::nullopt},
        {"[0,0][100,0]", std::nullopt},
        {"[-5,0][10,10]", std::nullopt},
        {"[10,10][5,20]", std::nullopt},
        {"[1,2][3]", std::nullopt},
        {"[1,2][3,4][5]", std::nullopt},
        {"[1, 2][3,4]", std::nullopt},
        {"", std::nullopt},
        {"[0,0][2147483647,2147483647]", Bounds{0, 0, 2147483647, 2147483647}},
        {"[0,0][2147483648,10]", std::nullopt},
        {"0,0,10,10", Bounds{0, 0, 10, 10}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_ui_bounds(c.text), c.bounds) << c.text;
}

// Looser than parse_ui_bounds: it takes other counts than four and negative numbers, and gives
// them back in order. Empty pieces between brackets and commas are skipped, so "[][]" is an empty
// list and not a failure. A piece that is no number, or is too big like 22740000000, refuses the
// whole text, so the numbers left cannot shift into the wrong places.
TEST(BoundsNumbers, ReadsEveryPieceOrFailsAsAWhole) {
    using Numbers = std::optional<std::vector<std::int32_t>>;
    struct Case {
        const char* text;
        Numbers numbers;
    } cases[] = {
        {"[0,84][1080,2274]", Numbers({0, 84, 1080, 2274})},
        {"[0, 84][1080,2274]", std::nullopt},
        {"[0,84][1080,22740000000]", std::nullopt},
        {"[-5,0][10,10]", Numbers({-5, 0, 10, 10})},
        {"[2147483647,-2147483648]", Numbers({2147483647, -2147483648})},
        {"[2147483648,0]", std::nullopt},
        {"", Numbers(std::vector<std::int32_t>{})},
        {"[][]", Numbers(std::vector<std::int32_t>{})},
        {"[1,2,3]", Numbers({1, 2, 3})},
        {"[a,1]", std::nullopt},
        {"[+-1,1]", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bounds_numbers(c.text), c.numbers) << c.text;
}

}  // namespace
}  // namespace corvane::adb

/*
 * Checks that UI text compares by its words: case and runs of whitespace are levelled before the
 * text or the description is matched whole.
 */
#include "adb/ui_text.hpp"

#include <gtest/gtest.h>

namespace corvane::adb {
namespace {

UiNode node(std::string text, std::string desc = "", bool web = true) {
    UiNode n;
    n.text = std::move(text);
    n.content_desc = std::move(desc);
    n.web = web;
    return n;
}

TEST(UiText, NormalisesWordsAndCase) {
    EXPECT_EQ(normalize_ui_text("Claim  Your\nFree Gift!"), "claim your free gift!");
    // U+00A0 and U+3000 count as whitespace at the ends, and a capital sigma closing a word lowers
    // to its final form.
    EXPECT_EQ(normalize_ui_text("\xc2\xa0 ΣΟΦΟΣ ΟΔΟΣ\xe3\x80\x80"), "σοφος οδος");
    EXPECT_EQ(normalize_ui_text(""), "");
    EXPECT_EQ(line_words(" a\tbc  d "), (std::vector<std::string_view>{"a", "bc", "d"}));
    EXPECT_TRUE(ui_text_equals(node("Claim Now"), "claim  now"));
    EXPECT_TRUE(ui_text_equals(node("", "CLAIM NOW"), "Claim Now"));
    EXPECT_TRUE(ui_text_equals(node("something else", "Claim Now"), "Claim Now"));
    EXPECT_FALSE(ui_text_equals(node("Claim Now!"), "Claim Now"));
}

}  // namespace
}  // namespace corvane::adb

// The game controls' list routines: template hits over regions, the quest-row test over contours,
// the words centred in a region, a quest's key words, joined word texts and a registry entry's
// template names.

#include "game_controls/list_routines.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/screen_templates.hpp"
#include "support/test_frames.hpp"
#include "vision/scale_cache.hpp"

namespace corvane::game_controls {
namespace {

using common::Bounds;

// Corners are inclusive pixels, hence the - 1: a box at x 10 of width 120 has corners at 10 and
// 129, and cv::boundingRect measures 129 - 10 + 1 = 120 again.
std::vector<cv::Point> box_contour(int x, int y, int w, int h) {
    return {{x, y}, {x + w - 1, y}, {x + w - 1, y + h - 1}, {x, y + h - 1}};
}

// With a unit of 10 the limits shown are a width of at least 120 and a height of at most 90. A box
// must also stay clear of the strip's edges: in a height of 200, 158 + 40 = 198 is kept and 159 +
// 40 = 199 is not.
TEST(QuestRowBoxes, RowTestWithUnitTen) {
    // A strip 200 high at (30, 300): kept boxes move by its origin.
    const Bounds strip{30, 300, 600, 200};
    struct Case {
        std::string what;
        std::vector<cv::Point> contour;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"120 x 40 at top 5", box_contour(10, 5, 120, 40), true},
        {"119 wide", box_contour(10, 5, 119, 40), false},
        {"91 high", box_contour(10, 5, 120, 91), false},
        {"90 high", box_contour(10, 5, 120, 90), true},
        {"top 1", box_contour(10, 1, 120, 40), false},
        {"bottom at 199", box_contour(10, 159, 120, 40), false},
        {"bottom at 198", box_contour(10, 158, 120, 40), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::vector<cv::Point>> contours{c.contour};
        const auto rows = quest_row_boxes(contours, strip, 10);
        if (c.kept) {
            ASSERT_EQ(rows.size(), 1u);
            // The strip's origin is added to the contour's box, so (10, 5) comes out as (40, 305)
            // with its size unchanged.
            const cv::Rect box = cv::boundingRect(c.contour);
            EXPECT_EQ(rows[0], (Bounds{30 + box.x, 300 + box.y, box.width, box.height}));
        } else {
            EXPECT_TRUE(rows.empty());
        }
    }
    // Contour order is kept.
    const std::vector<std::vector<cv::Point>> two{box_contour(10, 100, 120, 40),
                                                  box_contour(10, 20, 130, 40)};
    // The routine does not sort: 300 + 100 comes before 300 + 20, as the contours were given. A
    // caller that needs rows from top to bottom must order them itself.
    const auto rows = quest_row_boxes(two, strip, 10);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].y, 400);
    EXPECT_EQ(rows[1].y, 320);
}

vision::OcrWord small_word(std::string text, int left, int top, int width = 10, int height = 10) {
    return vision::OcrWord{std::move(text), left, top, width, height};
}

// The region is half-open: a centre on 100 is in and one on 150 is out, on both axes. Empty texts
// are kept here, unlike in words_centred_in, so a caller has to allow for them.
TEST(WordTextsCentredIn, EdgesAndOffset) {
    const Bounds region{100, 100, 50, 50};
    // Offset (90, 80): centre = (90 + left + 5, 80 + top + 5).
    const std::vector<vision::OcrWord> words = {
        small_word("left edge", 5, 30),     // (100, 115)
        small_word("top edge", 20, 15),     // (115, 100)
        small_word("right edge", 55, 30),   // (150, 115)
        small_word("bottom edge", 20, 65),  // (115, 150)
        small_word("", 20, 30),             // (115, 115), empty text kept
        small_word("inside", 54, 64),       // (149, 149)
    };
    EXPECT_EQ(word_texts_centred_in(words, 90, 80, region),
              (std::vector<std::string>{"left edge", "top edge", "", "inside"}));
    // Without the offset no centre passes x 60 or y 70, short of the region's start at 100.
    EXPECT_TRUE(word_texts_centred_in(words, 0, 0, region).empty());
}

TEST(ConcatWordTexts, JoinsWithNothingBetween) {
    const std::vector<vision::OcrWord> words = {small_word("1,2", 0, 0), small_word("34", 20, 0)};
    EXPECT_EQ(concat_word_texts(words), "1,234");
    EXPECT_EQ(concat_word_texts({}), "");
}

// An array under "templates" decides alone, even when it holds no text: [5] gives no names and
// "template" is not tried. A text there, or no such key, falls back to "template". Array items
// that are not texts are skipped, and an entry that is not an object gives no names.
TEST(ActionTemplateNames, TemplatesArrayElseTemplateText) {
    struct Case {
        const char* entry;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {R"({"templates":["a.png",5,"b.png"]})", {"a.png", "b.png"}},
        {R"({"template":"c.png"})", {"c.png"}},
        {R"({"templates":"d.png","template":"e.png"})", {"e.png"}},
        {R"({"templates":["a.png"],"template":"b.png"})", {"a.png"}},
        {R"({"templates":[5],"template":"b.png"})", {}},
        {R"({"template":5})", {}},
        {R"([1,2])", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(action_template_names(json::Value::parse(c.entry)), c.names);
    }
}

TEST(TemplateHitsInRegions, EachRegionsHitsInRegionOrder) {
    const cv::Mat templ_image = test::template_texture("hits_probe.png", {40, 24});
    cv::Mat grey = test::noise_frame(400, 400, 5, 0, 40);
    test::paste(grey, templ_image, 50, 300);
    test::paste(grey, templ_image, 50, 50);
    vision::ScreenTemplate templ{{}, templ_image, 400, 400};
    EXPECT_TRUE(template_hits_in_regions(templ, grey, {}).empty());
    // The copies cover x 50 to 89, so the third region, from x 200, adds nothing. The lower copy
    // is expected first because its region is listed first.
    const std::vector<Bounds> regions{Bounds{0, 250, 400, 150}, Bounds{0, 0, 400, 150},
                                      Bounds{200, 0, 200, 400}};
    const auto hits = template_hits_in_regions(templ, grey, regions);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].bounds, (Bounds{50, 300, 40, 24}));
    EXPECT_EQ(hits[1].bounds, (Bounds{50, 50, 40, 24}));
}

}  // namespace
}  // namespace corvane::game_controls

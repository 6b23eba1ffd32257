// The quest-row reader over drawn 720 x 1280 events screens (tab selected, list area (0, 320, 720,
// 790), th 40): the row boxes, the word selection from the one viewport read, the tier from its
// text or its marks, the claims with their medals and digits, the order and the layout.

#include "game_controls/quest_rows.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "game_controls/event_missions.hpp"
#include "game_controls/event_missions_templates.hpp"
#include "support/event_screens.hpp"
#include "support/fake_browser_ocr.hpp"
#include "support/screen_templates.hpp"
#include "support/templates_folder.hpp"
#include "support/test_frames.hpp"
#include "vision/named_template.hpp"
#include "vision/region_tests.hpp"
#include "vision/scale_cache.hpp"

namespace corvane::game_controls {
namespace {

using common::Bounds;
using game_state::EventMissionsScreen;

constexpr Bounds viewport{0, 320, 720, 790};
constexpr int th = 40;
constexpr Bounds row{20, 400, 680, 200};

// Text for failure messages; a missing screen gives "none", so it can be streamed even where the
// optional itself is what failed.
std::string quests_text(const std::optional<EventMissionsScreen>& screen) {
    return screen ? json::to_compact_text(game_state::event_missions_screen_json(*screen)) : "none";
}

// A word of the viewport's read, placed in frame pixels.
std::string frame_word(std::string_view text, int x, int y, int w = 40, int h = 30) {
    // OCR boxes are relative to the image that was read, so the viewport's origin is taken off:
    // frame (60, 440) becomes (60, 120).
    return test::tsv_word(text, x - viewport.x, y - viewport.y, w, h);
}

// With th 40 a row is 480 or more wide and 160 to 360 high, both ends included. It also keeps more
// than 5 pixels from the viewport's top and bottom: in a height of 790, 584 + 200 = 784 passes and
// 785 does not.
TEST(FindQuestRows, SizeAndMarginLimits) {
    struct Case {
        std::string what;
        Bounds box;  // relative to the viewport
        bool kept;
    };
    const std::vector<Case> cases = {
        {"width 480", {20, 80, 480, 200}, true},      {"width 479", {20, 80, 479, 200}, false},
        {"height 160", {20, 80, 600, 160}, true},     {"height 360", {20, 80, 600, 360}, true},
        {"height 159", {20, 80, 600, 159}, false},    {"height 361", {20, 80, 600, 361}, false},
        {"top 6", {20, 6, 600, 200}, true},           {"top 5", {20, 5, 600, 200}, false},
        {"bottom at 784", {20, 584, 600, 200}, true}, {"bottom at 785", {20, 585, 600, 200}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cv::Mat colour(1280, 720, CV_8UC3, cv::Scalar(20, 20, 20));
        // The row finder answers in frame pixels, so the expected box is the case's box moved by
        // the viewport's origin: top 80 becomes 400.
        const Bounds in_frame{c.box.x + viewport.x, c.box.y + viewport.y, c.box.width,
                              c.box.height};
        test::draw_row_outline(colour, in_frame);
        cv::Mat grey;
        cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
        const auto rows = find_quest_rows(grey, viewport, th);
        if (c.kept) {
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0], in_frame);
        } else {
            EXPECT_TRUE(rows.empty());
        }
    }
    // A viewport outside the frame or an empty frame gives no rows.
    cv::Mat grey(1280, 720, CV_8UC1, cv::Scalar(20));
    // This viewport would end at y 900 + 790 = 1690, past the frame's 1280 rows.
    EXPECT_TRUE(find_quest_rows(grey, Bounds{0, 900, 720, 790}, th).empty());
    EXPECT_TRUE(find_quest_rows(cv::Mat(), viewport, th).empty());
}

// Gives each test a fresh events screen and a fake OCR. A test pastes its marks first and then
// calls observe, which adds the row outlines, sets the OCR answer and runs the reader. Drawings
// stay on the frame between calls, so a test that reads several different screens replaces it.
class QuestRowsTest : public ::testing::Test {
public:
    void SetUp() override {
        (void)test::templates_folder();
        test::write_event_templates();
        fresh();
        test::draw_events_screen(frame);
    }
    // Writes the templates again because a test may overwrite one of the images, then resets the
    // shared state so that the next test does not match against the changed one.
    void TearDown() override {
        test::write_event_templates();
        fresh();
    }
    // Must run after any change to the template files and before the next observe, so that
    // matching starts from the new images and not from what an earlier read left behind.
    static void fresh() {
        event_missions_templates().reset_for_tests();
        vision::testing::reset_shared_scale_table();
    }

    Bounds paste(std::string_view name, int x, int y) {
        return test::paste_event(frame, name, x, y);
    }
    // Outlines go on last, so nothing pasted breaks them.
    std::optional<EventMissionsScreen> observe(const std::vector<Bounds>& rows,
                                               const std::vector<std::string>& words) {
        for (const auto& r : rows)
            test::draw_row_outline(frame.colour(), r);
        // The answer is tied to mode "11" and the full 720 x 790 list area: the read covers the
        // whole viewport even when the screen later reports a narrower one.
        ocr->answer("11", cv::Size(720, 790), test::tsv_text(words));
        return observe_event_missions(frame.colour(), frame.grey(), std::nullopt, std::nullopt,
                                      ocr->engine());
    }
    // The claim word at (cx, cy) and its medal at (mx, my).
    void claim_at(int cx, int cy, int mx, int my) {
        // Both places are top-left corners in frame pixels, and they are independent, so a case
        // can move the medal away from its word.
        paste("event_claim_word.png", cx, cy);
        paste("event_claim_medal.png", mx, my);
    }

    test::ScreenFrame frame{720, 1280};
    // Held by pointer so that a test can swap in a new fake, with no answers and no recorded
    // calls, between two reads.
    std::unique_ptr<test::FakeBrowserOcr> ocr = std::make_unique<test::FakeBrowserOcr>();
};

// The key "Kill bosses" and the tier text "2/3" of the row (20, 400, 680, 200).
std::vector<std::string> key_and_tier_words() {
    // "bosses" is centred at x 539 + 20 = 559, the last column of the key area, which spans x 40
    // to 560. The tier comes as two words on purpose: "2" and "/3" are joined without a blank into
    // "2/3".
    return {frame_word("Kill", 60, 440), frame_word("bosses", 539, 440),
            frame_word("2", 610, 410, 20), frame_word("/3", 640, 410, 30)};
}

// The key is the row's words as read: digits, case and signs stay, so quests that differ only in
// a count keep apart.
TEST_F(QuestRowsTest, TheKeyKeepsDigitsCaseAndSigns) {
    const auto screen =
        observe({row}, {frame_word("Kill", 60, 440), frame_word("500", 200, 440),
                        frame_word("Enemies!", 400, 440), frame_word("2", 610, 410, 20),
                        frame_word("/3", 640, 410, 30)});
    ASSERT_TRUE(screen) << quests_text(screen);
    ASSERT_EQ(screen->quests.size(), 1u) << quests_text(screen);
    EXPECT_EQ(screen->quests[0].key, "Kill 500 Enemies!");
}

TEST_F(QuestRowsTest, KeyAndTierWordsFromTheOneViewportRead) {
    auto words = key_and_tier_words();
    words.push_back(frame_word("late", 540, 470));  // centred at x 560: right of the key area
    words.push_back(test::tsv_word("", 100, 130, 40, 30));  // an empty word joins nothing
    const auto screen = observe({row}, words);
    ASSERT_TRUE(screen) << quests_text(screen);
    ASSERT_EQ(screen->quests.size(), 1u) << quests_text(screen);
    const auto& quest = screen->quests[0];
    EXPECT_EQ(quest.key, "Kill bosses");
    EXPECT_EQ(quest.tier, 2u);
    EXPECT_EQ(quest.tiers, 3u);
    EXPECT_EQ(quest.bounds, row);
    EXPECT_FALSE(quest.claim);
    // With at least one quest the layout is the hash of the quests, not of the image.
    EXPECT_EQ(screen->layout, quest_layout(screen->quests));
    const auto calls = ocr->calls();
    // One call serves both texts: the key and the tier are picked from the same words by where
    // their centres lie.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].mode, "11");
    EXPECT_EQ(calls[0].size, cv::Size(720, 790));
}

TEST_F(QuestRowsTest, RowsNarrowTheViewportAndComeOutTopDown) {
    const Bounds upper{20, 400, 680, 200};
    const Bounds lower{40, 650, 600, 200};
    // A probe on a separate frame pins the order in which the row finder returns these two rows.
    // As the lower one comes first, the top-down order expected below has to come from a later
    // sort.
    const auto found = [&] {
        test::ScreenFrame probe(720, 1280);
        test::draw_row_outline(probe.colour(), upper);
        test::draw_row_outline(probe.colour(), lower);
        return find_quest_rows(probe.grey(), viewport, th);
    }();
    ASSERT_EQ(found, (std::vector<Bounds>{lower, upper}));  // the contour order is bottom-up
    auto words = key_and_tier_words();
    // The areas follow their own row. This one ends at x 640 instead of 700, so its tier text is
    // centred at x 580, which would lie left of the upper row's tier area starting at 600.
    for (const auto& w :
         {frame_word("Open", 80, 690), frame_word("chests", 200, 690), frame_word("1/3", 560, 660)})
        words.push_back(w);
    const auto screen = observe({upper, lower}, words);
    ASSERT_TRUE(screen);
    // The sides shrink to the span of both rows, from the least left, 20, to the greatest right,
    // 20 + 680 = 700. Top and height stay as they were.
    EXPECT_EQ(screen->viewport, (Bounds{20, 320, 680, 790}));
    ASSERT_EQ(screen->quests.size(), 2u) << quests_text(screen);
    EXPECT_EQ(screen->quests[0].key, "Kill bosses");
    EXPECT_EQ(screen->quests[1].key, "Open chests");
    EXPECT_EQ(screen->quests[1].tier, 1u);
}

TEST_F(QuestRowsTest, WithoutQuestsTheImageFingerprintStays) {
    // The viewport's read fails: every key is empty.
    for (const auto& r : {Bounds{20, 400, 680, 200}, Bounds{40, 650, 600, 200}})
        test::draw_row_outline(frame.colour(), r);
    // No size is given, so the failure applies to this mode whatever the size of the image read.
    ocr->answer("11", std::nullopt, common::fail("ocr down"));
    const auto screen = observe_event_missions(frame.colour(), frame.grey(), std::nullopt,
                                               std::nullopt, ocr->engine());
    // A failed read still gives a screen, just without quests; a caller must not take an empty
    // list for a missing screen.
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->quests.empty());
    EXPECT_EQ(screen->viewport, (Bounds{20, 320, 680, 790}));
    // With no quests to hash, the layout is the fingerprint of the picture, taken over the full
    // 720 wide viewport and not the narrowed one reported above.
    EXPECT_EQ(screen->layout, vision::region_fingerprint(frame.grey(), viewport));
}

// The words for a complete quest are ready, yet no OCR call is made: the heading, inside the
// viewport at y 1050, stops the reader first. The narrowed viewport shows that the rows were still
// found.
TEST_F(QuestRowsTest, BoostHeadingEndsTheReadWithTheViewportNarrowed) {
    paste("event_boost_heading.png", 150, 1050);
    const auto screen = observe({row}, key_and_tier_words());
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->quests.empty());
    EXPECT_EQ(screen->viewport, (Bounds{20, 320, 680, 790}));
    EXPECT_EQ(ocr->call_count(), 0u);
}

TEST_F(QuestRowsTest, TierFromTheMarksWhenItsTextDoesNotRead) {
    // "4/3" is centred in the tier area but does not parse, as the tier exceeds the tiers, so the
    // reader turns to the marks.
    const std::vector<std::string> key_only = {frame_word("Kill", 60, 440),
                                               frame_word("4/3", 620, 410)};
    {
        SCOPED_TRACE("tier 2 mark");
        paste("event_tier_2.png", 620, 410);
        const auto screen = observe({row}, key_only);
        ASSERT_TRUE(screen);
        ASSERT_EQ(screen->quests.size(), 1u);
        EXPECT_EQ(screen->quests[0].tier, 2u);
        EXPECT_EQ(screen->quests[0].tiers, 3u);
    }
    {
        SCOPED_TRACE("tiers 1 and 3 alike: the higher");
        // Saves the image of tier 1 under the name of tier 3, so both templates match the pasted
        // mark equally well and the choice between them is put to the test.
        cv::imwrite((test::templates_folder() / "event_tier_3.png").string(),
                    test::event_template("event_tier_1.png"));
        fresh();
        // A new frame drops the tier 2 mark pasted by the block above, which would otherwise
        // remain on the screen.
        frame = test::ScreenFrame(720, 1280);
        test::draw_events_screen(frame);
        paste("event_tier_1.png", 620, 410);
        const auto screen = observe({row}, key_only);
        ASSERT_TRUE(screen);
        ASSERT_EQ(screen->quests.size(), 1u);
        EXPECT_EQ(screen->quests[0].tier, 3u);
        EXPECT_EQ(screen->quests[0].tiers, 3u);
    }
}

TEST_F(QuestRowsTest, RowsWithoutTierOrKeyAreLeftOut) {
    {
        SCOPED_TRACE("no tier");
        const auto screen = observe({row}, {frame_word("Kill", 60, 440)});
        ASSERT_TRUE(screen);
        EXPECT_TRUE(screen->quests.empty());
        EXPECT_EQ(screen->layout, vision::region_fingerprint(frame.grey(), viewport));
    }
    {
        SCOPED_TRACE("no key");
        // A new fake, so that the words of the block above cannot answer this read.
        ocr = std::make_unique<test::FakeBrowserOcr>();
        // The word is centred at x 640, outside the key area, so the tier reads while the key
        // stays empty.
        const auto screen = observe({row}, {frame_word("2/3", 620, 410)});
        ASSERT_TRUE(screen);
        EXPECT_TRUE(screen->quests.empty());
    }
}

TEST_F(QuestRowsTest, TierFromTemplatesKeepsAParsedTier) {
    EventMissionsTemplates none;
    const cv::Mat grey = frame.grey();
    // A tier that was parsed comes back unchanged, its count of 2 tiers included; the marks serve
    // just the case without one.
    EXPECT_EQ(tier_from_templates(QuestTier{1, 2}, none, grey, row, th), (QuestTier{1, 2}));
    EXPECT_EQ(tier_from_templates(std::nullopt, none, grey, row, th), std::nullopt);
    // A row whose tier area lies outside the frame.
    EXPECT_EQ(tier_from_templates(std::nullopt, none, grey, Bounds{-400, 400, 100, 200}, th),
              std::nullopt);
}

// A claim needs its word in the row's lower half, y 500 to 600, a medal inside the row and level
// with the word, and a count in range. If one fails, the claim is left out but the quest stays.
// 6000 parses as a number yet is refused, so the second claim word supplies the 25.
TEST_F(QuestRowsTest, Claims) {
    struct Case {
        std::string what;
        std::function<void(QuestRowsTest&)> draw;
        std::vector<std::string> words;          // besides the key and tier
        std::optional<std::string> digits_read;  // the digits area's own read, when asked
        std::optional<std::uint64_t> medals;
    };
    const std::vector<Case> cases = {
        {"claim word, digits, medal",
         [](QuestRowsTest& t) { t.claim_at(400, 520, 540, 525); },
         {frame_word("50", 490, 525)},
         std::nullopt,
         50},
        {"two claim words: the first out of range",
         [](QuestRowsTest& t) {
             // The first pair lies further left and higher than the second. Its count is refused,
             // which must not end the search for a claim.
             t.claim_at(60, 505, 200, 510);
             t.claim_at(400, 550, 540, 555);
         },
         {frame_word("6000", 150, 510), frame_word("25", 490, 555)},
         std::nullopt,
         25},
        {"claim word in the upper half",
         [](QuestRowsTest& t) { t.claim_at(400, 440, 540, 445); },
         {frame_word("50", 490, 445)},
         std::nullopt,
         std::nullopt},
        {"medal one pixel out of the row",
         [](QuestRowsTest& t) { t.claim_at(400, 550, 540, 571); },
         {frame_word("50", 490, 555)},
         std::nullopt,
         std::nullopt},
        {"medal 25 rows off the word's centre",
         [](QuestRowsTest& t) { t.claim_at(400, 520, 540, 550); },
         {frame_word("50", 490, 525)},
         std::nullopt,
         std::nullopt},
        {"digits read on their own",
         [](QuestRowsTest& t) { t.claim_at(400, 520, 540, 525); },
         {},
         test::tsv_text({test::tsv_word("50", 10, 10, 60, 40)}),
         50},
        {"digits 0",
         [](QuestRowsTest& t) { t.claim_at(400, 520, 540, 525); },
         {frame_word("0", 490, 525)},
         std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a clean screen and a new fake, as marks, answers and call counts
        // would otherwise carry over.
        frame = test::ScreenFrame(720, 1280);
        test::draw_events_screen(frame);
        ocr = std::make_unique<test::FakeBrowserOcr>();
        c.draw(*this);
        if (c.digits_read)
            ocr->answer("7", cv::Size(96, 64), *c.digits_read);
        auto words = key_and_tier_words();
        words.insert(words.end(), c.words.begin(), c.words.end());
        const auto screen = observe({row}, words);
        ASSERT_TRUE(screen);
        // Checks the claim apart from the key: in the upper-half case "50" is centred at (510,
        // 460), inside the key area, so the key is not compared here.
        ASSERT_EQ(screen->quests.size(), 1u) << quests_text(screen);
        const auto& claim = screen->quests[0].claim;
        EXPECT_EQ(claim ? std::optional(claim->medals) : std::nullopt, c.medals)
            << quests_text(screen);
        const auto calls = ocr->calls();
        // The second read happens just when the viewport's words give no digits. A "0" counts as
        // read, so it drops the claim without another call.
        ASSERT_EQ(calls.size(), c.digits_read ? 2u : 1u);
        if (c.digits_read) {
            EXPECT_EQ(calls[1].mode, "7");
            EXPECT_EQ(calls[1].size, cv::Size(96, 64));
        }
    }
}

TEST_F(QuestRowsTest, ClaimBoxRunsFromTheWordToTheMedalWithTheLowerScore) {
    paste("event_claim_word.png", 400, 520);
    // A noisy medal scores below the clean claim word.
    const cv::Mat medal = test::with_noise(test::event_template("event_claim_medal.png"), 14, 3);
    // The medal's top, 515, lies above the word's, 520, so the expected box has to start at the
    // medal's top.
    const Bounds medal_box = frame.paste(medal, 720, 540, 515);
    const auto screen = observe({row}, [] {
        auto words = key_and_tier_words();
        words.push_back(frame_word("50", 490, 525));
        return words;
    }());
    ASSERT_TRUE(screen);
    ASSERT_EQ(screen->quests.size(), 1u);
    ASSERT_TRUE(screen->quests[0].claim) << quests_text(screen);
    const auto& claim = *screen->quests[0].claim;
    EXPECT_EQ(claim.medals, 50u);
    // (cx, min(my, cy), mx + mw - cx, max(ch, mh))
    EXPECT_EQ(claim.target.bounds, (Bounds{400, 515, medal_box.x + medal_box.width - 400, 40}));

    // The test matches both templates itself to get the two scores it compares with the claim's.
    auto word_templ = vision::load_named_template("event_claim_word.png", 720, 1280);
    auto medal_templ = vision::load_named_template("event_claim_medal.png", 720, 1280);
    ASSERT_TRUE(word_templ && medal_templ);
    const cv::Mat grey = frame.grey();
    const auto words = vision::find_all_templates(*word_templ, grey, Bounds{20, 500, 680, 100});
    const auto medal_hit =
        vision::match_in_rect(*medal_templ, grey, Bounds{480, 500, 120, 80}, 0.85);
    ASSERT_EQ(words.size(), 1u);
    ASSERT_TRUE(medal_hit);
    // Guards the next check: if the medal did not score lower, that check could not show that the
    // claim takes the lower of the two scores.
    ASSERT_LT(medal_hit->confidence, words[0].confidence);
    EXPECT_DOUBLE_EQ(claim.target.confidence, medal_hit->confidence);
}

TEST_F(QuestRowsTest, MedalDigitsFallbackReadsOnlyWhenTheFirstParseFailed) {
    const cv::Mat grey = frame.grey();
    // A count that is already known is returned as it is, and the call count of 0 shows that no
    // OCR time is spent on it.
    EXPECT_EQ(medal_digits_fallback(7, grey, Bounds{480, 520, 60, 40}, ocr->engine()), 7u);
    EXPECT_EQ(ocr->call_count(), 0u);
    // The two words are joined without a blank into "1,200", which parses to 1200.
    ocr->answer(
        "7", std::nullopt,
        test::tsv_text({test::tsv_word("1,", 0, 0, 20, 40), test::tsv_word("200", 20, 0, 40, 40)}));
    EXPECT_EQ(medal_digits_fallback(std::nullopt, grey, Bounds{480, 520, 60, 40}, ocr->engine()),
              1200u);
    // A failed read ends as no count rather than as an error, so the claim is dropped and reading
    // goes on.
    ocr->answer("7", std::nullopt, common::fail("ocr down"));
    EXPECT_EQ(medal_digits_fallback(std::nullopt, grey, Bounds{480, 520, 60, 40}, ocr->engine()),
              std::nullopt);
}

}  // namespace
}  // namespace corvane::game_controls

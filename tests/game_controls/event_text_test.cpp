// The event-missions screen's pure texts: the medal count and tier readers, the words of a row's
// areas, the quests' order and their layout fingerprint.

#include "game_controls/event_text.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::game_controls {
namespace {

using common::Bounds;
using game_state::EventQuest;

TEST(ParseMedalCount, DigitsWithCommasAndOuterBlanksOnly) {
    struct Case {
        std::string text;
        std::optional<std::uint64_t> medals;
    };
    const std::vector<Case> cases = {
        {"12,345", 12345},
        {" 7 ", 7},
        {"0", 0},
        {"1,000,000,000", 1'000'000'000},
        {"1,000,000,001", std::nullopt},
        {"", std::nullopt},
        {",", std::nullopt},
        {"+5", std::nullopt},
        {"-5", std::nullopt},
        {"1 2", std::nullopt},
        {"1.5", std::nullopt},
        {"\xD9\xA1\xD9\xA2", std::nullopt},  // Arabic-Indic one and two
        {std::string(30, '9'), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_medal_count(c.text), c.medals);
    }
}

TEST(ParseTierText, TierOfTiersUpToThree) {
    struct Case {
        std::string text;
        std::optional<QuestTier> tier;
    };
    const std::vector<Case> cases = {
        {"2/3", QuestTier{2, 3}},
        {"+1/ 3 ", QuestTier{1, 3}},
        {"3/3", QuestTier{3, 3}},
        {"1/1", QuestTier{1, 1}},
        {"4/3", std::nullopt},
        {"0/3", std::nullopt},
        {"1/4", std::nullopt},
        {"2/3/3", std::nullopt},
        {"-1/3", std::nullopt},
        {"2", std::nullopt},
        {"", std::nullopt},
        {"/3", std::nullopt},
        {"4294967297/3", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_tier_text(c.text), c.tier);
    }
}

vision::OcrWord word(std::string text, int left, int top, int width = 20, int height = 20) {
    return vision::OcrWord{std::move(text), left, top, width, height};
}

TEST(WordsCentredIn, CentresMovedIntoTheFrameLeftAndTopEdgesIncluded) {
    // The key area of a row (20, 400, 680, 200) with th 40, the words read from a viewport at
    // (0, 320): frame x = left + 10, frame y = top + 320 + 10.
    const Bounds key{40, 420, 520, 100};
    const std::vector<vision::OcrWord> words = {
        word("left", 30, 90),      // centre (40, 420): the left and top edges
        word("", 100, 120),        // an empty word is no word
        word("inside", 549, 120),  // centre x 559
        word("right", 550, 120),   // centre x 560: the right edge
        word("bottom", 100, 190),  // centre y 520: the bottom edge
        word("above", 100, 89),    // centre y 419
    };
    const auto texts = words_centred_in(words, 0, 320, key);
    EXPECT_EQ(texts, (std::vector<std::string>{"left", "inside"}));
    EXPECT_EQ(join_with_blanks(texts), "left inside");
    EXPECT_EQ(join_without_separator(texts), "leftinside");
    // Extreme boxes cannot overflow the move.
    const std::vector<vision::OcrWord> far = {
        word("far", 2'147'483'000, 2'147'483'000, 2'000'000, 2'000'000)};
    EXPECT_TRUE(words_centred_in(far, 1'000'000, 1'000'000, key).empty());
}

TEST(WordsCentredIn, JoinsSkipEmptyTexts) {
    const std::vector<std::string> texts = {"", "Kill", "", "bosses", ""};
    EXPECT_EQ(join_with_blanks(texts), "Kill bosses");
    EXPECT_EQ(join_without_separator(texts), "Killbosses");
    EXPECT_EQ(join_with_blanks({}), "");
}

EventQuest quest(std::string key, std::uint32_t tier, int y, int height = 160) {
    EventQuest q;
    q.key = std::move(key);
    q.tier = tier;
    q.tiers = 3;
    q.bounds = Bounds{20, y, 680, height};
    return q;
}

TEST(SortQuestsTopDown, ByTopKeepingTheFoundOrderOfEqualTops) {
    std::vector<EventQuest> quests = {quest("c", 1, 700), quest("a", 1, 300), quest("b1", 1, 500),
                                      quest("b2", 2, 500)};
    sort_quests_top_down(quests);
    std::vector<std::string> keys;
    for (const auto& q : quests)
        keys.push_back(q.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b1", "b2", "c"}));
}

TEST(QuestLayout, HashOfKeysTiersAndQuarterPixelPlaces) {
    const std::vector<EventQuest> two = {quest("Kill 100 bosses", 2, 600),
                                         quest("Collect 5 gems", 1, 800)};
    // "Kill 100 bosses:2:150:40;Collect 5 gems:1:200:40;"
    EXPECT_EQ(quest_layout(two), 5930406096410452369ULL);
    auto lower = two;
    lower[1].bounds.y += 2;
    EXPECT_EQ(quest_layout(lower), 5930406096410452369ULL);
    lower[1].bounds.y += 2;
    EXPECT_EQ(quest_layout(lower), 5737461216820409786ULL);
    EXPECT_EQ(quest_layout(std::vector<EventQuest>{two[0]}), 11663811275006260972ULL);
    // Whatever else differs: claims and x do not count.
    auto other = two;
    other[0].bounds.x = 0;
    other[0].claim = game_state::MedalClaim{common::Target{Bounds{1, 2, 3, 4}, 0.9}, 50};
    EXPECT_EQ(quest_layout(other), quest_layout(two));
}

}  // namespace
}  // namespace corvane::game_controls

// The guild reader on screens composed of generated templates.

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "guild_rewards/guild_reader.hpp"
#include "support/fake_browser_ocr.hpp"
#include "support/screen_templates.hpp"
#include "support/test_frames.hpp"
#include "vision/scale_cache.hpp"

namespace corvane::guild_rewards {
namespace {

using common::Bounds;
using common::Target;
using missions::Detections;
using missions::MissionsScreen;
using missions::RewardState;
using vision::ModelDetection;

// Passes the boxes as a present list, even when it is empty, while the default of read() is no
// list at all.
Detections model(std::vector<ModelDetection> boxes) {
    return Detections(std::move(boxes));
}

int reference_width(std::string_view) {
    return 720;  // every guild template, missions_return included
}

// Each test draws a frame, sets what the fake OCR answers and calls read(). The fixture is built
// anew for each test, but the template sets and the scale table outlive it, so SetUp() resets
// them.
class GuildReaderTest : public ::testing::Test {
protected:
    // All the template files are written again for each test, since one test removes some of them.
    // Mode "7" gets an answer with no words by default, so a test that doesn't care about label or
    // strip reads need not set one.
    void SetUp() override {
        for (const auto& file : guild_template_files)
            test::write_template(file.name);
        fresh_sets();
        ocr.answer("7", std::nullopt, test::tsv_text({}));
    }

    // Call this after changing template files or the frame within a test. The template sets and
    // the shared scale table otherwise keep what earlier reads left there, and a template that was
    // just missed may not be looked for again.
    static void fresh_sets() {
        guild_templates_a().reset_for_tests();
        guild_templates_b().reset_for_tests();
        vision::testing::reset_shared_scale_table();
    }

    // Returns the bounds the texture really takes up in the frame, so tests compare the reader's
    // result with these and not with sizes written by hand.
    Bounds paste(std::string_view name, int x, int y) {
        return frame.paste(test::template_texture(name), reference_width(name), x, y);
    }

    // The guild screen: heading, tabs at y 200, return button 150 above the bottom (at 720 x 1600:
    // chat tab at x 500, return button at y 1450).
    void guild_screen() {
        // The bounds are kept in the fixture for the checks. Pasting again on a new frame
        // overwrites them, so they describe the latest guild_screen() call.
        heading = paste("guild_heading.png", 300, 50);
        members = paste("guild_members_tab.png", 100, 200);
        // Measured from the right edge so that the tab stays on the right in wider frames: x is
        // 500 at width 720 and 860 at width 1080.
        chat = paste("guild_chat_tab.png", frame.width() - 220, 200);
        ret = paste("missions_return.png", 300, frame.height() - 150);
    }

    // The members page: its heading at y 800 (height 40), so the contribution band is
    // {0, 560, 720, 240} and the reset strip {0, 730, 360, 40}.
    void members_page() {
        guild_screen();
        paste("guild_members_heading.png", 300, 800);
    }

    // With the defaults there is neither a hint from the missions screen nor a model list, so
    // everything has to be found by templates in the frame.
    std::optional<GuildScreen> read(const std::optional<MissionsScreen>& hint = std::nullopt,
                                    const Detections& dets = std::nullopt) {
        return read_guild_screen(frame.colour(), frame.grey(), hint, dets, ocr.engine());
    }

    // The mode tells the reads apart: "11" is the contribution band, "7" the reset strip and the
    // chest labels. Calls add up over a test, so callers compare the count before and after a
    // read.
    std::size_t calls_in(std::string_view mode) const {
        std::size_t n = 0;
        for (const auto& call : ocr.calls())
            n += call.mode == mode;
        return n;
    }

    test::ScreenFrame frame{720, 1600};
    test::FakeBrowserOcr ocr;
    Bounds heading, members, chat, ret;
};

TEST_F(GuildReaderTest, GuildScreenWithTabsAndReturnButton) {
    guild_screen();
    // The badge sits at the chat tab's height, 64 to the right of the tab's left edge at x 500. It
    // is what makes chat_notification true below.
    frame.strict_badge(564, 200);
    const auto screen = read();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->in_guild);
    EXPECT_EQ(screen->members_tab->bounds, members);
    EXPECT_EQ(screen->chat_tab->bounds, chat);
    EXPECT_EQ(screen->return_to_game->bounds, ret);
    EXPECT_TRUE(screen->chat_notification);
    EXPECT_FALSE(screen->members_selected);
    EXPECT_FALSE(screen->chat_selected);
    // With neither the members page nor the chat page open there is no text to read, so the OCR
    // engine must not be started.
    EXPECT_EQ(ocr.call_count(), 0u);
}

TEST_F(GuildReaderTest, HeadingTabsAndReturnButtonAreAllRequired) {
    // The whole screen is drawn in each pass and one template file is taken away, so the element
    // is visible but cannot be matched. One missing part out of four must be enough to give no
    // screen.
    for (const char* missing : {"guild_heading.png", "guild_members_tab.png", "guild_chat_tab.png",
                                "missions_return.png"}) {
        frame = test::ScreenFrame(720, 1600);
        guild_screen();
        test::remove_template(missing);
        // Must come after the removal and before the read, or a template already loaded could
        // still be matched.
        fresh_sets();
        EXPECT_FALSE(read()) << missing;
        // Puts the file back so that the next pass lacks only its own template.
        test::write_template(missing);
    }
    // Tabs whose centres differ by more than the members tab's height.
    frame = test::ScreenFrame(720, 1600);
    paste("guild_heading.png", 300, 50);
    paste("guild_members_tab.png", 100, 200);
    paste("guild_chat_tab.png", 500, 241);
    fresh_sets();
    paste("missions_return.png", 300, 1450);
    EXPECT_FALSE(read());
    // The members box is 40 high with its centre at y 220. A chat tab at y 240 has its centre at
    // 260, exactly 40 away, which still counts as one row; at y 241 the distance is 41 and the
    // pair is refused. The list has no heading, but one is pasted in the frame.
    const ModelDetection m{"guild_members_tab", 0.9f, 100, 200, 60, 40};
    const ModelDetection c40{"guild_chat_tab", 0.9f, 500, 240, 60, 40};
    const ModelDetection r{"return_to_game", 0.9f, 300, 1450, 60, 40};
    EXPECT_TRUE(read(std::nullopt, model({m, c40, r})));  // 40 apart: one row
    const ModelDetection c41{"guild_chat_tab", 0.9f, 500, 241, 60, 40};
    EXPECT_FALSE(read(std::nullopt, model({m, c41, r})));
}

TEST_F(GuildReaderTest, HintWithTheMenu) {
    guild_screen();
    MissionsScreen closed;
    closed.menu = Target{{600, 50, 60, 60}, 0.9};
    // The guild screen is fully drawn, yet a hint with a closed menu gives no result: once the
    // hint has a menu, the tabs in the frame don't count.
    EXPECT_FALSE(read(closed));

    MissionsScreen open = closed;
    open.menu_open = true;
    EXPECT_FALSE(read(open));  // no entry found
    const Bounds banner = paste("guild_menu_banner.png", 450, 500);
    // Again 64 to the right of the left edge, here that of the banner at x 450, so the badge
    // belongs to the entry.
    frame.strict_badge(514, 500);
    fresh_sets();  // the banner was swept for this frame size a moment ago
    const auto screen = read(open);
    ASSERT_TRUE(screen && screen->entry);
    EXPECT_EQ(screen->entry->bounds, banner);
    EXPECT_TRUE(screen->notification);
    // The heading, tabs and return button are still in the frame, but with the menu open only the
    // entry is reported.
    EXPECT_FALSE(screen->in_guild);

    // The model's box wins over the banner, which is still in the frame. The badge lies at the
    // banner and not at this box, so the notification goes away as well.
    const ModelDetection entry{"guild_entry", 0.6f, 400, 300, 120, 50};
    const auto from_model = read(open, model({entry}));
    ASSERT_TRUE(from_model && from_model->entry);
    EXPECT_EQ(from_model->entry->bounds, (Bounds{400, 300, 120, 50}));
    EXPECT_FALSE(from_model->notification);
}

// The frame is blank here. A reward skip in the hint is enough for a result and is handed on with
// its bounds unchanged.
TEST_F(GuildReaderTest, HintWithARewardSkipOnly) {
    MissionsScreen hint;
    hint.reward_skip = Target{{600, 100, 50, 30}, 0.8};
    const auto screen = read(hint);
    ASSERT_TRUE(screen && screen->reward_skip);
    EXPECT_EQ(screen->reward_skip->bounds, (Bounds{600, 100, 50, 30}));
    EXPECT_FALSE(screen->in_guild);
}

TEST_F(GuildReaderTest, ChatPageReadsNoText) {
    guild_screen();
    paste("guild_chat_input.png", 100, 1300);
    // The members heading is drawn too, to show that the chat input decides: the page counts as
    // chat, and neither the band nor the strip is read.
    paste("guild_members_heading.png", 300, 800);
    const auto screen = read();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->chat_selected);
    EXPECT_FALSE(screen->members_selected);
    EXPECT_EQ(ocr.call_count(), 0u);
}

TEST_F(GuildReaderTest, MembersPageContributionAndReset) {
    members_page();
    // strip_reads is the number of mode "7" calls expected for one read. It is 0 when the band
    // already holds the reset, because the strip is only a fallback. In the first case 2d3h is 2 *
    // 86400 + 3 * 3600 = 183600 seconds.
    struct Case {
        const char* name;
        std::vector<std::string> band;
        std::optional<std::uint32_t> contribution;
        std::optional<std::uint64_t> reset;
        std::size_t strip_reads;
    } cases[] = {
        {"both in the band",
         {test::tsv_word("Reset", 0, 0, 40, 20), test::tsv_word("in", 50, 0, 20, 20),
          test::tsv_word("2d3h", 80, 0, 40, 20), test::tsv_word("Total", 0, 40, 40, 20),
          test::tsv_word("Contribution:", 0, 80, 90, 20), test::tsv_word("260", 100, 80, 30, 20)},
         260u,
         183'600u,
         0},
        {"reset from the strip",
         {test::tsv_word("Contribution", 0, 80, 90, 20), test::tsv_word("250x", 100, 80, 30, 20)},
         std::nullopt,
         7'200u,
         1},
    };
    // Keyed to the size of the strip after doubling, 360 x 40 becoming 720 x 80, so only the strip
    // gets this answer. 2h is 7200 seconds.
    ocr.answer(
        "7", cv::Size(720, 80),
        test::tsv_text({test::tsv_word("Reset", 0, 0, 9, 9), test::tsv_word("in", 0, 0, 9, 9),
                        test::tsv_word("2h", 0, 0, 9, 9)}));
    for (const auto& c : cases) {
        // Both forms of the TSV text must give the same result.
        for (const auto& text : {test::tsv_text(c.band), test::tsv_text_lf(c.band)}) {
            ocr.answer("11", std::nullopt, text);
            const auto before = calls_in("7");
            const auto screen = read();
            ASSERT_TRUE(screen) << c.name;
            EXPECT_TRUE(screen->members_selected) << c.name;
            EXPECT_EQ(screen->contribution, c.contribution) << c.name;
            EXPECT_EQ(screen->reset_in_secs, c.reset) << c.name;
            EXPECT_EQ(calls_in("7") - before, c.strip_reads) << c.name;
            EXPECT_TRUE(screen->chests.empty());
        }
    }
    EXPECT_EQ(ocr.calls().front().size, cv::Size(720, 240));  // the band, read at scale 1

    // The strip would still answer 2h, so the empty reset below shows that a failed band read is
    // not made up for by the strip. The screen itself is still returned, with the members page
    // selected.
    ocr.answer("11", std::nullopt, common::fail("helper gone"));
    const auto failed = read();
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->members_selected);
    EXPECT_FALSE(failed->contribution);
    EXPECT_FALSE(failed->reset_in_secs);
}

TEST_F(GuildReaderTest, ChestsByMilestone) {
    members_page();
    // An open chest at (100, 600): its label region is {84, 639, 43, 13}; a check mark at
    // (400, 600): its region {336, 660, 86, 30}.
    const Bounds open = paste("guild_chest_available.png", 100, 600);
    paste("guild_chest_check.png", 400, 600);
    // The label read of the check mark's region (30 high, read at 64 / 30) finds "250".
    ocr.answer("7", cv::Size(183, 64), test::tsv_text({test::tsv_word("250", 85, 11, 64, 43)}));
    // The milestone of the open chest is 500. With 499 the chest is not yet earned and its state
    // stays unknown; 500 is just enough, so the limit itself counts as reached.
    struct Case {
        const char* contribution;
        RewardState open_state;
    } cases[] = {{"499", RewardState::unknown}, {"500", RewardState::available}};
    for (const auto& c : cases) {
        // The contribution is the last thing in the band's text.
        ocr.answer(
            "11", std::nullopt,
            test::tsv_text({test::tsv_word("500", 90, 80, 30,
                                           12),  // in the open label
                                                 // under the check mark, right of its label region
                            test::tsv_word("250", 425, 105, 30, 12),
                            test::tsv_word("Contribution", 0, 200, 90, 20),
                            test::tsv_word(c.contribution, 100, 200, 30, 20)}));
        // Both passes use the same frame, and without this the second would start from what the
        // first left in the sets.
        fresh_sets();
        const auto before = calls_in("7");
        const auto screen = read();
        ASSERT_TRUE(screen);
        // Only the check mark's region is read: the band already has a milestone in the other.
        EXPECT_EQ(calls_in("7") - before, 2u) << "label and reset strip";
        // Two words read 250 (the band's and the label's): one chest.
        ASSERT_EQ(screen->chests.size(), 2u) << c.contribution;
        // The band lists 500 before 250, yet 250 comes first in the result: chests are ordered by
        // milestone, not by where their words were found.
        EXPECT_EQ(screen->chests[0].milestone, 250u);
        EXPECT_EQ(screen->chests[0].state, RewardState::claimed);
        EXPECT_FALSE(screen->chests[0].target);
        EXPECT_EQ(screen->chests[1].milestone, 500u);
        EXPECT_EQ(screen->chests[1].state, c.open_state);
        // A chest has a target only when it can be claimed, so a caller can tap whatever target is
        // present.
        EXPECT_EQ(screen->chests[1].target.has_value(), c.open_state == RewardState::available);
        if (screen->chests[1].target) {
            EXPECT_EQ(screen->chests[1].target->bounds, open);
        }
    }
}

TEST_F(GuildReaderTest, WideFramesAreReadAtWidth720AndScaledBack) {
    frame = test::ScreenFrame(1080, 2400);
    guild_screen();  // pasted at 1.5 times the 720 layout's size, at the given places
    const auto screen = read();
    ASSERT_TRUE(screen);
    // One pixel at width 720 is 1.5 pixels at 1080, so rounding on the way down and back can move
    // an edge slightly. Two pixels leave room for that.
    const auto near = [](const Bounds& a, const Bounds& b) {
        return std::abs(a.x - b.x) <= 2 && std::abs(a.y - b.y) <= 2 &&
               std::abs(a.width - b.width) <= 2 && std::abs(a.height - b.height) <= 2;
    };
    EXPECT_TRUE(near(screen->members_tab->bounds, members));
    EXPECT_TRUE(near(screen->chat_tab->bounds, chat));
    EXPECT_TRUE(near(screen->return_to_game->bounds, ret));
}

TEST_F(GuildReaderTest, AMissAtWidth720IsDecidedAtFullSize) {
    frame = test::ScreenFrame(1080, 2400);
    paste("guild_heading.png", 300, 50);
    // The members tab's centre (y 799) lies in the top third at full size (below 800), but its
    // scaled box (527, 13 high) centres on 533, the 720-wide frame's third.
    const ModelDetection m{"guild_members_tab", 0.9f, 100, 790, 60, 19};
    const ModelDetection c{"guild_chat_tab", 0.9f, 700, 790, 60, 19};
    const ModelDetection r{"return_to_game", 0.9f, 300, 2000, 101, 51};
    const auto screen = read(std::nullopt, model({m, c, r}));
    ASSERT_TRUE(screen);
    // Exact equality shows that the full-size boxes were used. Scaling back from y 527 and height
    // 13 would give 790.5 and 19.5.
    EXPECT_EQ(screen->members_tab->bounds, (Bounds{100, 790, 60, 19}));
    EXPECT_EQ(screen->return_to_game->bounds, (Bounds{300, 2000, 101, 51}));
}

TEST_F(GuildReaderTest, NarrowAndLandscapeFramesAreReadAsTheyAre) {
    // The second size is wider than 720 but landscape, and must not be scaled down either. The odd
    // positions and sizes below would hardly survive a round trip, so exact bounds prove that none
    // took place.
    for (const cv::Size size : {cv::Size(720, 1600), cv::Size(2400, 1080)}) {
        frame = test::ScreenFrame(size.width, size.height);
        fresh_sets();
        paste("guild_heading.png", 300, 20);
        const int w = size.width;
        const int h = size.height;
        const ModelDetection m{"guild_members_tab", 0.9f, 101, h / 4, 61, 31};
        const ModelDetection c{"guild_chat_tab", 0.9f, w - 201, h / 4, 61, 31};
        const ModelDetection r{"return_to_game", 0.9f, 301, h - 100, 101, 51};
        const auto screen = read(std::nullopt, model({m, c, r}));
        ASSERT_TRUE(screen) << size;
        EXPECT_EQ(screen->members_tab->bounds, (Bounds{101, h / 4, 61, 31})) << size;
        EXPECT_EQ(screen->return_to_game->bounds, (Bounds{301, h - 100, 101, 51})) << size;
    }
}

}  // namespace
}  // namespace corvane::guild_rewards

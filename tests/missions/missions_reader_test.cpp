// The missions reader on screens composed of generated templates.

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "missions/missions_reader.hpp"
#include "support/fake_browser_ocr.hpp"
#include "support/screen_templates.hpp"
#include "support/test_frames.hpp"
#include "vision/region_tests.hpp"
#include "vision/scale_cache.hpp"

namespace corvane::missions {
namespace {

using common::Bounds;
using vision::ModelDetection;

// An empty list is still a value here, unlike nullopt: the readers then take it that the model saw
// nothing, and do not search for the button by template.
Detections model(std::vector<ModelDetection> boxes) {
    return Detections(std::move(boxes));
}

// Tests paste generated textures into a 720 x 1280 frame and pass its colour and grey images to
// the entry reader or the full reader; only the full reader gets the fake OCR engine. The template
// sets are shared by the process and built on their first read, so a change to a template file has
// no effect until fresh_sets() runs.
class MissionsReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& file : missions_template_files)
            test::write_template(file.name);
        fresh_sets();
    }

    // Drops the sets of both readers and the shared scale table, so that neither old templates nor
    // the results of earlier sweeps reach the next read.
    static void fresh_sets() {
        missions_entry_templates().reset_for_tests();
        missions_full_templates().reset_for_tests();
        vision::testing::reset_shared_scale_table();
    }

    // Rewrites one template at another size (sets rebuilt).
    static void resize_template(std::string_view name, cv::Size size) {
        // paste() does not learn the new size; the caller must pass the same size there, or the
        // texture in the frame differs from the file.
        test::write_template(name, size);
        fresh_sets();
    }

    static int reference_width(std::string_view name) {
        for (const auto& file : missions_template_files) {
            if (file.name == name)
                return file.reference_width;
        }
        // A name outside the missions list counts as 720 wide, which is scale 1 on the usual
        // frame.
        return 720;
    }

    // Returns the box the texture takes in the frame, which tests use as the expected bounds. It
    // is scaled by frame width over reference width: a 64-pixel texture with reference 1080
    // becomes 64 * 720 / 1080 = 42.67, so 43 wide.
    Bounds paste(std::string_view name, int x, int y, cv::Size size = {64, 40}) {
        return frame.paste(test::template_texture(name, size), reference_width(name), x, y);
    }

    std::optional<MissionsScreen> entry(const Detections& dets = std::nullopt) {
        return read_missions_entry(frame.colour(), frame.grey(), dets);
    }
    std::optional<MissionsScreen> full(const Detections& dets = std::nullopt) {
        return read_missions_screen(frame.colour(), frame.grey(), dets, ocr.engine());
    }

    // The missions screen: heading at y 100, weekly heading at y 300 (height 40), return at 1150.
    void missions_screen() {
        paste("missions_heading.png", 300, 100);
        paste("missions_weekly_heading.png", 300, 300);
        paste("missions_return.png", 300, 1150);
    }

    test::ScreenFrame frame{720, 1280};
    test::FakeBrowserOcr ocr;
};

TEST_F(MissionsReaderTest, FramesBelowTheMinimumGiveNothing) {
    // Each size is too small in one direction only; the other side has the 1280 or 720 that the
    // remaining tests read without trouble.
    for (const cv::Size size : {cv::Size(199, 1280), cv::Size(720, 299)}) {
        frame = test::ScreenFrame(size.width, size.height);
        paste("missions_menu_closed.png", size.width - 70, 10);
        EXPECT_FALSE(entry()) << size;
        EXPECT_FALSE(full()) << size;
    }
    EXPECT_EQ(ocr.call_count(), 0u);
}

TEST_F(MissionsReaderTest, OverlayCloseControlRightOfTheHeading) {
    const Bounds heading = paste("settings_heading.png", 250, 100);
    const Bounds close = paste("missions_menu_close.png", 500, 90);
    // A closed menu is in the frame as well, so the missing menu below shows that the overlay's
    // close control ends the reading.
    paste("missions_menu_closed.png", 600, 300);
    const auto screen = entry();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->settings_close);
    EXPECT_EQ(screen->settings_close->bounds, close);
    EXPECT_FALSE(screen->menu);
    EXPECT_EQ(heading.width, 43);  // the 1080-wide template at 720 / 1080
}

TEST_F(MissionsReaderTest, DisclaimerHeadingWithoutCloseControlFallsThroughToTheMenu) {
    paste("disclaimer_heading.png", 250, 100);
    const Bounds closed = paste("missions_menu_closed.png", 600, 300);
    // The dot's centre lies 6 pixels in from the menu's top left corner; it is what sets
    // menu_notification.
    frame.badge_dot(606, 306, 7);
    // Both readers must agree on this screen, and the full one gets there without any OCR.
    for (const auto& screen : {entry(), full()}) {
        ASSERT_TRUE(screen);
        EXPECT_FALSE(screen->settings_close);
        ASSERT_TRUE(screen->menu);
        EXPECT_EQ(screen->menu->bounds, closed);
        EXPECT_FALSE(screen->menu_open);
        EXPECT_TRUE(screen->menu_notification);
    }
    EXPECT_EQ(ocr.call_count(), 0u);
}

TEST_F(MissionsReaderTest, MenuFromTheModelClosedAndOpen) {
    // With no close control in the frame, the model's box and confidence are passed on unchanged
    // as the menu target.
    const ModelDetection button{"menu_button", 0.8f, 600, 50, 60, 60};
    frame.badge_dot(606, 56, 7);
    {
        const auto screen = entry(model({button}));
        ASSERT_TRUE(screen);
        ASSERT_TRUE(screen->menu);
        EXPECT_EQ(screen->menu->bounds, (Bounds{600, 50, 60, 60}));
        EXPECT_FLOAT_EQ(static_cast<float>(screen->menu->confidence), 0.8f);
        EXPECT_TRUE(screen->menu_notification);
        EXPECT_FALSE(screen->menu_open);
    }
    const Bounds close = paste("missions_menu_close.png", 590, 60);
    fresh_sets();  // the close control was swept for this frame size a moment ago
    const ModelDetection weak{"missions_entry", 0.4f, 400, 200, 100, 60};
    const ModelDetection strong{"missions_entry", 0.9f, 400, 300, 100, 60};
    // Placed on the 0.9 box at y 300, not on the 0.4 box at y 200, so the notification also shows
    // which entry was chosen.
    frame.badge_dot(410, 308, 7);
    const auto open = entry(model({button, weak, strong}));
    ASSERT_TRUE(open);
    ASSERT_TRUE(open->menu);
    // Once the menu is open, the target is the close control found by template, no longer the
    // model's box, and the badge is reported for the entry.
    EXPECT_EQ(open->menu->bounds, close);
    EXPECT_TRUE(open->menu_open);
    ASSERT_TRUE(open->missions_entry);
    EXPECT_EQ(open->missions_entry->bounds, (Bounds{400, 300, 100, 60}));
    EXPECT_TRUE(open->missions_notification);
    EXPECT_FALSE(open->menu_notification);

    const auto without_entry = entry(model({button}));
    ASSERT_TRUE(without_entry);
    EXPECT_TRUE(without_entry->menu_open);
    EXPECT_FALSE(without_entry->missions_entry);
    EXPECT_FALSE(without_entry->missions_notification);
}

TEST_F(MissionsReaderTest, DetectionsWithoutAMenuButtonGiveNothing) {
    paste("missions_menu_closed.png", 600, 300);
    paste("missions_menu_close.png", 500, 100);
    const ModelDetection elsewhere{"menu_button", 0.9f, 10, 900, 60, 60};  // outside the region
    // Both menu templates are in the frame, but given detections are binding: without a usable
    // menu_button there is no fallback to templates. The last line reads the same frame with no
    // detections and does find a screen.
    for (const Detections& dets : {model({}), model({elsewhere})}) {
        EXPECT_FALSE(entry(dets));
        EXPECT_FALSE(full(dets));
    }
    EXPECT_TRUE(entry());
}

TEST_F(MissionsReaderTest, OpenMenuFromTemplatesWithTheUnclippedEntryBox) {
    resize_template("missions_menu_icon.png", {60, 60});
    const Bounds close = paste("missions_menu_close.png", 620, 20);
    const Bounds icon = paste("missions_menu_icon.png", 500, 100, {60, 60});
    ASSERT_EQ(icon, (Bounds{500, 100, 60, 60}));
    const auto screen = entry();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->menu_open);
    ASSERT_TRUE(screen->menu);
    EXPECT_EQ(screen->menu->bounds, close);
    ASSERT_TRUE(screen->missions_entry);
    // The entry box is the 60 x 60 icon grown by 20 on the left and right and by 30 above and
    // below: 500 - 20 = 480, 100 - 30 = 70, 60 + 40 = 100 and 60 + 60 = 120.
    EXPECT_EQ(screen->missions_entry->bounds, (Bounds{480, 70, 100, 120}));
    EXPECT_GT(screen->missions_entry->confidence, 0.94);
    EXPECT_FALSE(screen->missions_notification);

    // At the frame's edge the box keeps its full size past the frame.
    frame = test::ScreenFrame(720, 1280);
    paste("missions_menu_close.png", 400, 20);
    paste("missions_menu_icon.png", 660, 0, {60, 60});
    const auto edge = entry();
    ASSERT_TRUE(edge && edge->missions_entry);
    // Only the origin is held at zero: the top would be 0 - 30 and becomes 0 with the height still
    // 120, while 640 + 100 = 740 runs 20 pixels past the right edge.
    EXPECT_EQ(edge->missions_entry->bounds, (Bounds{640, 0, 100, 120}));
}

TEST_F(MissionsReaderTest, RewardPopupNeedsSkipAndNext) {
    const Bounds skip = paste("missions_reward_skip.png", 600, 100);
    paste("missions_reward_next.png", 300, 1000);
    const auto popup = full();
    ASSERT_TRUE(popup);
    ASSERT_TRUE(popup->reward_skip);
    EXPECT_EQ(popup->reward_skip->bounds, skip);
    // The popup ends the reading, so the fields of later steps stay empty.
    EXPECT_FALSE(popup->return_to_game);
    EXPECT_FALSE(popup->in_missions);

    // With the model, the skip target is the candidate, confirmed by the template around it.
    const ModelDetection candidate{"reward_skip", 0.7f, 610, 105, 50, 30};
    const auto from_model = full(model({candidate}));
    ASSERT_TRUE(from_model && from_model->reward_skip);
    EXPECT_EQ(from_model->reward_skip->bounds, (Bounds{610, 105, 50, 30}));
    EXPECT_FLOAT_EQ(static_cast<float>(from_model->reward_skip->confidence), 0.7f);
    // The real skip and next controls are still in the frame, but this box lies away from the
    // skip, so no template confirms it and the popup is not reported.
    const ModelDetection unconfirmed{"reward_skip", 0.7f, 400, 300, 50, 30};
    EXPECT_FALSE(full(model({unconfirmed})));
}

TEST_F(MissionsReaderTest, SkipWithoutNextGoesOnToTheReturnButton) {
    paste("missions_reward_skip.png", 600, 100);
    const Bounds ret = paste("missions_return.png", 300, 1150);
    const auto screen = full();
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->reward_skip);
    ASSERT_TRUE(screen->return_to_game);
    EXPECT_EQ(screen->return_to_game->bounds, ret);
    // No heading was pasted, and a return button alone does not make it the missions screen.
    EXPECT_FALSE(screen->in_missions);
}

TEST_F(MissionsReaderTest, ReturnButtonOnlyFromTheModelWhenDetectionsAreGiven) {
    missions_screen();
    EXPECT_FALSE(full(model({})));
    // Set 10 pixels off the pasted button on purpose: the bounds below then prove that the target
    // is the model's box. The headings are still found by template, which is why in_missions
    // holds.
    const ModelDetection ret{"return_to_game", 0.6f, 290, 1140, 80, 50};
    const auto screen = full(model({ret}));
    ASSERT_TRUE(screen && screen->return_to_game);
    EXPECT_EQ(screen->return_to_game->bounds, (Bounds{290, 1140, 80, 50}));
    EXPECT_TRUE(screen->in_missions);
}

TEST_F(MissionsReaderTest, WeeklyHeadingAboveTheMissionsHeadingGivesOnlyTheReturnButton) {
    paste("missions_heading.png", 300, 300);
    paste("missions_weekly_heading.png", 300, 100);
    paste("missions_return.png", 300, 1150);
    const auto screen = full();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->return_to_game);
    EXPECT_FALSE(screen->in_missions);
    EXPECT_FALSE(screen->daily_viewport);
    // The number band is placed from the weekly heading, so with the headings in the wrong order
    // nothing is read by OCR.
    EXPECT_EQ(ocr.call_count(), 0u);
}

TEST_F(MissionsReaderTest, GeometryOfTheMissionsScreen) {
    missions_screen();
    ocr.answer("7", std::nullopt, test::tsv_text({}));
    const auto screen = full();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->in_missions);
    // Measured from the weekly heading, top 300 and height 40: the ribbon starts 1.5 heights down
    // at 300 + 60 = 360 and is 5 heights tall, 200, so it ends at 560.
    EXPECT_EQ(screen->weekly_ribbon, (Bounds{0, 360, 720, 200}));
    // Starts at 640, which is 80 below the ribbon's end at 560, and stops at 640 + 490 = 1130, 20
    // above the return button's top at 1150.
    EXPECT_EQ(screen->daily_viewport, (Bounds{0, 640, 720, 490}));
    EXPECT_EQ(screen->daily_layout, vision::region_fingerprint(frame.grey(), {0, 640, 720, 490}));
    EXPECT_FALSE(screen->daily_claim);
    EXPECT_FALSE(screen->completed);  // no marker: no line read
    EXPECT_TRUE(screen->weekly_rewards.empty());
    // The one call is the milestone band; its empty answer leaves weekly_rewards empty but does
    // not spoil the screen.
    ASSERT_EQ(ocr.call_count(), 1u);
    EXPECT_EQ(ocr.calls()[0].mode, "7");
}

TEST_F(MissionsReaderTest, DailyClaimFromTheModelTheTemplateOrTheNativeTopButton) {
    missions_screen();
    ocr.answer("7", std::nullopt, test::tsv_text({}));
    // Needed beside the claim: once detections are given, the return button is taken from them
    // alone, and without it there is no missions screen.
    const ModelDetection ret{"return_to_game", 0.6f, 300, 1150, 64, 40};
    const ModelDetection claim{"claim_button", 0.55f, 500, 800, 100, 50};
    const auto from_model = full(model({ret, claim}));
    ASSERT_TRUE(from_model && from_model->daily_claim);
    EXPECT_EQ(from_model->daily_claim->bounds, (Bounds{500, 800, 100, 50}));

    const Bounds native = paste("missions_daily_claim_top_native.png", 500, 1100);
    const auto fallback = full();
    ASSERT_TRUE(fallback && fallback->daily_claim);
    EXPECT_EQ(fallback->daily_claim->bounds, native);

    // The native button is still in the frame, so this also shows that the regular claim template
    // goes before it.
    const Bounds daily = paste("missions_daily_claim.png", 500, 800);
    const auto templ = full();
    ASSERT_TRUE(templ && templ->daily_claim);
    EXPECT_EQ(templ->daily_claim->bounds, daily);
}

TEST_F(MissionsReaderTest, CompletedCountIsTheLineRightOfTheMarker) {
    missions_screen();
    paste("missions_completed.png", 400, 150);
    ocr.answer("7", std::nullopt, test::tsv_text({}));
    struct Case {
        common::Result<std::string> line;
        std::optional<std::uint32_t> completed;
    };
    // The count is the number before the slash, whether it is joined to the word or stands in a
    // second one. A capital C does not match, and a failed OCR call costs only the count, not the
    // screen.
    const std::vector<Case> cases = {
        {test::tsv_text({test::tsv_word("completed12/35", 0, 0, 200, 40)}), 12u},
        {test::tsv_text_lf(
             {test::tsv_word("completed", 0, 0, 90, 40), test::tsv_word("7/35", 100, 0, 60, 40)}),
         7u},
        {test::tsv_text({test::tsv_word("Completed12/35", 0, 0, 200, 40)}), std::nullopt},
        {common::fail("helper gone"), std::nullopt},
    };
    for (const auto& c : cases) {
        ocr.answer("11", std::nullopt, c.line);
        const auto screen = full();
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->completed, c.completed);
    }
    // The line is read in the marker's rectangle: x from the marker to W, from 10 above it over 60.
    const auto calls = ocr.calls();
    // Mode 11 is the completed line and mode 7 the milestone band, so the mode picks out the right
    // call.
    const auto line_call = std::find_if(calls.begin(), calls.end(),
                                        [](const auto& call) { return call.mode == "11"; });
    ASSERT_NE(line_call, calls.end());
    EXPECT_EQ(line_call->size, cv::Size(341, 64));  // 320 x 60 enlarged by 64 / 60
}

TEST_F(MissionsReaderTest, WeeklyRewardsFromTheMilestoneNumbers) {
    // A 48-pixel weekly heading makes the number band 72 high, read at scale 1.
    resize_template("missions_weekly_heading.png", {64, 48});
    paste("missions_heading.png", 300, 100);
    paste("missions_weekly_heading.png", 300, 300, {64, 48});
    paste("missions_return.png", 300, 1150);
    // Boxes: 192 wide around the number's centre, from y 372 to the band at 540.
    const Bounds claimed = paste("missions_weekly_claimed.png", 120, 400);
    paste("missions_weekly_locked.png", 320, 400);
    const Bounds available = paste("missions_weekly_available.png", 520, 400);
    // A word's centre is its left edge plus half its width, 530 + 20 = 550, and at scale 1 this is
    // also the x in the frame. For the two words near the edges the box would not fit: 50 - 96 is
    // below 0 and 680 + 96 = 776 is beyond 720.
    const auto words = std::vector<std::string>{
        test::tsv_word("15", 530, 10, 40, 30),   // centre 550: available
        test::tsv_word("+10", 130, 10, 40, 30),  // centre 150: claimed
        test::tsv_word("40", 250, 10, 40, 30),   // not a milestone
        test::tsv_word("12", 260, 10, 40, 30),
        test::tsv_word("5", 330, 10, 40, 30),   // centre 350: locked
        test::tsv_word("20", 30, 10, 40, 30),   // centre 50: closer than 96 to the left edge
        test::tsv_word("25", 660, 10, 40, 30),  // centre 680: too close to the right edge
    };
    for (const auto& text : {test::tsv_text(words), test::tsv_text_lf(words)}) {
        ocr.answer("7", std::nullopt, text);
        const auto screen = full();
        ASSERT_TRUE(screen);
        // Three of the seven words remain, ordered by x and not as OCR listed them, so +10 at 150
        // comes first and 15 at 550 last.
        ASSERT_EQ(screen->weekly_rewards.size(), 3u);
        const auto& r = screen->weekly_rewards;
        EXPECT_EQ(r[0].milestone, 10u);
        EXPECT_EQ(r[0].x, 150);
        EXPECT_EQ(r[0].state, RewardState::claimed);
        ASSERT_TRUE(r[0].target);
        EXPECT_EQ(r[0].target->bounds, claimed);
        EXPECT_EQ(r[1].milestone, 5u);
        EXPECT_EQ(r[1].state, RewardState::locked);
        EXPECT_TRUE(r[1].target);
        EXPECT_EQ(r[2].milestone, 15u);
        EXPECT_EQ(r[2].state, RewardState::available);
        ASSERT_TRUE(r[2].target);
        EXPECT_EQ(r[2].target->bounds, available);
    }
    EXPECT_EQ(ocr.calls().back().size, cv::Size(720, 72));
}

TEST_F(MissionsReaderTest, UnknownRewardsKeepReadingOrderAndDuplicates) {
    missions_screen();
    test::remove_template("missions_weekly_available.png");
    fresh_sets();
    // Without any state template the boxes are unknown; the band (60 high) is read at 64 / 60.
    const auto at = [](int centre) { return static_cast<int>(centre * 64 / 60.0 - 20); };
    // at() turns a centre in the frame into a word's left edge in the enlarged band: 400 * 64 / 60
    // - 20 = 406.67, cut to 406. With width 42 the word's centre is 427, and 427 * 60 / 64 leads
    // back to about 400.
    ocr.answer(
        "7", std::nullopt,
        test::tsv_text(
            {test::tsv_word("30", at(400), 5, 42, 30), test::tsv_word("35", at(200), 5, 42, 30),
             test::tsv_word("25", at(400), 5, 42, 30), test::tsv_word("35", at(200), 5, 42, 30)}));
    const auto screen = full();
    ASSERT_TRUE(screen);
    const auto& r = screen->weekly_rewards;
    ASSERT_EQ(r.size(), 4u);
    std::vector<std::uint32_t> order;
    for (const auto& reward : r) {
        order.push_back(reward.milestone);
        EXPECT_EQ(reward.state, RewardState::unknown);
        EXPECT_FALSE(reward.target);
    }
    // Ordered by x alone: both 35s at 200 come first, then 30 before 25 at 400 as they were read.
    // Sorting by milestone as well, or dropping repeats, would break this.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{35, 35, 30, 25}));
    EXPECT_EQ(r[0].x, r[1].x);
    EXPECT_EQ(r[2].x, r[3].x);
}

TEST_F(MissionsReaderTest, TemplateSetsAreBuiltOnceAndMissingFilesOnlySkipTheirStep) {
    test::remove_template("missions_menu_closed.png");
    // The set must be rebuilt after the removal, or one built earlier could still hold the
    // template.
    fresh_sets();
    paste("missions_menu_closed.png", 600, 300);
    EXPECT_FALSE(entry());
    test::write_template("missions_menu_closed.png");
    EXPECT_FALSE(entry());  // added after the first read: not seen
    fresh_sets();
    // The frame has not changed since the first read; only the rebuild makes the new file count.
    EXPECT_TRUE(entry());
}

TEST_F(MissionsReaderTest, AFrameOpenCvCannotReadGivesNothing) {
    const cv::Mat colour(1280, 720, CV_8UC3, cv::Scalar(0, 0, 0));
    // The size is large enough to read and the colour image is ordinary, so it is the two-channel
    // float grey image that stops the reader; it must return nothing, not throw.
    const cv::Mat odd(1280, 720, CV_32FC2, cv::Scalar(0, 0));
    EXPECT_FALSE(read_missions_entry(colour, odd));
    EXPECT_FALSE(read_missions_screen(colour, odd, std::nullopt, ocr.engine()));
    EXPECT_FALSE(read_missions_screen(cv::Mat(), cv::Mat(), std::nullopt, ocr.engine()));
}

TEST_F(MissionsReaderTest, EntryReaderDoesNotWaitForTheFullReader) {
    paste("missions_menu_closed.png", 600, 300);
    // Held until the test ends, as a full read in progress would hold it.
    const auto held = missions_full_templates().lock();
    std::optional<MissionsScreen> screen;
    // Runs on another thread because this one owns the lock. If the entry reader ever needed the
    // full reader's set, join() would not return and the test would hang instead of failing.
    std::thread([&] { screen = entry(); }).join();
    EXPECT_TRUE(screen);
}

}  // namespace
}  // namespace corvane::missions

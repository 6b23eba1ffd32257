// The event-missions observer over drawn 720 x 1280 screens: the menu case with its badge, the
// events screen's landmarks and selection bar in template and model mode, the medal counter, and
// the take-over of a poisoned template lock.

#include "game_controls/event_missions.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "game_controls/event_missions_templates.hpp"
#include "missions/detector_lock.hpp"
#include "support/event_screens.hpp"
#include "support/fake_browser_ocr.hpp"
#include "support/screen_templates.hpp"
#include "support/templates_folder.hpp"
#include "support/test_frames.hpp"
#include "vision/region_tests.hpp"
#include "vision/scale_cache.hpp"
#include "vision/template_match.hpp"

namespace corvane::game_controls {
namespace {

using common::Bounds;
using game_state::EventMissionsScreen;
using missions::MissionsScreen;
using vision::ModelDetection;

// Draws small frames, runs the observer on their colour and grey images, and checks which parts of
// the events state come back. The missions hint steers the first step: a closed menu ends the
// observation, an open one leads to the search for the menu entry, and no hint goes straight to
// the events screen. Detections, when given, stand in for some of the templates. The fixture
// shares its template folder and caches with other tests, so template changes are followed by a
// reset and undone afterwards.
MissionsScreen menu_hint(bool open) {
    MissionsScreen screen;
    screen.menu = common::Target{Bounds{640, 20, 60, 40}, 0.9};
    screen.menu_open = open;
    return screen;
}

// Wraps the list into a set optional, which puts the observer in model mode; std::nullopt in its
// place means template mode.
missions::Detections event_boxes(std::vector<ModelDetection> list) {
    return missions::Detections{std::move(list)};
}

ModelDetection event_box(std::string label, const Bounds& box, float score = 0.8f) {
    return ModelDetection{std::move(label), score, box.x, box.y, box.width, box.height};
}

// Gives the whole state as one text, so that two screens can be compared field by field in a
// single check and a failure shows what was seen.
std::string screen_text(const std::optional<EventMissionsScreen>& screen) {
    return screen ? json::to_compact_text(game_state::event_missions_screen_json(*screen)) : "none";
}

class EventMissionsTest : public ::testing::Test {
public:
    void SetUp() override {
        (void)test::templates_folder();
        test::write_event_templates();
        fresh();
    }
    // Puts back the templates a test has removed, since the folder outlives the fixture.
    void TearDown() override {
        test::write_event_templates();
        fresh();
    }

    // Forgets loaded templates and remembered scales, so the next observation starts from the
    // files on disk.
    static void fresh() {
        event_missions_templates().reset_for_tests();
        vision::testing::reset_shared_scale_table();
    }
    // The reset must follow the removal, or a template already loaded could still be matched.
    static void without(std::string_view name) {
        test::remove_template(name);
        fresh();
    }

    // By default there is no menu hint and no model, which leaves template matching on the events
    // screen.
    std::optional<EventMissionsScreen> observe(
        const std::optional<MissionsScreen>& hint = std::nullopt,
        const missions::Detections& detections = std::nullopt) {
        return observe_event_missions(frame.colour(), frame.grey(), hint, detections,
                                      ocr->engine());
    }

    // Returns the bounds of what was pasted, so a test can compare them with the match.
    Bounds paste(std::string_view name, int x, int y) {
        return test::paste_event(frame, name, x, y);
    }

    // Tests over several cases assign a new frame for each, so nothing drawn for one is left in
    // the next.
    test::ScreenFrame frame{720, 1280};
    // Held by pointer so that a case can swap in a new fake with no answers and no recorded calls.
    std::unique_ptr<test::FakeBrowserOcr> ocr = std::make_unique<test::FakeBrowserOcr>();
};

TEST_F(EventMissionsTest, FramesBelowTheMinimumAreNotSearched) {
    // Each size is one pixel short in one direction, 199 against a width of 200 and 299 against a
    // height of 300, with the other side large enough.
    for (const cv::Size size : {cv::Size(199, 1280), cv::Size(720, 299)}) {
        SCOPED_TRACE(::testing::PrintToString(size));
        frame = test::ScreenFrame(size.width, size.height);
        vision::reset_match_call_counts();
        EXPECT_FALSE(observe(menu_hint(true)));
        const auto counts = vision::match_call_counts();
        // An empty answer could also come from a search that found nothing; the zero counts show
        // that no matching took place.
        EXPECT_EQ(counts.full_size + counts.half_size, 0u);
    }
}

TEST_F(EventMissionsTest, MenuClosedWithItsButtonShowingGivesNothingUnsearched) {
    // The star and a full events screen are both drawn, so the empty answer comes from the
    // closed-menu hint and not from a lack of matches.
    paste("event_menu_star.png", 560, 120);
    test::draw_events_screen(frame);
    vision::reset_match_call_counts();
    EXPECT_FALSE(observe(menu_hint(false)));
    const auto counts = vision::match_call_counts();
    EXPECT_EQ(counts.full_size + counts.half_size, 0u);
}

TEST_F(EventMissionsTest, OpenMenuGivesTheEntryAndNothingElse) {
    const Bounds star = paste("event_menu_star.png", 560, 120);
    frame.strict_badge(630, 125);
    const auto screen = observe(menu_hint(true));
    ASSERT_TRUE(screen) << screen_text(screen);
    ASSERT_TRUE(screen->entry);
    EXPECT_EQ(screen->entry->bounds, star);
    EXPECT_GE(screen->entry->confidence, 0.94);
    EXPECT_TRUE(screen->notification);
    // Clears the two fields expected to be set and compares the rest with a default screen, so a
    // stray value in another field fails as well.
    EventMissionsScreen rest = *screen;
    rest.entry.reset();
    rest.notification = false;
    EXPECT_EQ(screen_text(rest), screen_text(EventMissionsScreen{}));
}

TEST_F(EventMissionsTest, EntryBadgeIsTheStrictScanOfTheClippedArea) {
    struct Case {
        std::string what;
        int star_x;
        std::function<void(test::ScreenFrame&)> draw;
        bool notification;
    };
    // The third case has a dot in the badge's place but no glyph in it, which is not enough. The
    // last puts the star near the frame's edge, where the badge area is cut off and the badge lies
    // to the left.
    const std::vector<Case> cases = {
        {"strict badge", 560, [](test::ScreenFrame& f) { f.strict_badge(630, 125); }, true},
        {"no badge", 560, [](test::ScreenFrame&) {}, false},
        {"a dot without glyph", 560, [](test::ScreenFrame& f) { f.badge_dot(630, 125, 8); }, false},
        {"star at the right edge, badge on its left", 660,
         [](test::ScreenFrame& f) { f.strict_badge(645, 125); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        frame = test::ScreenFrame(720, 1280);
        paste("event_menu_star.png", c.star_x, 120);
        c.draw(frame);
        const auto screen = observe(menu_hint(true));
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->notification, c.notification);
    }
}

TEST_F(EventMissionsTest, EntryOnlyInsideTheUpperRightArea) {
    // One star lies too far left and the other too low; both are drawn exactly like the one that
    // is accepted elsewhere.
    for (const cv::Point at : {cv::Point(330, 120), cv::Point(560, 400)}) {
        SCOPED_TRACE(::testing::PrintToString(at));
        frame = test::ScreenFrame(720, 1280);
        paste("event_menu_star.png", at.x, at.y);
        EXPECT_FALSE(observe(menu_hint(true)));
    }
    frame = test::ScreenFrame(720, 1280);
    paste("event_menu_star.png", 560, 120);
    // The star is still drawn at a valid place, so the miss is due to the missing template.
    without("event_menu_star.png");
    EXPECT_FALSE(observe(menu_hint(true)));
    // Model mode: the detection's box and score, no template needed.
    const Bounds box{560, 120, 60, 60};
    // The score of 0.77 passes through as the entry's confidence, compared as a float because the
    // model's scores are floats.
    const auto screen =
        observe(menu_hint(true), event_boxes({event_box("event_entry", box, 0.77f)}));
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->entry);
    EXPECT_EQ(screen->entry->bounds, box);
    EXPECT_FLOAT_EQ(static_cast<float>(screen->entry->confidence), 0.77f);
    // The area limit holds for model boxes too: x 200 is refused at the same height where x 560
    // was accepted.
    EXPECT_FALSE(
        observe(menu_hint(true), event_boxes({event_box("event_entry", {200, 120, 60, 60})})));
}

TEST_F(EventMissionsTest, EventsScreenLandmarks) {
    struct Case {
        std::string what;
        std::function<void(EventMissionsTest&)> draw;
        missions::Detections detections;
        bool found;
    };
    // The three landmarks at their valid places; the cases below move or leave out one at a time.
    const auto heading = [](EventMissionsTest& t) { t.paste("event_heading.png", 200, 100); };
    const auto tab = [](EventMissionsTest& t) { t.paste("event_missions_tab.png", 200, 240); };
    const auto ret = [](EventMissionsTest& t) { t.paste("missions_return.png", 300, 1150); };
    const std::vector<Case> cases = {
        {"all three", [&](EventMissionsTest& t) { heading(t), tab(t), ret(t); }, std::nullopt,
         true},
        {"heading below the top quarter",
         [&](EventMissionsTest& t) {
             // A quarter of 1280 is 320, so a heading at 330 is just too low. The tab moves down
             // with it to stay beneath the heading.
             t.paste("event_heading.png", 200, 330);
             t.paste("event_missions_tab.png", 200, 420);
             ret(t);
         },
         std::nullopt, false},
        {"tab level with the heading",
         [&](EventMissionsTest& t) {
             heading(t);
             // The tab starts at the heading's own height, 100, and only moves to the right; a tab
             // has to lie below the heading.
             t.paste("event_missions_tab.png", 540, 100);
             ret(t);
         },
         std::nullopt, false},
        {"tab outside its area",
         [&](EventMissionsTest& t) {
             heading(t);
             // Still below the heading, but too far down the screen to count as the tab.
             t.paste("event_missions_tab.png", 200, 530);
             ret(t);
         },
         std::nullopt, false},
        {"return above the bottom third",
         [&](EventMissionsTest& t) {
             heading(t), tab(t);
             // The bottom third starts near row 853, so a button at 780 is too high.
             t.paste("missions_return.png", 300, 780);
         },
         std::nullopt, false},
        {"empty viewport", [&](EventMissionsTest& t) { heading(t); },
         event_boxes({event_box("event_missions_tab", {200, 300, 160, 220}),
                      event_box("return_to_game", {300, 900, 120, 60})}),
         false},
        {"no tab", [&](EventMissionsTest& t) { heading(t), ret(t); }, std::nullopt, false},
        {"no return", [&](EventMissionsTest& t) { heading(t), tab(t); }, std::nullopt, false},
        {"model boxes for the tab and the return", [&](EventMissionsTest& t) { heading(t); },
         event_boxes({event_box("event_missions_tab", {200, 240, 160, 40}),
                      event_box("return_to_game", {300, 1150, 120, 60})}),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        frame = test::ScreenFrame(720, 1280);
        c.draw(*this);
        // No hint is passed, so the menu steps play no part in the outcome.
        const auto screen = observe(std::nullopt, c.detections);
        EXPECT_EQ(screen.has_value(), c.found) << screen_text(screen);
        if (screen) {
            EXPECT_TRUE(screen->in_events);
            ASSERT_TRUE(screen->missions_tab);
            ASSERT_TRUE(screen->return_to_game);
            // The same boxes are expected from templates and from the model, so both modes must
            // agree on position and size.
            EXPECT_EQ(screen->missions_tab->bounds, (Bounds{200, 240, 160, 40}));
            EXPECT_EQ(screen->return_to_game->bounds, (Bounds{300, 1150, 120, 60}));
        }
    }
}

TEST_F(EventMissionsTest, EachLandmarkTemplateIsNeeded) {
    for (const std::string_view name :
         {"event_heading.png", "event_missions_tab.png", "missions_return.png"}) {
        SCOPED_TRACE(name);
        frame = test::ScreenFrame(720, 1280);
        test::draw_events_screen(frame);
        // Checked before each removal, so that the miss afterwards can be put down to the template
        // just removed.
        ASSERT_TRUE(observe());
        without(name);
        EXPECT_FALSE(observe());
        // Restores the full set, so the next round again lacks one template and not two.
        test::write_event_templates();
        fresh();
    }
    // The model's boxes stand in for the tab and the return, never for the heading.
    frame = test::ScreenFrame(720, 1280);
    test::draw_events_screen(frame);
    without("event_missions_tab.png");
    without("missions_return.png");
    // Two different scores, so that a mix-up between the tab and the return button would be
    // noticed.
    const auto boxes = event_boxes({event_box("event_missions_tab", {200, 240, 160, 40}, 0.7f),
                                    event_box("return_to_game", {300, 1150, 120, 60}, 0.6f)});
    const auto screen = observe(std::nullopt, boxes);
    ASSERT_TRUE(screen);
    EXPECT_FLOAT_EQ(static_cast<float>(screen->missions_tab->confidence), 0.7f);
    EXPECT_FLOAT_EQ(static_cast<float>(screen->return_to_game->confidence), 0.6f);
    // The heading is still drawn and both boxes are still given, yet without its template the
    // screen is not recognised.
    without("event_heading.png");
    EXPECT_FALSE(observe(std::nullopt, boxes));
}

TEST_F(EventMissionsTest, SelectedTabGivesTheListArea) {
    test::draw_events_screen(frame);
    const auto screen = observe();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->in_events);
    EXPECT_TRUE(screen->missions_selected);
    // The tab ends at row 280 and the list starts 40 rows below, at 320. The return button starts
    // at 1150 and the list ends 40 rows above, at 1110, which gives the height 790.
    EXPECT_EQ(screen->viewport, (Bounds{0, 320, 720, 790}));
    EXPECT_FALSE(screen->entry);
    EXPECT_FALSE(screen->notification);
    EXPECT_TRUE(screen->quests.empty());
    // The layout is the fingerprint of the grey image over the same list area.
    EXPECT_EQ(screen->layout, vision::region_fingerprint(frame.grey(), Bounds{0, 320, 720, 790}));
}

// The threshold includes its limit: 1560 of 2080 blue pixels select the tab and 1559 do not.
TEST_F(EventMissionsTest, SelectionNeedsThreeQuartersOfTheStripBlue) {
    // The strip: columns 200 to 359, rows 288 to 300 (2080 pixels); 1560 is three quarters.
    for (const auto& [painted, selected] : {std::pair{1560, true}, std::pair{1559, false}}) {
        SCOPED_TRACE(painted);
        frame = test::ScreenFrame(720, 1280);
        // Drawn without the selection bar, so the only blue in the strip is what the loop below
        // paints.
        test::draw_events_screen(frame, false);
        int left = painted;
        // Fills the strip row by row until the count is used up: 1560 pixels are nine rows of 160
        // and 120 pixels of the tenth.
        for (int row = 288; row <= 300 && left > 0; ++row) {
            for (int col = 200; col <= 359 && left > 0; ++col, --left)
                frame.colour().at<cv::Vec3b>(row, col) = cv::Vec3b(200, 80, 80);
        }
        // Blue just outside the strip counts for nothing.
        cv::rectangle(frame.colour(), cv::Rect(200, 301, 160, 4), test::event_selection_blue, -1);
        // Right of the strip, at its full height of 13 rows. If these columns or the rows below
        // were counted, 1559 painted pixels would no longer fall short.
        cv::rectangle(frame.colour(), cv::Rect(360, 288, 4, 13), test::event_selection_blue, -1);
        const auto screen = observe();
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->missions_selected, selected);
    }
}

TEST_F(EventMissionsTest, BlueRule) {
    struct Case {
        int b, g, r;
        bool blue;
    };
    // Pairs on both sides of each limit. Blue 131 passes and 130 fails; green 56 passes, while 55
    // and 160 fail; beside blue 131, red 100 passes and 101 fails.
    for (const auto& c :
         {Case{131, 56, 56, true}, Case{130, 56, 56, false}, Case{200, 55, 80, false},
          Case{200, 160, 80, false}, Case{200, 80, 80, true}, Case{131, 56, 100, true},
          Case{131, 56, 101, false}}) {
        SCOPED_TRACE(::testing::Message() << c.b << "," << c.g << "," << c.r);
        EXPECT_EQ(selection_blue(c.b, c.g, c.r), c.blue);
    }
}

TEST_F(EventMissionsTest, TabNotSelectedGivesNoListArea) {
    test::draw_events_screen(frame, false);
    const auto screen = observe();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->in_events);
    EXPECT_FALSE(screen->missions_selected);
    EXPECT_TRUE(screen->missions_tab);
    EXPECT_TRUE(screen->return_to_game);
    // No list area is given out for an unselected tab, so a scroll has nothing to act on.
    EXPECT_FALSE(screen->viewport);
    EXPECT_TRUE(screen->quests.empty());
    // The layout is still taken, over the area the list would have, so it does not depend on the
    // selection.
    EXPECT_EQ(screen->layout, vision::region_fingerprint(frame.grey(), Bounds{0, 320, 720, 790}));
    // No medal icon is drawn here and the tab is not selected, so there is nothing to read.
    EXPECT_EQ(ocr->call_count(), 0u);
}

TEST_F(EventMissionsTest, MedalCounter) {
    struct Case {
        std::string what;
        // An empty reply also means that no answer is set up in the fake.
        std::optional<common::Result<std::string>> reply;  // none: no OCR call expected
        std::function<void(EventMissionsTest&)> draw;
        int icon_x;
        std::optional<std::uint64_t> medals;
        std::optional<std::string> display;
    };
    // Builds an OCR reply in the tab-separated form from word rows, each holding a text and its
    // box.
    const auto words = [](std::vector<std::string> rows) {
        return common::Result<std::string>(test::tsv_text(rows));
    };
    // Pastes the zero glyph and then white single pixels in row 95 at columns 680, 684, 688 and so
    // on. Four are accepted as noise; a fifth means that more than a lone zero may be there, and
    // the count is left unset.
    const auto zero_and_dots = [](int dots) {
        return [dots](EventMissionsTest& t) {
            t.paste("event_medal_zero.png", 640, 93);
            for (int i = 0; i < dots; ++i)
                t.frame.colour().at<cv::Vec3b>(95, 680 + 4 * i) = cv::Vec3b(255, 255, 255);
        };
    };
    const auto nothing = [](EventMissionsTest&) {};
    // The fragments "12," and "345" join to 12,345. A count of 1,000,000,001 is above the limit,
    // so the number is dropped while its text is kept for display. A zero found by its glyph has a
    // number but no display text, as the text comes from OCR.
    const std::vector<Case> cases = {
        {"comma split over two words",
         words({test::tsv_word("12,", 10, 10, 40, 40), test::tsv_word("345", 60, 10, 60, 40)}),
         nothing, 600, 12345, "12,345"},
        {"the most", words({test::tsv_word("1,000,000,000", 0, 10, 160, 40)}), nothing, 600,
         1'000'000'000, "1,000,000,000"},
        {"one more than the most", words({test::tsv_word("1,000,000,001", 0, 10, 160, 40)}),
         nothing, 600, std::nullopt, "1,000,000,001"},
        {"lone zero, four bright pixels beside", words({}), zero_and_dots(4), 600, 0, std::nullopt},
        {"zero glyph, five bright pixels beside", words({}), zero_and_dots(5), 600, std::nullopt,
         std::nullopt},
        {"OCR failure", common::Result<std::string>(common::fail("ocr down")), nothing, 600,
         std::nullopt, std::nullopt},
        {"icon at the right edge", std::nullopt, nothing, 690, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        frame = test::ScreenFrame(720, 1280);
        // A new fake for each case, so the number of calls checked below belongs to this case
        // alone.
        ocr = std::make_unique<test::FakeBrowserOcr>();
        test::draw_events_screen(frame, false);
        paste("event_medal_icon.png", c.icon_x, 90);
        c.draw(*this);
        if (c.reply)
            ocr->answer("7", cv::Size(171, 64), *c.reply);
        const auto screen = observe();
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->medals, c.medals);
        EXPECT_EQ(screen->medal_display, c.display);
        const auto calls = ocr->calls();
        // An icon at x 690 leaves too little room beside it for the counter, so no OCR call is
        // made; the other cases make exactly one.
        ASSERT_EQ(calls.size(), c.reply ? 1u : 0u);
        if (c.reply) {
            EXPECT_EQ(calls[0].mode, "7");
            EXPECT_EQ(calls[0].size, cv::Size(171, 64));
        }
    }
}

TEST_F(EventMissionsTest, APoisonedTemplateLockIsTakenOver) {
    // The warning's state is shared by the process, so it is reset to let this test see the
    // warning whatever ran before.
    missions::testing::reset_poison_warning();
    common::LogCapture log;
    test::draw_events_screen(frame);
    // Makes the next template read throw in the middle of an observation, which is what leaves the
    // lock poisoned.
    event_missions_templates().fail_next_read_for_tests();
    EXPECT_THROW(observe(), std::runtime_error);
    // The second observation must take the lock over and give the full result, with the warning
    // logged once.
    const auto screen = observe();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->in_events);
    EXPECT_EQ(log.count(common::LogLevel::warn, "app_lib::missions",
                        "A shared screen detector lock was poisoned; recovering and continuing"),
              1u);
}

TEST_F(EventMissionsTest, ImageDataThatOpenCvRefusesGivesNothing) {
    test::draw_events_screen(frame);
    cv::Mat grey_float;
    // Same picture, but as 32-bit floats instead of bytes, while the colour image stays valid.
    frame.grey().convertTo(grey_float, CV_32F);
    std::optional<EventMissionsScreen> refused;
    // The refusal must end as an empty result and not as an exception, unlike the failed template
    // read in the test before.
    EXPECT_NO_THROW(refused = observe_event_missions(frame.colour(), grey_float, std::nullopt,
                                                     std::nullopt, ocr->engine()));
    EXPECT_FALSE(refused);
    // The next observation reads the screen (the templates' scale hints from the refused frame
    // are forgotten first, since a miss holds back a template's full sweep for a while).
    fresh();
    const auto screen = observe();
    EXPECT_TRUE(screen) << screen_text(screen);
}

}  // namespace
}  // namespace corvane::game_controls

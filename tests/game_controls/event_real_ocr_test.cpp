// The events screen's quest rows drawn with OpenCV and read by the real Tesseract through the OCR
// helper: keys, tiers and a claim's medals.

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "game_controls/event_missions.hpp"
#include "game_controls/event_missions_templates.hpp"
#include "support/event_screens.hpp"
#include "support/real_ocr.hpp"
#include "support/screen_templates.hpp"
#include "support/templates_folder.hpp"
#include "support/test_frames.hpp"
#include "test_paths.hpp"
#include "vision/scale_cache.hpp"

namespace corvane::game_controls {
namespace {

// Draws near-white strokes two pixels thick with the text's bottom-left corner at (x, baseline),
// so y is the line the letters stand on and not their top. The keys keep the scale of 1.2, while
// the tiers and the digits pass a smaller one.
void light_text(test::ScreenFrame& frame, const char* text, int x, int baseline,
                double scale = 1.2) {
    cv::putText(frame.colour(), text, {x, baseline}, cv::FONT_HERSHEY_SIMPLEX, scale,
                cv::Scalar(235, 235, 235), 2);
}

TEST(EventRealOcr, KeysTiersAndMedalsOfTwoRows) {
    test::use_built_ocr_helper(CORVANE_EXECUTABLE, CORVANE_BUILT_OCR_DIR);
    (void)test::templates_folder();
    test::write_event_templates();
    // The templates and the scale table are shared by the tests of one process, so both are reset
    // after the images are written and before the first observe.
    event_missions_templates().reset_for_tests();
    vision::testing::reset_shared_scale_table();

    test::ScreenFrame frame(720, 1280);
    test::draw_events_screen(frame);
    // Row (20, 400, 680, 200): key area (40, 420, 520, 100), tier area (600, 400, 100, 60); the
    // claim word at (400, 530), its medal at (540, 535), the digits between them.
    light_text(frame, "Defeat 200 enemies", 50, 475);
    // Starts at x 612 with its baseline at 445, inside the tier area, which spans x 600 to 700 and
    // y 400 to 460.
    light_text(frame, "2/3", 612, 445, 1.0);
    test::paste_event(frame, "event_claim_word.png", 400, 530);
    test::paste_event(frame, "event_claim_medal.png", 540, 535);
    light_text(frame, "50", 484, 562, 0.9);
    // Row (20, 650, 680, 200).
    light_text(frame, "Open 3 chests", 50, 725);
    light_text(frame, "1/3", 612, 695, 1.0);
    test::draw_row_outline(frame.colour(), common::Bounds{20, 400, 680, 200});
    test::draw_row_outline(frame.colour(), common::Bounds{20, 650, 680, 200});

    const auto screen = observe_event_missions(frame.colour(), frame.grey(), std::nullopt,
                                               std::nullopt, test::run_ocr_patiently);
    ASSERT_TRUE(screen);
    // An assertion, since the lines below index both quests; on a mismatch it prints the screen as
    // JSON, which shows what was read.
    ASSERT_EQ(screen->quests.size(), 2u)
        << json::to_compact_text(game_state::event_missions_screen_json(*screen));
    EXPECT_EQ(screen->quests[0].key, "Defeat 200 enemies");
    EXPECT_EQ(screen->quests[0].tier, 2u);
    EXPECT_EQ(screen->quests[0].tiers, 3u);
    ASSERT_TRUE(screen->quests[0].claim);
    EXPECT_EQ(screen->quests[0].claim->medals, 50u);
    EXPECT_EQ(screen->quests[1].key, "Open 3 chests");
    EXPECT_EQ(screen->quests[1].tier, 1u);
    // No claim word or medal is drawn in this row.
    EXPECT_FALSE(screen->quests[1].claim);
    event_missions_templates().reset_for_tests();
}

}  // namespace
}  // namespace corvane::game_controls

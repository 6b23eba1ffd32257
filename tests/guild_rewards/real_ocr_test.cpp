// The guild's contribution band drawn with OpenCV on a composed members page and read by the real
// Tesseract through the OCR helper.

#include <tuple>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "guild_rewards/guild_reader.hpp"
#include "guild_rewards/reset_countdown.hpp"
#include "support/real_ocr.hpp"
#include "support/screen_templates.hpp"
#include "support/test_frames.hpp"
#include "test_paths.hpp"
#include "vision/scale_cache.hpp"

namespace corvane::guild_rewards {
namespace {

TEST(GuildRealOcr, ContributionFromTheMembersBand) {
    test::use_built_ocr_helper(CORVANE_EXECUTABLE, CORVANE_BUILT_OCR_DIR);
    for (const auto& file : guild_template_files)
        test::write_template(file.name);
    guild_templates_a().reset_for_tests();
    vision::testing::reset_shared_scale_table();

    test::ScreenFrame frame(720, 1600);
    for (const auto& [name, x, y] :
         {std::tuple{"guild_heading.png", 300, 50}, std::tuple{"guild_members_tab.png", 100, 200},
          std::tuple{"guild_chat_tab.png", 500, 200}, std::tuple{"missions_return.png", 300, 1450},
          std::tuple{"guild_members_heading.png", 300, 800}}) {
        frame.paste(test::template_texture(name), 720, x, y);
    }
    // Light text about 64 pixels high in the band above the members heading (y 560 to 800).
    cv::putText(frame.colour(), "Contribution: 250", {30, 700}, cv::FONT_HERSHEY_SIMPLEX, 2.0,
                cv::Scalar(235, 235, 235), 5);
    const auto screen = read_guild_screen(frame.colour(), frame.grey(), std::nullopt, std::nullopt,
                                          test::run_ocr_patiently);
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->members_selected);
    EXPECT_EQ(screen->contribution, 250u);
}

TEST(GuildRealOcr, ResetCountdownFromItsStrip) {
    test::use_built_ocr_helper(CORVANE_EXECUTABLE, CORVANE_BUILT_OCR_DIR);
    // Light text about 40 pixels high on a dark 1080 x 90 strip.
    cv::Mat grey(90, 1080, CV_8UC1, cv::Scalar(30));
    cv::putText(grey, "Reset in 2d 3h", {40, 65}, cv::FONT_HERSHEY_SIMPLEX, 1.7, cv::Scalar(235),
                3);
    EXPECT_EQ(ocr_region_words(grey, common::Bounds{0, 0, 1080, 90}, test::run_ocr_patiently),
              183'600u);
}

}  // namespace
}  // namespace corvane::guild_rewards

/*
 * Checks the parsing of activity manager output and the unlock swipe's arithmetic on fixed strings
 * and numbers, so no device or fake program is needed. Two tests cover the launch component, first
 * as the plain search and then bound to one package with a default activity; the others cover
 * error detection and the swipe points.
 */
#include "adb/app_control_parse.hpp"

#include <gtest/gtest.h>

namespace corvane::adb {
namespace {

TEST(LaunchComponent, FirstSlashLineThatIsNotThePriorityLine) {
    struct Case {
        const char* output;
        const char* component;  // nullptr: none
    } cases[] = {
        {"priority=0 preferredOrder=0 match=0x108000\ncom.example.game/.MainActivity",
         "com.example.game/.MainActivity"},
        {"  com.example.game/.MainActivity  \r\n", "com.example.game/.MainActivity"},
        // Only the first qualifying line counts, even when it is not the package's own.
        {"No activity found\nother.app/.A\ncom.example.game/.Main", "other.app/.A"},
        {"priority=0 preferredOrder=0 match=0x108000 /x", nullptr},
        {"No activity found", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto found = launch_component(c.output);
        if (c.component == nullptr)
            EXPECT_FALSE(found.has_value()) << c.output;
        else
            EXPECT_EQ(found.value_or("<none>"), c.component) << c.output;
    }
}

TEST(LaunchComponent, GlesPathTakesOnlyThePackagesOwnLine) {
    const std::string package = "com.example.game";
    // The foreign component comes first on purpose of the check: it must be skipped here, while
    // launch_component would take it. The blanks around the package's own line are trimmed.
    EXPECT_EQ(gles_launch_component("priority=0\nother.app/.A\n com.example.game/.Main ", package),
              "com.example.game/.Main");
    // Without a line of its own the package is joined with Unity's player activity, so this
    // variant still returns a component for empty output.
    EXPECT_EQ(gles_launch_component("", package),
              "com.example.game/com.unity3d.player.UnityPlayerActivity");
    // "com.example.gamex/..." is another package.
    EXPECT_EQ(gles_launch_component("com.example.gamex/.Main", package),
              "com.example.game/com.unity3d.player.UnityPlayerActivity");
}

TEST(RunReportsError, EitherStreamAnyCase) {
    EXPECT_TRUE(run_reports_error("Error: Activity class does not exist.", ""));
    // The same kind of message on the second stream alone must count too.
    EXPECT_TRUE(
        run_reports_error("", "Error: Activity class {com.example.game/.Main} does not exist."));
    EXPECT_TRUE(run_reports_error("ERROR", ""));
    EXPECT_FALSE(run_reports_error("Starting: Intent { cmp=com.example.game/.Main }", ""));
    EXPECT_FALSE(run_reports_error("", ""));
}

TEST(UnlockSwipe, MiddleOfTheDisplayTruncated) {
    // The swipe runs at half the width from 80 to 20 percent of the height, fractions dropped: a
    // height of 2401 gives 1920.8 and 480.2, so 1920 and 480. In the last row four times the
    // height exceeds 32 bits, so the calculation must not overflow on the way, and a 1 by 1
    // display collapses to zeros.
    struct Case {
        std::int32_t width, height, x, y_from, y_to;
    } cases[] = {
        {1080, 2400, 540, 1920, 480},
        {1081, 2401, 540, 1920, 480},
        {720, 1280, 360, 1024, 256},
        {1, 1, 0, 0, 0},
        {2147483647, 2147483647, 1073741823, 1717986917, 429496729},
    };
    for (const auto& c : cases) {
        const UnlockSwipe swipe = unlock_swipe(c.width, c.height);
        EXPECT_EQ(swipe.x, c.x) << c.width;
        EXPECT_EQ(swipe.y_from, c.y_from) << c.height;
        EXPECT_EQ(swipe.y_to, c.y_to) << c.height;
    }
}

}  // namespace
}  // namespace corvane::adb

/*
 * Runs the two screen commands, size and frame, through the dispatcher against a scripted adb and
 * checks the exact replies. Each case builds a fresh fixture, stores the device, adds rules for
 * the adb calls it expects and then asks for the reply. Whatever goes wrong underneath, the page
 * gets one fixed error text per command; the details stay out of the reply. The adb journal and
 * the log show how many attempts were made and who reported them.
 */
#include "commands/screen_commands.hpp"

#include <gtest/gtest.h>

#include "capture_frames.hpp"
#include "commands/device_fixture.hpp"
#include "common/base64.hpp"

namespace corvane::commands {
namespace {

using common::LogLevel;
using testing::DeviceFixture;

constexpr const char* unavailable = R"({"error":"Screen info unavailable","ok":false})";

TEST(ScreenInfoCommand, RepliesWithTheLastListedSizeOrTheOneFailureText) {
    // When several sizes are listed the last wins, so an override of 720x1280 replaces the
    // physical 1080x2400. A bare "1080x2400" is enough, but a third part, as in "1080x2400x1",
    // spoils it. The height 2147483648 is one more than a signed 32-bit integer holds. The last
    // row prints a good size but exits with 1, and that alone makes it fail.
    const struct {
        const char* output;
        int exit;
        const char* reply;
    } cases[] = {
        {"Physical size: 1080x2400\n", 0, R"({"height":2400,"ok":true,"width":1080})"},
        {"Physical size: 1080x2400\nOverride size: 720x1280\n", 0,
         R"({"height":1280,"ok":true,"width":720})"},
        {"1080x2400", 0, R"({"height":2400,"ok":true,"width":1080})"},
        {"1080x2400x1", 0, unavailable},
        {"", 0, unavailable},
        {"Physical size: 1080xabc", 0, unavailable},
        {"Physical size: 1080x2147483648", 0, unavailable},
        {"Physical size: 1080x2400", 1, unavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        DeviceFixture world;
        world.set("adb_device", "ABC123");
        world.set("dry_run", true);  // changes nothing here
        world.adb.add_rule({"-s", "ABC123", "shell", "wm", "size"},
                           {{"stdout", c.output}, {"exit", c.exit}});
        EXPECT_EQ(world.reply("get_screen_info"), c.reply);
        EXPECT_EQ(world.journal(), std::vector<std::string>{"-s ABC123 shell wm size"});
    }
}

TEST(ScreenFrameCommand, RepliesWithTheCompletePngInBase64) {
    const std::string png = test::PngBuilder::image(1080, 2400).bytes();
    // The second output has a linker warning ahead of the image, and the reply must leave it out.
    for (const std::string& printed : {png, "WARNING: linker: junk\n" + png}) {
        DeviceFixture world;
        world.set("adb_device", "ABC123");
        world.set("dry_run", true);
        world.adb.add_rule({"-s", "ABC123", "exec-out", "screencap", "-p"},
                           {{"stdout_file", world.adb.write_file("screen.bin", printed).string()}});
        const auto reply = world.call("get_screen_frame");
        ASSERT_TRUE(reply) << reply.error();
        ASSERT_EQ(reply->size(), 3u) << *reply;
        EXPECT_EQ((*reply)["ok"], true);
        EXPECT_EQ((*reply)["format"], "png");
        const auto decoded = common::decode_base64_strict((*reply)["frame"].get<std::string>());
        ASSERT_TRUE(decoded) << decoded.error();
        // A plain comparison inside EXPECT_TRUE keeps the image bytes out of the message when it
        // fails.
        EXPECT_TRUE(std::string(decoded->begin(), decoded->end()) == png);
    }
}

TEST(ScreenFrameCommand, BothAttemptsFailingGiveTheFixedTextAndOnlyTheLinksWarning) {
    DeviceFixture world;
    world.set("adb_device", "ABC123");
    world.adb.add_rule({"-s", "ABC123", "exec-out", "screencap", "-p"},
                       {{"stderr", "error: closed"}, {"exit", 1}});
    // The second attempt exits normally but prints no PNG, so a zero exit code is not enough to
    // count as a capture.
    world.adb.add_rule({"-s", "ABC123", "shell", "-T", "screencap", "-p"}, {{"stdout", "junk"}});
    EXPECT_EQ(world.reply("get_screen_frame"), R"({"error":"Screen capture failed","ok":false})");
    const auto lines = world.log.lines_of("app_lib::adb");
    // Two attempts fail but one warning is logged, under the adb target; the command adds no line
    // of its own.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::warn);
    EXPECT_TRUE(world.log.lines_of("app_lib::commands").empty());
    EXPECT_EQ(world.journal().size(), 2u);
}

}  // namespace
}  // namespace corvane::commands

// The simulated device of fake_adb: screens served byte for byte, taps that move between screens,
// the other device answers and absence, read through the device link's real client code.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "adb/app_control.hpp"
#include "adb/app_state.hpp"
#include "adb/app_state_parse.hpp"
#include "adb/browser_tasks.hpp"
#include "adb/capture_fallback.hpp"
#include "adb/devices.hpp"
#include "adb/input_commands.hpp"
#include "adb/input_coordinator.hpp"
#include "adb/raw_capture.hpp"
#include "adb/save_transfer.hpp"
#include "adb/screen_capture.hpp"
#include "adb/ui_snapshot.hpp"
#include "common/clock.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/fake_adb/run_fake.hpp"
#include "support/fake_adb/simulated_device.hpp"
#include "support/temp_dir.hpp"

namespace corvane::test {
namespace {

using Args = std::vector<std::string>;

// The package a device reports when nothing else was set: tests that never call set_foreground
// expect it, and the app's package falls back to it when set_app leaves it out.
constexpr const char* game = "com.TechTreeGames.TheTower";

// Every pixel differs from its neighbours in every channel.
cv::Mat drawn(int width, int height, int channels, int seed = 0) {
    // A Mat takes its height first. The seed shifts the whole pattern, so screens of one size
    // drawn with seeds such as 5 and 90 differ everywhere and a capture shows which of them was
    // served.
    cv::Mat image(height, width, CV_8UC(channels));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Channels lie side by side within a row, so pixel x begins at x * channels bytes.
            auto* pixel = image.ptr<std::uint8_t>(y) + x * channels;
            // The sum is cut to 8 bits: for seed 0, x = 6, y = 1, c = 0 it is 222 + 71 + 1 = 294,
            // stored as 38. Neighbours still differ, since neither 37 nor 71 is a multiple of 256.
            for (int c = 0; c < channels; ++c)
                pixel[c] = static_cast<std::uint8_t>(seed + x * 37 + y * 71 + c * 53 + 1);
        }
    }
    return image;
}

// Size and type are compared first because cv::norm throws on images that do not match; && keeps
// it from running then. NORM_INF is the largest difference of any channel, so 0 means equal. Bytes
// that did not decode give an empty image, which fails on its size instead of throwing.
bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// What a colour decode of the served PNG should yield: three channels, the alpha dropped. An image
// that already has three channels is returned as a second header on the same pixels, not as a
// copy.
cv::Mat as_bgr(const cv::Mat& image) {
    cv::Mat bgr;
    if (image.channels() == 1)
        cv::cvtColor(image, bgr, cv::COLOR_GRAY2BGR);
    else if (image.channels() == 4)
        cv::cvtColor(image, bgr, cv::COLOR_BGRA2BGR);
    else
        bgr = image;
    return bgr;
}

// What the raw framebuffer should hold for a drawn image. The table is indexed by channel count
// and only 1, 3 and 4 are real entries. Grey and BGR images gain an alpha of 255, while a BGRA
// image keeps its own alpha and only swaps red and blue.
cv::Mat as_rgba(const cv::Mat& image) {
    const int codes[] = {0, cv::COLOR_GRAY2RGBA, 0, cv::COLOR_BGR2RGBA, cv::COLOR_BGRA2RGBA};
    cv::Mat rgba;
    cv::cvtColor(image, rgba, codes[image.channels()]);
    return rgba;
}

// IMREAD_COLOR turns whatever the PNG holds into 8-bit BGR, so results compare with as_bgr of the
// drawn image and say nothing about the file's own channel count.
cv::Mat decoded_png(const std::string& bytes) {
    const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    return cv::imdecode(data, cv::IMREAD_COLOR);
}

// The inner Mat only borrows the capture's pixels, four bytes each with no padding between rows.
// The clone gives the result its own memory, so it may outlive `raw`. The const_cast is there
// because the constructor takes a mutable pointer; the pixels are only read.
cv::Mat raw_as_mat(const adb::RawImage& raw) {
    return cv::Mat(static_cast<int>(raw.height), static_cast<int>(raw.width), CV_8UC4,
                   const_cast<std::uint8_t*>(raw.pixels().data()))
        .clone();
}

// Reduces a journal to its action names in call order, so one comparison checks which calls were
// made, how many and in what sequence.
std::vector<std::string> actions(const std::vector<DeviceCall>& calls) {
    std::vector<std::string> out;
    for (const auto& call : calls)
        out.push_back(call.action);
    return out;
}

// Each channel count gets a fresh scenario, so the journal at the end of a round holds that
// round's six calls and no others.
TEST(SimulatedDevice, ServesEachScreenAsTheDrawnPixels) {
    // These are the channel counts add_screen takes, and each needs a different conversion into
    // the two files served.
    for (const int channels : {1, 3, 4}) {
        SCOPED_TRACE(channels);
        FakeAdbScenario scenario;
        const cv::Mat image = drawn(7, 5, channels);
        scenario.device().add_screen("home", image);

        // With and without a serial: the scenario's device has to answer both forms alike.
        for (const Args& prefix : {Args{}, Args{"-s", "SIM123"}}) {
            auto png_args = prefix;
            png_args.insert(png_args.end(), {"exec-out", "screencap", "-p"});
            const auto png = run_fake(png_args);
            EXPECT_EQ(png.exit_code, 0u);
            EXPECT_TRUE(same_pixels(decoded_png(png.stdout), as_bgr(image)));
            // A device's PNG has four channels.
            const std::vector<std::uint8_t> data(png.stdout.begin(), png.stdout.end());
            // IMREAD_UNCHANGED keeps the channel count of the file itself; the colour decode above
            // would give three channels whatever was served.
            EXPECT_EQ(cv::imdecode(data, cv::IMREAD_UNCHANGED).channels(), 4);

            auto shell_args = prefix;
            shell_args.insert(shell_args.end(), {"shell", "-T", "screencap", "-p"});
            // The shell form has to give the very same bytes as exec-out, so the strings are
            // compared rather than decoded images.
            EXPECT_EQ(run_fake(shell_args).stdout, png.stdout);

            auto raw_args = prefix;
            raw_args.insert(raw_args.end(), {"exec-out", "screencap | gzip -1"});
            const auto raw = run_fake(raw_args);
            EXPECT_EQ(raw.exit_code, 0u);
            // The capture goes through the device link's own decoder, which proves that the gzip
            // stream and the header before the pixels are in the form the real client reads.
            const auto pixels = adb::decode_raw_capture(raw.stdout);
            ASSERT_TRUE(pixels.has_value()) << pixels.error().text;
            EXPECT_EQ(pixels->layout, adb::PixelLayout::rgba);
            EXPECT_TRUE(same_pixels(raw_as_mat(*pixels), as_rgba(image)));
        }
        const auto calls = scenario.device().calls();
        // Three calls for each of the two prefixes. Both ways of asking for a PNG are journaled
        // under one action, and the serial makes no difference to it.
        EXPECT_EQ(actions(calls), (Args{"screencap_png", "screencap_png", "screencap_raw",
                                        "screencap_png", "screencap_png", "screencap_raw"}));
        for (const auto& call : calls) {
            EXPECT_EQ(call.screen, "home");
            EXPECT_EQ(call.exit_code, 0);
        }
    }
}

// Follows the path of the program itself: connect, ask for the app in front, capture as PNG, then
// capture raw after the screen has changed. The journal at the end shows which adb calls those
// functions made.
TEST(SimulatedDevice, TheDeviceLinkReadsTheDevice) {
    FakeAdbScenario scenario;
    auto& device = scenario.device();
    const cv::Mat home = drawn(8, 6, 3, 5);
    const cv::Mat battle = drawn(8, 6, 3, 90);
    // "home" names its own foreground package and "battle" none, so the two foreground queries
    // below take different paths: the screen's package first, then the device's default.
    device.add_screen("home", home, "com.android.launcher3");
    device.add_screen("battle", battle);

    const auto connected = adb::connect_device("SIM123", false);
    EXPECT_EQ(connected["ok"], true) << connected.dump();
    EXPECT_EQ(connected["device"], "SIM123");
    EXPECT_EQ(adb::default_device(), "SIM123");

    EXPECT_EQ(adb::foreground_app("SIM123").package, "com.android.launcher3");
    const auto png = adb::capture_png("SIM123");
    ASSERT_TRUE(png.has_value()) << png.error();
    EXPECT_TRUE(same_pixels(decoded_png(*png), home));

    // The change goes into the state, not the scenario file, and the next fake adb process picks
    // it up from there.
    device.set_screen("battle");
    EXPECT_EQ(adb::foreground_app("SIM123").package, game);
    adb::CaptureFallbackMap fallback;
    const adb::RawCaptureContext context{fallback, *common::system_clock(), {}};
    const auto frame = adb::capture_raw_frame("SIM123", context);
    ASSERT_TRUE(frame.has_value()) << frame.error();
    // The frame holds either raw pixels or a PNG. A null pointer here would mean the capture had
    // fallen back to PNG although the raw call works.
    const auto* raw = std::get_if<adb::RawImage>(&frame->image);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->width, 8u);
    EXPECT_EQ(raw->height, 6u);
    EXPECT_TRUE(same_pixels(raw_as_mat(*raw), as_rgba(battle)));

    const auto calls = device.calls();
    // The first two entries come from connect_device and default_device. After them each
    // foreground query is followed by its capture, which puts the PNG at index 3 and the raw
    // capture at index 5.
    EXPECT_EQ(actions(calls), (Args{"devices", "devices", "foreground", "screencap_png",
                                    "foreground", "screencap_raw"}));
    // Each call records the screen that was current when it ran, so the switch made between the
    // two captures shows in the journal.
    EXPECT_EQ(calls[3].screen, "home");
    EXPECT_EQ(calls[5].screen, "battle");
}

TEST(SimulatedDevice, AFailingRawCaptureFallsBackToPng) {
    FakeAdbScenario scenario;
    const cv::Mat screen = drawn(4, 3, 3);
    scenario.device().add_screen("home", screen);
    // Only the raw capture is broken; PNG captures of the same screen keep working, and the
    // fallback depends on that.
    scenario.device().set_raw_capture_fails(true);

    // Checks the failure by itself first: exit 1, the shell's message and no output. This call
    // bypasses the device link, so it does not count towards the link's failures, yet it is the
    // first entry in the journal.
    const auto direct = run_fake({"-s", "SIM123", "exec-out", "screencap | gzip -1"});
    EXPECT_EQ(direct.exit_code, 1u);
    EXPECT_EQ(direct.stderr, "/system/bin/sh: gzip: not found\n");
    EXPECT_EQ(direct.stdout, "");

    // One map serves all four captures. The failures add up in it, and a fresh map for each
    // capture would try raw every time.
    adb::CaptureFallbackMap fallback;
    const adb::RawCaptureContext context{fallback, *common::system_clock(), {}};
    for (int i = 0; i < 4; ++i) {
        const auto frame = adb::capture_raw_frame("SIM123", context);
        ASSERT_TRUE(frame.has_value()) << frame.error();
        const auto* png = std::get_if<adb::PngImage>(&frame->image);
        ASSERT_NE(png, nullptr);
        EXPECT_TRUE(same_pixels(decoded_png(png->bytes), screen));
    }
    // Three raw failures, each answered by a PNG; then the device is captured as PNG only.
    std::vector<std::pair<std::string, int>> seen;
    // A call without a recorded exit becomes -1, so it cannot pass for one that ended with 0.
    for (const auto& call : scenario.device().calls())
        seen.emplace_back(call.action, call.exit_code.value_or(-1));
    // Eight entries: the direct call, three pairs of a failed raw capture and its PNG, and a last
    // PNG with no raw attempt before it.
    const std::vector<std::pair<std::string, int>> expected = {
        {"screencap_raw", 1}, {"screencap_raw", 1}, {"screencap_png", 0}, {"screencap_raw", 1},
        {"screencap_png", 0}, {"screencap_raw", 1}, {"screencap_png", 0}, {"screencap_png", 0}};
    EXPECT_EQ(seen, expected);
}

// Runs a table of single calls against the exact text, exit code and journal entry expected of
// each, first while the device is there and then while it is gone, and ends with the same states
// seen through the device link.
TEST(SimulatedDevice, AnswersAndAbsence) {
    FakeAdbScenario scenario;
    auto& device = scenario.device();
    device.add_screen("home", drawn(4, 3, 3));
    device.add_screen("menu", drawn(4, 3, 3, 9), "com.example.menu");
    // Some cases are meant to match neither a rule nor the device, so unmatched calls must be
    // allowed here.
    scenario.allow_unmatched_calls();

    const std::string listed =
        "List of devices attached\nSIM123\tdevice product:sim model:Simulated_Device device:sim "
        "transport_id:1\n\n";
    // The package stands before the slash and again in the activity name. No screen here but
    // "menu" names a package, so on "home" the device's default appears.
    const std::string focus =
        std::string("  mCurrentFocus=Window{5f1d2c u0 ") + game + "/" + game + ".MainActivity}\n";
    const std::string resumed = std::string("  mResumedActivity: ActivityRecord{5f1d2c u0 ") +
                                game + "/" + game + ".MainActivity t12}\n";
    const std::string absent = "error: no devices/emulators found\n";
    // `action` decides what is checked: with a value, the device must have answered and stderr
    // must match exactly; without one, the call must have been turned away as having no rule.
    struct Case {
        Args argv;
        bool present;
        std::string stdout;
        std::string stderr;
        unsigned exit_code;
        std::optional<std::string> action;  // none: not the device's call
    } cases[] = {
        {{"devices", "-l"}, true, listed, "", 0, "devices"},
        {{"devices", "-l"}, false, "List of devices attached\n\n", "", 0, "devices"},
        {{"shell", "dumpsys", "window"}, true, focus, "", 0, "foreground"},
        {{"-s", "SIM123", "shell", "dumpsys", "window"}, true, focus, "", 0, "foreground"},
        {{"shell", "input", "swipe", "1", "2", "3", "4", "300"}, true, "", "", 0, "swipe"},
        {{"-s", "SIM123", "shell", "input", "keyevent", "KEYCODE_BACK"},
         true,
         "",
         "",
         0,
         "keyevent"},
        {{"-s", "SIM123", "shell", "input", "tap", "1", "1"}, true, "", "", 0, "tap"},
        {{"shell", "dumpsys", "window"}, false, "", absent, 1, "foreground"},
        {{"-s", "SIM123", "exec-out", "screencap", "-p"}, false, "", absent, 1, "screencap_png"},
        {{"shell", "-T", "screencap", "-p"}, false, "", absent, 1, "screencap_png"},
        {{"exec-out", "screencap | gzip -1"}, false, "", absent, 1, "screencap_raw"},
        {{"shell", "input", "tap", "1", "1"}, false, "", absent, 1, "tap"},
        {{"shell", "input", "swipe", "1", "2", "3", "4"}, false, "", absent, 1, "swipe"},
        {{"shell", "input", "keyevent", "3"}, false, "", absent, 1, "keyevent"},
        {{"-s", "SIM123", "shell", "dumpsys", "activity", "activities"},
         true,
         resumed,
         "",
         0,
         "foreground"},
        {{"shell", "dumpsys", "activity", "activities"}, false, "", absent, 1, "foreground"},
        // A device that is gone refuses every call for it.
        {{"shell", "getprop", "ro.product.model"}, false, "", absent, 1, "other"},
        {{"shell", "wm", "size"}, false, "", absent, 1, "size"},
        {{"-s", "SIM123", "pull", "/sdcard/a", "/tmp/a"}, false, "", absent, 1, "pull"},
        {{"-s", "OTHER", "shell", "wm", "size"}, false, "", "", 1, std::nullopt},
        {{"connect", "10.0.0.2:5555"}, false, "", "", 1, std::nullopt},
        // Another serial, another command, a tap that is not at a point: no rule.
        {{"-s", "OTHER", "shell", "dumpsys", "window"}, true, "", "", 1, std::nullopt},
        {{"shell", "getprop", "ro.product.model"}, true, "", "", 1, std::nullopt},
        // A file the device does not have.
        {{"-s", "SIM123", "pull", "/sdcard/a", "/tmp/a"},
         true,
         "",
         "adb: error: failed to stat remote object '/sdcard/a': No such file or directory\n",
         1,
         "pull"},
        {{"shell", "input", "tap", "1"}, true, "", "", 1, std::nullopt},
        {{"shell", "input", "tap", "x", "1"}, true, "", "", 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(nlohmann::json(c.argv).dump() + (c.present ? " present" : " absent"));
        // Presence stays in the state from one case to the next, so it is set every time and the
        // cases do not depend on their order. No taps or swipes are configured, which is why the
        // screen stays "home" throughout.
        device.set_present(c.present);
        const auto out = run_fake(c.argv);
        EXPECT_EQ(out.exit_code, c.exit_code);
        EXPECT_EQ(out.stdout, c.stdout);
        // For an unmatched call only the beginning of the message is compared, as the rest depends
        // on the call.
        if (c.action)
            EXPECT_EQ(out.stderr, c.stderr);
        else
            EXPECT_EQ(out.stderr.rfind("fake adb: no rule for ", 0), 0u) << out.stderr;
        // run_fake returns the finished call's exit code, so the last journal entry belongs to the
        // call just made.
        const auto call = scenario.calls().back();
        // Stops the case before the device entry is read when the wrong side answered.
        ASSERT_EQ(call.device.has_value(), c.action.has_value());
        if (c.action) {
            EXPECT_EQ(call.rule, "device");
            EXPECT_EQ(call.device->action, *c.action);
            // An absent device still gets its entry and action in the journal, but without a
            // screen.
            EXPECT_EQ(call.device->screen,
                      c.present ? std::optional<std::string>("home") : std::nullopt);
        }
    }

    // The package of the screen in front, else the device's; the device link reads either.
    device.set_present(true);
    // Feeds the expected dump to the device link's parser, so the text compared above is also
    // known to be text the real client understands.
    EXPECT_EQ(adb::foreground_package_in_dump(focus), game);
    // "menu" has its own package, which wins over the device's. The device's package is then
    // changed before going back to "home", where no screen package hides it.
    device.set_screen("menu");
    EXPECT_EQ(adb::foreground_app("SIM123").package, "com.example.menu");
    device.set_foreground("com.example.other");
    device.set_screen("home");
    EXPECT_EQ(adb::foreground_app("SIM123").package, "com.example.other");

    // Each link function reports absence in its own way: an "error" key, a result without a value,
    // and a foreground without a package.
    device.set_present(false);
    EXPECT_TRUE(adb::connect_device("SIM123", false).contains("error"));
    EXPECT_FALSE(adb::capture_png("SIM123").has_value());
    EXPECT_EQ(adb::foreground_app("SIM123").package, std::nullopt);
}

// The device link asks the activity dump when the window dump tells nothing (here a rule makes it
// fail); the device answers that query as well, with the package of the screen in front.
TEST(SimulatedDevice, TheActivityDumpNamesTheForegroundWhenTheWindowDumpFails) {
    // The rule below repeats the window query word for word, serial included. Rules are tried
    // before the device, so that query fails while the activity query still reaches the device.
    FakeAdbScenario scenario;
    auto& device = scenario.device();
    device.add_screen("home", drawn(4, 3, 3), "com.android.launcher3");
    scenario.add_rule({"-s", "SIM123", "shell", "dumpsys", "window"},
                      {{"id", "window-dump-fails"}, {"exit", 1}, {"stderr", "dumpsys: busy\n"}});

    const auto foreground = adb::foreground_app("SIM123");
    EXPECT_EQ(foreground.package, "com.android.launcher3") << foreground.error.value_or("");
    const auto calls = scenario.calls();
    // Exactly two calls: the failed window dump and the activity dump that replaced it. The count
    // is asserted because both entries are indexed next.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].rule, "window-dump-fails");
    EXPECT_EQ(calls[1].rule, "device");
    ASSERT_TRUE(calls[1].device.has_value());
    EXPECT_EQ(calls[1].device->action, "foreground");
    EXPECT_EQ(calls[1].device->screen, "home");
}

TEST(SimulatedDevice, TapsMoveBetweenScreensByRegion) {
    // The input coordinator belongs to the process, not to this scenario, so it is reset before
    // and after the test to keep the input of one test out of another.
    adb::testing::reset_input_coordinator();
    FakeAdbScenario scenario;
    auto& device = scenario.device();
    for (const char* name : {"a", "b", "c"})
        device.add_screen(name, drawn(4, 3, 3));
    // Covers x from 10 to 29 and y from 10 to 19, since the left and top edges belong to the
    // region and x + width and y + height do not.
    device.add_tap("a", {10, 10, 20, 10}, "b");
    // Lies wholly inside the region above, so it can never win. A tap at 12,12 is in both and has
    // to lead to "b", the target of the rule added first.
    device.add_tap("a", {10, 10, 5, 5}, "c");  // behind the first rule
    // Covers only the pixels 0 and 1 in each direction, hence 1,1 moves to "c" and 2,2 does not.
    device.add_tap("*", {0, 0, 2, 2}, "c");
    device.add_tap("b", {50, 50, 10, 10}, "a");

    // `to` is the screen expected after the tap; where it equals `on`, no rule should have
    // matched.
    struct Case {
        const char* on;
        int x, y;
        const char* to;
    } cases[] = {
        {"a", 10, 10, "b"},                                        // the corner is inside
        {"a", 29, 19, "b"},                                        // the last pixel inside
        {"a", 30, 10, "a"},                                        // x + width is outside
        {"a", 10, 20, "a"},                                        // y + height is outside
        {"a", 9, 15, "a"},  {"a", 12, 12, "b"},                    // the first matching rule wins
        {"a", 0, 0, "c"},   {"b", 1, 1, "c"},   {"c", 1, 1, "c"},  // "*" on every screen
        {"a", 2, 2, "a"},   {"b", 10, 10, "b"},                    // a's rule does not apply on b
        {"b", 59, 59, "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.on) + " " + std::to_string(c.x) + "," + std::to_string(c.y));
        // Each case sets its own starting screen, so the table can be reordered or extended
        // freely.
        device.set_screen(c.on);
        const auto answer = adb::adb_tap("SIM123", c.x, c.y, false);
        EXPECT_EQ(answer["ok"], true) << answer.dump();
        EXPECT_EQ(device.screen(), c.to);
        const auto call = device.calls().back();
        EXPECT_EQ(call.action, "tap");
        EXPECT_EQ(call.screen, c.on);
        // The journal fills in the screen afterwards even when nothing moved; it then equals the
        // screen before. A tap that missed is therefore told by equal names, not by an empty `to`.
        EXPECT_EQ(call.to, c.to);
        EXPECT_EQ(call.exit_code, 0);
    }
    adb::testing::reset_input_coordinator();
}

// The browser's answers per screen (the snapshot helper's XML and the freeform tasks) and the
// command rules that move the screen, read through the device link's own functions.
TEST(SimulatedDevice, BrowserScreensAndCommandsThatMoveTheScreen) {
    // Sets up three screens, of which only "popup" has a UI snapshot and a task listing. The test
    // reads both from it, closes the popup, checks that the next screen has neither, and then
    // starts the game.
    adb::testing::reset_input_coordinator();
    FakeAdbScenario scenario;
    auto& device = scenario.device();
    device.add_screen("home", drawn(4, 3, 3));
    device.add_screen("popup", drawn(4, 3, 3, 1), "com.android.chrome");
    device.add_screen("reward", drawn(4, 3, 3, 2));
    const std::string xml =
        "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\n<hierarchy rotation=\"0\">"
        "<node text=\"Store\" bounds=\"[0,0][4,3]\" /></hierarchy>";
    // The snapshot and the listing are tied to the screen as added, so both calls must come after
    // add_screen("popup").
    device.set_ui_snapshot("popup", xml);
    device.set_stack_list(
        "popup",
        "RootTask id=412 bounds=[72,500][1008,1900] displayId=0 userId=0\n"
        " configuration={1.0 winConfig={ mWindowingMode=freeform mActivityType=standard "
        "mWindowingScale=0.5}}\n"
        "  taskId=412: com.android.chrome/.Main bounds=[72,500][1008,1900] userId=0 visible=true "
        "topActivity=ComponentInfo{com.android.chrome/com.android.chrome.Main}\n");
    // Applies only on "popup" and only for task 412. The next rule applies on every screen, and
    // its last "*" stands for whatever component the start names.
    device.add_command("popup", {"shell", "am", "stack", "remove", "412"}, "home");
    device.add_command("*", {"shell", "am", "start", "-n", "*"}, "reward");
    // Without this the test would begin on "home", the first screen added.
    device.set_start("popup");

    const auto snapshot = adb::capture_ui_hierarchy("SIM123");
    ASSERT_TRUE(snapshot) << snapshot.error();
    EXPECT_EQ(*snapshot, xml);
    // The package, scale 0.5, task id 412 and the corner 72,500 are all taken from the listing
    // above; the size of the window is not part of the result.
    EXPECT_EQ(adb::freeform_window_bounds("SIM123"),
              (std::vector<adb::FreeformTask>{{"com.android.chrome", 0.5, 412, 72, 500}}));
    // The argument lists the tasks a second time, which accounts for the second "stack_list" in
    // the journal.
    const auto popup = adb::browser_popup_task("SIM123", adb::freeform_window_bounds("SIM123")[0]);
    // The point is measured from the window's top left corner: 72 + 105 = 177 across and 500 + 26
    // = 526 down.
    EXPECT_EQ(popup.maximize, (std::pair<std::int32_t, std::int32_t>{72 + 105, 500 + 26}));

    // Another task id is no rule's: the popup stays.
    EXPECT_EQ(adb::close_browser_task("SIM123", 411, false)["ok"], true);
    // The device answers the call all the same, so "ok" alone does not prove that the popup
    // closed; the screen does.
    EXPECT_EQ(device.screen(), "popup");
    EXPECT_EQ(adb::close_browser_task("SIM123", 412, false)["ok"], true);
    EXPECT_EQ(device.screen(), "home");
    EXPECT_EQ(device.calls().back().action, "stack_remove");
    EXPECT_EQ(device.calls().back().to, "home");
    // A game screen has no snapshot and no freeform task.
    EXPECT_FALSE(adb::capture_ui_hierarchy("SIM123"));
    // "home" was added without a listing, so its answer holds no freeform task. This is an empty
    // result rather than an error.
    EXPECT_TRUE(adb::freeform_window_bounds("SIM123").empty());

    // The launcher resolve, then the start, which the command rule answers with its screen.
    const auto launched = adb::launch_game("SIM123", game, false);
    EXPECT_EQ(launched["ok"], true) << launched.dump();
    EXPECT_EQ(device.screen(), "reward");
    std::vector<std::string> actions;
    for (const auto& call : device.calls())
        actions.push_back(call.action);
    // In order: the first snapshot (four calls), two listings, the density for the popup's point,
    // two removals, the second snapshot (six calls, because the failing helper is followed by
    // uiautomator), a third listing, then the resolve and the start. A change in how the device
    // link talks to adb shows here first.
    EXPECT_EQ(actions,
              (std::vector<std::string>{"helper_push", "chmod", "snapshot", "remove", "stack_list",
                                        "stack_list", "density", "stack_remove", "stack_remove",
                                        "helper_push", "chmod", "snapshot", "remove", "uiautomator",
                                        "remove", "stack_list", "resolve", "start"}));
    adb::testing::reset_input_coordinator();
}

// A swipe has to match in two ways: its start must lie in the rule's region and its direction must
// be the rule's drag. The table varies one of them at a time.
TEST(SimulatedDevice, SwipesMoveBetweenScreensByStartAndDrag) {
    adb::testing::reset_input_coordinator();
    FakeAdbScenario scenario;
    auto& device = scenario.device();
    for (const char* name : {"a", "b", "c"})
        device.add_screen(name, drawn(4, 3, 3));
    // Starts with x from 10 to 29 and y from 10 to 19 match, as with taps. The same region on "b"
    // takes the opposite drag and leads back.
    device.add_swipe("a", {10, 10, 20, 10}, "up", "b");
    device.add_swipe("b", {10, 10, 20, 10}, "down", "a");
    device.add_swipe("*", {0, 100, 50, 50}, "down", "c");
    // Both rules on "c" have the same region, so the drag alone decides between "a" and "b".
    device.add_swipe("c", {0, 300, 100, 50}, "left", "a");
    device.add_swipe("c", {0, 300, 100, 50}, "right", "b");

    // The larger movement gives the direction. From 10,10 to 18,0 it is 8 across and 10 up, so the
    // swipe is "up"; to 500,0 it is 490 across, so it is not. From 50,320 to 90,280 both are 40,
    // and a tie does not count as across.
    struct Case {
        const char* on;
        int x1, y1, x2, y2;
        const char* to;
    } cases[] = {
        {"a", 15, 15, 15, 5, "b"},                                 // a drag up on a's rule
        {"a", 15, 15, 15, 25, "a"},                                // a drag down on it: no rule
        {"a", 15, 15, 40, 15, "a"},                                // sideways: neither way
        {"a", 30, 15, 30, 5, "a"},                                 // the start outside the rect
        {"a", 10, 10, 18, 0, "b"},                                 // only the start counts
        {"a", 10, 10, 500, 0, "a"},                                // mostly across: no up
        {"b", 15, 15, 15, 25, "a"},                                // b's rule drags down
        {"b", 15, 15, 15, 5, "b"},    {"a", 5, 120, 5, 140, "c"},  // "*" on every screen
        {"b", 5, 120, 5, 140, "c"},   {"c", 5, 120, 5, 140, "c"},
        {"c", 5, 140, 5, 120, "c"},    // the list's end: nothing moves
        {"c", 90, 320, 10, 330, "a"},  // across to the left
        {"c", 10, 320, 90, 310, "b"},  // across to the right
        {"c", 50, 320, 60, 360, "c"},  // mostly down: neither side
        {"c", 50, 320, 90, 280, "c"},  // as far up as across: not across
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.on) + " " + std::to_string(c.x1) + "," + std::to_string(c.y1) +
                     " to " + std::to_string(c.x2) + "," + std::to_string(c.y2));
        // Most cases would otherwise begin wherever the previous swipe led.
        device.set_screen(c.on);
        const auto answer = adb::adb_swipe("SIM123", c.x1, c.y1, c.x2, c.y2, 300, false);
        EXPECT_EQ(answer["ok"], true) << answer.dump();
        EXPECT_EQ(device.screen(), c.to);
        const auto call = device.calls().back();
        EXPECT_EQ(call.action, "swipe");
        EXPECT_EQ(call.screen, c.on);
        // As with taps, a swipe that matched nothing records the unchanged screen here.
        EXPECT_EQ(call.to, c.to);
        EXPECT_EQ(call.exit_code, 0);
    }
    adb::testing::reset_input_coordinator();
}

// Walks from "a" to "b" to "c" with a refused move before each step. The screen is read after
// every call, since a refusal must also leave the state as it was.
TEST(SimulatedDevice, AdvanceIfMovesOnlyFromTheCurrentScreen) {
    FakeAdbScenario scenario;
    auto& device = scenario.device();
    for (const char* name : {"a", "b", "c"})
        device.add_screen(name, drawn(4, 3, 3));
    // The start screen is current until the state names one.
    EXPECT_FALSE(device.advance_if("b", "c"));
    EXPECT_EQ(device.screen(), "a");
    EXPECT_TRUE(device.advance_if("a", "b"));
    EXPECT_EQ(device.screen(), "b");
    // This is the case the method exists for: the caller still believes in "a", but the screen has
    // moved on, so the change must not happen.
    EXPECT_FALSE(device.advance_if("a", "c"));
    EXPECT_EQ(device.screen(), "b");
    EXPECT_TRUE(device.advance_if("b", "c"));
    EXPECT_EQ(device.screen(), "c");
}

TEST(SimulatedDevice, ARuleAnswersBeforeTheDevice) {
    FakeAdbScenario scenario;
    scenario.device().add_screen("home", drawn(4, 3, 3));
    // The pattern has no serial, so it matches only the call without one. The same capture with
    // "-s SIM123" passes the rule by and reaches the device.
    scenario.add_rule({"exec-out", "screencap", "-p"},
                      {{"id", "stale"}, {"stdout", "from a rule"}});

    EXPECT_EQ(run_fake({"exec-out", "screencap", "-p"}).stdout, "from a rule");
    const auto device_png = run_fake({"-s", "SIM123", "exec-out", "screencap", "-p"});
    EXPECT_TRUE(same_pixels(decoded_png(device_png.stdout), drawn(4, 3, 3)));
    const auto calls = scenario.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].rule, "stale");
    // A call answered by a rule carries no device entry, even though the device could have
    // answered it.
    EXPECT_FALSE(calls[0].device.has_value());
    EXPECT_EQ(calls[1].rule, "device");
}

// Eight fake adb processes tap at once. Each must read the screen and store the next one as a
// single step under the state lock; otherwise two could both record a move from "a" to "b" and the
// journal would no longer form a chain.
TEST(SimulatedDevice, ConcurrentTapsFormOneChain) {
    FakeAdbScenario scenario;
    auto& device = scenario.device();
    device.add_screen("a", drawn(4, 3, 3));
    device.add_screen("b", drawn(4, 3, 3, 7));
    device.add_tap("a", {0, 0, 10, 10}, "b");
    device.add_tap("b", {0, 0, 10, 10}, "a");

    std::vector<std::thread> threads;
    // 5,5 lies in both regions, so every tap moves the screen, whichever of the two it finds.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([] { run_fake({"-s", "SIM123", "shell", "input", "tap", "5", "5"}); });
    for (auto& thread : threads)
        thread.join();

    // Eight moves between two screens end where they began. An odd number of threads would end on
    // "b".
    EXPECT_EQ(device.screen(), "a");
    const auto calls = device.calls();
    ASSERT_EQ(calls.size(), 8u);
    // Holds the screen the next call must have started from: first the start screen, then where
    // the previous call led.
    std::optional<std::string> screen = "a";
    for (const auto& call : calls) {
        EXPECT_EQ(call.screen, screen) << "call " << call.number;
        // A tap that left the screen alone would keep the chain intact, so movement is checked
        // separately.
        EXPECT_NE(call.to, call.screen);
        EXPECT_EQ(call.exit_code, 0);
        screen = call.to;
    }
    EXPECT_EQ(screen, "a");
}

// Only a capture needs a screen. The listing and the foreground package come from the device
// itself and work without one.
TEST(SimulatedDevice, ADeviceWithoutScreensHasNothingToCapture) {
    FakeAdbScenario scenario;
    // Asking for the device is enough to give the scenario one; nothing else is set on it.
    scenario.device();
    EXPECT_EQ(run_fake({"devices", "-l"}).exit_code, 0u);
    EXPECT_EQ(adb::foreground_app("").package, game);
    const auto out = run_fake({"exec-out", "screencap", "-p"});
    // Exit 2 marks a fault in the scenario, while 1 is what the device returns for calls it
    // refuses.
    EXPECT_EQ(out.exit_code, 2u);
    EXPECT_EQ(out.stderr, "fake adb: bad scenario: device: no screen to capture (no \"start\")\n");
    // The call is journaled all the same, with its exit.
    EXPECT_EQ(scenario.device().calls().back().exit_code, 2);
}

TEST(SimulatedDevice, TheStreamServersJarAndForwards) {
    FakeAdbScenario scenario;
    auto& device = scenario.device();
    // No keys are needed, as this test never gets as far as a video stream; it covers the steps
    // before one.
    device.stream();
    const auto jar = scenario.write_file("local.jar", "jar bytes");
    const std::string on_device = "/data/local/tmp/scrcpy-server-morvel-v3.3.4.jar";
    const std::string server_argv = "CLASSPATH=" + on_device;
    // The cases run in order and build on each other. The server is refused first for want of its
    // jar, then, once the jar is pushed, for want of a forward. Two forwards follow, one of them
    // is removed, and removing it again fails because the listener is gone.
    const struct {
        Args argv;
        std::string stdout;
        std::string stderr;
        unsigned exit_code;
    } cases[] = {
        {{"-s", "SIM123", "shell", server_argv, "app_process", "/", "scid=000000ff"},
         "",
         "fake device: no server jar\n",
         1},
        {{"push", (scenario.dir() / "none.jar").string(), on_device},
         "",
         "adb: error: cannot stat '" + (scenario.dir() / "none.jar").string() +
             "': No such file or directory\n",
         1},
        {{"-s", "SIM123", "push", jar.string(), on_device},
         jar.string() + ": 1 file pushed, 0 skipped.\n",
         "",
         0},
        {{"shell", server_argv, "app_process", "/", "scid=000000ff"},
         "",
         "fake device: no forward for scid 000000ff\n",
         1},
        {{"forward", "tcp:51000", "localabstract:scrcpy_000000ff"}, "51000\n", "", 0},
        {{"forward", "tcp:51001", "localabstract:scrcpy_00000100"}, "51001\n", "", 0},
        {{"forward", "--remove", "tcp:51000"}, "", "", 0},
        {{"forward", "--remove", "tcp:51000"}, "", "error: listener 'tcp:51000' not found\n", 1},
    };
    for (const auto& c : cases) {
        // Names the case by its third argument when there are more than three, which skips "-s
        // SIM123", and by its first otherwise: "push" for the push with a serial, "forward" for a
        // removal.
        SCOPED_TRACE(c.argv[c.argv.size() > 3 ? 2 : 0]);
        const auto out = run_fake(c.argv);
        EXPECT_EQ(out.stdout, c.stdout);
        EXPECT_EQ(out.stderr, c.stderr);
        EXPECT_EQ(out.exit_code, c.exit_code);
    }
    // The forward for 000000ff was removed, so the other is left, keyed by the id after "scrcpy_"
    // with its port kept as text.
    EXPECT_EQ(device.stream_forwards(), nlohmann::json({{"00000100", "51001"}}));
    std::vector<std::string> actions;
    for (const auto& call : device.calls())
        actions.push_back(call.action);
    // Refused calls are journaled under the same actions as successful ones, so the missing jar's
    // push and both refused server starts appear too.
    EXPECT_EQ(actions,
              (std::vector<std::string>{"stream_server", "push", "push", "stream_server", "forward",
                                        "forward", "forward_remove", "forward_remove"}));
    // The pushed bytes are kept beside the scenario. The 3 matches the place of the successful
    // push, which is the third call of the table.
    EXPECT_EQ(read_file(scenario.path().string() + ".files/3-local.jar"), "jar bytes");
}

// The game's process, its start and stop, and the lock screen, as the device's commands see them.
TEST(SimulatedDevice, TheGameAndTheLockScreen) {
    FakeAdbScenario scenario;
    auto& device = scenario.device();
    device.add_screen("battle", drawn(6, 4, 3));
    device.add_screen("home", drawn(6, 4, 3, 5), "com.android.launcher3");
    device.add_screen("lock", drawn(6, 4, 3, 9), "com.android.launcher3");
    device.add_screen("offline", drawn(6, 4, 3, 13));
    // The region fills the whole 6 x 4 screen, so a tap on "battle" would lead to "home" if it got
    // through the lock screen.
    device.add_tap("battle", cv::Rect(0, 0, 6, 4), "home");
    // Package, activity and process id keep their defaults, so the commands below see the
    // foreground package running as process 4242.
    device.set_app({.launch_screen = "offline", .home_screen = "home"});
    device.set_lock_screen("lock");
    device.set_uptime(119.5);
    scenario.allow_unmatched_calls();

    // The launcher component: the package, a slash and the default activity of App.
    const std::string component = std::string(game) + "/com.unity3d.player.UnityPlayerActivity";
    const Args resolve = {"-s",
                          "SIM123",
                          "shell",
                          "cmd",
                          "package",
                          "resolve-activity",
                          "--brief",
                          "-a",
                          "android.intent.action.MAIN",
                          "-c",
                          "android.intent.category.LAUNCHER",
                          game};
    const Args start = {"-s", "SIM123", "shell", "am", "start", "-n", component};
    // The same start with one extra argument pair for the app. It has to behave like the plain
    // start and differs only by its mark in the journal, checked at the end.
    const Args start_gles = {"-s", "SIM123",  "shell", "am",    "start",
                             "-n", component, "-e",    "unity", "-force-gles30"};
    const Args monkey = {"-s", "SIM123", "shell", "monkey",
                         "-p", game,     "-c",    "android.intent.category.LAUNCHER",
                         "1"};
    const Args pidof = {"-s", "SIM123", "shell", "pidof", game};
    // The two window queries differ by one word but are different actions: the policy dump answers
    // whether the lock screen shows, the plain dump which window is in front.
    const Args policy = {"-s", "SIM123", "shell", "dumpsys", "window", "policy"};
    const Args window = {"-s", "SIM123", "shell", "dumpsys", "window"};
    // Begins at y = 3 and ends at y = 1, which is upwards since y grows down the screen.
    const Args swipe_up = {"-s", "SIM123", "shell", "input", "swipe", "3", "3", "3", "1", "300"};
    const Args tap = {"-s", "SIM123", "shell", "input", "tap", "1", "1"};
    // The process list without the game. The game's line is appended only while it runs, so the
    // same head serves the running and the stopped case.
    const std::string ps_head =
        "USER           PID  PPID     VSZ    RSS WCHAN            ADDR S NAME\n"
        "root             1     0 10882140  4120 0                   0 S init\n"
        "u0_a45        1820   612 15623408 182344 0                  0 S com.android.launcher3\n";
    const std::string ps_game = std::string(
                                    "u0_a123       4242   612 16734020 402112 0          "
                                    "        0 S ") +
                                game + "\n";

    // `before` is an optional change made ahead of the call. `screen_after` is the screen expected
    // once the call has ended, with "lock" looked up in the journal; without a value the screen is
    // not checked.
    struct Step {
        const char* name;
        std::function<void()> before;
        Args argv;
        std::string stdout;
        std::string stderr;
        unsigned exit_code;
        const char* action;
        std::optional<std::string> screen_after;
    };
    // The order matters, because each step starts from what the earlier ones left. The stop leads
    // to "home", and a crashing start exits with 0 although pidof then finds nothing. A failing
    // start also exits with 0 and tells of it only in its output, while a failing monkey exits
    // with 252. The locked steps run from "locked" until the upward swipe.
    const std::vector<Step> steps = {
        {"uptime",
         {},
         {"-s", "SIM123", "shell", "cat", "/proc/uptime"},
         "119.50 1000.00\n",
         "",
         0,
         "uptime",
         "battle"},
        {"size",
         {},
         {"-s", "SIM123", "shell", "wm", "size"},
         "Physical size: 6x4\n",
         "",
         0,
         "size",
         "battle"},
        {"pidof running", {}, pidof, "4242\n", "", 0, "pidof", "battle"},
        {"pidof another",
         {},
         {"-s", "SIM123", "shell", "pidof", "com.other"},
         "",
         "",
         1,
         "pidof",
         "battle"},
        {"pidof quoted",
         {},
         {"-s", "SIM123", "shell", "pidof", std::string("'") + game + "'"},
         "4242\n",
         "",
         0,
         "pidof",
         "battle"},
        {"ps", {}, {"-s", "SIM123", "shell", "ps", "-A"}, ps_head + ps_game, "", 0, "ps", "battle"},
        {"resolve",
         {},
         resolve,
         "priority=0 preferredOrder=0 match=0x108000 specificIndex=-1 isDefault=true\n" +
             component + "\n",
         "",
         0,
         "resolve",
         "battle"},
        {"resolve another",
         {},
         {"-s", "SIM123", "shell", "cmd", "package", "resolve-activity", "--brief", "-a",
          "android.intent.action.MAIN", "-c", "android.intent.category.LAUNCHER", "com.other"},
         "No activity found\n",
         "",
         0,
         "resolve",
         "battle"},
        {"force-stop",
         {},
         {"-s", "SIM123", "shell", "am", "force-stop", game},
         "",
         "",
         0,
         "force_stop",
         "home"},
        {"pidof stopped", {}, pidof, "", "", 1, "pidof", "home"},
        {"ps stopped", {}, {"-s", "SIM123", "shell", "ps"}, ps_head, "", 0, "ps", "home"},
        {"start that crashes", [&] { device.set_launch("crashes"); }, start,
         "Starting: Intent { cmp=" + component + " }\n", "", 0, "start", "home"},
        {"still stopped", {}, pidof, "", "", 1, "pidof", "home"},
        {"start that fails", [&] { device.set_launch("fails"); }, start_gles,
         "Starting: Intent { cmp=" + component +
             " }\nError: Activity not started, unable to resolve Intent\n",
         "", 0, "start", "home"},
        {"monkey that fails",
         {},
         monkey,
         "",
         "** No activities found to run, monkey aborted.\n",
         252,
         "monkey",
         "home"},
        {"monkey that runs", [&] { device.set_launch("runs"); }, monkey,
         std::string("  bash arg: -p\n  bash arg: ") + game +
             "\nEvents injected: 1\n## Network stats: elapsed time=12ms\n",
         "", 0, "monkey", "offline"},
        {"running again", {}, pidof, "4242\n", "", 0, "pidof", "offline"},
        {"not locked", {}, policy, "    isKeyguardShowing=false\n", "", 0, "keyguard", "offline"},
        {"locked", [&] { device.set_locked(true); }, policy, "    isKeyguardShowing=true\n", "", 0,
         "keyguard", "lock"},
        {"the window while locked",
         {},
         window,
         "  mCurrentFocus=Window{7a1 u0 NotificationShade}\n  mShowingLockscreen=true\n",
         "",
         0,
         "foreground",
         "lock"},
        {"a tap reaches nothing", [&] { device.set_screen("battle"); }, tap, "", "", 0, "tap",
         "lock"},
        {"a swipe up that needs more", [&] { device.set_keyguard("stays"); }, swipe_up, "", "", 0,
         "swipe", "lock"},
        {"dismissal refused",
         {},
         {"-s", "SIM123", "shell", "wm", "dismiss-keyguard"},
         "",
         "",
         0,
         "dismiss",
         "lock"},
        {"a swipe down",
         [&] { device.set_keyguard("needs_swipe"); },
         {"-s", "SIM123", "shell", "input", "swipe", "3", "1", "3", "3", "300"},
         "",
         "",
         0,
         "swipe",
         "lock"},
        {"a swipe up unlocks", {}, swipe_up, "", "", 0, "swipe", "battle"},
        {"locked again",
         [&] {
             // Locks the device again, now with a lock screen that gives way to a dismissal
             // request, where the earlier request met "stays" and changed nothing.
             device.set_locked(true);
             device.set_keyguard("dismisses");
         },
         {"-s", "SIM123", "shell", "wm", "dismiss-keyguard"},
         "",
         "",
         0,
         "dismiss",
         "battle"},
        {"unlocked", {}, policy, "    isKeyguardShowing=false\n", "", 0, "keyguard", "battle"},
        {"absent", [&] { device.set_present(false); }, pidof, "",
         "error: no devices/emulators found\n", 1, "pidof", std::nullopt},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Steps that change nothing beforehand hold an empty function, and calling one would
        // throw.
        if (step.before)
            step.before();
        const auto out = run_fake(step.argv);
        EXPECT_EQ(out.stdout, step.stdout);
        EXPECT_EQ(out.stderr, step.stderr);
        EXPECT_EQ(out.exit_code, step.exit_code);
        const auto call = scenario.calls().back();
        // Every step is a call the device answers, even the last one while it is absent, so the
        // entry can be read from here on.
        ASSERT_TRUE(call.device);
        EXPECT_EQ(call.device->action, step.action);
        // The journal shows the lock screen while locked.
        if (step.screen_after == "lock") {
            // The tap under the lock sees "lock" here. After the swipe has unlocked the device,
            // screen() is "battle" and not "home", which shows that the tap never reached the
            // game.
            EXPECT_EQ(call.device->screen, "lock");
        } else if (step.screen_after) {
            EXPECT_EQ(device.screen(), step.screen_after);
        }
    }
    // Only the GLES start is marked in the journal.
    for (const auto& line : scenario.calls()) {
        ASSERT_TRUE(line.device);
        // The whole argument list is compared, so the plain start has to stay unmarked although it
        // names the same component.
        EXPECT_EQ(line.device->gles, line.argv == start_gles) << line.argv.back();
    }
}

// The device's files as the device link pulls them, the exact answers of a pull, its delay, and
// further devices in the listing.
TEST(SimulatedDevice, PullsTheDevicesFilesAndListsFurtherDevices) {
    // Pulls run first through the device link, then as direct calls with their exact output, then
    // with a delay. The listing of further devices follows in the same scenario.
    FakeAdbScenario scenario;
    auto& device = scenario.device();
    const std::string save = adb::player_save_device_path.data();
    const std::string tool_export = adb::tool_export_device_path.data();
    TempDir dir;
    const std::string local = (dir / "pulled").string();

    // The length is given because the text contains a zero byte, which would otherwise end it
    // after 8 of its 13 bytes. The test thus covers binary content as well.
    device.set_file(save, std::string("\x1f\x8b save\0bytes", 13));
    const auto pulled = adb::pull_player_save("SIM123");
    ASSERT_TRUE(pulled) << pulled.error();
    EXPECT_EQ(std::string(pulled->begin(), pulled->end()), std::string("\x1f\x8b save\0bytes", 13));
    // A file that is not there is no error for the link: the call succeeds and its inner value is
    // empty. Denied access, further down, is an error.
    const auto missing = adb::pull_tool_export("SIM123");
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_FALSE(*missing);

    // `arrange` changes the device before the call. `copied` is the content expected at the local
    // path; without a value no file may appear there.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        Args argv;
        std::string stdout;
        std::string stderr;
        unsigned exit_code;
        std::optional<std::string> copied;
    };
    // The cases run in order on the same files: the save is read, replaced, then removed, and the
    // last case leaves the device absent.
    const std::vector<Case> cases = {
        {"a file, without -s",
         [] {},
         {"pull", save, local},
         save + ": 1 file pulled, 0 skipped. (13 bytes in 0.001s)\n",
         "",
         0,
         std::string("\x1f\x8b save\0bytes", 13)},
        {"a file set again, with -s",
         [&] { device.set_file(save, "new"); },
         {"-s", "SIM123", "pull", save, local},
         save + ": 1 file pulled, 0 skipped. (3 bytes in 0.001s)\n",
         "",
         0,
         "new"},
        {"no file",
         [] {},
         {"pull", tool_export, local},
         "",
         "adb: error: failed to stat remote object '" + tool_export +
             "': No such file or directory\n",
         1,
         std::nullopt},
        {"a removed file",
         [&] { device.remove_file(save); },
         {"pull", save, local},
         "",
         "adb: error: failed to stat remote object '" + save + "': No such file or directory\n",
         1,
         std::nullopt},
        {"a denied file",
         [&] { device.deny_file(tool_export); },
         {"pull", tool_export, local},
         "",
         "adb: error: failed to copy '" + tool_export + "' to '" + local +
             "': remote open failed: Permission denied\n",
         1,
         std::nullopt},
        {"absent",
         [&] { device.set_present(false); },
         {"pull", save, local},
         "",
         "error: no devices/emulators found\n",
         1,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the copy of the case before, so a pull that wrote nothing cannot pass on an old
        // file.
        std::filesystem::remove(local);
        c.arrange();
        const auto out = run_fake(c.argv);
        EXPECT_EQ(out.stdout, c.stdout);
        EXPECT_EQ(out.stderr, c.stderr);
        EXPECT_EQ(out.exit_code, c.exit_code);
        if (c.copied)
            EXPECT_EQ(read_file(local), *c.copied);
        else
            EXPECT_FALSE(std::filesystem::exists(local));
    }
    // Undoes the last case; without it the next pull would fail for the absent device and not for
    // the denied file, which is still denied from the table.
    device.set_present(true);
    const auto denied = adb::pull_tool_export("SIM123");
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error(),
              "Android denied ADB access to tool_export.json. Check file access on the device.");
    const auto calls = device.calls();
    // Two pulls through the link, six from the table and the denied one just made. Failed pulls
    // count, including the one while the device was absent.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const DeviceCall& call) { return call.action == "pull"; }),
              9);

    // A delayed pull writes nothing before its delay.
    device.set_file(save, "late");
    // The save was removed in the table, so it was set again just before this; otherwise the pull
    // would fail.
    device.set_pull_delay_ms(300);
    const auto begun = std::chrono::steady_clock::now();
    const auto late = run_fake({"pull", save, local});
    EXPECT_EQ(late.exit_code, 0u);
    // Only the lower bound is checked, as starting a process adds a time that varies.
    EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(300));
    EXPECT_EQ(read_file(local), "late");
    device.set_pull_delay_ms(0);

    // Further devices follow the simulated one in the order added, and the transport ids count on
    // from 1.
    device.add_device("EMU", "device");
    device.add_device("USB2", "unauthorized");
    EXPECT_EQ(
        run_fake({"devices", "-l"}).stdout,
        "List of devices attached\n"
        "SIM123\tdevice product:sim model:Simulated_Device device:sim transport_id:1\n"
        "EMU\tdevice product:sim model:Simulated_Device device:sim transport_id:2\n"
        "USB2\tunauthorized product:sim model:Simulated_Device device:sim transport_id:3\n\n");
    // An empty name stands for the only device, so with several attached it is refused instead of
    // one being picked.
    const auto several = adb::resolve_device("");
    ASSERT_FALSE(several);
    EXPECT_EQ(several.error(),
              "Multiple ADB devices found. Set ADB Device to the USB serial or IP:port of the "
              "device you want to use.");
    // A serial given by name resolves even while several devices are listed.
    EXPECT_EQ(adb::resolve_device("EMU").value_or(""), "EMU");
    device.remove_device("EMU");
    device.remove_device("USB2");
    // With the other two gone, the empty name has a single meaning again.
    EXPECT_EQ(adb::resolve_device("").value_or(""), "SIM123");
}

// Each case writes a scenario with one fault in its device section and expects fake adb to refuse
// it with a message that names the place of the fault.
TEST(SimulatedDevice, BadDeviceSectionsNameTheirProblem) {
    FakeAdbScenario scenario;
    // Only the first bytes of a screen file are checked, so the 8-byte PNG signature, or the gzip
    // magic in good.raw, is enough for a usable file.
    scenario.write_file("good.png", std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
    scenario.write_file("good.raw", "\x1f\x8b\x08");
    scenario.write_file("bad.png", "GIF89a");
    // Shorter than the signature itself, so the check has to cope with a file that ends too early.
    scenario.write_file("short.png", "\x89PN");
    // Only the second byte is wrong, so a check of the first byte alone would let it through.
    scenario.write_file("bad.raw", "\x1f\x8c\x08");
    // Wraps a device section into the smallest scenario around it, with an empty rule list.
    const auto with = [](const std::string& device) {
        return R"({"rules": [], "device": )" + device + "}";
    };
    // A valid screen to build on. With it in place the fault under test is the only one in the
    // section, and the message cannot come from something else.
    const std::string a = R"("a": {"png": "good.png", "raw": "good.raw"})";
    struct Case {
        std::string device;
        // A part of the expected message. Those about unreadable files stop before the path, which
        // differs from run to run.
        const char* problem;
    } cases[] = {
        {R"({"screens": {)" + a + R"(}, "start": "b"})", "device.start: no screen \"b\""},
        {R"({"start": "a"})", "device.start: no screen \"a\""},
        {R"({"screens": {)" + a + R"(}, "taps": [{"on": "x", "rect": [0, 0, 1, 1], "to": "a"}]})",
         "device.taps[0].on: no screen \"x\""},
        {R"({"screens": {)" + a + R"(}, "taps": [{"on": "*", "rect": [0, 0, 1, 1], "to": "x"}]})",
         "device.taps[0].to: no screen \"x\""},
        {R"({"screens": {"a": {"png": "none.png", "raw": "good.raw"}}})",
         "device.screens.a.png: cannot read "},
        {R"({"screens": {"a": {"raw": "good.raw"}}})", "device.screens.a needs \"png\""},
        {R"({"screens": {"a": {"png": "bad.png", "raw": "good.raw"}}})",
         "bad.png lacks the PNG signature"},
        {R"({"screens": {"a": {"png": "short.png", "raw": "good.raw"}}})",
         "short.png lacks the PNG signature"},
        {R"({"screens": {"a": {"png": "good.png", "raw": "none.raw"}}})",
         "device.screens.a.raw: cannot read "},
        {R"({"screens": {"a": {"png": "good.png", "raw": "bad.raw"}}})",
         "bad.raw does not begin with the gzip magic (1f 8b)"},
        {R"({"screens": {)" + a + R"(}, "taps": [{"on": "a", "rect": [0, 0, 0, 1], "to": "a"}]})",
         "device.taps[0].rect: width and height must be at least 1"},
        {R"({"screens": {)" + a + R"(}, "taps": [{"on": "a", "rect": [0, 0, 5, -1], "to": "a"}]})",
         "device.taps[0].rect: width and height must be at least 1"},
        {R"({"screens": {)" + a + R"(}, "taps": [{"on": "a", "rect": [0, 0, 5], "to": "a"}]})",
         "device.taps[0].rect must be [x, y, width, height]"},
        {R"({"screens": {)" + a + R"(}, "taps": [{"on": "a", "rect": [0, 0, 1, 1]}]})",
         "device.taps[0] needs \"to\""},
        {R"({"screens": {)" + a +
             R"(}, "swipes": [{"on": "a", "rect": [0, 0, 1, 1], "drag": "across", "to": "a"}]})",
         "device.swipes[0].drag must be \"up\", \"down\", \"left\" or \"right\""},
        {R"({"screens": {)" + a + R"(}, "swipes": [{"on": "a", "rect": [0, 0, 1, 1], "to": "a"}]})",
         "device.swipes[0] needs \"drag\""},
        {R"({"screens": {)" + a +
             R"(}, "swipes": [{"on": "a", "rect": [0, 0, 1, 1], "drag": "up", "to": "x"}]})",
         "device.swipes[0].to: no screen \"x\""},
        {R"({"screens": {)" + a + R"(}, "swipes": {}})", "device.swipes must be a list"},
        {R"({"screen": "a"})", "device: unknown key \"screen\""},
        {R"({"screens": {"a": {"png": "good.png", "raw": "good.raw", "jpg": "x"}}})",
         "device.screens.a: unknown key \"jpg\""},
        {R"({"screens": {)" + a +
             R"(}, "taps": [{"on": "a", "rect": [0, 0, 1, 1], "to": "a", "from": "a"}]})",
         "device.taps[0]: unknown key \"from\""},
        {R"({"raw_capture": "sometimes"})", "device.raw_capture must be \"ok\" or \"fail\""},
        {R"({"launch": "sometimes"})", "device.launch must be \"runs\", \"crashes\" or \"fails\""},
        {R"({"keyguard": "never"})",
         "device.keyguard must be \"dismisses\", \"needs_swipe\" or \"stays\""},
        {R"({"locked": "yes"})", "device.locked must be true or false"},
        {R"({"uptime": "long"})", "device.uptime must be a number"},
        {R"({"app": {"home_screen": "x"}})", "device.app.home_screen: no screen \"x\""},
        {R"({"lock_screen": "x"})", "device.lock_screen: no screen \"x\""},
        {R"({"screens": {"a": {"png": "good.png", "raw": "good.raw", "width": 4}}})",
         "device.screens.a needs both \"width\" and \"height\" or neither"},
        {R"({"serial": 5})", "device.serial must be a string"},
        {R"({"screens": {"a": {"png": "good.png", "raw": "good.raw", "hierarchy": "none.xml"}}})",
         "device.screens.a.hierarchy: cannot read "},
        {R"({"screens": {)" + a +
             R"(}, "commands": [{"on": "x", "argv": ["shell", "*"], "to": "a"}]})",
         "device.commands[0].on: no screen \"x\""},
        {R"({"screens": {)" + a + R"(}, "commands": [{"on": "a", "argv": [], "to": "a"}]})",
         "device.commands[0].argv must be a non-empty list of patterns"},
        {R"({"stream": {}})", "device.stream needs \"server\""},
        {R"({"stream": {"server": "s", "pace": "slow"}})",
         "device.stream.pace: unknown value \"slow\""},
        {R"({"stream": {"server": "s", "loop": 0}})", "device.stream.loop must be at least 1"},
        {R"({"stream": {"server": "s", "log": [{"stdout": "a", "stderr": "b"}]}})",
         "device.stream.log[0] needs exactly one of"},
        {R"({"stream": {"server": "s", "speed": 1}})", "device.stream: unknown key \"speed\""},
        {R"([])", "device must be an object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        // Replaces the whole scenario file, so nothing carries over between cases; the files
        // written above stay in place for the sections to name.
        scenario.write_text(with(c.device));
        // A listing needs no screen, tap or stream, so its refusal shows that the whole section is
        // checked before any call is answered.
        const auto out = run_fake({"devices", "-l"});
        EXPECT_EQ(out.exit_code, 2u);
        EXPECT_EQ(out.stderr.rfind("fake adb: bad scenario: ", 0), 0u) << out.stderr;
        EXPECT_NE(out.stderr.find(c.problem), std::string::npos) << out.stderr;
    }
    // A scenario that cannot be read leaves no journal entry. The capture without a screen
    // differs: its section is valid, so that call is journaled with exit 2.
    EXPECT_TRUE(scenario.calls().empty());
}

}  // namespace
}  // namespace corvane::test

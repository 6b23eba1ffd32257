// One capture: the epoch reads around the visibility reading, decoding of every capture form,
// the Debug lines of each failure, the reading's freshness, and the frame built from it; then the
// production link against the simulated device.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "adb/input_coordinator.hpp"
#include "common/clock.hpp"
#include "common/log_capture.hpp"
#include "engine/capture/capture_doubles.hpp"
#include "engine/capture/capture_frame.hpp"
#include "engine/capture/capture_link.hpp"
#include "engine/capture/frame_decode.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/fake_adb/simulated_device.hpp"
#include "support/temp_dir.hpp"
#include "support/test_frames.hpp"

namespace corvane::engine::capture {
namespace {

using namespace std::chrono_literals;
using game_state::AppVisibility;

constexpr const char* engine_target = "app_lib::engine";

// Collects the messages logged under the engine target and, on the way, requires each to be at
// Debug level. Lines of other targets are left out.
std::vector<std::string> engine_lines(const common::LogCapture& log) {
    std::vector<std::string> lines;
    for (const auto& line : log.lines_of(engine_target)) {
        EXPECT_EQ(line.level, common::LogLevel::debug) << line.message;
        lines.push_back(line.message);
    }
    return lines;
}

// The second epoch read has to follow the foreground query and come before the capture. Without a
// package the query is skipped, but both epoch reads are still made.
TEST(CaptureFrame, ReadsTheEpochAroundTheVisibilityReadingThenCaptures) {
    common::FakeClock clock;
    struct Case {
        std::optional<std::string> package;
        std::vector<std::string> asked;
    } cases[] = {
        {game, {"epoch", "foreground SIM123", "epoch", "capture SIM123"}},
        {std::nullopt, {"epoch", "epoch", "capture SIM123"}},
        {"", {"epoch", "epoch", "capture SIM123"}},  // an empty package is no package
    };
    for (const auto& c : cases) {
        ScriptedLink link;
        link.screenshot = shot(png_of(known_bgr()));
        const auto outcome = capture_frame(link, clock, "SIM123", c.package);
        EXPECT_EQ(link.asked, c.asked);
        EXPECT_TRUE(outcome.frame.has_value());
        EXPECT_EQ(outcome.visibility.has_value(), c.package && !c.package->empty());
    }
}

TEST(CaptureFrame, AnInputDuringTheForegroundQueryGivesNoFrame) {
    common::FakeClock clock;
    common::LogCapture log;
    struct Case {
        std::deque<std::uint64_t> epochs;
        // {5, 5} is unchanged and gives a frame. {5, 6} means that an input came between the two
        // reads, so there is none. The single no_input_epoch is answered twice, and two equal
        // reads count as unchanged.
        bool frame;
    } cases[] = {{{5, 5}, true}, {{5, 6}, false}, {{adb::no_input_epoch}, true}};
    for (const auto& c : cases) {
        ScriptedLink link;
        link.epochs = c.epochs;
        link.screenshot = shot(png_of(known_bgr()));
        const auto outcome = capture_frame(link, clock, "SIM123", std::string(game));
        ASSERT_EQ(outcome.frame.has_value(), c.frame);
        if (c.frame)
            EXPECT_EQ(outcome.frame->input_epoch, c.epochs.front());
        else
            EXPECT_FALSE(outcome.visibility.has_value());
    }
    // The log spans all three cases: an attempt dropped because of an input is silent, unlike the
    // failures that log a line.
    EXPECT_TRUE(engine_lines(log).empty());
}

TEST(CaptureFrame, EveryCaptureFormGivesTheSameBgrPixels) {
    common::FakeClock clock;
    const cv::Mat bgr = known_bgr();
    cv::Mat grey;
    // The expected grey is computed from the source picture, so each form must match it exactly
    // after decoding, not just come close.
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    // The fake clock stays 123 ms behind this time, so a frame stamped from the clock instead of
    // from the capture would fail the check below.
    const common::MonoTime at = clock.now_mono() + 123ms;
    struct Case {
        const char* name;
        adb::CaptureImage image;
    } cases[] = {
        {"png", png_of(bgr)},
        {"rgba", raw_of(bgr, adb::PixelLayout::rgba)},
        {"rgb", raw_of(bgr, adb::PixelLayout::rgb)},
        {"bgra", raw_of(bgr, adb::PixelLayout::bgra)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink link;
        link.epochs = {41, 41};
        link.screenshot = shot(c.image, at);
        const auto outcome = capture_frame(link, clock, "SIM123", std::nullopt);
        ASSERT_TRUE(outcome.frame.has_value());
        EXPECT_EQ(outcome.frame->colour.type(), CV_8UC3);
        EXPECT_TRUE(same_pixels(outcome.frame->colour, bgr));
        EXPECT_TRUE(same_pixels(outcome.frame->grey, grey));
        EXPECT_EQ(outcome.frame->input_epoch, 41u);
        EXPECT_EQ(outcome.frame->captured_at, at);
    }
}

TEST(CaptureFrame, EachFailureLogsItsOwnLineAndGivesNoFrame) {
    common::FakeClock clock;
    const cv::Mat bgr = known_bgr();
    // The buffer still has 4 x 3 x 4 = 48 bytes, while a width of 5 calls for 60. The taller image
    // below claims 4 x 4 x 4 = 64. The other two keep their sizes and are one byte off, 35 instead
    // of 36 and 49 instead of 48, so the length has to match exactly in both directions.
    auto wider = raw_of(bgr, adb::PixelLayout::rgba);
    wider.width += 1;
    auto short_buffer = raw_of(bgr, adb::PixelLayout::rgb);
    short_buffer.content.pop_back();
    auto long_buffer = raw_of(bgr, adb::PixelLayout::bgra);
    long_buffer.content.push_back(0);
    auto taller = raw_of(bgr, adb::PixelLayout::rgba);
    taller.height += 1;
    auto corrupt = png_of(bgr);
    // Half the file keeps the PNG signature, so this fails in decoding and not at the signature.
    corrupt.bytes.resize(corrupt.bytes.size() / 2);
    // The grey step is passed in as a function, which lets the test make it fail in both ways, by
    // exception and by an empty result, after the colour image has decoded well.
    const GreyConversion throwing = [](const cv::Mat&) -> cv::Mat {
        throw cv::Exception(cv::Error::StsError, "hooked", "grey", __FILE__, __LINE__);
    };
    const GreyConversion empty = [](const cv::Mat&) { return cv::Mat(); };

    struct Case {
        const char* name;
        common::Result<adb::ScreenCapture> screenshot;
        GreyConversion to_grey;
        const char* line;
    } cases[] = {
        {"capture failed", common::fail("device says no: secret text"), bgr_to_grey, no_frame_line},
        {"corrupt png", shot(corrupt), bgr_to_grey, undecodable_frame_line},
        {"empty png", shot(adb::PngImage{}), bgr_to_grey, undecodable_frame_line},
        {"one pixel wider", shot(wider), bgr_to_grey, undecodable_frame_line},
        {"one row taller", shot(taller), bgr_to_grey, undecodable_frame_line},
        {"one byte short", shot(short_buffer), bgr_to_grey, undecodable_frame_line},
        {"one byte long", shot(long_buffer), bgr_to_grey, undecodable_frame_line},
        {"empty raw", shot(adb::RawImage{}), bgr_to_grey, undecodable_frame_line},
        {"grey throws", shot(png_of(bgr)), throwing, grey_failure_line},
        {"grey empty", shot(png_of(bgr)), empty, grey_failure_line},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new log for each case, so the comparison below sees only this case's lines and demands
        // exactly one.
        common::LogCapture log;
        ScriptedLink link;
        link.screenshot = c.screenshot;
        const auto outcome = capture_frame(link, clock, "SIM123", std::string(game), c.to_grey);
        EXPECT_FALSE(outcome.frame.has_value());
        EXPECT_FALSE(outcome.visibility.has_value());
        // The whole line is compared, so the device's own error text, "secret text" in the first
        // case, must not get into the log.
        EXPECT_EQ(engine_lines(log), std::vector<std::string>{c.line});
    }
    // The cases above compare with the constant itself and would pass with any wording, so the
    // text is fixed here. The three escaped bytes are an em dash in UTF-8.
    EXPECT_EQ(std::string(no_frame_line),
              "No frame captured \xe2\x80\x94 running frame-less automations only");
}

TEST(CaptureFrame, RawSizesAreCheckedInSixtyFourBits) {
    // The limit is 2^31 - 1 bytes, itself included.
    EXPECT_TRUE(raw_buffer_size_fits(2'147'483'647));
    EXPECT_FALSE(raw_buffer_size_fits(2'147'483'648));
    // 1080 x 2400 is 2,592,000 pixels, times 4 bytes for RGBA or 3 for RGB.
    EXPECT_EQ(raw_pixel_bytes(1080, 2400, adb::PixelLayout::rgba), 10'368'000u);
    EXPECT_EQ(raw_pixel_bytes(1080, 2400, adb::PixelLayout::rgb), 7'776'000u);
    // 65536 x 65536 x 4 is 2^34: exact in 64 bits, where 32-bit arithmetic gives 0.
    EXPECT_EQ(raw_pixel_bytes(65536, 65536, adb::PixelLayout::bgra), 1ull << 34);
    // (2^32 - 1)^2 alone still fits in 64 bits, but four times that does not. The overflow gives
    // no value instead of a wrapped one.
    EXPECT_EQ(raw_pixel_bytes(UINT32_MAX, UINT32_MAX, adb::PixelLayout::rgba), std::nullopt);

    // A header that claims 2^34 bytes over a small buffer is refused before any view.
    adb::RawImage huge;
    huge.width = 65536;
    huge.height = 65536;
    huge.content.assign(16, 0);
    EXPECT_EQ(decode_colour(huge), std::nullopt);
}

// OpenCV picks a reader by content: these bytes, handed over as a PNG capture, would go to its
// DICOM reader, whose assertion ends the process.
TEST(CaptureFrame, APngCaptureWithoutThePngSignatureIsNoFrame) {
    const std::string dicom = test::read_file(test::fixture_path("not_png_dicom.bin"));
    EXPECT_EQ(decode_colour(adb::PngImage{dicom}), std::nullopt);
}

// Compares the wanted package with the one the device reports. Without a wanted package, or
// without one in the answer, there is no reading at all, which is not the same as a reading of
// "background".
TEST(CaptureFrame, TheVisibilityReading) {
    common::FakeClock clock;
    const VisibilityReading in_front{AppVisibility::foreground, "android_window_focus", {}};
    const VisibilityReading behind{AppVisibility::background, "android_window_focus", {}};
    struct Case {
        const char* name;
        std::optional<std::string> package;
        adb::ForegroundApp answer;
        std::optional<VisibilityReading> reading;
    } cases[] = {
        {"no package", std::nullopt, {game, {}}, std::nullopt},
        {"empty package", "", {game, {}}, std::nullopt},
        {"in front", game, {game, {}}, in_front},
        {"another app", game, {"com.android.launcher3", {}}, behind},
        {"byte for byte", game, {"com.techtreegames.thetower", {}}, behind},
        {"no package in the answer", game, {std::nullopt, "No focused window"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink link;
        link.foreground = c.answer;
        // Asked directly first, which needs no screenshot, then through a whole capture. The fake
        // clock stands still, so the reading cannot get too old and both must agree.
        EXPECT_EQ(foreground_reading(link, c.package, "SIM123"), c.reading);
        link.screenshot = shot(png_of(known_bgr()));
        EXPECT_EQ(capture_frame(link, clock, "SIM123", c.package).visibility, c.reading);
    }
}

TEST(CaptureFrame, AReadingOlderThanTwoSecondsIsDroppedAndTheFrameKept) {
    // Age runs from before the foreground query, not from its answer: 1 s plus 1 s and 1 ns is too
    // old, although the answer itself is barely over 1 s old. Exactly 2 s is still kept.
    struct Case {
        common::Duration foreground_takes;
        common::Duration capture_takes;
        bool reading;
    } cases[] = {
        {0s, 2500ms, false},
        {0s, 2s, true},
        {1s, 1s, true},
        {1s, 1s + 1ns, false},
    };
    for (const auto& c : cases) {
        common::FakeClock clock;
        ScriptedLink link;
        link.screenshot = shot(png_of(known_bgr()));
        // The hooks move the fake clock while the link is being asked, so the durations are exact
        // and the test does not wait.
        link.during_foreground = [&] { clock.advance(c.foreground_takes); };
        link.during_capture = [&] { clock.advance(c.capture_takes); };
        const auto outcome = capture_frame(link, clock, "SIM123", std::string(game));
        EXPECT_TRUE(outcome.frame.has_value());
        EXPECT_EQ(outcome.visibility.has_value(), c.reading);
    }
}

TEST(CaptureFrame, TheFrameCarriesItsOriginAndAnEmptyDetectionsSlot) {
    // The epoch 12 and the generations 3 and 8 all differ, so fields swapped in build_frame would
    // show.
    CapturedImages images{known_bgr(), cv::Mat(3, 4, CV_8UC1, cv::Scalar(9)), 12,
                          common::MonoTime{} + 5s};
    const VisibilityReading reading{AppVisibility::background, "android_window_focus", {}};
    const auto frame =
        build_frame(images, reading, CaptureRequest{"SIM123", std::string(game), 3, 8, nullptr});
    EXPECT_EQ(frame->device, "SIM123");
    EXPECT_EQ(frame->package, game);
    EXPECT_EQ(frame->device_generation, 3u);
    EXPECT_EQ(frame->settings_generation, 8u);
    EXPECT_EQ(frame->input_epoch, 12u);
    EXPECT_EQ(frame->captured_at, common::MonoTime{} + 5s);
    EXPECT_EQ(frame->visibility, reading);
    EXPECT_TRUE(same_pixels(frame->colour, known_bgr()));
    EXPECT_FALSE(frame->model_detections.filled());
    // A request without a package gives the frame an empty name.
    EXPECT_EQ(build_frame(images, std::nullopt, CaptureRequest{})->package, "");
}

// The production link through the real device link code, on the simulated device.
TEST(CaptureFrame, TheDeviceLinkCapturesTheSimulatedDevice) {
    // The input epoch is kept outside the scenario, so it is cleared here for the frame's epoch to
    // be 0 below, and again at the end for the tests that follow.
    adb::testing::reset_input_coordinator();
    cv::Mat screen(24, 16, CV_8UC3);
    // The upper bound is exclusive, so the values run from 0 to 255.
    cv::randu(screen, 0, 256);
    for (const bool raw_fails : {false, true}) {
        SCOPED_TRACE(raw_fails);
        // A new scenario for each round starts with an empty call record, which the exact list of
        // actions below depends on.
        test::FakeAdbScenario scenario;
        auto& device = scenario.device();
        // Both screens have the same pixels and differ in their package, so switching to "home"
        // changes only the visibility reading.
        device.add_screen("battle", screen);
        device.add_screen("home", screen, "com.android.launcher3");
        device.set_raw_capture_fails(raw_fails);

        adb::CaptureFallbackMap fallback;
        // The system clock really runs here: the query and the capture together must stay within 2
        // s for the reading to be kept.
        DeviceCaptureLink seam(adb::RawCaptureContext{fallback, *common::system_clock(), {}});
        const auto outcome =
            capture_frame(seam, *common::system_clock(), "SIM123", std::string(game));
        ASSERT_TRUE(outcome.frame.has_value());
        EXPECT_TRUE(same_pixels(outcome.frame->colour, screen));
        EXPECT_EQ(outcome.frame->input_epoch, 0u);
        ASSERT_TRUE(outcome.visibility.has_value());
        EXPECT_EQ(outcome.visibility->value, AppVisibility::foreground);

        device.set_screen("home");
        EXPECT_EQ(capture_frame(seam, *common::system_clock(), "SIM123", std::string(game))
                      .visibility->value,
                  AppVisibility::background);
        EXPECT_EQ(seam.connect("SIM123")["ok"], true);

        std::vector<std::string> actions;
        for (const auto& call : device.calls())
            actions.push_back(call.action);
        // When raw capture fails, PNG follows within the same attempt, and the second capture
        // tries raw again first. The epoch reads leave no action, and the last "devices" comes
        // from connect.
        const std::vector<std::string> expected =
            raw_fails ? std::vector<std::string>{"foreground", "screencap_raw", "screencap_png",
                                                 "foreground", "screencap_raw", "screencap_png",
                                                 "devices"}
                      : std::vector<std::string>{"foreground", "screencap_raw", "foreground",
                                                 "screencap_raw", "devices"};
        EXPECT_EQ(actions, expected);
    }
    adb::testing::reset_input_coordinator();
}

}  // namespace
}  // namespace corvane::engine::capture

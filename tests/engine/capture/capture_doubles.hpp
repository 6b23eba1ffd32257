/*
 * Lets the capture code be tested without a device. A test makes a picture with known_bgr, encodes
 * it with raw_of or png_of, wraps it with shot and puts it in a ScriptedLink as the screenshot.
 * The code under test then asks the link, which notes each question in `asked` and returns the
 * prepared answer. same_pixels finally compares the decoded frame with the picture it started
 * from.
 */
#pragma once
// Doubles of the capture tests: a scripted device-link seam, a 4 x 3 frame of known pixels and
// the capture forms made from it.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/capture/capture_link.hpp"

namespace corvane::engine::capture {

inline constexpr const char* game = "com.TechTreeGames.TheTower";

// Answers from a script and writes down every question in order.
class ScriptedLink final : public CaptureLink {
public:
    std::deque<std::uint64_t> epochs{7};  // one per read; the last one stays
    adb::ForegroundApp foreground{std::string(game), std::nullopt};
    // A failure until the test sets a screenshot.
    common::Result<adb::ScreenCapture> screenshot = common::fail("not scripted");
    // Empty lambdas, because calling an empty std::function would throw.
    std::function<void()> during_foreground = [] {};
    std::function<void()> during_capture = [] {};
    std::vector<std::string> asked;

    std::uint64_t input_epoch() override {
        asked.push_back("epoch");
        const auto epoch = epochs.front();
        // {5, 6} answers 5, 6, 6 and so on. The deque must never be empty, as front() needs an
        // element.
        if (epochs.size() > 1)
            epochs.pop_front();
        return epoch;
    }
    adb::ForegroundApp foreground_app(const std::string& device) override {
        asked.push_back("foreground " + device);
        // Runs before the answer is read, so a hook can still change it.
        during_foreground();
        return foreground;
    }
    common::Result<adb::ScreenCapture> capture(const std::string& device) override {
        asked.push_back("capture " + device);
        during_capture();
        return screenshot;
    }
    json::Value connect(const std::string& device) override {
        asked.push_back("connect " + device);
        return json::Value::object();
    }
};

// 4 x 3 pixels, each of its own colour.
inline cv::Mat known_bgr() {
    // OpenCV takes rows first. The largest blue and green values are both 160, so nothing wraps at
    // 8 bits.
    cv::Mat image(3, 4, CV_8UC3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x)
            image.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<std::uint8_t>(10 + x * 50),
                                                  static_cast<std::uint8_t>(20 + y * 70),
                                                  static_cast<std::uint8_t>(200 - x * 13 - y * 7));
    }
    return image;
}

inline adb::RawImage raw_of(const cv::Mat& bgr, adb::PixelLayout layout) {
    cv::Mat converted;
    const int code = layout == adb::PixelLayout::rgba  ? cv::COLOR_BGR2RGBA
                     : layout == adb::PixelLayout::rgb ? cv::COLOR_BGR2RGB
                                                       : cv::COLOR_BGR2BGRA;
    cv::cvtColor(bgr, converted, code);
    adb::RawImage raw;
    // The converted matrix is continuous, so this copies just its pixels: 48 bytes for RGBA, 36
    // for RGB.
    raw.content.assign(converted.datastart, converted.dataend);
    raw.width = static_cast<std::uint32_t>(bgr.cols);
    raw.height = static_cast<std::uint32_t>(bgr.rows);
    raw.layout = layout;
    return raw;
}

inline adb::PngImage png_of(const cv::Mat& bgr) {
    std::vector<std::uint8_t> bytes;
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    EXPECT_TRUE(cv::imencode(".png", bgra, bytes));
    return adb::PngImage{std::string(bytes.begin(), bytes.end())};
}

inline adb::ScreenCapture shot(adb::CaptureImage image, common::MonoTime at = {}) {
    return adb::ScreenCapture{"SIM123", std::move(image), at, std::nullopt};
}

inline bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    // cv::norm needs equal sizes and types, so those are compared first.
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

}  // namespace corvane::engine::capture

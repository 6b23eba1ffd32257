/*
 * Turns a frame into a wave and tier reading. The band around the marker is cut out, doubled in
 * size and encoded as PNG, then passed to the OCR helper; the tesseract command runs only when the
 * helper answers that it was not used. Whichever text comes back is searched twice, once for the
 * wave and once for the tier. Failures on the way, OpenCV exceptions included, become an
 * `ocr_failed` reading with their message.
 */
#include "wave_tracker/wave_reader.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/unicode.hpp"
#include "resources/tesseract_command.hpp"
#include "vision/opencv_error.hpp"
#include "wave_tracker/keyword_number.hpp"

namespace corvane::wave_tracker {

namespace {

constexpr common::Duration ocr_timeout = std::chrono::seconds(3);
constexpr std::string_view page_seg_mode = "11";

// Truncated toward zero and clamped to i32; NaN gives 0.
int truncated_pixel(double value) {
    // std::clamp would let NaN through, and converting NaN to int is undefined.
    if (std::isnan(value))
        return 0;
    constexpr double low = std::numeric_limits<int>::min();
    constexpr double high = std::numeric_limits<int>::max();
    return static_cast<int>(std::trunc(std::clamp(value, low, high)));
}

common::Result<std::string> band_png(const cv::Mat& frame, double marker_y) {
    try {
        // A rectangle outside the frame makes this crop throw, which the handler below turns into
        // an ordinary failure.
        const cv::Mat band = frame(wave_band(frame.cols, frame.rows, marker_y));
        cv::Mat scaled;
        cv::resize(band, scaled, cv::Size(), 2.0, 2.0, cv::INTER_CUBIC);
        std::vector<unsigned char> bytes;
        if (!cv::imencode(".png", scaled, bytes))
            return common::fail("Could not encode the wave band as PNG");
        return std::string(bytes.begin(), bytes.end());
    } catch (const cv::Exception& error) {
        return common::fail(vision::opencv_error_text(error));
    }
}

common::Result<std::string> tesseract_text(const std::string& png, const WaveOcrSeam& seam) {
    process::Command command = resources::tesseract_command();
    for (std::string_view arg : {"stdin", "stdout", "-l", "eng", "--psm"})
        command.args.emplace_back(arg);
    command.args.emplace_back(page_seg_mode);
    auto run = seam.run_command(command, png, ocr_timeout);
    if (!run)
        return common::fail(run.error().text);
    // A non-zero exit discards stdout; the trimmed stderr becomes the failure's message.
    if (run->exit_code != 0)
        return common::fail(std::string(common::trim_white_space(common::utf8_lossy(run->stderr))));
    return common::utf8_lossy(run->stdout);
}

}  // namespace

cv::Rect wave_band(int width, int height, double marker_y) {
    const int x0 = truncated_pixel(0.49 * width);
    const int y0 = truncated_pixel(std::max(0.0, marker_y - 0.045) * height);
    std::int64_t y1 = truncated_pixel(std::min(marker_y + 0.05, 1.0) * height);
    // The sum is done in 64 bits because y0 may already be clamped to the int maximum. With a 1080
    // by 2410 frame and marker_y 0.5, x0 is 529, y0 is 1096 and y1 is 1325, giving a band 551 wide
    // and 229 high.
    y1 = std::min<std::int64_t>(std::max<std::int64_t>(y1, std::int64_t{y0} + 1), height);
    return {x0, y0, width - x0, static_cast<int>(y1 - y0)};
}

WaveReading read_wave_tier(const cv::Mat& frame, double marker_y) {
    return read_wave_tier(frame, marker_y, WaveOcrSeam{});
}

WaveReading read_wave_tier(const cv::Mat& frame, double marker_y, const WaveOcrSeam& seam) {
    auto png = band_png(frame, marker_y);
    if (!png)
        return WaveReading::ocr_failed(png.error());

    std::string text;
    auto outcome = seam.helper(*png, page_seg_mode, true, ocr_timeout);
    switch (outcome.kind) {
        case ocr_helper::OcrHelperOutcome::Kind::text:
            text = common::utf8_lossy(outcome.text);
            break;
        // A helper that ran and failed is final: the command line is not tried after it.
        case ocr_helper::OcrHelperOutcome::Kind::failed:
            return WaveReading::ocr_failed(std::move(outcome.text));
        case ocr_helper::OcrHelperOutcome::Kind::not_used: {
            auto cli = tesseract_text(*png, seam);
            if (!cli)
                return WaveReading::ocr_failed(cli.error());
            text = std::move(*cli);
            break;
        }
    }
    // Either number may be missing and the result is still `read`; the tracker deals with a
    // reading without a wave.
    return WaveReading::read(parse_keyword_number(text, wave_keywords, wave_limit),
                             parse_keyword_number(text, tier_keywords, tier_limit));
}

}  // namespace corvane::wave_tracker

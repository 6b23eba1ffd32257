/*
 * Judges pixels of BGR frames by colour thresholds and turns the counts into decisions. The search
 * for row runs relies on the per-row count, while the button test makes its own counts over an
 * inset rectangle. OpenCV exceptions in the two counting functions come back as error results, and
 * no state is kept between calls.
 */
#include "workshop/pixel_routines.hpp"

#include <algorithm>

#include "vision/opencv_error.hpp"

namespace corvane::workshop {

common::Result<std::int64_t> count_coloured_pixels(const cv::Mat& frame, int row) {
    try {
        const cv::Mat line = frame.row(row);
        if (!line.isContinuous()) {
            CV_Error(cv::Error::StsBadArg, "the frame row is not one block of memory");
        }
        const auto* bytes = line.ptr<std::uint8_t>();
        const std::size_t length = static_cast<std::size_t>(line.cols) * line.elemSize();
        std::int64_t count = 0;
        // Bytes are taken in threes, so the count has meaning only for 8-bit, three-channel rows.
        // Channels 30, 90, 101 count (spread 71); 200, 200, 200 do not (spread 0).
        for (std::size_t at = 0; at + 3 <= length; at += 3) {
            const auto [low, high] = std::minmax({bytes[at], bytes[at + 1], bytes[at + 2]});
            if (high >= 101 && high - low > 55)
                ++count;
        }
        return count;
    } catch (const cv::Exception& error) {
        return common::fail(vision::opencv_error_text(error));
    }
}

std::vector<std::pair<int, int>> find_coloured_row_runs(const cv::Mat& frame, int width, int first,
                                                        int end) {
    std::vector<std::pair<int, int>> runs;
    bool in_run = false;
    int run_first = 0;
    // At width 1080 the limit is 756, so a row needs at least 757 coloured pixels.
    const double needed = 0.7 * width;
    for (int row = first; row < end; ++row) {
        const auto count = count_coloured_pixels(frame, row);
        const bool qualifies = count && static_cast<double>(*count) > needed;
        if (qualifies && !in_run) {
            in_run = true;
            run_first = row;
        } else if (!qualifies && in_run) {
            runs.emplace_back(run_first, row - 1);
            in_run = false;
        }
    }
    // A run that reaches the last row has met no failing row to close it, so it is closed here.
    if (in_run)
        runs.emplace_back(run_first, end - 1);
    return runs;
}

common::Result<std::optional<bool>> read_button_state(const cv::Mat& frame,
                                                      const common::Bounds& rect) {
    // The inset is a sixth of the height and a twelfth of the width on each side, at least 2
    // pixels: 240 by 60 leaves 200 by 40.
    std::int64_t c = rect.height / 6;
    if (c < 3)
        c = 2;
    std::int64_t g = rect.width / 12;
    if (g < 3)
        g = 2;
    const std::int64_t rows = std::int64_t{rect.height} - 2 * c;
    const std::int64_t cols = std::int64_t{rect.width} - 2 * g;
    if (rows <= 0 || cols <= 0)
        return std::optional<bool>();
    std::int64_t blue = 0;
    std::int64_t white = 0;
    std::int64_t grey = 0;
    try {
        // Must come before the rows are read as Vec3b, which would misread any other pixel type.
        CV_CheckTypeEQ(frame.type(), CV_8UC3, "the workshop reads BGR frames");
        const cv::Mat area =
            frame(cv::Rect(static_cast<int>(rect.x + g), static_cast<int>(rect.y + c),
                           static_cast<int>(cols), static_cast<int>(rows)));
        for (int r = 0; r < area.rows; ++r) {
            const auto* pixel = area.ptr<cv::Vec3b>(r);
            for (int x = 0; x < area.cols; ++x) {
                const int b = pixel[x][0];
                const int gr = pixel[x][1];
                const int red = pixel[x][2];
                const int low = std::min({b, gr, red});
                const int spread = std::max({b, gr, red}) - low;
                if (gr > 25 && 10 * b > 13 * gr && 10 * b > 16 * red)
                    ++blue;
                if (low >= 210 && spread < 36)
                    ++white;
                if (low >= 80 && low < 190 && spread < 31)
                    ++grey;
            }
        }
    } catch (const cv::Exception& error) {
        return common::fail(vision::opencv_error_text(error));
    }
    // For n = 8000, blue needs 4400 pixels, then 64 white ones mean enabled. With 8 to 63 white
    // the result stays undecided whatever the grey count; below 8, 64 grey pixels mean disabled.
    const std::int64_t n = rows * cols;
    if (blue * 100 < 55 * n)
        return std::optional<bool>();
    if (white * 1000 >= 8 * n)
        return std::optional<bool>(true);
    if (white * 1000 >= n)
        return std::optional<bool>();
    if (grey * 1000 >= 8 * n)
        return std::optional<bool>(false);
    return std::optional<bool>();
}

}  // namespace corvane::workshop

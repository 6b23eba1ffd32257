#pragma once
// The battle HUD's wave line as the wave reader's real-OCR tests and the simulated game draw it:
// "Wave {n}" and "Tier {t}" on two lines (one would not fit the band's width at this size),
// FONT_HERSHEY_DUPLEX 2.0, thickness 4, black on a white box, for 1080 x 2400 frames. The box fills
// the band the reader takes for a HUD marker at `marker_y` (a fraction of the height) up to
// `clear_right`, the marker's left edge: Tesseract's page layout overlooks the text of a small
// white box on the dark battlefield. Tesseract reads SIMPLEX's "3" as "34" or "35".

#include <algorithm>
#include <cstdint>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "wave_tracker/wave_reader.hpp"

namespace corvane::test {

inline void paste_wave_lines(cv::Mat& frame, std::int64_t wave, std::int64_t tier, double marker_y,
                             int clear_right) {
    cv::Rect box = wave_tracker::wave_band(frame.cols, frame.rows, marker_y);
    box.width = std::max(0, std::min(box.width, clear_right - 8 - box.x));
    cv::rectangle(frame, box, cv::Scalar::all(255), cv::FILLED);
    const int marker = static_cast<int>(marker_y * frame.rows);
    cv::putText(frame, "Wave " + std::to_string(wave), {560, marker - 30}, cv::FONT_HERSHEY_DUPLEX,
                2.0, cv::Scalar::all(0), 4);
    cv::putText(frame, "Tier " + std::to_string(tier), {560, marker + 80}, cv::FONT_HERSHEY_DUPLEX,
                2.0, cv::Scalar::all(0), 4);
}

// A white 1080 x 2400 frame with the lines for the marker at 0.3.
inline cv::Mat wave_line_frame(std::int64_t wave, std::int64_t tier) {
    cv::Mat frame(2400, 1080, CV_8UC3, cv::Scalar::all(255));
    paste_wave_lines(frame, wave, tier, 0.3, frame.cols);
    return frame;
}

}  // namespace corvane::test

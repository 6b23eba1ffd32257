#pragma once
// The battle HUD's wave line read from one frame: a band around the HUD marker, scaled ×2, read by
// the OCR helper as plain text (or by the tesseract command line when the helper is not used), and
// parsed into wave and tier. Up to about 3 s; no result cache.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <opencv2/core.hpp>

#include "common/clock.hpp"
#include "common/result.hpp"
#include "ocr_helper/ocr_client.hpp"
#include "process/command.hpp"
#include "process/process_error.hpp"
#include "process/run_with_timeout.hpp"
#include "wave_tracker/wave_reading.hpp"

namespace corvane::wave_tracker {

// The reader's two ways out of the process, replaceable by tests.
struct WaveOcrSeam {
    std::function<ocr_helper::OcrHelperOutcome(std::string_view image,
                                               std::string_view page_seg_mode, bool plain_text,
                                               common::Duration timeout)>
        helper = ocr_helper::ocr_helper_entry;
    std::function<common::Result<process::ProcessOutput, process::ProcessError>(
        const process::Command& command, std::optional<std::string> input, common::Duration limit)>
        run_command = process::run_with_timeout;
};

// `marker_y` is the HUD marker's height as a fraction of the frame (0 top, 1 bottom). Answers
// `read` or `ocr_failed`.
WaveReading read_wave_tier(const cv::Mat& frame, double marker_y);
WaveReading read_wave_tier(const cv::Mat& frame, double marker_y, const WaveOcrSeam& seam);

// The frame rectangle read for `marker_y`: the right 51 % of the frame, from 4.5 % of its height
// above the marker to 5 % below it (at least one row, clipped at the bottom). Not clipped
// otherwise: a marker far outside the frame gives a rectangle the imaging library refuses.
cv::Rect wave_band(int width, int height, double marker_y);

}  // namespace corvane::wave_tracker

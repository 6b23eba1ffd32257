#pragma once
// FakeBrowserOcr: an OCR engine for the browser tests. It answers with TSV texts chosen by the
// page segmentation mode and the image size, records every call (mode, size, the pixel values
// present, a copy of the image), and can run a callback during a call, for instance to move a
// fake clock or send an input while the "OCR" runs.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "browser/ocr_text.hpp"
#include "common/result.hpp"

namespace corvane::test {

struct FakeOcrCall {
    std::string mode;
    cv::Size size;
    std::vector<std::uint8_t> pixel_values;  // the distinct values, ascending
    cv::Mat image;
};

class FakeBrowserOcr {
public:
    // Answers calls in `mode` whose image has `size` (any size when none). The latest matching
    // answer wins; a call that matches none fails with "fake OCR: no answer for mode M, WxH".
    void answer(std::string mode, std::optional<cv::Size> size, common::Result<std::string> reply);

    // Queues a reply for one coming call: queued replies serve the next calls in order, before any
    // answer by mode and size.
    void answer_next(common::Result<std::string> reply);

    // Runs during every call, after it is recorded and before it is answered.
    void on_call(std::function<void(const FakeOcrCall&)> callback);

    // The engine; it refers to this object, which must outlive it.
    browser::BrowserOcr engine();

    std::vector<FakeOcrCall> calls() const;
    std::size_t call_count() const;

private:
    struct Answer {
        std::string mode;
        std::optional<cv::Size> size;
        common::Result<std::string> reply;
    };

    common::Result<std::string> run(const cv::Mat& image, std::string_view mode);

    mutable std::mutex mutex_;
    std::vector<Answer> answers_;
    std::deque<common::Result<std::string>> queued_;
    std::vector<FakeOcrCall> calls_;
    std::function<void(const FakeOcrCall&)> callback_;
};

// One TSV word row (level 5) of page 1, paragraph 1, with the given block, line and box.
std::string tsv_word(std::string_view text, int left, int top, int width, int height,
                     double confidence = 95.0, int block = 1, int line = 1);

// The header row followed by the rows, each ending in CR LF as the OCR helper writes them.
std::string tsv_text(const std::vector<std::string>& rows);

// The same rows ending in LF, as the Tesseract command line writes them.
std::string tsv_text_lf(const std::vector<std::string>& rows);

}  // namespace corvane::test

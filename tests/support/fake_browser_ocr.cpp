/*
 * Plays the OCR engine from prepared replies and builds the TSV texts such replies carry. Each
 * call through engine() reaches run, which records it, runs the callback, then takes a queued
 * reply or else searches the answers by mode and size. One mutex guards the replies, the records
 * and the callback.
 */
#include "support/fake_browser_ocr.hpp"

#include <array>

#include <fmt/format.h>

namespace corvane::test {

namespace {

// Only 8-bit single-channel images are scanned; other types give an empty list. Indexing by pixel
// value makes the result ascending and free of duplicates.
std::vector<std::uint8_t> distinct_values(const cv::Mat& image) {
    std::array<bool, 256> seen{};
    if (image.type() == CV_8UC1) {
        for (int row = 0; row < image.rows; ++row) {
            const auto* pixels = image.ptr<std::uint8_t>(row);
            for (int column = 0; column < image.cols; ++column)
                seen[pixels[column]] = true;
        }
    }
    std::vector<std::uint8_t> values;
    for (std::size_t value = 0; value < seen.size(); ++value) {
        if (seen[value])
            values.push_back(static_cast<std::uint8_t>(value));
    }
    return values;
}

}  // namespace

void FakeBrowserOcr::answer(std::string mode, std::optional<cv::Size> size,
                            common::Result<std::string> reply) {
    const std::lock_guard lock(mutex_);
    answers_.push_back(Answer{std::move(mode), size, std::move(reply)});
}

void FakeBrowserOcr::answer_next(common::Result<std::string> reply) {
    const std::lock_guard lock(mutex_);
    queued_.push_back(std::move(reply));
}

// Replaces the earlier callback; an empty function turns it off.
void FakeBrowserOcr::on_call(std::function<void(const FakeOcrCall&)> callback) {
    const std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
}

browser::BrowserOcr FakeBrowserOcr::engine() {
    return [this](const cv::Mat& image, std::string_view mode) { return run(image, mode); };
}

std::vector<FakeOcrCall> FakeBrowserOcr::calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
}

std::size_t FakeBrowserOcr::call_count() const {
    const std::lock_guard lock(mutex_);
    return calls_.size();
}

common::Result<std::string> FakeBrowserOcr::run(const cv::Mat& image, std::string_view mode) {
    // The image is cloned because copying a cv::Mat shares its pixels, and the caller may change
    // them later.
    FakeOcrCall call{std::string(mode), image.size(), distinct_values(image), image.clone()};
    std::function<void(const FakeOcrCall&)> callback;
    {
        const std::lock_guard lock(mutex_);
        calls_.push_back(call);
        // Copied out so that it runs without the lock: the callback can then use this object, even
        // to queue a reply that serves the current call.
        callback = callback_;
    }
    if (callback)
        callback(call);
    const std::lock_guard lock(mutex_);
    if (!queued_.empty()) {
        auto reply = std::move(queued_.front());
        queued_.pop_front();
        return reply;
    }
    // Searched from the newest back, so order matters. With an any-size answer added first and a
    // 100x50 one second, a 100x50 image gets the second and other sizes the first; added the other
    // way round, the any-size answer hides the sized one.
    for (auto answer = answers_.rbegin(); answer != answers_.rend(); ++answer) {
        if (answer->mode == mode && (!answer->size || *answer->size == call.size)) {
            return answer->reply;
        }
    }
    return common::fail(fmt::format("fake OCR: no answer for mode {}, {}x{}", mode, call.size.width,
                                    call.size.height));
}

// Page, paragraph and word number are fixed at 1, so words sharing a block and line differ only by
// box, confidence and text. The text goes in unescaped: a tab in it would add a column.
std::string tsv_word(std::string_view text, int left, int top, int width, int height,
                     double confidence, int block, int line) {
    return fmt::format("5\t1\t{}\t1\t{}\t1\t{}\t{}\t{}\t{}\t{}\t{}", block, line, left, top, width,
                       height, confidence, text);
}

namespace {

// The line end also follows the last row, and no rows gives the header line alone.
std::string tsv_with_line_end(const std::vector<std::string>& rows, std::string_view end) {
    std::string text =
        "level\tpage_num\tblock_num\tpar_num\tline_num\tword_"
        "num\tleft\ttop\twidth\theight\tconf\ttext";
    text += end;
    for (const auto& row : rows) {
        text += row;
        text += end;
    }
    return text;
}

}  // namespace

std::string tsv_text(const std::vector<std::string>& rows) {
    return tsv_with_line_end(rows, "\r\n");
}

std::string tsv_text_lf(const std::vector<std::string>& rows) {
    return tsv_with_line_end(rows, "\n");
}

}  // namespace corvane::test

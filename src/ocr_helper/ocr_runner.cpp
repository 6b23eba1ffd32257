/*
 * Turns an image into Tesseract's TSV text, trying the cheapest source first. The image is encoded
 * to PNG once, and those bytes serve as cache key, helper payload and command-line input. Text
 * from the helper or the command line is made valid UTF-8 and cached, while errors return early
 * and are not stored.
 */
#include "ocr_helper/ocr_runner.hpp"

#include <chrono>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "common/unicode.hpp"
#include "ocr_helper/ocr_client.hpp"
#include "process/run_with_timeout.hpp"
#include "resources/tesseract_command.hpp"

namespace corvane::ocr_helper {

namespace {

// Applies to each attempt separately, so a helper fault followed by the command line can take
// longer than this in total.
constexpr common::Duration ocr_timeout = std::chrono::seconds(2);

// OpenCV reports failure both by returning false and by throwing; both become an error result, so
// no cv::Exception from the encoding reaches the caller.
common::Result<std::string> encode_png(const cv::Mat& image) {
    try {
        std::vector<unsigned char> bytes;
        if (!cv::imencode(".png", image, bytes))
            return common::fail("Could not encode the image as PNG");
        return std::string(bytes.begin(), bytes.end());
    } catch (const cv::Exception& error) {
        return common::fail(error.what());
    }
}

common::Result<std::string> run_tesseract_cli(const std::string& png, std::string_view psm) {
    process::Command command = resources::tesseract_command();
    for (std::string_view arg : {"stdin", "stdout", "-l", "eng", "--psm"})
        command.args.emplace_back(arg);
    command.args.emplace_back(psm);
    command.args.emplace_back("-c");
    // Makes the program print TSV rows instead of plain text, matching what the helper is asked
    // for.
    command.args.emplace_back("tessedit_create_tsv=1");
    auto run = process::run_with_timeout(command, png, ocr_timeout);
    if (!run)
        return common::fail(run.error().text);
    // A program that ran but exited nonzero is a failure whose message is its own error output,
    // trimmed; any standard output is dropped.
    if (run->exit_code != 0) {
        return common::fail(std::string(common::trim_white_space(common::utf8_lossy(run->stderr))));
    }
    return common::utf8_lossy(run->stdout);
}

}  // namespace

OcrResultCache& thread_ocr_cache() {
    thread_local OcrResultCache cache;
    return cache;
}

common::Result<std::string> run_ocr(const cv::Mat& image, std::string_view page_seg_mode) {
    auto png = encode_png(image);
    if (!png)
        return common::fail(png.error());
    OcrResultCache& cache = thread_ocr_cache();
    if (auto hit = cache.lookup(page_seg_mode, *png))
        return *hit;

    // `false` asks for TSV, not plain text.
    auto outcome = ocr_helper_entry(*png, page_seg_mode, false, ocr_timeout);
    std::string text;
    switch (outcome.kind) {
        case OcrHelperOutcome::Kind::text:
            text = common::utf8_lossy(outcome.text);
            break;
        case OcrHelperOutcome::Kind::failed:
            return common::fail(std::move(outcome.text));  // a time-out: no command line either
        case OcrHelperOutcome::Kind::not_used: {
            auto cli = run_tesseract_cli(*png, page_seg_mode);
            if (!cli)
                return cli;
            text = std::move(*cli);
            break;
        }
    }
    // Must stay the last use of `png`, which is moved into the cache; `text` is passed without a
    // move because it is still returned.
    ocr_cache_put(cache, std::string(page_seg_mode), std::move(*png), text);
    return text;
}

}  // namespace corvane::ocr_helper

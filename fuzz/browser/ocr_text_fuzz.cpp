// Feeds one input to the browser page's text readers as OCR output (through an OCR engine that
// answers with it) and as address-bar text. OCR output and the address bar are outside input:
// nothing may crash, and a recognised host is always one of the two.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <opencv2/core.hpp>

#include "browser/gift_finders.hpp"
#include "browser/hosts.hpp"
#include "browser/ocr_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const browser::BrowserOcr ocr = [text](const cv::Mat&,
                                           std::string_view) -> common::Result<std::string> {
        return std::string(text);
    };
    static const cv::Mat image(48, 64, CV_8UC1, cv::Scalar(128));
    if (const auto lines = browser::ocr_text_lines(image, "11", ocr)) {
        for (const auto& line : *lines) {
            (void)browser::parse_gem_amount(line.text);
            (void)browser::gem_amount_above(*lines, line);
            (void)browser::ocr_word_above(*lines, line);
        }
        (void)browser::find_ocr_line(*lines, "Claim a free gift weekly!");
    }
    (void)browser::rect_text_equals(image, common::Bounds{4, 4, 40, 16}, "Claim", ocr);
    (void)browser::free_badge_above(image, browser::OcrLine{"x", 0, 40, 64, 6}, ocr);
    if (const auto host = browser::store_link_url(text)) {
        if (*host != browser::store_host && *host != browser::reward_host)
            std::abort();
    }
    return 0;
}

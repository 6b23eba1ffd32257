// Feeds one input to the browser page's text readers as OCR output (through an OCR engine that
// answers with it) and as address-bar text. OCR output and the address bar are outside input:
// nothing may crash, and a recognised host is always one of the two.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <opencv2/core.hpp>

#include "adb/browser_finders.hpp"
#include "adb/browser_hosts.hpp"
#include "adb/browser_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const adb::BrowserOcr ocr = [text](const cv::Mat&,
                                       std::string_view) -> common::Result<std::string> {
        return std::string(text);
    };
    static const cv::Mat image(48, 64, CV_8UC1, cv::Scalar(128));
    if (const auto lines = adb::ocr_text_lines(image, "11", ocr)) {
        for (const auto& line : *lines) {
            (void)adb::parse_gem_amount(line.text);
            (void)adb::gem_amount_above(*lines, line);
            (void)adb::ocr_word_above(*lines, line);
        }
        (void)adb::find_ocr_line(*lines, "Claim a free gift weekly!");
    }
    (void)adb::rect_text_equals(image, common::Bounds{4, 4, 40, 16}, "Claim", ocr);
    (void)adb::free_badge_above(image, adb::OcrLine{"x", 0, 40, 64, 6}, ocr);
    if (const auto host = adb::store_link_url(text)) {
        if (*host != adb::store_host && *host != adb::reward_host)
            std::abort();
    }
    return 0;
}

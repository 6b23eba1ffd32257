// The browser page reader over a UI snapshot and OCR output, both outside input: the input up to
// its first NUL byte is the hierarchy XML, the rest is what every OCR call answers (TSV). The page
// read names one of the two hosts or none, and a gem amount lies within 1 to 10,000.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <opencv2/core.hpp>

#include "adb/ui_hierarchy_parse.hpp"
#include "browser/gift_finders.hpp"
#include "browser/hosts.hpp"
#include "browser/page_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string_view xml = input.substr(0, nul);
    const std::string_view tsv = nul == std::string_view::npos ? "" : input.substr(nul + 1);

    const auto nodes = adb::parse_ui_hierarchy(xml);
    if (!nodes)
        return 0;
    const browser::BrowserOcr ocr = [tsv](const cv::Mat&,
                                          std::string_view) -> common::Result<std::string> {
        return std::string(tsv);
    };
    // A grey screenshot of the phone's size; node bounds may lie anywhere on or off it.
    static const cv::Mat image(2400, 1080, CV_8UC1, cv::Scalar(200));

    if (const auto page = browser::read_browser_page(*nodes, image, ocr)) {
        if (page->origin && *page->origin != browser::store_host &&
            *page->origin != browser::reward_host)
            std::abort();
        if (page->gem_amount && (*page->gem_amount < 1 || *page->gem_amount > 10000))
            std::abort();
    }
    const std::optional<common::Bounds> viewport = common::Bounds{0, 210, 1080, 2190};
    (void)browser::find_claim_free_gift_node(*nodes, viewport, image, ocr);
    (void)browser::find_claim_now_node(*nodes, viewport, image, ocr);
    (void)browser::node_free_gift_text(*nodes);
    (void)browser::node_claim_free_gift(*nodes);
    (void)browser::node_already_owned(*nodes, *viewport);
    (void)browser::node_text_in_rect(*nodes, "Claim Free Gift", viewport, image, ocr);
    return 0;
}

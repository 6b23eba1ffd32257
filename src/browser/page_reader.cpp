/*
 * Builds one page record from the snapshot nodes and the screenshot. The link hosts are settled
 * first, because without a single agreed host the record goes back with at most a viewport. On a
 * recognised site the screen is read once by OCR, and those lines and the joined web text go to
 * the reader for that host, which sets the page class and the targets. Both readers depend on the
 * viewport and the evidence having been filled before they run.
 */
#include "browser/page_reader.hpp"

#include <string>

#include "adb/ui_text.hpp"
#include "browser/gift_finders.hpp"
#include "browser/hosts.hpp"
#include "browser/page_nodes.hpp"

namespace corvane::browser {

namespace {

// The normalised text of every web node's text and content-desc.
std::string page_text(const std::vector<adb::UiNode>& nodes) {
    std::string joined;
    for (const auto& text : web_node_texts(nodes)) {
        if (!joined.empty())
            joined += ' ';
        joined += text;
    }
    return adb::normalize_ui_text(joined);
}

// The match is byte for byte and the phrase is not normalised here, so callers pass it in
// normalised form already.
bool holds(const std::string& text, std::string_view phrase) {
    return text.find(phrase) != std::string::npos;
}

// The host alone makes the page a landing page; a heading that is not confirmed only leaves
// navigation empty. The heading must be in the web text and also be found by the OCR lines or
// node_text_in_rect, which is skipped when the lines have it.
void read_landing(const std::vector<adb::UiNode>& nodes, const cv::Mat& image,
                  const BrowserOcr& ocr, const std::vector<OcrLine>& lines, const std::string& text,
                  BrowserPage& record) {
    constexpr std::string_view heading = "Claim Your Free Gift!";
    record.page = Page::landing;
    // The page text costs no OCR, so it is asked first.
    if (!holds(text, "claim your free gift"))
        return;
    const bool heading_seen = find_ocr_line(lines, heading).has_value() ||
                              node_text_in_rect(nodes, heading, record.viewport, image, ocr);
    if (heading_seen)
        record.navigation = find_claim_now_node(nodes, record.viewport, image, ocr);
}

void read_store(const std::vector<adb::UiNode>& nodes, const cv::Mat& image, const BrowserOcr& ocr,
                const std::vector<OcrLine>& lines, const std::string& text, BrowserPage& record) {
    record.page = Page::store;
    // This class is provisional: the checks further down can still turn it into available or
    // unavailable.
    if (holds(text, "log in with user id") && !node_claim_free_gift(nodes)) {
        record.page = Page::login_required;
    }
    const auto weekly = find_ocr_line(lines, "Claim a free gift weekly!");
    // The test that runs another OCR stands last, so it is reached only when neither the lines nor
    // the nodes show the badge.
    const bool badge = find_ocr_line(lines, "Free!").has_value() || node_free_gift_text(nodes) ||
                       (weekly && free_badge_above(image, *weekly, ocr));
    // Written before the early return, so a page that stays a plain store page still reports what
    // was seen. The evidence is dereferenced unchecked and must be present.
    record.evidence->weekly_text = weekly.has_value();
    record.evidence->free_badge = badge;
    if (!badge || !holds(text, "free gift") || !weekly)
        return;

    std::optional<std::int64_t> amount;
    if (const auto above = ocr_word_above(lines, *weekly))
        amount = parse_gem_amount(above->text);
    // Also tried when there is a word above the line but it does not parse as an amount.
    if (!amount)
        amount = gem_amount_above(lines, *weekly);
    record.gem_amount = amount;

    if (const auto claim = find_claim_free_gift_node(nodes, record.viewport, image, ocr)) {
        const std::int64_t below = std::int64_t{claim->bounds.y} - weekly->top;
        // The button must start below the top of the weekly line by less than four button heights.
        // With the line at 400 and a button 60 high, a y from 401 to 639 passes and 640 does not.
        // A button that fails leaves the class as it was, and the already-owned test is not tried.
        if (amount && below > 0 && below < 4 * std::int64_t{claim->bounds.height}) {
            record.page = Page::available;
            record.claim = claim;
        }
    } else if (node_already_owned(nodes, common::Bounds{0, 0, image.cols, image.rows})) {
        record.page = Page::unavailable;
    }
}

}  // namespace

std::optional<std::string> page_origin(const std::vector<adb::UiNode>& nodes) {
    const auto hosts = page_link_hosts(nodes, store_link_url);
    if (hosts.empty())
        return std::nullopt;
    for (const auto& host : hosts) {
        if (host != hosts.front())
            return std::nullopt;
    }
    return hosts.front();
}

common::Result<BrowserPage> read_browser_page(const std::vector<adb::UiNode>& nodes,
                                              const cv::Mat& image, const BrowserOcr& ocr) {
    BrowserPage record;
    record.origin = page_origin(nodes);
    if (const auto webview =
            largest_webview_in_region(nodes, common::Bounds{0, 0, image.cols, image.rows})) {
        record.viewport = webview->bounds;
    }
    if (!record.origin)
        return record;

    // Must be set before read_store writes through it. Both flags start false and stay so on a
    // landing page.
    record.evidence = BrowserEvidence{false, false, find_gift_buttons(nodes)};
    const std::string text = page_text(nodes);
    const auto lines = ocr_text_lines(image, "11", ocr);
    if (!lines)
        return common::fail(std::string(recognition_failed_error));
    if (*record.origin == reward_host) {
        read_landing(nodes, image, ocr, *lines, text, record);
    } else if (*record.origin == store_host) {
        read_store(nodes, image, ocr, *lines, text, record);
    }
    return record;
}

}  // namespace corvane::browser

#pragma once
// Finders over the browser's UI snapshot for the weekly gift visit: which of the game maker's two
// sites a link names, the claim buttons confirmed on the screenshot, the node tests of the page
// classification, and the OCR line just above another. They work only on snapshot nodes, OCR
// lines and the screenshot, so they sit beside their one caller, the browser observation.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "adb/ui_node.hpp"
#include "browser/ocr_text.hpp"
#include "common/geometry.hpp"
#include "common/target.hpp"

namespace corvane::browser {

// The path both gift pages have, with or without a final "/".
inline constexpr std::string_view gift_page_path = "/thetower";

// The store or reward host when the text (trimmed of Unicode white space; "https://" put in front
// when it names no scheme) parses with libcurl as https with no user information, no explicit
// port, the path exactly "/thetower" or "/thetower/" and one of the two hosts; else none.
std::optional<std::string> store_link_url(std::string_view text);

// The first enabled, clickable web node wholly inside the viewport that reads "Claim Free Gift"
// and whose inset box (width / 12 left and right, height / 5 top and bottom, each at least 1)
// reads "Claim"; its own bounds with confidence 1.0. None without a viewport.
std::optional<common::Target> find_claim_free_gift_node(
    const std::vector<adb::UiNode>& nodes, const std::optional<common::Bounds>& viewport,
    const cv::Mat& image, const BrowserOcr& ocr);

// As find_claim_free_gift_node for nodes reading "Claim Now", confirmed by "Claim Now".
std::optional<common::Target> find_claim_now_node(const std::vector<adb::UiNode>& nodes,
                                                  const std::optional<common::Bounds>& viewport,
                                                  const cv::Mat& image, const BrowserOcr& ocr);

// Some web node reads "Free!".
bool node_free_gift_text(const std::vector<adb::UiNode>& nodes);

// Some web node reads "Claim Free Gift".
bool node_claim_free_gift(const std::vector<adb::UiNode>& nodes);

// Some web node reads "Already owned", is not enabled, and lies wholly inside the rectangle.
bool node_already_owned(const std::vector<adb::UiNode>& nodes, const common::Bounds& rectangle);

// Some web node reads the phrase, lies wholly inside the rectangle, and rect_text_equals reads
// the phrase in its bounds; nodes the OCR does not confirm are passed over. False without a
// rectangle.
bool node_text_in_rect(const std::vector<adb::UiNode>& nodes, std::string_view phrase,
                       const std::optional<common::Bounds>& rectangle, const cv::Mat& image,
                       const BrowserOcr& ocr);

// The first box above the reference by more than 0 and less than five of the reference's heights
// whose left edge lies less than three of those heights from the reference's. Any record with
// `left`, `top` and `height` serves (OCR lines here).
template <class Box>
std::optional<Box> ocr_word_above(const std::vector<Box>& boxes, const Box& reference) {
    const std::int64_t top = reference.top;
    const std::int64_t left = reference.left;
    const std::int64_t height = reference.height;
    for (const auto& box : boxes) {
        const std::int64_t rise = top - box.top;
        const std::int64_t offset = std::int64_t{box.left} - left;
        if (rise > 0 && rise < 5 * height && (offset < 0 ? -offset : offset) < 3 * height) {
            return box;
        }
    }
    return std::nullopt;
}

}  // namespace corvane::browser

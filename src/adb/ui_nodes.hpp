#pragma once
// Pure routines over UI snapshot nodes and OCR lines for the browser page reader: link hosts,
// web texts, gift buttons, the page viewport, and OCR lines in reading order.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "adb/records.hpp"

namespace corvane::adb {

// (page, block, paragraph, line) numbers of an OCR line.
using OcrLineKey = std::array<std::int32_t, 4>;

// The lines in ascending key order, compared number by number; the keys are dropped.
std::vector<OcrLine> ocr_lines_in_order(std::vector<std::pair<OcrLineKey, OcrLine>> keyed);

// Recognises a link to one of the game maker's sites in a node's text and names its host.
using LinkRecogniser = std::function<std::optional<std::string>(std::string_view text)>;

// The hosts `recognise` finds in the texts of the nodes outside web views, in document order.
std::vector<std::string> page_link_hosts(const std::vector<UiNode>& nodes,
                                         const LinkRecogniser& recognise);

// "{text} {content_desc}" for each web node.
std::vector<std::string> web_node_texts(const std::vector<UiNode>& nodes);

// The gift labels, in the order they are tried.
inline constexpr std::array<std::string_view, 5> gift_labels = {"Claim Free Gift", "Already owned",
                                                                "Claim Now", "Claim", "Free!"};

// Each node that reads one of the gift labels, named by the first label it reads.
std::vector<UiControl> find_gift_buttons(const std::vector<UiNode>& nodes);

struct WebViewCandidate {
    std::int64_t area = 0;
    common::Bounds bounds;
    bool operator==(const WebViewCandidate&) const = default;
};

// The largest node of a class ending in "WebView" that lies wholly inside `region`; a later node
// wins a tie. Edges and areas are computed in 64 bits.
std::optional<WebViewCandidate> largest_webview_in_region(const std::vector<UiNode>& nodes,
                                                          const common::Bounds& region);

}  // namespace corvane::adb

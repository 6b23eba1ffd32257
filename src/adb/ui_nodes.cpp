/*
 * Filters and orders snapshot data that has already been parsed. Results keep the order of the
 * input, apart from the OCR lines, which are sorted, and the viewport search, which gives at most
 * one node. The web flag divides the work: link hosts come from nodes outside web views, web texts
 * from nodes inside them, and gift buttons from both.
 */
#include "adb/ui_nodes.hpp"

#include <algorithm>

#include "adb/ui_text.hpp"

namespace corvane::adb {

std::vector<OcrLine> ocr_lines_in_order(std::vector<std::pair<OcrLineKey, OcrLine>> keyed) {
    // Stable, so lines with equal keys keep the order in which they came. Arrays compare element
    // by element: {1, 2, 9, 9} sorts before {1, 3, 0, 0}.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<OcrLine> lines;
    lines.reserve(keyed.size());
    for (auto& entry : keyed)
        lines.push_back(std::move(entry.second));
    return lines;
}

std::vector<std::string> page_link_hosts(const std::vector<UiNode>& nodes,
                                         const LinkRecogniser& recognise) {
    std::vector<std::string> hosts;
    for (const auto& node : nodes) {
        if (node.web)
            continue;
        if (auto host = recognise(node.text))
            hosts.push_back(std::move(*host));
    }
    return hosts;
}

std::vector<std::string> web_node_texts(const std::vector<UiNode>& nodes) {
    std::vector<std::string> texts;
    for (const auto& node : nodes) {
        if (node.web)
            texts.push_back(node.text + " " + node.content_desc);
    }
    return texts;
}

std::vector<UiControl> find_gift_buttons(const std::vector<UiNode>& nodes) {
    std::vector<UiControl> controls;
    for (const auto& node : nodes) {
        for (const auto label : gift_labels) {
            if (!ui_text_equals(node, label))
                continue;
            controls.push_back(
                UiControl{std::string(label), node.bounds, node.web, node.enabled, node.clickable});
            // One control per node: text "Claim" with description "Claim Now" is listed once, as
            // "Claim Now", because that label is tried first.
            break;
        }
    }
    return controls;
}

std::optional<WebViewCandidate> largest_webview_in_region(const std::vector<UiNode>& nodes,
                                                          const common::Bounds& region) {
    constexpr std::string_view suffix = "WebView";
    std::optional<WebViewCandidate> best;
    for (const auto& node : nodes) {
        const auto& name = node.class_name;
        if (name.size() < suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        if (!node.bounds)
            continue;
        const auto& b = *node.bounds;
        if (!common::wholly_inside(b, region))
            continue;
        // Widened before multiplying: 50,000 by 50,000 is 2,500,000,000, more than 32 signed bits
        // hold.
        const std::int64_t area = std::int64_t{b.width} * b.height;
        if (!best || area >= best->area)
            best = WebViewCandidate{area, b};
    }
    return best;
}

}  // namespace corvane::adb

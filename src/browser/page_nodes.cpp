/*
 * Sorts one flat list of snapshot nodes into what the page reader needs, in four independent
 * passes that share no state and leave the nodes unchanged. Two passes divide the nodes by their
 * web flag: hosts are taken from nodes outside web content, page texts from those inside it. The
 * other two look at nodes of both sorts, one for gift labels and one for the page viewport.
 */
#include "browser/page_nodes.hpp"

#include <algorithm>

#include "adb/ui_text.hpp"

namespace corvane::browser {

std::vector<std::string> page_link_hosts(const std::vector<adb::UiNode>& nodes,
                                         const LinkRecogniser& recognise) {
    std::vector<std::string> hosts;
    for (const auto& node : nodes) {
        // A link shown inside web content says nothing about the address bar, so it must not name
        // a host.
        if (node.web)
            continue;
        if (auto host = recognise(node.text))
            hosts.push_back(std::move(*host));
    }
    return hosts;
}

std::vector<std::string> web_node_texts(const std::vector<adb::UiNode>& nodes) {
    std::vector<std::string> texts;
    for (const auto& node : nodes) {
        if (node.web)
            texts.push_back(node.text + " " + node.content_desc);
    }
    return texts;
}

std::vector<UiControl> find_gift_buttons(const std::vector<adb::UiNode>& nodes) {
    std::vector<UiControl> controls;
    for (const auto& node : nodes) {
        for (const auto label : gift_labels) {
            if (!adb::ui_text_equals(node, label))
                continue;
            controls.push_back(
                UiControl{std::string(label), node.bounds, node.web, node.enabled, node.clickable});
            // One node gives at most one control, even if a later label would match as well.
            break;
        }
    }
    return controls;
}

std::optional<WebViewCandidate> largest_webview_in_region(const std::vector<adb::UiNode>& nodes,
                                                          const common::Bounds& region) {
    constexpr std::string_view suffix = "WebView";
    std::optional<WebViewCandidate> best;
    for (const auto& node : nodes) {
        const auto& name = node.class_name;
        // The length test has to come first: for a name shorter than the suffix the subtraction
        // would wrap and compare would throw.
        if (name.size() < suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        if (!node.bounds)
            continue;
        const auto& b = *node.bounds;
        if (!common::wholly_inside(b, region))
            continue;
        // Widening one factor makes the product 64-bit; 65,536 by 65,536 is 4,294,967,296, too
        // much for 32 bits.
        const std::int64_t area = std::int64_t{b.width} * b.height;
        if (!best || area >= best->area)
            best = WebViewCandidate{area, b};
    }
    return best;
}

}  // namespace corvane::browser

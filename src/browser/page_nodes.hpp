#pragma once
// Pure routines over UI snapshot nodes for the browser page reader: link hosts, web texts, gift
// buttons and the page viewport.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "adb/ui_node.hpp"
#include "common/geometry.hpp"

namespace corvane::browser {

// Recognises a link to one of the game maker's sites in a node's text and names its host.
using LinkRecogniser = std::function<std::optional<std::string>(std::string_view text)>;

// The hosts `recognise` finds in the texts of the nodes outside web views, in document order.
std::vector<std::string> page_link_hosts(const std::vector<adb::UiNode>& nodes,
                                         const LinkRecogniser& recognise);

// "{text} {content_desc}" for each web node.
std::vector<std::string> web_node_texts(const std::vector<adb::UiNode>& nodes);

// A node that carries one of the gift labels.
struct UiControl {
    std::string kind;  // the label it matched, as written in the label list
    std::optional<common::Bounds> bounds;
    bool web = false;
    bool enabled = false;
    bool clickable = false;

    bool operator==(const UiControl&) const = default;
};

// The gift labels, in the order they are tried.
inline constexpr std::array<std::string_view, 5> gift_labels = {"Claim Free Gift", "Already owned",
                                                                "Claim Now", "Claim", "Free!"};

// Each node that reads one of the gift labels, named by the first label it reads.
std::vector<UiControl> find_gift_buttons(const std::vector<adb::UiNode>& nodes);

struct WebViewCandidate {
    std::int64_t area = 0;
    common::Bounds bounds;
    bool operator==(const WebViewCandidate&) const = default;
};

// The largest node of a class ending in "WebView" that lies wholly inside `region`; a later node
// wins a tie. Edges and areas are computed in 64 bits.
std::optional<WebViewCandidate> largest_webview_in_region(const std::vector<adb::UiNode>& nodes,
                                                          const common::Bounds& region);

}  // namespace corvane::browser

/*
 * Turns link text and UI snapshot nodes into the facts a gift page visit rests on. Link text goes
 * through libcurl's URL parser and comes out as one of two known host names or as nothing. The
 * claim finders and node_text_in_rect accept a node only after OCR of the screenshot reads the
 * expected words in its box, so snapshot and screenshot have to show the same screen; the
 * remaining tests look at nodes alone. Nothing is kept between calls.
 */
#include "browser/gift_finders.hpp"

#include <limits>
#include <memory>

#include <curl/curl.h>

#include "adb/ui_text.hpp"
#include "browser/hosts.hpp"
#include "common/unicode.hpp"

namespace corvane::browser {

namespace {

// Frees the parsed URL on every return path; unique_ptr does not call it for a null handle.
struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

// Text from curl_url_get belongs to the caller and has to go back through curl_free, not delete.
struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

// The part as curl gives it without decoding; none when the URL has no such part.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || raw == nullptr)
        return std::nullopt;
    // Owned before the copy is made, so the buffer is freed even if building the string throws.
    const CurlText text(raw);
    return std::string(text.get());
}

bool has_nonempty_part(CURLU* url, CURLUPart part) {
    const auto text = url_part(url, part);
    return text && !text->empty();
}

// The box moved in by gx on the left and right and gy at the top and bottom; none when a side
// leaves the 32-bit range.
std::optional<common::Bounds> inset_box(const common::Bounds& b, std::int32_t gx, std::int32_t gy) {
    // Worked in 64 bits so that neither the sums nor the doubled margins overflow. A box at
    // 100,200 of 240 x 50 with gx 20 and gy 10 becomes 120,210 of 200 x 30.
    const std::int64_t values[4] = {std::int64_t{b.x} + gx, std::int64_t{b.y} + gy,
                                    std::int64_t{b.width} - 2 * std::int64_t{gx},
                                    std::int64_t{b.height} - 2 * std::int64_t{gy}};
    // Only the 32-bit range is tested: a tiny box may come out with no width or height, which
    // rect_text_equals then answers with false.
    for (const auto value : values) {
        if (value < std::numeric_limits<std::int32_t>::min() ||
            value > std::numeric_limits<std::int32_t>::max()) {
            return std::nullopt;
        }
    }
    return common::Bounds{
        static_cast<std::int32_t>(values[0]), static_cast<std::int32_t>(values[1]),
        static_cast<std::int32_t>(values[2]), static_cast<std::int32_t>(values[3])};
}

// The text a node must have in the snapshot, and the text OCR must read in its box; the two may
// differ.
struct ClaimPhrases {
    std::string_view node;
    std::string_view confirming;
};

// Snapshot text picks the candidates and OCR decides. The node tests come first because each
// confirmation costs a crop and an engine call. A node that fails is passed over, so a later one
// with the same text can still be found.
std::optional<common::Target> find_confirmed_claim_node(
    const std::vector<adb::UiNode>& nodes, const std::optional<common::Bounds>& viewport,
    const cv::Mat& image, const BrowserOcr& ocr, const ClaimPhrases& phrases) {
    if (!viewport)
        return std::nullopt;
    for (const auto& node : nodes) {
        if (!adb::ui_text_equals(node, phrases.node))
            continue;
        if (!node.bounds || !node.web || !node.enabled || !node.clickable)
            continue;
        const common::Bounds& b = *node.bounds;
        if (!common::wholly_inside(b, *viewport))
            continue;
        // Margins keep the button's edge out of the crop: 240 x 50 gives 20 and 10, while a width
        // under 24 or a height under 10 gives 1.
        std::int32_t gx = b.width / 12;
        if (gx < 2)
            gx = 1;
        std::int32_t gy = b.height / 5;
        if (gy < 2)
            gy = 1;
        const auto inset = inset_box(b, gx, gy);
        if (inset && rect_text_equals(image, *inset, phrases.confirming, ocr)) {
            // The inset box serves only for reading; the target carries the node's full bounds.
            return common::Target{b, 1.0};
        }
    }
    return std::nullopt;
}

// Bounds and enabled state are not looked at, so a node outside the viewport counts too.
bool some_web_node_reads(const std::vector<adb::UiNode>& nodes, std::string_view phrase) {
    for (const auto& node : nodes) {
        if (node.web && adb::ui_text_equals(node, phrase))
            return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> store_link_url(std::string_view text) {
    constexpr std::string_view https = "https://";
    const std::string_view trimmed = common::trim_white_space(text);
    // curl reads a C string: a NUL would hide whatever follows it.
    if (trimmed.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string link;
    if (trimmed.substr(0, https.size()) == https) {
        link = trimmed;
    } else if (trimmed.find("://") != std::string_view::npos) {
        return std::nullopt;
    } else {
        link = std::string(https) + std::string(trimmed);
    }

    const UrlHandle url(curl_url());
    if (!url)
        return std::nullopt;
    if (curl_url_set(url.get(), CURLUPART_URL, link.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    // An absent scheme compares unequal to the string, so it is refused here as well.
    if (url_part(url.get(), CURLUPART_SCHEME) != "https")
        return std::nullopt;
    if (has_nonempty_part(url.get(), CURLUPART_USER) ||
        has_nonempty_part(url.get(), CURLUPART_PASSWORD)) {
        return std::nullopt;
    }
    // Without CURLU_DEFAULT_PORT curl names a port only when the link spells one out.
    if (url_part(url.get(), CURLUPART_PORT))
        return std::nullopt;
    // curl keeps query and fragment apart from the path, so neither takes part in this comparison.
    const auto path = url_part(url.get(), CURLUPART_PATH);
    if (!path || (*path != gift_page_path && *path != std::string(gift_page_path) + "/")) {
        return std::nullopt;
    }
    const auto host = url_part(url.get(), CURLUPART_HOST);
    if (host == store_host)
        return std::string(store_host);
    if (host == reward_host)
        return std::string(reward_host);
    return std::nullopt;
}

std::optional<common::Target> find_claim_free_gift_node(
    const std::vector<adb::UiNode>& nodes, const std::optional<common::Bounds>& viewport,
    const cv::Mat& image, const BrowserOcr& ocr) {
    // The confirming phrase is compared with a whole OCR line, not searched for inside one.
    return find_confirmed_claim_node(nodes, viewport, image, ocr, {"Claim Free Gift", "Claim"});
}

std::optional<common::Target> find_claim_now_node(const std::vector<adb::UiNode>& nodes,
                                                  const std::optional<common::Bounds>& viewport,
                                                  const cv::Mat& image, const BrowserOcr& ocr) {
    return find_confirmed_claim_node(nodes, viewport, image, ocr, {"Claim Now", "Claim Now"});
}

bool node_free_gift_text(const std::vector<adb::UiNode>& nodes) {
    return some_web_node_reads(nodes, "Free!");
}

bool node_claim_free_gift(const std::vector<adb::UiNode>& nodes) {
    return some_web_node_reads(nodes, "Claim Free Gift");
}

// Unlike the claim finders, this one wants the node disabled, and no OCR confirms it.
bool node_already_owned(const std::vector<adb::UiNode>& nodes, const common::Bounds& rectangle) {
    for (const auto& node : nodes) {
        if (node.web && adb::ui_text_equals(node, "Already owned") && !node.enabled &&
            node.bounds && common::wholly_inside(*node.bounds, rectangle)) {
            return true;
        }
    }
    return false;
}

bool node_text_in_rect(const std::vector<adb::UiNode>& nodes, std::string_view phrase,
                       const std::optional<common::Bounds>& rectangle, const cv::Mat& image,
                       const BrowserOcr& ocr) {
    if (!rectangle)
        return false;
    for (const auto& node : nodes) {
        if (!node.web || !node.bounds || !adb::ui_text_equals(node, phrase))
            continue;
        if (!common::wholly_inside(*node.bounds, *rectangle))
            continue;
        // The full bounds are read here, without the inset of the claim finders.
        if (rect_text_equals(image, *node.bounds, phrase, ocr))
            return true;
    }
    return false;
}

}  // namespace corvane::browser

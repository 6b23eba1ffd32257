#pragma once
// What a browser observation found, and its JSON form. The records are only ever written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adb/browser_tasks_parse.hpp"
#include "browser/page_nodes.hpp"
#include "common/clock.hpp"
#include "common/geometry.hpp"
#include "common/target.hpp"
#include "json/value.hpp"

namespace corvane::browser {

// The page class, in declared order.
enum class Page { unknown, landing, store, login_required, available, unavailable };

// What identified the gift.
struct BrowserEvidence {
    bool weekly_text = false;  // the OCR read "Claim a free gift weekly!"
    bool free_badge = false;   // a "Free!" badge was seen
    std::vector<UiControl> controls;

    bool operator==(const BrowserEvidence&) const = default;
};

// One observation of the device's browser.
struct BrowserPage {
    Page page = Page::unknown;
    std::optional<std::string> origin;         // the recognised host
    std::optional<common::Target> navigation;  // "Claim Now" of the reward site
    std::optional<common::Target> claim;       // "Claim Free Gift" of the store
    std::optional<std::int64_t> gem_amount;    // 1 to 10,000
    std::optional<common::Bounds> viewport;    // the web content area, screenshot pixels
    std::optional<BrowserEvidence> evidence;   // present whenever origin is
    std::optional<adb::BrowserTask> popup;     // the browser's freeform window
    std::uint64_t input_epoch = 0;             // read when the observation began
    common::MonoTime captured_at;              // midway through the screenshot; never written
};

// "unknown", "landing", "store", "login_required", "available", "unavailable".
std::string_view page_name(Page page);

// {"bounds", "clickable", "enabled", "kind", "web"}
json::Value ui_control_json(const UiControl& control);
// {"controls", "free_badge", "weekly_text"}
json::Value browser_evidence_json(const BrowserEvidence& evidence);
// {"claim", "evidence", "gem_amount", "input_epoch", "navigation", "origin", "page", "popup",
// "viewport"}; absent values as null.
json::Value browser_page_json(const BrowserPage& page);

void ser_field_page(json::Value& object, std::string_view key, Page page);
void ser_field_ui_controls(json::Value& object, std::string_view key,
                           const std::vector<UiControl>& controls);
void ser_field_browser_evidence(json::Value& object, std::string_view key,
                                const std::optional<BrowserEvidence>& evidence);
void ser_field_browser_task(json::Value& object, std::string_view key,
                            const std::optional<adb::BrowserTask>& task);

}  // namespace corvane::browser

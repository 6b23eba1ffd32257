#pragma once
// The page classification of a browser observation, apart from the device commands: which gift
// site the address bar names, the web view's area, and on a gift site the page class, its
// buttons, the gift's gem amount and the evidence, from the snapshot nodes and the grey
// screenshot.

#include <vector>

#include <opencv2/core.hpp>

#include "adb/ui_node.hpp"
#include "browser/ocr_text.hpp"
#include "browser/page_records.hpp"
#include "common/result.hpp"

namespace corvane::browser {

inline constexpr std::string_view recognition_failed_error =
    "Browser hierarchy or pixel recognition failed";

// A record with page, origin, navigation, claim, gem_amount, viewport and evidence filled (popup,
// input_epoch and captured_at are the caller's). Without a recognised site no OCR runs. Fails
// with recognition_failed_error when the full-screen OCR of a gift site fails.
common::Result<BrowserPage> read_browser_page(const std::vector<adb::UiNode>& nodes,
                                              const cv::Mat& image, const BrowserOcr& ocr);

// The one host when every recognised link names the same one; none for no link or two hosts.
std::optional<std::string> page_origin(const std::vector<adb::UiNode>& nodes);

}  // namespace corvane::browser

#pragma once
// observe_browser: what the device's browser shows during the weekly gift visit, as one
// BrowserPage, from the UI snapshot, a PNG screenshot and OCR of it, with the browser's freeform
// window. An observation that may no longer describe the screen (2 s after the middle of its
// screenshot, or any input sent since it began) is refused.
//
// The OCR engine is an argument because it lives in a higher layer: the engine's claim worker
// passes ocr_helper::run_ocr.

#include <string_view>

#include "adb/browser_records.hpp"
#include "adb/browser_text.hpp"
#include "common/clock.hpp"
#include "common/result.hpp"

namespace corvane::adb {

// The record, or one of "Browser foreground unavailable", the snapshot's own error texts,
// "Browser screenshot unavailable", "Browser screenshot decode failed", "Browser hierarchy or
// pixel recognition failed", "Browser observation expired or input changed", "Browser foreground
// changed during observation".
common::Result<BrowserPage> observe_browser(std::string_view serial, const BrowserOcr& ocr,
                                            const common::Clock& clock);
common::Result<BrowserPage> observe_browser(std::string_view serial, const BrowserOcr& ocr);

}  // namespace corvane::adb

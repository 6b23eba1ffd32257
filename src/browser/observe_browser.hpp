#pragma once
// observe_browser: what the device's browser shows during the weekly gift visit, as one
// BrowserPage, from the UI snapshot, a PNG screenshot and OCR of it, with the browser's freeform
// window. An observation that may no longer describe the screen (2 s after the middle of its
// screenshot, or any input sent since it began) is refused.
//
// The OCR engine is an argument: the engine's claim worker passes ocr_helper::run_ocr, tests a
// scripted engine.

#include <string_view>

#include "browser/ocr_text.hpp"
#include "browser/page_records.hpp"
#include "common/clock.hpp"
#include "common/result.hpp"

namespace corvane::browser {

// The record, or one of "Browser foreground unavailable", the snapshot's own error texts,
// "Browser screenshot unavailable", "Browser screenshot decode failed", "Browser hierarchy or
// pixel recognition failed", "Browser observation expired or input changed", "Browser foreground
// changed during observation".
common::Result<BrowserPage> observe_browser(std::string_view serial, const BrowserOcr& ocr,
                                            const common::Clock& clock);
common::Result<BrowserPage> observe_browser(std::string_view serial, const BrowserOcr& ocr);

}  // namespace corvane::browser

/*
 * Combines readings taken one after another (foreground app, UI hierarchy, screenshot) into one
 * page record, then checks that they still belong together. A failed reading ends the observation
 * at once with an error, and so does a change noticed at the end, so callers do not get a record
 * mixed from two screens that these checks can tell apart.
 */
#include "browser/observe_browser.hpp"

#include <new>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "adb/app_state.hpp"
#include "adb/browser_tasks.hpp"
#include "adb/input_coordinator.hpp"
#include "adb/screen_capture.hpp"
#include "adb/ui_hierarchy_parse.hpp"
#include "adb/ui_snapshot.hpp"
#include "browser/page_reader.hpp"
#include "vision/png_image.hpp"

namespace corvane::browser {

namespace {

// The screenshot as one 8-bit grey image; empty when it does not decode.
cv::Mat decode_grey(const std::string& png) {
    // The OCR helpers answer false for images other than single-channel 8-bit, hence the grey
    // decode.
    auto image = vision::decode_png(png, cv::IMREAD_GRAYSCALE);
    return image ? std::move(*image) : cv::Mat();
}

}  // namespace

common::Result<BrowserPage> observe_browser(std::string_view serial, const BrowserOcr& ocr,
                                            const common::Clock& clock) {
    // Read before the first device call; taken later, it would miss an input sent between the
    // hierarchy and the screenshot.
    const std::uint64_t epoch = adb::current_input_epoch();
    const auto browser = adb::foreground_app(serial).package;
    if (!browser)
        return common::fail("Browser foreground unavailable");

    auto xml = adb::capture_ui_hierarchy(serial);
    if (!xml)
        return common::fail(xml.error());

    const common::MonoTime before = clock.now_mono();
    const auto png = adb::capture_png(serial);
    const common::MonoTime after = clock.now_mono();
    if (!png || png->empty())
        return common::fail("Browser screenshot unavailable");
    // The exact capture instant is unknown, so the midpoint stands for it: 10.0 s before and 10.6
    // s after give 10.3 s.
    const common::MonoTime captured_at = before + (after - before) / 2;

    const cv::Mat image = decode_grey(*png);
    if (image.empty())
        return common::fail("Browser screenshot decode failed");

    const auto nodes = adb::parse_ui_hierarchy(*xml);
    if (!nodes)
        return common::fail(std::string(recognition_failed_error));

    // OCR runs in here, and its time counts towards the age checked below.
    auto page = read_browser_page(*nodes, image, ocr);
    if (!page)
        return page;
    page->input_epoch = epoch;
    page->captured_at = captured_at;

    const auto tasks = adb::freeform_window_bounds(serial);
    if (const auto task = adb::find_task_for_package(tasks, *browser)) {
        page->popup = adb::browser_popup_task(serial, *task);
    }

    // A stamp taken while the epoch was none never counts as current.
    if (!adb::observation_is_current(adb::Observation{captured_at, epoch}, clock)) {
        return common::fail("Browser observation expired or input changed");
    }
    // Another app can come to the front without any input, which the epoch would not show.
    const auto still = adb::foreground_app(serial).package;
    if (!still || *still != *browser) {
        return common::fail("Browser foreground changed during observation");
    }
    return page;
}

common::Result<BrowserPage> observe_browser(std::string_view serial, const BrowserOcr& ocr) {
    return observe_browser(serial, ocr, *common::system_clock());
}

}  // namespace corvane::browser

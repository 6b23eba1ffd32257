/*
 * Runs one recognition pass on a frame, reusing the cached panel when its area is unchanged and
 * otherwise reading afresh and refilling the cache. A separate search finds the tab icons while no
 * panel is open, using the same templates but not the cache. The cache belongs to the caller and
 * is changed in place, without locking here.
 */
#include "workshop/recognition_step.hpp"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "workshop/panel_reader.hpp"
#include "workshop/pixel_routines.hpp"
#include "workshop/text_routines.hpp"

namespace corvane::workshop {

namespace {

std::optional<TabPoints> closed_tabs(const cv::Mat& frame, const WorkshopReadContext& context) {
    const int W = frame.cols;
    const int H = frame.rows;
    cv::Mat gray;
    cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
    // Taking H - H / 2 rows keeps the last row when H is odd.
    const cv::Mat lower = gray(cv::Rect(0, H / 2, W, H - H / 2));
    const vision::HalvedImage halved_lower(lower);
    TabPoints tabs;
    for (Category category : {Category::attack, Category::defense, Category::utility}) {
        const auto found = context.templates.tabs.find(category);
        if (found == context.templates.tabs.end() || !found->second || found->second->empty())
            return std::nullopt;
        const auto match = match_tab_icon(halved_lower, *found->second, W / 1080.0);
        if (!match)
            return std::nullopt;
        // The match is relative to the lower half, so H / 2 brings y back to frame rows.
        tabs[category] = {match->x, match->y + H / 2};
    }
    // The icons must stand strictly left to right in this order; a match out of place or two at
    // the same x reject the whole result.
    if (!(tabs[Category::attack].first < tabs[Category::defense].first &&
          tabs[Category::defense].first < tabs[Category::utility].first)) {
        return std::nullopt;
    }
    // Ends up as the smallest y, the tab highest on the screen, so the scan below stops above all
    // three icons.
    int lowest_tab = tabs.begin()->second.second;
    for (const auto& [category, point] : tabs)
        lowest_tab = std::min(lowest_tab, point.second);
    const int end = lowest_tab - H / 40;
    // The required run of rows scales with the width and is rounded up: 20 rows at 1080, 14 at
    // 720.
    const auto needed = static_cast<unsigned>(std::ceil(20.0 * W / 1080.0));
    unsigned run = 0;
    for (int row = H / 2; row < end; ++row) {
        const auto count = count_coloured_pixels(frame, row);
        if (!count)
            return std::nullopt;
        if (static_cast<double>(*count) > 0.7 * W) {
            if (++run >= needed)
                return std::nullopt;  // an open panel's header bar
        } else {
            run = 0;
        }
    }
    return tabs;
}

}  // namespace

common::Result<WorkshopPanel> workshop_recognition_step(WorkshopReadCache& cache,
                                                        const cv::Mat& frame,
                                                        const WorkshopReadContext& context) {
    if (auto unchanged = workshop_panel_unchanged(cache, frame))
        return std::move(*unchanged);
    // Emptied before the read, so a failed read leaves no older panel behind to be returned for a
    // later frame.
    cache.region = cv::Mat();
    cache.panel.reset();
    auto read = read_workshop_panel(frame, context);
    if (!read)
        return common::fail(read.error());
    try {
        cache.region =
            frame(cv::Rect(0, read->header_top, frame.cols, frame.rows - read->header_top)).clone();
    } catch (const cv::Exception&) {
        // The panel itself was read, so it is still returned; the cache stays empty and the next
        // frame is read in full.
        cache.region = cv::Mat();
        return std::move(read->panel);
    }
    cache.width = frame.cols;
    cache.height = frame.rows;
    cache.header_top = read->header_top;
    // Copied before the move below, which gives the caller the original.
    cache.panel = read->panel;
    return std::move(read->panel);
}

common::Result<WorkshopPanel> workshop_recognition_step(WorkshopReadCache& cache,
                                                        const cv::Mat& frame) {
    return workshop_recognition_step(cache, frame, default_workshop_context());
}

std::optional<TabPoints> find_closed_workshop_tabs(const cv::Mat& frame,
                                                   const WorkshopReadContext& context) {
    try {
        return closed_tabs(frame, context);
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

std::optional<TabPoints> find_closed_workshop_tabs(const cv::Mat& frame) {
    return find_closed_workshop_tabs(frame, default_workshop_context());
}

std::string workshop_rows_text(const WorkshopPanel& panel) {
    std::string text;
    // Keys keep the order workshop_row_key gives them, with '|' only between neighbours; no keys
    // give an empty string.
    const std::vector<std::string> keys = workshop_row_key(panel.upgrades);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0)
            text += '|';
        text += keys[i];
    }
    return text;
}

}  // namespace corvane::workshop

/*
 * Decides whether a cached panel still holds for a new frame, by cheap size and type checks first
 * and a byte comparison of the panel area after them.
 */
#include "workshop/read_cache.hpp"

#include <cstring>

namespace corvane::workshop {

std::optional<WorkshopPanel> workshop_panel_unchanged(const WorkshopReadCache& cache,
                                                      const cv::Mat& frame) {
    if (!cache.panel || frame.cols != cache.width || frame.rows != cache.height ||
        frame.type() != cache.region.type()) {
        return std::nullopt;
    }
    try {
        // The clone packs the rows without padding, so one memcmp can cover the whole area.
        const cv::Mat lower =
            frame(cv::Rect(0, cache.header_top, frame.cols, frame.rows - cache.header_top)).clone();
        const std::size_t bytes = lower.total() * lower.elemSize();
        if (!cache.region.isContinuous() ||
            bytes != cache.region.total() * cache.region.elemSize() ||
            std::memcmp(lower.data, cache.region.data, bytes) != 0) {
            return std::nullopt;
        }
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    return cache.panel;
}

}  // namespace corvane::workshop

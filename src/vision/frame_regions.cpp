/*
 * Caches searched crops of one frame and lets code on the same thread reach them through a
 * thread-local pointer. Crops are not refreshed, so the frame's pixels must stay unchanged and its
 * cv::Mat alive meanwhile. Each scope restores the pointer it replaced, so scopes must close in
 * reverse order of opening.
 */
#include "vision/frame_regions.hpp"

#include <algorithm>

#include "common/work_pool.hpp"
#include "vision/region_view.hpp"

namespace corvane::vision {

namespace {

thread_local FrameRegions* open_regions = nullptr;

bool same_rect(const common::Bounds& a, const common::Bounds& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

// Without the empty test, two empty images with null data would match.
bool FrameRegions::holds(const cv::Mat& image) const {
    return !image.empty() && image.data == frame_.data && image.size() == frame_.size() &&
           image.type() == frame_.type() && image.step == frame_.step;
}

const HalvedImage* FrameRegions::region(const common::Bounds& rect) {
    for (auto it = regions_.begin(); it != regions_.end(); ++it) {
        if (same_rect((*it)->rect, rect)) {
            // Brings the hit to the front and keeps the order of the rest. Only owning pointers
            // move, so results handed out earlier stay valid.
            if (it != regions_.begin())
                std::rotate(regions_.begin(), it, it + 1);
            return regions_.front()->halved.get();
        }
    }
    auto crop = detail::region_copy(frame_, rect);
    if (!crop)
        return nullptr;
    auto made = std::make_unique<Region>();
    made->rect = rect;
    made->crop = std::move(*crop);
    made->halved = std::make_unique<HalvedImage>(made->crop, common::work_pool_size());
    regions_.insert(regions_.begin(), std::move(made));
    // With A and B kept and B used last, asking for C destroys A and ends the validity of its
    // result.
    if (regions_.size() > kKept)
        regions_.pop_back();
    return regions_.front()->halved.get();
}

FrameRegionsScope::FrameRegionsScope(FrameRegions& regions) : previous_(open_regions) {
    open_regions = &regions;
}

FrameRegionsScope::~FrameRegionsScope() {
    open_regions = previous_;
}

FrameRegions* FrameRegionsScope::of(const cv::Mat& image) {
    // Only the innermost scope is looked at: a nested read of another frame hides the outer one.
    if (open_regions != nullptr && open_regions->holds(image))
        return open_regions;
    return nullptr;
}

}  // namespace corvane::vision

#pragma once
// The searched rectangles of one frame, shared by every template a screen reader looks for in them
// while it reads that frame: each rectangle is copied and halved once, and its spectra and the
// scores of each template size are made once, whichever template or lookup asks first. A read
// opens a FrameRegionsScope over its grey frame; region searches on that frame (the same pixels,
// by address, size and row step) on the same thread then share it. Outside a scope, or on another
// image, each search makes its own copy. The answers are the same either way.

#include <cstddef>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "common/geometry.hpp"
#include "vision/template_match.hpp"

namespace corvane::vision {

class FrameRegions {
public:
    explicit FrameRegions(const cv::Mat& frame) : frame_(frame) {}
    FrameRegions(const FrameRegions&) = delete;
    FrameRegions& operator=(const FrameRegions&) = delete;

    // True when `image` is this frame's pixels.
    bool holds(const cv::Mat& image) const;
    // The copy of `rect` with its shared scores; nullptr when the rect does not lie wholly inside
    // the frame or cannot be copied. Valid until this object goes or kKept newer rects push it
    // out.
    const HalvedImage* region(const common::Bounds& rect);

private:
    // A reader searches one rectangle with a few templates in a row, and comes back to the one
    // before now and then; each holds spectra of megabytes.
    static constexpr std::size_t kKept = 2;
    struct Region {
        common::Bounds rect;
        cv::Mat crop;
        std::unique_ptr<HalvedImage> halved;
    };
    const cv::Mat& frame_;
    std::vector<std::unique_ptr<Region>> regions_;  // most recently used first
};

// Makes `regions` the shared regions of its frame on this thread while it lives; scopes nest.
class FrameRegionsScope {
public:
    explicit FrameRegionsScope(FrameRegions& regions);
    ~FrameRegionsScope();
    FrameRegionsScope(const FrameRegionsScope&) = delete;
    FrameRegionsScope& operator=(const FrameRegionsScope&) = delete;

    // The innermost open regions of `image` on this thread; nullptr when there are none.
    static FrameRegions* of(const cv::Mat& image);

private:
    FrameRegions* previous_;
};

}  // namespace corvane::vision

#pragma once
// The coarse check of the moving-gem tracker: candidate windows screened in parallel, one short
// thread per chunk of consecutive windows, against half-size templates.

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "common/geometry.hpp"
#include "common/result.hpp"
#include "common/thread_starter.hpp"
#include "vision/template_entry.hpp"

namespace corvane::detector::moving {

// Answers one flag per box of a chunk, in order: true when the box stays. May throw; a throwing
// chunk passes as a whole.
using ChunkTest = std::function<std::vector<bool>(std::span<const common::Bounds>)>;

// One started worker and the flags it fills before it ends.
struct ChunkWorker {
    struct Outcome {
        std::vector<bool> flags;
        bool failed = false;
    };
    std::thread thread;
    std::shared_ptr<Outcome> outcome;
};

// The started workers, one per chunk of `chunk_size` consecutive boxes (the last may be shorter),
// in chunk order. The test and the boxes must outlive the workers. When a thread cannot be
// started, the ones already started are joined and the error is "failed to spawn thread: {text}".
common::Result<std::vector<ChunkWorker>> spawn_chunk_workers(
    std::span<const common::Bounds> boxes, std::size_t chunk_size, const ChunkTest& test,
    const common::ThreadStarter& start_thread = common::default_thread_starter());

// Joins the workers in chunk order and appends their flags; a failed worker gives chunk_size
// flags that are all true.
std::vector<bool> join_chunk_flags(std::vector<ChunkWorker>& workers, std::size_t chunk_size);

// any_template_in_rect for each box, in box order.
std::vector<bool> rects_with_template(std::span<const common::Bounds> boxes,
                                      const cv::Mat& half_frame,
                                      std::span<const vision::TemplateEntry> entries,
                                      double threshold);

// The number of worker threads for `windows` windows: min(parallelism or 1 when 0, windows, 8).
std::size_t screening_threads(std::size_t parallelism, std::size_t windows);

// The windows that pass the parallel check, in their order. A failure to start a thread keeps
// every window (verification at full size decides them all anyway).
std::vector<common::Bounds> screen_windows(
    std::span<const common::Bounds> windows, const ChunkTest& test, std::size_t parallelism,
    const common::ThreadStarter& start_thread = common::default_thread_starter());

}  // namespace corvane::detector::moving

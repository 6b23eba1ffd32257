#include "detector/moving/chunk_screening.hpp"

#include <algorithm>
#include <utility>

#include "vision/any_template.hpp"

namespace corvane::detector::moving {
namespace {

constexpr std::size_t kMaxScreeningThreads = 8;

void join_all(std::vector<ChunkWorker>& workers) {
    for (ChunkWorker& worker : workers)
        if (worker.thread.joinable())
            worker.thread.join();
}

}  // namespace

common::Result<std::vector<ChunkWorker>> spawn_chunk_workers(
    std::span<const common::Bounds> boxes, std::size_t chunk_size, const ChunkTest& test,
    const common::ThreadStarter& start_thread) {
    chunk_size = std::max<std::size_t>(chunk_size, 1);
    std::vector<ChunkWorker> workers;
    workers.reserve((boxes.size() + chunk_size - 1) / chunk_size);
    for (std::size_t begin = 0; begin < boxes.size(); begin += chunk_size) {
        const auto chunk = boxes.subspan(begin, std::min(chunk_size, boxes.size() - begin));
        auto outcome = std::make_shared<ChunkWorker::Outcome>();
        auto started = start_thread([chunk, &test, outcome] {
            // A fault stays inside its own chunk, which then passes.
            try {
                outcome->flags = test(chunk);
            } catch (...) {
                outcome->failed = true;
            }
        });
        if (!started.has_value()) {
            join_all(workers);
            return common::fail("failed to spawn thread: " + started.error());
        }
        workers.push_back({std::move(*started), std::move(outcome)});
    }
    return workers;
}

std::vector<bool> join_chunk_flags(std::vector<ChunkWorker>& workers, std::size_t chunk_size) {
    std::vector<bool> flags;
    flags.reserve(std::max<std::size_t>(8, workers.size() * chunk_size));
    for (ChunkWorker& worker : workers) {
        if (worker.thread.joinable())
            worker.thread.join();
        if (worker.outcome->failed)
            flags.insert(flags.end(), chunk_size, true);
        else
            flags.insert(flags.end(), worker.outcome->flags.begin(), worker.outcome->flags.end());
    }
    return flags;
}

std::vector<bool> rects_with_template(std::span<const common::Bounds> boxes,
                                      const cv::Mat& half_frame,
                                      std::span<const vision::TemplateEntry> entries,
                                      double threshold) {
    std::vector<bool> answers;
    answers.reserve(boxes.size());
    for (const common::Bounds& box : boxes)
        answers.push_back(vision::any_template_in_rect(half_frame, entries, threshold, box));
    return answers;
}

std::size_t screening_threads(std::size_t parallelism, std::size_t windows) {
    return std::min({std::max<std::size_t>(parallelism, 1), windows, kMaxScreeningThreads});
}

std::vector<common::Bounds> screen_windows(std::span<const common::Bounds> windows,
                                           const ChunkTest& test, std::size_t parallelism,
                                           const common::ThreadStarter& start_thread) {
    std::vector<common::Bounds> all(windows.begin(), windows.end());
    if (windows.empty())
        return all;
    const std::size_t threads = screening_threads(parallelism, windows.size());
    const std::size_t chunk_size = (windows.size() + threads - 1) / threads;
    auto workers = spawn_chunk_workers(windows, chunk_size, test, start_thread);
    if (!workers.has_value())
        return all;
    const std::vector<bool> flags = join_chunk_flags(*workers, chunk_size);
    std::vector<common::Bounds> kept;
    const std::size_t paired = std::min(flags.size(), windows.size());
    for (std::size_t i = 0; i < paired; ++i)
        if (flags[i])
            kept.push_back(windows[i]);
    return kept;
}

}  // namespace corvane::detector::moving

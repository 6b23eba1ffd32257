/*
 * Thins out candidate windows by testing them in parallel. screen_windows chooses a chunk size
 * from the allowed parallelism, chunk_flags runs the given test on each chunk in the pool and
 * joins the flags, and the windows flagged true are kept. A failing test lets windows through, so
 * an error costs extra work later but drops no candidate.
 */
#include "detector/moving/chunk_screening.hpp"

#include <algorithm>
#include <utility>

#include "common/work_pool.hpp"
#include "vision/any_template.hpp"
#include "vision/template_match.hpp"

namespace corvane::detector::moving {
namespace {

constexpr std::size_t kMaxScreeningThreads = 8;

}  // namespace

std::vector<bool> chunk_flags(std::span<const common::Bounds> boxes, std::size_t chunk_size,
                              const ChunkTest& test) {
    // Avoids dividing by zero. The next line rounds up: 10 boxes in chunks of 4 make 3 chunks, the
    // last with 2.
    chunk_size = std::max<std::size_t>(chunk_size, 1);
    const std::size_t chunks = (boxes.size() + chunk_size - 1) / chunk_size;
    struct Outcome {
        std::vector<bool> flags;
        bool failed = false;
    };
    // Each job writes to its own element, so no lock is needed. One shared vector<bool> would not
    // do, as neighbouring flags share bytes.
    std::vector<Outcome> outcomes(chunks);
    common::run_side_by_side(chunks, chunks, [&](std::size_t c) {
        const std::size_t begin = c * chunk_size;
        const auto chunk = boxes.subspan(begin, std::min(chunk_size, boxes.size() - begin));
        // The screen's matches were never the caller's to count (they ran on threads of their
        // own), whichever thread of the pool takes the chunk.
        const vision::MatchCallCounts before = vision::match_call_counts();
        // A fault stays inside its own chunk, which then passes.
        try {
            outcomes[c].flags = test(chunk);
        } catch (...) {
            outcomes[c].failed = true;
        }
        vision::reset_match_call_counts();
        vision::detail::add_match_call_counts(before);
    });
    std::vector<bool> flags;
    flags.reserve(std::max<std::size_t>(8, chunks * chunk_size));
    for (const Outcome& outcome : outcomes) {
        if (outcome.failed)
            flags.insert(flags.end(), chunk_size, true);
        else
            flags.insert(flags.end(), outcome.flags.begin(), outcome.flags.end());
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
                                           const ChunkTest& test, std::size_t parallelism) {
    std::vector<common::Bounds> all(windows.begin(), windows.end());
    // Without windows the thread count would be 0 and the chunk size a division by zero.
    if (windows.empty())
        return all;
    const std::size_t threads = screening_threads(parallelism, windows.size());
    // Rounding up can leave fewer chunks than threads: 20 windows over 8 threads give 3 per chunk,
    // hence 7 chunks.
    const std::size_t chunk_size = (windows.size() + threads - 1) / threads;
    const std::vector<bool> flags = chunk_flags(windows, chunk_size, test);
    std::vector<common::Bounds> kept;
    const std::size_t paired = std::min(flags.size(), windows.size());
    for (std::size_t i = 0; i < paired; ++i)
        if (flags[i])
            kept.push_back(windows[i]);
    return kept;
}

}  // namespace corvane::detector::moving

#include "detector/moving/chunk_screening.hpp"

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "vision/template_match.hpp"

namespace corvane::detector::moving {
namespace {

std::vector<common::Bounds> boxes(int n) {
    std::vector<common::Bounds> out;
    for (int i = 0; i < n; ++i)
        out.push_back({i, 0, 1, 1});
    return out;
}

// Passes boxes with an even x; records the chunk sizes it saw.
struct RecordingTest {
    std::mutex mutex;
    std::vector<std::size_t> chunk_sizes;
    std::vector<bool> operator()(std::span<const common::Bounds> chunk) {
        {
            std::lock_guard lock(mutex);
            chunk_sizes.push_back(chunk.size());
        }
        std::vector<bool> flags;
        for (const auto& b : chunk)
            flags.push_back(b.x % 2 == 0);
        return flags;
    }
};

TEST(ChunkScreening, TenCandidatesOnFourThreadsRunAsChunksOf3331) {
    EXPECT_EQ(screening_threads(4, 10), 4u);
    EXPECT_EQ(screening_threads(0, 10), 1u);  // unknown parallelism
    EXPECT_EQ(screening_threads(64, 10), 8u);
    EXPECT_EQ(screening_threads(64, 1), 1u);

    RecordingTest recorder;
    const ChunkTest test = [&](std::span<const common::Bounds> c) { return recorder(c); };
    const auto candidates = boxes(10);
    const auto kept = screen_windows(candidates, test, 4);
    std::sort(recorder.chunk_sizes.begin(), recorder.chunk_sizes.end());
    EXPECT_EQ(recorder.chunk_sizes, (std::vector<std::size_t>{1, 3, 3, 3}));
    ASSERT_EQ(kept.size(), 5u);
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(kept[i].x, int(2 * i));

    RecordingTest single;
    const ChunkTest one = [&](std::span<const common::Bounds> c) { return single(c); };
    screen_windows(boxes(1), one, 4);
    EXPECT_EQ(single.chunk_sizes, std::vector<std::size_t>{1});
}

TEST(ChunkScreening, AThrowingChunkPassesWholeAndOthersKeepTheirAnswers) {
    const ChunkTest test = [](std::span<const common::Bounds> chunk) -> std::vector<bool> {
        if (chunk.front().x == 3)
            throw std::runtime_error("broken worker");
        if (chunk.front().x == 9)
            throw 42;  // not even an exception type
        return std::vector<bool>(chunk.size(), false);
    };
    const auto candidates = boxes(10);
    const auto flags = chunk_flags(candidates, 3, test);
    // The failed last chunk of one contributes three flags; pairing stops at the candidates.
    EXPECT_EQ(flags, (std::vector<bool>{false, false, false, true, true, true, false, false, false,
                                        true, true, true}));
    const auto kept = screen_windows(candidates, test, 4);
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept[0].x, 3);
    EXPECT_EQ(kept[3].x, 9);
}

TEST(ChunkScreening, FlagsFollowChunkOrderWhateverOrderWorkersFinish) {
    // The first chunk finishes last.
    const ChunkTest test = [](std::span<const common::Bounds> chunk) {
        if (chunk.front().x == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<bool> flags;
        for (const auto& b : chunk)
            flags.push_back(b.x < 2 || b.x > 6);
        return flags;
    };
    const auto kept = screen_windows(boxes(8), test, 4);
    std::vector<int> xs;
    for (const auto& b : kept)
        xs.push_back(b.x);
    EXPECT_EQ(xs, (std::vector<int>{0, 1, 7}));
}

// The screen's half-size matches run on the pool's threads and were never counted as the
// caller's; a chunk the caller takes itself must not add them to its counts.
TEST(ChunkScreening, TheScreensMatchesAreNotCountedOnTheCaller) {
    cv::Mat half(40, 40, CV_8UC1);
    cv::randu(half, 0, 200);
    cv::Mat templ(8, 8, CV_8UC1, cv::Scalar(10));
    cv::rectangle(templ, cv::Rect(2, 2, 4, 4), cv::Scalar(240), cv::FILLED);
    std::vector<vision::TemplateEntry> entries(1);
    entries[0].half_image = templ;
    const ChunkTest test = [&](std::span<const common::Bounds> chunk) {
        return rects_with_template(chunk, half, entries, 0.5);
    };
    std::vector<common::Bounds> windows;
    for (int i = 0; i < 6; ++i)
        windows.push_back({i * 6, 0, 40, 40});  // in 1080-wide pixels: 20 x 20 of the half frame
    for (const std::size_t parallelism : {1u, 3u}) {
        SCOPED_TRACE(parallelism);
        vision::reset_match_call_counts();
        screen_windows(windows, test, parallelism);
        EXPECT_EQ(vision::match_call_counts().half_size, 0u);
    }
}

TEST(RectsWithTemplate, OneAnswerPerBoxInOrder) {
    cv::Mat templ(12, 12, CV_8UC1, cv::Scalar(0));
    cv::rectangle(templ, cv::Rect(3, 3, 6, 6), cv::Scalar(255), cv::FILLED);
    templ.at<std::uint8_t>(4, 4) = 120;
    vision::TemplateEntry entry;
    entry.image = templ;
    entry.width = 12;
    entry.height = 12;
    entry.half_image = templ;  // tests the half image directly
    cv::Mat half(100, 100, CV_8UC1);
    cv::randu(half, 0, 60);
    templ.copyTo(half(cv::Rect(10, 10, 12, 12)));
    const std::vector<vision::TemplateEntry> entries{entry};

    // In 1080-wide pixels; halved inside: the first and last boxes hold only noise.
    const std::vector<common::Bounds> batch = {{100, 100, 60, 60}, {0, 0, 0, 0}, {120, 0, 60, 30}};
    const auto answers = rects_with_template(batch, half, entries, 0.9);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_FALSE(answers[0]);
    EXPECT_TRUE(answers[1]);  // an empty window cannot be examined, so it passes
    EXPECT_FALSE(answers[2]);
    EXPECT_TRUE(
        rects_with_template(std::vector<common::Bounds>{{0, 0, 60, 60}}, half, entries, 0.9)[0]);
    EXPECT_TRUE(rects_with_template({}, half, entries, 0.9).empty());
}

}  // namespace
}  // namespace corvane::detector::moving

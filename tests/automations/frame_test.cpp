/*
 * Checks that a frame's model detections are filled at most once, whether they come with the frame
 * or from a fill function, and that a test frame carries the facts its spec asks for. The first
 * get on an unfilled frame runs the function it is handed; later gets return the stored value.
 * That value may itself be empty, so the tests keep a frame filled with nothing apart from one not
 * yet filled.
 */
#include "automations/frame.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/test_frame.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;

std::vector<vision::ModelDetection> one_box() {
    return {vision::ModelDetection{"gem", 0.9f, 1, 2, 3, 4}};
}

TEST(FrameDetections, TwoReadersAtOnceShareOneFill) {
    const auto frame = test::make_test_frame({});
    std::atomic<int> runs{0};
    const auto fill = [&]() -> FrameDetections {
        ++runs;
        // The sleep keeps one fill running while the other thread calls get; without a shared wait
        // both threads would run fill and the count would be 2.
        std::this_thread::sleep_for(50ms);
        return one_box();
    };
    const FrameDetections* seen[2] = {nullptr, nullptr};
    std::thread first([&] { seen[0] = &frame->model_detections.get(fill); });
    std::thread second([&] { seen[1] = &frame->model_detections.get(fill); });
    first.join();
    second.join();
    EXPECT_EQ(runs.load(), 1);
    ASSERT_TRUE(seen[0] && seen[1]);
    // Equal addresses show that both readers got the one stored object, not two equal copies.
    EXPECT_EQ(seen[0], seen[1]);
    ASSERT_TRUE(seen[0]->has_value());
    EXPECT_EQ((*seen[0])->front().label, "gem");
}

TEST(FrameDetections, GivenAndFilledValuesAreNeverFilledAgain) {
    int runs = 0;
    const auto fill = [&]() -> FrameDetections {
        ++runs;
        return one_box();
    };
    const struct {
        const char* what;
        // The outer optional says whether the frame is given detections at all, the inner one
        // whether there is a list. FrameDetections{} is therefore given without a value, while
        // nullopt leaves the frame unfilled.
        std::optional<FrameDetections> given;
        FrameDetections first_fill;
        bool has_value;
        std::size_t boxes;
    } cases[] = {
        {"given boxes", one_box(), std::nullopt, true, 1},
        {"given nothing", FrameDetections{}, std::nullopt, false, 0},
        {"given an empty list", std::vector<vision::ModelDetection>{}, std::nullopt, true, 0},
        {"filled with nothing", std::nullopt, std::nullopt, false, 0},
        {"filled with an empty list", std::nullopt, std::vector<vision::ModelDetection>{}, true, 0},
    };
    for (const auto& c : cases) {
        test::TestFrameSpec spec;
        spec.detections = c.given;
        const auto frame = test::make_test_frame(spec);
        EXPECT_EQ(frame->model_detections.filled(), c.given.has_value()) << c.what;
        if (!c.given)
            frame->model_detections.get([&] { return c.first_fill; });
        runs = 0;
        const FrameDetections& value = frame->model_detections.get(fill);
        EXPECT_EQ(runs, 0) << c.what;
        EXPECT_EQ(value.has_value(), c.has_value) << c.what;
        if (value) {
            EXPECT_EQ(value->size(), c.boxes) << c.what;
        }
    }
}

TEST(FrameDetections, AFrameWithoutAModelHasNone) {
    const auto frame = test::make_test_frame({});
    EXPECT_FALSE(frame_model_detections(*frame).has_value());
    // Asking a frame without a model settles the answer too: nothing becomes its filled value.
    EXPECT_TRUE(frame->model_detections.filled());
}

TEST(TestFrame, ImagesAndCaptureFacts) {
    test::TestFrameSpec spec;
    spec.width = 64;
    spec.height = 32;
    spec.input_epoch = adb::no_input_epoch;
    const auto frame = test::make_test_frame(spec);
    EXPECT_EQ(frame->colour.cols, 64);
    EXPECT_EQ(frame->colour.rows, 32);
    EXPECT_EQ(frame->colour.channels(), 3);
    EXPECT_EQ(frame->grey.channels(), 1);
    EXPECT_EQ(frame->grey.size(), frame->colour.size());
    EXPECT_EQ(frame->input_epoch, adb::no_input_epoch);
    EXPECT_FALSE(frame->model_detections.filled());
}

}  // namespace
}  // namespace corvane::automations

// The capture thread's body: frames with their origin and capture time, the reconnect schedule
// of failed captures, and the thread on the worker cycle (a throwing seam ends it).

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "adb/input_coordinator.hpp"
#include "common/clock.hpp"
#include "common/health_sink.hpp"
#include "engine/capture/capture_doubles.hpp"
#include "engine/capture/capture_worker.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/fake_adb/simulated_device.hpp"

namespace corvane::engine::capture {
namespace {

using namespace std::chrono_literals;

// Worker tests call the recorder on the capture thread and read it on the test thread, so the
// mutex guards the vector and the two counters are atomic.
class RecordingSink final : public common::HealthSink {
public:
    void record_capture_time(double milliseconds) override {
        std::lock_guard lock(mutex);
        capture_times.push_back(milliseconds);
    }
    void record_adb_drop() override { ++adb_drops; }
    void record_panic_caught() override { ++panics; }

    // Returns a copy made under the lock, so a check can compare the whole list while captures go
    // on.
    std::vector<double> times() {
        std::lock_guard lock(mutex);
        return capture_times;
    }

    std::mutex mutex;
    std::vector<double> capture_times;
    std::atomic<int> adb_drops{0};
    std::atomic<int> panics{0};
};

// The two generations differ (4 for the device, 9 for the settings), so a body that swapped them
// would fail the checks. The model handle stays null unless a test sets one.
CaptureRequest request_for(std::string device = "SIM123") {
    return CaptureRequest{std::move(device), std::string(game), 4, 9, nullptr};
}

// Applies to failed captures too: a result names the request it answers even when its frame is
// null.
void expect_echoed(const CaptureResult& result, const CaptureRequest& request) {
    EXPECT_EQ(result.device, request.device);
    EXPECT_EQ(result.package, request.package);
    EXPECT_EQ(result.device_generation, request.device_generation);
    EXPECT_EQ(result.settings_generation, request.settings_generation);
}

TEST(CaptureBody, AFrameCarriesTheRequestAndCountsItsCaptureTime) {
    auto clock = std::make_shared<common::FakeClock>();
    auto link = std::make_shared<ScriptedLink>();
    auto sink = std::make_shared<RecordingSink>();
    // The screenshot carries its own stamp, 100 ms after the start, which lies between the start
    // and the end of the capture. The frame must take this stamp and not the clock's reading at
    // either end.
    link->screenshot = shot(png_of(known_bgr()), clock->now_mono() + 100ms);
    // The fake clock moves only inside the two link calls: 40 ms in the foreground query and 210
    // ms in the capture, which add up to the 250 ms expected in the sink.
    link->during_foreground = [&] { clock->advance(40ms); };
    link->during_capture = [&] { clock->advance(210ms); };
    CaptureBody body(link, clock, sink);

    // The model handle travels by identity; the test never uses it as a model.
    auto owner = std::make_shared<int>(0);
    auto request = request_for();
    // The aliasing constructor shares ownership with the int but stores the cast pointer.
    // Comparing the handles is fine; dereferencing one as a model would be undefined.
    request.detector_model = std::shared_ptr<model::DetectorModel>(
        owner, reinterpret_cast<model::DetectorModel*>(owner.get()));
    const auto result = body(request);

    expect_echoed(result, request);
    ASSERT_NE(result.frame, nullptr);
    EXPECT_EQ(result.frame->device, "SIM123");
    EXPECT_EQ(result.frame->package, game);
    EXPECT_EQ(result.frame->device_generation, 4u);
    EXPECT_EQ(result.frame->settings_generation, 9u);
    EXPECT_EQ(result.frame->detector_model, request.detector_model);
    // The clock now stands at start + 250 ms, so taking 250 ms off gives the start and adding 100
    // ms gives the screenshot's stamp.
    EXPECT_EQ(result.frame->captured_at, clock->now_mono() - 250ms + 100ms);
    EXPECT_TRUE(result.frame->visibility.has_value());
    EXPECT_EQ(sink->times(), std::vector<double>{250.0});
    EXPECT_EQ(sink->adb_drops, 0);
    // A capture that succeeds must not touch the connection.
    EXPECT_TRUE(std::find(link->asked.begin(), link->asked.end(), "connect SIM123") ==
                link->asked.end());
}

TEST(CaptureBody, FailedCapturesReconnectAtMostOncePerThirtySeconds) {
    auto clock = std::make_shared<common::FakeClock>();
    auto link = std::make_shared<ScriptedLink>();
    auto sink = std::make_shared<RecordingSink>();
    link->screenshot = common::fail("device gone");
    CaptureBody body(link, clock, sink);

    // The waits put the requests at 0, 10, 29.9, 30, 59.999 and 60 s, and reconnects are due at 0,
    // 30 and 60 s. The thirty seconds run from the last reconnect, not from the last failure;
    // otherwise the failures in between would keep pushing the next one back.
    struct Step {
        common::Duration wait;  // before the request
        int drops;              // counted so far
    } steps[] = {
        {0s, 1},                     // the first failure reconnects
        {10s, 1},     {19900ms, 1},  // 29.9 s after it: nothing
        {100ms, 2},                  // 30 s: again
        {29999ms, 2}, {1ms, 3},      // and 30 s after that
    };
    int connects = 0;
    for (const auto& step : steps) {
        clock->advance(step.wait);
        const auto request = request_for();
        const auto result = body(request);
        expect_echoed(result, request);
        EXPECT_EQ(result.frame, nullptr);
        EXPECT_EQ(sink->adb_drops, step.drops);
        // The link's log is not cleared between steps, so this count is cumulative like the
        // expected drops, and each counted drop pairs with one connect call.
        connects = static_cast<int>(
            std::count(link->asked.begin(), link->asked.end(), std::string("connect SIM123")));
        EXPECT_EQ(connects, step.drops);
    }
    // Failures leave no capture time behind, so they cannot distort the timing figures.
    EXPECT_TRUE(sink->times().empty());

    // A frame lost to an input during the foreground query counts as a failure too.
    clock->advance(30s);
    link->screenshot = shot(png_of(known_bgr()));
    // The screenshot is good this time; the two differing epochs alone make the body discard it.
    // The 30 s advance lets this failure reconnect and raise the count from 3 to 4.
    link->epochs = {1, 2};
    EXPECT_EQ(body(request_for()).frame, nullptr);
    EXPECT_EQ(sink->adb_drops, 4);
}

TEST(CaptureWorker, AThrowingSeamLeavesItsTextAndEndsTheThread) {
    auto link = std::make_shared<ScriptedLink>();
    link->screenshot = shot(png_of(known_bgr()));
    auto sink = std::make_shared<RecordingSink>();
    worker::WorkerServices services;
    services.health = sink;
    auto worker = spawn_capture_worker(link, services);
    ASSERT_TRUE(worker.has_value()) << worker.error();

    worker::submit_recognition_job(*worker, request_for());
    std::optional<worker::WorkerOutcome<CaptureResult>> outcome;
    // An empty optional means that no outcome is ready yet, so the loop polls. It has no deadline:
    // a worker that never answers would hang the test here.
    while (!(outcome = worker::take_worker_result(*worker)))
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(outcome->has_value()) << outcome->error();
    ASSERT_NE((*outcome)->frame, nullptr);
    EXPECT_EQ(sink->times().size(), 1u);

    // The hook changes only after the first outcome has been taken, so no capture is running at
    // that moment.
    link->during_capture = [] { throw std::runtime_error("seam broke"); };
    worker::submit_recognition_job(*worker, request_for());
    while (!(outcome = worker::take_worker_result(*worker)))
        std::this_thread::sleep_for(1ms);
    // There are two layers: the optional says that an outcome arrived, and the outcome itself
    // holds either a result or the error text.
    ASSERT_FALSE(outcome->has_value());
    EXPECT_EQ(outcome->error(), "seam broke");
    EXPECT_EQ(sink->panics, 1);

    // The thread has ended: a later request is dropped and the stop joins at once.
    worker::submit_recognition_job(*worker, request_for());
    worker::stop_recognition_worker(*worker);
    EXPECT_FALSE(worker::take_worker_result(*worker).has_value());
    // The capture that worked and the one that threw both count as calls; the request sent after
    // the thread ended does not.
    EXPECT_EQ(worker::snapshot_worker_stats(*worker).calls, 2u);
}

// The thread through the production link on the simulated device; a lost device reconnects.
TEST(CaptureWorker, CapturesTheSimulatedDevice) {
    // The coordinator is reset at both ends, so that its state does not pass between this test and
    // its neighbours.
    adb::testing::reset_input_coordinator();
    test::FakeAdbScenario scenario;
    auto& device = scenario.device();
    // Random pixels in a 20 by 30 picture that is not square make a swapped channel, a shifted row
    // or exchanged dimensions show up in the comparison.
    cv::Mat screen(30, 20, CV_8UC3);
    cv::randu(screen, 0, 256);
    device.add_screen("battle", screen);

    adb::CaptureFallbackMap fallback;
    auto link = std::make_shared<DeviceCaptureLink>(
        adb::RawCaptureContext{fallback, *common::system_clock(), {}});
    auto sink = std::make_shared<RecordingSink>();
    worker::WorkerServices services;
    services.health = sink;
    auto worker = spawn_capture_worker(link, services);
    ASSERT_TRUE(worker.has_value()) << worker.error();

    const auto run = [&]() -> CaptureResult {
        worker::submit_recognition_job(*worker, request_for());
        std::optional<worker::WorkerOutcome<CaptureResult>> outcome;
        while (!(outcome = worker::take_worker_result(*worker)))
            std::this_thread::sleep_for(1ms);
        // A fatal assertion cannot be used in a lambda that returns a value, so an error outcome
        // is noted here and a default result returned in its place.
        EXPECT_TRUE(outcome->has_value());
        return outcome->has_value() ? **outcome : CaptureResult{};
    };
    const auto first = run();
    ASSERT_NE(first.frame, nullptr);
    EXPECT_TRUE(same_pixels(first.frame->colour, screen));
    ASSERT_TRUE(first.frame->visibility.has_value());
    EXPECT_EQ(first.frame->visibility->value, game_state::AppVisibility::foreground);

    device.set_present(false);
    EXPECT_EQ(run().frame, nullptr);
    // The second failure falls within thirty seconds of the first one's reconnect, so the two
    // together count one drop.
    EXPECT_EQ(run().frame, nullptr);
    EXPECT_EQ(sink->adb_drops, 1);
    device.set_present(true);
    EXPECT_NE(run().frame, nullptr);
    worker::stop_recognition_worker(*worker);

    std::vector<std::string> actions;
    for (const auto& call : device.calls())
        actions.push_back(call.action);
    // The one device listing in the journal belongs to that single reconnect.
    EXPECT_EQ(std::count(actions.begin(), actions.end(), std::string("devices")), 1);
    // One time for the frame before the loss and one for the frame after it; the two failed
    // captures add none.
    EXPECT_EQ(sink->times().size(), 2u);
    adb::testing::reset_input_coordinator();
}

}  // namespace
}  // namespace corvane::engine::capture

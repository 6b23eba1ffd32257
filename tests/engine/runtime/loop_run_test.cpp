// The whole run on real threads: the workers' start and stop order, a refused start, a worker's
// failure and a model start still in progress at the stop.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include <gtest/gtest.h>

#include "db/settings.hpp"
#include "loop_fixture.hpp"
#include "support/loop_parts.hpp"
#include "support/test_frame.hpp"

namespace corvane::engine::runtime {
namespace {

using namespace std::chrono_literals;

// Linux limits a name to 15 characters plus the terminator, so 32 bytes hold it whole. The buffer
// starts zeroed and the call's result is ignored, so a failed read gives an empty string.
std::string current_thread_name() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// A thread starter that records, per started thread, its start index and the name it had when
// its body returned; `refuse_at` (1-based) refuses that start.
struct RecordingStarter {
    // Guards started and ended, which the starting thread and the ending threads both touch.
    // refuse_at is read under it too, but a test sets it before the run.
    std::mutex mutex;
    int started = 0;
    int refuse_at = 0;
    // The start index comes first in the pair so that sorting the entries restores the start
    // order.
    std::vector<std::pair<int, std::string>> ended;  // in the order the threads ended

    // The returned function and the threads it makes hold a pointer to this recorder, so it must
    // outlive them all.
    common::ThreadStarter starter() {
        return [this](std::function<void()> body) -> common::Result<std::thread> {
            int index = 0;
            {
                std::lock_guard lock(mutex);
                // A refused start is counted too, so started is the number of attempts, not of
                // running threads. Counting from 1 is what lets the default refuse_at of 0 refuse
                // nothing.
                index = ++started;
                if (index == refuse_at)
                    return common::fail(std::string("Resource temporarily unavailable"));
            }
            return std::thread([this, index, body = std::move(body)] {
                // The name is read only after the body returns, because the starter sets none
                // itself and a name given inside the body has to be seen. An exception leaving the
                // body would end the process before an entry is made.
                body();
                std::lock_guard lock(mutex);
                ended.emplace_back(index, current_thread_name());
            });
        };
    }
    // Holds only threads whose body has returned, so it is complete once the run has joined its
    // workers.
    std::vector<std::string> names_in_end_order() {
        std::lock_guard lock(mutex);
        std::vector<std::string> names;
        for (const auto& [index, name] : ended)
            names.push_back(name);
        return names;
    }
    std::vector<std::string> names_in_start_order() {
        std::lock_guard lock(mutex);
        // Sorts a copy, which leaves the end order in ended intact. Indexes are unique, so the
        // names never decide the order.
        auto sorted = ended;
        std::sort(sorted.begin(), sorted.end());
        std::vector<std::string> names;
        for (const auto& [index, name] : sorted)
            names.push_back(name);
        return names;
    }
};

// Bodies that answer at once by echoing the job's scene or request with empty findings. A test
// replaces just the body it cares about.
WorkerBodies trivial_bodies() {
    WorkerBodies bodies;
    bodies.static_gem = [](GemJob job) { return GemResult{job.scene, job.request, {}}; };
    bodies.moving_gem = bodies.static_gem;
    bodies.capture = [](CaptureRequest request) {
        // The request's device, package and generations are echoed, but the frame is null, so a
        // run with these bodies has no picture to work on.
        return CaptureResult{request.device, request.package, request.device_generation,
                             request.settings_generation, nullptr};
    };
    bodies.scene = [](SceneJob job) { return Observation{{}, {}, job.frame}; };
    bodies.wave = [](WaveJob job) { return WaveResult{job.scene, {}}; };
    bodies.workshop = [](ScreenJob job) {
        return ScreenResult(WorkshopResult{job.scene, {}, {}, {}});
    };
    bodies.claims = [](ScreenJob job) {
        return ScreenResult(ClaimResult{job.scene, job.scene, {}});
    };
    return bodies;
}

// Members are built in the order they are declared and destroyed in reverse. The store must
// therefore come before the database opened from it, and context comes last because it points into
// coordinator and recorder.
class LoopRun : public ::testing::Test {
protected:
    LoopRun() : database(store.open()) {
        // With this backend a run starts just the seven workers; the model backend adds a
        // model-start thread, as the last test shows.
        EXPECT_TRUE(db::set_setting(*database, "detector_backend", json::Value("legacy")));
        AutomationList list;
        list.push_back(std::make_unique<test::ScriptedAutomation>("static_gem"));
        context.handles =
            test::make_loop_handles(std::move(list), database, common::system_clock(), coordinator);
        context.coordinator = &coordinator;
        context.health = std::make_shared<testing::RecordingHealth>();
        context.thread_starter = recorder.starter();
        // Captures the fixture and copies bodies only when called, so a test can still change them
        // after this constructor, up to the start of the run.
        context.make_bodies = [this](const detector::GemDetector&) { return bodies; };
    }

    // Clears the running flag after `delay` on a thread of its own.
    std::thread stop_after(std::chrono::milliseconds delay) {
        // The thread gets its own copy of the handle and does not touch the fixture. The caller
        // must join the returned thread.
        auto running = context.handles.running;
        return std::thread([running, delay] {
            std::this_thread::sleep_for(delay);
            running->store(false);
        });
    }

    // The temporary guard lives to the end of the full expression, so the count is read under the
    // lock.
    std::uint64_t passes() { return context.handles.tick_counters->lock().value()->tick_count; }

    db::testing::StoreFixture store;
    std::shared_ptr<db::Database> database;
    adb::InputCoordinator coordinator;
    RecordingStarter recorder;
    WorkerBodies bodies = trivial_bodies();
    EngineLoopContext context;
};

// The full names in the order the workers must start; the tests pass them through kernel_names
// before comparing.
const std::vector<std::string> start_order = {
    "static-recognition", "moving-recognition",   "capture",          "scene-recognition",
    "wave-recognition",   "workshop-recognition", "claim-recognition"};

// Linux keeps 15 characters of a thread name.
std::vector<std::string> kernel_names(std::vector<std::string> names) {
    // For example, "static-recognition" becomes "static-recognit", while "capture" is shorter than
    // 15 and stays whole. The seven names remain distinct after the cut.
    for (auto& name : names)
        name = name.substr(0, 15);
    return names;
}

TEST_F(LoopRun, StartsInOrderAndJoinsEveryWorkerInReverseBeforeReturning) {
    // Must be started first, since run_engine_loop blocks this thread until the flag is cleared.
    auto stopper = stop_after(350ms);
    run_engine_loop(context);
    stopper.join();
    const auto order = kernel_names(start_order);
    EXPECT_EQ(recorder.names_in_start_order(), order);
    // Reverse iterators build the expected list. The ends come out in this exact order only if
    // each worker is stopped and joined before the next one is told to stop.
    EXPECT_EQ(recorder.names_in_end_order(),
              std::vector<std::string>(order.rbegin(), order.rend()));
    EXPECT_GE(passes(), 2u);
}

TEST_F(LoopRun, ARefusedStartStopsTheStartedWorkersAndRunsNoPass) {
    // The fourth start is scene-recognition, so three workers are already running and have to be
    // taken down, the latest first.
    recorder.refuse_at = 4;
    try {
        run_engine_loop(context);
        // Records a failure without leaving the test, so the checks after the catch still run.
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& error) {
        // The loop's own prefix is followed by the text the starter returned.
        EXPECT_STREQ(error.what(),
                     "Could not start recognition worker: Resource temporarily unavailable");
    }
    EXPECT_EQ(recorder.names_in_end_order(),
              kernel_names({"capture", "moving-recognition", "static-recognition"}));
    EXPECT_EQ(passes(), 0u);
}

TEST_F(LoopRun, AWorkersFailureEndsTheRunAfterEveryWorkerIsJoined) {
    // Nothing in this test clears the running flag, so the failure alone has to end the run.
    bodies.capture = [](CaptureRequest) -> CaptureResult { throw std::runtime_error("adb gone"); };
    try {
        run_engine_loop(context);
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Recognition worker failed: adb gone");
    }
    // The failing worker is among the seven: its exception was caught inside the thread body,
    // otherwise no entry would have been made for it.
    EXPECT_EQ(recorder.names_in_end_order().size(), 7u);
}

TEST_F(LoopRun, APoisonedGemDetectorEndsTheRunBeforeAnyWorkerStarts) {
    try {
        // The guard must be a live local when the exception is thrown, because its destruction
        // during unwinding is what poisons the lock.
        auto guard = context.handles.gem_detector->lock();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_THROW(run_engine_loop(context), std::runtime_error);
    // Refused attempts would count as well, so zero means that no start was even tried.
    EXPECT_EQ(recorder.started, 0);
}

TEST_F(LoopRun, AFlagClearedDuringTheWalkEndsTheRunAtTheNextPassHead) {
    // Capture gives frames of a home screen, so the automations are ticked.
    bodies.capture = [this](CaptureRequest request) {
        test::TestFrameSpec spec;
        spec.device = request.device;
        spec.package = request.package.value_or("");
        spec.device_generation = request.device_generation;
        spec.settings_generation = request.settings_generation;
        // Read at capture time so that the frame carries the coordinator's present epoch; a frame
        // of another epoch is not current and would not lead to a tick.
        spec.input_epoch = coordinator.current_input_epoch();
        // Uses the system clock, as the loop handles do, so the frame's age is measured on one
        // time line.
        spec.captured_at = common::system_clock()->now_mono();
        spec.width = 72;
        spec.height = 128;
        return CaptureResult{request.device, request.package, request.device_generation,
                             request.settings_generation, test::make_test_frame(spec)};
    };
    bodies.scene = [](SceneJob job) {
        Observation observation{{}, {}, job.frame};
        observation.snapshot.observed_scene = game_state::Scene::home;
        observation.snapshot.visibility = game_state::AppVisibility::foreground;
        // Taken from the frame, not from the clock, so that snapshot and picture agree on their
        // time. The geometry below likewise repeats the frame's 72 by 128.
        observation.snapshot.captured_at = job.frame->captured_at;
        observation.snapshot.frame = game_state::FrameGeometry{1, 1, 72, 128};
        return observation;
    };
    AutomationList list;
    auto first = std::make_unique<test::ScriptedAutomation>("restart_run");
    auto second = std::make_unique<test::ScriptedAutomation>("nuke_fleet");
    first->set_enabled(true);
    second->set_enabled(true);
    auto running = context.handles.running;
    auto counters = context.handles.tick_counters;
    std::uint64_t passes_before_tick = 0;
    // Notes the count from inside the pass, then clears the flag while the walk still has the
    // second automation ahead of it. The handles are captured by value, the count by reference.
    first->on_tick = [&, running, counters](const automations::StepContext&) {
        passes_before_tick = counters->lock().value()->tick_count;
        running->store(false);
    };
    // Taken before the move into the list, which then owns the object; the pointer stays valid as
    // long as the registry keeps it.
    auto* later = second.get();
    list.push_back(std::move(first));
    list.push_back(std::move(second));
    // Replaces the registry the fixture built, so it has to happen before the run starts.
    context.handles.shared_registry =
        std::make_shared<common::PoisonMutex<AutomationList>>(std::move(list));

    std::thread watchdog([running] {
        // Ends a run that never gets a frame to tick on.
        for (int i = 0; i < 200 && running->load(); ++i)
            std::this_thread::sleep_for(50ms);
        running->store(false);
    });
    run_engine_loop(context);
    watchdog.join();
    EXPECT_EQ(later->ticked_frames().size(), 0u) << "the walk ended before nuke_fleet";
    auto list_after = context.handles.shared_registry->lock().value();
    // The cast holds because this test filled the list with ScriptedAutomation objects only, and
    // index 0 is restart_run.
    auto& ticker = static_cast<test::ScriptedAutomation&>(*(*list_after)[0]);
    EXPECT_EQ(ticker.ticked_frames().size(), 1u);
    // A pass is counted after its walk: if the tick saw 3, the final count must be 4. A total of 5
    // would mean another pass began.
    EXPECT_EQ(passes(), passes_before_tick + 1)
        << "the pass that cleared the flag counted, and no pass after it";
    EXPECT_EQ(recorder.names_in_end_order().size(), 7u);
}

TEST_F(LoopRun, AStopDuringAModelStartIsNoticedAndTheLoopReturnsOnceTheStartEnds) {
    EXPECT_TRUE(db::set_setting(*database, "detector_backend", json::Value("model")));
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    // Blocks until the test sets released. It uses locals by reference, so the loop thread must be
    // joined before they go out of scope.
    context.model_start = [&] {
        std::unique_lock lock(mutex);
        released_cv.wait(lock, [&] { return released; });
        return common::Result<std::shared_ptr<model::DetectorModel>>(
            common::fail(std::string("no model")));
    };
    std::atomic<bool> returned{false};
    // The run needs its own thread here, as this one has to watch the passes and release the
    // start.
    std::thread loop([&] {
        run_engine_loop(context);
        returned = true;
    });
    // A busy machine may take long over its first passes: wait for them, the start still held.
    const auto starting_by = std::chrono::steady_clock::now() + 30s;
    while (passes() < 2 && std::chrono::steady_clock::now() < starting_by)
        std::this_thread::sleep_for(10ms);
    const auto passes_while_starting = passes();
    EXPECT_GE(passes_while_starting, 2u) << "passes go on while the model starts";
    context.handles.running->store(false);
    // The pass under way when the flag cleared may still end: wait until ten poll intervals pass
    // without one.
    const auto quiet_by = std::chrono::steady_clock::now() + 30s;
    // Compares counts one second apart: with 5, then 6, then 6, the second comparison ends the
    // wait. The 30 s limit keeps passes that never stop from hanging the test; the check below
    // then reports them.
    for (auto seen = passes(); std::chrono::steady_clock::now() < quiet_by;) {
        std::this_thread::sleep_for(1s);
        if (passes() == seen)
            break;
        seen = passes();
    }
    const auto passes_after_stop = passes();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(passes(), passes_after_stop) << "the cleared flag ended the passes";
    // A non-fatal check on purpose: leaving the test here would destroy a joinable thread, which
    // terminates the process.
    EXPECT_FALSE(returned.load()) << "the loop waits for the start it began";
    {
        // Setting the flag under the mutex keeps the waiter from missing the notification between
        // its test of the flag and its sleep.
        std::lock_guard lock(mutex);
        released = true;
    }
    released_cv.notify_all();
    loop.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(recorder.names_in_end_order().size(), 8u) << "seven workers and model-start";
}

}  // namespace
}  // namespace corvane::engine::runtime

// A worker thread's life: failures inside the work, shutdown in the middle of a job, the cycle's
// own failures, thread names and a refused start.

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include <spdlog/sinks/ostream_sink.h>

#include <gtest/gtest.h>

#include "common/log.hpp"
#include "common/thread_name.hpp"
#include "engine/worker/worker_names.hpp"
#include "engine/worker/worker_rig.hpp"
#include "engine/worker/worker_thread.hpp"

namespace corvane::engine::worker {
namespace {

// Spawns worker threads, feeds them jobs through the handle, and reads back what remains there
// once the thread's body has ended: the mailbox's closed flag, the call count, the caught-panic
// count and the result. The result is an optional holding either a value or an error text. Where
// order matters a gate fixes it: the held starter keeps the thread off the mailbox until a job is
// queued, and the gated body parks a job inside the work so that another can be left pending.
struct Throwing {
    // Becomes the suffix of the generated test's name, so it may hold letters, digits and
    // underscores but no spaces.
    const char* name;
    std::function<void()> raise;
    // The error text expected in the worker's result, compared as a whole.
    const char* text;
};

class FailingWork : public ::testing::TestWithParam<Throwing> {};

// Runs once per kind of thrown object. The failure must close the mailbox, count as a call, reach
// the health sink once and leave its text as the result.
TEST_P(FailingWork, EndsTheWorkerWithTheTextAsItsResult) {
    test::HeldStarter start;
    auto sink = std::make_shared<test::CountingSink>();
    WorkerServices services;
    services.starter = start.starter();
    services.health = sink;
    // Copied out of the parameter so that the work's closure owns the function it calls on the
    // worker thread.
    const auto raise = GetParam().raise;
    auto handle = spawn_recognition_worker<int, int>(
                      "static-recognition",
                      [raise](int) {
                          raise();
                          // Not reached, since the raise functions used here all throw; it gives
                          // the lambda the int result the worker type asks for.
                          return 0;
                      },
                      services)
                      .value();
    // The thread is still held, so the job is in the mailbox before the worker first looks there.
    submit_recognition_job(handle, 1);
    start.release();
    // The flag is set after the thread's body returns, so the checks below read a finished state.
    start.wait_ended();

    EXPECT_TRUE(handle.mailbox().closed());
    EXPECT_EQ(snapshot_worker_stats(handle).calls, 1u);
    EXPECT_EQ(sink->panics.load(), 1);
    // The outer optional says whether there is a result at all; the inner one tells a value from
    // an error text.
    const auto outcome = take_worker_result(handle);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->has_value());
    EXPECT_EQ(outcome->error(), GetParam().text);
    // Stopping a worker that already ended returns at once.
    stop_recognition_worker(handle);
}

// The int 42 is neither a standard exception nor a text, so it gets the fallback "unknown panic".
INSTANTIATE_TEST_SUITE_P(
    Worker, FailingWork,
    ::testing::Values(Throwing{"exception", [] { throw std::runtime_error("boom"); }, "boom"},
                      Throwing{"static_text", [] { throw "static text"; }, "static text"},
                      Throwing{"owned_text", [] { throw std::string("owned text"); }, "owned text"},
                      Throwing{"no_text", [] { throw 42; }, "unknown panic"}),
    [](const ::testing::TestParamInfo<Throwing>& info) { return info.param.name; });

TEST(WorkerShutdown, FinishesTheJobInProgressAndDropsThePendingOne) {
    auto body = std::make_shared<test::GatedBody>();
    // The hold must be in place before the job is submitted, or the body could run straight
    // through.
    body->hold(1);
    auto handle = spawn_recognition_worker<int, int>("scene-recognition", [body](int job) {
                      return body->run(job);
                  }).value();
    submit_recognition_job(handle, 1);
    // Once job 1 has started it is out of the mailbox, so job 2 is sure to be the pending one.
    body->wait_started(1);
    submit_recognition_job(handle, 2);

    // Stopping blocks until the job in progress ends, and this thread has to release that job, so
    // the stop runs on another thread.
    auto stopped = std::async(std::launch::async, [&] { stop_recognition_worker(handle); });
    // The stop has begun once the mailbox is closed: only then may the job in progress end, or on
    // a busy machine the worker could take job 2 before the stopping thread got to run.
    test::wait_until([&] { return handle.mailbox().closed(); });
    // A timeout here shows that the stop is waiting for job 1, which is still held.
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    body->release(1);
    stopped.get();

    // Job 2 never reached the body, while job 1 kept its result, 1 × 10 = 10.
    EXPECT_EQ(body->started(), std::vector<int>{1});
    const auto outcome = take_worker_result(handle);
    ASSERT_TRUE(outcome.has_value() && outcome->has_value());
    EXPECT_EQ(outcome->value(), 10);
    EXPECT_EQ(snapshot_worker_stats(handle).calls, 1u);
}

// A job whose move fails once armed, so that taking it out of the mailbox throws inside the cycle
// itself rather than inside the work.
struct FragileJob {
    // Shared with the test, which can therefore arm a job that already sits in the mailbox.
    std::shared_ptr<std::atomic<bool>> armed;
    explicit FragileJob(std::shared_ptr<std::atomic<bool>> flag) : armed(std::move(flag)) {}
    // Copies the pointer instead of moving it, so the moved-from job still has a flag to read.
    FragileJob(FragileJob&& other) : armed(other.armed) {
        if (armed->load())
            throw std::runtime_error("job could not be moved");
    }
    // Assignment does not look at the flag; only constructing a job from another can throw.
    FragileJob& operator=(FragileJob&&) = default;
};

TEST(WorkerShutdown, AFailureOfTheCycleItselfEndsTheThreadWithItsText) {
    test::HeldStarter start;
    auto sink = std::make_shared<test::CountingSink>();
    WorkerServices services;
    services.starter = start.starter();
    services.health = sink;
    auto handle = spawn_recognition_worker<FragileJob, int>(
                      "claim-recognition", [](FragileJob) { return 0; }, services)
                      .value();
    auto armed = std::make_shared<std::atomic<bool>>(false);
    // The flag is still down, so the moves into the mailbox succeed. It goes up before the thread
    // is released, which makes the worker's own move the first to fail.
    submit_recognition_job(handle, FragileJob(armed));
    armed->store(true);
    start.release();
    start.wait_ended();

    EXPECT_TRUE(handle.mailbox().closed());
    EXPECT_EQ(sink->panics.load(), 1);
    const auto outcome = take_worker_result(handle);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->has_value());
    EXPECT_EQ(outcome->error(), "job could not be moved");
    // With the flag down again, a move during the handle's teardown could not throw.
    armed->store(false);
}

// Reads the kernel's name for the calling thread, so it has to run inside the worker. The text is
// empty if the file cannot be opened.
std::string os_name_of_this_thread() {
    std::ifstream comm("/proc/thread-self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

TEST(WorkerNames, ThreadsCarryTheirNamesCutForTheSystem) {
    std::ostringstream log_text;
    auto log_sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_text);
    common::add_log_sink(log_sink);
    for (const WorkerName& name : worker_names) {
        auto handle =
            spawn_recognition_worker<int, std::pair<std::string, std::string>>(
                std::string(name.thread),
                [](int) {
                    // Logged from the worker so that its line in the captured text can be searched
                    // for the full, uncut name.
                    common::logger("app_lib::engine")->info("worker naming check");
                    return std::make_pair(common::current_thread_name(), os_name_of_this_thread());
                })
                .value();
        submit_recognition_job(handle, 1);
        // The result is taken only after the call has been counted, so the worker is not asked for
        // it before it has run the job.
        test::wait_until([&] { return snapshot_worker_stats(handle).calls == 1; });
        const auto outcome = take_worker_result(handle);
        ASSERT_TRUE(outcome.has_value() && outcome->has_value());
        EXPECT_EQ(outcome->value().first, name.thread);
        EXPECT_EQ(outcome->value().second, common::os_thread_name(name.thread));
        EXPECT_NE(log_text.str().find(std::string(name.thread)), std::string::npos) << name.thread;
    }
    // The sink writes into the local stream by reference, so it must leave the logger before that
    // stream is destroyed.
    common::remove_log_sink(log_sink);
    // Linux keeps 15 characters of a thread name: the 18 of "static-recognition" lose their last
    // three.
    EXPECT_EQ(common::os_thread_name("static-recognition"), "static-recognit");
}

TEST(WorkerStart, ARefusedThreadNamesTheSystemsError) {
    WorkerServices services;
    // Never runs the body it is given and returns the kind of error a system out of threads
    // reports; the spawn must pass that text on behind its own prefix.
    services.starter = [](std::function<void()>) -> common::Result<std::thread> {
        return common::fail("Resource temporarily unavailable");
    };
    auto spawned = spawn_recognition_worker<int, int>(
        "capture", [](int job) { return job; }, services);
    ASSERT_FALSE(spawned.has_value());
    EXPECT_EQ(spawned.error(),
              "Could not start recognition worker: Resource temporarily unavailable");
}

}  // namespace
}  // namespace corvane::engine::worker

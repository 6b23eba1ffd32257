// The mailbox between the loop and a worker, driven through a real worker thread: which jobs run,
// which results the loop sees, and how the counters move.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "engine/worker/worker_rig.hpp"
#include "engine/worker/worker_thread.hpp"

namespace corvane::engine::worker {
namespace {

using Handle = WorkerHandle<int, int>;

// Members initialise in declaration order and spawn() reads body, start and sink, so handle must
// stay declared after them.
struct Rig {
    std::shared_ptr<test::GatedBody> body = std::make_shared<test::GatedBody>();
    test::HeldStarter start;
    std::shared_ptr<test::CountingSink> sink = std::make_shared<test::CountingSink>();
    Handle handle;
    std::vector<std::string> taken;

    Rig() : handle(spawn()) {}
    // Runs before any member is destroyed, so a worker still held at its start is let go first.
    // The scripts release it as well, so release() must tolerate a second call.
    ~Rig() { start.release(); }

    Handle spawn() {
        WorkerServices services;
        services.starter = start.starter();
        services.health = sink;
        // The job function holds its own shared pointer instead of pointing into the Rig, so the
        // body lives as long as the worker may call it.
        auto body_ref = body;
        auto spawned = spawn_recognition_worker<int, int>(
            "static-recognition", [body_ref](int job) { return body_ref->run(job); }, services);
        // value() throws if the spawn failed, which ends the test before a script can use a handle
        // that does not exist.
        return std::move(spawned).value();
    }

    void post(int job) { submit_recognition_job(handle, job); }
    // Records each take as text, so one list can hold all three outcomes: "none" when no result is
    // waiting, "failed: " plus the message when the job failed, or the number itself.
    void take() {
        const auto outcome = take_worker_result(handle);
        if (!outcome.has_value())
            taken.push_back("none");
        else if (!outcome->has_value())
            taken.push_back("failed: " + outcome->error());
        else
            taken.push_back(std::to_string(outcome->value()));
    }
    // Waits for at least this many finished calls. The scripts take right afterwards, so a result
    // has to be in place by the time its call is counted.
    void wait_calls(std::uint64_t calls) {
        test::wait_until([&] { return snapshot_worker_stats(handle).calls >= calls; });
    }
};

struct MailboxCase {
    const char* name;
    std::function<void(Rig&)> script;
    // Jobs that entered the body, in order; a job that was replaced or dropped does not appear.
    std::vector<int> ran;
    std::vector<std::string> taken;
    // Finished runs of the body, counting a failed one too.
    std::uint64_t calls;
    // Jobs replaced by a newer one before the worker picked them up. Overwritten results and
    // dropped jobs do not count.
    std::uint64_t coalesced;
};

class MailboxCases : public ::testing::TestWithParam<MailboxCase> {};

TEST_P(MailboxCases, RunsTheNewestJobAndKeepsTheNewestResult) {
    const MailboxCase& c = GetParam();
    Rig rig;
    c.script(rig);
    EXPECT_EQ(rig.body->started(), c.ran);
    EXPECT_EQ(rig.taken, c.taken);
    const WorkerStats stats = snapshot_worker_stats(rig.handle);
    EXPECT_EQ(stats.calls, c.calls);
    EXPECT_EQ(stats.coalesced, c.coalesced);
}

INSTANTIATE_TEST_SUITE_P(Worker, MailboxCases,
                         ::testing::Values(MailboxCase{"two_jobs_before_the_worker_wakes",
                                                       [](Rig& r) {
                                                           // The worker is still held at its start, so both
                                                           // jobs reach the mailbox before anything is picked
                                                           // up. Job 2 replaces job 1, which gives one
                                                           // coalesced job, one call and the result 20.
                                                           r.post(1);
                                                           r.post(2);
                                                           r.start.release();
                                                           r.wait_calls(1);
                                                           r.take();
                                                       },
                                                       {2},
                                                       {"20"},
                                                       1,
                                                       1},
                                           MailboxCase{"a_job_posted_while_busy_waits_uncounted",
                                                       [](Rig& r) {
                                                           // Job 1 must be held before it is posted, or it
                                                           // could finish before job 2 arrives.
                                                           r.body->hold(1);
                                                           r.start.release();
                                                           r.post(1);
                                                           // Once job 1 has started it has left the mailbox, so
                                                           // job 2 finds it empty and replaces nothing. Posted
                                                           // earlier, it could displace job 1, giving one call
                                                           // and one coalesced job.
                                                           r.body->wait_started(1);
                                                           r.post(2);
                                                           r.body->release(1);
                                                           r.wait_calls(2);
                                                           // Both jobs have finished by now, and the unread 10
                                                           // has been overwritten, so this take gets 20.
                                                           r.take();
                                                       },
                                                       {1, 2},
                                                       {"20"},
                                                       2,
                                                       0},
                                           MailboxCase{"a_job_after_shutdown_is_dropped",
                                                       [](Rig& r) {
                                                           r.start.release();
                                                           // The start is released first so that the worker is
                                                           // not still held when it is told to stop. Job 5
                                                           // comes after the stop, so it neither runs nor moves
                                                           // a counter.
                                                           stop_recognition_worker(r.handle);
                                                           r.post(5);
                                                           r.take();
                                                       },
                                                       {},
                                                       {"none"},
                                                       0,
                                                       0},
                                           MailboxCase{"a_job_after_a_failure_is_dropped",
                                                       [](Rig& r) {
                                                           r.start.release();
                                                           // The body fails for -1 with "boom"; that run still
                                                           // counts as a call, so the wait below ends.
                                                           r.post(-1);
                                                           r.wait_calls(1);
                                                           r.take();
                                                           // Two jobs are posted because a mailbox that still
                                                           // accepted them would let 4 replace 3 and count one
                                                           // as coalesced; the expected 0 shows that both were
                                                           // refused.
                                                           r.post(3);
                                                           r.post(4);
                                                           // Waiting for the thread to end rules out a late
                                                           // run, so the second take proves that the failure
                                                           // was handed over once and nothing followed it.
                                                           r.start.wait_ended();
                                                           r.take();
                                                       },
                                                       {-1},
                                                       {"failed: boom", "none"},
                                                       1,
                                                       0},
                                           MailboxCase{"two_takes_after_one_job",
                                                       [](Rig& r) {
                                                           r.start.release();
                                                           r.post(1);
                                                           r.wait_calls(1);
                                                           // The first take removes the result, so the second
                                                           // finds nothing although the worker is still there.
                                                           r.take();
                                                           r.take();
                                                       },
                                                       {1},
                                                       {"10", "none"},
                                                       1,
                                                       0},
                                           MailboxCase{"two_jobs_finished_before_a_take",
                                                       [](Rig& r) {
                                                           r.start.release();
                                                           r.post(1);
                                                           // Waiting between the posts makes sure job 1 runs
                                                           // instead of being replaced in the mailbox. Its
                                                           // result 10 is then overwritten by 20, and coalesced
                                                           // stays 0 because it counts jobs and not results.
                                                           r.wait_calls(1);
                                                           r.post(2);
                                                           r.wait_calls(2);
                                                           r.take();
                                                           r.take();
                                                       },
                                                       {1, 2},
                                                       {"20", "none"},
                                                       2,
                                                       0},
                                           MailboxCase{"posting_leaves_an_unread_result",
                                                       [](Rig& r) {
                                                           r.start.release();
                                                           r.post(1);
                                                           r.wait_calls(1);
                                                           // Job 2 is held inside the body so that it cannot
                                                           // store 20 before the first take. That take must
                                                           // still return 10: neither posting a job nor
                                                           // starting it clears an unread result.
                                                           r.body->hold(2);
                                                           r.post(2);
                                                           r.body->wait_started(2);
                                                           r.take();
                                                           r.body->release(2);
                                                           r.wait_calls(2);
                                                           r.take();
                                                       },
                                                       {1, 2},
                                                       {"10", "20"},
                                                       2,
                                                       0}),
                         [](const ::testing::TestParamInfo<MailboxCase>& info) {
                             // GoogleTest puts this name into the test's name, so each case needs
                             // a unique one made of letters, digits and underscores.
                             return info.param.name;
                         });

// No job is posted, so the zeroes hold whether or not the worker thread has got going by the time
// of the snapshot.
TEST(WorkerStatsTest, AFreshWorkerPublishesZeroes) {
    Rig rig;
    rig.start.release();
    EXPECT_EQ(worker_stats(snapshot_worker_stats(rig.handle)).dump(),
              R"({"calls":0,"coalesced":0,"last_ms":0.0,"max_ms":0.0})");
}

// Each job is its own duration: the body advances the fake clock by that amount, so the measured
// time is exact and no real time has to pass.
TEST(WorkerStatsTest, DurationsRunOnTheInjectedClockAndTheMaximumStays) {
    auto clock = std::make_shared<common::FakeClock>();
    WorkerServices services;
    services.clock = clock;
    auto handle = spawn_recognition_worker<std::chrono::milliseconds, int>(
                      "wave-recognition",
                      [clock](std::chrono::milliseconds work) {
                          clock->advance(work);
                          return 0;
                      },
                      services)
                      .value();

    submit_recognition_job(handle, std::chrono::milliseconds(1500));
    // Waiting for the first call keeps the second job from replacing it in the mailbox, and lets
    // last_ms be read before it changes.
    test::wait_until([&] { return snapshot_worker_stats(handle).calls == 1; });
    EXPECT_EQ(snapshot_worker_stats(handle).last_ms, 1500.0);

    // The second job is shorter on purpose: last_ms drops from 1500 to 200 while max_ms has to
    // stay at 1500.
    submit_recognition_job(handle, std::chrono::milliseconds(200));
    test::wait_until([&] { return snapshot_worker_stats(handle).calls == 2; });
    const WorkerStats stats = snapshot_worker_stats(handle);
    EXPECT_EQ(stats.last_ms, 200.0);
    EXPECT_EQ(stats.max_ms, 1500.0);
    EXPECT_EQ(worker_stats(stats).dump(),
              R"({"calls":2,"coalesced":0,"last_ms":200.0,"max_ms":1500.0})");
}

}  // namespace
}  // namespace corvane::engine::worker

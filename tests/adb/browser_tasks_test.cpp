/*
 * Runs the browser task commands against a scripted adb and watches their effect on the shared
 * input coordinator. Listing and density reads leave the epoch as it is, while a removal that
 * reaches adb raises it by one, so gestures based on older frames are refused. Removal checks the
 * id first, then the coordinator, then the dry-run flag, and keeps the coordinator locked while
 * its command runs. Two tests use a second thread to prove the points about locking.
 */
#include "adb/browser_tasks.hpp"

#include <chrono>
#include <future>
#include <limits>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "adb/input_coordinator.hpp"
#include "adb_fixtures.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/poison.hpp"
#include "support/recording_control_writer.hpp"

namespace corvane::adb {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Argv = std::vector<std::string>;

const Argv stack_list = {"-s", "ABC123", "shell", "am", "stack", "list"};
const Argv remove_7 = {"-s", "ABC123", "shell", "am", "stack", "remove", "7"};

std::uint64_t epoch_held() {
    // Reads the stored epoch under the lock, which current_input_epoch() does not report while a
    // gesture is held. The lock result is dereferenced unchecked, so call this before a test
    // poisons the mutex.
    return (*input_coordinator().mutex().lock())->input_epoch;
}

class BrowserTasks : public ::testing::Test {
protected:
    // The coordinator is shared by the whole process. Resetting on both sides keeps a poisoned
    // mutex or a held gesture from reaching the next test.
    void SetUp() override { testing::reset_input_coordinator(); }
    void TearDown() override { testing::reset_input_coordinator(); }
};

TEST_F(BrowserTasks, FreeformWindowsOfTheListing) {
    test::FakeAdbScenario adb;
    adb.add_rule(stack_list, {{"stdout", testing::adb_fixture("am_stack_list_freeform.txt")}});
    const auto tasks = freeform_window_bounds("ABC123");
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0], (FreeformTask{"org.sample.browser", 0.5, 31, 96, 412}));
    EXPECT_EQ(tasks[1], (FreeformTask{"org.sample.notes", 1.0, 40, 10, 20}));
    ASSERT_EQ(adb.calls().size(), 1u);
    EXPECT_EQ(epoch_held(), 0u);
}

TEST_F(BrowserTasks, AFailedListingGivesNoTasks) {
    test::FakeAdbScenario adb;
    // The output is a complete listing; the exit code 1 alone must make it count for nothing.
    adb.add_rule(stack_list, {{"stdout", testing::adb_fixture("am_stack_list_freeform.txt")},
                              {"stderr", "error: closed"},
                              {"exit", 1}});
    EXPECT_TRUE(freeform_window_bounds("ABC123").empty());
}

TEST_F(BrowserTasks, PopupTaskWithTheDeviceDensity) {
    const FreeformTask browser{"org.sample.browser", 0.5, 31, 96, 412};
    const Argv density = {"-s", "ABC123", "shell", "wm", "density"};
    struct Case {
        const char* name;
        json answer;
        // A density of 420 is a factor of 420 / 160 = 2.625, so at scale 0.5 the offsets are 105
        // and 26.25, rounded to 26. Without a density, package and root id remain.
        std::optional<std::pair<std::int32_t, std::int32_t>> maximize;
    } cases[] = {
        {"420 dpi", {{"stdout", "Physical density: 420\n"}}, std::pair{96 + 105, 412 + 26}},
        {"unreadable", {{"stdout", "Physical density: dense\n"}}, std::nullopt},
        {"failed", {{"stderr", "error: closed"}, {"exit", 1}}, std::nullopt},
    };
    for (const auto& c : cases) {
        test::FakeAdbScenario adb;
        adb.add_rule(density, c.answer);
        const BrowserTask task = browser_popup_task("ABC123", browser);
        EXPECT_EQ(task, (BrowserTask{"org.sample.browser", 31, c.maximize})) << c.name;
    }
}

// A failed removal raises the epoch too. The error is null on success and the stderr text on
// failure, which may be empty, so "ok" is what tells the two apart.
TEST_F(BrowserTasks, RemovalRepliesAndEpoch) {
    struct Case {
        const char* name;
        json answer;
        json reply;
    } cases[] = {
        {"removed", {{"stdout", ""}}, {{"error", nullptr}, {"ok", true}, {"screen_epoch", 1}}},
        {"failed",
         {{"stderr", "error: closed"}, {"exit", 1}},
         {{"error", "error: closed"}, {"ok", false}, {"screen_epoch", 1}}},
        {"failed without a text",
         {{"exit", 255}},
         {{"error", ""}, {"ok", false}, {"screen_epoch", 1}}},
    };
    for (const auto& c : cases) {
        // Each row expects epoch 1, so it has to start again from 0.
        testing::reset_input_coordinator();
        test::FakeAdbScenario adb;
        adb.add_rule(remove_7, c.answer);
        EXPECT_EQ(close_browser_task("ABC123", 7, false), c.reply) << c.name;
        EXPECT_EQ(adb.calls().size(), 1u) << c.name;
        // A stale frame's gesture is refused afterwards.
        EXPECT_EQ(execute_gesture("ABC123", 0, Tap{1, 1}, true)["ok"], false) << c.name;
    }
}

TEST_F(BrowserTasks, RefusalsAndDryRun) {
    test::FakeAdbScenario adb;  // no rule: any command would fail the test
    for (const std::int32_t id : {0, -1, std::numeric_limits<std::int32_t>::min()})
        EXPECT_EQ(close_browser_task("ABC123", id, false),
                  (json{{"error", "Invalid task"}, {"ok", false}}))
            << id;
    // A dry run replies without a screen_epoch because it leaves the epoch at 0, as the next line
    // checks.
    EXPECT_EQ(close_browser_task("ABC123", 7, true), (json{{"dry_run", true}, {"ok", true}}));
    EXPECT_EQ(epoch_held(), 0u);

    // From here on the lock fails, and even a dry run is refused: the coordinator is checked
    // before the flag.
    test::poison(input_coordinator().mutex());
    const json unavailable = {{"error", "Input coordinator unavailable"}, {"ok", false}};
    EXPECT_EQ(close_browser_task("ABC123", 7, false), unavailable);
    EXPECT_EQ(close_browser_task("ABC123", 7, true), unavailable);
    // The id is checked before the coordinator is looked at.
    EXPECT_EQ(close_browser_task("ABC123", 0, false),
              (json{{"error", "Invalid task"}, {"ok", false}}));
    EXPECT_TRUE(adb.calls().empty());
}

TEST_F(BrowserTasks, AnInvalidIdDoesNotWaitForTheCoordinator) {
    test::FakeAdbScenario adb;
    std::promise<void> release;
    std::promise<void> holding;
    std::thread holder([&] {
        auto guard = input_coordinator().mutex().lock();
        holding.set_value();
        release.get_future().wait();
    });
    // Waits until the other thread really has the lock; otherwise the call could slip in before it
    // and prove nothing.
    holding.get_future().wait();
    auto reply =
        std::async(std::launch::async, [] { return close_browser_task("ABC123", 0, false); });
    // The limit turns a call that blocks on the lock into a failed check instead of a hanging
    // test.
    const bool answered = reply.wait_for(5s) == std::future_status::ready;
    // Released and joined before the result is checked, so that a blocked call can still finish
    // and no joinable thread is destroyed.
    release.set_value();
    holder.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(reply.get()["error"], "Invalid task");
}

TEST_F(BrowserTasks, RemovalDuringAManualGesture) {
    test::RecordingControlWriter writer;
    ASSERT_TRUE(send_manual_control(writer, "down", true).has_value());
    test::FakeAdbScenario adb;
    adb.add_rule(remove_7);
    // The epoch is 2 because the "down" before it has already taken 1.
    EXPECT_EQ(close_browser_task("ABC123", 7, false),
              (json{{"error", nullptr}, {"ok", true}, {"screen_epoch", 2}}));
    EXPECT_EQ(adb.calls().size(), 1u);
    // The gesture is still held.
    EXPECT_EQ(current_input_epoch(), no_input_epoch);
}

TEST_F(BrowserTasks, RemovalHoldsTheCoordinatorWhileItRuns) {
    test::FakeAdbScenario adb;
    // Long enough that the tap is tried while the removal runs, even in a slow sanitizer build.
    adb.add_rule(remove_7, {{"id", "remove"}, {"delay_ms", 700}});
    adb.add_rule({"-s", "ABC123", "shell", "input", "tap", "1", "1"}, {{"id", "tap"}});
    auto removal =
        std::async(std::launch::async, [] { return close_browser_task("ABC123", 7, false); });
    // Waits up to about two seconds for the removal to show up in the call log, so that the tap
    // below is the one that has to queue.
    for (int i = 0; i < 400 && adb.calls().empty(); ++i)
        std::this_thread::sleep_for(5ms);
    const AdbOutput tap = run_adb_locked("ABC123", {"shell", "input", "tap", "1", "1"}, 5);
    EXPECT_TRUE(tap.success);
    EXPECT_EQ(removal.get()["ok"], true);
    const auto calls = adb.calls();
    ASSERT_EQ(calls.size(), 2u);
    ASSERT_EQ(calls[0].rule, "remove");
    ASSERT_TRUE(calls[0].end.has_value());
    // The tap may start only after the removal has ended, which proves that the lock spans the
    // whole command.
    EXPECT_LE(*calls[0].end, calls[1].start);
    // One step for the removal and one for the tap.
    EXPECT_EQ(epoch_held(), 2u);
}

}  // namespace
}  // namespace corvane::adb

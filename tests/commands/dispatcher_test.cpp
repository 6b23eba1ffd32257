/*
 * Checks how the dispatcher finds a row by its exact name, tests services and arguments before the
 * body runs, and turns each outcome into one reply. Some tests use the program's own command
 * table, others a small table whose bodies throw, fail, block or count their runs. Each call
 * carries a recorder, through which the test reads the reply from its own thread. The table and
 * the pool are declared before the dispatcher, so they outlive it, and the table also outlives the
 * pool whose workers run its bodies.
 */
#include "commands/dispatcher.hpp"

#include <latch>
#include <stdexcept>

#include <gtest/gtest.h>

#include "commands/reply_recorder.hpp"
#include "commands/task_frame.hpp"
#include "common/log_capture.hpp"
#include "support/fake_application.hpp"
#include "support/store_fixture.hpp"

namespace corvane::commands {
namespace {

using testing::make_call;

TEST(Dispatcher, OnlyExactNamesWithABodyAreHandledAndUnhandledOnesGetNoReplyOrLog) {
    test::FakeApplication fake;
    common::LogCapture log;
    BlockingPool pool;
    // Every row of the program's table has its body now; one of them is taken off again.
    std::vector<CommandRow> table = command_table();
    for (CommandRow& row : table)
        if (row.name == "send_support_report")
            row.body = nullptr;
    Dispatcher dispatcher(table, fake.app, pool);
    // The names differ by case, by a trailing space, by being unknown, by naming a row without a
    // body, and by being empty.
    for (const std::string name :
         {"Get_app_info", "get_app_info ", "abcdefghijklm", "send_support_report", ""}) {
        auto made = make_call(name);
        // The shell keeps its own copy of the sender, to answer "not found" itself.
        const auto shells_copy = made.call.reply;
        EXPECT_FALSE(dispatcher.dispatch(std::move(made.call))) << name;
        EXPECT_FALSE(shells_copy.answered());
        EXPECT_EQ(made.recorder->count(), 0);
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST(Dispatcher, AppInfoAnswersInlineWithoutServices) {
    // The temporary fake ends with this statement; the shared pointer keeps the application itself
    // alive.
    auto app = test::FakeApplication().app;
    // With the store gone, a reply shows that this command does not need it.
    app->services.db.reset();
    BlockingPool pool;
    Dispatcher dispatcher(command_table(), app, pool);
    auto made = make_call("get_app_info", {{"ignored", 1}});
    ASSERT_TRUE(dispatcher.dispatch(std::move(made.call)));
    ASSERT_EQ(made.recorder->count(), 1);  // before dispatch returned
    auto reply = made.recorder->wait();
    // The first test says that a reply came, the second that it holds a value and not a rejection.
    ASSERT_TRUE(reply && *reply);
    EXPECT_EQ(reply->value().dump(),
              R"({"display":"v1.31.0.0","name":"Corvane","raw":"1.31.0+0","version":"1.31.0.0"})");
}

// A table of test rows over the real frame: throwing bodies of each class, a latch, a db row.
struct TestTable {
    // Atomic because bodies count on pool workers while the test reads from its own thread.
    std::atomic<int> ran{0};
    // A count of one means a single count_down opens the gate for all the bodies waiting on it.
    std::latch gate{1};
    std::vector<CommandRow> rows;

    TestTable() {
        const auto row = [](std::string name, FailedTask failed, CommandBody body,
                            std::vector<Service> services = {},
                            std::vector<ArgumentSpec> args = {}) {
            CommandRow made;
            made.name = std::move(name);
            made.failed = failed;
            made.failed_text = "Could not do it";
            made.body = std::move(body);
            made.services = std::move(services);
            made.arguments = std::move(args);
            return made;
        };
        const CommandBody boom = [](const CommandInput&) -> common::Result<json::Value> {
            throw std::runtime_error("boom");
        };
        // One throwing body stands under three classes, so any difference between the replies
        // comes from the class alone.
        rows.push_back(row("throws_a_", FailedTask::a, boom));
        rows.push_back(row("throws_b_", FailedTask::b, boom));
        rows.push_back(row("throws_c_", FailedTask::c, boom));
        // An int is no std::exception and has no what(), so the reply needs a substitute text.
        rows.push_back(row("throws_int", FailedTask::a,
                           [](const CommandInput&) -> common::Result<json::Value> { throw 5; }));
        rows.push_back(
            row("rejects_x", FailedTask::a, [](const CommandInput&) -> common::Result<json::Value> {
                return common::fail(std::string("plain text"));
            }));
        // The body keeps a pointer to this table, so the table must stay in place until the body
        // has finished.
        rows.push_back(row("waits_gate", FailedTask::a,
                           [this](const CommandInput&) -> common::Result<json::Value> {
                               gate.wait();
                               return json::Value(true);
                           }));
        rows.push_back(row("needs_db_x", FailedTask::a,
                           [this](const CommandInput&) -> common::Result<json::Value> {
                               ++ran;
                               return json::Value(1);
                           },
                           {Service::app, Service::db}, {{"limit", ArgumentKind::optional_i64}}));
    }
};

// Gives the rejection's text, or "<value>" for a success, so a test can compare either outcome as
// one string.
std::string rejection_of(Dispatcher& dispatcher, const std::string& name,
                         json::Value args = json::Value::object()) {
    auto made = make_call(name, std::move(args));
    EXPECT_TRUE(dispatcher.dispatch(std::move(made.call)));
    auto reply = made.recorder->wait();
    if (!reply)
        return "<no reply>";
    return *reply ? "<value>" : reply->error();
}

// Class a puts a prefix before the exception's text, b gives that text bare, and c hides it behind
// the row's failed_text. A failure that is returned, not thrown, keeps its text unprefixed even
// under class a.
TEST(Dispatcher, FailedTasksAreRejectedByTheirClass) {
    test::FakeApplication fake;
    TestTable table;
    BlockingPool pool;
    Dispatcher dispatcher(table.rows, fake.app, pool);
    EXPECT_EQ(rejection_of(dispatcher, "throws_a_"), "Background task failed: boom");
    EXPECT_EQ(rejection_of(dispatcher, "throws_b_"), "boom");
    EXPECT_EQ(rejection_of(dispatcher, "throws_c_"), "Could not do it");
    EXPECT_EQ(rejection_of(dispatcher, "throws_int"), "Background task failed: unknown panic");
    EXPECT_EQ(rejection_of(dispatcher, "rejects_x"), "plain text");
}

TEST(Dispatcher, TheDraftHolderIsAServiceOnceStartUpMadeIt) {
    test::FakeApplication fake;
    // Points into the command table and is used after the loop, so the table must outlast the
    // loop.
    const CommandRow* save = nullptr;
    for (const CommandRow& row : command_table())
        if (row.name == "save_support_report")
            save = &row;
    ASSERT_NE(save, nullptr);
    const auto missing = fetch_services(*save, fake.app);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "service `reports` is not registered for command `save_support_report`");
    fake.app->services.reports = std::make_shared<support_reports::SupportReports>();
    EXPECT_TRUE(fetch_services(*save, fake.app));
}

TEST(Dispatcher, MissingServicesRejectBeforeArgumentsAndBody) {
    test::FakeApplication fake;
    fake.app->services.db.reset();
    TestTable table;
    BlockingPool pool;
    Dispatcher dispatcher(table.rows, fake.app, pool);
    // Both the store and the argument are wrong here; the reply names the service, which shows
    // that services are checked first.
    EXPECT_EQ(rejection_of(dispatcher, "needs_db_x", {{"limit", "bad"}}),
              "service `db` is not registered for command `needs_db_x`");
    EXPECT_EQ(table.ran.load(), 0);

    db::testing::StoreFixture store;
    // The dispatcher already exists, so the next call passes only if services are looked up for
    // each call.
    fake.app->services.db = store.open();
    EXPECT_EQ(rejection_of(dispatcher, "needs_db_x", {{"limit", "bad"}}),
              "invalid args `limit` for command `needs_db_x`: invalid type: string \"bad\", "
              "expected i64");
    EXPECT_EQ(table.ran.load(), 0);
    EXPECT_EQ(rejection_of(dispatcher, "needs_db_x", {{"limit", 3}}), "<value>");
    // Of the three calls only the last reached the body, so the count goes from 0 to 1.
    EXPECT_EQ(table.ran.load(), 1);
}

TEST(Dispatcher, TasksReturnAtOnceAndManyBlockedBodiesRunTogether) {
    test::FakeApplication fake;
    TestTable table;
    BlockingPool pool;
    Dispatcher dispatcher(table.rows, fake.app, pool);
    std::vector<testing::RecordedCall> calls;
    for (int i = 0; i < 64; ++i) {
        auto made = make_call("waits_gate");
        auto recorder = made.recorder;
        ASSERT_TRUE(dispatcher.dispatch(std::move(made.call)));
        // The gate is still shut, so no body can have replied; dispatch returned without waiting
        // for it.
        EXPECT_EQ(recorder->count(), 0);
        // The real call was moved into the dispatcher, so a spare one fills the struct's second
        // field.
        calls.push_back(testing::RecordedCall{recorder, make_call("unused").call});
    }
    // Polls for at most 2000 × 5 ms, about 10 s, while the workers start.
    for (int i = 0; i < 2000 && pool.workers() < 64; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A blocked body occupies its worker, so all 64 run together only if there are 64 workers.
    EXPECT_EQ(pool.workers(), 64u);
    table.gate.count_down();
    for (auto& call : calls) {
        auto reply = call.recorder->wait();
        ASSERT_TRUE(reply && *reply);
        EXPECT_EQ(call.recorder->count(), 1);
    }
}

TEST(Dispatcher, AWorkerThatCannotStartRejectsByTheRowsClass) {
    test::FakeApplication fake;
    TestTable table;
    // This starter replaces real thread creation and fails each time, so no body runs and "boom"
    // cannot appear in the replies.
    BlockingPool pool(PoolLimits{}, [](std::function<void()>) -> common::Result<std::thread> {
        return common::fail(std::string("no threads"));
    });
    Dispatcher dispatcher(table.rows, fake.app, pool);
    EXPECT_EQ(rejection_of(dispatcher, "throws_a_"), "Background task failed: no threads");
    EXPECT_EQ(rejection_of(dispatcher, "throws_c_"), "Could not do it");
}

}  // namespace
}  // namespace corvane::commands

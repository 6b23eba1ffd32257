#pragma once
// The program's dispatcher over a real SQLite store: the FakeApplication (scripted dialogs, or a
// dialogs double of the test's), an idle game profile service over the store, its own pool, and
// calls that wait for their one reply.

#include <memory>
#include <string>

#include "commands/dispatcher.hpp"
#include "commands/reply_recorder.hpp"
#include "support/fake_application.hpp"
#include "support/game_profile/idle_profile_service.hpp"
#include "support/sqlite_file.hpp"
#include "support/store_fixture.hpp"

namespace corvane::commands::testing {

class StoreCommandFixture {
public:
    explicit StoreCommandFixture(const std::string& dialog_answers = "[]",
                                 std::shared_ptr<platform::FileDialogs> dialogs = nullptr)
        : fake(dialog_answers),
          app(dialogs
                  ? std::make_shared<lib::Application>(fake.window_control, dialogs, fake.events)
                  : fake.app),
          dispatcher(command_table(), app, pool) {
        app->services.db = database;
        app->services.profiles = test::idle_profile_service(database, store.dir.path());
    }

    // Dispatches the call (it must be handled) and gives its one reply.
    common::Result<json::Value> call(const std::string& name,
                                     json::Value args = json::Value::object()) {
        auto made = start(name, std::move(args));
        auto reply = made.recorder->wait();
        if (!reply)
            return common::fail(std::string("<no reply>"));
        return *reply;
    }
    // Dispatches the call without waiting for its reply.
    RecordedCall start(const std::string& name, json::Value args = json::Value::object()) {
        auto made = make_call(name, std::move(args));
        const bool handled = dispatcher.dispatch(made.call);
        if (!handled)
            made.recorder->deliver(common::fail("<not handled>"));
        return made;
    }
    // Plain SQL on the store's file (a second connection).
    test::SqliteFile sql() const { return test::SqliteFile(store.file); }

    db::testing::StoreFixture store;
    std::shared_ptr<db::Database> database = store.open();
    test::FakeApplication fake;
    std::shared_ptr<lib::Application> app;
    BlockingPool pool;
    Dispatcher dispatcher;
};

// A claim row as another program would write it.
inline void insert_claim_row(const test::SqlConnection& sql, const std::string& timestamp,
                             const std::string& automation, int gem_amount = 0,
                             bool dry_run = false) {
    sql.exec(
        "INSERT INTO claims (timestamp, automation_name, gem_type, dry_run, gem_amount) "
        "VALUES ('" +
        timestamp + "', '" + automation + "', 'gem', " + (dry_run ? "1" : "0") + ", " +
        std::to_string(gem_amount) + ")");
}

}  // namespace corvane::commands::testing

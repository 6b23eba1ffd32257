// The commands with bodies, through the program's table: what the frame does for each of them
// when the store is missing or broken, and that a command waiting in a dialog holds up no other.

#include <set>

#include <gtest/gtest.h>

#include "commands/held_dialogs.hpp"
#include "commands/store_command_fixture.hpp"

namespace corvane::commands {
namespace {

using testing::HeldDialogs;
using testing::StoreCommandFixture;

// Arguments that decode for each built store command.
json::Value good_args(const std::string& name) {
    // Commands not named in this chain get an empty object, which is enough where every key may be
    // left out, as with get_claims.
    if (name == "patch_settings")
        return {{"settings", json::Value::object()}};
    if (name == "import_database")
        return {
            {"payload", {{"claims", json::Value::array()}, {"settings", json::Value::object()}}}};
    return json::Value::object();
}

// The store's own commands; the device commands read their settings through the configured
// readers, which fall back to defaults on a store failure.
std::vector<const CommandRow*> built_store_rows() {
    const std::set<std::string> store_commands = {"get_stats",
                                                  "get_claims",
                                                  "get_settings",
                                                  "patch_settings",
                                                  "export_database",
                                                  "import_database",
                                                  "export_database_to_file",
                                                  "import_database_from_file",
                                                  "cleanup_moving_gems"};
    std::vector<const CommandRow*> rows;
    for (const auto& row : command_table()) {
        // A body and the db service are not enough to pick a row: health_preview and the device
        // commands name db too, and the set of names keeps them out.
        const bool uses_db =
            std::find(row.services.begin(), row.services.end(), Service::db) != row.services.end();
        if (row.body && uses_db && store_commands.count(row.name) != 0)
            rows.push_back(&row);
    }
    return rows;
}

TEST(BuiltCommands, WithoutTheStoreEachNamesItAndItselfWhateverItsArguments) {
    StoreCommandFixture fixture;
    // Removed before the first call, so the service lookup is what fails. The error is the same
    // for an empty object and for a wrongly typed limit, settings or payload, which shows that the
    // lookup comes before decoding.
    fixture.app->services.db.reset();
    const auto rows = built_store_rows();
    // Guards the loop below: a renamed command, or one without a body, would otherwise drop out of
    // the list and go untested.
    ASSERT_EQ(rows.size(), 9u);
    for (const auto* row : rows) {
        for (const auto& args : {json::Value::object(), json::Value{{"limit", "x"}},
                                 json::Value{{"settings", 1}, {"payload", 2}}}) {
            const auto reply = fixture.call(row->name, args);
            ASSERT_FALSE(reply) << row->name;
            EXPECT_EQ(reply.error(),
                      "service `db` is not registered for command `" + row->name + "`");
        }
    }
    // The file commands also use a dialog; an empty journal shows that none was opened before the
    // missing store was reported.
    EXPECT_TRUE(fixture.fake.dialog_journal().empty());
}

TEST(BuiltCommands, APoisonedStoreLockRejectsEveryStoreCommand) {
    test::TempDir in;
    const auto backup = in.write("b.json", R"({"claims":[],"settings":{}})");
    StoreCommandFixture fixture(json::Value::array({{{"path", backup.string()}}}).dump());
    // The exception leaves the callback while the lock is held, which is what poisons it. The
    // catch only keeps it from ending the test.
    try {
        (void)fixture.database->run_holding_lock(
            [](sqlite3*) { throw std::runtime_error("holder failed"); });
    } catch (const std::runtime_error&) {
    }
    for (const auto* row : built_store_rows()) {
        // The arguments must decode, because a decoding error would be reported in place of the
        // lock error.
        const auto reply = fixture.call(row->name, good_args(row->name));
        ASSERT_FALSE(reply) << row->name;
        EXPECT_EQ(reply.error(), "poisoned lock: another task failed inside") << row->name;
    }
}

TEST(BuiltCommands, ArgumentsAreDecodedBeforeTheBody) {
    StoreCommandFixture fixture;
    // 10.5 is a number but not an integer, and it is refused, not rounded.
    const auto limit = fixture.call("get_claims", {{"limit", 10.5}});
    ASSERT_FALSE(limit);
    EXPECT_EQ(limit.error(),
              "invalid args `limit` for command `get_claims`: invalid type: floating point "
              "`10.5`, expected i64");
    const auto missing = fixture.call("patch_settings");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "invalid args `settings` for command `patch_settings`: command patch_settings "
              "missing required key settings");
    // This message lacks the `invalid args` prefix of the two above: a null payload gets through
    // decoding because its key is present, and the check of the content then refuses it for having
    // no claims list.
    const auto payload = fixture.call("import_database", {{"payload", nullptr}});
    ASSERT_FALSE(payload);
    EXPECT_EQ(payload.error(), "'claims' must be a list");
}

TEST(BuiltCommands, AnExportWaitingInItsDialogHoldsUpNoOtherCommand) {
    test::TempDir out;
    auto dialogs = std::make_shared<HeldDialogs>();
    StoreCommandFixture fixture("[]", dialogs);
    auto first = fixture.start("export_database_to_file");
    // Waits until the export has asked for its dialog, so the calls below run while it is really
    // being held.
    ASSERT_TRUE(dialogs->wait_for_requests(1));
    // Three of these read the store, so their replies also show that the waiting export does not
    // keep the store locked.
    for (const char* name : {"get_stats", "get_claims", "get_app_info", "get_settings"}) {
        const auto reply = fixture.call(name);
        EXPECT_TRUE(reply) << name << ": " << reply.error();
    }
    auto second = fixture.start("export_database_to_file");
    ASSERT_TRUE(dialogs->wait_for_requests(2));
    // No reply may come before its dialog is released.
    EXPECT_EQ(first.recorder->count(), 0);
    dialogs->release(platform::DialogOutcome::chosen(out / "one.json"));
    dialogs->release(platform::DialogOutcome::dismissed());
    std::vector<std::string> replies;
    for (auto* made : {&first, &second}) {
        const auto reply = made->recorder->wait();
        // A dismissed dialog is still a successful reply, with `ok` false inside its value, so
        // both exports must pass this.
        ASSERT_TRUE(reply && *reply);
        replies.push_back(json::to_compact_text(reply->value()));
    }
    // Which export gets which outcome is not fixed. Sorting settles it: the text starting with
    // `cancelled` comes before the one starting with `filename`.
    std::sort(replies.begin(), replies.end());
    EXPECT_EQ(replies[0], R"({"cancelled":true,"ok":false})");
    EXPECT_EQ(replies[1],
              json::to_compact_text(json::Value{
                  {"filename", "one.json"}, {"ok", true}, {"path", (out / "one.json").string()}}));
}

}  // namespace
}  // namespace corvane::commands

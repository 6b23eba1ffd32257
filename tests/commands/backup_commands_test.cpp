/*
 * Takes database backups out of a store and back in, through the commands that carry the object
 * directly and through those that use a file picked in a dialog. Dialog answers are scripted in
 * advance or released by the test, and one answer is used per file command, in order. After an
 * export the tests compare the exact file text and the names left in the folder; after an import
 * or a refusal they compare the stored rows. Size limits are tested at the last accepted byte and
 * one past it.
 */
#include "commands/backup_commands.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/backup_file.hpp"
#include "commands/held_dialogs.hpp"
#include "commands/store_command_fixture.hpp"
#include "db/backup.hpp"
#include "db/settings.hpp"
#include "support/env_guard.hpp"

namespace corvane::commands {
namespace {

namespace fs = std::filesystem;
using testing::HeldDialogs;
using testing::StoreCommandFixture;

// Joins answers that are already JSON texts into one list. The comma is added once the text is
// longer than its opening bracket, so two answers give ["dismiss","not_local"] and none gives [].
std::string dialog_answers(const std::vector<std::string>& answers) {
    std::string text = "[";
    for (const auto& answer : answers)
        text += (text.size() > 1 ? "," : "") + answer;
    return text + "]";
}

// Builds the answer through a JSON value, so quotes or backslashes in a path are escaped properly.
std::string path_answer(const fs::path& path) {
    return json::Value{{"path", path.string()}}.dump();
}

// One claim and two settings, exported at 2026-03-01T23:30:00Z.
void fill_store(StoreCommandFixture& fixture) {
    using namespace std::chrono;
    // The export time and the proposed file name both come from this clock. Half an hour before
    // midnight UTC makes a mix-up with local time show as another date.
    fixture.store.clock->set_wall(sys_days{year{2026} / 3 / 1} + hours{23} + minutes{30});
    fixture.sql().exec(
        "INSERT INTO claims (timestamp, automation_name, gem_type, template, x, y, confidence, "
        "dry_run, gem_amount) VALUES ('2026-03-01T12:00:00.000Z', 'static_gem', 'gem', "
        "'claim_button', 10, 20, 1.0, 0, 5)");
    // The non-ASCII letters must reach the file as they are and not as escapes.
    ASSERT_TRUE(db::set_setting(*fixture.database, "adb_device", json::Value("Gerät ü")));
    // A whole number kept as a floating point value: the backup must show 1.0 and not 1.
    ASSERT_TRUE(db::set_setting(*fixture.database, "poll_interval", json::Value(1.0)));
}

// The whole backup text for the store made by fill_store, compared byte for byte. It has no line
// break at its end, and its size also serves as a limit in the export size test.
const std::string kExpectedFile = R"({
  "claims": [
    {
      "automation_name": "static_gem",
      "confidence": 1.0,
      "dry_run": false,
      "gem_amount": 5,
      "gem_type": "gem",
      "id": 1,
      "template": "claim_button",
      "timestamp": "2026-03-01T12:00:00.000Z",
      "x": 10,
      "y": 20
    }
  ],
  "exported_at": "2026-03-01T23:30:00Z",
  "settings": {
    "adb_device": "Gerät ü",
    "poll_interval": 1.0
  },
  "version": 2
})";

// Directory iteration has no fixed order, so the names are sorted before they are compared.
std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Lets an exception leave a task that holds the database lock. The database then refuses later
// work with its poisoned lock error, and the exception itself is swallowed here so that the test
// can go on.
void poison(db::Database& database) {
    try {
        (void)database.run_holding_lock(
            [](sqlite3*) { throw std::runtime_error("holder failed"); });
    } catch (const std::runtime_error&) {
    }
}

// A short fingerprint of the store for before and after comparisons. With no claims group_concat
// yields NULL, which is shown as a dash.
std::string settings_and_claims(StoreCommandFixture& fixture) {
    return json::to_compact_text(db::list_settings(*fixture.database).value()) +
           fixture.sql().value("SELECT group_concat(timestamp) FROM claims").value_or("-");
}

// The wish to keep the engine running is left out of an export, while the dismissed version is
// carried along.
TEST(BackupCommands, TheObjectGoesToThePageAndComesBack) {
    StoreCommandFixture fixture;
    fill_store(fixture);
    ASSERT_TRUE(db::set_setting(*fixture.database, "engine.desired_running", json::Value(true)));
    ASSERT_TRUE(db::set_setting(*fixture.database, "updates.dismissed_version", json::Value("2")));
    const auto exported = fixture.call("export_database");
    ASSERT_TRUE(exported) << exported.error();
    EXPECT_EQ((*exported)["version"], 2);
    EXPECT_EQ((*exported)["settings"].count("engine.desired_running"), 0u);
    EXPECT_EQ((*exported)["settings"]["updates.dismissed_version"], "2");
    EXPECT_EQ((*exported)["claims"].size(), 1u);

    auto payload = *exported;
    // dry_run was not set in this store, so finding it afterwards proves that the import wrote it.
    // The invented key must be skipped without failing the rest.
    payload["settings"]["dry_run"] = true;
    payload["settings"]["bogus"] = 1;
    const auto imported = fixture.call("import_database", {{"payload", payload}});
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_EQ(json::to_compact_text(*imported),
              R"({"claims_imported":1,"claims_skipped":0,"settings_imported":3,)"
              R"("settings_skipped":1})");
    EXPECT_EQ(db::get_setting(*fixture.database, "dry_run").value(), json::Value(true));

    const std::string before = settings_and_claims(fixture);
    // An object in place of the claim list and a payload of null get the same refusal, and neither
    // may change the store.
    for (const auto& bad : {json::Value{{"claims", json::Value::object()}}, json::Value()}) {
        const auto refused = fixture.call("import_database", {{"payload", bad}});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "'claims' must be a list");
    }
    EXPECT_EQ(settings_and_claims(fixture), before);
}

// The clock reads 23:30 UTC on 1 March, and the proposed name must keep that day whatever the time
// zone is.
TEST(ExportDatabaseToFile, ProposesTheUtcDateAndWritesThePrettyText) {
    test::TempDir out;
    test::EnvGuard env;
    env.set("TZ", "Pacific/Kiritimati");  // UTC+14: already 2 March there
    ::tzset();
    StoreCommandFixture fixture(dialog_answers({path_answer(out / "backup.json")}));
    fill_store(fixture);
    const auto reply = fixture.call("export_database_to_file");
    ::tzset();
    ASSERT_TRUE(reply) << reply.error();
    const auto journal = fixture.fake.dialog_journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].dump(),
              R"({"filters":[{"extensions":["json"],"name":"JSON Backup"}],)"
              R"("kind":"save","proposed_name":"corvane_backup_2026-03-01.json",)"
              R"("title":"Export Database Backup"})");
    EXPECT_EQ(test::read_file(out / "backup.json"), kExpectedFile);
    EXPECT_EQ(
        json::to_compact_text(*reply),
        json::to_compact_text(json::Value{
            {"filename", "backup.json"}, {"ok", true}, {"path", (out / "backup.json").string()}}));
    // Any working file used during the write must be gone when the reply arrives.
    EXPECT_EQ(folder_names(out.path()), std::vector<std::string>{"backup.json"});
}

// The chosen name is taken as it is: mybackup gets no .json ending, and its old contents are
// replaced.
TEST(ExportDatabaseToFile, NamesAsChosenReplacesAFileAndReportsPathsLossily) {
    test::TempDir out;
    const fs::path plain = out / "mybackup";
    out.write("mybackup", "old contents");
    // These dialogs take outcomes holding real paths, so a file name that is not valid UTF-8 can
    // be chosen.
    auto dialogs = std::make_shared<HeldDialogs>();
    StoreCommandFixture fixture("[]", dialogs);
    fill_store(fixture);
    // Both outcomes are released before the commands run, so each call finds its answer waiting.
    dialogs->release(platform::DialogOutcome::chosen(plain));
    // The byte 0xFF cannot occur in UTF-8. The reply shows U+FFFD in its place, because JSON
    // carries text, while the file on disk keeps the raw byte; the path in the reply is therefore
    // not the file's real name.
    const fs::path odd = out / "b\xff.json";
    dialogs->release(platform::DialogOutcome::chosen(odd));

    const auto first = fixture.call("export_database_to_file");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ((*first)["filename"], "mybackup");
    EXPECT_EQ(test::read_file(plain), kExpectedFile);

    const auto second = fixture.call("export_database_to_file");
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ((*second)["filename"], "b\xEF\xBF\xBD.json");
    EXPECT_EQ((*second)["path"], (out.path() / "b\xEF\xBF\xBD.json").string());
    EXPECT_EQ(test::read_file(odd), kExpectedFile);
    EXPECT_EQ(
        dialogs->requests(),
        (std::vector<std::string>{"save:Export Database Backup:corvane_backup_2026-03-01.json",
                                  "save:Export Database Backup:corvane_backup_2026-03-01.json"}));
    // Just the two chosen files, with nothing left over from either write.
    EXPECT_EQ(folder_names(out.path()).size(), 2u);
}

// The answers are used in the order given: dismissed, not local, then a path that is a folder. A
// dismissed dialog is a normal reply with cancelled set, while the other two are errors.
TEST(ExportDatabaseToFile, DismissedNotLocalPoisonedAndUnwritableTargets) {
    test::TempDir out;
    // The target is a folder with a file in it, so a careless replacement would lose something the
    // test can see.
    fs::create_directories(out / "full");
    out.write("full/inside.txt", "kept");
    StoreCommandFixture fixture(
        dialog_answers({"\"dismiss\"", "\"not_local\"", path_answer(out / "full")}));
    fill_store(fixture);

    const auto dismissed = fixture.call("export_database_to_file");
    ASSERT_TRUE(dismissed) << dismissed.error();
    EXPECT_EQ(json::to_compact_text(*dismissed), R"({"cancelled":true,"ok":false})");

    const auto not_local = fixture.call("export_database_to_file");
    ASSERT_FALSE(not_local);
    EXPECT_EQ(not_local.error(), platform::kNotLocalLocation);

    const auto folder = fixture.call("export_database_to_file");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Could not write backup: Is a directory");
    // The failed write leaves no working file beside the folder.
    EXPECT_EQ(folder_names(out.path()), std::vector<std::string>{"full"});
    EXPECT_EQ(folder_names(out / "full"), std::vector<std::string>{"inside.txt"});
    EXPECT_EQ(test::read_file(out / "full" / "inside.txt"), "kept");

    // Poisoning comes last because the store cannot be used afterwards.
    poison(*fixture.database);
    // The store's failure is reported before a dialog opens, so the user is not asked to pick a
    // place for a backup that cannot be made.
    const auto poisoned = fixture.call("export_database_to_file");
    ASSERT_FALSE(poisoned);
    EXPECT_EQ(poisoned.error(), "poisoned lock: another task failed inside");
    EXPECT_EQ(fixture.fake.dialog_journal().size(), 3u);  // no fourth dialog
}

// Two exports overlap on one target. Whichever finishes last, the file must be one whole backup
// and not a mixture.
TEST(ExportDatabaseToFile, TwoExportsToOneTargetLeaveOneCompleteBackup) {
    test::TempDir out;
    auto dialogs = std::make_shared<HeldDialogs>();
    StoreCommandFixture fixture("[]", dialogs);
    fill_store(fixture);
    auto first = fixture.start("export_database_to_file");
    auto second = fixture.start("export_database_to_file");
    // Waiting for both requests makes sure that both commands are in progress before either gets
    // its answer.
    ASSERT_TRUE(dialogs->wait_for_requests(2));
    dialogs->release(platform::DialogOutcome::chosen(out / "same.json"));
    dialogs->release(platform::DialogOutcome::chosen(out / "same.json"));
    for (auto* made : {&first, &second}) {
        const auto reply = made->recorder->wait();
        // The outer value is empty when no reply came, and the inner one holds an error when the
        // command was rejected, so both levels are tested.
        ASSERT_TRUE(reply && *reply) << (reply ? reply->error() : "<no reply>");
    }
    EXPECT_EQ(test::read_file(out / "same.json"), kExpectedFile);
    EXPECT_EQ(folder_names(out.path()), std::vector<std::string>{"same.json"});
}

// A link to an outside file already stands at a temporary name made from the target name and the
// process id. The export must still succeed, without writing through the link.
TEST(ExportDatabaseToFile, ALinkPlantedAtTheProcessTemporaryNameIsNotFollowed) {
    test::TempDir out;
    test::TempDir elsewhere;
    const fs::path outside = elsewhere.write("outside.txt", "not yours");
    const std::string planted = ".target.json." + std::to_string(::getpid()) + ".tmp";
    fs::create_symlink(outside, out / planted);
    StoreCommandFixture fixture(dialog_answers({path_answer(out / "target.json")}));
    fill_store(fixture);
    const auto reply = fixture.call("export_database_to_file");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(test::read_file(outside), "not yours");
    EXPECT_EQ(test::read_file(out / "target.json"), kExpectedFile);
    // The link is still there, so the export neither used nor removed it. Its leading dot sorts
    // before the letter t.
    EXPECT_EQ(folder_names(out.path()), (std::vector<std::string>{planted, "target.json"}));
    struct stat info {};
    ASSERT_EQ(::stat((out / "target.json").c_str(), &info), 0);
    // The backup can be read and written by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The writer does not create folders: an absent parent is an error.
TEST(WriteBackupFile, AMissingFolderFailsWithTheSystemText) {
    test::TempDir out;
    const auto written = write_backup_file(out / "absent" / "x.json", "{}");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Could not write backup: No such file or directory");
}

// A backup file with one claim and one setting, padded with spaces to `size` bytes, written a
// mebibyte at a time.
void write_padded_backup(const fs::path& path, std::uint64_t size) {
    // The claim has only a time and an automation name, so this import also shows that the other
    // claim members may be left out.
    const std::string head =
        R"({"claims":[{"timestamp":"2026-03-01T12:00:00Z","automation_name":"static_gem"}],)"
        R"("settings":{"dry_run":true}})";
    std::ofstream out(path, std::ios::binary);
    out << head;
    const std::string spaces(1'048'576, ' ');
    // The size must be at least that of the head: the subtraction is unsigned and would wrap to a
    // huge count. The spaces follow the closing brace, where JSON allows white space.
    for (std::uint64_t left = size - head.size(); left > 0;) {
        const auto part = std::min<std::uint64_t>(left, spaces.size());
        out.write(spaces.data(), static_cast<std::streamsize>(part));
        left -= part;
    }
    ASSERT_TRUE(out.good());
}

// The limit is inclusive. It is 512 * 1048576 = 536870912 bytes, and the refused file has
// 536870913.
TEST(ImportDatabaseFromFile, ReadsUpToTheSizeLimit) {
    test::TempDir in;
    const fs::path exact = in / "exact.json";
    write_padded_backup(exact, kBackupSizeLimit);
    // One byte more, past the head only a hole: the size alone refuses it.
    const fs::path over = in.write("over.json", "{}");
    fs::resize_file(over, kBackupSizeLimit + 1);
    StoreCommandFixture fixture(dialog_answers({path_answer(over), path_answer(exact)}));

    const auto refused = fixture.call("import_database_from_file");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "Backup file is too large (536870913 bytes; the limit is 536870912 bytes)");
    // This store was not filled, so zero claims means that the refused file added nothing.
    EXPECT_EQ(fixture.sql().value("SELECT COUNT(*) FROM claims"), "0");

    const auto imported = fixture.call("import_database_from_file");
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_EQ(json::to_compact_text(*imported),
              json::to_compact_text(json::Value{{"claims_imported", 1},
                                                {"filename", "exact.json"},
                                                {"ok", true},
                                                {"path", exact.string()},
                                                {"settings_imported", 1}}));
    EXPECT_EQ(db::get_setting(*fixture.database, "dry_run").value(), json::Value(true));
    const auto journal = fixture.fake.dialog_journal();
    // One dialog per command, the refused one included. The open dialog has no proposed name,
    // unlike the save dialog.
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[1].dump(), R"({"filters":[{"extensions":["json"],"name":"JSON Backup"}],)"
                                 R"("kind":"open_file","title":"Import Database Backup"})");
}

// Every row of the claims table but its id, in timestamp order, and the settings.
std::string stored_rows(StoreCommandFixture& fixture) {
    // In SQLite, joining a NULL with || makes the whole text NULL, and group_concat skips NULL
    // rows. Without the ifnull calls, claims lacking a template or position would drop out of the
    // comparison unseen.
    return fixture.sql()
               .value(
                   "SELECT group_concat(row, '|') FROM (SELECT timestamp || ',' || "
                   "automation_name || ',' || gem_type || ',' || ifnull(template, '-') || ',' "
                   "|| ifnull(x, '-') || ',' || ifnull(y, '-') || ',' || ifnull(confidence, "
                   "'-') || ',' || dry_run || ',' || gem_amount AS row FROM claims ORDER BY "
                   "timestamp)")
               .value_or("-") +
           json::to_compact_text(db::list_settings(*fixture.database).value());
}

// A round trip at a size where building or reading the backup piece by piece could lose, repeat or
// reorder rows.
TEST(DatabaseBackupFile, AStoreOfOneHundredFiftyThousandClaimsComesBackWhole) {
    test::TempDir out;
    const fs::path file = out / "big.json";
    StoreCommandFixture fixture(dialog_answers({path_answer(file), path_answer(file)}));
    // This gives the first claim, and the insert after it adds 149,999 more, one second apart. For
    // i = 1 it makes a daily_gems claim without template, x 1, y 1, confidence 0.51 and 5 gems;
    // for i = 7 the claim is a dry run with 0 gems; for i = 5 y is NULL.
    fill_store(fixture);
    // Timestamps in the form an import stores, so that the rows read back byte for byte.
    fixture.sql().exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 149999) "
        "INSERT INTO claims (timestamp, automation_name, gem_type, template, x, y, confidence, "
        "dry_run, gem_amount) SELECT strftime('%Y-%m-%dT%H:%M:%S', 1700000000 + i, 'unixepoch') "
        "|| '.000000Z', CASE i % 3 WHEN 0 THEN 'moving_gem' WHEN 1 THEN 'daily_gems' ELSE "
        "'static_gem' END, 'gem', CASE WHEN i % 2 = 0 THEN 'claim_button' END, i % 1080, "
        "CASE WHEN i % 5 <> 0 THEN i % 2400 END, 0.5 + (i % 50) / 100.0, i % 7 = 0, "
        "CASE WHEN i % 3 = 1 AND i % 7 <> 0 THEN 5 ELSE 0 END FROM n");
    // The first claim was stored with three decimals, and an import would write six, so it is
    // brought to that form before the snapshot.
    fixture.sql().exec("UPDATE claims SET timestamp = '2026-03-01T12:00:00.000000Z' WHERE id = 1");
    const std::string before = stored_rows(fixture);
    ASSERT_EQ(fixture.sql().value("SELECT COUNT(*) FROM claims"), "150000");

    const auto exported = fixture.call("export_database_to_file");
    ASSERT_TRUE(exported) << exported.error();
    // More than 32 MiB, so the export is a large one in bytes as well as in rows.
    EXPECT_GT(fs::file_size(file), 32u * 1'048'576u);
    // The claims are removed and a setting is changed, so the final comparison can succeed only if
    // the import restores both.
    fixture.sql().exec("DELETE FROM claims");
    ASSERT_TRUE(db::set_setting(*fixture.database, "poll_interval", json::Value(3.0)));

    const auto imported = fixture.call("import_database_from_file");
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_EQ((*imported)["claims_imported"], 150000);
    EXPECT_EQ(stored_rows(fixture), before);
    // New ids from the table, one per claim.
    EXPECT_EQ(fixture.sql().value("SELECT COUNT(DISTINCT id) FROM claims"), "150000");
}

// The exporter uses the reader's limit, so a backup that could not be imported again is refused
// when it is made.
TEST(DatabaseBackupFile, AnExportIsRefusedPastTheSizeAnImportReads) {
    StoreCommandFixture fixture;
    {
        // An empty store: "claims": [] as the whole object's text has it.
        const auto empty = make_backup_text(*fixture.database);
        ASSERT_TRUE(empty) << empty.error();
        // The text comes as a list of parts; without claims there is a single part, equal to the
        // pretty text of the whole object.
        ASSERT_EQ(empty->parts.size(), 1u);
        EXPECT_EQ(empty->parts[0],
                  json::to_pretty_text(db::export_database_json(*fixture.database).value()));
    }
    fill_store(fixture);
    const auto whole = make_backup_text(*fixture.database);
    ASSERT_TRUE(whole) << whole.error();
    std::string joined;
    // Part borders must not show: joined in order, the parts give the exact file text, and the
    // reported size is its length in bytes.
    for (const auto& part : whole->parts)
        joined += part;
    EXPECT_EQ(joined, kExpectedFile);
    EXPECT_EQ(whole->size, kExpectedFile.size());

    // The limit is passed in, so the border can be tested with a small backup: its exact size is
    // accepted and one byte less is refused.
    const auto at_limit = make_backup_text(*fixture.database, kExpectedFile.size());
    ASSERT_TRUE(at_limit) << at_limit.error();
    EXPECT_EQ(at_limit->size, kExpectedFile.size());
    const auto past = make_backup_text(*fixture.database, kExpectedFile.size() - 1);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error(), fmt::format("Backup is too large to export ({} bytes; an import reads "
                                        "at most {} bytes)",
                                        kExpectedFile.size(), kExpectedFile.size() - 1));
}

// Each way an import can end without success, from a closed dialog to a file that is no backup,
// must leave settings and claims as they were.
TEST(ImportDatabaseFromFile, RefusalsLeaveTheStoreUnchanged) {
    test::TempDir in;
    // Opening a pipe for reading normally blocks until a writer appears. This one has no writer,
    // so the import must turn it away without waiting.
    ASSERT_EQ(::mkfifo((in / "fifo").c_str(), 0600), 0);
    struct Case {
        std::string answer;
        std::string rejection;  // empty: the cancelled reply
    };
    // For two of the malformed files the expected text is taken from the parser itself, so the
    // test fixes the prefix and not the parser's wording. The pipe, the endless device and the
    // folder are refused by their kind, not by their size.
    const Case cases[] = {
        {"\"dismiss\"", ""},
        {path_answer(in.write("empty.json", "")),
         "Invalid backup file: EOF while parsing a value at line 1 column 0"},
        {path_answer(in.write("garbage.json", "{} x")),
         "Invalid backup file: " + json::parse_json_value("{} x").error()},
        {path_answer(in.write("two.json", "{}\n{}")),
         "Invalid backup file: " + json::parse_json_value("{}\n{}").error()},
        {path_answer(in.write("dict.json", R"({"claims":{},"settings":{}})")),
         "'claims' must be a list"},
        {path_answer(in / "vanished.json"), "Could not read backup: No such file or directory"},
        {path_answer(in / "fifo"), "Could not read backup: not a regular file"},
        {path_answer("/dev/zero"), "Could not read backup: not a regular file"},
        {path_answer(in.path()), "Could not read backup: not a regular file"},
        {"\"not_local\"", platform::kNotLocalLocation},
    };
    // The answers are collected in the order of the cases, because the loop below uses up one
    // dialog answer per call.
    std::vector<std::string> answers;
    for (const auto& c : cases)
        answers.push_back(c.answer);
    StoreCommandFixture fixture(dialog_answers(answers));
    fill_store(fixture);
    const std::string before = settings_and_claims(fixture);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const auto reply = fixture.call("import_database_from_file");
        if (c.rejection.empty()) {
            ASSERT_TRUE(reply) << reply.error();
            EXPECT_EQ(json::to_compact_text(*reply), R"({"cancelled":true,"ok":false})");
        } else {
            ASSERT_FALSE(reply);
            EXPECT_EQ(reply.error(), c.rejection);
        }
        // Compared after each case and not once at the end, so a failure points to the file that
        // caused the change.
        EXPECT_EQ(settings_and_claims(fixture), before);
    }
}

}  // namespace
}  // namespace corvane::commands

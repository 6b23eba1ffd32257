/*
 * Drives file dialogs whose answers come from a JSON script instead of a person. Each open, save
 * or pick request takes the next answer in the list and leaves one JSON line in a journal file,
 * and an error message is journaled too. The script can also be named by an environment variable,
 * and the warning about that is logged by a separate call.
 */
#include "platform/shell_dialogs.hpp"

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "support/env_guard.hpp"
#include "support/temp_dir.hpp"

namespace corvane::platform {
namespace {

const std::vector<FileFilter> kJsonFilter = {{"JSON Backup", {"json"}}};

TEST(ScriptedFileDialogs, AnswersInOrderAndJournalsEachRequest) {
    test::TempDir dir;
    // Four answers for the five requests below, so the last pick_folder finds the list used up.
    const auto script =
        dir.write("dialogs.json", R"([{"path": "/tmp/backup.json"}, "dismiss", "not_local",
                                      {"path": "/home/u/Pictures"}])");
    auto dialogs = ScriptedFileDialogs::load(script);
    ASSERT_TRUE(dialogs) << dialogs.error();

    auto saved = (*dialogs)->save({"Export Database Backup", kJsonFilter, "corvane_backup.json"});
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->path, std::filesystem::path("/tmp/backup.json"));

    // A dismissal is a successful result marked by is_dismissed, not an error, so a caller has to
    // check for it before using the path.
    auto opened = (*dialogs)->open_file({"Import Database Backup", kJsonFilter});
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->is_dismissed());

    auto not_local = (*dialogs)->open_file({"Import Database Backup", {}});
    ASSERT_FALSE(not_local);
    EXPECT_EQ(not_local.error(), "The chosen location is not a local file or folder");

    auto folder = (*dialogs)->pick_folder({"Choose where to save your profile images"});
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->path, std::filesystem::path("/home/u/Pictures"));

    auto exhausted = (*dialogs)->pick_folder({"Again"});
    ASSERT_FALSE(exhausted);
    EXPECT_EQ(exhausted.error(), "The scripted dialogs have no answer left");

    // The message takes no answer, so it still works with the list used up. Its callback has to
    // run before the count is read on the next statement.
    int closed = 0;
    (*dialogs)->show_error_message("Corvane could not start", "no database", [&] { ++closed; });
    EXPECT_EQ(closed, 1);

    // The request that found no answer left ("Again") is journaled as well, so the journal shows
    // what was asked, not what was answered. An empty filter list is written as [], while
    // pick_folder lines have no filters key.
    EXPECT_EQ(
        test::read_file((*dialogs)->journal_path()),
        R"({"kind":"save","title":"Export Database Backup","filters":[{"extensions":["json"],"name":"JSON Backup"}],"proposed_name":"corvane_backup.json"}
{"kind":"open_file","title":"Import Database Backup","filters":[{"extensions":["json"],"name":"JSON Backup"}]}
{"kind":"open_file","title":"Import Database Backup","filters":[]}
{"kind":"pick_folder","title":"Choose where to save your profile images"}
{"kind":"pick_folder","title":"Again"}
{"kind":"message","title":"Corvane could not start","message":"no database"}
)");
    struct stat info {};
    ASSERT_EQ(::stat((*dialogs)->journal_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(ScriptedFileDialogs, RefusesScriptsThatAreNotAnswerLists) {
    test::TempDir dir;
    // Covers empty text, a wrong top-level type, an unknown word, a path that is not a string, an
    // extra key and an unclosed array. The prefix with the script's path is compared, the reason
    // after it is not.
    for (const char* text : {"", "{}", "[\"maybe\"]", "[{\"path\": 3}]",
                             "[{\"path\": \"/a\", \"extra\": 1}]", "[\"dismiss\""}) {
        const auto script = dir.write("bad.json", text);
        auto dialogs = ScriptedFileDialogs::load(script);
        ASSERT_FALSE(dialogs) << text;
        EXPECT_TRUE(dialogs.error().starts_with("Cannot read the scripted dialogs " +
                                                script.string() + ": "))
            << dialogs.error();
    }
    EXPECT_FALSE(ScriptedFileDialogs::load(dir / "missing.json"));
}

TEST(ScriptedFileDialogs, ChosenFromTheEnvironmentWithOneWarning) {
    test::TempDir dir;
    test::EnvGuard env;
    common::LogCapture capture;

    // Unset is a normal case: the call succeeds with a null pointer, so success alone does not
    // mean there are dialogs to use.
    env.unset("CORVANE_TEST_DIALOGS");
    auto none = scripted_dialogs_from_environment();
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, nullptr);

    const auto script = dir.write("dialogs.json", R"(["dismiss"])");
    env.set("CORVANE_TEST_DIALOGS", script.string());
    auto scripted = scripted_dialogs_from_environment();
    ASSERT_TRUE(scripted) << scripted.error();
    ASSERT_NE(*scripted, nullptr);
    auto outcome = (*scripted)->pick_folder({"Pick"});
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->is_dismissed());
    // The warning is the shell's to log once its logger runs: making the dialogs logs nothing.
    EXPECT_EQ(capture.count(common::LogLevel::warn, "app_lib::platform", "CORVANE_TEST_DIALOGS"),
              0u);
    log_scripted_dialogs_switch();
    EXPECT_EQ(capture.count(common::LogLevel::warn, "app_lib::platform", "CORVANE_TEST_DIALOGS"),
              1u);

    // Once the variable is set, a script that cannot be read is an error and does not fall back to
    // null.
    env.set("CORVANE_TEST_DIALOGS", (dir / "missing.json").string());
    EXPECT_FALSE(scripted_dialogs_from_environment());
}

}  // namespace
}  // namespace corvane::platform

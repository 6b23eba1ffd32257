/*
 * Drives the save transfer calls against a scripted adb: a test adds rules that match an argument
 * list and hold an answer, calls pull_file, pull_player_save or pull_tool_export, and checks the
 * result or the exact error text. The calls that adb recorded then show what was run and with
 * which paths. The fixture points TMPDIR at its own folder before the test body starts, so the
 * transfer folders appear where they can be counted. Rules have to be in place before the call
 * they answer.
 */
#include "adb/save_transfer.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "adb_fixtures.hpp"
#include "support/env_guard.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/temp_dir.hpp"

namespace corvane::adb {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

const std::string save_path(player_save_device_path);
const std::string export_path(tool_export_device_path);

// The answer makes the fake adb write `count` bytes of 0x5a to the file named by its last
// argument, which for a pull is the local path. Giving a count keeps a text of 16 MiB out of the
// scenario.
json fill(std::size_t count) {
    return {{"write_file", {{"arg", -1}, {"fill", {{"byte", 0x5a}, {"count", count}}}}}};
}

json fails_with(const char* out, const char* err) {
    return {{"stdout", out}, {"stderr", err}, {"exit", 1}};
}

// Every test gets its own temporary folder, so a transfer folder left behind shows up.
class SaveTransfer : public ::testing::Test {
protected:
    // Runs before the test body, so each pull in it sees the changed TMPDIR. A transfer folder
    // made elsewhere would escape the check in TearDown.
    SaveTransfer() { env_.set("TMPDIR", tmp_.path().string()); }

    // Runs while the members still exist, so tmp_ can still be listed. ADD_FAILURE does not stop
    // the loop, and all the folders left are named.
    void TearDown() override {
        for (const auto& folder : transfer_folders())
            ADD_FAILURE() << "left behind: " << folder;
    }

    std::vector<fs::path> transfer_folders() const {
        std::vector<fs::path> found;
        // With an error code, a folder that cannot be opened gives an empty list instead of an
        // exception.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(tmp_.path(), ec))
            if (entry.path().filename().string().starts_with("morvel-save-"))
                found.push_back(entry.path());
        return found;
    }

    // Members are destroyed in reverse order, so adb_ and env_ are gone before the folder that
    // TMPDIR names.
    test::TempDir tmp_;
    test::EnvGuard env_;
    test::FakeAdbScenario adb_;
};

// All the failing rules exit with 1, so the outcome has to come from adb's text. A missing file
// and a denied permission are outcomes of a call that worked; other failures are errors. The
// telling text is on stderr in some rules and on stdout in another, in mixed letter case, so both
// streams count and case does not.
TEST_F(SaveTransfer, PullFileArgumentsAndOutcomes) {
    // No file is written for this rule and the call still gives `pulled`: pull_file goes by adb's
    // report and does not look for the local file.
    adb_.add_rule({"-s", "ABC123", "pull", "/sdcard/found", "/local/a"});
    adb_.add_rule({"pull", "/sdcard/missing", "*"},
                  fails_with("",
                             "adb: error: failed to stat remote object '/sdcard/missing': No "
                             "such file or directory"));
    adb_.add_rule({"pull", "/sdcard/gone", "*"},
                  fails_with("remote object '/sdcard/gone' DOES NOT EXIST", ""));
    adb_.add_rule({"pull", "/sdcard/locked", "*"},
                  fails_with("", "adb: error: remote open failed: PERMISSION DENIED"));
    adb_.add_rule({"pull", "/sdcard/offline", "*"},
                  fails_with(" partial ", "error: device offline\n"));

    EXPECT_EQ(pull_file("ABC123", "/sdcard/found", "/local/a").value(), PullOutcome::pulled);
    // An empty serial leaves out the -s option, so the argument list starts with "pull".
    EXPECT_EQ(pull_file("", "/sdcard/missing", "/local/b").value(), PullOutcome::not_found);
    EXPECT_EQ(pull_file("", "/sdcard/gone", "/local/b").value(), PullOutcome::not_found);
    EXPECT_EQ(pull_file("", "/sdcard/locked", "/local/b").value(), PullOutcome::permission_denied);
    const auto offline = pull_file("", "/sdcard/offline", "/local/b");
    ASSERT_FALSE(offline.has_value());
    // The two spaces after "partial" are its own trailing space and the one that joins stdout and
    // stderr. The line end of stderr is gone, so the joined text is trimmed at its ends but not
    // inside.
    EXPECT_EQ(offline.error(),
              "Save transfer failed. Check Device Status or Reconnect ADB. partial  error: device "
              "offline");

    const auto calls = adb_.calls();
    // Five pulls and five calls: a failed pull is not tried again.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].argv,
              (std::vector<std::string>{"-s", "ABC123", "pull", "/sdcard/found", "/local/a"}));
    EXPECT_EQ(calls[1].argv, (std::vector<std::string>{"pull", "/sdcard/missing", "/local/b"}));
    for (const auto& call : calls)
        EXPECT_EQ(call.input, "");
}

TEST_F(SaveTransfer, RunnerFailureIsATransferFailure) {
    // The answer takes 2000 ms and the callers allow 200 ms, so both calls run out of time; the
    // message gives the limit as 0.2s. The "**" covers both paths, where a "*" would cover one
    // argument.
    adb_.add_rule({"pull", "**"}, {{"delay_ms", 2000}});
    const auto result = pull_file("", "/sdcard/slow", "/local/a", 200ms);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Save transfer failed: Command timed out after 0.2s");

    // The folder of a call that timed out is removed too.
    const auto save = pull_player_save("", 200ms);
    ASSERT_FALSE(save.has_value());
    EXPECT_EQ(save.error(), "Save transfer failed: Command timed out after 0.2s");
}

// The limit is inclusive: exactly max_transfer_bytes comes back and one byte more is refused. An
// empty file is refused too, although the pull itself worked, and that also holds for the optional
// export.
TEST_F(SaveTransfer, SizesOfTheTransferredFile) {
    struct Case {
        std::size_t bytes;
        const char* error;  // nullptr: the bytes come back
    } cases[] = {
        {1, nullptr},
        {max_transfer_bytes, nullptr},
        {max_transfer_bytes + 1, "The transferred save exceeds 16 MiB"},
        {max_transfer_bytes + 4096, "The transferred save exceeds 16 MiB"},
        {0, "The save file is empty. Try again after the game saves."},
    };
    for (const auto& c : cases) {
        // A scenario for each case, so that the rules of an earlier size cannot answer.
        test::FakeAdbScenario adb;
        adb.add_rule({"pull", save_path, "*"}, fill(c.bytes));
        adb.add_rule({"pull", export_path, "*"}, fill(c.bytes));
        const auto save = pull_player_save("");
        const auto exported = pull_tool_export("");
        if (c.error == nullptr) {
            ASSERT_TRUE(save.has_value()) << c.bytes << ": " << save.error();
            EXPECT_EQ(save->size(), c.bytes);
            EXPECT_EQ(save->front(), 0x5a);
            EXPECT_EQ(save->back(), 0x5a);
            // The export has two layers: the outer one tells whether the transfer worked, the
            // inner one whether the file was there. Both must be checked before the bytes are
            // read.
            ASSERT_TRUE(exported.has_value() && exported->has_value()) << c.bytes;
            EXPECT_EQ((*exported)->size(), c.bytes);
        } else {
            ASSERT_FALSE(save.has_value()) << c.bytes;
            EXPECT_EQ(save.error(), c.error);
            ASSERT_FALSE(exported.has_value()) << c.bytes;
            EXPECT_EQ(exported.error(), c.error);
        }
    }
}

TEST_F(SaveTransfer, OutcomesOfTheTwoFiles) {
    // Not found: the save is required, the tool export is optional.
    adb_.add_rule({"-s", "ABC123", "pull", "**"}, fails_with("", "remote object does not exist"));
    const auto save = pull_player_save("  ABC123 ");
    ASSERT_FALSE(save.has_value());
    EXPECT_EQ(save.error(),
              "Save file not found at "
              "/sdcard/Android/data/com.TechTreeGames.TheTower/files/playerInfo.dat");
    const auto exported = pull_tool_export("ABC123");
    // A missing export is a success that holds nothing, so a caller can tell it from a failed
    // transfer.
    ASSERT_TRUE(exported.has_value()) << exported.error();
    EXPECT_FALSE(exported->has_value());

    const auto calls = adb_.calls();
    ASSERT_EQ(calls.size(), 2u);
    // The serial is used trimmed; the local file is "transfer" in a folder of its own.
    EXPECT_EQ(calls[0].argv[1], "ABC123");
    // With a serial the arguments are -s, serial, pull, source, target, so the source is at 3 and
    // the local file at 4.
    EXPECT_EQ(calls[0].argv[3], save_path);
    EXPECT_EQ(calls[1].argv[3], export_path);
    const fs::path local = calls[0].argv[4];
    EXPECT_EQ(local.filename(), "transfer");
    EXPECT_EQ(local.parent_path().parent_path(), tmp_.path());
    EXPECT_TRUE(testing::has_hex16_between(local.parent_path().filename().string(),
                                           "morvel-save-" + std::to_string(::getpid()) + "-", ""))
        << local;
    EXPECT_NE(calls[0].argv[4], calls[1].argv[4]);
}

// Unlike a missing file, a denied one is an error for the optional export as well. The message
// names the file that was asked for.
TEST_F(SaveTransfer, PermissionDeniedAndUnreadableTransfers) {
    adb_.add_rule({"pull", "**"}, fails_with("", "adb: error: Permission denied"));
    EXPECT_EQ(pull_player_save("").error(),
              "Android denied ADB access to playerInfo.dat. Check file access on the device.");
    EXPECT_EQ(pull_tool_export("").error(),
              "Android denied ADB access to tool_export.json. Check file access on the device.");

    // adb says it pulled, but no file is there.
    test::FakeAdbScenario silent;
    // An answer without write_file succeeds and leaves nothing at the local path. It needs a
    // second scenario, because the first one denies every pull.
    silent.add_rule({"pull", "**"});
    const auto save = pull_player_save("");
    ASSERT_FALSE(save.has_value());
    // rfind from position 0 can match only at the front, so this tests the prefix and leaves the
    // reason after it open.
    EXPECT_EQ(save.error().rfind("Could not read transferred save: ", 0), 0u) << save.error();
}

// The serial is checked before adb is started, so a refused one leaves no call on record.
TEST_F(SaveTransfer, RefusedSerialRunsNothing) {
    const auto save = pull_player_save("-x");
    ASSERT_FALSE(save.has_value());
    EXPECT_EQ(save.error(), "Invalid ADB device serial: \"-x\" starts with '-'");
    EXPECT_EQ(pull_tool_export("AB C").error(),
              "Invalid ADB device serial: \"AB C\" contains whitespace or control characters");
    EXPECT_TRUE(adb_.calls().empty());
}

TEST_F(SaveTransfer, TransferFolderIsOwnerOnlyWhileThePullRuns) {
    // The delay comes before the write and keeps the transfer folder in place for 400 ms, long
    // enough for the loop below to see it.
    adb_.add_rule({"pull", "**"},
                  {{"delay_ms", 400}, {"write_file", {{"arg", -1}, {"text", "save"}}}});
    // A umask that would leave the folder open to others does not.
    const mode_t old_mask = ::umask(0);
    // The umask belongs to the whole process, so the 0 set above also holds for this thread.
    auto pulled = std::async(std::launch::async, [] { return pull_player_save(""); });
    std::optional<fs::perms> seen;
    // 200 rounds of 5 ms are about one second, well over the delay of 400 ms. If no folder turns
    // up, `seen` stays empty and the assertion after the pull reports it.
    for (int i = 0; i < 200 && !seen; ++i) {
        for (const auto& folder : transfer_folders())
            seen = fs::status(folder).permissions();
        if (!seen)
            std::this_thread::sleep_for(5ms);
    }
    // Waits for the pull to end before the old umask is put back. The assertions come after both,
    // since a failed ASSERT returns at once and would leave the umask at 0.
    const auto save = pulled.get();
    ::umask(old_mask);
    ASSERT_TRUE(seen.has_value());
    // owner_all is 0700. With a umask of 0 nothing is masked out, so these bits are the ones the
    // code asked for.
    EXPECT_EQ(*seen, fs::perms::owner_all);
    ASSERT_TRUE(save.has_value()) << save.error();
    EXPECT_EQ(std::string(save->begin(), save->end()), "save");
}

}  // namespace
}  // namespace corvane::adb

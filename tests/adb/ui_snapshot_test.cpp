/*
 * Plays both ways of capturing the UI hierarchy against a scripted adb. capture_ui_hierarchy first
 * stages the helper DEX in TMPDIR, pushes it, sets its mode, runs it and removes it; if that fails
 * or the output is unusable, it turns to uiautomator's dump, then cat and rm. Rules carry ids, so
 * rules_run shows the order of the commands, while the file names, random in part, are compared
 * through the recorded calls. Captures share state across the process: a second one fails while
 * another runs, and an unexpected exception turns them off for good.
 */
#include "adb/ui_snapshot.hpp"

#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "adb/input_coordinator.hpp"
#include "adb/snapshot_helper_dex.hpp"
#include "adb_fixtures.hpp"
#include "support/env_guard.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/temp_dir.hpp"

namespace corvane::adb {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Argv = std::vector<std::string>;
namespace fs = std::filesystem;

// The * stands for the random part of the name, which a test learns only from the recorded calls.
const std::string helper_file = "/data/local/tmp/corvane-accessibility-*.dex";
const std::string dump_file = "/data/local/tmp/corvane-ui-*.xml";
// Both documents are acceptable results, but their content differs, so the text that comes back
// tells which way produced it.
const std::string helper_xml =
    "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?><hierarchy><node "
    "text=\"a\"/></hierarchy>";
const std::string dump_xml =
    "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?><hierarchy "
    "rotation=\"0\"><node/></hierarchy>";

// Argument 3 is the local copy and argument 4 the path on the device; the tests read both from the
// recorded call by these positions.
Argv push() {
    return {"-s", "ABC123", "push", "*/corvane-accessibility-*.dex", helper_file};
}
// Mode 444 lets everyone read the file and no one write it. It has to follow the push, which
// creates the file.
const Argv chmod = {"-s", "ABC123", "shell", "chmod", "444", helper_file};
// exec-out hands over the output as raw bytes. env puts the pushed DEX on the class path, and
// app_process then runs main of the named class.
const Argv run_helper = {"-s",
                         "ABC123",
                         "exec-out",
                         "env",
                         "CLASSPATH=" + helper_file,
                         "app_process",
                         "/",
                         "com.corvane.accessibility.Snapshot"};
// With -f, rm does not fail on a missing file, which suits its use after a push that failed.
const Argv remove_helper = {"-s", "ABC123", "shell", "rm", "-f", helper_file};
const Argv dump = {"-s", "ABC123", "shell", "uiautomator", "dump", "--compressed", dump_file};
const Argv cat = {"-s", "ABC123", "shell", "cat", dump_file};
const Argv remove_dump = {"-s", "ABC123", "shell", "rm", "-f", dump_file};

json text(std::string out) {
    return {{"stdout", std::move(out)}};
}
json failure(const char* err, const char* out = "") {
    return {{"stdout", out}, {"stderr", err}, {"exit", 1}};
}

// Works on a copy, so the answer in the table of cases stays as it is. The id comes back as `rule`
// in the recorded call.
json with_id(json answer, const char* id) {
    answer["id"] = id;
    return answer;
}

// A long output goes to a file beside the scenario: every fake adb call reads the whole scenario,
// and a 2 MB text in it slows each later call too much for the 2 s commands in a sanitizer build.
json long_output_in_file(test::FakeAdbScenario& adb, json answer, const std::string& name) {
    // Texts of up to 4096 bytes stay in the scenario. A longer one is written out before the
    // erase, because the answer itself owns the text.
    if (answer.contains("stdout") && answer["stdout"].get_ref<const std::string&>().size() > 4096) {
        adb.write_file(name, answer["stdout"].get_ref<const std::string&>());
        answer.erase("stdout");
        answer["stdout_file"] = name;
    }
    return answer;
}

// The rule ids of the calls, in order.
std::vector<std::string> rules_run(const test::FakeAdbScenario& adb) {
    std::vector<std::string> ids;
    for (const auto& call : adb.calls())
        ids.push_back(call.rule.value_or("<none>"));
    return ids;
}

// Helper copies left in the temporary folder.
int staged_copies(const fs::path& folder) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        count += entry.path().filename().string().starts_with("corvane-accessibility-") ? 1 : 0;
    return count;
}

class UiSnapshot : public ::testing::Test {
protected:
    // The helper is staged in TMPDIR, so staged_copies can look in tmp_ and finds only the copies
    // of this test.
    UiSnapshot() { env_.set("TMPDIR", tmp_.path().string()); }
    test::TempDir tmp_;
    test::EnvGuard env_;
};

// When the helper delivers, uiautomator is not used at all: it has no rule here, and the list of
// ids ends with the helper's rm.
TEST_F(UiSnapshot, HelperWay) {
    test::FakeAdbScenario adb;
    // keep_file sets aside a copy of argument 3 while the push runs. The staged original is
    // deleted before the capture returns, so its content can be checked only from that copy.
    adb.add_rule(push(),
                 {{"id", "push"}, {"keep_file", {{"arg", 3}}}, {"stdout", "1 file pushed"}});
    adb.add_rule(chmod, {{"id", "chmod"}});
    // The line break and the space in front have to be trimmed off, since the result must equal
    // helper_xml exactly.
    adb.add_rule(run_helper, {{"id", "helper"}, {"stdout", "\n " + helper_xml}});
    adb.add_rule(remove_helper, {{"id", "rm"}});
    // A capture must not count as input, so the epoch has to be the same afterwards.
    const auto before = current_input_epoch();

    const auto xml = capture_ui_hierarchy("ABC123");
    ASSERT_TRUE(xml.has_value()) << xml.error();
    EXPECT_EQ(*xml, helper_xml);

    const auto calls = adb.calls();
    ASSERT_EQ(rules_run(adb), (std::vector<std::string>{"push", "chmod", "helper", "rm"}));
    // One random name in all four commands; the local copy was staged in $TMPDIR, holds exactly
    // the helper, and is gone.
    const fs::path local = calls[0].argv[3];
    EXPECT_EQ(local.parent_path(), tmp_.path());
    const std::string device = calls[0].argv[4];
    ASSERT_TRUE(
        testing::has_hex16_between(device, "/data/local/tmp/corvane-accessibility-", ".dex"));
    // The local copy and the device file share one file name, so a single random part serves both.
    EXPECT_EQ("/data/local/tmp/" + local.filename().string(), device);
    EXPECT_EQ(calls[1].argv.back(), device);
    EXPECT_EQ(calls[2].argv[4], "CLASSPATH=" + device);
    EXPECT_EQ(calls[3].argv.back(), device);
    EXPECT_FALSE(fs::exists(local));
    EXPECT_EQ(staged_copies(tmp_.path()), 0);
    ASSERT_TRUE(calls[0].kept_file.has_value());
    const std::string kept = test::read_file(*calls[0].kept_file);
    EXPECT_EQ(kept, std::string(reinterpret_cast<const char*>(SNAPSHOT_HELPER_DEX.data()),
                                SNAPSHOT_HELPER_DEX.size()));
    EXPECT_EQ(current_input_epoch(), before);
}

// Each case breaks the helper way at one step and expects the document from uiautomator. The steps
// after the broken one are skipped, except for the rm, which runs even after a failed push, so a
// partly copied file does not stay on the device.
TEST_F(UiSnapshot, FallsBackToUiautomator) {
    struct Case {
        const char* name;
        json push, chmod, helper;  // null: not run
        std::vector<std::string> run;
    } cases[] = {
        {"helper output without <hierarchy",
         text(""),
         text(""),
         text("<?xml version='1.0'?><x/>"),
         {"push", "chmod", "helper", "rm", "dump", "cat", "rm-dump"}},
        {"helper output without the declaration",
         text(""),
         text(""),
         text("<hierarchy></hierarchy>"),
         {"push", "chmod", "helper", "rm", "dump", "cat", "rm-dump"}},
        {"helper failure line",
         text(""),
         text(""),
         failure("Corvane accessibility capture unavailable\n"),
         {"push", "chmod", "helper", "rm", "dump", "cat", "rm-dump"}},
        {"helper output one byte too long",
         text(""),
         text(""),
         text(helper_xml + std::string(max_ui_hierarchy_bytes + 1 - helper_xml.size(), 'x')),
         {"push", "chmod", "helper", "rm", "dump", "cat", "rm-dump"}},
        {"failed chmod",
         text(""),
         failure("chmod: denied"),
         nullptr,
         {"push", "chmod", "rm", "dump", "cat", "rm-dump"}},
        {"failed push",
         failure("error: closed"),
         nullptr,
         nullptr,
         {"push", "rm", "dump", "cat", "rm-dump"}},
    };
    for (const auto& c : cases) {
        // A new scenario for each case starts with no calls on record, so rules_run lists this
        // case alone.
        test::FakeAdbScenario adb;
        adb.add_rule(push(), with_id(c.push, "push"));
        // A step that must not run gets no rule, so a call to it cannot turn up under a known id.
        if (!c.chmod.is_null())
            adb.add_rule(chmod, with_id(c.chmod, "chmod"));
        if (!c.helper.is_null())
            adb.add_rule(run_helper,
                         with_id(long_output_in_file(adb, c.helper, "helper.out"), "helper"));
        adb.add_rule(remove_helper, {{"id", "rm"}});
        // The file named in this answer is not the one that was asked for. The capture has to go
        // on with the path it passed itself, as the checks of cat and rm below show.
        adb.add_rule(dump,
                     {{"id", "dump"}, {"stdout", "UI hierchary dumped to: /data/local/tmp/x.xml"}});
        adb.add_rule(cat, {{"id", "cat"}, {"stdout", dump_xml}});
        adb.add_rule(remove_dump, {{"id", "rm-dump"}});
        const auto xml = capture_ui_hierarchy("ABC123");
        ASSERT_TRUE(xml.has_value()) << c.name << ": " << xml.error();
        EXPECT_EQ(*xml, dump_xml) << c.name;
        EXPECT_EQ(rules_run(adb), c.run) << c.name;
        // The dump's name is its own and the same in its three commands.
        const auto calls = adb.calls();
        // Each expected list ends with dump, cat and rm-dump. Counting from the end finds them
        // whatever number of helper steps came before.
        const std::string dumped = calls[calls.size() - 3].argv.back();
        EXPECT_TRUE(testing::has_hex16_between(dumped, "/data/local/tmp/corvane-ui-", ".xml"))
            << dumped;
        EXPECT_EQ(calls[calls.size() - 2].argv.back(), dumped);
        EXPECT_EQ(calls[calls.size() - 1].argv.back(), dumped);
        // The local copy is gone whatever the push gave.
        EXPECT_EQ(staged_copies(tmp_.path()), 0) << c.name;
    }
}

// A failed dump that speaks of idle, on either stream, gets a message of its own. The other
// failures share one general text, and adb's own words are not passed on.
TEST_F(UiSnapshot, UiautomatorFailures) {
    const std::string idle = "Android accessibility did not become idle";
    const std::string failed = "Android accessibility snapshot failed or timed out";
    // The file that is too long ends in an x after its spaces, so trimming cannot bring it back
    // under the limit.
    struct Case {
        const char* name;
        json dump, cat;  // cat null: not run
        std::string error;
    } cases[] = {
        {"idle on stderr", failure("ERROR: could not get idle state."), nullptr, idle},
        {"idle on stdout", failure("", "Waiting for idle timed out"), nullptr, idle},
        {"other dump failure", failure("error: closed"), nullptr, failed},
        {"dump file unreadable", text("dumped"), failure("cat: No such file"), failed},
        {"dump file without <hierarchy", text("dumped"), text("<?xml version='1.0'?>"), failed},
        {"dump file too long", text("dumped"),
         text(dump_xml + std::string(max_ui_hierarchy_bytes, ' ') + "x"), failed},
    };
    for (const auto& c : cases) {
        test::FakeAdbScenario adb;
        // A failed push ends the helper way at once, so each case depends on uiautomator alone.
        adb.add_rule(push(), failure("error: closed"));
        adb.add_rule(remove_helper);
        adb.add_rule(dump, c.dump);
        if (!c.cat.is_null())
            adb.add_rule(cat, long_output_in_file(adb, c.cat, "cat.out"));
        adb.add_rule(remove_dump, {{"id", "rm-dump"}});
        const auto xml = capture_ui_hierarchy("ABC123");
        ASSERT_FALSE(xml.has_value()) << c.name;
        EXPECT_EQ(xml.error(), c.error) << c.name;
        // The device file is removed last, also when the dump or the cat failed. Only the last id
        // is compared, since the helper's steps are not the subject here.
        EXPECT_EQ(rules_run(adb).back(), "rm-dump") << c.name;
    }
}

TEST_F(UiSnapshot, StagingMakesANewOwnerOnlyFile) {
    const std::string helper(reinterpret_cast<const char*>(SNAPSHOT_HELPER_DEX.data()),
                             SNAPSHOT_HELPER_DEX.size());
    const fs::path fresh = tmp_.path() / "fresh.dex";
    ASSERT_TRUE(stage_snapshot_helper(fresh));
    EXPECT_EQ(test::read_file(fresh), helper);
    // perms::all is 0777, so the mask drops the set-id and sticky bits. What is left must be
    // exactly 0600.
    EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // An existing file is neither reused nor overwritten.
    const fs::path existing = tmp_.write("existing.dex", "other");
    EXPECT_FALSE(stage_snapshot_helper(existing));
    EXPECT_EQ(test::read_file(existing), "other");

    // A link planted at the name is not followed: its target stays as it was, and so does a
    // dangling link's missing target.
    const fs::path target = tmp_.write("target", "kept");
    fs::create_symlink(target, tmp_.path() / "link.dex");
    EXPECT_FALSE(stage_snapshot_helper(tmp_.path() / "link.dex"));
    EXPECT_EQ(test::read_file(target), "kept");
    // Nothing exists at the end of this link, so a create that followed it would succeed and make
    // the file `nowhere`.
    fs::create_symlink(tmp_.path() / "nowhere", tmp_.path() / "dangling.dex");
    EXPECT_FALSE(stage_snapshot_helper(tmp_.path() / "dangling.dex"));
    EXPECT_FALSE(fs::exists(tmp_.path() / "nowhere"));

    // The parent folder is not made on demand; a missing one is a failure.
    EXPECT_FALSE(stage_snapshot_helper(tmp_.path() / "missing" / "helper.dex"));
}

// Without a local copy there is nothing to push, so none of the helper's commands run, not even
// its rm. The capture still succeeds by way of uiautomator.
TEST_F(UiSnapshot, UnstageableHelperGoesStraightToUiautomator) {
    test::FakeAdbScenario adb;
    // A temporary folder that does not exist: the helper cannot be staged.
    env_.set("TMPDIR", (tmp_.path() / "missing").string());
    // The empty serial leaves out -s. The leading "**" fits whatever stands before the command, so
    // the pattern does not depend on it.
    adb.add_rule({"**", "uiautomator", "**"}, {{"id", "dump"}});
    adb.add_rule({"**", "cat", "**"}, {{"id", "cat"}, {"stdout", dump_xml}});
    adb.add_rule({"**", "rm", "-f", "**"}, {{"id", "rm-dump"}});
    EXPECT_EQ(capture_ui_hierarchy("").value_or(""), dump_xml);
    EXPECT_EQ(rules_run(adb), (std::vector<std::string>{"dump", "cat", "rm-dump"}));
}

TEST_F(UiSnapshot, ASecondCaptureDoesNotWait) {
    test::FakeAdbScenario adb;
    // The 600 ms hold the first capture inside its push, which gives the second one something to
    // run into. The exit code 1 then sends the first on to uiautomator, which fails quickly too.
    adb.add_rule(push(), {{"id", "push"}, {"delay_ms", 600}, {"exit", 1}});
    adb.add_rule(remove_helper);
    adb.add_rule(dump, {{"exit", 1}});
    adb.add_rule(remove_dump);
    auto first = std::async(std::launch::async, [] { return capture_ui_hierarchy("ABC123"); });
    // Waits up to about two seconds, 400 rounds of 5 ms, until the push is on record. Starting the
    // second capture earlier could let it win the race and become the first.
    for (int i = 0; i < 400 && adb.calls().empty(); ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(adb.calls().empty());
    const auto started = std::chrono::steady_clock::now();
    const auto second = capture_ui_hierarchy("ABC123");
    // The limit lies below the 600 ms of the push, so a capture that waited for the first one to
    // end would go past it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 400ms);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), "Android accessibility snapshot failed or timed out");
    (void)first.get();
    // Counted only after the first capture has ended, when no more calls can come. A single push
    // means that the second capture did not reach the helper's first step.
    std::size_t pushes = 0;
    for (const auto& call : adb.calls())
        pushes += call.rule == "push" ? 1 : 0;
    EXPECT_EQ(pushes, 1u);
}

// Poisoning the process-wide lock is for good, so it happens in a child process.
TEST_F(UiSnapshot, AnUnexpectedFailureDisablesSnapshots) {
    // In this style the child starts the test binary afresh instead of going on from a fork, so it
    // does not inherit threads or state from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The hook throws inside the first capture, which must turn the exception into an error. It is
    // then taken off, so the second failure can come only from the state left behind, and neither
    // capture may reach adb. The child reports through its exit code, because failed expectations
    // in it would not reach the parent.
    EXPECT_EXIT(
        {
            test::FakeAdbScenario adb;
            adb.allow_unmatched_calls();
            testing::set_snapshot_fault_hook([] { throw std::runtime_error("boom"); });
            const auto thrown = capture_ui_hierarchy("ABC123");
            testing::set_snapshot_fault_hook({});
            const auto after = capture_ui_hierarchy("ABC123");
            const bool as_expected =
                !thrown && thrown.error() == "Android accessibility snapshot failed or timed out" &&
                !after && after.error() == thrown.error() && adb.calls().empty();
            std::exit(as_expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvane::adb

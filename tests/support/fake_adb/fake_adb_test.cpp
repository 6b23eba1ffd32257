// fake_adb as the device tests see it: started through the process runner, answering from a
// FakeAdbScenario and journaling every call.

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "process/run_with_timeout.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/fake_adb/run_fake.hpp"
#include "support/temp_dir.hpp"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Includes NUL, newline, carriage return and bytes that are not valid UTF-8, so any handling as
// text or as a C string would show.
std::string all_bytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(i));
    return bytes;
}

TEST(FakeAdb, WithoutAScenarioItSaysSo) {
    EnvGuard env;
    env.unset("FAKE_ADB_SCENARIO");
    const auto out = run_fake({"devices"});
    EXPECT_EQ(out.exit_code, 2u);
    EXPECT_EQ(out.stderr, "fake adb: FAKE_ADB_SCENARIO is not set\n");
    EXPECT_EQ(out.stdout, "");
}

// Each text breaks one rule of the format, and the expected problem is only the telling part of
// the message. The call itself is always "devices", even where no rule mentions it, because the
// scenario is checked while loading, before any matching.
TEST(FakeAdb, BadScenariosNameTheirProblem) {
    struct Case {
        const char* text;
        const char* problem;
    } cases[] = {
        {"{\"rules\": [", "is not JSON"},
        {"[]", "must be a JSON object"},
        {R"({"rules": [], "rulez": []})", "unknown key \"rulez\""},
        {R"({"rules": [{"argv": ["devices"], "stdot": "x"}]})", "rules[0]: unknown key \"stdot\""},
        {R"({"rules": [{"argv": ["devices"], "stdout": "x", "stdout_hex": "00"}]})",
         "rules[0]: more than one stdout form (stdout, stdout_hex)"},
        {R"({"rules": [{"argv": ["a"]}, {"argv": ["b"], "stderr_file": "f", "stderr_fill": {"byte": 1, "count": 2}}]})",
         "rules[1]: more than one stderr form"},
        {R"({"rules": [{"argv": ["devices"], "stdout": "x", "sequence": [{}]}]})",
         "beside \"sequence\""},
        {R"({"rules": [{"argv": ["devices"], "sequence": [{"stdout": "x"}], "after": "loop"}]})",
         ".after must be"},
        {R"({"rules": [{"argv": ["devices"], "after": "cycle"}]})",
         "\"after\" without \"sequence\""},
        {R"({"rules": [{"argv": ["devices"], "stdout_hex": "0g"}]})", "not a hex digit"},
        {R"({"rules": [{"argv": "devices"}]})", "rules[0].argv must be a list"},
        {R"({"rules": [{"argv": ["x"], "id": "a"}, {"argv": ["y"], "id": "a"}]})",
         "duplicate id \"a\""},
        {R"({"rules": [{"argv": ["pull"], "write_file": {"arg": 1}}]})", "needs exactly one of"},
        {R"({"rules": [{"argv": ["x"], "exit": "1"}]})", "rules[0].exit must be an integer"},
    };
    for (const auto& c : cases) {
        FakeAdbScenario scenario;
        scenario.write_text(c.text);
        const auto out = run_fake({"devices"});
        EXPECT_EQ(out.exit_code, 2u) << c.text;
        // rfind from position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(out.stderr.rfind("fake adb: bad scenario: ", 0), 0u) << out.stderr;
        EXPECT_NE(out.stderr.find(c.problem), std::string::npos) << c.text << "\n" << out.stderr;
        // Loading fails before the call is numbered or journaled. That also keeps the scenario's
        // destructor from reporting an unmatched call.
        EXPECT_TRUE(scenario.calls().empty());
    }

    EnvGuard env;
    // Here the file itself can't be read, as opposed to having bad contents.
    env.set("FAKE_ADB_SCENARIO", "/nonexistent/scenario.json");
    const auto missing = run_fake({"devices"});
    EXPECT_EQ(missing.exit_code, 2u);
    EXPECT_EQ(
        missing.stderr.rfind("fake adb: bad scenario: cannot read /nonexistent/scenario.json", 0),
        0u)
        << missing.stderr;
}

TEST(FakeAdb, AnswersWithTheBytesTheScenarioGives) {
    FakeAdbScenario scenario;
    // The rule below names this file by its path relative to the scenario's folder.
    scenario.write_file("frames/all.bin", all_bytes());
    // An answer can combine both output streams with an exit code; the three must arrive
    // independently of each other.
    scenario.add_rule({"exec-out", "screencap"},
                      {{"stdout_file", "frames/all.bin"}, {"stderr", "warn\n"}, {"exit", 7}});
    scenario.add_rule({"hex"}, {{"stdout_hex", "00ff0a"}, {"stderr_hex", "0d"}});
    scenario.add_rule({"fill"}, {{"stdout_fill", {{"byte", 65}, {"count", 5}}}});
    scenario.add_rule({"text"}, {{"stdout", "Physical size: 1080x2400"}});

    const auto file = run_fake({"exec-out", "screencap"});
    EXPECT_EQ(file.stdout, all_bytes());
    EXPECT_EQ(file.stderr, "warn\n");
    EXPECT_EQ(file.exit_code, 7u);
    // The explicit length is needed because the literal begins with NUL: without it the expected
    // string would be empty.
    EXPECT_EQ(run_fake({"hex"}).stdout, std::string("\x00\xff\n", 3));
    EXPECT_EQ(run_fake({"hex"}).stderr, "\r");
    // Byte 65 is 'A', repeated five times.
    EXPECT_EQ(run_fake({"fill"}).stdout, "AAAAA");
    const auto text = run_fake({"text"});
    EXPECT_EQ(text.stdout, "Physical size: 1080x2400");  // nothing added
    EXPECT_EQ(text.exit_code, 0u);
}

TEST(FakeAdb, MatchesOnlyTheExactStdinAndJournalsIt) {
    FakeAdbScenario scenario;
    // Both rules match the same arguments, so the order matters: the one that asks for an exact
    // stdin comes first, and the general one behind it takes whatever the first refuses.
    scenario.add_rule(
        {"pair", "*"},
        {{"id", "right-code"}, {"stdin", "123456\n"}, {"stdout", "Successfully paired"}});
    scenario.add_rule({"pair", "*"}, {{"id", "wrong-code"}, {"stdout", "Failed"}, {"exit", 1}});

    EXPECT_EQ(run_fake({"pair", "10.0.0.2:37000"}, std::string("123456\n")).stdout,
              "Successfully paired");
    EXPECT_EQ(run_fake({"pair", "10.0.0.2:37000"}, std::string("000000\n")).stdout, "Failed");
    // Without any input the stdin is empty, which differs from "123456\n", so the second rule
    // answers here too.
    EXPECT_EQ(run_fake({"pair", "10.0.0.2:37000"}).stdout, "Failed");
    const auto calls = scenario.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].input, "123456\n");
    EXPECT_EQ(calls[0].rule, "right-code");
    EXPECT_EQ(calls[1].rule, "wrong-code");
    EXPECT_EQ(calls[2].input, "");
}

TEST(FakeAdb, AnUnmatchedCallExitsOneAndIsJournaledWithoutARule) {
    FakeAdbScenario scenario;
    // The rule's two words do occur in the call, but with other arguments around them, and that
    // must not count as a match.
    scenario.add_rule({"shell", "wm"}, {{"stdout", "never"}});
    // The unmatched call is intended; without this the scenario's destructor would fail the test.
    scenario.allow_unmatched_calls();
    const auto out = run_fake({"-s", "ABC123", "shell", "wm", "size"});
    EXPECT_EQ(out.exit_code, 1u);
    // The arguments are printed as a compact JSON list, so their boundaries stay visible.
    EXPECT_EQ(out.stderr, "fake adb: no rule for [\"-s\",\"ABC123\",\"shell\",\"wm\",\"size\"]\n");
    EXPECT_EQ(out.stdout, "");
    const auto calls = scenario.calls();
    ASSERT_EQ(calls.size(), 1u);
    // The call is journaled all the same, with a null rule and step and the exit code 1.
    EXPECT_EQ(calls[0].rule, std::nullopt);
    EXPECT_EQ(calls[0].step, std::nullopt);
    EXPECT_EQ(calls[0].exit_code, 1);
    EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"-s", "ABC123", "shell", "wm", "size"}));
}

TEST(FakeAdb, TheJournalUsesTheTestsSteadyClock) {
    FakeAdbScenario scenario;
    scenario.add_rule({"wait"}, {{"delay_ms", 300}, {"stdout", "done"}});
    // Taken before the process starts and after it has ended, so the journal's start and end must
    // lie between the two. That holds only if both processes read the same clock.
    const auto before = std::chrono::steady_clock::now();
    const auto out = run_fake({"wait"});
    const auto after = std::chrono::steady_clock::now();
    EXPECT_EQ(out.stdout, "done");
    const auto calls = scenario.calls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_TRUE(calls[0].end.has_value());
    EXPECT_LE(before, calls[0].start);
    // The start is read first thing in the fake's main and the end after the answer, so the 300 ms
    // delay lies between them.
    EXPECT_GE(*calls[0].end - calls[0].start, 300ms);
    EXPECT_LE(*calls[0].end, after);
    EXPECT_EQ(calls[0].exit_code, 0);
}

TEST(FakeAdb, ACallKilledByTheRunnerLeavesNoExitRecord) {
    FakeAdbScenario scenario;
    // The limit leaves the fake time to journal its arrival even in a slow sanitizer build.
    scenario.add_rule({"slow"}, {{"delay_ms", 30000}, {"stdout", "late"}});
    // The 2.5 s limit ends the call long before its 30 s delay is over.
    const auto result = process::run_with_timeout({FakeAdbScenario::program().string(), {"slow"}},
                                                  std::nullopt, 2500ms);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text, "Command timed out after 2.5s");
    const auto calls = scenario.calls();
    ASSERT_EQ(calls.size(), 1u);
    // The arrival line is written before the answer runs, so the rule is known although the call
    // never finished. "rule-0" is the id given to the first unnamed rule.
    EXPECT_EQ(calls[0].rule, "rule-0");
    // The exit line would follow the answer, so a killed process leaves neither an end nor an exit
    // code.
    EXPECT_FALSE(calls[0].end.has_value());
    EXPECT_FALSE(calls[0].exit_code.has_value());
}

TEST(FakeAdb, PullWritesTheFileAndPushKeepsACopy) {
    FakeAdbScenario scenario;
    TempDir local;
    scenario.write_file("playerInfo.dat", all_bytes());
    // A negative index counts from the end: -1 is the last argument, here the local path of "pull
    // REMOTE LOCAL".
    scenario.add_rule({"pull", "*", "*"},
                      {{"write_file", {{"arg", -1}, {"file", "playerInfo.dat"}}}});
    // Indexes start at 0 with the command word, so 1 is the first argument after it.
    scenario.add_rule({"pull-hex", "*"}, {{"write_file", {{"arg", 1}, {"hex", "cafe"}}}});
    scenario.add_rule({"push", "*", "*"},
                      {{"keep_file", {{"arg", 1}}}, {"stdout", "1 file pushed"}});
    // The call will have only two arguments, so index 5 fails when the answer runs, not when the
    // scenario loads. The calls before it therefore work normally.
    scenario.add_rule({"pull-bad", "*"}, {{"write_file", {{"arg", 5}, {"text", "x"}}}});

    run_fake({"pull", "/data/data/game/playerInfo.dat", (local / "copy.dat").string()});
    EXPECT_EQ(read_file(local / "copy.dat"), all_bytes());
    run_fake({"pull-hex", (local / "small").string()});
    EXPECT_EQ(read_file(local / "small"), "\xca\xfe");

    const auto helper = local.write("helper.dex", "dex\n035");
    EXPECT_EQ(
        run_fake({"push", helper.string(), "/data/local/tmp/corvane-accessibility-00.dex"}).stdout,
        "1 file pushed");
    auto calls = scenario.calls();
    ASSERT_EQ(calls.size(), 3u);
    // The push is the third call. Its copy is kept in a folder named after the scenario file with
    // ".files" added, and the journal gives the path.
    ASSERT_TRUE(calls[2].kept_file.has_value());
    EXPECT_EQ(std::filesystem::path(*calls[2].kept_file).parent_path(),
              scenario.path().string() + ".files");
    EXPECT_EQ(read_file(*calls[2].kept_file), "dex\n035");

    // An argument index the call does not have is a fault of the scenario.
    const auto bad = run_fake({"pull-bad", "x"});
    EXPECT_EQ(bad.exit_code, 2u);
    EXPECT_NE(bad.stderr.find("fake adb: bad scenario: write_file: argument 5 is out of range"),
              std::string::npos);
    // The rule matched and the arrival was journaled before the answer failed, so this call has an
    // exit record. The journal is read again because the earlier list was taken before this call.
    EXPECT_EQ(scenario.calls().back().exit_code, 2);
}

TEST(FakeAdb, SequencesGoOnAsTheirAfterSays) {
    FakeAdbScenario scenario;
    // Two steps are enough to tell the modes apart: the third call shows whether a rule repeats
    // its last step, starts over or steps aside.
    const json two = json::array({{{"stdout", "first"}}, {{"stdout", "second"}, {"exit", 1}}});
    scenario.add_rule({"repeat"}, {{"sequence", two}});
    scenario.add_rule({"cycle"}, {{"sequence", two}, {"after", "cycle"}});
    scenario.add_rule({"pass"}, {{"id", "twice"}, {"sequence", two}, {"after", "no_rule"}});
    // Has the same arguments as the rule before it, so it gets its turn only once "twice" has used
    // up its two steps.
    scenario.add_rule({"pass"}, {{"id", "after-twice"}, {"stdout", "fallback"}});

    std::vector<std::string> repeat, cycle, pass;
    // The three commands take turns, so each rule must keep its own count: a shared counter would
    // mix up the answers.
    for (int i = 0; i < 4; ++i) {
        repeat.push_back(run_fake({"repeat"}).stdout);
        cycle.push_back(run_fake({"cycle"}).stdout);
        pass.push_back(run_fake({"pass"}).stdout);
    }
    using Texts = std::vector<std::string>;
    EXPECT_EQ(repeat, (Texts{"first", "second", "second", "second"}));
    EXPECT_EQ(cycle, (Texts{"first", "second", "first", "second"}));
    EXPECT_EQ(pass, (Texts{"first", "second", "fallback", "fallback"}));

    // Steps are journaled from 0 and wrap with the cycle, so the third call is step 0 again, not
    // step 2.
    std::vector<std::optional<int>> steps;
    for (const auto& call : scenario.calls()) {
        if (call.argv[0] == "cycle")
            steps.push_back(call.step);
    }
    EXPECT_EQ(steps, (std::vector<std::optional<int>>{0, 1, 0, 1}));
    // The last call is the fourth "pass", answered by the fallback, which has no sequence and so
    // no step.
    EXPECT_EQ(scenario.calls().back().rule, "after-twice");
    EXPECT_EQ(scenario.calls().back().step, std::nullopt);
}

TEST(FakeAdb, ConcurrentCallsEachGetOneAnswerAndLoseNoJournalLine) {
    FakeAdbScenario scenario;
    // There are exactly as many answers as calls, and "no_rule" stops the last one from repeating,
    // so two calls reading the same count would show up as a duplicate.
    json answers = json::array();
    for (int i = 0; i < 8; ++i)
        answers.push_back({{"stdout", "answer " + std::to_string(i)}});
    scenario.add_rule({"shell", "getprop"}, {{"sequence", answers}, {"after", "no_rule"}});

    std::vector<std::string> outputs(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // Each thread writes only its own element of a vector that is already at full size, so no
        // lock is needed. The index is captured by value because the loop goes on changing it.
        threads.emplace_back([i, &outputs] { outputs[i] = run_fake({"shell", "getprop"}).stdout; });
    }
    for (auto& thread : threads)
        thread.join();
    // Which thread gets which answer is left open, so only the set is compared. Eight distinct
    // texts running from "answer 0" to "answer 7" mean that none was lost or given twice.
    const std::set<std::string> distinct(outputs.begin(), outputs.end());
    EXPECT_EQ(distinct.size(), 8u);
    EXPECT_EQ(*distinct.begin(), "answer 0");
    EXPECT_EQ(*distinct.rbegin(), "answer 7");

    const auto calls = scenario.calls();
    ASSERT_EQ(calls.size(), 8u);
    std::set<int> steps;
    for (const auto& call : calls) {
        // Every call must have both its lines, so no exit record was lost among the concurrent
        // appends.
        EXPECT_TRUE(call.exit_code.has_value());
        if (call.step)
            steps.insert(*call.step);
    }
    EXPECT_EQ(steps.size(), 8u);
}

}  // namespace
}  // namespace corvane::test

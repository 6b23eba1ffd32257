/*
 * Checks that secrets, profile folders and account names are replaced by markers in text and JSON,
 * and that text a pattern could not search is withheld instead of passed through. Results depend
 * on six environment variables, so a test calling redact_text or redact_json first fixes all six
 * through set_environment and then compares with exact expected text. The remaining tests cover
 * time on long words, the log line written on failure, and calls from several threads at once.
 */
#include "support_reports/redaction.hpp"

#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "support/env_guard.hpp"
#include "support_reports/icu_replace.hpp"

namespace corvane::support_reports {
namespace {

// Names missing from this list keep the machine's own values during the tests, so a variable that
// redaction starts to read has to be added here too.
const std::vector<std::string> redaction_variables = {"HOME",         "USERPROFILE", "APPDATA",
                                                      "LOCALAPPDATA", "USER",        "USERNAME"};

// Sets the listed variables and unsets every other one redaction reads.
void set_environment(test::EnvGuard& env, const std::map<std::string, std::string>& values) {
    // Walks the full list, not the given values, so that a variable left out by the caller is
    // unset and the real user's name or home folder cannot change a result. A name in the values
    // that is not in the list is ignored.
    for (const std::string& name : redaction_variables) {
        const auto found = values.find(name);
        if (found == values.end())
            env.unset(name);
        else
            env.set(name, found->second);
    }
}

// One row of the table: the environment holds only the variables that are set for the row, and the
// label is printed when the row fails.
struct RedactCase {
    const char* what;
    std::map<std::string, std::string> environment;
    std::string input;
    std::string expected;
};

TEST(RedactText, Table) {
    // Redaction takes a run of exactly 64 hex digits in either case. These strings sit on that
    // length, and the rows below add one character, a hex digit or the letter g, to show that a
    // longer run or word stays whole.
    const std::string hex64(64, 'a');
    const std::string upper64(64, 'F');
    // The NUL row gives its length, 3, because a plain literal would end after "a". In the local
    // folder row the profile value is replaced first, so C:\Users\ana\AppData\Local\t.log has
    // already become <appdata>\AppData\Local\t.log and the longer LOCALAPPDATA value no longer
    // occurs in it. Account names are matched as literal text: with "a.b" the word "axb" stays,
    // and "a(b" does not break the pattern.
    const std::vector<RedactCase> cases = {
        {"NUL removed without a marker", {}, std::string("a\0b", 3), "ab"},
        {"bearer line to its end",
         {},
         "Authorization: Bearer ab.cd more\nnext",
         "[redacted]\nnext"},
        {"bearer in JSON keeps the opening quote",
         {},
         R"({"authorization": "Bearer x"})",
         R"({"[redacted])"},
        {"bearer ends before CR", {}, "authorization:bearer x\r\nnext", "[redacted]\r\nnext"},
        {"key and value as one", {}, "client_secret=v1, next", "[redacted], next"},
        {"key word without separator", {}, "token x", "token x"},
        {"quoted password value", {}, R"(password: "hunter2";)", R"([redacted]";)"},
        {"64 hex digits", {}, "sum " + hex64 + " ok", "sum [redacted] ok"},
        {"64 upper-case hex digits", {}, upper64, "[redacted]"},
        {"65 hex digits", {}, hex64 + "a", hex64 + "a"},
        {"64 hex digits then a letter", {}, hex64 + "g", hex64 + "g"},
        {"profile folder, both slash forms, other case by the pattern",
         {{"USERPROFILE", R"(C:\Users\ana)"}},
         R"(C:\Users\ana\Desktop\x.txt; C:/Users/ana/Desktop; c:\users\ana\x)",
         R"(<appdata>\Desktop\x.txt; <appdata>/Desktop; <appdata>\x)"},
        {"local folder inside the profile already rewritten",
         {{"USERPROFILE", R"(C:\Users\ana)"}, {"LOCALAPPDATA", R"(C:\Users\ana\AppData\Local)"}},
         R"(C:\Users\ana\AppData\Local\t.log)",
         R"(<appdata>\AppData\Local\t.log)"},
        {"folder of 3 bytes ignored", {{"HOME", R"(C:\)"}}, R"(C:\x)", R"(C:\x)"},
        {"unix profile paths and doubled separators",
         {},
         R"(/home/ana/.config/app /Users/ana C:\\Users\\ana\\f)",
         R"(<appdata>/.config/app <appdata> <appdata>\\f)"},
        {"the folder name runs to a separator, blank, quote or angle bracket",
         {},
         R"(/home/ana;x/y "/Users/bob" <c:/USERS/eve>)",
         R"(<appdata>/y "<appdata>" <<appdata>>)"},
        {"HOME value replaced", {{"HOME", "/srv/homes/ana"}}, "/srv/homes/ana/x", "<appdata>/x"},
        {"account name as a word only",
         {{"USERNAME", "ana"}},
         "banana; ana's log",
         "banana; [user]'s log"},
        {"account name escaped", {{"USER", "a.b"}}, "a.b and axb", "[user] and axb"},
        {"account name with pattern syntax", {{"USER", "a(b"}}, "x a(b y", "x [user] y"},
        {"one-letter account name", {{"USER", "x"}}, "x y xx x", "[user] y xx [user]"},
        {"invalid UTF-8 variable ignored", {{"USER", "\xff"}}, "a \xff b", "a \xEF\xBF\xBD b"},
    };
    for (const RedactCase& row : cases) {
        test::EnvGuard env;
        // Done again for each row, so no variable set for an earlier row is still in force.
        set_environment(env, row.environment);
        EXPECT_EQ(redact_text(row.input), row.expected) << row.what;
    }
}

// A word is tried once as a key, not once from each of its characters: a log line holding a
// long unbroken run (a base64 blob, a hex dump) must not take quadratic time.
TEST(RedactText, LongWordsAreReadInOnePass) {
    test::EnvGuard env;
    set_environment(env, {});
    const std::string word(65536, 'w');
    // In the second row the blank ends the long word, so only password=x is replaced. In the third
    // the word is part of the key that ends in _token, so the whole text becomes one marker. The
    // last puts a two-byte character right after the run.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {word, word},
        {word + " password=x", word + " [redacted]"},
        {word + "_token=x", "[redacted]"},
        {word + "\u00e9", word + "\u00e9"},
    };
    // Only the last 12 bytes of an input are printed on failure, since each is over 64 KiB. They
    // are also where the rows differ.
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(redact_text(input), expected) << input.substr(input.size() - 12);
}

// Redaction fails closed: what a pattern could not be run over is withheld, and the log says so.
TEST(ReplaceAllMatches, WhatCouldNotBeSearchedIsWithheld) {
    const auto deep = compile_pattern("(a|b)*c");  // a long run of "a" exhausts ICU's match stack
    ASSERT_TRUE(deep);
    const std::string long_run(200'000, 'a');
    // Each row gives the text and whether a failure must be logged. For "xac bc" the matches are
    // "ac" and "bc", which leaves "xR R". With no pattern nothing can be searched, so the marker
    // replaces the entire input.
    const struct {
        const char* what;
        const icu::RegexPattern* pattern;
        std::string input;
        std::string expected;
        bool failed;
    } rows[] = {
        {"every match found", deep.get(), "xac bc", "xR R", false},
        // The failing search began right after the first match: all after it is withheld.
        {"the search fails part way", deep.get(), "ac then " + long_run,
         "R" + std::string(redaction_withheld_marker), true},
        {"no pattern", nullptr, "secret=1", std::string(redaction_withheld_marker), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Created inside the loop so that each row counts only its own log lines.
        common::LogCapture log;
        EXPECT_EQ(replace_all_matches(row.pattern, row.input, "R"), row.expected);
        const auto lines = log.lines_of("app_lib::support_reports");
        // An assertion that stops the test, because lines[0] is read below and must exist.
        ASSERT_EQ(lines.size(), row.failed ? 1u : 0u);
        if (row.failed) {
            EXPECT_EQ(lines[0].level, common::LogLevel::error);
            EXPECT_NE(lines[0].message.find("redaction failed"), std::string::npos)
                << lines[0].message;
        }
    }
    // Through redact_text: a word of a megabyte is more than the secret pattern's search holds.
    test::EnvGuard env;
    set_environment(env, {});
    common::LogCapture log;
    // The first match, password=x, is replaced before the search fails. The blank after it belongs
    // to the unsearched rest, so it disappears behind the withheld marker together with the long
    // word.
    EXPECT_EQ(redact_text("password=x " + std::string(1u << 20, 'w')),
              "[redacted]" + std::string(redaction_withheld_marker));
    // One failure gives one line for the whole call, not one for each pattern that redact_text
    // applies.
    EXPECT_EQ(log.lines_of("app_lib::support_reports").size(), 1u);
}

TEST(RedactText, ReadsTheEnvironmentOnEveryCall) {
    test::EnvGuard env;
    set_environment(env, {{"USER", "ana"}});
    EXPECT_EQ(redact_text("ana"), "[user]");
    // With the name now "bob", "ana" must stay in the next result. A name remembered from the
    // first call would replace the wrong word.
    env.set("USER", "bob");
    EXPECT_EQ(redact_text("ana bob"), "ana [user]");
}

TEST(RedactJson, SecretKeysBlankAnyValueAndStringsAreRedactedAtDepth) {
    test::EnvGuard env;
    set_environment(env, {});
    // A secret key loses its value whatever the type: the number 5, the object and the array each
    // become the one string "[redacted]". Under other keys only strings change, so null, true and
    // 2 come back as they were.
    json::Value value = json::Value::parse(
        R"({"api_token":5,"Authorization":{"k":1},"tokens":[1],"files":["/home/ana/f"],)"
        R"("deep":[{"note":"password=x"}],"n":null,"b":true,"k":2})");
    redact_json(value);
    const json::Value expected = json::Value::parse(
        R"({"api_token":"[redacted]","Authorization":"[redacted]","tokens":"[redacted]",)"
        R"("files":["<appdata>/f"],"deep":[{"note":"[redacted]"}],"n":null,"b":true,"k":2})");
    EXPECT_EQ(value, expected);
}

TEST(RedactText, ThreadsAtOnceGiveTheSingleThreadResults) {
    test::EnvGuard env;
    // Set before the threads start and left alone until they are joined, because changing the
    // environment while other threads read it is a data race.
    set_environment(env, {{"USERNAME", "ana"}, {"USERPROFILE", R"(C:\Users\ana)"}});
    std::vector<std::string> inputs;
    for (int i = 0; i < 50; ++i)
        inputs.push_back("line " + std::to_string(i) + " token=t" + std::to_string(i) +
                         R"( C:\Users\ana\f /home/bob/x ana)");
    // Computed on this thread first. The test compares concurrent results with these and does not
    // judge whether they are right, which is the table's job.
    std::vector<std::string> expected;
    for (const std::string& input : inputs)
        expected.push_back(redact_text(input));
    // Sized to eight up front and never resized, so the reference each thread holds to its own
    // element stays valid. No two threads append to the same element, so no lock is needed.
    std::vector<std::vector<std::string>> results(8);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&inputs, &result] {
            for (int round = 0; round < 20; ++round)
                for (const std::string& input : inputs)
                    result.push_back(redact_text(input));
        });
    for (auto& thread : threads)
        thread.join();
    // Each thread went through the 50 inputs 20 times in order, so the index modulo 50 finds the
    // input again: result 73 belongs to input 23.
    for (const auto& result : results)
        for (std::size_t i = 0; i < result.size(); ++i)
            ASSERT_EQ(result[i], expected[i % inputs.size()]);
}

}  // namespace
}  // namespace corvane::support_reports

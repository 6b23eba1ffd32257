/*
 * Tests where the adb program is looked for and that its path is settled once. The table test lays
 * out a temporary folder tree, fills an AdbSources per case and compares both the program returned
 * by find_adb_program and the log lines it wrote. The other tests check that a later resolve or
 * set leaves the path alone, and that the bare fallback name really starts a program through PATH.
 * The resolved path is shared by the whole test process, so the second test needs it to be set
 * beforehand.
 */
#include "adb/adb_path.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "adb/log_target.hpp"
#include "common/log_capture.hpp"
#include "process/run_with_timeout.hpp"
#include "support/env_guard.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/temp_dir.hpp"

namespace corvane::adb {
namespace {

using common::LogLevel;
namespace fs = std::filesystem;

// Level and message alone, so a whole expected log can be written as a list and compared with a
// single ==.
struct Line {
    LogLevel level;
    std::string message;
    bool operator==(const Line&) const = default;
};

// Lets GoogleTest print readable lines when two lists differ; without it a mismatch shows up as
// raw bytes. It has to stay in the namespace of Line to be found.
std::ostream& operator<<(std::ostream& out, const Line& line) {
    return out << common::log_level_name(line.level) << " " << line.message;
}

// Keeps the adb target's lines in the order captured, so logging under other targets cannot fail a
// case.
std::vector<Line> adb_lines(const common::LogCapture& capture) {
    std::vector<Line> lines;
    for (const auto& line : capture.lines_of(log_target))
        lines.push_back({line.level, line.message});
    return lines;
}

// Separates a lookup that returns an error, which is expected to warn, from one that returns a
// path with no file behind it, which is expected to be passed over without a line.
enum class Bundle { lookup_fails, missing, present };

TEST(FindAdbProgram, TakesTheFirstSourceThatExists) {
    test::TempDir root;
    // This file and the user's program stay in place for all cases. A missing bundle is played by
    // what the lookup returns, not by deleting the file.
    const auto bundled = root.write("app/resources/platform-tools/adb", "#!");
    const auto user_adb = root.write("user/adb", "#!");
    const auto cwd = root / "checkout";
    const auto dev_resources = cwd / "resources/platform-tools/adb";
    const auto dev_plain = cwd / "platform-tools/adb";
    // Never created, so it serves as a path that is set but does not exist.
    const auto missing = (root / "nowhere/adb").string();
    const std::string fallback_warn =
        "ADB: no bundled binary found \u2014 falling back to system 'adb' on PATH";

    // Together the cases fix the order of the sources: the variable, the bundle, the checkout's
    // resources folder, its plain platform-tools folder, then the bare name "adb". A variable that
    // points nowhere adds a warning and the search goes on.
    struct Case {
        const char* name;
        // Nothing means the variable is unset; an empty string means it is set, and is expected to
        // warn like any other missing path.
        std::optional<std::string> vantor_adb;
        Bundle bundle;
        // This and the next flag decide which files exist on disk. The two after them decide
        // whether the search may use them, so a case can have both programs present and still
        // expect "adb".
        bool dev_resources_adb;
        bool dev_plain_adb;
        bool dev_paths;
        bool cwd_known;
        std::string expected;
        // Compared in full and in order, so an additional or missing line fails the case as surely
        // as a wrong program.
        std::vector<Line> lines;
    } cases[] = {
        {"the variable wins",
         user_adb.string(),
         Bundle::present,
         true,
         true,
         true,
         true,
         user_adb.string(),
         {{LogLevel::info, "ADB: using binary from VANTOR_ADB env (" + user_adb.string() + ")"}}},
        {"a folder counts as existing",
         (root / "user").string(),
         Bundle::present,
         false,
         false,
         true,
         true,
         (root / "user").string(),
         {{LogLevel::info,
           "ADB: using binary from VANTOR_ADB env (" + (root / "user").string() + ")"}}},
        {"a missing variable path warns, then the bundle",
         missing,
         Bundle::present,
         true,
         true,
         true,
         true,
         bundled.string(),
         {{LogLevel::warn, "ADB: VANTOR_ADB set but path does not exist: " + missing},
          {LogLevel::info, "ADB: using binary from bundled resource (" + bundled.string() + ")"}}},
        {"an empty variable is a missing path",
         std::string(),
         Bundle::present,
         false,
         false,
         true,
         true,
         bundled.string(),
         {{LogLevel::warn, "ADB: VANTOR_ADB set but path does not exist: "},
          {LogLevel::info, "ADB: using binary from bundled resource (" + bundled.string() + ")"}}},
        {"the variable is not trimmed",
         " " + user_adb.string(),
         Bundle::present,
         false,
         false,
         true,
         true,
         bundled.string(),
         {{LogLevel::warn, "ADB: VANTOR_ADB set but path does not exist:  " + user_adb.string()},
          {LogLevel::info, "ADB: using binary from bundled resource (" + bundled.string() + ")"}}},
        {"a failed resource lookup warns",
         std::nullopt,
         Bundle::lookup_fails,
         false,
         true,
         true,
         true,
         dev_plain.string(),
         {{LogLevel::warn,
           "ADB: failed to resolve bundled resource path: no resource folder beside the program"},
          {LogLevel::info, "ADB: using binary from dev source (" + dev_plain.string() + ")"}}},
        {"a missing bundled program is passed over silently",
         std::nullopt,
         Bundle::missing,
         false,
         false,
         true,
         true,
         "adb",
         {{LogLevel::warn, fallback_warn}}},
        {"the checkout's resources folder comes first",
         std::nullopt,
         Bundle::missing,
         true,
         true,
         true,
         true,
         dev_resources.string(),
         {{LogLevel::info, "ADB: using binary from dev source (" + dev_resources.string() + ")"}}},
        {"without development paths the working folder is not searched",
         std::nullopt,
         Bundle::missing,
         true,
         true,
         false,
         true,
         "adb",
         {{LogLevel::warn, fallback_warn}}},
        {"an unknown working folder skips the step",
         std::nullopt,
         Bundle::missing,
         true,
         true,
         true,
         false,
         "adb",
         {{LogLevel::warn, fallback_warn}}},
        {"missing variable, no bundle, a development program",
         missing,
         Bundle::missing,
         false,
         true,
         true,
         true,
         dev_plain.string(),
         {{LogLevel::warn, "ADB: VANTOR_ADB set but path does not exist: " + missing},
          {LogLevel::info, "ADB: using binary from dev source (" + dev_plain.string() + ")"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case wrote. Otherwise the plain program left by the failed
        // lookup case would be found by the next one, which expects "adb". Removing a folder that
        // does not exist yet is no error.
        fs::remove_all(cwd);
        if (c.dev_resources_adb)
            root.write("checkout/resources/platform-tools/adb", "#!");
        if (c.dev_plain_adb)
            root.write("checkout/platform-tools/adb", "#!");
        AdbSources sources;
        sources.vantor_adb = c.vantor_adb;
        // Captures the case by reference, which holds because the sources are used and dropped
        // within the same round of the loop.
        sources.resource_lookup = [&](std::string_view relative) -> common::Result<fs::path> {
            EXPECT_EQ(relative, "platform-tools/adb");
            if (c.bundle == Bundle::lookup_fails)
                return common::fail("no resource folder beside the program");
            // No file is ever written under "empty", so this branch returns a well-formed path
            // that does not exist.
            return (c.bundle == Bundle::present ? root / "app/resources" : root / "empty") /
                   relative;
        };
        if (c.cwd_known)
            sources.working_dir = cwd;
        sources.dev_paths = c.dev_paths;

        // Created anew per case and after the setup, so the lines compared below belong to this
        // one search.
        common::LogCapture capture;
        EXPECT_EQ(find_adb_program(sources), c.expected);
        EXPECT_EQ(adb_lines(capture), c.lines);
    }
}

TEST(ResolveAdbPath, SetsThePathOnceAndThenDoesNothing) {
    // The test environment set the fake before any test ran.
    const auto before = adb_program();
    // Stops the test unless the fake is already in place. If the path were still unset, the calls
    // below would settle it on /bin/sh for the rest of the process.
    ASSERT_EQ(before, test::FakeAdbScenario::program().string());
    common::LogCapture capture;
    test::EnvGuard env;
    // The variable and the lookup both name an existing file, so a resolve that did search again
    // would have something to find and would leave a log line.
    env.set("VANTOR_ADB", "/bin/sh");
    resolve_adb_path(
        [](std::string_view) -> common::Result<fs::path> { return fs::path("/bin/sh"); });
    // The refusal is visible in the return value; the next two checks show that the path stayed
    // and that neither call logged anything.
    EXPECT_FALSE(set_adb_path("/bin/true"));
    EXPECT_EQ(adb_program(), before);
    EXPECT_TRUE(capture.lines_of(log_target).empty());
}

TEST(FindAdbProgram, TheFallbackNameIsFoundOnPath) {
    AdbSources nothing;
    nothing.resource_lookup = [](std::string_view) -> common::Result<fs::path> {
        return common::fail("none");
    };
    const auto program = find_adb_program(nothing);
    // An assertion, because the same string is run as a program further down.
    ASSERT_EQ(program, "adb");

    test::TempDir bin;
    // The link must carry the name "adb", since the program is started by that bare name and found
    // through the folder put on PATH.
    fs::create_symlink(test::FakeAdbScenario::program(), bin / "adb");
    test::EnvGuard env;
    const char* old_path = std::getenv("PATH");
    // The new folder goes first so that the fake hides an installed adb, with the old entries kept
    // behind it. The value is built completely before the variable changes, as the pointer from
    // getenv may not survive the change.
    env.set("PATH", bin.path().string() + ":" + (old_path != nullptr ? old_path : "/usr/bin:/bin"));
    test::FakeAdbScenario scenario;
    // The fake's answer to "version"; getting exactly this text back below shows that the name led
    // to the fake.
    scenario.add_rule({"version"}, {{"stdout", "Android Debug Bridge version 1.0.41\n"}});
    const auto result =
        process::run_with_timeout({program, {"version"}}, std::nullopt, std::chrono::seconds(10));
    // Has to stop the test on failure, because the next line dereferences the result.
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(result->stdout, "Android Debug Bridge version 1.0.41\n");
}

}  // namespace
}  // namespace corvane::adb

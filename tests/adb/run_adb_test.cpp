/*
 * Checks how a serial and arguments become an adb command line, and how exit code, output,
 * time-outs and start failures become a result. Most tests create a FakeAdbScenario, add rules,
 * call run_adb or a function built on it, and compare the texts and the recorded calls. The others
 * test the filter for server start messages on its own, or run a program by its path through
 * run_adb_command.
 */
#include "adb/run_adb.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "adb/adb_stderr.hpp"
#include "adb/pairing.hpp"
#include "adb/screen_capture.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/local_port.hpp"
#include "support/temp_dir.hpp"

namespace corvane::adb {
namespace {

using Argv = std::vector<std::string>;

// The serial loses its outer blanks and goes in front as "-s". "a b;c" must arrive as one
// argument, neither split at the blank nor cut at the semicolon.
TEST(RunAdb, PassesTheTrimmedSerialAndTheArgumentsOneByOne) {
    test::FakeAdbScenario scenario;
    scenario.add_rule({"-s", "emulator-5554", "shell", "wm", "size"},
                      {{"stdout", "Physical size: 1080x2400\n"}});
    scenario.add_rule({"shell", "echo", "a b;c"}, {{"stdout", "a b;c"}});

    const auto size = run_adb("  emulator-5554  ", {"shell", "wm", "size"}, 5);
    EXPECT_TRUE(size.success);
    EXPECT_EQ(size.stdout, "Physical size: 1080x2400");
    EXPECT_EQ(size.stderr, "");

    // A serial of blanks only trims to nothing, so "-s" is left out altogether.
    const auto blank = run_adb(" \t", {"shell", "echo", "a b;c"}, 5);
    EXPECT_TRUE(blank.success) << blank.stderr;

    const auto calls = scenario.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].argv, (Argv{"-s", "emulator-5554", "shell", "wm", "size"}));
    EXPECT_EQ(calls[1].argv, (Argv{"shell", "echo", "a b;c"}));
}

// The rule accepts any arguments, so a command started by mistake would succeed and be recorded. A
// refused serial instead gives success = false with the reason in stderr.
TEST(RunAdb, ARefusedSerialStartsNothing) {
    test::FakeAdbScenario scenario;
    scenario.add_rule({"**"}, {{"stdout", "should not run"}});
    const auto option = run_adb("-a", {"devices"}, 5);
    EXPECT_FALSE(option.success);
    EXPECT_EQ(option.stdout, "");
    EXPECT_EQ(option.stderr, "Invalid ADB device serial: \"-a\" starts with '-'");
    const auto spaced = run_adb("emulator 5554", {"devices"}, 5);
    EXPECT_EQ(
        spaced.stderr,
        "Invalid ADB device serial: \"emulator 5554\" contains whitespace or control characters");
    EXPECT_TRUE(scenario.calls().empty());

    // Building the command without running it refuses the serial with the same text, here as the
    // error of a result.
    const auto command = adb_command("-a", {"devices"});
    ASSERT_FALSE(command.has_value());
    EXPECT_EQ(command.error(), option.stderr);
}

// "failed to connect" with exit code 0 still counts as success, so callers that care must read
// stdout themselves.
TEST(RunAdb, TheExitCodeAloneDecidesAndTextIsDecodedAndTrimmed) {
    test::FakeAdbScenario scenario;
    scenario.add_rule({"connect", "10.0.0.2:5555"},
                      {{"stdout", "failed to connect to 10.0.0.2:5555\n"}});
    // "ok", an invalid byte, a truncated 3-byte sequence before "A" and a lone continuation byte,
    // inside blank lines and U+3000 on both ends.
    scenario.add_rule({"shell", "getprop"}, {{"stdout_hex",
                                              "0a20e38080"
                                              "6f6b"
                                              "ff"
                                              "e282"
                                              "41"
                                              "80"
                                              "e380800a0a"},
                                             {"stderr", "\u00a0 warning: x \r\n"}});
    scenario.add_rule({"shell", "false"}, {{"stderr", "error: closed\n"}, {"exit", 1}});

    const auto connect = run_adb("", {"connect", "10.0.0.2:5555"}, 5);
    EXPECT_TRUE(connect.success);
    EXPECT_EQ(connect.stdout, "failed to connect to 10.0.0.2:5555");

    const auto getprop = run_adb("", {"shell", "getprop"}, 5);
    EXPECT_TRUE(getprop.success);
    // Each broken piece becomes one U+FFFD: ff gives one, the cut-off pair e2 82 gives one and not
    // two, A survives, and the lone 80 gives the last. The newlines and U+3000 at the ends are
    // trimmed.
    EXPECT_EQ(getprop.stdout, "ok\ufffd\ufffdA\ufffd");
    // Trimming covers the no-break space in front as well as the blank and the CRLF behind.
    EXPECT_EQ(getprop.stderr, "warning: x");

    const auto failed = run_adb("", {"shell", "false"}, 5);
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.stderr, "error: closed");
}

// The answer would take 5 s and the limit is 1 s. The runner's message takes the place of stderr,
// so callers can show that field whatever went wrong.
TEST(RunAdb, ATimeOutReadsAsTheRunnersText) {
    test::FakeAdbScenario scenario;
    scenario.add_rule({"shell", "uiautomator", "dump"}, {{"delay_ms", 5000}});
    const auto out = run_adb("", {"shell", "uiautomator", "dump"}, 1);
    EXPECT_FALSE(out.success);
    EXPECT_EQ(out.stdout, "");
    EXPECT_EQ(out.stderr, "Command timed out after 1.0s");
}

constexpr std::string_view server_start =
    "* daemon not running; starting now at tcp:5037\n* daemon started successfully\n";

// The two lines go wherever they stand, with LF, CRLF or no line end, and the rest keeps its line
// ends. The port must be digits: "tcp:41234" matches, while "tcp:" and "tcp:50x7" leave the line
// in place.
TEST(WithoutServerStartLines, RemovesExactlyAdbsTwoServerStartLines) {
    const struct {
        std::string_view input, output;
    } cases[] = {
        {"", ""},
        {server_start, ""},
        {"* daemon not running; starting now at tcp:5037\n* daemon started successfully\n"
         "error: no devices/emulators found\n",
         "error: no devices/emulators found\n"},
        {"* daemon not running; starting now at tcp:41234\r\n* daemon started successfully\r\n"
         "x",
         "x"},
        {"error: closed\n* daemon started successfully", "error: closed\n"},
        // Only whole lines of exactly these forms go.
        {"* daemon started successfully later\n", "* daemon started successfully later\n"},
        {"  * daemon started successfully\n", "  * daemon started successfully\n"},
        {"* daemon not running; starting now at tcp:\n",
         "* daemon not running; starting now at tcp:\n"},
        {"* daemon not running; starting now at tcp:50x7\n",
         "* daemon not running; starting now at tcp:50x7\n"},
        {"* failed to start daemon\nerror: cannot connect to daemon\n",
         "* failed to start daemon\nerror: cannot connect to daemon\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(without_server_start_lines(c.input), c.output) << testing::PrintToString(c.input);
}

// Follows the start messages through run_adb, capture_png and pair_device, since each of them puts
// stderr into a text of its own.
TEST(RunAdb, AdbsServerStartLinesNeverBecomeText) {
    test::FakeAdbScenario scenario;
    scenario.add_rule({"-s", "ABC123", "shell", "false"},
                      {{"stderr", std::string(server_start) + "error: closed\n"}, {"exit", 1}});
    scenario.add_rule({"-s", "ABC123", "shell", "true"},
                      {{"stdout", "ok"}, {"stderr", std::string(server_start)}});
    // Fails with nothing but start messages on stderr, so the first half of the PNG error must
    // read "stderr=" with nothing after it. The shell attempt then runs and supplies the real
    // error.
    scenario.add_rule({"-s", "ABC123", "exec-out", "screencap", "-p"},
                      {{"stderr", std::string(server_start)}, {"exit", 1}});
    scenario.add_rule(
        {"-s", "ABC123", "shell", "-T", "screencap", "-p"},
        {{"stderr", std::string(server_start) + "error: device offline"}, {"exit", 1}});
    // The wildcard covers whatever arguments follow "pair".
    scenario.add_rule(
        {"pair", "**"},
        {{"stderr", std::string(server_start) + "error: protocol fault"}, {"exit", 1}});

    const auto failed = run_adb("ABC123", {"shell", "false"}, 5);
    EXPECT_EQ(failed.stderr, "error: closed");
    const auto quiet = run_adb("ABC123", {"shell", "true"}, 5);
    EXPECT_TRUE(quiet.success);
    EXPECT_EQ(quiet.stderr, "");
    const auto png = capture_png("ABC123");
    ASSERT_FALSE(png.has_value());
    EXPECT_EQ(png.error(),
              "Screen capture returned no complete PNG (exec-out: success=false, 0 bytes, "
              "prefix=\"\", stderr=; shell-v2: success=false, 0 bytes, prefix=\"\", "
              "stderr=error: device offline)");
    EXPECT_EQ(pair_device("192.168.1.20:37123", "123456")["output"], "error: protocol fault");
}

// Debian's adb starts its server on first use and says so on stderr; none of that is kept.
TEST(RunAdbCommand, RealAdbStartingItsServerLeavesNoServerLinesInStderr) {
    const std::filesystem::path real_adb = "/usr/bin/adb";
    if (!std::filesystem::exists(real_adb))
        GTEST_SKIP() << "Debian's adb is not installed";
    // A port of its own makes adb start a new server even if one already runs on the usual port,
    // and kill-server then stops only the new one.
    const int port = test::unused_local_port();
    ASSERT_NE(port, 0);
    const std::vector<std::string> env = {"ANDROID_ADB_SERVER_PORT=" + std::to_string(port)};
    // Declared before the first adb command, so its destructor also stops the server when an
    // assertion ends the test early. The result is dropped because kill-server may fail if no
    // server came up.
    struct ServerStop {
        process::Command command;
        ~ServerStop() { (void)run_adb_command(command, std::nullopt, std::chrono::seconds(20)); }
    } stop{{real_adb.string(), {"kill-server"}, env}};

    const auto listed = run_adb_command({real_adb.string(), {"devices"}, env}, std::nullopt,
                                        std::chrono::seconds(60));
    ASSERT_TRUE(listed.has_value()) << listed.error().text;
    EXPECT_EQ(listed->exit_code, 0u);
    EXPECT_EQ(listed->stderr, "");
    // Only the beginning is compared, as real devices may be listed after the heading.
    EXPECT_TRUE(listed->stdout.starts_with("List of devices attached")) << listed->stdout;
}

TEST(RunAdbCommand, AProgramThatCannotStartIsNamed) {
    test::TempDir dir;
    const auto not_executable = dir.path() / "adb";
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // permissions change.
    std::ofstream(not_executable) << "#!/bin/sh\n";
    // Replaces all permissions with read and write for the owner. With no execute bit left, the
    // start fails with "Permission denied", whereas the missing path gives "No such file or
    // directory".
    std::filesystem::permissions(
        not_executable, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto missing = dir.path() / "platform-tools" / "adb";
    const struct {
        std::string program;
        std::string error;
    } cases[] = {
        {missing.string(),
         "Could not run adb (" + missing.string() + "): No such file or directory"},
        {not_executable.string(),
         "Could not run adb (" + not_executable.string() + "): Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const auto run =
            run_adb_command({c.program, {"devices"}}, std::nullopt, std::chrono::seconds(5));
        ASSERT_FALSE(run.has_value());
        EXPECT_EQ(run.error().text, c.error);
    }
}

}  // namespace
}  // namespace corvane::adb

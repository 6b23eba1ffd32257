#include "adb/run_adb.hpp"

#include <gtest/gtest.h>

#include "support/fake_adb/fake_adb_scenario.hpp"

namespace corvane::adb {
namespace {

using Argv = std::vector<std::string>;

TEST(RunAdb, PassesTheTrimmedSerialAndTheArgumentsOneByOne) {
    test::FakeAdbScenario scenario;
    scenario.add_rule({"-s", "emulator-5554", "shell", "wm", "size"},
                      {{"stdout", "Physical size: 1080x2400\n"}});
    scenario.add_rule({"shell", "echo", "a b;c"}, {{"stdout", "a b;c"}});

    const auto size = run_adb("  emulator-5554  ", {"shell", "wm", "size"}, 5);
    EXPECT_TRUE(size.success);
    EXPECT_EQ(size.stdout, "Physical size: 1080x2400");
    EXPECT_EQ(size.stderr, "");

    const auto blank = run_adb(" \t", {"shell", "echo", "a b;c"}, 5);
    EXPECT_TRUE(blank.success) << blank.stderr;

    const auto calls = scenario.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].argv, (Argv{"-s", "emulator-5554", "shell", "wm", "size"}));
    EXPECT_EQ(calls[1].argv, (Argv{"shell", "echo", "a b;c"}));
}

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

    const auto command = adb_command("-a", {"devices"});
    ASSERT_FALSE(command.has_value());
    EXPECT_EQ(command.error(), option.stderr);
}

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
    EXPECT_EQ(getprop.stdout, "ok\ufffd\ufffdA\ufffd");
    EXPECT_EQ(getprop.stderr, "warning: x");

    const auto failed = run_adb("", {"shell", "false"}, 5);
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.stderr, "error: closed");
}

TEST(RunAdb, ATimeOutReadsAsTheRunnersText) {
    test::FakeAdbScenario scenario;
    scenario.add_rule({"shell", "uiautomator", "dump"}, {{"delay_ms", 5000}});
    const auto out = run_adb("", {"shell", "uiautomator", "dump"}, 1);
    EXPECT_FALSE(out.success);
    EXPECT_EQ(out.stdout, "");
    EXPECT_EQ(out.stderr, "Command timed out after 1.0s");
}

}  // namespace
}  // namespace corvane::adb

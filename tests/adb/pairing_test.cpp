/*
 * Drives pairing from the request check to the finished JSON reply against a scripted adb program.
 * A scenario object holds rules that match an argument list to an answer, and records the calls
 * made, so a test must create it and add its rules before it calls pair_device. The tests then
 * compare the reply and the recorded calls: the code travels on standard input, and a second run,
 * for the version, follows when adb refuses the pair command. The request check is tested without
 * a scenario.
 */
#include "adb/pairing.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "support/fake_adb/fake_adb_scenario.hpp"

namespace corvane::adb {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* failed_sentence =
    "Pairing failed. Verify the pairing address and generate a new six-digit code on Android.";

TEST(ValidatePairingRequest, AddressesBeforeTheCode) {
    const std::string addresses =
        "Enter both the pairing IP:port and the device IP:port. Android displays these separately.";
    const std::string code = "The wireless debugging pairing code must contain six digits";
    struct Case {
        const char* pairing;
        const char* device;
        const char* code;
        std::optional<std::string> error;
    } cases[] = {
        {"192.168.1.20:37123", "192.168.1.20:5555", " 123456 ", std::nullopt},
        {"192.168.1.20", "192.168.1.20:5555", "123456", addresses},
        {"192.168.1.20", "192.168.1.20:5555", "12a", addresses},
        {"192.168.1.20:37123", "adb-R58M-x._adb-tls-connect._tcp", "123456", addresses},
        {"192.168.1.20:37123", "192.168.1.20:5555", "12345", code},
        {"192.168.1.20:37123", "192.168.1.20:5555", "1234567", code},
        {"192.168.1.20:37123", "192.168.1.20:5555", "12 456", code},
        {"192.168.1.20:37123", "192.168.1.20:5555", "12a456", code},
        {"192.168.1.20:37123", "192.168.1.20:5555", "", code},
    };
    for (const auto& c : cases) {
        // The error may be read just when the result holds no value, hence the "<valid>" text,
        // which makes a wrongly accepted request fail with a readable message.
        const auto checked = validate_pairing_request(c.pairing, c.device, c.code);
        if (!c.error)
            EXPECT_TRUE(checked.has_value()) << c.pairing << " " << c.code;
        else
            EXPECT_EQ(checked ? std::string("<valid>") : checked.error(), *c.error)
                << c.pairing << " " << c.code;
    }
}

TEST(PairDevice, CodeGoesOnlyToStandardInput) {
    test::FakeAdbScenario adb;
    adb.add_rule({"pair", "192.168.1.20:37123"},
                 {{"stdin", "123456\n"},
                  {"stdout", "Successfully paired to 192.168.1.20:37123 [guid=adb-R58M-x]\n"}});
    // Both arguments carry outer blanks: the rule and the recorded call hold the trimmed address,
    // and the input holds the trimmed code with a line feed added.
    const json reply = pair_device(" 192.168.1.20:37123 ", " 123456 ");
    EXPECT_EQ(reply,
              (json{{"ok", true},
                    {"paired", true},
                    {"error", nullptr},
                    {"output", "Successfully paired to 192.168.1.20:37123 [guid=adb-R58M-x]"}}));
    const auto calls = adb.calls();
    ASSERT_EQ(calls.size(), 1u);
    // Comparing the whole argument list proves that the code is not passed as an argument, where
    // other processes could list it.
    EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"pair", "192.168.1.20:37123"}));
    EXPECT_EQ(calls[0].input, "123456\n");
}

TEST(PairDevice, OutcomesOfTheRun) {
    struct Case {
        const char* name;
        json answer;
        bool paired;
        const char* output;
    } cases[] = {
        {"phrase in any case, exit 0",
         {{"stdout", "SUCCESSFULLY PAIRED to x"}},
         true,
         "SUCCESSFULLY PAIRED to x"},
        {"phrase with exit 1",
         {{"stdout", "Successfully Paired"}, {"exit", 1}},
         false,
         "Successfully Paired"},
        {"echoed code",
         {{"stdout", "Enter pairing code: 123456\nFailed: Wrong password"}, {"exit", 1}},
         false,
         "Enter pairing code: [redacted]\nFailed: Wrong password"},
        {"only stderr",
         {{"stderr", "error: protocol fault (couldn't read status message)\n"}, {"exit", 1}},
         false,
         "error: protocol fault (couldn't read status message)"},
    };
    for (const auto& c : cases) {
        // A fresh scenario for each case keeps one case's rule and recorded calls out of the next.
        test::FakeAdbScenario adb;
        adb.add_rule({"pair", "**"}, c.answer);
        const json reply = pair_device("192.168.1.20:37123", "123456");
        EXPECT_EQ(reply["ok"], c.paired) << c.name;
        EXPECT_EQ(reply["paired"], c.paired) << c.name;
        EXPECT_EQ(reply["output"], c.output) << c.name;
        if (c.paired)
            EXPECT_TRUE(reply["error"].is_null()) << c.name;
        else
            EXPECT_EQ(reply["error"], failed_sentence) << c.name;
    }
}

constexpr const char* debian_version_lines =
    "Android Debug Bridge version 1.0.41\nVersion 29.0.6-debian\nInstalled as "
    "/usr/lib/android-sdk/platform-tools/adb\n";

// Debian 12's adb predates wireless pairing; its refusal is not a wrong code.
TEST(PairDevice, AnAdbWithoutPairSaysSoWithItsVersion) {
    // The error text names the program that ran, so the expected sentences are built from the fake
    // program's own path.
    const std::string program = test::FakeAdbScenario::program().string();
    const std::string cannot =
        " cannot pair over Wi-Fi: it has no pair command. Wireless pairing needs adb from Android "
        "platform-tools 30 or later.";
    struct Case {
        const char* name;
        json version_answer;
        std::string error;
    } cases[] = {
        {"version known",
         {{"stdout", debian_version_lines}},
         "The adb program " + program + " (version 29.0.6-debian)" + cannot},
        {"no version line",
         {{"stdout", "Android Debug Bridge version 1.0.41\n"}},
         "The adb program " + program + cannot},
        {"version run fails", {{"exit", 1}}, "The adb program " + program + cannot},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeAdbScenario adb;
        // The daemon notices come before the refusal in standard error; the expected output shows
        // that they are dropped while adb's own spelling, "Unknown Command", is kept.
        adb.add_rule({"pair", "192.168.1.50:37123"},
                     {{"stderr",
                       "* daemon not running; starting now at tcp:5037\n* daemon started "
                       "successfully\nadb: Unknown Command pair\n"},
                      {"exit", 1}});
        adb.add_rule({"version"}, c.version_answer);
        const json reply = pair_device("192.168.1.50:37123", "123456");
        // Key order does not matter here: these JSON objects compare by their keys and values.
        EXPECT_EQ(reply, (json{{"error", c.error},
                               {"ok", false},
                               {"output", "adb: Unknown Command pair"},
                               {"paired", false}}));
        const auto calls = adb.calls();
        // The version run comes second, after the refusal, and gets empty input, so the code does
        // not reach it.
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1].argv, (std::vector<std::string>{"version"}));
        EXPECT_EQ(calls[1].input, "");
    }
}

// The first case succeeds with exit 0, so the phrase "unknown command pair" counts for nothing;
// the second fails without that phrase. Neither may cost a second adb run, hence one call each.
TEST(PairDevice, OnlyAFailedRunNamingThePairCommandAsksForTheVersion) {
    const struct {
        json answer;
        json error;
    } cases[] = {
        {{{"stdout", "Successfully paired; unknown command pair"}}, nullptr},
        {{{"stdout", "Failed: Wrong password or connection was dropped."}, {"exit", 1}},
         failed_sentence},
    };
    for (const auto& c : cases) {
        test::FakeAdbScenario adb;
        adb.add_rule({"pair", "**"}, c.answer);
        EXPECT_EQ(pair_device("192.168.1.50:37123", "123456")["error"], c.error) << c.answer;
        EXPECT_EQ(adb.calls().size(), 1u) << c.answer;
    }
}

TEST(PairDevice, ServerStartNoticesStayOutOfTheOutput) {
    test::FakeAdbScenario adb;
    adb.add_rule({"pair", "**"},
                 {{"stdout", "Successfully paired to 192.168.1.50:37123 [guid=adb-x]\n"},
                  {"stderr",
                   "* daemon not running; starting now at tcp:5037\n* daemon started "
                   "successfully\n"}});
    const json reply = pair_device("192.168.1.50:37123", "123456");
    EXPECT_EQ(reply["output"], "Successfully paired to 192.168.1.50:37123 [guid=adb-x]");
    EXPECT_EQ(reply["paired"], true);
}

// The address is checked before a process is started, since adb could read a leading '-' as an
// option. The reply has no output key because nothing ran.
TEST(PairDevice, RefusedAddressRunsNothing) {
    test::FakeAdbScenario adb;
    const json reply = pair_device("-192.168.1.20:37123", "123456");
    EXPECT_EQ(
        reply,
        (json{{"ok", false},
              {"paired", false},
              {"error", "Invalid ADB device serial: \"-192.168.1.20:37123\" starts with '-'"}}));
    EXPECT_TRUE(adb.calls().empty());
}

TEST(PairDevice, TimeOutHasNoOutput) {
    test::FakeAdbScenario adb;
    adb.add_rule({"pair", "**"}, {{"delay_ms", 2000}, {"stdout", "123456"}});
    // The answer is due after 2000 ms and the limit is 200 ms, which the message gives as 0.2s.
    const json reply = pair_device("192.168.1.20:37123", "123456", 200ms);
    EXPECT_EQ(reply,
              (json{{"ok", false}, {"paired", false}, {"error", "Command timed out after 0.2s"}}));
    // Searching the dumped text covers the whole reply at once, keys as well as values.
    EXPECT_EQ(reply.dump().find("123456"), std::string::npos);
}

}  // namespace
}  // namespace corvane::adb

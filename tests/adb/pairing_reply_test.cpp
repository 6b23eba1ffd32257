/*
 * Feeds literal stream texts and exit codes to the functions that build the JSON pairing replies.
 * The two streams are joined with one blank and trimmed, the pairing code is redacted, and success
 * needs both exit code 0 and the success phrase in any case. A refusal that names the pair command
 * has a reply of its own, which reports the adb path and, if known, the version.
 */
#include "adb/pairing_reply.hpp"

#include <gtest/gtest.h>

namespace corvane::adb {
namespace {

constexpr const char* failed_sentence =
    "Pairing failed. Verify the pairing address and generate a new six-digit code on Android.";

TEST(PairingReply, SuccessNeedsExitZeroAndThePhrase) {
    struct Case {
        const char* out;
        const char* err;
        std::uint32_t exit_code;
        bool paired;
        const char* output;
    } cases[] = {
        {"Successfully paired to 192.168.1.20:37123 [guid=adb-X]\n", "", 0, true,
         "Successfully paired to 192.168.1.20:37123 [guid=adb-X]"},
        {"SUCCESSFULLY PAIRED", "", 0, true, "SUCCESSFULLY PAIRED"},
        {"Successfully Paired", "", 1, false, "Successfully Paired"},
        {"Failed: Wrong password or connection was dropped.", "", 1, false,
         "Failed: Wrong password or connection was dropped."},
        // The phrase may sit in standard error too; the join's lone blank is trimmed away.
        {"", "error: protocol fault\n", 1, false, "error: protocol fault"},
        {"Enter pairing code: ", "Successfully paired", 0, true,
         "Enter pairing code:  Successfully paired"},
        {"", "", 0, false, ""},
    };
    for (const auto& c : cases) {
        // With "Enter pairing code: " and "Successfully paired" the joining blank follows one
        // already there, so two blanks stay in the output; trimming touches the ends alone.
        const json::Value reply = pairing_reply_from_run(c.out, c.err, c.exit_code, "123456");
        // Four keys even on success: error is then present as null, not left out.
        EXPECT_EQ(reply.size(), 4u) << c.out;
        EXPECT_EQ(reply["ok"], c.paired) << c.out;
        EXPECT_EQ(reply["paired"], c.paired) << c.out;
        EXPECT_EQ(reply["output"], c.output) << c.out;
        if (c.paired)
            EXPECT_TRUE(reply["error"].is_null()) << c.out;
        else
            EXPECT_EQ(reply["error"], failed_sentence) << c.out;
    }
}

TEST(PairingReply, TheCodeNeverShows) {
    // The code stands once in each stream, so both sides of the join must be redacted; the success
    // phrase still counts afterwards.
    const json::Value echoed = pairing_reply_from_run(
        "Enter pairing code: 123456\nSuccessfully paired", "123456", 0, "123456");
    EXPECT_EQ(echoed["output"], "Enter pairing code: [redacted]\nSuccessfully paired [redacted]");
    EXPECT_TRUE(echoed["ok"]);

    // A code that only appears split over the join is not in the output either way.
    EXPECT_EQ(redact_pairing_code("1234561234567", "123456"), "[redacted][redacted]7");
    EXPECT_EQ(redact_pairing_code("no code here", "123456"), "no code here");
    // An empty code leaves the text as it is; an empty search text would otherwise match at each
    // position.
    EXPECT_EQ(redact_pairing_code("text", ""), "text");

    const json::Value failed = pairing_failure_reply("adb 123456 failed", "123456");
    EXPECT_EQ(failed,
              (json::Value{{"ok", false}, {"paired", false}, {"error", "adb [redacted] failed"}}));
    EXPECT_FALSE(failed.contains("output"));
}

TEST(PairingReply, MissingPairCommandAndAdbVersion) {
    EXPECT_TRUE(lacks_pair_command("", "adb: unknown command pair\n", 1));
    EXPECT_TRUE(lacks_pair_command("ADB: UNKNOWN COMMAND PAIR", "", 255));
    // Exit code 0 outweighs the phrase, and the next line shows that the word pair has to be part
    // of it.
    EXPECT_FALSE(lacks_pair_command("", "adb: unknown command pair", 0));
    EXPECT_FALSE(lacks_pair_command("", "adb: unknown command", 1));

    // The number is read from a line that begins with "Version ": the 1.0.41 in the first line is
    // passed over, a leading blank spoils the match, and a carriage return at the end is cut off.
    const struct {
        const char* output;
        std::optional<std::string> version;
    } versions[] = {
        {"Android Debug Bridge version 1.0.41\nVersion 29.0.6-debian\nInstalled as /usr/bin/adb",
         "29.0.6-debian"},
        {"Android Debug Bridge version 1.0.41\r\nVersion 35.0.2-12147458\r\n", "35.0.2-12147458"},
        {"Android Debug Bridge version 1.0.41", std::nullopt},
        {"Version ", std::nullopt},
        {" Version 1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& v : versions)
        EXPECT_EQ(adb_version_number(v.output), v.version) << v.output;

    // The code never shows, not even through a version text that holds it.
    const json::Value reply = pairing_unsupported_reply("/opt/adb", std::string("123456"), "",
                                                        "unknown command pair", "123456");
    EXPECT_EQ(
        reply["error"],
        "The adb program /opt/adb (version [redacted]) cannot pair over Wi-Fi: it has no pair "
        "command. Wireless pairing needs adb from Android platform-tools 30 or later.");
    EXPECT_EQ(reply["output"], "unknown command pair");
}

TEST(PairingReply, InvalidBytesBecomeReplacementCharacters) {
    // The byte 0xff cannot occur in UTF-8; it is replaced by U+FFFD, which is encoded as ef bf bd.
    const json::Value reply = pairing_reply_from_run("bad \xff byte", "", 1, "123456");
    EXPECT_EQ(reply["output"], "bad \xef\xbf\xbd byte");
}

}  // namespace
}  // namespace corvane::adb

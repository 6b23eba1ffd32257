/*
 * Checks how a finished pull is classified from its exit code and two streams, and how its
 * transfer folder is named.
 */
#include "adb/pull_outcome.hpp"

#include <gtest/gtest.h>

namespace corvane::adb {
namespace {

TEST(PullOutcome, ExitCodeThenPhrasesInEitherStream) {
    struct Case {
        std::uint32_t exit_code;
        const char* out;
        const char* err;
        std::optional<PullOutcome> outcome;  // none: the failure text below
        const char* error;
    } cases[] = {
        {0, "", "", PullOutcome::pulled, nullptr},
        // Exit 0 wins over any phrase.
        {0, "", "remote object does not exist", PullOutcome::pulled, nullptr},
        {1, "", "adb: error: failed to stat remote object '/x': No such file or directory",
         PullOutcome::not_found, nullptr},
        {1, "NO SUCH FILE", "", PullOutcome::not_found, nullptr},
        {1, "", "remote object '/x' DOES NOT EXIST", PullOutcome::not_found, nullptr},
        {1, "", "adb: error: PERMISSION DENIED", PullOutcome::permission_denied, nullptr},
        // "not found" is looked for before "permission denied".
        {1, "Permission denied", "no such file", PullOutcome::not_found, nullptr},
        {1, "", "  error: device offline\n", std::nullopt,
         "Save transfer failed. Check Device Status or Reconnect ADB. error: device offline"},
        {1, "partial\n", "error: closed", std::nullopt,
         "Save transfer failed. Check Device Status or Reconnect ADB. partial\n error: closed"},
        {255, "", "", std::nullopt, "Save transfer failed. Check Device Status or Reconnect ADB. "},
    };
    // In the failure text the streams are joined with one blank and trimmed as a whole, so
    // "partial" keeps its line feed and a blank follows it. With both streams empty, the sentence
    // still ends in its blank.
    for (const auto& c : cases) {
        const auto result = classify_pull_run(c.exit_code, c.out, c.err);
        if (c.outcome) {
            // The message after << is evaluated just when the assertion fails, so error() is not
            // called on a result that holds a value.
            ASSERT_TRUE(result.has_value()) << c.err << " " << result.error();
            EXPECT_EQ(*result, *c.outcome) << c.err;
        } else {
            ASSERT_FALSE(result.has_value()) << c.err;
            EXPECT_EQ(result.error(), c.error);
        }
    }
}

TEST(PullOutcome, TransferFolderName) {
    // The second number is padded to 16 hexadecimal digits, the width of 64 bits: 0xab has 14
    // zeros before it.
    EXPECT_EQ(transfer_folder_name(4242, 0xab), "morvel-save-4242-00000000000000ab");
    EXPECT_EQ(transfer_folder_name(1, 0xffffffffffffffffULL), "morvel-save-1-ffffffffffffffff");
}

}  // namespace
}  // namespace corvane::adb

/*
 * Checks that a word made of harmless characters reaches the device shell unchanged and that other
 * text is wrapped in single quotes.
 */
#include "adb/device_shell.hpp"

#include <gtest/gtest.h>

namespace corvane::adb {
namespace {

// A single quote can't be escaped inside single quotes, so it closes the string, adds \' and
// reopens it: it's becomes 'it'\''s'. Empty text becomes '' so that the argument doesn't vanish.
TEST(QuoteForDeviceShell, LeavesPlainWordsAndQuotesEverythingElse) {
    struct Case {
        const char* text;
        const char* quoted;
    } cases[] = {
        {"KEYCODE_WAKEUP", "KEYCODE_WAKEUP"},
        {"3", "3"},
        {"com.example.game", "com.example.game"},
        {"/data/local/tmp/x.dex", "/data/local/tmp/x.dex"},
        {"a@b%c+d=e:f,g-h", "a@b%c+d=e:f,g-h"},
        {"", "''"},
        {"3; reboot", "'3; reboot'"},
        {"it's", "'it'\\''s'"},
        {"$(id)", "'$(id)'"},
        {"`id`", "'`id`'"},
        {"a b", "'a b'"},
        {"line\nbreak", "'line\nbreak'"},
        {"*", "'*'"},
        {"~", "'~'"},
        {"caf\xc3\xa9", "'caf\xc3\xa9'"},
        {"''", "''\\'''\\'''"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quote_for_device_shell(c.text), c.quoted) << c.text;
}

}  // namespace
}  // namespace corvane::adb

/*
 * Runs validate_device_serial over a table of inputs and compares the trimmed serial or the exact
 * refusal. White space at both ends is taken off first, also beyond ASCII, and the rest must
 * neither start with '-' nor hold white space or control characters. A serial that is empty after
 * trimming is valid.
 */
#include "adb/serial.hpp"

#include <gtest/gtest.h>

namespace corvane::adb {
namespace {

TEST(ValidateDeviceSerial, TrimsAndRefusesOptionsAndInnerSpace) {
    const char* const space_or_control = " contains whitespace or control characters";
    // Some literals are split because a hex escape takes in all the hex digits that follow:
    // "\x07b" would be the one character 0x7b.
    struct Case {
        std::string serial;
        std::string trimmed;  // when valid
        std::string message;  // when refused
    } cases[] = {
        {"emulator-5554", "emulator-5554", ""},
        {"  emulator-5554  ", "emulator-5554", ""},
        {"\xe3\x80\x80"
         "192.168.1.20:5555\t\n",
         "192.168.1.20:5555", ""},  // U+3000 is white space
        {"", "", ""},
        {" \t\xc2\xa0 ", "", ""},
        {"-a", "", "Invalid ADB device serial: \"-a\" starts with '-'"},
        {"  -d", "", "Invalid ADB device serial: \"-d\" starts with '-'"},
        {"emulator 5554", "",
         std::string("Invalid ADB device serial: \"emulator 5554\"") + space_or_control},
        {"a\tb", "", std::string("Invalid ADB device serial: \"a\\tb\"") + space_or_control},
        {"a\x07"
         "b",
         "", std::string("Invalid ADB device serial: \"a\\u{7}b\"") + space_or_control},
        {"a\xc2\xa0"
         "b",
         "", std::string("Invalid ADB device serial: \"a\\u{a0}b\"") + space_or_control},
        {"a\xc2\x85"
         "b",
         "", std::string("Invalid ADB device serial: \"a\\u{85}b\"") + space_or_control},
        {"a\"b\\c d", "",
         std::string("Invalid ADB device serial: \"a\\\"b\\\\c d\"") + space_or_control},
        {"abc\xff", "",
         std::string("Invalid ADB device serial: \"abc\xef\xbf\xbd\"") + space_or_control},
    };
    for (const auto& c : cases) {
        const auto result = validate_device_serial(c.serial);
        // An empty message marks a valid case.
        if (c.message.empty()) {
            ASSERT_TRUE(result.has_value()) << c.serial << ": " << result.error();
            EXPECT_EQ(*result, c.trimmed);
        } else {
            ASSERT_FALSE(result.has_value()) << c.serial;
            EXPECT_EQ(result.error(), c.message);
        }
    }
}

}  // namespace
}  // namespace corvane::adb

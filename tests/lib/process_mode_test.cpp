/*
 * Checks how process_mode sorts an argument list into one alternative of the ProcessMode variant.
 * Only the first argument after the program path can be a switch, matched exactly. The tests build
 * the list with argv_of, then look at which alternative is held and, for the helper, which
 * arguments it carries.
 */
#include "lib/process_mode.hpp"

#include <gtest/gtest.h>

namespace corvane::lib {
namespace {

// Puts a program path at index 0, so the rows list only what follows it: {"x"} becomes a list of
// two with "x" at index 1.
std::vector<std::string> argv_of(std::vector<std::string> rest) {
    rest.insert(rest.begin(), "/opt/corvane/corvane");
    return rest;
}

TEST(ProcessMode, OnlyTheExactFirstArgumentIsASwitch) {
    const struct {
        std::vector<std::string> args;
        const char* expected;  // "desktop", "self-check", "helper" or "exit 2"
    } cases[] = {
        {{}, "desktop"},
        {{"x"}, "desktop"},
        {{"--OCR-HELPER"}, "desktop"},
        {{"--self-check=1"}, "desktop"},
        {{" --self-check"}, "desktop"},
        {{"x", "--self-check"}, "desktop"},
        {{"x", "--ocr-helper", "a", "b", "c"}, "desktop"},
        {{"\xff\xfe"}, "desktop"},
        {{"--self-check"}, "self-check"},
        {{"--self-check", "more", "words"}, "self-check"},
        {{"--self-check", "\xff"}, "self-check"},
        {{"--ocr-helper", "a", "b", "c"}, "helper"},
        {{"--ocr-helper"}, "helper"},
        {{"--ocr-helper", "a", "\xff", "c"}, "exit 2"},
        {{"--ocr-helper", "\xc3"}, "exit 2"},
    };
    for (const auto& c : cases) {
        const ProcessMode mode = process_mode(argv_of(c.args));
        // The tests run in order, so std::get<ExitMode> is reached only when the other three
        // alternatives are ruled out.
        const char* got = std::holds_alternative<DesktopMode>(mode)     ? "desktop"
                          : std::holds_alternative<SelfCheckMode>(mode) ? "self-check"
                          : std::holds_alternative<OcrHelperMode>(mode) ? "helper"
                          : std::get<ExitMode>(mode).code == 2          ? "exit 2"
                                                                        : "other exit";
        std::string shown;
        for (const auto& arg : c.args)
            shown += "[" + arg + "]";
        EXPECT_STREQ(got, c.expected) << shown;
    }
    // A list without even a program path still means the desktop.
    EXPECT_TRUE(std::holds_alternative<DesktopMode>(process_mode({})));
}

TEST(ProcessMode, HelperGetsEveryLaterArgumentInOrder) {
    // The counts run from none to four, and "--self-check" in a later place stays plain data for
    // the helper.
    for (const std::vector<std::string>& rest : std::vector<std::vector<std::string>>{
             {}, {"a", "b"}, {"a", "b", "c"}, {"a", "b", "c", "d"}, {"", "ü", "--self-check"}}) {
        std::vector<std::string> args = {"--ocr-helper"};
        args.insert(args.end(), rest.begin(), rest.end());
        const ProcessMode mode = process_mode(argv_of(args));
        ASSERT_TRUE(std::holds_alternative<OcrHelperMode>(mode));
        EXPECT_EQ(std::get<OcrHelperMode>(mode).args, rest);
    }
}

}  // namespace
}  // namespace corvane::lib

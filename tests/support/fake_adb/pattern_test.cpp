#include "pattern.hpp"

#include <gtest/gtest.h>

#include "scenario_error.hpp"

namespace fake_adb {
namespace {

TEST(FakeAdbPattern, OneElementMatchesOneWholeArgument) {
    struct Case {
        const char* pattern;
        const char* argument;
        bool matches;
    } cases[] = {
        {"corvane-ui-*.xml", "corvane-ui-0123456789abcdef.xml", true},
        {"corvane-ui-*.xml", "corvane-ui-.xml", true},
        {"corvane-ui-*.xml", "corvane-ui-0123.xml.bak", false},
        {"*", "", true},
        {"?", "", false},
        {"?", "a", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"*size", "wm size", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"shell", "shell ", false},
        {"shell", "shel", false},
        {"\\*", "*", true},
        {"\\*", "x", false},
        {"\\?x", "?x", true},
        {"\\\\", "\\", true},
        {"**x", "abx", true},  // "**" with more is an ordinary glob
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ArgPattern(c.pattern).matches(c.argument), c.matches)
            << c.pattern << " vs " << c.argument;
    }
    EXPECT_THROW(ArgPattern("trailing\\"), ScenarioError);
}

TEST(FakeAdbPattern, TheWholeListMustMatchAndDoubleStarTakesWholeArguments) {
    using Argv = std::vector<std::string>;
    struct Case {
        Argv pattern;
        Argv argv;
        bool matches;
    } cases[] = {
        {{"shell", "wm"}, {"shell", "wm", "size"}, false},
        {{"shell", "wm", "size"}, {"shell", "wm", "size"}, true},
        {{"shell", "wm", "size"}, {"shell", "wm"}, false},
        {{}, {}, true},
        {{}, {"devices"}, false},
        {{"**"}, {}, true},
        {{"**"}, {"-s", "X", "shell"}, true},
        {{"**", "shell", "wm", "size"}, {"-s", "emulator-5554", "shell", "wm", "size"}, true},
        {{"**", "shell", "wm", "size"}, {"shell", "wm", "size"}, true},
        {{"-s", "*", "**"}, {"-s", "X"}, true},
        {{"-s", "*", "**"}, {"-s"}, false},
        {{"**", "input", "**"}, {"shell", "input", "tap", "1", "2"}, true},
        {{"**", "input", "**"}, {"shell", "tap"}, false},
        {{"push", "*", "/data/local/tmp/corvane-*.dex"},
         {"push", "/tmp/a.dex", "/data/local/tmp/corvane-accessibility-00ff.dex"},
         true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ArgvPattern(c.pattern).matches(c.argv), c.matches)
            << testing::PrintToString(c.pattern) << " vs " << testing::PrintToString(c.argv);
    }
}

}  // namespace
}  // namespace fake_adb

// The page API template and its launch values.
#include "shell/page_api_script.hpp"

#include <gtest/gtest.h>

#include "corvane_embedded_assets.hpp"

namespace corvane::shell {
namespace {

// The expected text is compact JSON with the keys in alphabetical order, so a change of key order
// or spacing fails the comparison as surely as a wrong value.
TEST(PageApiScript, TheLaunchValuesReplaceTheOnePlaceholder) {
    LaunchValues values{4321, std::string(64, 'a'), {"corvane://localhost"}, 5};
    auto filled = fill_page_api("const LAUNCH = __CORVANE_LAUNCH__;", values);
    ASSERT_TRUE(filled) << filled.error();
    EXPECT_EQ(*filled,
              "const LAUNCH = {\"maxArgumentBytes\":5,\"origins\":[\"corvane://localhost\"],"
              "\"port\":4321,\"secret\":\"" +
                  std::string(64, 'a') + "\"};");
    // None and two: the placeholder must occur exactly once, and both cases give the same error.
    for (const char* text : {"no placeholder", "__CORVANE_LAUNCH__ __CORVANE_LAUNCH__"}) {
        auto refused = fill_page_api(text, values);
        ASSERT_FALSE(refused) << text;
        EXPECT_EQ(refused.error(), "the page API template has no launch placeholder");
    }
}

TEST(PageApiScript, TheProgramCarriesTheTemplateAsItsOneInjectedScript) {
    const auto& scripts = embedded_assets().page_scripts;
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].name, kPageApiScriptName);
    // Any values do here; what counts is that the embedded text can be filled, so an edit that
    // drops or repeats its placeholder fails this test.
    auto filled = fill_page_api(scripts[0].text(), {1, "s", {"o"}, 2});
    EXPECT_TRUE(filled) << filled.error();
}

}  // namespace
}  // namespace corvane::shell

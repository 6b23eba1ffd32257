// Links the user asks to open: what is accepted, its normalised form, and what is handed on.

#include "updates/open_external.hpp"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/env_guard.hpp"
#include "support/temp_dir.hpp"

namespace corvane::updates {
namespace {

// Checks parse_web_link on its own, then open_external, which hands the normalised link to an
// opener. The table gives each text its normalised link or its exact error. The second test first
// sends links to a log file named by an environment variable, then takes that variable away so
// that starting a real opener is tried and fails.
TEST(ParseWebLink, AcceptsHttpAndHttpsWithAHost) {
    struct Case {
        std::string text;
        std::string result;  // the link, or the error text
        bool ok;
    };
    // Scheme and host become lower case while the path keeps its case, an empty path becomes a
    // slash, and surrounding blanks go, the no-break space included. A space inside the path is
    // encoded as %20, but inside the host it makes the link invalid.
    const std::vector<Case> cases = {
        {" https://Example.COM ", "https://example.com/", true},
        {"https://example.com/a b?q=1", "https://example.com/a%20b?q=1", true},
        {"HTTP://Example.com/Path", "http://example.com/Path", true},
        {"\u00a0https://example.com/x\n", "https://example.com/x", true},
        {"ftp://x", "Link must use http or https.", false},
        {"mailto:a@b.c", "Link must use http or https.", false},
        {"javascript:alert(1)", "Link must use http or https.", false},
        {"file:///etc/passwd", "Link must use http or https.", false},
        {"example.com", "Link is not a valid URL.", false},
        {"", "Link is not a valid URL.", false},
        {"   ", "Link is not a valid URL.", false},
        {"http://", "Link is not a valid URL.", false},
        {"https://exa mple.com", "Link is not a valid URL.", false},
        {"://x", "Link is not a valid URL.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_web_link(c.text);
        ASSERT_EQ(parsed.has_value(), c.ok) << (parsed ? *parsed : parsed.error());
        EXPECT_EQ(parsed ? *parsed : parsed.error(), c.result);
    }
}

TEST(OpenExternal, HandsTheNormalisedLinkOnOrSaysWhyNot) {
    test::TempDir dir;
    test::EnvGuard env;
    env.set("CORVANE_TEST_URL_LOG", (dir / "opened.txt").string());
    EXPECT_EQ(open_external(" https://Example.COM ").value(), "https://example.com/");
    // The refused link must leave no trace: the log read below may hold the first link only.
    EXPECT_FALSE(open_external("ftp://x"));
    std::ifstream log(dir / "opened.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    EXPECT_EQ(lines, std::vector<std::string>{"https://example.com/"});

    // No opener to start: its reason follows.
    env.unset("CORVANE_TEST_URL_LOG");
    // The directory was never created, so a search along PATH finds no xdg-open and the start
    // fails.
    env.set("PATH", (dir / "nothing-here").string());
    const auto failed = open_external("https://example.com/");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Could not open the link: Cannot start xdg-open: "))
        << failed.error();
}

}  // namespace
}  // namespace corvane::updates

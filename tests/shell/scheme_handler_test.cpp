/*
 * Checks how page addresses are answered from a table of built-in assets. Each test passes a URI
 * and a port to look_up_page_request over one shared context and inspects the result: either a
 * finished response with status and headers, or an entry still to be decompressed. No window or
 * network is involved.
 */
#include "shell/scheme_handler.hpp"

#include <string>

#include <gtest/gtest.h>

#include "corvane_shell_window_fixture_assets.hpp"

namespace corvane::shell {
namespace {

// Built on first use and shared by the tests here. A failed build makes value() throw, so the test
// that asked for it fails.
const app_context::AppContext& fixture_context() {
    static const app_context::AppContext context =
        app_context::build_context(corvane::shell_window_fixture_assets()).value();
    return context;
}

// Names are compared exactly, including case, and the first match wins. An absent header gives an
// empty string, the same as one with an empty value.
std::string header(const AssetResponse& response, const std::string& name) {
    for (const auto& [key, value] : response.headers)
        if (key == name)
            return value;
    return "";
}

TEST(SchemeHandler, AnswersOnlyThePagesOwnOriginFromTheTable) {
    struct Case {
        std::string uri;
        int status;
        std::string type;
    };
    // Escapes are decoded once: window%2Ecss finds window.css, while window%252Ecss becomes
    // window%2Ecss, which matches no entry. The last rows vary the host, port and user part, which
    // must all be refused even when the path exists.
    const Case cases[] = {
        {"corvane://localhost/index.html", 200, "text/html; charset=utf-8"},
        {"corvane://localhost/window.js?v=2#top", 200, "text/javascript; charset=utf-8"},
        {"corvane://localhost/window%2Ecss", 200, "text/css; charset=utf-8"},
        {"corvane://localhost/window%252Ecss", 404, "text/plain; charset=utf-8"},
        {"corvane://localhost/missing.js", 404, "text/plain; charset=utf-8"},
        {"corvane://localhost/index.html%00", 404, "text/plain; charset=utf-8"},
        {"corvane://localhost/Index.html", 404, "text/plain; charset=utf-8"},
        {"corvane://localhost.evil/index.html", 404, "text/plain; charset=utf-8"},
        {"corvane://localhost:8080/index.html", 404, "text/plain; charset=utf-8"},
        {"corvane://user@localhost/index.html", 404, "text/plain; charset=utf-8"},
        {"corvane://other/index.html", 404, "text/plain; charset=utf-8"},
        {"corvane://localhost", 404, "text/plain; charset=utf-8"},
    };
    for (const auto& c : cases) {
        const auto lookup = look_up_page_request(fixture_context(), c.uri, 45678);
        EXPECT_EQ(lookup.entry_to_decompress, nullptr) << c.uri;
        EXPECT_EQ(lookup.response.status, c.status) << c.uri;
        EXPECT_EQ(header(lookup.response, "Content-Type"), c.type) << c.uri;
        EXPECT_EQ(header(lookup.response, "X-Content-Type-Options"), "nosniff") << c.uri;
    }
}

TEST(SchemeHandler, PagesCarryThePolicyForTheIpcPort) {
    const auto lookup =
        look_up_page_request(fixture_context(), "corvane://localhost/csp.html", 45678);
    ASSERT_EQ(lookup.response.status, 200);
    const std::string policy = header(lookup.response, "Content-Security-Policy");
    // The semicolon after the port is part of the search, so a longer number such as 456789 would
    // not match.
    EXPECT_NE(policy.find("connect-src 'self' ipc: ws://127.0.0.1:45678;"), std::string::npos)
        << policy;
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos);
    const auto script =
        look_up_page_request(fixture_context(), "corvane://localhost/csp.js", 45678);
    EXPECT_EQ(header(script.response, "Content-Security-Policy"), "");
}

TEST(SchemeHandler, EntriesOverOneMebibyteAreLeftToBeDecompressedElsewhere) {
    const auto lookup = look_up_page_request(fixture_context(), "corvane://localhost/big.txt", 1);
    // Must be an ASSERT, because the next lines dereference the pointer.
    ASSERT_NE(lookup.entry_to_decompress, nullptr);
    EXPECT_EQ(lookup.entry_to_decompress->key, "/big.txt");
    EXPECT_GT(lookup.entry_to_decompress->size, kInlineDecompressBytes);
}

}  // namespace
}  // namespace corvane::shell

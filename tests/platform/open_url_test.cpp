/*
 * Checks which links open_url accepts and how it starts the desktop's opener. With
 * CORVANE_TEST_URL_LOG set, accepted links are appended to that file; with it unset, the xdg-open
 * found on PATH is run, here a script that records what it was given.
 */
#include "platform/open_url.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "support/env_guard.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

namespace corvane::platform {
namespace {

TEST(OpenUrl, RecordsOnlyHttpAndHttpsLinksInTheTestLog) {
    test::TempDir dir;
    test::EnvGuard env;
    const auto log = dir / "urls.log";
    env.set("CORVANE_TEST_URL_LOG", log.string());
    common::LogCapture capture;

    struct Case {
        std::string url;
        bool opened;
    };
    // Scheme case is ignored, while spaces, control bytes or a single slash after the scheme
    // refuse the link. The explicit length 11 keeps the NUL and the b after it, which a plain
    // literal would cut off at 9 characters.
    const Case cases[] = {
        {"HTTP://a.example", true},
        {"https://corvane.example/download?v=1.31.0", true},
        {"hTTpS://x", true},
        {"ftp://x", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"https://a b", false},
        {"https://a\tb", false},
        {"https://a\nb", false},
        {std::string("https://a\0b", 11), false},
        {"https://a\x7f", false},
        {" https://a", false},
        {"http:/a", false},
        {"", false},
    };
    std::string expected;
    for (const auto& c : cases) {
        const auto result = open_url(c.url);
        EXPECT_EQ(result.has_value(), c.opened) << c.url;
        if (c.opened) {
            expected += c.url + "\n";
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), "Only http and https links are opened");
        }
    }
    EXPECT_EQ(test::read_file(log), expected);
    struct stat info {};
    ASSERT_EQ(::stat(log.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The count equals the three opened links, so the eleven refused ones add no such warning.
    EXPECT_EQ(capture.count(common::LogLevel::warn, "app_lib::platform", "CORVANE_TEST_URL_LOG"),
              3u);
}

// xdg-open gets the link as its one argument, no shell, and none of our descriptors beyond 0-2
// (one opened here without close-on-exec included).
TEST(OpenUrl, StartsXdgOpenWithTheLinkAsItsOneArgument) {
    test::TempDir dir;
    test::EnvGuard env;
    env.unset("CORVANE_TEST_URL_LOG");
    const auto args = dir / "args.txt";
    const auto fds = dir / "fds.txt";
    const auto script =
        dir.write("bin/xdg-open",
                  "#!/bin/sh\n"
                  "printf 'count=%s\\narg=%s\\n' \"$#\" \"$1\" > \"" +
                      args.string() + "\"\n" + "exec " + std::string(CORVANE_TEST_CHILD) +
                      " report-fds > \"" + fds.string() + ".tmp\"\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    env.set("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);

    // Holds a command substitution, a semicolon and both kinds of quote, so a pass through a shell
    // would change or split it.
    const std::string url = "https://a.example/x?q=$(touch%20/tmp/x);a=1'\"";
    ASSERT_TRUE(open_url(url));
    const auto done = std::filesystem::path(fds.string() + ".tmp");
    // The opener may still be running when open_url returns, so this polls for a full line, up to
    // 500 x 10 ms = 5 s. The arguments are written before the exec, so they are complete by then.
    for (int i = 0; i < 500 && test::read_file(done).find('\n') == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::close(leaked);
    EXPECT_EQ(test::read_file(args), "count=1\narg=" + url + "\n");
    EXPECT_EQ(test::read_file(done), "fds=0,1,2\n");
}

}  // namespace
}  // namespace corvane::platform

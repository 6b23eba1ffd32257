/*
 * Runs write_file_replacing against real temporary folders and then inspects the disk: the
 * content, the mode bits, whether a link survived and how many entries the folder holds. The entry
 * count is what reveals a leftover temporary file, after success as well as after failure. The
 * failing write needs a process-wide file size limit, so it runs in a child process that reports
 * through stderr.
 */
#include "common/atomic_file.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace corvane::common {
namespace {

std::size_t entries_in(const std::filesystem::path& dir) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir))
        ++count;
    return count;
}

TEST(WriteFileReplacing, CreatesOwnerOnlyAndReplacesWholeContent) {
    test::TempDir dir;
    const auto target = dir / "out.json";
    ASSERT_TRUE(write_file_replacing(target, "a longer first text").has_value());
    // The second text is shorter on purpose: overwriting in place without truncating would leave
    // the tail of the first.
    ASSERT_TRUE(write_file_replacing(target, "short").has_value());
    EXPECT_EQ(test::read_file(target), "short");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // Masking with 0777 drops the file type bits, leaving read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(WriteFileReplacing, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
    test::TempDir dir;
    const auto other = dir.write("other.txt", "keep");
    const auto target = dir / "out.json";
    std::filesystem::create_symlink(other, target);
    ASSERT_TRUE(write_file_replacing(target, "new").has_value());
    // Writing through the link would have changed this file; the link itself has to give way to a
    // regular file.
    EXPECT_EQ(test::read_file(other), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(target));
    EXPECT_EQ(test::read_file(target), "new");
}

TEST(WriteFileReplacing, AMissingFolderFailsWithTheSystemText) {
    test::TempDir dir;
    const auto written = write_file_replacing(dir / "missing" / "out.json", "x");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), "No such file or directory");
}

// Files of this process may not grow past 1 KiB, so the write fails part-way; the child reports
// what the folder holds afterwards (a death test's child runs the body again in its own folder).
TEST(WriteFileReplacingDeathTest, AFailedWriteKeepsTheOldFileAndLeavesNoPartialFile) {
    // This style starts the test program afresh for the child instead of continuing from a bare
    // fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto write_too_much = [] {
        std::string outcome;
        {
            // The inner scope destroys the folder before _exit, which runs no destructors.
            test::TempDir dir;
            const auto target = dir.write("report.json", "old bytes");
            const rlimit limit{1024, 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // By default this signal ends the process. Ignored, it lets the write past 1024 bytes
            // fail with an error the function can return.
            std::signal(SIGXFSZ, SIG_IGN);
            const auto written = write_file_replacing(target, std::string(4096, 'n'));
            outcome = written ? "written" : written.error();
            outcome += "; " + test::read_file(target) + "; entries " +
                       std::to_string(entries_in(dir.path()));
        }
        // EXPECT_EXIT matches its pattern against the child's stderr, so the outcome has to be
        // printed there.
        std::fprintf(stderr, "%s\n", outcome.c_str());
        std::fflush(stderr);
        ::_exit(0);
    };
    EXPECT_EXIT(write_too_much(), ::testing::ExitedWithCode(0),
                "^File too large; old bytes; entries 1\n$");
}

}  // namespace
}  // namespace corvane::common

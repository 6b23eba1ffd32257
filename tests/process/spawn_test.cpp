#include "process/spawn.hpp"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include "test_paths.hpp"

namespace corvane::process {
namespace {

// A child whose output goes nowhere writes as much as it likes and ends normally: no pipe of ours
// fills up, and none is closed under it (a failed write would exit 99).
TEST(Spawn, DiscardedStreamsGoToTheNullDevice) {
    SpawnOptions options;
    options.discard_stdout = true;
    options.discard_stderr = true;
    auto child = spawn_child(
        Command{CORVANE_TEST_CHILD, {"out-bytes", "1000000", "err-bytes", "1000000", "exit", "7"}},
        options);
    ASSERT_TRUE(child) << child.error().text;
    EXPECT_FALSE(child->stdout_fd.valid());
    EXPECT_FALSE(child->stderr_fd.valid());
    EXPECT_FALSE(child->stdin_fd.valid());
    std::optional<std::uint32_t> code;
    while (!code) {
        auto exited = query_exit(child->pid);
        ASSERT_TRUE(exited);
        code = *exited;
        if (!code)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    reap(child->pid);
    EXPECT_EQ(*code, 7u);
}

}  // namespace
}  // namespace corvane::process

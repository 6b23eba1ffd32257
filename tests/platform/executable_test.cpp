/*
 * Checks that the executable path is absolute and that its folder is that path's parent; the test
 * binary must be named platform_tests.
 */
#include "platform/executable.hpp"

#include <gtest/gtest.h>

namespace corvane::platform {
namespace {

TEST(Executable, PathNamesThisTestProgram) {
    auto path = executable_path();
    ASSERT_TRUE(path) << path.error();
    EXPECT_TRUE(path->is_absolute());
    EXPECT_EQ(path->filename(), "platform_tests");
    auto dir = executable_dir();
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, path->parent_path());
}

}  // namespace
}  // namespace corvane::platform

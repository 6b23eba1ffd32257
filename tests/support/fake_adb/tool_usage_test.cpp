// The hand-run test tools answer an option with their usage and never take it for a folder or a
// number: nothing is written where they ran.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/piped_child.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// One run of a tool with a single option. When usage_on_stdout is false, the usage is expected on
// stderr instead.
struct ToolCase {
    const char* program;
    const char* option;
    int exit_code;
    bool usage_on_stdout;
};

// Names of the direct children only, in no fixed order, which is enough for a check that the
// folder is empty.
std::vector<std::string> entries_of(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(ToolUsage, AnOptionGetsTheUsageAndWritesNothing) {
    const ToolCase cases[] = {
        {CORVANE_SIMULATED_DEVICE_FOLDER, "--help", 0, true},
        {CORVANE_SIMULATED_DEVICE_FOLDER, "-h", 0, true},
        {CORVANE_SIMULATED_DEVICE_FOLDER, "--folder", 2, false},
        {CORVANE_FAKE_ADB_TRY_DEVICE, "--help", 0, true},
        {CORVANE_FAKE_ADB_TRY_DEVICE, "--force", 2, false},
        {CORVANE_H264_CLIP_TOOL, "--help", 0, true},
    };
    for (const ToolCase& tool : cases) {
        SCOPED_TRACE(std::string(tool.program) + " " + tool.option);
        TempDir where;
        PipedChildOptions options;
        options.working_dir = where.path();
        // Kept beside the working folder, as in /tmp/x.err for /tmp/x, because a file inside it
        // would fail the emptiness check below.
        options.stderr_file =
            where.path().parent_path() / (where.path().filename().string() + ".err");
        PipedChild child(tool.program, {tool.program, tool.option}, options);
        // Output is drained before the exit is awaited, so the child can't block on a full pipe.
        const std::string out = child.read_all(30s);
        EXPECT_EQ(child.wait_exit(30s), tool.exit_code);
        // Checks both ways: stdout must start with the usage when it is expected there and must
        // not when it isn't.
        EXPECT_EQ(out.rfind("usage: ", 0) == 0, tool.usage_on_stdout) << out;
        if (!tool.usage_on_stdout) {
            EXPECT_NE(read_file(*options.stderr_file).find("usage: "), std::string::npos);
        }
        // Outside the working folder, so it is removed separately.
        std::filesystem::remove(*options.stderr_file);
        EXPECT_TRUE(entries_of(where.path()).empty());
    }
}

}  // namespace
}  // namespace corvane::test

/*
 * Checks that init_onnx_runtime settles on one outcome per process, success or failure, and gives
 * it to later and concurrent callers whatever folder they pass. Because the first call decides for
 * the whole process, the cases that call it directly do so inside EXPECT_EXIT, and the parent
 * judges the child by its stderr text and exit code. describe turns an outcome into text, and
 * report_and_exit carries that text and a yes-or-no verdict across the process boundary.
 */
#include "model/ort_runtime.hpp"

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "model/test_runtime.hpp"
#include "support/env_guard.hpp"
#include "support/model_folders.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

namespace corvane::model {
namespace {

namespace fs = std::filesystem;

// Each case that needs a fresh process outcome runs in a forked child, re-executed from the start
// so the child's runtime state is its own.
class OrtRuntimeOnce : public ::testing::Test {
protected:
    // googletest restores its flags after each test, so the style has to be set again for every
    // case.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    fs::path good_folder() const { return test::onnx_runtime_library().parent_path(); }

    test::TempDir dir_;
};

// Prints what a child saw on stderr, where EXPECT_EXIT matches it, and exits 0 when `same` holds.
[[noreturn]] void report_and_exit(const std::string& seen, bool same) {
    std::fprintf(stderr, "%s\n", seen.c_str());
    std::fflush(stderr);
    // _Exit runs no destructors or atexit handlers and need not flush streams, hence the flush
    // before it. A false verdict becomes exit code 1, which fails ExitedWithCode(0) even when the
    // text matches.
    std::_Exit(same ? 0 : 1);
}

// The brackets let a pattern pin down both ends of the error text.
std::string describe(const common::Result<const OrtRuntime*>& outcome) {
    return outcome ? "runtime " + outcome.value()->version : "error [" + outcome.error() + "]";
}

TEST_F(OrtRuntimeOnce, GoodFolderGivesTheEnvironmentOfTheFetchedRuntime) {
    const OrtRuntime* runtime = testing::shared_test_runtime();
    ASSERT_NE(runtime, nullptr);
    EXPECT_NE(runtime->api, nullptr);
    EXPECT_NE(runtime->env, nullptr);
    EXPECT_EQ(runtime->version, "1.30.0");
}

// The second folder would load on its own, so getting the first error again shows that a failure
// is kept and not retried. The empty folder is created first, so that what fails is opening the
// library inside it.
TEST_F(OrtRuntimeOnce, FirstFailureIsRepeatedForAGoodFolder) {
    const fs::path missing = dir_.path() / "empty";
    fs::create_directories(missing);
    EXPECT_EXIT(
        {
            auto first = init_onnx_runtime(missing);
            auto second = init_onnx_runtime(good_folder());
            report_and_exit(describe(first) + " then " + describe(second),
                            !first && !second && first.error() == second.error());
        },
        ::testing::ExitedWithCode(0),
        "error \\[.*empty/libonnxruntime.so.1: cannot open shared object file.*\\] then error");
}

// Equal versions alone could come from two loads; the pointer comparison shows that both calls
// return the same object.
TEST_F(OrtRuntimeOnce, FirstSuccessIsKeptForAFolderWithoutTheLibrary) {
    const fs::path missing = dir_.path() / "empty";
    EXPECT_EXIT(
        {
            auto first = init_onnx_runtime(good_folder());
            auto second = init_onnx_runtime(missing);
            report_and_exit(describe(first) + " then " + describe(second),
                            first && second && first.value() == second.value());
        },
        ::testing::ExitedWithCode(0), "runtime 1.30.0 then runtime 1.30.0");
}

// Even callers pass the good folder and odd ones the missing folder, so either outcome may win the
// race. The pattern therefore accepts any text after "all ", and the verdict rests on the exit
// code.
TEST_F(OrtRuntimeOnce, ConcurrentFirstCallersAllGetTheOneOutcome) {
    const fs::path missing = dir_.path() / "empty";
    EXPECT_EXIT(
        {
            constexpr int callers = 8;
            std::barrier start(callers);
            std::vector<common::Result<const OrtRuntime*>> outcomes(callers,
                                                                    common::fail("not run"));
            std::vector<std::thread> threads;
            for (int i = 0; i < callers; ++i) {
                // i is captured by value because the loop changes it while threads run. Each
                // thread writes its own element of a vector that is never resized, so no lock is
                // needed.
                threads.emplace_back([&, i] {
                    start.arrive_and_wait();
                    outcomes[i] = init_onnx_runtime(i % 2 == 0 ? good_folder() : missing);
                });
            }
            for (auto& thread : threads)
                thread.join();
            bool same = true;
            for (const auto& outcome : outcomes) {
                // The pointers are compared only when the outcome holds a value; for errors, equal
                // text has to do.
                same = same && outcome.has_value() == outcomes[0].has_value() &&
                       describe(outcome) == describe(outcomes[0]) &&
                       (!outcome || outcome.value() == outcomes[0].value());
            }
            report_and_exit("all " + describe(outcomes[0]), same);
        },
        ::testing::ExitedWithCode(0), "all ");
}

TEST_F(OrtRuntimeOnce, LoadFailuresGiveTheLoadersOrTheRuntimesText) {
    struct Case {
        std::string name;
        fs::path library;
        std::string fake_mode;
        std::string expected;  // a regular expression over the child's report
    };
    // The file is longer than an ELF header, so the loader gets as far as checking the magic bytes
    // instead of reporting a file that is too short.
    const fs::path not_a_library = dir_.write("garbage.so", std::string(256, 'x'));
    // The cases fail at successively later points: reading the file, finding the entry symbol,
    // getting the API table, and creating the environment.
    const std::vector<Case> cases = {
        {"not a shared object", not_a_library, "", "error \\[.*invalid ELF header.*\\]"},
        {"a library without the C API", "/lib/x86_64-linux-gnu/libz.so.1", "",
         "error \\[.*undefined symbol: OrtGetApiBase.*\\]"},
        {"no table for the asked version", FAKE_ONNXRUNTIME_LIBRARY, "no_api",
         "error \\[ONNX Runtime 0.0.7-fake does not provide C API version 1\\]"},
        {"environment refused", FAKE_ONNXRUNTIME_LIBRARY, "",
         "error \\[fake env refused corvane\\]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir_.path() / c.name;
        fs::create_directories(folder);
        // The link gives each library the file name that init_onnx_runtime looks for.
        // create_symlink throws if the link already exists, so case names must differ.
        fs::create_symlink(c.library, folder / "libonnxruntime.so.1");
        test::EnvGuard env;
        env.set("FAKE_ORT_MODE", c.fake_mode);
        // There is one outcome and nothing to compare it with, so the verdict is fixed at true. An
        // unexpected success is still caught, because its text starts with "runtime" and not
        // "error".
        EXPECT_EXIT(report_and_exit(describe(init_onnx_runtime(folder)), true),
                    ::testing::ExitedWithCode(0), c.expected);
    }
}

}  // namespace
}  // namespace corvane::model

// The floor of every device query and capture: one child start plus the exit poll; and a
// screenshot's worth of output through the reader threads.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <benchmark/benchmark.h>

#include "process/run_with_timeout.hpp"
#include "test_paths.hpp"

namespace {

using namespace std::chrono_literals;
using corvane::process::Command;
using corvane::process::run_with_timeout;

void run_or_skip(benchmark::State& state, const Command& command, std::size_t expected_bytes) {
    for (auto _ : state) {
        auto result = run_with_timeout(command, std::nullopt, 30s);
        if (!result || result->stdout.size() != expected_bytes) {
            state.SkipWithError(result ? "short output" : result.error().text.c_str());
            return;
        }
        benchmark::DoNotOptimize(result->stdout.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * expected_bytes));
}

void BM_ChildThatExitsAtOnce(benchmark::State& state) {
    run_or_skip(state, Command{CORVANE_TEST_CHILD, {}}, 0);
    state.SetLabel("vs BM_Ref_PosixSpawnWaitpid");
}
BENCHMARK(BM_ChildThatExitsAtOnce)->Unit(benchmark::kMillisecond);

// The floor of any child start: the same child with no pipes, no threads and no deadline.
void BM_Ref_PosixSpawnWaitpid(benchmark::State& state) {
    std::string program = CORVANE_TEST_CHILD;
    char* argv[] = {program.data(), nullptr};
    for (auto _ : state) {
        pid_t pid = -1;
        if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("posix_spawn failed");
            return;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(BM_Ref_PosixSpawnWaitpid)->Unit(benchmark::kMillisecond);

void BM_EightMegabytesOfStdout(benchmark::State& state) {
    run_or_skip(state, Command{CORVANE_TEST_CHILD, {"out-bytes", "8000000"}}, 8'000'000);
}
BENCHMARK(BM_EightMegabytesOfStdout)->Unit(benchmark::kMillisecond);

}  // namespace

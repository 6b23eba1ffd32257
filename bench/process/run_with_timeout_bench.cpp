// The floor of every device query and capture: one child start plus the exit poll; and a
// screenshot's worth of output through the reader threads.

#include <chrono>

#include <benchmark/benchmark.h>

#include "process/run_with_timeout.hpp"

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
}
BENCHMARK(BM_ChildThatExitsAtOnce)->Unit(benchmark::kMillisecond);

void BM_EightMegabytesOfStdout(benchmark::State& state) {
    run_or_skip(state, Command{CORVANE_TEST_CHILD, {"out-bytes", "8000000"}}, 8'000'000);
}
BENCHMARK(BM_EightMegabytesOfStdout)->Unit(benchmark::kMillisecond);

}  // namespace

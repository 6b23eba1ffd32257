// Many large calls on one page connection (measured, not asserted): the bridge's server in a child
// process of its own (shell_bench_server), one 4 MiB echo call, then 100 of them sent as fast as
// the socket takes them while the replies are read. Counters: the peak resident memory each adds
// to the idle server, and their ratio (the bound on calls in flight keeps it from growing with the
// number of calls).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "json/value.hpp"
#include "process/spawn.hpp"
#include "support/shell/ipc_test_client.hpp"
#include "test_paths.hpp"

namespace {

using namespace corvane;

constexpr std::size_t kPayload = 4 << 20;

// The server's one JSON ready line.
std::string read_line(int fd) {
    std::string line;
    char byte = 0;
    while (::read(fd, &byte, 1) == 1 && byte != '\n')
        line += byte;
    return line;
}

// Sends `count` echo calls of kPayload bytes from their own thread and reads every reply.
bool run_calls(shell_test::RawPage& page, std::uint64_t first_id, std::size_t count) {
    const std::string pad(kPayload, 'x');
    std::thread writer([&] {
        for (std::size_t n = 0; n < count; ++n)
            if (!page.send_text(fmt::format(R"({{"id":{},"invoke":"echo","args":{{"pad":"{}"}}}})",
                                            first_id + n, pad)))
                return;
    });
    std::size_t replies = 0;
    while (replies < count && page.read_text())
        ++replies;
    writer.join();
    return replies == count;
}

void BM_IpcHundredLargeCallsPeakMemory(benchmark::State& state) {
    process::Command command{CORVANE_SHELL_BENCH_SERVER, {}};
    auto child = process::spawn_child(
        command,
        process::SpawnOptions{.with_input = true, .discard_stdout = false, .discard_stderr = true});
    if (!child) {
        state.SkipWithError("could not start shell_bench_server");
        return;
    }
    const int pid = child->pid;
    const auto ready = json::parse_json_value(read_line(child->stdout_fd.get()));
    if (!ready) {
        state.SkipWithError("shell_bench_server printed no ready line");
        process::kill_group(pid);
        process::reap(pid);
        return;
    }
    shell_test::RawPage page((*ready)["port"].get<std::uint16_t>(),
                             (*ready)["secret"].get<std::string>());
    double one_call = 0, hundred_calls = 0;
    std::uint64_t id = 1;
    for (auto _ : state) {
        state.PauseTiming();
        shell_test::reset_peak_resident(pid);
        const double idle = static_cast<double>(shell_test::peak_resident_bytes(pid));
        run_calls(page, id, 1);
        id += 1;
        one_call = static_cast<double>(shell_test::peak_resident_bytes(pid)) - idle;
        shell_test::reset_peak_resident(pid);
        const double before = static_cast<double>(shell_test::peak_resident_bytes(pid));
        state.ResumeTiming();
        if (!run_calls(page, id, 100))
            state.SkipWithError("a call went unanswered");
        id += 100;
        state.PauseTiming();
        hundred_calls = static_cast<double>(shell_test::peak_resident_bytes(pid)) - before;
        state.ResumeTiming();
    }
    state.counters["call_MiB"] = static_cast<double>(kPayload) / (1 << 20);
    state.counters["one_call_peak_MiB"] = one_call / (1 << 20);
    state.counters["hundred_calls_peak_MiB"] = hundred_calls / (1 << 20);
    state.counters["hundred_vs_one"] = one_call > 0 ? hundred_calls / one_call : 0;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 100 * kPayload));
    child->stdin_fd = process::UniqueFd();
    process::kill_group(pid);
    process::reap(pid);
}
BENCHMARK(BM_IpcHundredLargeCallsPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

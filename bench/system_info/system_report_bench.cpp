// The system report and the memory sample that the health sampling takes every 300 s, each beside
// the bare reads of the files it rests on.

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "system_info/system_report.hpp"

namespace {

// Reads to the end in 16 KiB steps and returns only the byte count, so the references pay for the
// system calls and the copies but keep no text. A file that does not open counts as 0 bytes and
// the benchmark goes on.
std::size_t read_all(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buffer[16 * 1024];
    std::size_t total = 0;
    // Files under /proc show a size of 0, so the end is known only when read returns 0; an error
    // (-1) ends the loop too, keeping the total so far.
    for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;)
        total += static_cast<std::size_t>(count);
    ::close(fd);
    return total;
}

void BM_SystemInfoReport(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::system_info::system_info_report());
    state.SetLabel("vs BM_Ref_ReadReportFiles");
}
BENCHMARK(BM_SystemInfoReport)->Unit(benchmark::kMicrosecond);

// The files the report reads, read and dropped.
void BM_Ref_ReadReportFiles(benchmark::State& state) {
    for (auto _ : state) {
        // The kernel makes the /proc text anew for each open and read, so every iteration pays for
        // that work as well.
        std::size_t total = read_all("/etc/os-release") + read_all("/proc/cpuinfo") +
                            read_all("/proc/meminfo") + read_all("/proc/self/status") +
                            read_all("/proc/stat") + read_all("/proc/self/stat");
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_Ref_ReadReportFiles)->Unit(benchmark::kMicrosecond);

void BM_ProcessMemorySample(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::system_info::process_memory_sample());
    state.SetLabel("vs BM_Ref_ReadSampleFiles");
}
BENCHMARK(BM_ProcessMemorySample)->Unit(benchmark::kMicrosecond);

void BM_Ref_ReadSampleFiles(benchmark::State& state) {
    for (auto _ : state) {
        // The report's list without os-release, cpuinfo and meminfo.
        std::size_t total =
            read_all("/proc/self/status") + read_all("/proc/stat") + read_all("/proc/self/stat");
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_Ref_ReadSampleFiles)->Unit(benchmark::kMicrosecond);

}  // namespace

// One INFO record through the file logger (formatted, written and flushed), and the write that
// crosses the size limit and starts the file again, each beside a bare write of the same bytes.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "common/log.hpp"
#include "lib/file_logger.hpp"

namespace {

namespace fs = std::filesystem;

// A line of the file's length for "[YYYY-MM-DD][HH:MM:SS][app_lib][INFO] " plus the message and LF.
const std::string message(120, 'm');
constexpr std::size_t line_bytes = 38 + 120 + 1;

fs::path scratch_folder(const char* name) {
    const char* base = std::getenv("TMPDIR");
    fs::path folder = fs::path(base != nullptr ? base : "/tmp") / "corvane-bench" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

void BM_FileLoggerInfoLine(benchmark::State& state) {
    const fs::path folder = scratch_folder("info-line");
    if (!corvane::lib::install_file_logger({corvane::common::LogLevel::info, folder})) {
        state.SkipWithError("cannot install the file logger");
        return;
    }
    const auto log = corvane::common::logger("app_lib");
    for (auto _ : state)
        log->info("{}", message);
    corvane::lib::remove_file_logger_for_test();
    fs::remove_all(folder);
    state.SetLabel("vs BM_Ref_WriteLine");
}
BENCHMARK(BM_FileLoggerInfoLine);

// The same bytes appended with write(2), which is what the flushed sink ends in.
void BM_Ref_WriteLine(benchmark::State& state) {
    const fs::path folder = scratch_folder("write-line");
    const int fd = ::open((folder / "plain.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const std::string line = std::string(38, '[') + message + "\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
    ::close(fd);
    fs::remove_all(folder);
}
BENCHMARK(BM_Ref_WriteLine);

// A limit below two lines: every record after the first crosses it.
void BM_FileLoggerWriteCrossingTheLimit(benchmark::State& state) {
    const fs::path folder = scratch_folder("crossing");
    if (!corvane::lib::install_file_logger(
            {corvane::common::LogLevel::info, folder, line_bytes + line_bytes / 2})) {
        state.SkipWithError("cannot install the file logger");
        return;
    }
    const auto log = corvane::common::logger("app_lib");
    log->info("{}", message);
    for (auto _ : state)
        log->info("{}", message);
    corvane::lib::remove_file_logger_for_test();
    fs::remove_all(folder);
    state.SetLabel("vs BM_Ref_TruncateAndWrite");
}
BENCHMARK(BM_FileLoggerWriteCrossingTheLimit);

// Starting a file again by hand: open with truncation, write, close.
void BM_Ref_TruncateAndWrite(benchmark::State& state) {
    const fs::path folder = scratch_folder("truncate");
    const fs::path file = folder / "plain.log";
    const std::string line = std::string(38, '[') + message + "\n";
    for (auto _ : state) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
        ::close(fd);
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_Ref_TruncateAndWrite);

}  // namespace

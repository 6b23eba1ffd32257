// Backups of large stores (measured, not asserted): the file export_database_to_file writes
// (make_backup_text and write_backup_file) and import_backup_file reading it back into the store,
// at 10^5 and 10^6 claims. Each reports its time, the file's size and the peak resident memory it
// adds, in the same run. Goals: the added peak at most 3 x the file's size, and the 10^6 run at
// most 12 x the time of the 10^5 run.

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "commands/backup_file.hpp"
#include "common/clock.hpp"
#include "db/database.hpp"
#include "support/game_profile/idle_profile_service.hpp"

namespace {

namespace fs = std::filesystem;

// Resident and peak resident bytes of this process (VmRSS, VmHWM).
std::pair<double, double> resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    double rss = 0, hwm = 0;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            rss = std::stod(line.substr(6)) * 1024;
        if (line.rfind("VmHWM:", 0) == 0)
            hwm = std::stod(line.substr(6)) * 1024;
    }
    return {rss, hwm};
}

// Lets VmHWM start again from the current resident size.
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A store file of `claims` claims of the kinds the automations write, and a few settings.
struct BenchStore {
    explicit BenchStore(std::int64_t claims)
        : folder(fs::temp_directory_path() /
                 fmt::format("corvane-backup-bench-{}-{}", ::getpid(), claims)) {
        fs::create_directories(folder);
        auto opened = corvane::db::open_database((folder / "store.sqlite").string(),
                                                 std::make_shared<corvane::common::FakeClock>());
        if (!opened)
            throw std::runtime_error(opened.error());
        database = *opened;
        (void)database->run_holding_lock([&](sqlite3* connection) {
            const std::string fill = fmt::format(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
                "INSERT INTO claims (timestamp, automation_name, gem_type, template, x, y, "
                "confidence, dry_run, gem_amount) SELECT strftime('%Y-%m-%dT%H:%M:%S', "
                "1700000000 + i * 7, 'unixepoch') || '.000000Z', CASE i % 3 WHEN 0 THEN "
                "'moving_gem' WHEN 1 THEN 'daily_gems' ELSE 'static_gem' END, 'gem', "
                "'claim_button', i % 1080, i % 2400, 0.5 + (i % 50) / 100.0, 0, "
                "CASE WHEN i % 3 = 1 THEN 5 ELSE 2 END FROM n; "
                "INSERT INTO settings (key, value_json) VALUES ('adb_device', "
                "'\"127.0.0.1:5555\"'), ('poll_interval', '1.0'), ('dry_run', 'false');",
                claims);
            sqlite3_exec(connection, fill.c_str(), nullptr, nullptr, nullptr);
        });
    }
    ~BenchStore() {
        database.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    fs::path folder;
    std::shared_ptr<corvane::db::Database> database;
};

void report(benchmark::State& state, double file_bytes, double added_peak) {
    state.counters["file_MiB"] = file_bytes / (1 << 20);
    state.counters["added_peak_MiB"] = added_peak / (1 << 20);
    state.counters["peak_per_file"] = added_peak / file_bytes;
}

void BM_ExportBackupFile(benchmark::State& state) {
    BenchStore store(state.range(0));
    const fs::path file = store.folder / "backup.json";
    double added_peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        reset_peak();
        const double before = resident_bytes().first;
        state.ResumeTiming();
        {
            auto text = corvane::commands::make_backup_text(*store.database);
            if (!text) {
                state.SkipWithError(text.error().c_str());
                break;
            }
            if (auto written = corvane::commands::write_backup_file(file, *text); !written) {
                state.SkipWithError(written.error().c_str());
                break;
            }
        }
        state.PauseTiming();
        added_peak = std::max(added_peak, resident_bytes().second - before);
        state.ResumeTiming();
    }
    report(state, static_cast<double>(fs::file_size(file)), added_peak);
}
BENCHMARK(BM_ExportBackupFile)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_ImportBackupFile(benchmark::State& state) {
    BenchStore store(state.range(0));
    const fs::path file = store.folder / "backup.json";
    {
        auto text = corvane::commands::make_backup_text(*store.database);
        if (!text || !corvane::commands::write_backup_file(file, *text)) {
            state.SkipWithError("could not write the backup to import");
            return;
        }
    }
    // The import resets the profile service; an idle one takes the reset without a worker.
    const auto profiles = corvane::test::idle_profile_service(store.database, store.folder);
    double added_peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        reset_peak();
        const double before = resident_bytes().first;
        state.ResumeTiming();
        auto imported = corvane::commands::import_backup_file(file, *store.database, *profiles);
        if (!imported) {
            state.SkipWithError(imported.error().c_str());
            break;
        }
        state.PauseTiming();
        added_peak = std::max(added_peak, resident_bytes().second - before);
        state.ResumeTiming();
    }
    report(state, static_cast<double>(fs::file_size(file)), added_peak);
}
BENCHMARK(BM_ImportBackupFile)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

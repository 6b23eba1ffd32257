// 1,000 claims, each with the record that proves it, on one WAL database file: in one transaction
// (insert_claim_with_setting) against insert_claim followed by set_setting, two commits. The ratio
// of the first to the second is meant to stay at most 1.0.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "db/claims.hpp"
#include "db/database.hpp"
#include "db/settings.hpp"
#include "json/value.hpp"

namespace {

using namespace corvane;

// Claims stored per pass of the timed loop. Both benchmarks also use it to scale their item count,
// so 3 iterations report 3,000 items and the rate reads as claims per second.
constexpr int claims_per_run = 1000;

// A fresh database file in a folder of its own, removed with it.
class BenchFile {
public:
    BenchFile() {
        // The process id keeps parallel runs apart and the counter keeps files within one process
        // apart: in process 4242 the first folder ends in 4242-0, the next in 4242-1.
        static std::atomic<int> count{0};
        folder_ =
            std::filesystem::temp_directory_path() /
            ("corvane-db-bench-" + std::to_string(::getpid()) + "-" + std::to_string(count++));
        std::filesystem::create_directories(folder_);
        auto opened = db::open_database(folder_ / "vantor.db", common::system_clock());
        if (!opened)
            throw std::runtime_error(opened.error());
        database = *opened;
    }
    ~BenchFile() {
        // Members outlive the destructor's body, so without this reset the object would still hold
        // the database while its folder is removed.
        database.reset();
        // Passing an error code keeps a failed removal from throwing out of the destructor, which
        // would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // A copy would share the folder, and the first one destroyed would delete it under the other.
    BenchFile(const BenchFile&) = delete;
    BenchFile& operator=(const BenchFile&) = delete;

    std::shared_ptr<db::Database> database;

private:
    std::filesystem::path folder_;
};

// Parsed on first use and then shared, so later claims pay nothing for it. The result is
// dereferenced unchecked, so the literal must stay valid JSON.
const json::Value& claim_event() {
    static const json::Value event =
        *json::parse_json_value(R"({"automation":"claim_daily_gems","dry_run":false,)"
                                R"("event":"claim","gem_amount":60,"gem_type":"daily_gems",)"
                                R"("template":"daily_free_offer.png"})");
    return event;
}

const json::Value& proof() {
    static const json::Value value = *json::parse_json_value(
        R"({"checkpoint":"consumed","gem_amount":60,"intent_at":1788000000,)"
        R"("next_available_at":1788086400})");
    return value;
}

constexpr const char* proof_key = "automation.claim_daily_gems.progress.SIM123";

void BM_ClaimWithSettingInOneTransaction(benchmark::State& state) {
    // Created outside the timed loop, so opening the database is not measured and every iteration
    // continues on the same file.
    BenchFile file;
    for (auto _ : state) {
        for (int i = 0; i < claims_per_run; ++i) {
            auto stored =
                db::insert_claim_with_setting(*file.database, claim_event(), proof_key, proof());
            if (!stored)
                state.SkipWithError(stored.error().c_str());
            benchmark::DoNotOptimize(stored);
        }
    }
    state.SetItemsProcessed(state.iterations() * claims_per_run);
}
BENCHMARK(BM_ClaimWithSettingInOneTransaction)->Unit(benchmark::kMillisecond);

void BM_ClaimThenSettingInTwoCommits(benchmark::State& state) {
    BenchFile file;
    for (auto _ : state) {
        for (int i = 0; i < claims_per_run; ++i) {
            auto stored = db::insert_claim(*file.database, claim_event());
            if (!stored)
                state.SkipWithError(stored.error().c_str());
            // Uses the same event, key and proof as the one-transaction benchmark, so the two
            // differ only in how the writes are grouped.
            auto written = db::set_setting(*file.database, proof_key, proof());
            if (!written)
                state.SkipWithError(written.error().c_str());
            benchmark::DoNotOptimize(stored);
        }
    }
    state.SetItemsProcessed(state.iterations() * claims_per_run);
}
BENCHMARK(BM_ClaimThenSettingInTwoCommits)->Unit(benchmark::kMillisecond);

}  // namespace

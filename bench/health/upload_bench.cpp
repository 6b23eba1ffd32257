// The health upload's batching of 60 pending reports of about 1 KB each (every report encoded to
// measure it, the bodies joined from those texts), beside encoding the same 60 reports once each.

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "health/stored_days.hpp"
#include "health/upload/upload_outcome.hpp"
#include "json/value.hpp"

namespace {

using namespace corvane;
using namespace std::chrono;

// A report shaped like a day's: nested objects of counts, texts and a few nulls, about 1 KB.
json::Value day_report(int n) {
    json::Value report = json::Value::object();
    report["app"] = "1.31.0+0";
    // The number wraps after 28 so that it stays a two-digit day: n = 27 gives 2026-03-28 and n =
    // 28 gives 2026-03-01 again.
    report["day"] = fmt::format("2026-03-{:02}", n % 28 + 1);
    report["install_id"] = "6f1d2c3b-4a59-4e7d-8c21-0b9e8f7a6d5c";
    report["os"] = "Debian GNU/Linux 12 (bookworm)";
    report["schema"] = 1;
    json::Value automations = json::Value::object();
    for (int a = 0; a < 8; ++a) {
        // Counts follow from the report and the automation, so the encoded texts differ: n = 2 and
        // a = 3 give 17 actions, 25 events, 1 failed and 5 ok.
        automations[fmt::format("automation_{}", a)] = {
            {"actions", n * 7 + a}, {"actions_failed", a % 3},
            {"events", n * 11 + a}, {"failed", a % 2},
            {"ok", n + a},          {"recovered", 0}};
    }
    report["automations"] = automations;
    report["device"] = {{"adb_drops", n % 5}, {"capture_p50_ms", 41}, {"capture_p95_ms", 97},
                        {"dpi", 420},         {"kind", "phone"},      {"screen", "1080x2400"},
                        {"ui_scale", 2.625}};
    report["memory_mib"] = {
        {"longest_uptime_s", 86400 - n}, {"private_peak", 412}, {"private_start", {180, 176, 190}}};
    report["earned"] = nullptr;
    return report;
}

const std::vector<health::HealthDayRecord>& pending_reports() {
    // Built on the first call and kept for the run. Both benchmarks call this before their timed
    // loops, so building the reports is never timed and both work on the same records.
    static const std::vector<health::HealthDayRecord> pending = [] {
        std::vector<health::HealthDayRecord> records;
        // Calendar arithmetic carries the record's own day over the month's end: n = 59 gives
        // 2026-04-29.
        for (int n = 0; n < 60; ++n)
            records.push_back(
                {day_report(n), common::Day{sys_days{year{2026} / 3 / 1} + days{n}}, false});
        return records;
    }();
    return pending;
}

void BM_BuildBatch(benchmark::State& state) {
    const auto& pending = pending_reports();
    for (auto _ : state) {
        // Only a view over the shared records, so shrinking it copies no report and each iteration
        // starts again from all 60.
        std::span<const health::HealthDayRecord> rest(pending);
        while (!rest.empty()) {
            auto batch = health::upload::build_batch(rest);
            // The next batch starts after the reports this one took. The loop ends only because a
            // batch of a non-empty rest consumes at least one; a count of 0 would repeat the same
            // batch for ever.
            rest = rest.subspan(batch.consumed);
            benchmark::DoNotOptimize(batch.body.data());
        }
    }
    state.SetLabel("vs BM_Ref_EncodeReports");
}
BENCHMARK(BM_BuildBatch)->Unit(benchmark::kMicrosecond);

void BM_Ref_EncodeReports(benchmark::State& state) {
    const auto& pending = pending_reports();
    for (auto _ : state) {
        for (const auto& record : pending) {
            std::string text = json::to_compact_text(record.report);
            benchmark::DoNotOptimize(text.data());
        }
    }
}
BENCHMARK(BM_Ref_EncodeReports)->Unit(benchmark::kMicrosecond);

}  // namespace

// The health record's per-capture work, its recorders and its stored form, each beside the bare
// operation it rests on: the bucket of a duration against the logarithm alone, writing and reading
// the full record against dumping and parsing the same text as a plain JSON value.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "health/counts.hpp"
#include "health/full_record.hpp"
#include "health/health_counters.hpp"
#include "health/latency_histogram.hpp"
#include "json/value.hpp"

namespace {

using namespace corvane;

// Durations spread over the buckets the capture path sees, so no branch is learnt by heart.
double duration_at(std::uint64_t i) {
    return static_cast<double>((i * 2654435761u) % 4000) * 0.25;
}

void BM_AddDuration(benchmark::State& state) {
    health::LatencyHistogram histogram = health::new_latency_histogram();
    std::uint64_t i = 0;
    for (auto _ : state) {
        health::add_duration(histogram, duration_at(i++));
        benchmark::DoNotOptimize(histogram.data());
    }
    state.SetLabel("vs BM_Ref_LogBucket");
}
BENCHMARK(BM_AddDuration);

// The bare bucket: the logarithm over ln 1.25, rounded and clamped, counted.
void BM_Ref_LogBucket(benchmark::State& state) {
    std::uint32_t buckets[64] = {};
    std::uint64_t i = 0;
    for (auto _ : state) {
        const double x = std::round(std::log(duration_at(i++) + 1.0) / 0.22314355131420976);
        const auto bucket = static_cast<std::size_t>(x < 63.0 ? x : 63.0);
        ++buckets[bucket];
        benchmark::DoNotOptimize(buckets);
    }
}
BENCHMARK(BM_Ref_LogBucket);

const health::Counts& full_record() {
    static const health::Counts counts = test::full_health_record();
    return counts;
}

const std::string& full_text() {
    static const std::string text = health::write_counts_text(full_record());
    return text;
}

void BM_WriteCountsText(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(health::write_counts_text(full_record()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * full_text().size()));
    state.SetLabel("vs BM_Ref_DumpValue");
}
BENCHMARK(BM_WriteCountsText)->Unit(benchmark::kMicrosecond);

// The same text's value dumped by the project's compact writer.
void BM_Ref_DumpValue(benchmark::State& state) {
    const json::Value value = json::parse_json_value(full_text()).value();
    for (auto _ : state)
        benchmark::DoNotOptimize(json::to_compact_text(value));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * full_text().size()));
}
BENCHMARK(BM_Ref_DumpValue)->Unit(benchmark::kMicrosecond);

void BM_ReadCountsText(benchmark::State& state) {
    for (auto _ : state) {
        auto read = health::read_counts_text(full_text());
        if (!read) {
            state.SkipWithError(read.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(*read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * full_text().size()));
    state.SetLabel("vs BM_Ref_ParseValue");
}
BENCHMARK(BM_ReadCountsText)->Unit(benchmark::kMicrosecond);

void BM_Ref_ParseValue(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(json::parse_json_value(full_text()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * full_text().size()));
}
BENCHMARK(BM_Ref_ParseValue)->Unit(benchmark::kMicrosecond);

// The recorders on the capture and recognition paths, alone and from 8 threads at once, beside a
// bare relaxed increment of one counter (shared by the threads in the threaded runs). No store is
// registered, so no call writes; the day is looked up in its cached span.
health::HealthCounters& bench_counters() {
    static const auto counters = std::make_shared<health::HealthCounters>();
    return *counters;
}

void BM_RecordCaptureTime(benchmark::State& state) {
    health::HealthCounters& counters = bench_counters();
    for (auto _ : state)
        counters.record_capture_time(10.0);
    state.SetLabel(state.threads() > 1 ? "vs BM_Ref_AtomicIncrement/threads:8"
                                       : "vs BM_Ref_AtomicIncrement");
}
BENCHMARK(BM_RecordCaptureTime);
BENCHMARK(BM_RecordCaptureTime)->Threads(8);

void BM_RecordAutomationEvent(benchmark::State& state) {
    health::HealthCounters& counters = bench_counters();
    const json::Value event =
        json::parse_json_value(R"({"event":"claim","automation":"a"})").value();
    for (auto _ : state)
        counters.record_automation_event(event);
    state.SetLabel(state.threads() > 1 ? "vs BM_Ref_AtomicIncrement/threads:8"
                                       : "vs BM_Ref_AtomicIncrement");
}
BENCHMARK(BM_RecordAutomationEvent);
BENCHMARK(BM_RecordAutomationEvent)->Threads(8);

std::atomic<std::uint64_t> shared_count{0};

void BM_Ref_AtomicIncrement(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(shared_count.fetch_add(1, std::memory_order_relaxed));
}
BENCHMARK(BM_Ref_AtomicIncrement);
BENCHMARK(BM_Ref_AtomicIncrement)->Threads(8);

}  // namespace

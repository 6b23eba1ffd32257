// Reading the daily missions' stored record against parsing its text into a json::Value: the
// record reader's cost on a weekly intent over the parse that always comes before it.

#include <string>

#include <benchmark/benchmark.h>

#include "automations/claims/missions_progress.hpp"

namespace {

using namespace corvane;

const std::string weekly_text =
    R"({"intent_at":1767225600,"pending":{"kind":"weekly","milestone":10,"skip_sent":false}})";

void BM_MissionsProgressFromValue(benchmark::State& state) {
    const json::Value value = json::parse_json_value(weekly_text).value();
    for (auto _ : state)
        benchmark::DoNotOptimize(automations::missions_progress_from_value(value));
}
BENCHMARK(BM_MissionsProgressFromValue);

void BM_ParseWeeklyRecordText(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(json::parse_json_value(weekly_text));
}
BENCHMARK(BM_ParseWeeklyRecordText);

}  // namespace

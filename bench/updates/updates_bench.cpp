// Reading a realistic 4 KB update manifest into its records, beside parsing the same text as a
// plain JSON value.

#include <fstream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "json/value.hpp"
#include "test_paths.hpp"
#include "updates/manifest.hpp"

namespace {

using namespace corvane;

// The file is read once, on the first call, and the string lives until the process ends, so the
// returned reference stays valid. Both benchmarks call this before their loops, which keeps the
// file read out of the timing and gives them the same bytes.
const std::string& manifest_text() {
    static const std::string text = [] {
        std::ifstream in(std::string(CORVANE_UPDATES_FIXTURES) + "/realistic_manifest.json");
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }();
    return text;
}

void BM_ReadManifest(benchmark::State& state) {
    const std::string& text = manifest_text();
    for (auto _ : state) {
        // The result lives for one iteration, so freeing its records is timed together with
        // reading them.
        auto manifest = updates::read_download_manifest(text);
        if (!manifest)
            state.SkipWithError("the manifest did not read");
        benchmark::DoNotOptimize(manifest);
    }
    state.SetLabel("vs BM_Ref_ParseValue");
}
BENCHMARK(BM_ReadManifest)->Unit(benchmark::kMicrosecond);

void BM_Ref_ParseValue(benchmark::State& state) {
    const std::string& text = manifest_text();
    for (auto _ : state) {
        // Built and freed within the iteration, as the manifest is above, so the two times compare
        // like with like.
        auto value = json::parse_json_value(text);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_Ref_ParseValue)->Unit(benchmark::kMicrosecond);

}  // namespace

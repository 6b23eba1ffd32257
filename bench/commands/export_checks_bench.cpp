// The checks the export commands make before writing anything:
// - the game-save export's check of a 16 MiB tool export as one whole JSON document (the
//   tokenizer skipping), beside parse_json_value building the same document (goal: at most half
//   its time);
// - the share-image argument of 40 images of 4.8 MiB each (the 192 MiB total limit) read, checked
//   and decoded, with the peak memory it adds beside the argument's own size.

#include <unistd.h>

#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "commands/export_commands.hpp"
#include "common/base64.hpp"
#include "json/value.hpp"

namespace {

using corvane::json::Value;

// A tool-export-like document: nested objects of ids, numbers, texts and small arrays.
const std::string& tool_export_text() {
    static const std::string text = [] {
        std::string out = "{\"version\":3,\"items\":[";
        for (int i = 0; out.size() < 16u * 1024 * 1024 - 200; ++i) {
            if (i > 0)
                out += ',';
            out += fmt::format(
                "{{\"id\":{},\"name\":\"Upgrade \\u00e9 {}\",\"level\":{},\"cost\":{}.25,"
                "\"flags\":[true,false,null],\"stats\":{{\"a\":{},\"b\":-{}}}}}",
                i, i, i % 97, i * 13, i * 7, i % 5);
        }
        return out + "]}";
    }();
    return text;
}

void BM_CheckToolExport16MiB(benchmark::State& state) {
    const std::string& text = tool_export_text();
    for (auto _ : state) {
        auto checked = corvane::json::check_json_text(text);
        if (!checked)
            state.SkipWithError(checked.error().c_str());
        benchmark::DoNotOptimize(checked);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CheckToolExport16MiB)->Unit(benchmark::kMillisecond);

void BM_ParseToolExport16MiB(benchmark::State& state) {
    const std::string& text = tool_export_text();
    for (auto _ : state) {
        auto parsed = corvane::json::parse_json_value(text);
        if (!parsed)
            state.SkipWithError(parsed.error().c_str());
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseToolExport16MiB)->Unit(benchmark::kMillisecond);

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

void BM_DecodeShareImageArgument40x4_8MiB(benchmark::State& state) {
    constexpr std::size_t image_bytes = 201'326'592 / 40;  // 4.8 MiB
    Value images = Value::array();
    std::size_t argument_bytes = 0;
    for (int i = 1; i <= 40; ++i) {
        std::string png = "\x89PNG\r\n\x1a\n";
        png.resize(image_bytes);
        for (std::size_t at = 8; at < png.size(); ++at)
            png[at] = static_cast<char>((at * 131 + static_cast<std::size_t>(i)) & 0xFF);
        std::string data = "data:image/png;base64," + corvane::common::encode_base64(png);
        argument_bytes += data.size();
        images.push_back(
            Value{{"name", fmt::format("{:02}-card.png", i)}, {"data", std::move(data)}});
    }
    double added_peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        reset_peak();
        const double before = resident_bytes().first;
        state.ResumeTiming();
        auto decoded = corvane::commands::decode_share_image_argument(images);
        if (!decoded)
            state.SkipWithError(decoded.error().c_str());
        benchmark::DoNotOptimize(decoded);
        state.PauseTiming();
        added_peak = std::max(added_peak, resident_bytes().second - before);
        decoded = corvane::common::fail(std::string());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * argument_bytes));
    state.counters["argument_MiB"] = static_cast<double>(argument_bytes) / (1 << 20);
    state.counters["added_peak_MiB"] = added_peak / (1 << 20);
    state.counters["peak_per_argument"] = added_peak / static_cast<double>(argument_bytes);
}
BENCHMARK(BM_DecodeShareImageArgument40x4_8MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

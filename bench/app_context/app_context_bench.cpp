// The asset table's hot paths: lookup over a 200-key table (one hash, one compare), reading a
// 3.6 MB script beside a bare BrotliDecoderDecompress of the same stream (goal: at most 1.05 ×),
// the packer on a generated 9 MB tree, and build_context.

#include <brotli/decode.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app_context/app_context.hpp"
#include "app_context/asset_table.hpp"
#include "asset_packer/key_placement.hpp"
#include "asset_packer/packer.hpp"

namespace corvane::app_context {
namespace {

// Text that compresses like a real script: identifiers, numbers and punctuation in varied lines.
std::string script_like_text(std::size_t size, unsigned seed) {
    // The same size and seed give the same text everywhere: the standard fixes mt19937's output,
    // and the code takes remainders instead of using distributions, whose results vary between
    // libraries.
    std::mt19937 rng(seed);
    const char* words[] = {"function",   "return", "const",     "let",        "if",      "else",
                           "renderView", "state",  "value",     "escapeHtml", "items",   "length",
                           "push",       "await",  "transport", "profile",    "upgrade", "=>",
                           "{",          "}",      "(",         ")",          ";"};
    std::string out;
    while (out.size() < size) {
        // 3 to 11 words a line, after an indent of 0, 2, 4 or 6 spaces.
        int n = 3 + static_cast<int>(rng() % 9);
        out.append(static_cast<std::size_t>(rng() % 4) * 2, ' ');
        for (int i = 0; i < n; ++i) {
            out += words[rng() % std::size(words)];
            // About one word in five gets a number from 0 to 999 attached, as in state417, so that
            // the text is not just a repeat of the short word list.
            out += (rng() % 5 == 0) ? std::to_string(rng() % 1000) : "";
            out += ' ';
        }
        out += '\n';
    }
    // The loop stops after the line that reaches size, so the excess is cut here; the text may end
    // in the middle of a word.
    out.resize(size);
    return out;
}

struct GeneratedTable {
    std::vector<std::string> keys;
    std::vector<AssetEntry> entries;
    std::vector<DisplacementPair> pairs;
    AssetTable table;
};

// Keys spread over nine group folders, and the running number keeps them distinct: i = 10 gives
// /game-art/group-1/10.png.
GeneratedTable make_table(std::size_t n) {
    GeneratedTable g;
    for (std::size_t i = 0; i < n; ++i)
        g.keys.push_back("/game-art/group-" + std::to_string(i % 9) + "/" + std::to_string(i) +
                         ".png");
    auto placed = asset_packer::place_tables(g.keys, {});
    g.pairs = placed->assets.pairs;
    // Entries are stored in the order of the placement, not of the keys: key i goes to slot_of[i],
    // where a lookup will look for it.
    g.entries.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        g.entries[placed->assets.slot_of[i]].key = g.keys[i];
    // The table key and the pairs must come from the same placement that chose the slots; mixed
    // with another one, lookups would land on the wrong entries.
    g.table.table_key = placed->table_key;
    g.table.pairs = g.pairs;
    g.table.entries = g.entries;
    return g;
}

void BM_FindAsset200Keys(benchmark::State& state) {
    GeneratedTable g = make_table(200);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(find_asset(g.table, g.keys[i]));
        // Walks through all the keys and wraps from 199 to 0, so the timing covers hits across the
        // whole table and no misses.
        i = (i + 1) % g.keys.size();
    }
}
BENCHMARK(BM_FindAsset200Keys);

const std::string& big_script() {
    static const std::string text = script_like_text(3'646'597, 7);
    return text;
}
// Compressed once and used by both the read_asset benchmark and the bare Brotli one, so their
// times differ only in the code around the same stream.
const std::string& big_script_stored() {
    static const std::string stored = asset_packer::brotli_compress(big_script());
    return stored;
}

void BM_ReadAsset3_6MB(benchmark::State& state) {
    const std::string& stored = big_script_stored();
    AssetEntry entry{"/vendor/towersdk.js", reinterpret_cast<const std::uint8_t*>(stored.data()),
                     stored.size(), big_script().size()};
    for (auto _ : state)
        benchmark::DoNotOptimize(read_asset(entry));
    // Counts decompressed bytes, as the bare benchmark does, so the two throughputs compare
    // directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big_script().size()));
}
// Five repetitions reported only as aggregates such as mean and median: a goal of 1.05 is too
// tight to judge from single runs.
BENCHMARK(BM_ReadAsset3_6MB)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_BareBrotliDecompress3_6MB(benchmark::State& state) {
    const std::string& stored = big_script_stored();
    for (auto _ : state) {
        // Allocated and filled inside the loop on purpose of comparison: the reference also pays
        // for a fresh output buffer in each iteration.
        std::string out(big_script().size(), '\0');
        // In and out parameter: the capacity going in, the decoded length coming out, so it is set
        // again each time.
        std::size_t size = out.size();
        BrotliDecoderDecompress(stored.size(), reinterpret_cast<const std::uint8_t*>(stored.data()),
                                &size, reinterpret_cast<std::uint8_t*>(out.data()));
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big_script().size()));
}
BENCHMARK(BM_BareBrotliDecompress3_6MB)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Creates missing parent folders and accepts existing ones, so callers can write in any order.
void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// 200 files, about 9 MB: one 3.6 MB script, scripts and styles, and incompressible images.
void BM_PackNineMegabyteTree(benchmark::State& state) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
    const std::filesystem::path dir = mkdtemp(pattern.data());
    write_file(dir / "tree/vendor/towersdk.js", big_script());
    std::mt19937 rng(11);
    // With the big script these make 1 + 15 + 184 = 200 files and 3,646,597 + 1,200,000 +
    // 5,152,000 = 9,998,597 bytes, about 9.5 MiB.
    for (int i = 0; i < 15; ++i)
        write_file(dir / ("tree/script-" + std::to_string(i) + ".js"), script_like_text(80'000, i));
    for (int i = 0; i < 184; ++i) {
        std::string image(28'000, '\0');
        for (char& c : image)
            c = static_cast<char>(rng());
        write_file(dir / ("tree/game-art/" + std::to_string(i) + ".png"), image);
    }
    asset_packer::PackRequest request;
    request.folder = dir / "tree";
    // Beside the tree and not inside it, so the packer's output can never become part of its
    // input.
    request.out_dir = dir / "out";
    request.name = "bench";
    request.function = "bench_assets";
    for (auto _ : state) {
        auto files = asset_packer::pack(request);
        benchmark::DoNotOptimize(files);
    }
    std::filesystem::remove_all(dir);
}
// A single iteration, because one pack of the whole tree is long enough to time by itself.
BENCHMARK(BM_PackNineMegabyteTree)->Unit(benchmark::kSecond)->Iterations(1);

void BM_BuildContext(benchmark::State& state) {
    // With no assets in the table, the time is that of build_context's own work.
    AssetTable empty;
    for (auto _ : state)
        benchmark::DoNotOptimize(build_context(empty));
}
BENCHMARK(BM_BuildContext)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvane::app_context

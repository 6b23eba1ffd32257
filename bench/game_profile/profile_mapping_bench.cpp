// The field mapping: the save reader against decode + collect of the same bytes, the tool export
// reader against parsing the same bytes (a realistic export, and a refused 16 MiB one), and the
// research list over many labs against a copy of the same fields.

#include <malloc.h>

#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "game_profile/export/identity.hpp"
#include "game_profile/export/save_profile.hpp"
#include "game_profile/export/tool_export.hpp"
#include "game_profile/nrbf/decoder.hpp"
#include "game_profile/nrbf/expansion.hpp"
#include "support/game_profile/gzip_member.hpp"
#include "support/game_profile/realistic_save.hpp"
#include "support/game_profile/realistic_tool_export.hpp"

namespace {

using namespace corvane;

// Times the mapping of saves, tool exports and lab fields into profiles, each measured row beside
// a reference row that does plainer work on the same input. Inputs are built once, in
// function-local statics, and fetched before the timed loop, so building them is not timed. The
// export rows go through shared bodies that take a memory baseline, run the loop and report the
// peak above that baseline, which already holds the input text. A measured row's label names its
// reference row, so the two must be renamed together.
const std::string& realistic_file() {
    static const std::string file = [] {
        const std::size_t one = test::realistic_player_save(1).size();
        // The growth from one run to two is the size of a run. With one = 10,000 and per_run =
        // 1,000 the count is 2,490 + 1, which gives 10,000 + 2,490 * 1,000 = 2,500,000 bytes if
        // runs are equally long. The arithmetic is unsigned, so one must not exceed the target and
        // per_run must not be zero.
        const std::size_t per_run = test::realistic_player_save(2).size() - one;
        return test::gzip_member(
            test::realistic_player_save(static_cast<int>((2'500'000 - one) / per_run) + 1));
    }();
    return file;
}

void BM_ReadSaveProfile(benchmark::State& state) {
    const std::string& file = realistic_file();
    for (auto _ : state) {
        auto profile = game_profile::read_save_profile(file, "SIM123", "2026-10-09T08:15:30+00:00");
        if (!profile) {
            // SkipWithError does not leave the loop by itself; the break keeps the failed result
            // from being dereferenced below.
            state.SkipWithError(profile.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(profile->cards.size());
    }
    state.SetLabel("vs BM_Ref_DecodeAndCollect");
}
BENCHMARK(BM_ReadSaveProfile)->Unit(benchmark::kMillisecond);

void BM_Ref_DecodeAndCollect(benchmark::State& state) {
    const std::string& file = realistic_file();
    for (auto _ : state) {
        auto save = game_profile::nrbf::decode_player_save(file);
        if (!save) {
            state.SkipWithError(save.error().c_str());
            break;
        }
        auto fields =
            game_profile::nrbf::collect_save_fields(*save, game_profile::nrbf::SAVE_FIELD_NAMES);
        benchmark::DoNotOptimize(fields.has_value());
    }
}
BENCHMARK(BM_Ref_DecodeAndCollect)->Unit(benchmark::kMillisecond);

// ---- tool exports ----

double status_mib(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The key has to open the line. For "VmRSS: 20480 kB" stod skips the blanks and stops at
        // the unit, so the result is 20480 / 1024 = 20 MiB. A key that is not found ends in 0.
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(std::string(key).size())) / 1024.0;
    }
    return 0;
}

// The peak resident memory over the start of the row, as a counter; freed memory is handed back
// first, so that the row's allocations show rather than reuse what earlier rows freed.
struct PeakCounter {
    double start = 0;
    PeakCounter() {
        malloc_trim(0);
        start = status_mib("VmRSS:");
        // Writing 5 makes the kernel restart VmHWM from the current resident size, so an earlier
        // row's peak does not count. The temporary stream closes at the end of the statement,
        // which flushes the write before the row goes on.
        std::ofstream("/proc/self/clear_refs") << "5";
    }
    void report(benchmark::State& state) const {
        // Belongs after the loop, since VmHWM keeps the highest value reached since the reset.
        state.counters["peak_mib_over_start"] = status_mib("VmHWM:") - start;
    }
};

const std::string& realistic_export() {
    static const std::string text = [] {
        const std::size_t one = test::realistic_tool_export(1).size();
        const std::size_t per_run = test::realistic_tool_export(2).size() - one;
        return test::realistic_tool_export(static_cast<int>((2'500'000 - one) / per_run) + 1);
    }();
    return text;
}

// 8,000,000 zeros under CardLevel, just under 16 MiB: refused for holding too many values.
const std::string& refused_export() {
    static const std::string text = [] {
        std::string made = R"({"ExportVersion":1,"CardLevel":[0)";
        // The opening 33 characters, 7,999,999 pairs of ",0" and the closing two make 16,000,033
        // bytes, so the loop appends without regrowing the buffer.
        made.reserve(16'000'100);
        for (int i = 1; i < 8'000'000; ++i)
            made += ",0";
        return made + "]}";
    }();
    return text;
}

void read_export(benchmark::State& state, const std::string& text, bool refused) {
    const PeakCounter peak;
    for (auto _ : state) {
        auto profile =
            game_profile::read_tool_export_profile(text, "SIM123", "2026-10-09T08:15:30+00:00");
        // True when the outcome is the opposite of the expected one: a read export where a refusal
        // was due, or a failure where a profile was due. The error text is touched only in the
        // second case, where there is an error to read.
        if (profile.has_value() == refused) {
            state.SkipWithError(refused ? "read" : profile.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(profile.has_value());
    }
    peak.report(state);
    state.counters["bytes"] = static_cast<double>(text.size());
}

void parse_reference(benchmark::State& state, const std::string& text) {
    const PeakCounter peak;
    for (auto _ : state) {
        auto value = json::parse_json_value(text);
        benchmark::DoNotOptimize(value.has_value());
    }
    peak.report(state);
}

void BM_ReadToolExportProfile(benchmark::State& state) {
    read_export(state, realistic_export(), false);
    state.SetLabel("vs BM_Ref_ParseToolExport");
}
BENCHMARK(BM_ReadToolExportProfile)->Unit(benchmark::kMillisecond);

void BM_Ref_ParseToolExport(benchmark::State& state) {
    parse_reference(state, realistic_export());
}
BENCHMARK(BM_Ref_ParseToolExport)->Unit(benchmark::kMillisecond);

void BM_RefusedToolExport_8M(benchmark::State& state) {
    // Passing true makes the refusal the expected result, so the row times how long the reader
    // takes to turn the text down.
    read_export(state, refused_export(), true);
    state.SetLabel("vs BM_Ref_ParseRefusedExport_8M");
}
BENCHMARK(BM_RefusedToolExport_8M)->Unit(benchmark::kMillisecond);

void BM_Ref_ParseRefusedExport_8M(benchmark::State& state) {
    parse_reference(state, refused_export());
}
BENCHMARK(BM_Ref_ParseRefusedExport_8M)->Unit(benchmark::kMillisecond);

// ---- many labs ----

json::Value array_form(json::Value values) {
    json::Value form = json::Value::object();
    form["lower_bounds"] = json::Value::array({json::json_unsigned(0)});
    // The size has to be taken here, before the next lines move the values away.
    form["shape"] = json::Value::array({json::json_unsigned(values.size())});
    form["values"] = std::move(values);
    return form;
}

// 60,000 labs, all active, over 1,000 research ids; 60,000 research entries.
const json::Value& many_labs() {
    static const json::Value fields = [] {
        json::Value research = json::Value::array();
        json::Value active = json::Value::array();
        json::Value levels = json::Value::array();
        for (int i = 0; i < 60'000; ++i) {
            // The ids repeat after 1,000 entries, so 60 labs share each id. Entry 1,234 gets
            // research id 234 and, in its own array, level 4.
            research.push_back(json::json_unsigned(static_cast<std::uint64_t>(i % 1'000)));
            active.push_back(true);
            levels.push_back(json::json_unsigned(static_cast<std::uint64_t>(i % 10)));
        }
        json::Value made = json::Value::object();
        made["labResearchInt"] = array_form(std::move(research));
        made["labActiveBool"] = array_form(std::move(active));
        made["researchLevel"] = array_form(std::move(levels));
        made["cardUnlocked"] = nullptr;
        made["dataVersion"] = 28;
        return made;
    }();
    return fields;
}

void BM_MapSaveFields_ManyLabs(benchmark::State& state) {
    const json::Value& fields = many_labs();
    // Derived once outside the loop, so the timed part is the mapping alone.
    const game_profile::Identity identity = game_profile::derive_profile_identity(fields, "SIM123");
    for (auto _ : state) {
        auto profile =
            game_profile::map_save_fields(fields.get_ref<const json::Value::object_t&>(), identity,
                                          {}, "bytes", "SIM123", "2026-10-09T08:15:30+00:00");
        benchmark::DoNotOptimize(profile.research.size());
    }
    state.SetLabel("vs BM_Ref_CloneManyLabFields");
}
BENCHMARK(BM_MapSaveFields_ManyLabs)->Unit(benchmark::kMillisecond);

void BM_Ref_CloneManyLabFields(benchmark::State& state) {
    const json::Value& fields = many_labs();
    for (auto _ : state) {
        // Copies the whole field object, including the three arrays of 60,000 values, as the
        // yardstick for walking them.
        auto copy = json::clone_json_value(fields);
        benchmark::DoNotOptimize(copy.size());
    }
}
BENCHMARK(BM_Ref_CloneManyLabFields)->Unit(benchmark::kMillisecond);

}  // namespace

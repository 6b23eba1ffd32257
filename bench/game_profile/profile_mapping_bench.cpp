// The field mapping: the save reader against decode + collect of the same bytes, and the research
// list over many labs against a copy of the same fields.

#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "game_profile/export/identity.hpp"
#include "game_profile/export/save_profile.hpp"
#include "game_profile/nrbf/decoder.hpp"
#include "game_profile/nrbf/expansion.hpp"
#include "support/game_profile/gzip_member.hpp"
#include "support/game_profile/realistic_save.hpp"

namespace {

using namespace corvane;

const std::string& realistic_file() {
    static const std::string file = [] {
        const std::size_t one = test::realistic_player_save(1).size();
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

json::Value array_form(json::Value values) {
    json::Value form = json::Value::object();
    form["lower_bounds"] = json::Value::array({json::json_unsigned(0)});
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
        auto copy = json::clone_json_value(fields);
        benchmark::DoNotOptimize(copy.size());
    }
}
BENCHMARK(BM_Ref_CloneManyLabFields)->Unit(benchmark::kMillisecond);

}  // namespace

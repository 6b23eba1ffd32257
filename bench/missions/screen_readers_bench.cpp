// The screen readers on 1080 x 2400 frames drawn from generated templates: the missions entry
// reader on a battle frame (nothing to find) and on an open menu, and the missions, guild and
// store readers on their own screens, each with canned OCR (matching and resizing alone) and
// with the real OCR helper (its cache cleared, so every read pays for Tesseract), the latter
// against its OCR floor: the requests one steady read makes, run alone and summed. The scene and
// claim workers read a frame about every 0.5 s.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "daily_gems/store_reader.hpp"
#include "guild_rewards/guild_reader.hpp"
#include "missions/missions_reader.hpp"
#include "ocr_helper/ocr_client.hpp"
#include "ocr_helper/ocr_runner.hpp"
#include "resources/resource_paths.hpp"
#include "support/reader_screens.hpp"
#include "support/screen_templates.hpp"
#include "test_paths.hpp"
#include "vision/scale_cache.hpp"

namespace {

using namespace corvane;

// One templates folder for the run, holding every reader's files.
void write_templates() {
    static const bool done = [] {
        const auto dir = std::filesystem::temp_directory_path() /
                         ("corvane-reader-bench-" + std::to_string(::getpid())) / "templates";
        std::filesystem::create_directories(dir);
        resources::process_resources().template_dir.set(dir);
        const auto write = [&](std::string_view name) {
            cv::imwrite((dir / std::string(name)).string(), test::template_texture(name));
        };
        for (const auto& f : missions::missions_template_files)
            write(f.name);
        for (const auto& f : guild_rewards::guild_template_files)
            write(f.name);
        for (const auto& f : daily_gems::store_template_files)
            write(f.name);
        resources::process_resources().ocr_runtime_dir.set(CORVANE_BUILT_OCR_DIR);
        ocr_helper::set_ocr_helper_exe(CORVANE_EXECUTABLE);
        ::unsetenv("CORVANE_OCR_HELPER");
        ::unsetenv("VANTOR_TESSERACT");
        return true;
    }();
    (void)done;
}

const test::ScreenFrame& battle_frame() {
    static const test::ScreenFrame frame = test::reader_battle_screen();
    return frame;
}

const test::ScreenFrame& open_menu_frame() {
    static const test::ScreenFrame frame = test::reader_open_menu_screen();
    return frame;
}

const test::ScreenFrame& missions_frame() {
    static const test::ScreenFrame frame = test::reader_missions_screen();
    return frame;
}

const test::ScreenFrame& guild_frame() {
    static const test::ScreenFrame frame = test::reader_guild_screen();
    return frame;
}

const test::ScreenFrame& store_frame() {
    static const test::ScreenFrame frame = test::reader_store_screen();
    return frame;
}

common::Result<std::string> canned_ocr(const cv::Mat&, std::string_view) {
    return std::string(
        "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\t"
        "text\r\n5\t1\t1\t1\t1\t1\t10\t5\t40\t30\t95\t10\r\n");
}

common::Result<std::string> uncached_ocr(const cv::Mat& image, std::string_view mode) {
    auto& cache = ocr_helper::thread_ocr_cache();
    cache.entries.clear();
    cache.total_bytes = 0;
    return ocr_helper::run_ocr(image, mode);
}

vision::OcrFunction ocr_for(const benchmark::State& state) {
    return state.range(0) ? vision::OcrFunction(uncached_ocr) : vision::OcrFunction(canned_ocr);
}

// One OCR request of a read: the image and the mode it was asked with.
struct OcrRequest {
    cv::Mat image;
    std::string mode;
};

// Every set rebuilt and the shared scale table emptied: the next read sweeps its scales.
void fresh_sets() {
    missions::missions_entry_templates().reset_for_tests();
    missions::missions_full_templates().reset_for_tests();
    guild_rewards::guild_templates_a().reset_for_tests();
    guild_rewards::guild_templates_b().reset_for_tests();
    daily_gems::store_templates().reset_for_tests();
    vision::testing::reset_shared_scale_table();
}

// After one read outside the timing, the steady state of a worker reading the same screen: the
// templates' scales are known, and those not on the screen are swept again only every 5 s.
template <class Read>
void run(benchmark::State& state, const test::ScreenFrame& frame, Read read,
         const vision::OcrFunction& ocr = {}) {
    write_templates();
    const cv::Mat colour = frame.colour();
    const cv::Mat grey = frame.grey();
    fresh_sets();
    if (!read(colour, grey, ocr)) {
        state.SkipWithError("the screen was not recognised");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(read(colour, grey, ocr));
}

// The reader; with the real OCR, labelled "vs <its floor>" (`label`, a benchmark of this file).
template <class Read>
void run_against_floor(benchmark::State& state, const test::ScreenFrame& frame, Read read,
                       const char* label) {
    run(state, frame, read, ocr_for(state));
    if (state.range(0))
        state.SetLabel(label);
}

// The requests of one steady read (after a first read outside the timing, as run() does), each
// run again with the cache cleared per iteration; "requests" and "pixels" describe them.
template <class Read>
void run_floor(benchmark::State& state, const test::ScreenFrame& frame, Read read) {
    write_templates();
    const cv::Mat colour = frame.colour();
    const cv::Mat grey = frame.grey();
    fresh_sets();
    std::vector<OcrRequest> requests;
    const vision::OcrFunction recording = [&](const cv::Mat& image, std::string_view mode) {
        requests.push_back({image.clone(), std::string(mode)});
        return uncached_ocr(image, mode);
    };
    if (!read(colour, grey, vision::OcrFunction(uncached_ocr))) {
        state.SkipWithError("the screen was not recognised");
        return;
    }
    (void)read(colour, grey, recording);
    double pixels = 0;
    for (const OcrRequest& r : requests)
        pixels += static_cast<double>(r.image.total());
    for (auto _ : state)
        for (const OcrRequest& r : requests)
            benchmark::DoNotOptimize(uncached_ocr(r.image, r.mode));
    state.counters["requests"] = static_cast<double>(requests.size());
    state.counters["pixels"] = pixels;
}

// The first read of a screen (arg 1: every scale swept) and the steady state (arg 0).
void BM_MissionsEntryBattle(benchmark::State& state) {
    write_templates();
    const cv::Mat colour = battle_frame().colour();
    const cv::Mat grey = battle_frame().grey();
    fresh_sets();
    for (auto _ : state) {
        if (state.range(0)) {
            state.PauseTiming();
            fresh_sets();
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(missions::read_missions_entry(colour, grey));
    }
}
BENCHMARK(BM_MissionsEntryBattle)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("first_read")
    ->Unit(benchmark::kMillisecond);

void BM_MissionsEntryOpenMenu(benchmark::State& state) {
    run(state, open_menu_frame(), [](const cv::Mat& c, const cv::Mat& g, const auto&) {
        return missions::read_missions_entry(c, g);
    });
}
BENCHMARK(BM_MissionsEntryOpenMenu)->Unit(benchmark::kMillisecond);

void BM_MissionsScreen(benchmark::State& state) {
    run_against_floor(
        state, missions_frame(),
        [](const cv::Mat& c, const cv::Mat& g, const auto& ocr) {
            return missions::read_missions_screen(c, g, std::nullopt, ocr);
        },
        "vs BM_MissionsOcrFloor");
}
BENCHMARK(BM_MissionsScreen)->Arg(0)->Arg(1)->ArgName("real_ocr")->Unit(benchmark::kMillisecond);

void BM_MissionsOcrFloor(benchmark::State& state) {
    run_floor(state, missions_frame(), [](const cv::Mat& c, const cv::Mat& g, const auto& ocr) {
        return missions::read_missions_screen(c, g, std::nullopt, ocr);
    });
}
BENCHMARK(BM_MissionsOcrFloor)->Unit(benchmark::kMillisecond);

void BM_GuildScreen(benchmark::State& state) {
    run_against_floor(
        state, guild_frame(),
        [](const cv::Mat& c, const cv::Mat& g, const auto& ocr) {
            return guild_rewards::read_guild_screen(c, g, std::nullopt, std::nullopt, ocr);
        },
        "vs BM_GuildOcrFloor");
}
BENCHMARK(BM_GuildScreen)->Arg(0)->Arg(1)->ArgName("real_ocr")->Unit(benchmark::kMillisecond);

void BM_GuildOcrFloor(benchmark::State& state) {
    run_floor(state, guild_frame(), [](const cv::Mat& c, const cv::Mat& g, const auto& ocr) {
        return guild_rewards::read_guild_screen(c, g, std::nullopt, std::nullopt, ocr);
    });
}
BENCHMARK(BM_GuildOcrFloor)->Unit(benchmark::kMillisecond);

void BM_StoreScreen(benchmark::State& state) {
    run_against_floor(
        state, store_frame(),
        [](const cv::Mat& c, const cv::Mat& g, const auto& ocr) {
            return daily_gems::read_store_screen(c, g, std::nullopt, ocr);
        },
        "vs BM_StoreOcrFloor");
}
BENCHMARK(BM_StoreScreen)->Arg(0)->Arg(1)->ArgName("real_ocr")->Unit(benchmark::kMillisecond);

void BM_StoreOcrFloor(benchmark::State& state) {
    run_floor(state, store_frame(), [](const cv::Mat& c, const cv::Mat& g, const auto& ocr) {
        return daily_gems::read_store_screen(c, g, std::nullopt, ocr);
    });
}
BENCHMARK(BM_StoreOcrFloor)->Unit(benchmark::kMillisecond);

}  // namespace

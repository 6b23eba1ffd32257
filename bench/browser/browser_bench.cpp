// What one browser observation costs, measured on the drawn 1080 x 2400 store page of the tests:
// the grey decode of its PNG, the full-screen OCR, one claim confirmation, the hierarchy parse of
// a 20,000-node document, and the whole observe_browser against the fake adb with the real OCR.
// The observation must finish within 2 s of its screenshot's middle.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "adb/adb_path.hpp"
#include "adb/ui_hierarchy_parse.hpp"
#include "browser/observe_browser.hpp"
#include "browser/ocr_text.hpp"
#include "browser_screen.hpp"
#include "ocr_helper/ocr_client.hpp"
#include "ocr_helper/ocr_runner.hpp"
#include "resources/resource_paths.hpp"
#include "test_paths.hpp"

namespace {

using namespace corvane;

// Every setting here is process-wide and a repeat call only sets the same values again, so each
// benchmark that reads text can call this itself and still run alone under a filter.
void use_built_ocr() {
    resources::process_resources().ocr_runtime_dir.set(CORVANE_BUILT_OCR_DIR);
    ocr_helper::set_ocr_helper_exe(CORVANE_EXECUTABLE);
    ::unsetenv("CORVANE_OCR_HELPER");
    ::unsetenv("VANTOR_TESSERACT");
}

// run_ocr without its cache, so every iteration pays for the OCR.
common::Result<std::string> uncached_ocr(const cv::Mat& image, std::string_view mode) {
    // The entries and the byte total are reset together, so the total still matches an empty cache
    // when run_ocr next uses it.
    auto& cache = ocr_helper::thread_ocr_cache();
    cache.entries.clear();
    cache.total_bytes = 0;
    return ocr_helper::run_ocr(image, mode);
}

// The page is drawn on the first call and then shared by every benchmark in the process. A cv::Mat
// copy shares its pixels, so a caller that wants to change the page must clone it first.
const cv::Mat& store_page() {
    static const cv::Mat page = test::draw_store_gift_page();
    return page;
}

// The grey page is widened to four channels before encoding, so the grey decode has colour to
// reduce again. PNG is lossless, so compression level 1 affects only the size and the effort, not
// the pixels.
std::string store_page_png() {
    cv::Mat colour;
    cv::cvtColor(store_page(), colour, cv::COLOR_GRAY2BGRA);
    std::vector<std::uint8_t> bytes;
    cv::imencode(".png", colour, bytes, {cv::IMWRITE_PNG_COMPRESSION, 1});
    return std::string(bytes.begin(), bytes.end());
}

void BM_DecodeScreenshotGrey(benchmark::State& state) {
    const std::string png = store_page_png();
    // This one-row matrix only wraps the string's bytes, so `png` must outlive it. The const_cast
    // is there because the constructor takes a non-const pointer; imdecode just reads.
    const cv::Mat bytes(1, static_cast<int>(png.size()), CV_8UC1, const_cast<char*>(png.data()));
    for (auto _ : state) {
        const cv::Mat grey = cv::imdecode(bytes, cv::IMREAD_GRAYSCALE);
        benchmark::DoNotOptimize(grey.data);
    }
    state.counters["png_bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_DecodeScreenshotGrey)->Unit(benchmark::kMillisecond);

void BM_FullScreenOcr(benchmark::State& state) {
    use_built_ocr();
    (void)uncached_ocr(cv::Mat(64, 64, CV_8UC1, cv::Scalar(255)), "7");  // helper started
    for (auto _ : state) {
        auto text = uncached_ocr(store_page(), "11");
        if (!text) {
            state.SkipWithError(text.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(text->data());
    }
}
// Real time is used because work done in a helper process would not show in this thread's CPU
// time.
BENCHMARK(BM_FullScreenOcr)->Unit(benchmark::kMillisecond)->UseRealTime();

// The button is 600 x 120; taking 50 px off each side and 24 px off the top and bottom leaves 500
// x 72 at (290, 1224). Passing uncached_ocr as the reader makes each confirmation pay for its own
// OCR.
void BM_ClaimConfirmation(benchmark::State& state) {
    use_built_ocr();
    (void)uncached_ocr(cv::Mat(64, 64, CV_8UC1, cv::Scalar(255)), "7");
    // The inset box of the [240,1200][840,1320] claim button.
    const common::Bounds inset{290, 1224, 500, 72};
    for (auto _ : state) {
        if (!browser::rect_text_equals(store_page(), inset, "Claim", uncached_ocr)) {
            state.SkipWithError("the claim button did not read \"Claim\"");
            break;
        }
    }
}
BENCHMARK(BM_ClaimConfirmation)->Unit(benchmark::kMillisecond)->UseRealTime();

// The WebView root counts as the first node and the loop starts at 1, so 20000 gives the root and
// 19,999 flat children.
std::string hierarchy_of(int nodes) {
    std::string xml =
        "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?><hierarchy rotation=\"0\">"
        "<node class=\"android.webkit.WebView\" bounds=\"[0,210][1080,2400]\">";
    for (int i = 1; i < nodes; ++i) {
        // The tops wrap every 2000 items, from 210 to 2209, so the lowest bottom edge is 2249,
        // inside the root's 2400.
        const int top = 210 + (i % 2000);
        xml += "<node index=\"" + std::to_string(i) + "\" text=\"Item " + std::to_string(i) +
               "\" resource-id=\"\" class=\"android.view.View\" package=\"com.android.chrome\" "
               "content-desc=\"\" clickable=\"false\" enabled=\"true\" bounds=\"[0," +
               std::to_string(top) + "][1080," + std::to_string(top + 40) + "]\" />";
    }
    return xml + "</node></hierarchy>";
}

void BM_ParseHierarchy20000Nodes(benchmark::State& state) {
    const std::string xml = hierarchy_of(20000);
    for (auto _ : state) {
        auto nodes = adb::parse_ui_hierarchy(xml);
        if (!nodes) {
            state.SkipWithError(nodes.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(nodes->data());
    }
    state.counters["xml_bytes"] = static_cast<double>(xml.size());
}
BENCHMARK(BM_ParseHierarchy20000Nodes)->Unit(benchmark::kMillisecond);

// The scenario JSON and its files in a fresh folder; the fake adb answers from it.
std::filesystem::path write_scenario(const test::BrowserRules& rules) {
    // mkdtemp rewrites the X's in place, which needs a mutable buffer. On failure the caller gets
    // an empty path.
    std::string dir = (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr)
        return {};
    for (const auto& [name, bytes] : rules.files) {
        // The temporary stream closes at the end of the statement, so the file is completely
        // written before anything reads it.
        std::ofstream(std::filesystem::path(dir) / name, std::ios::binary) << bytes;
    }
    const auto scenario = std::filesystem::path(dir) / "scenario.json";
    std::ofstream(scenario) << nlohmann::json{{"rules", rules.rules}}.dump();
    return scenario;
}

// The scenario variable is set before the first observation because a child process inherits the
// environment it is started with.
void BM_ObserveBrowserStoreGift(benchmark::State& state) {
    use_built_ocr();
    test::BrowserScreen screen;
    screen.hierarchy = test::browser_page_xml(
        "address_bar_store.xml", {"store.xml", "store_gift.xml", "claim_free_gift.xml"});
    screen.screenshot = store_page();
    screen.stack_list = test::freeform_stack_list(test::browser_package, 31, 96, 412, 0.5);
    const auto scenario = write_scenario(test::browser_screen_rules(screen));
    if (scenario.empty()) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    ::setenv("FAKE_ADB_SCENARIO", scenario.c_str(), 1);
    adb::set_adb_path(CORVANE_FAKE_ADB);
    (void)uncached_ocr(cv::Mat(64, 64, CV_8UC1, cv::Scalar(255)), "7");
    for (auto _ : state) {
        auto page = browser::observe_browser(screen.serial, uncached_ocr);
        // The page kind is checked as well as success, so a run that misreads the page is not
        // reported as a timing. The failed result is tested first and never dereferenced.
        if (!page || page->page != browser::Page::available) {
            state.SkipWithError(page ? "the page was not read as available" : page.error().c_str());
            break;
        }
    }
    // A skip inside the loop only breaks out of it, so the scenario folder is removed on that path
    // too.
    std::filesystem::remove_all(scenario.parent_path());
}
BENCHMARK(BM_ObserveBrowserStoreGift)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

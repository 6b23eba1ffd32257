// The event-missions observer as the claim worker runs it, on drawn events screens of 720 x 1280
// and 1080 x 2400 with six quest rows: the whole observation with a zero-latency canned OCR and
// with the real OCR helper (its cache cleared, so every read pays for Tesseract), the row finder
// alone and the open menu's entry. The reference of each is missions::read_missions_screen on a
// missions screen of the same size in the same run, since the claim worker runs both on one frame.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "game_controls/event_missions.hpp"
#include "game_controls/event_missions_templates.hpp"
#include "game_controls/quest_rows.hpp"
#include "missions/missions_reader.hpp"
#include "missions/missions_templates.hpp"
#include "ocr_helper/ocr_client.hpp"
#include "ocr_helper/ocr_runner.hpp"
#include "resources/resource_paths.hpp"
#include "support/event_screens.hpp"
#include "support/screen_templates.hpp"
#include "support/test_frames.hpp"
#include "test_paths.hpp"
#include "vision/scale_cache.hpp"

namespace {

using namespace corvane;
using common::Bounds;

// One TSV word row of Tesseract's table, its box in the read image's pixels.
std::string tsv_word(std::string_view text, int left, int top, int width, int height) {
    // The six leading fields are constants, so words built here all claim the same page, block,
    // paragraph and line; only the box and the text tell them apart. The confidence is fixed at 95
    // and sits between the height and the text, in the column order that tsv_text's header gives.
    return fmt::format("5\t1\t1\t1\t1\t1\t{}\t{}\t{}\t{}\t95\t{}", left, top, width, height, text);
}

// Each line ends in CRLF, the header included. An empty `rows` gives the header alone, which is a
// table without words.
std::string tsv_text(const std::vector<std::string>& rows) {
    std::string text =
        "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\t"
        "text\r\n";
    for (const auto& row : rows)
        text += row + "\r\n";
    return text;
}

// The bench's missions tab is 24 high (720 units), so six rows of 120 fit the list.
const cv::Size bench_tab_size{160, 24};

// The templates folder of the process, written once and removed at exit.
struct Templates {
    // mkdtemp fills in the XXXXXX inside `name` itself, so the string must be writable and `root`
    // is set only afterwards. On failure `root` stays empty and no folder is written or
    // registered.
    Templates() {
        std::string name =
            (std::filesystem::temp_directory_path() / "corvane-events-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr)
            return;
        root = name;
        const auto folder = root / "templates";
        std::filesystem::create_directories(folder);
        resources::process_resources().template_dir.set(folder);
        const auto write = [&](std::string_view file, const cv::Mat& image) {
            cv::imwrite((folder / std::string(file)).string(), image);
        };
        for (const auto& f : missions::missions_template_files)
            write(f.name, test::template_texture(f.name));
        for (const auto& f : game_controls::event_missions_template_files)
            write(f.name, test::event_template(f.name));
        // Written after both loops, so the 160 x 24 tab replaces any file of that name they wrote.
        // events_screen pastes the same texture at the same size; the two must stay equal for the
        // tab to match.
        write("event_missions_tab.png",
              test::template_texture("event_missions_tab.png", bench_tab_size));
        // Points the real OCR runs at the runtime and helper of this build. The two environment
        // variables are cleared below so that values inherited from the shell cannot reach the
        // run.
        resources::process_resources().ocr_runtime_dir.set(CORVANE_BUILT_OCR_DIR);
        ocr_helper::set_ocr_helper_exe(CORVANE_EXECUTABLE);
        ::unsetenv("CORVANE_OCR_HELPER");
        ::unsetenv("VANTOR_TESSERACT");
    }
    // An empty root means that mkdtemp failed and there is nothing to remove.
    ~Templates() {
        if (!root.empty())
            std::filesystem::remove_all(root);
    }
    std::filesystem::path root;
};

// Each benchmark here calls this first, before a template set can load from the folder. The static
// is built on the first call and lives until exit, so later calls cost nothing and the folder
// outlasts every row.
void templates() {
    static const Templates made;
    (void)made;
}

// Every width other than 720 gets 2400, so only 720 and 1080 give the two intended frame sizes.
int height_for(int width) {
    return width == 720 ? 1280 : 2400;
}

// A box in 720-wide units on a frame `width` wide.
Bounds scaled(int width, Bounds b) {
    // Each value is cut to a whole pixel on its own. At 1080 the factor is 1.5, so {635, 95, 70,
    // 20} becomes {952, 142, 105, 30}.
    const double s = width / 720.0;
    return Bounds{static_cast<int>(b.x * s), static_cast<int>(b.y * s),
                  static_cast<int>(b.width * s), static_cast<int>(b.height * s)};
}

struct EventsScreen {
    test::ScreenFrame frame;
    std::string viewport_words;  // the canned OCR's answer for the list
    // The list area in frame pixels. The boxes in viewport_words count their y from its top, as an
    // OCR read of the cropped list would.
    Bounds viewport;
};

// putText takes the text's baseline, so the bottom edge of the box is passed. Only the height sets
// the font size (a height of 30 gives 1.25); the box width is ignored and long text can run past
// it.
void light_text(test::ScreenFrame& frame, const std::string& text, const Bounds& at) {
    cv::putText(frame.colour(), text, {at.x, at.y + at.height}, cv::FONT_HERSHEY_SIMPLEX,
                at.height / 24.0, cv::Scalar(235, 235, 235), 2);
}

// Heading, tab (selected), medal counter, return button and six rows, each with its key, its tier
// and a claim of 50 medals.
EventsScreen events_screen(int width) {
    EventsScreen screen{test::ScreenFrame(width, height_for(width), 21), {}, {}};
    test::ScreenFrame& f = screen.frame;
    const double s = width / 720.0;
    // The tab's height in frame pixels, 24 at 720 and 36 at 1080; the viewport's margins are
    // multiples of it.
    const int th = static_cast<int>(24 * s);
    test::paste_event(f, "event_heading.png", 200, 100);
    const auto tab = test::template_texture("event_missions_tab.png", bench_tab_size);
    f.paste(tab, 720, static_cast<int>(200 * s), static_cast<int>(240 * s));
    // The bar that marks the tab as selected. In 720 units the tab covers x 200 to 360 and ends at
    // y 264, so the bar starts 2 below it and reaches 4 past each side.
    const Bounds bar = scaled(width, Bounds{196, 266, 168, 14});
    cv::rectangle(f.colour(), cv::Rect(bar.x, bar.y, bar.width, bar.height),
                  test::event_selection_blue, -1);
    const Bounds ret = test::paste_event(f, "missions_return.png", 300, 1150);
    test::paste_event(f, "event_medal_icon.png", 600, 90);
    light_text(f, "12,345", scaled(width, Bounds{635, 95, 70, 20}));
    const int tab_y = static_cast<int>(240 * s);
    // From two tab heights below the tab's top to one tab height above the return button. At 720
    // that is 240 + 48 = 288 down to 1150 - 24 = 1126, which holds all six rows: the first starts
    // at 300 and the last ends at 300 + 5 * 136 + 120 = 1100.
    screen.viewport = Bounds{0, tab_y + 2 * th, width, ret.y - th - (tab_y + 2 * th)};

    std::vector<std::string> words;
    const auto word = [&](std::string_view text, const Bounds& box) {
        // Only y is shifted, because the viewport starts at x 0. At 720 the first key's box, at y
        // 320 on the frame, is reported at 32.
        words.push_back(tsv_word(text, box.x, box.y - screen.viewport.y, box.width, box.height));
    };
    const char* keys[] = {"Defeat 200 enemies", "Open 3 chests",   "Kill 5 bosses",
                          "Reach wave 100",     "Buy 10 upgrades", "Collect 40 gems"};
    for (int i = 0; i < 6; ++i) {
        // Rows are 120 high and start 136 apart, leaving a gap of 16. `ry` keeps the unscaled top
        // because paste_event is given 720-wide units, while the text boxes go through scaled().
        const Bounds row = scaled(width, Bounds{20, 300 + 136 * i, 680, 120});
        const int ry = 300 + 136 * i;
        const Bounds key = scaled(width, Bounds{50, ry + 20, 240, 30});
        const Bounds tier = scaled(width, Bounds{650, ry + 8, 40, 20});
        const Bounds digits = scaled(width, Bounds{488, ry + 78, 40, 24});
        light_text(f, keys[i], key);
        light_text(f, "2/3", tier);
        light_text(f, "50", digits);
        test::paste_event(f, "event_claim_word.png", 400, ry + 70);
        test::paste_event(f, "event_claim_medal.png", 540, ry + 75);
        test::draw_row_outline(f.colour(), row);
        // A whole key such as "Defeat 200 enemies" goes out as one word row, spaces included. The
        // claim word and the medal are drawn but get no row, so the canned OCR never reports them.
        word(keys[i], key);
        word("2/3", tier);
        word("50", digits);
    }
    screen.viewport_words = tsv_text(words);
    return screen;
}

test::ScreenFrame menu_screen(int width) {
    test::ScreenFrame f(width, height_for(width), 22);
    test::paste_event(f, "event_menu_star.png", 560, 140);
    const Bounds star = scaled(width, Bounds{560, 140, 60, 60});
    // 8 pixels at 720 and 12 at 1080. The badge's x is the star's right edge plus the radius plus
    // 2: 620 + 10 = 630 at 720, and 930 + 14 = 944 at 1080.
    const int radius = 8 * width / 720;
    f.strict_badge(star.x + star.width + radius + 2, star.y + radius, radius);
    return f;
}

// The missions screen of the missions readers' benchmark, placed for the frame's size.
test::ScreenFrame missions_screen(int width) {
    const int height = height_for(width);
    test::ScreenFrame f(width, height, 13);
    // Positions are given for a 1080 x 2400 frame and each axis is scaled by itself, since 720 x
    // 1280 has another aspect ratio: the heading at (450, 150) lands on (300, 80) there.
    const auto at = [&](int x, int y, const cv::Mat& image) {
        f.paste(image, 720, x * width / 1080, y * height / 2400);
    };
    const auto paste = [&](std::string_view name, int x, int y) {
        at(x, y, test::template_texture(name));
    };
    paste("missions_heading.png", 450, 150);
    paste("missions_completed.png", 650, 250);
    paste("missions_weekly_heading.png", 450, 450);
    paste("missions_weekly_claimed.png", 200, 600);
    at(450, 2200, test::event_template("missions_return.png"));
    const double scale = 2.0 * width / 1080;
    cv::putText(f.colour(), "12/35", {760 * width / 1080, 300 * height / 2400},
                cv::FONT_HERSHEY_DUPLEX, scale, cv::Scalar(235, 235, 235), 3);
    cv::putText(f.colour(), "5      10      15", {150 * width / 1080, 830 * height / 2400},
                cv::FONT_HERSHEY_DUPLEX, scale, cv::Scalar(235, 235, 235), 3);
    return f;
}

// Clears the calling thread's cache before each read; otherwise a repeated image could be answered
// from it and the row would not time Tesseract. The entries and their byte total are reset
// together so that the cache's accounting stays consistent.
common::Result<std::string> uncached_ocr(const cv::Mat& image, std::string_view mode) {
    auto& cache = ocr_helper::thread_ocr_cache();
    cache.entries.clear();
    cache.total_bytes = 0;
    return ocr_helper::run_ocr(image, mode);
}

// Zero latency: the list's words for the list read, the medal count for any other.
vision::OcrFunction canned_ocr(std::string list_words) {
    // The words are moved into the closure, so the function does not depend on the EventsScreen
    // they came from. Mode "11" is what tells the list read from the others.
    return [list_words = std::move(list_words)](const cv::Mat&, std::string_view mode) {
        if (mode == "11")
            return common::Result<std::string>(list_words);
        return common::Result<std::string>(tsv_text({tsv_word("12,345", 0, 10, 120, 40)}));
    };
}

// These sets and the scale table are shared by the whole process. Resetting them keeps one row
// from starting with what another width or screen left behind. The callers do it just before their
// untimed first read, so the reloading is not measured.
void fresh_sets() {
    missions::missions_entry_templates().reset_for_tests();
    missions::missions_full_templates().reset_for_tests();
    game_controls::event_missions_templates().reset_for_tests();
    vision::testing::reset_shared_scale_table();
}

// Must spell the row's name as the library builds it from BM_MissionsScreen's ArgNames, for
// example "width:720/real_ocr:0"; a renamed argument there has to be changed here too.
std::string reference_name(int width, bool real_ocr) {
    return fmt::format("vs BM_MissionsScreen/width:{}/real_ocr:{}", width, real_ocr ? 1 : 0);
}

void BM_MissionsScreen(benchmark::State& state) {
    templates();
    const int width = static_cast<int>(state.range(0));
    const test::ScreenFrame frame = missions_screen(width);
    const cv::Mat colour = frame.colour();
    const cv::Mat grey = frame.grey();
    // The second argument picks the OCR. The canned one gives the single word "12/35" for every
    // read, whatever the image or mode.
    const vision::OcrFunction ocr =
        state.range(1)
            ? vision::OcrFunction(uncached_ocr)
            : vision::OcrFunction([](const cv::Mat&, std::string_view) {
                  return common::Result<std::string>(tsv_text({tsv_word("12/35", 10, 5, 80, 30)}));
              });
    fresh_sets();
    // This untimed read warms the sets that were just reset and stops the row if the screen is not
    // recognised, so that a quick rejection is never timed as a read.
    if (!missions::read_missions_screen(colour, grey, std::nullopt, ocr)) {
        state.SkipWithError("the missions screen was not recognised");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(missions::read_missions_screen(colour, grey, std::nullopt, ocr));
}
BENCHMARK(BM_MissionsScreen)
    ->ArgsProduct({{720, 1080}, {0, 1}})
    ->ArgNames({"width", "real_ocr"})
    ->Unit(benchmark::kMillisecond);

void BM_ObserveEvents(benchmark::State& state) {
    templates();
    const int width = static_cast<int>(state.range(0));
    const bool real = state.range(1) != 0;
    const EventsScreen screen = events_screen(width);
    const cv::Mat colour = screen.frame.colour();
    const cv::Mat grey = screen.frame.grey();
    const vision::OcrFunction ocr =
        real ? vision::OcrFunction(uncached_ocr) : canned_ocr(screen.viewport_words);
    fresh_sets();
    const auto first =
        game_controls::observe_event_missions(colour, grey, std::nullopt, std::nullopt, ocr);
    // The count of six quests is required only with the canned OCR, whose words are known. With
    // the real OCR the screen and its selected tab must be recognised, but the number of quests is
    // left open.
    if (!first || !first->missions_selected || (!real && first->quests.size() != 6)) {
        state.SkipWithError("the events screen was not read whole");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(
            game_controls::observe_event_missions(colour, grey, std::nullopt, std::nullopt, ocr));
    state.SetLabel(reference_name(width, real));
}
BENCHMARK(BM_ObserveEvents)
    ->ArgsProduct({{720, 1080}, {0, 1}})
    ->ArgNames({"width", "real_ocr"})
    ->Unit(benchmark::kMillisecond);

void BM_FindQuestRows(benchmark::State& state) {
    templates();
    const int width = static_cast<int>(state.range(0));
    const EventsScreen screen = events_screen(width);
    const cv::Mat grey = screen.frame.grey();
    // The same tab height that events_screen used for the viewport: 24 at 720 and 36 at 1080.
    const std::int32_t th = static_cast<std::int32_t>(24 * width / 720);
    if (game_controls::find_quest_rows(grey, screen.viewport, th).size() != 6) {
        state.SkipWithError("six rows were not found");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(game_controls::find_quest_rows(grey, screen.viewport, th));
    // No OCR runs in this row, so it is set against the reference with the canned OCR.
    state.SetLabel(reference_name(width, false));
}
BENCHMARK(BM_FindQuestRows)->Arg(720)->Arg(1080)->ArgName("width")->Unit(benchmark::kMillisecond);

void BM_ObserveEventsMenu(benchmark::State& state) {
    templates();
    const int width = static_cast<int>(state.range(0));
    const test::ScreenFrame frame = menu_screen(width);
    const cv::Mat colour = frame.colour();
    const cv::Mat grey = frame.grey();
    missions::MissionsScreen hint;
    // Stands in for the missions reader's result. The menu button is not drawn on the frame; its
    // box and the open state reach the observer only through this hint.
    hint.menu = common::Target{scaled(width, Bounds{600, 20, 60, 40}), 0.9};
    hint.menu_open = true;
    fresh_sets();
    const auto first = game_controls::observe_event_missions(colour, grey, hint, std::nullopt);
    // Both drawn parts must be found, the star as the entry and the badge as its notification, or
    // the row would time an incomplete observation.
    if (!first || !first->entry || !first->notification) {
        state.SkipWithError("the events entry was not read");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(
            game_controls::observe_event_missions(colour, grey, hint, std::nullopt));
    state.SetLabel(reference_name(width, false));
}
BENCHMARK(BM_ObserveEventsMenu)
    ->Arg(720)
    ->Arg(1080)
    ->ArgName("width")
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Today's outputs of the template-matching readers, held in tests/fixtures/reader_outputs: the
// missions, guild and store readers on their drawn screens (and on each other's) at several frame
// sizes, the first read and the reads after it, with every OCR request a read makes; the workshop
// panel; and every result and score of the static gem pass and the moving-gem tracker. Work done
// to make matching cheaper must leave all of it as it is, bit for bit.
//
// CORVANE_WRITE_HELD_OUTPUTS=1 writes the files anew, for a change meant to alter what is read.

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/work_pool.hpp"
#include "daily_gems/records.hpp"
#include "daily_gems/store_reader.hpp"
#include "detector/gem_detector.hpp"
#include "detector/moving/moving_gem.hpp"
#include "detector/static_pass.hpp"
#include "guild_rewards/guild_reader.hpp"
#include "guild_rewards/records.hpp"
#include "missions/missions_reader.hpp"
#include "missions/records.hpp"
#include "resources/yaml_view.hpp"
#include "support/moving_frames.hpp"
#include "support/reader_screens.hpp"
#include "support/real_ocr.hpp"
#include "support/static_battle_frame.hpp"
#include "support/templates_folder.hpp"
#include "support/workshop/panel_frames.hpp"
#include "test_paths.hpp"
#include "vision/scale_cache.hpp"
#include "vision/template_match.hpp"
#include "workshop/panel_reader.hpp"
#include "workshop/recognition_step.hpp"
#include "workshop/records.hpp"

namespace corvane {
namespace {

// FNV-1a over the rows' bytes with the size and type mixed in.
std::string digest(const cv::Mat& image) {
    std::uint64_t h = 1469598103934665603ULL;
    // The size and type go in as whole 64-bit values, the pixels one byte at a time.
    const auto mix = [&h](std::uint64_t v) {
        h ^= v;
        h *= 1099511628211ULL;
    };
    // Without these, a 4x2 and a 2x4 grey image holding the same eight bytes would share one
    // digest.
    mix(static_cast<std::uint64_t>(image.cols));
    mix(static_cast<std::uint64_t>(image.rows));
    mix(static_cast<std::uint64_t>(image.type()));
    // Pixel bytes only: 10 BGR pixels of 8 bits make 30. Rows are reached through ptr(), so
    // padding between them stays out of the digest.
    const std::size_t row_bytes = image.cols * image.elemSize();
    for (int y = 0; y < image.rows; ++y) {
        const std::uint8_t* row = image.ptr<std::uint8_t>(y);
        for (std::size_t i = 0; i < row_bytes; ++i)
            mix(row[i]);
    }
    std::ostringstream out;
    out << std::hex << h;
    return out.str();
}

// The shortest text that reads back as the same double.
std::string exact(double v) {
    // A double's shortest form takes at most 24 characters, as in -2.2250738585072014e-308. A
    // drift in the last bits shows: 0.1 + 0.2 gives 0.30000000000000004, while 0.3 gives 0.3.
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    return std::string(buffer, end);
}

std::string held_path(std::string_view name) {
    return std::string(CORVANE_HELD_OUTPUTS) + "/" + std::string(name);
}

// Compares `text` with the held file of `name`, line by line so that a failure names the first
// line that differs.
void expect_held(std::string_view name, const std::string& text) {
    const std::string path = held_path(name);
    // In writing mode nothing is compared, so no difference is reported and the new files have to
    // be looked over by hand. Only the first character counts: "1" and "10" both write, "0"
    // compares.
    if (const char* write = std::getenv("CORVANE_WRITE_HELD_OUTPUTS"); write && *write == '1') {
        // The temporary stream ends with this statement, which closes the file before the return.
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    // A failed ASSERT leaves only this function, not the calling test. The tests below call it as
    // their last step, so nothing runs on after a failure.
    ASSERT_TRUE(in) << "no held outputs at " << path;
    std::stringstream held;
    held << in.rdbuf();
    std::istringstream want(held.str());
    std::istringstream got(text);
    std::string a;
    std::string b;
    int line = 0;
    for (;;) {
        ++line;
        const bool more_a = static_cast<bool>(std::getline(want, a));
        const bool more_b = static_cast<bool>(std::getline(got, b));
        if (!more_a && !more_b)
            break;
        ASSERT_EQ(more_a ? a : "<end>", more_b ? b : "<end>") << name << " line " << line;
    }
}

// Real Tesseract with every request written down: mode, size and pixels.
struct RecordingOcr {
    // Not owned. Copies of the functor append to the same list, which has to outlive them; the
    // pointer also lets the const call operator append.
    std::vector<std::string>* log;
    common::Result<std::string> operator()(const cv::Mat& image, std::string_view mode) const {
        auto text = test::run_ocr_patiently(image, mode);
        // Written after the run so that the line can carry the outcome. JSON quoting escapes line
        // breaks in the text, which keeps a request on one line. A failure is noted without its
        // message.
        log->push_back("  ocr " + std::string(mode) + " " + std::to_string(image.cols) + "x" +
                       std::to_string(image.rows) + " " + digest(image) + " -> " +
                       (text ? json::Value(*text).dump() : "error"));
        return text;
    }
};

// Googletest calls SetUp once before the first test, so the template images are written before a
// reader or detector is used. A failed ASSERT here keeps the tests from running.
class HeldOutputsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        for (const auto& f : missions::missions_template_files)
            test::write_template(f.name);
        for (const auto& f : guild_rewards::guild_template_files)
            test::write_template(f.name);
        for (const auto& f : daily_gems::store_template_files)
            test::write_template(f.name);
        const auto& folder = test::templates_folder();
        ASSERT_TRUE(cv::imwrite((folder / "stats.png").string(), test::stats_template()));
        // moving_detector gives this file name in its YAML, so the two have to change together.
        ASSERT_TRUE(cv::imwrite((folder / "moving_gem17.png").string(), test::gem_template()));
        // The two variables are cleared afterwards, so values inherited from the shell are gone by
        // the time a reader runs.
        test::use_built_ocr_helper(CORVANE_EXECUTABLE, CORVANE_BUILT_OCR_DIR);
        ::unsetenv("CORVANE_OCR_HELPER");
        ::unsetenv("VANTOR_TESSERACT");
    }
};
// Initialised before main, early enough for RUN_ALL_TESTS to see it. Googletest takes ownership
// and deletes the object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new HeldOutputsEnvironment);

// Template sets and the scale table outlive a single read, so without this a first read would
// depend on what ran before it. A reader added to readers() with a set of its own needs that set
// reset here too.
void fresh_sets() {
    missions::missions_entry_templates().reset_for_tests();
    missions::missions_full_templates().reset_for_tests();
    guild_rewards::guild_templates_a().reset_for_tests();
    guild_rewards::guild_templates_b().reset_for_tests();
    daily_gems::store_templates().reset_for_tests();
    vision::testing::reset_shared_scale_table();
}

template <class Screen>
std::string screen_text(const std::optional<Screen>& screen,
                        json::Value (*to_json)(const Screen&)) {
    return screen ? to_json(*screen).dump() : "none";
}

using Reader =
    std::function<std::string(const cv::Mat&, const cv::Mat&, const vision::OcrFunction&)>;

struct NamedReader {
    const char* name;
    Reader read;
};

// The lambdas bring the readers' different parameters down to one signature. The missions entry
// read is given no OCR function, so no request lines follow it. Names and order both end up in
// screens.txt.
const std::vector<NamedReader>& readers() {
    static const std::vector<NamedReader> all = {
        {"missions entry",
         [](const cv::Mat& c, const cv::Mat& g, const vision::OcrFunction&) {
             return screen_text(missions::read_missions_entry(c, g),
                                missions::missions_screen_json);
         }},
        {"missions screen",
         [](const cv::Mat& c, const cv::Mat& g, const vision::OcrFunction& ocr) {
             return screen_text(missions::read_missions_screen(c, g, std::nullopt, ocr),
                                missions::missions_screen_json);
         }},
        {"guild screen",
         [](const cv::Mat& c, const cv::Mat& g, const vision::OcrFunction& ocr) {
             return screen_text(
                 guild_rewards::read_guild_screen(c, g, std::nullopt, std::nullopt, ocr),
                 guild_rewards::guild_screen_json);
         }},
        {"store screen",
         [](const cv::Mat& c, const cv::Mat& g, const vision::OcrFunction& ocr) {
             return screen_text(daily_gems::read_store_screen(c, g, std::nullopt, ocr),
                                daily_gems::store_screen_json);
         }},
    };
    return all;
}

// Every reader on every drawn screen at three sizes: two reads from fresh template sets (the first
// sweeps the scales, the second starts from what it learnt), each with its OCR requests.
TEST(HeldOutputs, ScreenReadersOnTheDrawnScreens) {
    struct Screen {
        const char* name;
        test::ScreenFrame frame;
    };
    const std::vector<Screen> screens = {
        {"battle", test::reader_battle_screen()},
        {"open menu", test::reader_open_menu_screen()},
        {"missions", test::reader_missions_screen()},
        {"guild", test::reader_guild_screen()},
        {"store", test::reader_store_screen()},
    };
    // The first two sizes have the same shape, 1080/2400 = 720/1600 = 0.45, while 1080/2340 is
    // about 0.46. A screen can't fit both shapes, so at least one size stretches it unevenly.
    const std::vector<cv::Size> sizes = {{1080, 2400}, {720, 1600}, {1080, 2340}};
    std::string text;
    for (const Screen& screen : screens) {
        for (const cv::Size size : sizes) {
            cv::Mat colour;
            cv::resize(screen.frame.colour(), colour, size, 0, 0, cv::INTER_AREA);
            cv::Mat grey;
            cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
            for (const NamedReader& reader : readers()) {
                // Reset per reader but not per read: the second read has to find what the first
                // one learnt, and nothing from the reader before it.
                fresh_sets();
                for (int read = 1; read <= 2; ++read) {
                    // A new list per read puts requests under the read that made them. 5 screens,
                    // 3 sizes, 4 readers and 2 reads make 120 result lines, plus the request
                    // lines.
                    std::vector<std::string> requests;
                    const std::string out = reader.read(colour, grey, RecordingOcr{&requests});
                    text += std::string(screen.name) + " " + std::to_string(size.width) + "x" +
                            std::to_string(size.height) + " " + reader.name + " read " +
                            std::to_string(read) + ": " + out + "\n";
                    for (const auto& r : requests)
                        text += r + "\n";
                }
            }
        }
    }
    expect_held("screens.txt", text);
}

// The error message goes into the held text, so rewording it alters workshop.txt.
std::string panel_text(const common::Result<workshop::PanelRead>& read) {
    if (!read)
        return "error " + read.error();
    return "header_top " + std::to_string(read->header_top) + " " +
           workshop::workshop_panel_json(read->panel).dump();
}

// Reads a grid of six cards, then two cards with a larger header scale, then a panel without
// bands. Panels are numbered in push_back order, so a new one belongs at the end to keep the held
// numbers.
TEST(HeldOutputs, WorkshopPanels) {
    std::vector<test::PanelSpec> panels;
    {
        test::PanelSpec spec;
        const char* names[] = {"Damage", "Range", "Critical", "Multishot", "Bounce", "Rend"};
        for (int i = 0; i < 6; ++i) {
            test::CardSpec card;
            // Two columns and three rows: i = 3 is column 1, row 1 and gives {560, 1640, 460,
            // 200}. Steps of 500 and 240 leave 40 between neighbours.
            card.box = {60 + (i % 2) * 500, 1400 + (i / 2) * 240, 460, 200};
            card.name = names[i];
            card.value = "x2";
            card.price = "$" + std::to_string(i + 1) + "K";
            spec.cards.push_back(card);
        }
        panels.push_back(spec);
    }
    {
        test::PanelSpec spec;
        spec.bands = {{test::default_header_top, 50}};
        spec.header_scale = 1.3;
        test::CardSpec damage;
        damage.price = "$1.5K";
        test::CardSpec speed;
        speed.box = {190, 1700, 700, 200};
        speed.name = "Attack Speed";
        speed.value = "x1.20";
        speed.price = "Max";
        spec.cards = {damage, speed};
        panels.push_back(spec);
    }
    {
        test::PanelSpec closed;
        closed.bands = {};
        panels.push_back(closed);
    }
    std::string text;
    int n = 0;
    for (const auto& spec : panels) {
        ++n;
        const cv::Mat frame = test::draw_panel(spec);
        std::vector<std::string> requests;
        const workshop::WorkshopReadContext context{test::fixture_templates(),
                                                    RecordingOcr{&requests}};
        text += "panel " + std::to_string(n) + ": " +
                panel_text(workshop::read_workshop_panel(frame, context)) + "\n";
        for (const auto& r : requests)
            text += r + "\n";
        // Tried on all three panels, so the answer for an open one is held as well. The context
        // has an empty OCR function, so this step adds no request lines.
        const auto tabs = workshop::find_closed_workshop_tabs(
            frame, workshop::WorkshopReadContext{test::fixture_templates(), {}});
        text += "closed tabs " + std::to_string(n) + ": ";
        if (tabs) {
            for (const auto& [category, point] : *tabs)
                text += std::to_string(static_cast<int>(category)) + "=" +
                        std::to_string(point.first) + "," + std::to_string(point.second) + " ";
        } else {
            text += "none";
        }
        text += "\n";
    }
    expect_held("workshop.txt", text);
}

// A missing amount is written as "-" so that it can't be taken for 0, and the score goes through
// exact() so that the smallest change shows.
std::string match_text(const std::optional<vision::LabelledMatch>& m) {
    if (!m)
        return "none";
    return m->label + " amount " + (m->gem_amount ? std::to_string(*m->gem_amount) : "-") +
           " score " + exact(m->score) + " at " + std::to_string(m->x) + "," +
           std::to_string(m->y) + " size " + std::to_string(m->width) + "x" +
           std::to_string(m->height);
}

// One bracket per cache, in template order. The snapshot is taken once, so the values printed
// together were read together.
std::string caches_text(const detector::GemDetector& d) {
    std::string out;
    for (const auto& cache : d.static_scale_caches) {
        const auto c = cache.snapshot();
        out += " [" + std::to_string(static_cast<int>(c.state)) + " " + exact(c.scale) + " " +
               std::to_string(c.frame_width) + "x" + std::to_string(c.frame_height) + "]";
    }
    return out;
}

std::string table_text() {
    std::string out;
    for (const auto& row : vision::testing::shared_scale_rows())
        out += " [" + std::to_string(row.frame_width) + "x" + std::to_string(row.frame_height) +
               " " + exact(row.normalised_scale) + "]";
    return out;
}

detector::GemDetector with_templates(std::vector<vision::TemplateEntry> entries) {
    detector::GemDetector d;
    d.static_templates = std::move(entries);
    // Gives one cache per template. The count comes from the detector because `entries` has been
    // moved from.
    d.static_scale_caches.resize(d.static_templates.size());
    return d;
}

std::vector<vision::TemplateEntry> four_templates() {
    std::vector<vision::TemplateEntry> entries;
    for (const char* name : {"general.png", "icon.png", "stats.png", "static_gem.png"}) {
        vision::TemplateEntry e;
        e.label = name;
        e.image = test::load_fixture(name);
        e.width = e.image.cols;
        e.height = e.image.rows;
        entries.push_back(e);
    }
    return entries;
}

// The static pass on the drawn battle screen (with and without the gem, at several sizes) and on
// noise: the first find with nothing known, the passes after it, the held hit, the model box's
// scan and every template's sweep scores, at one thread and at the pool's size.
TEST(HeldOutputs, StaticPassScores) {
    struct Frame {
        std::string name;
        cv::Mat grey;
        std::vector<vision::TemplateEntry> templates;
    };
    std::vector<Frame> frames;
    for (const bool gem : {true, false}) {
        const cv::Mat drawn = test::static_battle_frame(gem);
        for (const cv::Size size : {cv::Size(1080, 2400), cv::Size(720, 1600)}) {
            cv::Mat grey;
            if (size == drawn.size())
                grey = drawn.clone();
            else
                cv::resize(drawn, grey, size, 0, 0, cv::INTER_AREA);
            frames.push_back({std::string(gem ? "battle gem " : "battle no gem ") +
                                  std::to_string(size.width) + "x" + std::to_string(size.height),
                              grey, test::static_battle_templates()});
        }
    }
    {
        cv::Mat noise = test::noise_frame(1080, 2400, 43);
        test::paste(noise, test::load_fixture("static_gem.png"), 300, 1800);
        frames.push_back({"noise gem 1080x2400", noise, four_templates()});
    }
    std::string text;
    for (const Frame& f : frames) {
        for (const std::size_t threads : {std::size_t{1}, common::work_pool_size()}) {
            // The label says "pool" instead of the count, so the held lines are the same on
            // machines with different pool sizes above one.
            const std::string head = f.name + " threads " + (threads == 1 ? "1" : "pool") + " ";
            // Table and detector are both renewed per thread count, so the two runs start from the
            // same state and neither profits from the other.
            vision::testing::reset_shared_scale_table();
            detector::GemDetector d = with_templates(f.templates);
            std::optional<vision::LabelledMatch> first;
            // Both passes use one detector, so pass 2 starts from the caches and table that pass 1
            // left. Printing them after each pass holds what was learnt as well as what was found.
            for (int pass = 1; pass <= 2; ++pass) {
                const auto found = detector::detect_static_gems(d, f.grey, threads);
                if (pass == 1)
                    first = found;
                text += head + "pass " + std::to_string(pass) + ": " + match_text(found) +
                        " caches" + caches_text(d) + " table" + table_text() + "\n";
            }
            // When pass 1 finds nothing, the held and scan lines are left out. A "none" in one of
            // them means that a gem found in pass 1 was not matched again.
            if (first) {
                text += head +
                        "held: " + match_text(detector::match_static_template(d, f.grey, *first)) +
                        "\n";
                // Turns the match's centre into the box's top left corner: centre 301 with width
                // 45 gives 301 - 22 = 279, as integer division drops the half.
                const common::Bounds box{first->x - first->width / 2, first->y - first->height / 2,
                                         first->width, first->height};
                text += head +
                        "scan: " + match_text(detector::scan_static_templates(d, f.grey, box)) +
                        "\n";
            }
        }
        for (const auto& entry : f.templates) {
            // A template without a reference width counts as made for frames 1080 wide. The
            // candidates are built from the ratio: 720 / 1080 = 0.667 on the small frame, 1 on the
            // wide one.
            const double ref = entry.reference_width ? *entry.reference_width : 1080.0;
            const auto scales = vision::scale_candidates(f.grey.cols / ref);
            for (const double threshold : {0.5, 0.8}) {
                const auto m =
                    vision::match_template_scales(f.grey, entry.image, threshold, scales);
                text += f.name + " sweep " + entry.label + " at " + exact(threshold) + ": ";
                text += m ? exact(m->scale) + " " + exact(m->score) + " " + std::to_string(m->x) +
                                "," + std::to_string(m->y) + " " + std::to_string(m->width) + "x" +
                                std::to_string(m->height)
                          : std::string("none");
                text += "\n";
            }
        }
    }
    expect_held("static_pass.txt", text);
}

// `settings` is appended under moving_gem, so its lines need two spaces of indent and a closing
// newline. A line starting at column 0 would begin a new top-level key instead.
detector::GemDetector moving_detector(const std::string& settings) {
    const std::string yaml =
        "moving_gem:\n  enabled: true\n  templates:\n"
        "    - path: templates/moving_gem17.png\n      label: gem\n" +
        settings;
    auto doc = resources::YamlValue::parse(yaml);
    EXPECT_TRUE(doc.has_value());
    return detector::build_detector(*doc);
}

// The moving-gem tracker's passes on drawn battlefields: status and detection over a run of frames.
TEST(HeldOutputs, TrackerScores) {
    using namespace std::chrono_literals;
    struct Case {
        std::string name;
        std::string settings;
        std::vector<cv::Mat> frames;
    };
    // The gem is pasted last so that it lies on top. `hud` goes to the background only; the gem
    // gets no scale.
    const auto gem_at = [](int x, int y, double hud = 1.0) {
        cv::Mat f = test::battle_frame(hud);
        test::paste_gem(f, x, y);
        return f;
    };
    // "confirm one" has a frame without a gem between two that have one. "confirm two" adds no
    // settings, so it holds the behaviour of the defaults, with the gem moving a few pixels per
    // frame. In the last case the region, on a 1080x2400 frame, spans x 756 to 918 and y 1008 to
    // 1152, which holds the point (840, 1080).
    const std::vector<Case> cases = {
        {"confirm one",
         "  confirm_frames: 1\n  match_threshold: 0.9\n",
         {gem_at(840, 1080), test::battle_frame(), gem_at(700, 1300)}},
        {"confirm two", "", {gem_at(840, 1080), gem_at(846, 1084), gem_at(852, 1090)}},
        {"larger hud", "  confirm_frames: 1\n", {gem_at(840, 1080, 1.3), gem_at(800, 1200, 1.3)}},
        {"without prefilter",
         "  confirm_frames: 1\n  color_prefilter: false\n"
         "  detection_roi: {x_min: 0.7, x_max: 0.85, y_min: 0.42, y_max: 0.48}\n",
         {gem_at(840, 1080)}},
    };
    std::string text;
    for (const Case& c : cases) {
        // Table, detector and tracker are new for each case but shared by its frames, because
        // confirming a gem over several frames needs what the tracker kept from the earlier ones.
        vision::testing::reset_shared_scale_table();
        detector::GemDetector d = moving_detector(c.settings);
        detector::moving::MovingGemTracker t;
        // A made-up clock, moved on by 500 ms per frame: three frames are seen at 5000, 5000.5 and
        // 5001 s. The real clock would make the times depend on the machine's speed.
        common::MonoTime at{5000s};
        int n = 0;
        for (const cv::Mat& frame : c.frames) {
            const auto found =
                detector::moving::detect_moving_gem(d, t, frame, test::grey_of(frame), at);
            at += 500ms;
            text += c.name + " frame " + std::to_string(++n) + ": status " + d.status + " ";
            if (found) {
                text += found->label + " " + exact(found->confidence) + " at " +
                        std::to_string(found->x) + "," + std::to_string(found->y) + " size " +
                        std::to_string(found->width) + "x" + std::to_string(found->height);
            } else {
                text += "none";
            }
            text += "\n";
        }
    }
    expect_held("tracker.txt", text);
}

}  // namespace
}  // namespace corvane

/*
 * Checks how build_detector turns a YAML configuration into a GemDetector: static templates with
 * their threshold and scale caches, moving templates expanded into scaled and rotated variants,
 * the moving settings with their defaults and limits, and the built-in battle-stats template. A
 * bad entry or value does not fail the build; it is skipped or replaced, often with a log line, so
 * many tests check the captured log along with the result. The fixture puts the image files in
 * place before each test, and most tests run a table of small documents through one build.
 */
#include "detector/gem_detector.hpp"

#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "detector/detector_fixtures.hpp"
#include "vision/color_prefilter.hpp"

namespace corvane::detector {
namespace {

using common::LogLevel;
using resources::YamlValue;
// Log lines are filtered by this target. If it no longer matched the detector's own, the checks
// that expect no warnings would pass without seeing anything.
constexpr const char* kTarget = "app_lib::detector";

class GemDetectorTest : public ::testing::Test {
protected:
    // The files are copied again before each test because the folder belongs to the whole process
    // and one test removes stats.png. gem.png and gem.v2.png hold the same image; the second name
    // has an extra dot to test labels.
    void SetUp() override {
        gem_path_ = test::install_template("static_gem.png", "gem.png").string();
        test::install_template("static_gem.png", "gem.v2.png");
        test::install_template("moving_gem.png", "moving.png");
        test::set_stats_template(true);
    }

    GemDetector build(const std::string& yaml) {
        auto doc = YamlValue::parse(yaml);
        // This is EXPECT and not ASSERT because ASSERT can only be used in a function that returns
        // nothing. Unreadable YAML is reported and the test goes on with an empty document.
        EXPECT_TRUE(doc) << yaml;
        return build_detector(doc ? *doc : YamlValue());
    }

    // Gives the full path that log messages show for a relative entry: templates/gem.png in a
    // document is found in this folder.
    std::string folder(const std::string& name) const {
        return (test::templates_folder() / name).string();
    }

    // Lines gather over the whole test, so a test that builds more than once clears the log before
    // the build it wants to check.
    common::LogCapture log_;
    std::string gem_path_;
};

TEST_F(GemDetectorTest, StaticSectionIsReadOnlyWhenEnabledIsTrue) {
    const std::string templates = "templates: [{path: templates/gem.png}]";
    // The section counts only when enabled is the boolean true; the text "true" or a missing key
    // leaves no templates and the threshold at 0.8. A threshold that is not a usable number also
    // falls back to 0.8, but a numeric one is not clamped, unlike the one for moving gems.
    // templates has to be a list; a single path or mapping is not taken as a list of one.
    struct Case {
        std::string section;
        std::size_t templates;
        double threshold;
    } cases[] = {
        {"{enabled: false, " + templates + "}", 0, 0.8},
        {"{" + templates + "}", 0, 0.8},
        {"{enabled: \"true\", " + templates + "}", 0, 0.8},
        {"{enabled: true, " + templates + "}", 1, 0.8},
        {"{enabled: true, match_threshold: high, " + templates + "}", 1, 0.8},
        {"{enabled: true, match_threshold: .nan, " + templates + "}", 1, 0.8},
        {"{enabled: true, match_threshold: 0.9, " + templates + "}", 1, 0.9},
        {"{enabled: true, match_threshold: 1, " + templates + "}", 1, 1.0},
        {"{enabled: true, match_threshold: -0.5, " + templates + "}", 1, -0.5},  // as written
        {"{enabled: true, templates: templates/gem.png}", 0, 0.8},
        {"{enabled: true, templates: {path: templates/gem.png}}", 0, 0.8},
    };
    for (const auto& c : cases) {
        const GemDetector d = build("static_gem: " + c.section);
        EXPECT_EQ(d.static_templates.size(), c.templates) << c.section;
        // There has to be one cache for each loaded template, whatever the reason for the count.
        EXPECT_EQ(d.static_scale_caches.size(), c.templates) << c.section;
        EXPECT_EQ(d.static_match_threshold, c.threshold) << c.section;
    }
}

TEST_F(GemDetectorTest, DefaultLabelIsTheFileStem) {
    // Only the last extension goes, so x.tar.gz becomes x.tar, and a leading dot belongs to the
    // name. A trailing slash is ignored. Where no name remains, as with "..", "/" or an empty
    // path, or where the name is not valid UTF-8, the label is "unknown".
    struct Case {
        const char* path;
        const char* label;
    } cases[] = {
        {"templates/gem.v2.png", "gem.v2"},
        {"gem.png", "gem"},
        {"a/b/", "b"},
        {"x.tar.gz", "x.tar"},
        {".hidden", ".hidden"},
        {"a/.hidden.png", ".hidden"},
        {"dir/file", "file"},
        {"name.", "name"},
        {"..", "unknown"},
        {"templates/..", "unknown"},
        {"", "unknown"},
        {"/", "unknown"},
        {"templates/bad\xff.png", "unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(default_template_label(c.path), c.label) << c.path;
}

TEST_F(GemDetectorTest, TemplateEntries) {
    struct Case {
        const char* name;
        std::string entry;
        // A failed ASSERT inside a check leaves only that lambda, so the loop goes on with the
        // next case. The size is asserted first because reading list[0] of an empty list is
        // undefined.
        std::function<void(const std::vector<vision::TemplateEntry>&)> check;
    } cases[] = {
        {"label from the stem", "{path: templates/gem.v2.png}",
         [](const auto& list) {
             ASSERT_EQ(list.size(), 1u);
             EXPECT_EQ(list[0].label, "gem.v2");
             EXPECT_EQ(list[0].width, 50);
             EXPECT_EQ(list[0].height, 25);
             // A plain loaded entry has no half-size image and no angle mark; RotatedVariants
             // shows both on moving templates.
             EXPECT_TRUE(list[0].half_image.empty());
             EXPECT_FALSE(list[0].in_between_angle);
         }},
        {"fields",
         "{path: templates/gem.png, label: blue, gem_amount: 3, reference_width: 720, "
         "reference_height: 1600}",
         [](const auto& list) {
             ASSERT_EQ(list.size(), 1u);
             EXPECT_EQ(list[0].label, "blue");
             EXPECT_EQ(list[0].gem_amount, 3u);
             EXPECT_EQ(list[0].reference_width, 720);
             EXPECT_EQ(list[0].reference_height, 1600);
         }},
        {"out-of-range fields stay empty",
         "{path: templates/gem.png, gem_amount: -1, reference_width: 0, reference_height: 1080.0}",
         [](const auto& list) {
             // A negative amount, a zero width and a height written as 1080.0 are each dropped on
             // their own; the template itself still loads.
             ASSERT_EQ(list.size(), 1u);
             EXPECT_FALSE(list[0].gem_amount);
             EXPECT_FALSE(list[0].reference_width);
             EXPECT_FALSE(list[0].reference_height);
         }},
        {"float reference width", "{path: templates/gem.png, reference_width: 1080.0}",
         [](const auto& list) {
             ASSERT_EQ(list.size(), 1u);
             EXPECT_FALSE(list[0].reference_width);
         }},
        {"valid crop", "{path: templates/gem.png, crop: {x: 5, y: 5, width: 20, height: 10}}",
         [](const auto& list) {
             ASSERT_EQ(list.size(), 1u);
             EXPECT_EQ(list[0].width, 20);
             EXPECT_EQ(list[0].height, 10);
             const cv::Mat full = test::load_fixture("static_gem.png");
             // The infinity norm is the largest difference of any pixel, so 0 means that the crop
             // equals the same rectangle of the source exactly.
             EXPECT_EQ(cv::norm(list[0].image, full(cv::Rect(5, 5, 20, 10)), cv::NORM_INF), 0.0);
         }},
        {"crop to the very edge",
         "{path: templates/gem.png, crop: {x: 30, y: 15, width: 20, height: 10}}",
         [](const auto& list) { EXPECT_EQ(list.size(), 1u); }},
        {"path is not text", "{path: 5}", [](const auto& list) { EXPECT_TRUE(list.empty()); }},
        {"no path", "{label: gem}", [](const auto& list) { EXPECT_TRUE(list.empty()); }},
    };
    // The crop to the very edge ends at 30 + 20 = 50 and 15 + 10 = 25, the full size of the image,
    // and is still valid. One pixel more would leave it.
    for (const auto& c : cases) {
        log_.clear();
        auto entry = YamlValue::parse(c.entry);
        ASSERT_TRUE(entry) << c.name;
        std::vector<vision::TemplateEntry> list;
        load_template_entry(*entry, list);
        SCOPED_TRACE(c.name);
        c.check(list);
        // An entry whose path is missing or is not text is dropped silently: the list stays empty
        // and there is no warning either.
        EXPECT_EQ(log_.count(LogLevel::warn, kTarget, ""), 0u) << c.name;
    }
}

TEST_F(GemDetectorTest, TemplateEntryMessages) {
    // A crop is refused when a side is 0, when a number is not an integer, when it is not a
    // mapping, or when it leaves the image: x 40 plus width 20 is 60, past the 50 columns. A
    // refused crop drops the whole template; it does not fall back to the full image. The bytes e2
    // 80 94 are the dash in the message.
    struct Case {
        std::string entry;
        LogLevel level;
        std::string message;
    } cases[] = {
        {"{path: templates/gem.png, crop: {x: 0, y: 0, width: 0, height: 5}}", LogLevel::warn,
         "Invalid source crop for template 'gem' \xe2\x80\x94 skipping"},
        {"{path: templates/gem.png, crop: {x: 1.0, y: 0, width: 5, height: 5}}", LogLevel::warn,
         "Invalid source crop for template 'gem' \xe2\x80\x94 skipping"},
        {"{path: templates/gem.png, crop: {x: 40, y: 0, width: 20, height: 5}}", LogLevel::warn,
         "Invalid source crop for template 'gem' \xe2\x80\x94 skipping"},
        {"{path: templates/gem.png, crop: all}", LogLevel::warn,
         "Invalid source crop for template 'gem' \xe2\x80\x94 skipping"},
        {"{path: templates/nothere.png}", LogLevel::warn,
         "Could not load template 'nothere' from " + folder("nothere.png") +
             " \xe2\x80\x94 skipping"},
        {"{path: templates/gem.png, crop: {x: 5, y: 5, width: 20, height: 10}}", LogLevel::info,
         "Loaded template 'gem' (20x10) from " + folder("gem.png")},
        {"{path: '" + gem_path_ + "', label: abs}", LogLevel::info,
         "Loaded template 'abs' (50x25) from " + gem_path_},
    };
    for (const auto& c : cases) {
        log_.clear();
        auto entry = YamlValue::parse(c.entry);
        ASSERT_TRUE(entry) << c.entry;
        std::vector<vision::TemplateEntry> list;
        load_template_entry(*entry, list);
        // A warning and a loaded template exclude each other, so the expected level also tells
        // whether the list must be empty.
        EXPECT_EQ(list.empty(), c.level == LogLevel::warn) << c.entry;
        const auto lines = log_.lines_of(kTarget);
        // Exactly one line is allowed for each entry, which also makes lines[0] valid to read.
        ASSERT_EQ(lines.size(), 1u) << c.entry;
        EXPECT_EQ(lines[0].level, c.level) << c.entry;
        EXPECT_EQ(lines[0].message, c.message);
    }
}

TEST_F(GemDetectorTest, MovingSettings) {
    // Numbers outside a range go to its nearest end, and values of the wrong kind go to the
    // default. confirm_frames shows both: 25 becomes 10 and -3 becomes 1, but 5.0 becomes 2, the
    // default, because it is not an integer. max_color_candidates differs for negatives: -5 gives
    // the default 30, while 0 gives 1. color_prefilter ignores "off", as only a real boolean
    // counts.
    struct Case {
        std::string section;  // the moving_gem mapping's keys besides enabled; "-" for no section
        std::function<void(const GemDetector&)> check;
    } cases[] = {
        {"-", [](const auto& d) { EXPECT_EQ(d.match_threshold, 0.75); }},
        {"",
         [](const auto& d) {
             // These are the defaults of an enabled section without further keys. The threshold is
             // 0.55 here but 0.75 in the case above, where the document has no such section at
             // all.
             EXPECT_EQ(d.match_threshold, 0.55);
             EXPECT_EQ(d.confirm_frames, 2u);
             EXPECT_TRUE(d.color_prefilter);
             EXPECT_EQ(d.max_color_candidates, 30u);
             EXPECT_EQ(d.max_confirmation_shift_px, 700.0);
             EXPECT_FALSE(d.orbit_center);
             EXPECT_FALSE(d.hud_y);
             EXPECT_FALSE(d.detection_roi);
         }},
        {"match_threshold: 0.3", [](const auto& d) { EXPECT_EQ(d.match_threshold, 0.55); }},
        {"match_threshold: 1.2", [](const auto& d) { EXPECT_EQ(d.match_threshold, 1.0); }},
        {"match_threshold: 0.7", [](const auto& d) { EXPECT_EQ(d.match_threshold, 0.7); }},
        {"match_threshold: .nan", [](const auto& d) { EXPECT_EQ(d.match_threshold, 0.55); }},
        {"confirm_frames: 0", [](const auto& d) { EXPECT_EQ(d.confirm_frames, 1u); }},
        {"confirm_frames: 25", [](const auto& d) { EXPECT_EQ(d.confirm_frames, 10u); }},
        {"confirm_frames: -3", [](const auto& d) { EXPECT_EQ(d.confirm_frames, 1u); }},
        {"confirm_frames: 2.5", [](const auto& d) { EXPECT_EQ(d.confirm_frames, 2u); }},
        {"confirm_frames: 5.0", [](const auto& d) { EXPECT_EQ(d.confirm_frames, 2u); }},
        {"confirm_frames: 4", [](const auto& d) { EXPECT_EQ(d.confirm_frames, 4u); }},
        {"color_prefilter: off", [](const auto& d) { EXPECT_TRUE(d.color_prefilter); }},
        {"color_prefilter: false", [](const auto& d) { EXPECT_FALSE(d.color_prefilter); }},
        {"max_color_candidates: 0", [](const auto& d) { EXPECT_EQ(d.max_color_candidates, 1u); }},
        {"max_color_candidates: 100",
         [](const auto& d) { EXPECT_EQ(d.max_color_candidates, 60u); }},
        {"max_color_candidates: -5", [](const auto& d) { EXPECT_EQ(d.max_color_candidates, 30u); }},
        {"max_color_candidates: 7.0",
         [](const auto& d) { EXPECT_EQ(d.max_color_candidates, 30u); }},
        {"max_color_candidates: 45", [](const auto& d) { EXPECT_EQ(d.max_color_candidates, 45u); }},
        {"max_confirmation_shift_px: -1",
         [](const auto& d) { EXPECT_EQ(d.max_confirmation_shift_px, 0.0); }},
        {"max_confirmation_shift_px: 2000",
         [](const auto& d) { EXPECT_EQ(d.max_confirmation_shift_px, 1500.0); }},
        {"max_confirmation_shift_px: .nan",
         [](const auto& d) { EXPECT_EQ(d.max_confirmation_shift_px, 700.0); }},
        {"max_confirmation_shift_px: 12.5",
         [](const auto& d) { EXPECT_EQ(d.max_confirmation_shift_px, 12.5); }},
        {"orbit_center: {x: 0.5, y: 1.2, hud_y: 0.3}",
         [](const auto& d) {
             // A coordinate above 1 drops the whole centre, but hud_y is read on its own and
             // survives.
             EXPECT_FALSE(d.orbit_center);
             EXPECT_EQ(d.hud_y, 0.3);
         }},
        {"orbit_center: {x: 0.5, y: 0.25}",
         [](const auto& d) {
             ASSERT_TRUE(d.orbit_center);
             EXPECT_EQ(d.orbit_center->x, 0.5);
             EXPECT_EQ(d.orbit_center->y, 0.25);
             EXPECT_FALSE(d.hud_y);
         }},
        {"orbit_center: {x: 0.5, hud_y: 1.5}",
         [](const auto& d) {
             // A centre needs both coordinates, so x alone is not kept, and hud_y has its own
             // upper limit.
             EXPECT_FALSE(d.orbit_center);
             EXPECT_FALSE(d.hud_y);
         }},
        {"detection_roi: {x_min: 0.2}",
         [](const auto& d) {
             // Edges that are not given default to the full frame, so one key is enough to make a
             // region.
             ASSERT_TRUE(d.detection_roi);
             EXPECT_EQ(d.detection_roi->x_min, 0.2);
             EXPECT_EQ(d.detection_roi->y_min, 0.0);
             EXPECT_EQ(d.detection_roi->x_max, 1.0);
             EXPECT_EQ(d.detection_roi->y_max, 1.0);
         }},
        {"detection_roi: {x_min: 0.9, x_max: 0.1, y_max: 3}",  // stored without a range check
         [](const auto& d) {
             ASSERT_TRUE(d.detection_roi);
             EXPECT_EQ(d.detection_roi->x_min, 0.9);
             EXPECT_EQ(d.detection_roi->x_max, 0.1);
             EXPECT_EQ(d.detection_roi->y_max, 3.0);
         }},
    };
    for (const auto& c : cases) {
        // "-" yields a document with only a disabled static section, and an empty string an
        // enabled moving section with nothing else. Any other text becomes one more indented line
        // of that section, so it has to be a single key.
        const std::string yaml =
            c.section == "-" ? "static_gem: {enabled: false}"
                             : "moving_gem:\n  enabled: true\n" +
                                   (c.section.empty() ? std::string() : "  " + c.section + "\n");
        SCOPED_TRACE(yaml);
        c.check(build(yaml));
    }
}

TEST_F(GemDetectorTest, RoiIsLogged) {
    build("moving_gem: {enabled: true, detection_roi: {x_min: 0.2}}");
    // Edges are logged with two decimals, and those not given appear with their defaults.
    EXPECT_TRUE(
        log_.contains(LogLevel::info, kTarget, "Moving gem ROI set: x=[0.20,1.00] y=[0.00,1.00]"));
}

// Both texts are pasted into a one-line mapping: entry_keys follows the label and has to begin
// with a comma, while section_keys stands before templates and has to end with one.
std::string moving_doc(const std::string& entry_keys, const std::string& section_keys = "") {
    return "moving_gem: {enabled: true, " + section_keys +
           "templates: [{path: templates/moving.png, label: gem" + entry_keys + "}]}";
}

// Labels keep the detector's order, so comparing the lists checks the order of the variants as
// well.
std::vector<std::string> labels_of(const GemDetector& d) {
    std::vector<std::string> labels;
    for (const auto& e : d.moving_templates)
        labels.push_back(e.label);
    return labels;
}

TEST_F(GemDetectorTest, MovingScales) {
    // Scales are sorted and repeats removed: of 1.2, 0.05, 1.0, 1.2 and x, only 1.0 and 1.2
    // remain. Both 0.1 and 4.0 are still in range. A single number counts as a list of one, even
    // with a tag, and when nothing usable is given the scale is 1.0. The bytes c2 b0 in the labels
    // are the degree sign.
    struct Case {
        std::string scales;
        std::vector<std::string> labels;
    } cases[] = {
        {"", {"gem@1.00x@0\xc2\xb0"}},
        {", scales: [1.2, 0.05, 1.0, 1.2, x]", {"gem@1.00x@0\xc2\xb0", "gem@1.20x@0\xc2\xb0"}},
        {", scales: []", {"gem@1.00x@0\xc2\xb0"}},
        {", scales: 0.8", {"gem@0.80x@0\xc2\xb0"}},
        {", scales: 2", {"gem@2.00x@0\xc2\xb0"}},
        {", scales: big", {"gem@1.00x@0\xc2\xb0"}},
        {", scales: !s 1.5", {"gem@1.50x@0\xc2\xb0"}},
        {", scales: [.nan, .inf, 4.0, 0.1]", {"gem@0.10x@0\xc2\xb0", "gem@4.00x@0\xc2\xb0"}},
    };
    for (const auto& c : cases) {
        // A step of 360 leaves one angle, so there is one variant per scale.
        const GemDetector d = build(moving_doc(c.scales, "rotation_step_deg: 360, "));
        EXPECT_EQ(labels_of(d), c.labels) << c.scales;
    }
}

TEST_F(GemDetectorTest, RotatedVariants) {
    const GemDetector d = build(moving_doc(", scales: [1.0, 0.5]"));
    // Two scales times 24 angles, 360 / 15, make 48. They are ordered by scale and then by angle,
    // so index 25 is the second angle of the second scale: 1.00 at 15 degrees.
    ASSERT_EQ(d.moving_templates.size(), 48u);
    EXPECT_EQ(d.moving_templates[0].label, "gem@0.50x@0\xc2\xb0");
    EXPECT_EQ(d.moving_templates[25].label, "gem@1.00x@15\xc2\xb0");
    for (std::size_t i = 0; i < d.moving_templates.size(); ++i) {
        const auto& v = d.moving_templates[i];
        // Each block of 24 starts again at 0 degrees, so the angle follows from the position
        // within the block.
        const int angle = static_cast<int>(i % 24) * 15;
        // The mark is set on the odd multiples of 15, such as 15, 45 and 75, which fall between
        // the multiples of 30.
        EXPECT_EQ(v.in_between_angle, angle % 30 == 15) << v.label;
        // The entry gives no amount, so 2 is the default for a moving gem.
        EXPECT_EQ(v.gem_amount, 2u);
        EXPECT_FALSE(v.reference_width);
        EXPECT_FALSE(v.half_image.empty()) << v.label;
        // The half-size image rounds up: a variant 33 wide has a half image 17 wide.
        EXPECT_EQ(v.half_image.cols, (v.width + 1) / 2);
        EXPECT_EQ(v.image.type(), CV_8UC1);
    }
    // At 0 degrees the size changes by the scale alone: 32 at 1.0 and 16 at 0.5. Index 24 is the
    // first variant of the larger scale.
    EXPECT_EQ(d.moving_templates[24].width, 32);
    EXPECT_EQ(d.moving_templates[0].width, 16);
    // The number of rotations in the message covers both scales together, and the path is shown as
    // the document has it, not as the full path that load_template_entry logs.
    EXPECT_TRUE(log_.contains(LogLevel::info, kTarget,
                              "Loaded template 'gem' (32x32) with 48 rotations (every 15\xc2\xb0) "
                              "from templates/moving.png"));
    EXPECT_TRUE(log_.contains(LogLevel::info, kTarget,
                              "Detector ready \xe2\x80\x94 0 static template(s), 48 moving "
                              "template(s)"));

    // A step of 0 or 400 is out of range and falls back to 15 degrees. Empty labels stand for that
    // case, so that 24 labels need not be listed.
    struct StepCase {
        const char* step;
        std::vector<std::string> labels;
    } steps[] = {
        {"90",
         {"gem@1.00x@0\xc2\xb0", "gem@1.00x@90\xc2\xb0", "gem@1.00x@180\xc2\xb0",
          "gem@1.00x@270\xc2\xb0"}},
        {"0", {}},
        {"400", {}},
    };
    for (const auto& s : steps) {
        const GemDetector stepped =
            build(moving_doc("", std::string("rotation_step_deg: ") + s.step + ", "));
        if (s.labels.empty()) {
            EXPECT_EQ(stepped.moving_templates.size(), 24u) << s.step;  // back to 15
        } else {
            EXPECT_EQ(labels_of(stepped), s.labels) << s.step;
            // 0, 90, 180 and 270 are all multiples of 30, so none of them is marked.
            for (const auto& v : stepped.moving_templates)
                EXPECT_FALSE(v.in_between_angle);
        }
    }
}

// One entry aliased many times: each section reads a bounded number of entries and the moving
// section builds a bounded number of rotated variants, with one warning per cap that is hit.
TEST_F(GemDetectorTest, EntriesAndVariantsAreCapped) {
    // The first item defines the anchor e and the others refer to it, so a list of thousands of
    // entries stays a short document. The result holds one item even when times is 0.
    const auto aliased = [](const std::string& entry, std::size_t times) {
        std::string list = "[&e " + entry;
        for (std::size_t i = 1; i < times; ++i)
            list += ", *e";
        return list + "]";
    };
    const std::string static_entry = "{path: templates/gem.png}";
    const std::string moving_entry = "{path: templates/moving.png, label: gem}";
    // The cap is taken from the constant, while the warnings about listed templates spell out 256
    // and 257; a change of max_section_templates has to be made in those texts too.
    const std::string variants_warning =
        fmt::format("moving_gem would build more than {} rotated variants; the rest are left out",
                    max_moving_variants);
    struct Case {
        std::string name;
        std::string yaml;
        std::size_t static_templates;
        std::size_t moving_templates;
        std::vector<std::string> warnings;
    };
    // A step of 1 gives 360 angles, so 12 entries would make 4320 variants. In the last case the
    // list is first cut to 256 entries, which at the default 24 angles would still make 6144, so
    // both caps are hit and their warnings come in that order.
    const Case cases[] = {
        {"static entries at the cap",
         "static_gem: {enabled: true, templates: " + aliased(static_entry, max_section_templates) +
             "}",
         max_section_templates,
         0,
         {}},
        {"one static entry over the cap",
         "static_gem: {enabled: true, templates: " +
             aliased(static_entry, max_section_templates + 1) + "}",
         max_section_templates,
         0,
         {"static_gem lists 257 templates; only the first 256 are used"}},
        {"variants just over the cap at a step of 1",
         "moving_gem: {enabled: true, rotation_step_deg: 1, templates: " +
             aliased(moving_entry, 12) + "}",
         0,
         max_moving_variants,
         {variants_warning}},
        {"one moving entry aliased 10,000 times",
         "moving_gem: {enabled: true, templates: " + aliased(moving_entry, 10'000) + "}",
         0,
         max_moving_variants,
         {"moving_gem lists 10000 templates; only the first 256 are used", variants_warning}},
    };
    for (const auto& c : cases) {
        log_.clear();
        const GemDetector d = build(c.yaml);
        EXPECT_EQ(d.static_templates.size(), c.static_templates) << c.name;
        EXPECT_EQ(d.moving_templates.size(), c.moving_templates) << c.name;
        std::vector<std::string> warnings;
        for (const auto& line : log_.lines_of(kTarget)) {
            // Loaded templates are logged at info level, so only warnings are gathered.
            if (line.level == LogLevel::warn)
                warnings.push_back(line.message);
        }
        // Comparing the whole list also shows that a cap warns once and not again for each entry
        // left out.
        EXPECT_EQ(warnings, c.warnings) << c.name;
    }
}

TEST_F(GemDetectorTest, MovingImagesArePrefilteredOrGrey) {
    const cv::Mat colour = test::load_fixture("moving_gem.png", cv::IMREAD_COLOR);
    const cv::Mat grey = test::load_fixture("moving_gem.png");
    // The expected image comes from running the same filter on the colour fixture, so this test
    // checks that the filter is applied, not what it does.
    const auto filtered = vision::apply_color_prefilter(colour);
    ASSERT_TRUE(filtered);

    const GemDetector on = build(moving_doc(""));
    ASSERT_FALSE(on.moving_templates.empty());
    // The first variant has scale 1.0 and angle 0, the one whose pixels can be compared with the
    // source directly, without scaling or turning.
    EXPECT_EQ(cv::norm(on.moving_templates[0].image, *filtered, cv::NORM_INF), 0.0);

    const GemDetector off = build(moving_doc("", "color_prefilter: false, "));
    ASSERT_FALSE(off.moving_templates.empty());
    EXPECT_EQ(cv::norm(off.moving_templates[0].image, grey, cv::NORM_INF), 0.0);

    log_.clear();
    const GemDetector missing =
        build("moving_gem: {enabled: true, templates: [{path: templates/gone.png}, {path: 7}]}");
    EXPECT_TRUE(missing.moving_templates.empty());
    // Two bad entries give one warning: the missing file is reported, while the path that is not
    // text is dropped silently.
    EXPECT_EQ(log_.count(LogLevel::warn, kTarget, ""), 1u);
    EXPECT_TRUE(log_.contains(
        LogLevel::warn, kTarget,
        "Could not load template 'gone' from " + folder("gone.png") + " \xe2\x80\x94 skipping"));
}

TEST_F(GemDetectorTest, BattleStatsTemplate) {
    // An empty document is enough, since the battle-stats template is built in and does not come
    // from the configuration.
    const GemDetector d = build("{}");
    EXPECT_EQ(d.battle_stats_width, 90);
    ASSERT_EQ(d.battle_stats_templates.size(), 8u);
    const double factors[] = {0.65, 0.8, 0.9, 1.0, 1.1, 1.2, 1.4, 1.5};
    for (std::size_t i = 0; i < 8; ++i) {
        // The tolerance allows either rounding of a half: 90 * 0.65 is 58.5, so 58 and 59 both
        // pass, but a neighbouring factor would not.
        EXPECT_NEAR(d.battle_stats_templates[i].width, 90 * factors[i], 0.6) << i;
        EXPECT_EQ(d.battle_stats_templates[i].label, "battle stats");
    }
    EXPECT_TRUE(
        log_.contains(LogLevel::info, kTarget,
                      "Loaded template 'battle stats' (90x40) from " + folder("stats.png")));
    EXPECT_EQ(d.status, "waiting_for_capture");

    // Removing the file affects only the rest of this test, because SetUp copies it back before
    // the next one.
    test::set_stats_template(false);
    log_.clear();
    const GemDetector without = build("{}");
    // Without the file the width is 0 and the list empty, yet the build still finishes and logs
    // that the detector is ready.
    EXPECT_EQ(without.battle_stats_width, 0);
    EXPECT_TRUE(without.battle_stats_templates.empty());
    const auto lines = log_.lines_of(kTarget);
    // The order matters too: the warning comes while loading, and the ready line is last.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, LogLevel::warn);
    EXPECT_EQ(lines[0].message, "Could not load template 'battle stats' from " +
                                    folder("stats.png") + " \xe2\x80\x94 skipping");
    EXPECT_EQ(lines[1].message,
              "Detector ready \xe2\x80\x94 0 static template(s), 0 moving template(s)");
}

TEST_F(GemDetectorTest, CachesOnePerStaticTemplateAndCopiesOwnThem) {
    const GemDetector d = build(
        "static_gem: {enabled: true, templates: [{path: templates/gem.png}, "
        "{path: templates/missing.png}, {path: templates/gem.v2.png}]}");
    ASSERT_EQ(d.static_templates.size(), 2u);
    // Caches follow the loaded templates, not the entries of the document. The missing file in the
    // middle leaves two of each, so one index fits both lists.
    ASSERT_EQ(d.static_scale_caches.size(), 2u);
    for (const auto& c : d.static_scale_caches) {
        EXPECT_EQ(c.snapshot().state, vision::ScaleState::empty);
    }
    EXPECT_TRUE(
        log_.contains(LogLevel::info, kTarget,
                      "Detector ready \xe2\x80\x94 2 static template(s), 0 moving template(s)"));

    // A copied detector has to own its caches. If the two shared them, the state set through the
    // copy would show up in the original, which must stay empty.
    GemDetector copy = d;
    copy.static_scale_caches[0].with_lock(
        [](vision::ScaleCache& c) { c.state = vision::ScaleState::good; });
    EXPECT_EQ(d.static_scale_caches[0].snapshot().state, vision::ScaleState::empty);
    // Index 1 is the third entry of the document, as the missing one takes no place.
    EXPECT_EQ(copy.static_templates[1].label, "gem.v2");
}

}  // namespace
}  // namespace corvane::detector

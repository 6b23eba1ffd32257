// The read cache, the recognition step over it, the closed-panel tab search and the rows text.

#include "workshop/recognition_step.hpp"

#include <gtest/gtest.h>

#include "support/workshop/panel_frames.hpp"
#include "vision/template_match.hpp"

namespace corvane::workshop {
namespace {

// The cash amount works as a marker: a test that gets it back knows the panel came out of the
// cache and not from a new read.
WorkshopPanel panel_with_cash(double cash) {
    WorkshopPanel panel;
    panel.category = Category::defense;
    panel.cash = cash;
    return panel;
}

// The cache is filled by hand, so its fields have to agree with one another: region holds the 200
// - 120 = 80 rows from header_top down, at the full width of 100.
TEST(WorkshopPanelUnchanged, OnlyTheRowsFromTheHeaderDownCount) {
    cv::Mat frame(200, 100, CV_8UC3);
    // The upper bound of randu is exclusive, so 256 gives bytes from 0 to 255. Random pixels keep
    // rows distinct, so comparing the region with the wrong rows would show up as a difference.
    cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(256));
    WorkshopReadCache cache;
    cache.width = 100;
    cache.height = 200;
    cache.header_top = 120;
    // rowRange shares pixels with the frame; the clone gives the cache its own copy.
    cache.region = frame.rowRange(120, 200).clone();
    cache.panel = panel_with_cash(7);

    struct Case {
        const char* name;
        std::function<cv::Mat()> frame;
        bool unchanged;
    };
    const Case cases[] = {
        {"the same frame", [&] { return frame.clone(); }, true},
        {"changed above header_top",
         [&] {
             cv::Mat other = frame.clone();
             // The end of a row range is exclusive: rows 0 to 119 change and row 120, the first
             // cached one, stays as it was.
             other.rowRange(0, 120).setTo(cv::Scalar(1, 2, 3));
             return other;
         },
         true},
        {"one byte changed at header_top",
         [&] {
             cv::Mat other = frame.clone();
             // Flipping the lowest bit is the smallest change a byte can have, so the comparison
             // must be exact, without tolerance.
             other.at<cv::Vec3b>(120, 50)[1] ^= 1;
             return other;
         },
         false},
        {"one byte changed in the last row",
         [&] {
             cv::Mat other = frame.clone();
             // Row 199, column 99, channel 2 is the very last byte of the frame, which catches a
             // comparison that stops early.
             other.at<cv::Vec3b>(199, 99)[2] ^= 0x80;
             return other;
         },
         false},
        {"another size", [&] { return cv::Mat(frame.rowRange(0, 199)).clone(); }, false},
        {"another pixel type",
         [&] {
             // The conversion keeps width and height, so the pixel type is what differs here.
             cv::Mat other;
             cv::cvtColor(frame, other, cv::COLOR_BGR2BGRA);
             return other;
         },
         false},
    };
    for (const auto& c : cases) {
        const auto panel = workshop_panel_unchanged(cache, c.frame());
        EXPECT_EQ(panel.has_value(), c.unchanged) << c.name;
        if (panel) {
            EXPECT_EQ(panel->cash, 7) << c.name;
        }
    }
    // Without a stored panel even a frame with matching pixels is no hit.
    cache.panel.reset();
    EXPECT_FALSE(workshop_panel_unchanged(cache, frame));
}

// The constructor registers an empty OCR result for three modes without naming an image size;
// answer_panel then adds results for particular sizes.
struct Canned {
    test::FakeBrowserOcr ocr;
    WorkshopTemplates templates = test::fixture_templates();
    Canned() {
        for (const char* mode : {"6", "7", "11"})
            ocr.answer(mode, std::nullopt, test::tsv_text({}));
    }
    WorkshopReadContext context() { return {templates, ocr.engine()}; }
};

// A readable panel without cards: header words on the card crop, "$1.5K" in the corner.
void answer_panel(Canned& canned) {
    // Answers are keyed by the scaled crop size, so this rectangle must have the size of the crop
    // that the reader cuts for the cards.
    const common::Bounds card_crop{0, test::default_header_top, 1080,
                                   test::default_tab_top - test::default_header_top};
    canned.ocr.answer("11", test::workshop_ocr_size(card_crop.width, card_crop.height),
                      test::rows_for_crop({{"Defense", {300, 1305, 120, 30}, 90},
                                           {"Upgrades", {440, 1305, 160, 30}, 90}},
                                          card_crop));
    canned.ocr.answer("11", test::workshop_ocr_size(540, 400),
                      test::rows_for_crop({{"$1.5K", {40, 80, 150, 50}, 90}}, {0, 0, 540, 400}));
}

// The OCR call count shows which path a step took: a full read of this panel adds two calls, a
// cache hit adds none. The count therefore runs 2, 2, 2, 4 over the four steps, which share one
// cache and must stay in this order.
TEST(WorkshopRecognitionStep, CachedUntilThePanelAreaChanges) {
    Canned canned;
    answer_panel(canned);
    const auto context = canned.context();
    const cv::Mat frame = test::draw_panel(test::PanelSpec{});
    WorkshopReadCache cache;
    auto first = workshop_recognition_step(cache, frame, context);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->category, Category::defense);
    EXPECT_EQ(canned.ocr.call_count(), 2u);
    ASSERT_TRUE(cache.panel);
    EXPECT_EQ(cache.header_top, test::default_header_top);

    // The first read may have matched templates, so the counters are cleared to measure the second
    // step alone.
    vision::reset_match_call_counts();
    // The clone lies in other memory, so a hit has to come from equal pixels and not from a shared
    // buffer.
    auto second = workshop_recognition_step(cache, frame.clone(), context);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->cash, 1500);
    EXPECT_EQ(canned.ocr.call_count(), 2u);
    EXPECT_EQ(vision::match_call_counts().full_size, 0u);
    EXPECT_EQ(vision::match_call_counts().half_size, 0u);

    // Only the cash corner changed: the cached panel, old cash included.
    cv::Mat richer = frame.clone();
    richer(cv::Rect(0, 0, 540, 400)).setTo(test::panel_dark);
    cv::putText(richer, "$9.9M", {40, 120}, cv::FONT_HERSHEY_DUPLEX, 2.0, test::text_white, 4);
    auto third = workshop_recognition_step(cache, richer, context);
    ASSERT_TRUE(third) << third.error();
    EXPECT_EQ(third->cash, 1500);
    // The canned answer for the corner is "$1.5K" whatever is drawn there, so a cash of 1500 would
    // not reveal a new read; the unchanged count does.
    EXPECT_EQ(canned.ocr.call_count(), 2u);

    // A change below the header: read again.
    cv::Mat moved = frame.clone();
    moved.at<cv::Vec3b>(1800, 500) = {1, 2, 3};
    ASSERT_TRUE(workshop_recognition_step(cache, moved, context));
    EXPECT_EQ(canned.ocr.call_count(), 4u);
}

// The same frame is read before and after a failure. Had the failed step left the first panel in
// the cache, the last step would be a hit and make no OCR calls.
TEST(WorkshopRecognitionStep, AFailedReadEmptiesTheCache) {
    Canned canned;
    answer_panel(canned);
    const cv::Mat frame = test::draw_panel(test::PanelSpec{});
    WorkshopReadCache cache;
    ASSERT_TRUE(workshop_recognition_step(cache, frame, canned.context()));

    test::PanelSpec no_band;
    no_band.bands = {};
    auto failed = workshop_recognition_step(cache, test::draw_panel(no_band), canned.context());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Upgrade header bar is not visible");
    EXPECT_FALSE(cache.panel);
    EXPECT_TRUE(cache.region.empty());

    // The count is taken after the failed step, so calls it may have made do not blur the two
    // expected from the new read.
    const std::size_t calls = canned.ocr.call_count();
    ASSERT_TRUE(workshop_recognition_step(cache, frame, canned.context()));
    EXPECT_EQ(canned.ocr.call_count(), calls + 2);
}

TEST(FindClosedWorkshopTabs, TabsWithoutAnOpenPanel) {
    const TabPoints centres{{Category::attack, {200, 2210}},
                            {Category::defense, {540, 2210}},
                            {Category::utility, {880, 2210}}};
    struct Case {
        const char* name;
        test::PanelSpec spec;
        std::function<void(WorkshopTemplates&)> templates;
        bool found;
    };
    // Starts from a panel without header bands, so a case draws a band just where it asks for one.
    auto spec_with = [](std::function<void(test::PanelSpec&)> change) {
        test::PanelSpec spec;
        spec.bands = {};
        change(spec);
        return spec;
    };
    auto same = [](WorkshopTemplates&) {};
    // N = 20 rows for a 1080-wide frame.
    const Case cases[] = {
        {"closed panel", spec_with([](auto&) {}), same, true},
        {"a 20-row band", spec_with([](auto& s) {
             // One unbroken run of 20 rows reaches the limit and counts as an open panel.
             s.bands = {{1800, 20}};
         }),
         same, false},
        {"a 19-row band", spec_with([](auto& s) {
             s.bands = {{1800, 19}};
         }),
         same, true},
        {"two 10-row runs", spec_with([](auto& s) {
             // Rows 1800 to 1809 and 1811 to 1820 make 20 in total, but the gap at row 1810 splits
             // them into runs of 10, below the limit.
             s.bands = {{1800, 10}, {1811, 10}};
         }),
         same, true},
        {"a band just above the search end", spec_with([](auto& s) {
             // The band covers rows 2131 to 2150, yet the panel counts as closed: fewer than 20 of
             // these rows fall inside the search.
             s.bands = {{2131, 20}};
         }),
         same, true},
        {"icons out of order", spec_with([](auto& s) {
             s.tabs = {Category::attack, Category::utility, Category::defense};
         }),
         same, false},
        {"a missing template", spec_with([](auto&) {}),
         [](WorkshopTemplates& t) { t.tabs[Category::defense] = cv::Mat(); }, false},
        {"an unreadable template", spec_with([](auto&) {}),
         [](WorkshopTemplates& t) { t.tabs[Category::defense] = common::fail("bad"); }, false},
        {"a missed icon", spec_with([](auto& s) {
             // Two icons out of three give no result at all, not a partial map.
             s.tabs = {Category::attack, Category::defense};
         }),
         same, false},
    };
    for (const auto& c : cases) {
        Canned canned;
        // The change has to come before context() is called, and the new Canned in each pass keeps
        // it from reaching the next case.
        c.templates(canned.templates);
        const auto tabs = find_closed_workshop_tabs(test::draw_panel(c.spec), canned.context());
        EXPECT_EQ(tabs.has_value(), c.found) << c.name;
        if (tabs) {
            EXPECT_EQ(*tabs, centres) << c.name;
        }
        // The search works from pixels and templates alone, whether it succeeds or not.
        EXPECT_EQ(canned.ocr.call_count(), 0u) << c.name;
    }
    Canned canned;
    EXPECT_FALSE(find_closed_workshop_tabs(cv::Mat(), canned.context()));
}

TEST(WorkshopRowsText, NameKeysJoined) {
    WorkshopPanel panel;
    EXPECT_EQ(workshop_rows_text(panel), "");
    panel.upgrades.resize(2);
    panel.upgrades[0].name = "Damage";
    panel.upgrades[1].name = "Attack Speed";
    // Names are lowercased and lose their spaces, and the separator stands between keys without a
    // trailing one.
    EXPECT_EQ(workshop_rows_text(panel), "damage|attackspeed");
}

}  // namespace
}  // namespace corvane::workshop

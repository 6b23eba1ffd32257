// The wave worker's body, and the workshop and claim workers' body: the workshop read with its
// cache and closed tabs, the claim probe with its re-read snapshot and the browser page.

#include "engine/runtime/screen_body.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "adb/input_coordinator.hpp"
#include "engine/runtime/probe_readers.hpp"
#include "engine/runtime/wave_body.hpp"
#include "support/browser_scenario.hpp"
#include "support/env_guard.hpp"
#include "support/fake_browser_ocr.hpp"
#include "support/temp_dir.hpp"
#include "support/test_frame.hpp"
#include "support/workshop/panel_frames.hpp"

namespace corvane::engine::runtime {
namespace {

using namespace std::chrono_literals;
using game_state::AppVisibility;
using game_state::Scene;

// Drives two worker bodies with observations made up here, so no scene detection has to run first.
// The wave body decides from the scene, the visibility and the HUD whether to call its reader at
// all. The screen body keeps a workshop cache and a tracker between jobs, so several tests send it
// more than one job and watch OCR call counts, reader calls or the tracker to see what was kept.
// The fixture owns the readers, clock and OCR that a body uses, and they outlive the body made
// inside a test.
Observation scene_of(Scene scene, AppVisibility visibility, bool hud,
                     const test::TestFrameSpec& spec = {}) {
    Observation out;
    out.frame = test::make_test_frame(spec);
    out.snapshot.observed_scene = scene;
    out.snapshot.visibility = visibility;
    out.hud = detector::moving::HudObservation{hud, 0.81, 0.27};
    return out;
}

struct WaveCase {
    const char* name;
    Scene scene;
    AppVisibility visibility;
    bool hud;
    bool read;
};

class WaveBody : public ::testing::TestWithParam<WaveCase> {};

TEST_P(WaveBody, ReadsOnlyABattleInFrontWithItsHud) {
    // The reader is a lambda that notes each marker height it is given, so an empty list proves
    // that it was not called.
    const WaveCase& c = GetParam();
    std::vector<double> marker_ys;
    WaveWorkerBody body([&](const cv::Mat&, double marker_y) {
        marker_ys.push_back(marker_y);
        return wave_tracker::WaveReading::read(12, 3);
    });
    const WaveResult result = body(WaveJob{scene_of(c.scene, c.visibility, c.hud)});
    if (c.read) {
        // The observation carries 0.81 and 0.27, and the reader must be handed the second, which
        // is the HUD's y.
        EXPECT_EQ(marker_ys, std::vector<double>{0.27});
        EXPECT_EQ(result.reading, wave_tracker::WaveReading::read(12, 3));
    } else {
        EXPECT_TRUE(marker_ys.empty());
        // A skipped read has a kind of its own, and the scene is passed on in the result either
        // way.
        EXPECT_EQ(result.reading.kind, wave_tracker::WaveReading::Kind::not_attempted);
    }
    EXPECT_EQ(result.scene.snapshot.observed_scene, c.scene);
}

// Each refused row differs from the battle row in a single condition, so each condition is shown
// to be enough to prevent the read.
INSTANTIATE_TEST_SUITE_P(
    Runtime, WaveBody,
    ::testing::Values(WaveCase{"battle", Scene::battle, AppVisibility::foreground, true, true},
                      WaveCase{"home", Scene::home, AppVisibility::foreground, true, false},
                      WaveCase{"background", Scene::battle, AppVisibility::background, true, false},
                      WaveCase{"no_hud", Scene::battle, AppVisibility::foreground, false, false}),
    [](const ::testing::TestParamInfo<WaveCase>& info) { return info.param.name; });

// Canned OCR for the drawn workshop panel: its header words and its cash.
struct WorkshopOcr {
    test::FakeBrowserOcr ocr;
    // Blank answers without a size are set for three modes, then two answers for mode 11 are tied
    // to the sizes of the header and cash crops. Those sizes come from the same panel constants as
    // the drawn picture, so moving the panel moves the header crop with it.
    WorkshopOcr() {
        for (const char* mode : {"6", "7", "11"})
            ocr.answer(mode, std::nullopt, test::tsv_text({}));
        const common::Bounds card_crop{0, test::default_header_top, 1080,
                                       test::default_tab_top - test::default_header_top};
        ocr.answer("11", test::workshop_ocr_size(card_crop.width, card_crop.height),
                   test::rows_for_crop({{"Defense", {300, 1305, 120, 30}, 90},
                                        {"Upgrades", {440, 1305, 160, 30}, 90}},
                                       card_crop));
        ocr.answer("11", test::workshop_ocr_size(540, 400),
                   test::rows_for_crop({{"$1.5K", {40, 80, 150, 50}, 90}}, {0, 0, 540, 400}));
    }
};

ScreenJob workshop_job(const cv::Mat& picture, std::string device = "emulator-5554") {
    test::TestFrameSpec spec;
    spec.image = picture;
    spec.device = std::move(device);
    ScreenJob job;
    job.scene = scene_of(Scene::battle, AppVisibility::foreground, true, spec);
    job.kind = ScreenJobKind::workshop;
    return job;
}

class ScreenBodyTest : public ::testing::Test {
protected:
    // Hands out the fixture's own readers and clock, so a test can change them or look at them
    // after the body is built. A test may also replace single parts before it constructs the body.
    ScreenWorkerParts parts() {
        ScreenWorkerParts p;
        p.readers = test::recording_readers(readers);
        p.clock = clock;
        p.workshop_context = std::make_shared<const workshop::WorkshopReadContext>(
            workshop::WorkshopReadContext{test::fixture_templates(), ocr.ocr.engine()});
        return p;
    }

    std::shared_ptr<test::RecordingReaders> readers = std::make_shared<test::RecordingReaders>();
    std::shared_ptr<common::FakeClock> clock = std::make_shared<common::FakeClock>();
    WorkshopOcr ocr;
};

TEST_F(ScreenBodyTest, AWorkshopJobReadsThePanelThroughTheCacheUntilTheDeviceChanges) {
    ScreenWorkerBody body(parts());
    const cv::Mat panel = test::draw_panel(test::PanelSpec{});

    const auto first = std::get<WorkshopResult>(body(workshop_job(panel)));
    // The outcome has two levels: the outer one says that a read was made, the inner one holds
    // either the panel or an error text.
    ASSERT_TRUE(first.outcome.has_value());
    ASSERT_TRUE(first.outcome->has_value()) << first.outcome->error();
    EXPECT_EQ((*first.outcome)->category, workshop::Category::defense);
    EXPECT_FALSE(first.tabs.has_value());
    ASSERT_TRUE(first.cache && first.cache->panel.has_value());
    EXPECT_EQ(first.scene.snapshot.observed_scene, Scene::battle);
    // The first read takes two OCR calls. The same picture on the same device must leave the count
    // at 2, and a new device must bring it to 4.
    EXPECT_EQ(ocr.ocr.call_count(), 2u);
    {
        auto locked = body.tracker()->lock();
        // The first job's device reset the tracker, and this reason is still there afterwards, so
        // the workshop job did not evaluate a scene.
        EXPECT_EQ((*locked)->state().reason, "device_changed");
    }

    const auto cached = std::get<WorkshopResult>(body(workshop_job(panel)));
    ASSERT_TRUE(cached.outcome.has_value() && cached.outcome->has_value());
    EXPECT_EQ(ocr.ocr.call_count(), 2u);

    // Another device: the cache is dropped before the job, so the panel is read again.
    const auto other = std::get<WorkshopResult>(body(workshop_job(panel, "emulator-5556")));
    ASSERT_TRUE(other.outcome.has_value() && other.outcome->has_value());
    EXPECT_EQ(ocr.ocr.call_count(), 4u);
    // The earlier result's cache is its own.
    EXPECT_TRUE(first.cache->panel.has_value());
    EXPECT_EQ(first.cache->header_top, test::default_header_top);
}

TEST_F(ScreenBodyTest, WithoutAPanelTheClosedTabsAreLookedFor) {
    ScreenWorkerBody body(parts());
    test::PanelSpec closed;
    // Without bands no open panel is drawn. The read then ends in an error text, the three closed
    // tabs are reported, and the cache comes back without a panel.
    closed.bands = {};
    const auto result = std::get<WorkshopResult>(body(workshop_job(test::draw_panel(closed))));
    ASSERT_TRUE(result.outcome.has_value());
    EXPECT_FALSE(result.outcome->has_value());
    EXPECT_FALSE(result.outcome->error().empty());
    ASSERT_TRUE(result.tabs.has_value());
    EXPECT_EQ(result.tabs->size(), 3u);
    ASSERT_TRUE(result.cache);
    EXPECT_FALSE(result.cache->panel.has_value());
}

TEST_F(ScreenBodyTest, AFrameThatCannotBeCopiedFailsTheJob) {
    ScreenWorkerParts p = parts();
    // Replaces the copy step with one that throws. The job has to fail with its own message in
    // front, which the rfind call at position 0 checks as a prefix.
    p.clone_image = [](const cv::Mat&) -> cv::Mat { throw std::runtime_error("out of memory"); };
    ScreenWorkerBody body(std::move(p));
    try {
        body(workshop_job(test::draw_panel(test::PanelSpec{})));
        FAIL() << "the job did not fail";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot clone Mat", 0), 0u) << e.what();
    }
}

// The capture time is passed in because a body's second claim job needs a later one than its
// first.
ScreenJob claim_job(Scene believed, bool hud, common::MonoTime captured_at, bool browser = false) {
    test::TestFrameSpec spec;
    spec.captured_at = captured_at;
    ScreenJob job;
    job.scene = scene_of(believed, AppVisibility::foreground, hud, spec);
    job.kind = ScreenJobKind::claims;
    job.browser_visit = browser;
    return job;
}

TEST_F(ScreenBodyTest, AClaimJobProbesWithTheJobsBeliefAndMarkerAndRereadsItsTracker) {
    ScreenWorkerBody body(parts());
    const ScreenJob job = claim_job(Scene::missions, true, clock->now_mono());
    const auto result = std::get<ClaimResult>(body(job));
    EXPECT_EQ(readers->calls,
              (std::vector<std::string>{"missions_entry", "menu_check", "missions_screen"}));
    // The reread keeps the job's frame and HUD, while its snapshot is taken from the body's own
    // tracker after the probe and not from the scene the job came with.
    EXPECT_EQ(result.reread.frame, job.scene.frame);
    EXPECT_TRUE(result.reread.hud.found);
    EXPECT_EQ(result.reread.hud.y, 0.27);
    EXPECT_FALSE(result.browser.has_value());
    {
        auto locked = body.tracker()->lock();
        const game_state::GameState now = game_state::game_state_at(**locked, clock->now_mono());
        EXPECT_EQ(result.reread.snapshot.frame, now.frame);
        EXPECT_EQ(result.reread.snapshot.reason, now.reason);
        EXPECT_EQ((*locked)->sequence(), 1u);
    }

    // No page belief: the run screen is asked, with the job's marker and not in battle.
    readers->calls.clear();
    // Time has to move on, or the second frame would have the same capture time as the first.
    clock->advance(100ms);
    body(claim_job(Scene::unknown, true, clock->now_mono()));
    ASSERT_TRUE(readers->run_flags.has_value());
    // The marker follows the job's HUD, but in_battle stays false for a claim job, unlike the
    // scene worker's (true, true).
    EXPECT_EQ(*readers->run_flags, std::make_pair(true, false));
    EXPECT_EQ(readers->calls.back(), "run_screen");
}

TEST_F(ScreenBodyTest, TheBrowserPageIsReadOnlyDuringTheVisit) {
    // The coordinator outlives a single test, so it is reset both before and after this one.
    adb::testing::reset_input_coordinator();
    test::TempDir tmp;
    test::EnvGuard env;
    env.set("TMPDIR", tmp.path().string());
    test::FakeAdbScenario adb;
    test::BrowserScreen screen;
    screen.screenshot = cv::Mat(2400, 1080, CV_8UC1, cv::Scalar(255));
    screen.hierarchy = test::browser_page_xml("address_bar_other.xml", {"store.xml"});
    test::add_browser_screen(adb, screen);
    clock->set_auto_advance(false);

    ScreenWorkerParts p = parts();
    test::FakeBrowserOcr browser_ocr;
    // Only the browser reader is the real one, running on fake OCR and a fake adb; the others
    // still record. This lets the adb call list show whether the page was read.
    p.readers.browser_page = browser_page_reader(browser_ocr.engine(), clock);
    ScreenWorkerBody body(std::move(p));

    // The two jobs differ only in the visit flag. Without it there must be no result and not a
    // single adb call.
    const auto away =
        std::get<ClaimResult>(body(claim_job(Scene::home, false, clock->now_mono(), false)));
    EXPECT_FALSE(away.browser.has_value());
    EXPECT_TRUE(adb.calls().empty());

    const auto visiting =
        std::get<ClaimResult>(body(claim_job(Scene::home, false, clock->now_mono(), true)));
    ASSERT_TRUE(visiting.browser.has_value());
    // An unrecognised page still gives a result: the optional says that a read took place, and the
    // page value says what was recognised.
    EXPECT_EQ(visiting.browser->page, browser::Page::unknown);
    EXPECT_FALSE(adb.calls().empty());
    adb::testing::reset_input_coordinator();
}

}  // namespace
}  // namespace corvane::engine::runtime

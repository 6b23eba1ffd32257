// Game-control execution over a link double whose screenshot is a drawn frame: the swipe and tap
// arithmetic, the failure texts in the order the checks run, the age limit on the link's clock,
// the run-screen and scroll branches, and the registry's template matching.

#include "game_controls/control_execution.hpp"

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "detector/battle_stats.hpp"
#include "game_controls/event_missions_templates.hpp"
#include "game_controls/run_screen_templates.hpp"
#include "missions/missions_templates.hpp"
#include "resources/resource_paths.hpp"
#include "support/event_screens.hpp"
#include "support/moving_frames.hpp"
#include "support/run_screens.hpp"
#include "support/screen_templates.hpp"
#include "support/temp_dir.hpp"
#include "support/templates_folder.hpp"
#include "support/test_frames.hpp"
#include "vision/scale_cache.hpp"

namespace corvane::game_controls {
namespace {

using namespace std::chrono_literals;
using common::Bounds;
using json::Value;

// Runs game controls by name against a recording link and checks both the JSON reply and what
// reached the link. An action captures a screenshot and is matched against template files which
// the fixture writes to a shared folder; it then leaves as a gesture carrying the input epoch, or
// as a plain tap for the registry's buttons. Template stores and scale hints outlive a single
// test, so they must be reset after the files change. The scroll functions are also called
// directly with hand-built screens, to reach states that are awkward to draw.
std::string text_of_swipe(const std::optional<adb::Swipe>& swipe) {
    return swipe ? adb::input_action_text(*swipe) : "none";
}

// Pins the integer arithmetic that turns a region into a swipe, including which actions each
// function refuses.
TEST(ControlArithmetic, MissionAndEventSwipes) {
    struct Case {
        const char* action;
        Bounds region;
        const char* swipe;
    };
    // For the first row, y runs from 196 + 1120/5 = 420 to 196 + 7·1120/10 = 980, and x is 1080/12
    // = 90. An "up" action drags the finger downwards, and "down" swaps the two ends. The weekly
    // ribbon moves in x instead: 100 + 500/5 = 200 and 100 + 4·500/5 = 500, at the middle height
    // 1500 + 60.
    const std::vector<Case> missions = {
        {"missions_daily_up", {0, 196, 1080, 1120}, "Swipe(90, 420, 90, 980, 350)"},
        {"missions_daily_down", {0, 196, 1080, 1120}, "Swipe(90, 980, 90, 420, 350)"},
        {"missions_weekly_right", {100, 1500, 500, 120}, "Swipe(500, 1560, 200, 1560, 350)"},
        {"missions_weekly_left", {100, 1500, 500, 120}, "Swipe(200, 1560, 500, 1560, 350)"},
        // 7·vh/10 is (7 × 999) / 10 = 699, not 7 × (999 / 10) = 693.
        {"missions_daily_up", {0, 0, 1080, 999}, "Swipe(90, 199, 90, 699, 350)"},
        {"event_quests_up", {0, 196, 1080, 1120}, "none"},
    };
    for (const auto& c : missions) {
        SCOPED_TRACE(c.action);
        EXPECT_EQ(text_of_swipe(mission_swipe(c.action, c.region)), c.swipe);
    }
    // The event list uses other fractions than the missions: from 400 + 800/4 = 600 to 400 +
    // 13·800/20 = 920.
    EXPECT_EQ(text_of_swipe(event_swipe("event_quests_up", {0, 400, 720, 800})),
              "Swipe(60, 600, 60, 920, 350)");
    EXPECT_EQ(text_of_swipe(event_swipe("event_quests_down", {0, 400, 720, 800})),
              "Swipe(60, 920, 60, 600, 350)");
    // An action that belongs to the missions gives no swipe here, just as the event action gave
    // none above.
    EXPECT_EQ(text_of_swipe(event_swipe("missions_daily_up", {0, 400, 720, 800})), "none");
    // Integer halves round down: 10 + 5/2 = 12.
    EXPECT_EQ(target_centre({10, 10, 5, 5}), (adb::Tap{12, 12}));
    // 0.8125 is exact in binary, so this is a true half and shows that halves go up to 0.813.
    EXPECT_DOUBLE_EQ(round_confidence(0.8125), 0.813);
    EXPECT_DOUBLE_EQ(round_confidence(0.81249), 0.812);
}

// The device as the control sees it: the screenshot of `screen`, the clock moved by the capture.
class FakeLink final : public GameControlLink {
public:
    cv::Mat screen;  // BGR; empty: the capture fails
    // When set, these bytes are returned as the screenshot in place of the encoded screen, which
    // lets a test send data that is no image.
    std::optional<std::string> raw_bytes;
    std::shared_ptr<common::FakeClock> clock = std::make_shared<common::FakeClock>();
    // Added to the clock inside the capture, so an observation's age can be chosen without any
    // real waiting.
    common::Duration capture_takes{0};
    std::uint64_t epoch = 7;
    int captures = 0;
    // Each gesture with the epoch it was sent under, in the order of sending.
    std::vector<std::pair<std::uint64_t, adb::InputAction>> gestures;
    std::vector<adb::Tap> taps;
    // Returned as it stands for every gesture. It has no dry_run entry, which is why replies built
    // on it show null there.
    Value gesture_reply = Value{{"ok", true}, {"error", nullptr}, {"screen_epoch", 8}};

    std::uint64_t current_input_epoch() override { return epoch; }
    common::Result<std::string> capture_png(std::string_view) override {
        // Counted before any outcome is decided, so failed captures show up in the count too.
        ++captures;
        clock->advance(capture_takes);
        // Raw bytes win over the screen; an empty screen without them is the failing device.
        if (raw_bytes)
            return *raw_bytes;
        if (screen.empty())
            return common::fail("adb: no device");
        std::vector<std::uint8_t> png;
        // PNG is lossless, so the control decodes exactly the pixels that were drawn.
        cv::imencode(".png", screen, png);
        return std::string(png.begin(), png.end());
    }
    Value execute_gesture(std::string_view, std::uint64_t at, const adb::InputAction& action,
                          bool) override {
        // Records the gesture whatever the dry-run flag says; the flag itself is not kept.
        gestures.emplace_back(at, action);
        return gesture_reply;
    }
    Value adb_tap(std::string_view, std::int32_t x, std::int32_t y, bool dry_run) override {
        // Dry-run taps are recorded as well, so the size of this list does not count real taps
        // alone.
        taps.push_back({x, y});
        return dry_run ? Value{{"ok", true}, {"dry_run", true}} : Value{{"ok", true}};
    }
    common::MonoTime now() override { return clock->now_mono(); }
};

class ControlExecutionTest : public ::testing::Test {
protected:
    // Writes the template files first and resets the stores last, so that the next read sees the
    // files just written.
    void SetUp() override {
        const auto& folder = test::templates_folder();
        cv::imwrite((folder / "stats.png").string(), test::stats_template());
        test::write_template("missions_menu_closed.png");
        test::write_run_screen_templates(folder);
        for (const auto& file : missions::missions_template_files)
            if (file.name != "missions_return.png" && file.name != "missions_menu_closed.png")
                test::write_template(file.name);
        test::write_event_templates();
        fresh();
    }
    // Drops the loaded templates and the remembered scales, which are shared by the whole process.
    // Needed after a template file changes or when a test moves on to a different kind of screen.
    static void fresh() {
        run_screen_templates().reset_for_tests();
        event_missions_templates().reset_for_tests();
        missions::missions_entry_templates().reset_for_tests();
        missions::missions_full_templates().reset_for_tests();
        vision::testing::reset_shared_scale_table();
    }
    // Goes through the whole path from the action's name to the link. Gestures and taps pile up in
    // the link over the calls of one test.
    Value run(std::string_view action, bool dry_run = false) {
        return execute_game_control_body(action, "SIM123", dry_run, link);
    }

    // GoogleTest builds a new fixture object for each test, so the recorded input, the clock and
    // the reply start afresh.
    FakeLink link;
};

// A battle with the nuke ready (and Demon Mode), the menu closed.
test::ScreenFrame battle_screen(bool nuke_ready = true) {
    test::ScreenFrame frame(1080, 2400);
    test::paste_hud(frame);
    test::paste_menu_button(frame, false);
    // The ring's colour is the sole difference between the two states; the icon and its place stay
    // the same.
    test::paste_ringed(frame, "nuke.png", 880, 2000,
                       nuke_ready ? test::ring_green : test::grey_ring(test::ring_green));
    return frame;
}

TEST_F(ControlExecutionTest, RunScreenActions) {
    link.screen = battle_screen().colour();
    const Value nuke = run("nuke");
    ASSERT_EQ(nuke["ok"], true) << nuke.dump();
    ASSERT_EQ(link.gestures.size(), 1u);
    EXPECT_EQ(link.gestures[0].first, 7u);  // the epoch read before the screenshot
    // The reply's coordinates must be those of the tap that was really sent, not a second
    // calculation.
    const auto* tap = std::get_if<adb::Tap>(&link.gestures[0].second);
    ASSERT_TRUE(tap);
    EXPECT_EQ(nuke["x"], tap->x);
    EXPECT_EQ(nuke["y"], tap->y);
    EXPECT_EQ(nuke["action"], "nuke");
    // Null rather than false: the value is taken from the link's reply, which has no such entry
    // here. Registry controls answer with a boolean instead.
    EXPECT_TRUE(nuke["dry_run"].is_null());
    EXPECT_TRUE(nuke["error"].is_null());
    EXPECT_GT(nuke["confidence"].get<double>(), 0.5);

    // The same battle with a grey ring: the icon is still visible, but the control must count it
    // as unavailable.
    link.screen = battle_screen(false).colour();
    EXPECT_EQ(run("nuke"),
              (Value{{"ok", false}, {"error", "nuke is not available in the current run view"}}));
    EXPECT_EQ(run("exit_battle")["error"], "exit_battle is not available in the current run view");
    // Neither refusal sent anything; the one gesture is the first nuke's.
    EXPECT_EQ(link.gestures.size(), 1u);

    test::ScreenFrame exit_screen(1080, 2400);
    test::paste_exit_dialog(exit_screen);
    link.screen = exit_screen.colour();
    EXPECT_EQ(run("surrender")["ok"], true);
    test::ScreenFrame results_screen(1080, 2400);
    const auto results = test::paste_results(results_screen);
    link.screen = results_screen.colour();
    const Value restart = run("restart_run");
    ASSERT_EQ(restart["ok"], true) << restart.dump();
    // The tap goes to the middle of the retry button, whose place the drawing function returned.
    EXPECT_EQ(restart["x"], results.retry.x + results.retry.width / 2);
    // One gesture each from the nuke, the surrender and the restart.
    EXPECT_EQ(link.gestures.size(), 3u);
}

TEST_F(ControlExecutionTest, FailuresInTheOrderTheChecksRun) {
    // Names are case-sensitive, and an unknown one is refused before a screenshot is taken, as the
    // capture count of 0 shows.
    EXPECT_EQ(run("Nuke"), (Value{{"ok", false}, {"error", "Unknown game action: Nuke"}}));
    EXPECT_EQ(link.captures, 0);
    // The fixture's screen is still empty, so the capture fails. Run-screen and registry controls
    // word the same failure differently.
    EXPECT_EQ(run("nuke")["error"], "Screen capture failed");
    EXPECT_EQ(run("claim")["error"], "Screen capture failed. Check ADB device status.");
    // The capture now succeeds and the decoding is what fails, with one text shared by both kinds
    // of control.
    link.raw_bytes = std::string("not an image");
    EXPECT_EQ(run("missions_daily_up")["error"], "Could not decode screenshot");
    EXPECT_EQ(run("claim")["error"], "Could not decode screenshot");
    EXPECT_TRUE(link.gestures.empty());
    EXPECT_TRUE(link.taps.empty());
}

TEST_F(ControlExecutionTest, AnObservationOlderThanTwoSecondsSendsNothing) {
    test::ScreenFrame events(720, 1280);
    test::draw_events_screen(events);
    link.screen = events.colour();
    // The capture itself moves the clock by 2.1 seconds, so the observation is already too old
    // once the screen has been read.
    link.capture_takes = 2100ms;
    EXPECT_EQ(run("event_quests_up")["error"],
              "Mission observation expired; request a new control");
    EXPECT_EQ(run("missions_daily_up")["error"],
              "Mission observation expired; request a new control");
    link.screen = battle_screen().colour();
    EXPECT_EQ(run("nuke")["error"], "Run observation expired; request a new control");
    EXPECT_TRUE(link.gestures.empty());
    // Exactly two seconds is still accepted; the limit is passed only by a greater age.
    link.capture_takes = 2000ms;
    EXPECT_EQ(run("nuke")["ok"], true);
    link.screen = events.colour();
    // The event templates should be searched for on this screen without hints left over from the
    // screens before it.
    fresh();
    EXPECT_EQ(run("event_quests_up")["ok"], true);
    // The two accepted actions; the three expired ones above added nothing.
    EXPECT_EQ(link.gestures.size(), 2u);
}

TEST_F(ControlExecutionTest, EventScrolls) {
    test::ScreenFrame events(720, 1280);
    test::draw_events_screen(events);
    link.screen = events.colour();
    const Value up = run("event_quests_up", true);
    // The list (0, 320, 720, 790): x 60, from 320 + 197 to 320 + 513.
    EXPECT_EQ(up, (Value{{"action", "event_quests_up"},
                         {"dry_run", nullptr},
                         {"error", nullptr},
                         {"input", "Swipe(60, 517, 60, 833, 350)"},
                         {"ok", true}}));
    // A refusal by the link keeps its own ok and error in the reply, and the swipe that was tried
    // is still reported beside them.
    link.gesture_reply = Value{{"ok", false}, {"error", "input refused: the screen changed"}};
    const Value refused = run("event_quests_down");
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["error"], "input refused: the screen changed");
    EXPECT_EQ(refused["input"], "Swipe(60, 833, 60, 517, 350)");

    test::ScreenFrame not_selected(720, 1280);
    // The events screen with its missions tab not selected is refused with the same text as a
    // screen that is no events screen at all.
    test::draw_events_screen(not_selected, false);
    link.screen = not_selected.colour();
    EXPECT_EQ(run("event_quests_up")["error"], "Event Missions screen is not visible");
    link.screen = battle_screen().colour();
    EXPECT_EQ(run("event_quests_down")["error"], "Event Missions screen is not visible");
    EXPECT_EQ(run("missions_daily_down")["error"], "Daily missions screen is not visible");
    // Built by hand to separate the later checks: the screen is recognised and the tab selected,
    // but no list area is known.
    game_state::EventMissionsScreen without_list;
    without_list.in_events = true;
    without_list.missions_selected = true;
    EXPECT_EQ(scroll_event_quests("event_quests_up", without_list, "", 0, false, link)["error"],
              "Event quest list is unreadable");
    // With a list area given, the action's name is all that is left to refuse.
    without_list.viewport = Bounds{0, 400, 720, 800};
    EXPECT_EQ(scroll_event_quests("event_quests_left", without_list, "", 0, false, link)["error"],
              "Unknown Event scroll");
}

TEST_F(ControlExecutionTest, MissionScrollsNeedTheirRegion) {
    missions::MissionsScreen screen;
    screen.in_missions = true;
    // Being on the missions screen is not enough; without a region there is nothing to compute a
    // swipe from.
    EXPECT_EQ(scroll_missions("missions_daily_up", screen, "", 0, false, link)["error"],
              "Mission scroll region is unreadable");
    // The weekly ribbon serves the weekly swipes only, so a daily scroll stays refused.
    screen.weekly_ribbon = Bounds{100, 1500, 500, 120};
    EXPECT_EQ(scroll_missions("missions_daily_up", screen, "", 0, false, link)["error"],
              "Mission scroll region is unreadable");
    // The epoch 3 passed in must come out with the gesture unchanged, rather than being replaced
    // by the link's current 7.
    const Value right = scroll_missions("missions_weekly_right", screen, "", 3, false, link);
    EXPECT_EQ(right["input"], "Swipe(500, 1560, 200, 1560, 350)");
    EXPECT_EQ(right["ok"], true);
    ASSERT_EQ(link.gestures.size(), 1u);
    EXPECT_EQ(link.gestures[0].first, 3u);
    // The ribbon is still set, so this refusal comes from the screen flag alone.
    screen.in_missions = false;
    EXPECT_EQ(scroll_missions("missions_weekly_right", screen, "", 0, false, link)["error"],
              "Daily missions screen is not visible");
}

// A 1080 x 2400 screen with the named textures pasted at (x, y), at their own size.
cv::Mat registry_screen(const std::vector<std::tuple<std::string, int, int>>& pasted) {
    test::ScreenFrame frame(1080, 2400, 31);
    for (const auto& [name, x, y] : pasted)
        frame.paste(test::template_texture(name, {120, 60}), 1080, x, y);
    return frame.colour();
}

TEST_F(ControlExecutionTest, RegistryTemplates) {
    // The fixture's set-up does not write the registry's templates, so a test writes the ones it
    // needs.
    test::write_template("claim_button.png", {120, 60});
    link.screen = registry_screen({{"claim_button.png", 400, 1000}});
    const Value claim = run("claim");
    ASSERT_EQ(claim["ok"], true) << claim.dump();
    EXPECT_EQ(claim["label"], "Claim");
    EXPECT_EQ(claim["template"], "claim_button.png");
    EXPECT_EQ(claim["dry_run"], false);
    // The centre of a 120 × 60 template pasted at (400, 1000): 400 + 60 = 460 and, for y, 1000 +
    // 30 = 1030.
    EXPECT_EQ(claim["x"], 460);
    EXPECT_EQ(claim["y"], 1030);
    const double confidence = claim["confidence"].get<double>();
    // Rounding once more changes nothing, which shows that the reply was already rounded to three
    // places.
    EXPECT_DOUBLE_EQ(confidence, round_confidence(confidence));
    ASSERT_EQ(link.taps.size(), 1u);
    // Registry controls go out through adb_tap and leave the gesture path unused.
    EXPECT_TRUE(link.gestures.empty());

    // A dry run still captures and matches; the tap goes to the link as a dry run.
    const Value dry = run("claim", true);
    EXPECT_EQ(dry["dry_run"], true);
    EXPECT_EQ(dry["template"], "claim_button.png");

    // The bare background without a button; the error names the control by its label, not by its
    // action.
    link.screen = registry_screen({});
    EXPECT_EQ(run("claim"), (Value{{"ok", false}, {"error", "Claim not found on screen"}}));
}

TEST_F(ControlExecutionTest, TheBetterOfTwoRegistryTemplatesAndTheEarlierOfEqualOnes) {
    test::write_template("resume.png", {120, 60});
    test::write_template("resume2.png", {120, 60});
    // Both drawn, the first dimmed by noise: the second scores higher.
    test::ScreenFrame frame(1080, 2400, 31);
    // The noise lowers the first template's score but leaves it in the picture, so the choice has
    // to be made by score and not by list order.
    frame.paste(test::with_noise(test::template_texture("resume.png", {120, 60}), 25, 4), 1080, 200,
                600);
    frame.paste(test::template_texture("resume2.png", {120, 60}), 1080, 600, 1400);
    link.screen = frame.colour();
    EXPECT_EQ(run("resume")["template"], "resume2.png");
    // The same image under both names, drawn once: equal scores keep the earlier.
    cv::imwrite((test::templates_folder() / "resume2.png").string(),
                test::template_texture("resume.png", {120, 60}));
    // Both files now hold the same picture, so one drawn button matches both with equal scores and
    // the order decides.
    link.screen = registry_screen({{"resume.png", 300, 800}});
    EXPECT_EQ(run("resume")["template"], "resume.png");
}

// The detector configuration of this process: one path, written or removed by the test.
const std::filesystem::path& config_file() {
    // Static, so the folder lasts as long as the path stored in the process-wide resources.
    static test::TempDir dir;
    static const std::filesystem::path path = [] {
        const std::filesystem::path wanted = dir / "config.yaml";
        resources::process_resources().config_path.set(wanted);
        // Reads the setting back, so the tests write to the path the process really uses; the
        // wanted path is the fallback if none is set.
        return resources::process_resources().config_path.get().value_or(wanted);
    }();
    return path;
}

TEST_F(ControlExecutionTest, ClaimGemsTriesTheConfiguredStaticGemsAfterItsOwnTemplates) {
    for (const char* name : {"claim_gems_home.png", "gem_static_1.png", "gem_a.png", "gem_b.png"})
        test::write_template(name, {120, 60});
    // Without a configuration file, gem_a is no template of this control even though its picture
    // is on the screen.
    std::filesystem::remove(config_file());
    link.screen = registry_screen({{"gem_a.png", 300, 900}});
    EXPECT_EQ(run("claim_gems")["error"], "Claim Gems not found on screen");
    link.screen = registry_screen({{"gem_static_1.png", 300, 900}});
    // A match on one of the control's own templates is reported by its file name, extension
    // included.
    EXPECT_EQ(run("claim_gems")["template"], "gem_static_1.png");

    // Two configured templates, one without a label and one with, to show both ways of naming a
    // match.
    std::ofstream(config_file()) << "static_gem:\n  templates:\n"
                                    "    - path: templates/gem_a.png\n"
                                    "    - path: templates/gem_b.png\n      label: big gem\n";
    link.screen = registry_screen({{"gem_a.png", 300, 900}});
    const Value by_file = run("claim_gems");
    // Without a label the name is the file's stem. The control's own label, checked below, does
    // not change.
    EXPECT_EQ(by_file["template"], "gem_a") << by_file.dump();
    EXPECT_EQ(by_file["x"], 360);
    EXPECT_EQ(by_file["label"], "Claim Gems");
    link.screen = registry_screen({{"gem_b.png", 300, 900}});
    EXPECT_EQ(run("claim_gems")["template"], "big gem");
    // Not YAML: the configured step is skipped.
    std::ofstream(config_file()) << "static_gem: [unclosed\n";
    // The screen still shows gem_b, so the miss comes from the unreadable configuration and not
    // from the picture.
    EXPECT_EQ(run("claim_gems")["error"], "Claim Gems not found on screen");
    // The path is shared by the whole process, so the file must not stay behind for other tests.
    std::filesystem::remove(config_file());
}

}  // namespace
}  // namespace corvane::game_controls

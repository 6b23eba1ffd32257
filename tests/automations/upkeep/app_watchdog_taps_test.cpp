/*
 * Checks the two screen taps of the watchdog, the OK button of the offline dialog and the resume
 * prompt, through the event returned, the watchdog's fields and the calls that reach adb. A search
 * goes through the functions in watchdog->screen, which either match real templates on a pasted
 * frame or answer from a script. Taps go to a fake adb or to a scripted answer. Each test passes
 * the current time in as an offset from t0, so cooldowns pass without sleeping. The input
 * coordinator outlives a single test, so the fixture resets it on both sides of each one.
 */
#include "automations/upkeep/app_watchdog_taps.hpp"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "adb/input_commands.hpp"
#include "adb/input_coordinator.hpp"
#include "adb/screen_capture.hpp"
#include "automations/upkeep/app_watchdog.hpp"
#include "common/log_capture.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/fake_adb/simulated_device.hpp"
#include "support/recording_control_writer.hpp"
#include "support/screen_templates.hpp"
#include "support/test_frames.hpp"

namespace corvane::automations {
namespace {

using common::LogLevel;
using json::Value;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Argv = std::vector<std::string>;

constexpr std::string_view target = app_watchdog_log_target;
// Starting 1000 s after the clock's zero leaves room for tests to place an earlier tap, such as t0
// - 15 s.
const common::MonoTime t0 = common::MonoTime{} + seconds(1000);

// The tests' own pictures of the OK button and the resume prompt.
cv::Mat ok_button() {
    return test::template_texture("offline_ok.png", {160, 64});
}
cv::Mat resume_prompt() {
    return test::template_texture("resume_after_restart.png", {240, 96});
}

// A watchdog with both templates and the default seam.
std::unique_ptr<AppWatchdog> watchdog_with_templates() {
    // There is no database, and the tests never advance this fake clock: they move time through
    // the argument of the tap functions.
    auto watchdog = std::make_unique<AppWatchdog>(nullptr, std::make_shared<common::FakeClock>());
    watchdog->offline_template = ok_button();
    watchdog->resume_template = resume_prompt();
    return watchdog;
}

// A grey frame with `templ` pasted, scaled for a 1080-wide screen, centred at (cx, cy).
cv::Mat frame_with(int width, int height, const cv::Mat& templ, int cx, int cy) {
    test::ScreenFrame frame(width, height);
    const double scale = frame.scale_for(1080);
    // The resized copy serves only to turn the centre into a top-left corner, since paste() gets
    // the original template and its reference width. At full size a 160 x 64 button centred at
    // (540, 1016) gets the corner (460, 984).
    const cv::Mat sized = test::resized(templ, scale);
    frame.paste(templ, 1080, cx - sized.cols / 2, cy - sized.rows / 2);
    return frame.grey();
}

// A seam whose searches answer what the test says and record what they were given.
struct ScriptedScreen {
    struct Search {
        cv::Size image;
        double threshold = 0.0;
        // Empty when the search came through find_ref1080, which is given no scale.
        std::optional<double> scale;
    };
    // Left empty, each search reports that nothing was found. The point is relative to the image
    // searched, which for the offline dialog is a cropped region.
    std::optional<vision::PointMatch> match;
    Value tap_answer = Value{{"ok", true}};
    std::vector<Search> searches;
    std::vector<std::pair<int, int>> taps;

    // The functions keep a pointer to this object, so it must stay alive and in place while they
    // are called. They read match and tap_answer at the time of the call, so a test can change
    // either after installing the seam.
    WatchdogScreen seam() {
        WatchdogScreen screen;
        screen.find_scaled = [this](const cv::Mat& image, const cv::Mat&, double threshold,
                                    double scale) {
            searches.push_back({image.size(), threshold, scale});
            return match;
        };
        screen.find_ref1080 = [this](const cv::Mat& image, const cv::Mat&, double threshold) {
            searches.push_back({image.size(), threshold, std::nullopt});
            return match;
        };
        // The text and the flag are ignored, so a dry run would be recorded like a real tap. The
        // dry-run tests therefore put adb::adb_tap back in this place.
        screen.tap = [this](std::string_view, std::int32_t x, std::int32_t y, bool) {
            taps.emplace_back(x, y);
            return tap_answer;
        };
        return screen;
    }
};

// The same list serves as a rule for the fake adb and as the expected journal entry, so the two
// can't drift apart.
Argv tap_argv(int x, int y) {
    return {"-s", "SIM123", "shell", "input", "tap", std::to_string(x), std::to_string(y)};
}

// Keeps the argument lists in call order, which lets ElementsAre reject an extra, missing or
// reordered call.
std::vector<Argv> journal(const test::FakeAdbScenario& adb) {
    std::vector<Argv> calls;
    for (const auto& call : adb.calls())
        calls.push_back(call.argv);
    return calls;
}

// One test leaves a manual gesture held down. Without the reset, that gesture would make the
// coordinator refuse the taps of later tests.
class WatchdogTaps : public ::testing::Test {
protected:
    void SetUp() override { adb::testing::reset_input_coordinator(); }
    void TearDown() override { adb::testing::reset_input_coordinator(); }
};

TEST(OfflineDialogRegion, TheMiddleOfTheWidthAndTheBandFrom40To72Percent) {
    // The width runs from 20% to 80%: 216 + 648 = 864 of 1080. The height is 32% of 2340, which is
    // 748.8, and the fraction is dropped.
    EXPECT_EQ(offline_dialog_region(1080, 2340), cv::Rect(216, 936, 648, 748));
    EXPECT_EQ(offline_dialog_region(720, 1600), cv::Rect(144, 640, 432, 512));
    EXPECT_EQ(offline_dialog_region(1080, 2400), cv::Rect(216, 960, 648, 768));
}

TEST_F(WatchdogTaps, TheOkButtonIsFoundInItsRegionAndTappedAtItsCentre) {
    test::FakeAdbScenario adb;
    adb.add_rule(tap_argv(540, 1016));
    auto watchdog = watchdog_with_templates();
    // A wait and one bad check are already under way, so the last checks can show that dismissing
    // the dialog leaves them alone. Ending the wait belongs to the resume tap.
    watchdog->state = "waiting_for_resume";
    watchdog->bad_checks = 1;
    watchdog->resume_deadline = t0 + seconds(300);
    const cv::Mat grey = frame_with(1080, 2340, ok_button(), 540, 1016);

    const auto event = tap_offline_dialog(*watchdog, &grey, t0, "SIM123", false);

    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["event"], "app_offline_dialog_recovery");
    EXPECT_EQ((*event)["ok"], true);
    EXPECT_EQ((*event)["x"], 540);
    EXPECT_EQ((*event)["y"], 1016);
    EXPECT_GE((*event)["confidence"].get<double>(), 0.8);
    EXPECT_THAT(journal(adb), ::testing::ElementsAre(tap_argv(540, 1016)));
    EXPECT_EQ(watchdog->offline_dialog_recoveries, 1u);
    EXPECT_EQ(watchdog->last_action, "dismiss_offline_dialog");
    EXPECT_EQ(watchdog->last_offline_tap, t0);
    EXPECT_EQ(watchdog->state, "waiting_for_resume");
    EXPECT_EQ(watchdog->bad_checks, 1);
    EXPECT_EQ(watchdog->resume_deadline, t0 + seconds(300));
}

TEST_F(WatchdogTaps, TheButtonAtTwoThirdsSizeIsTappedWithinAPixelOfItsCentre) {
    test::FakeAdbScenario adb;
    // Resizing the button to 720/1080 can shift the match by a pixel, so no rule names an exact
    // point. The distance and the number of calls are checked instead.
    adb.allow_unmatched_calls();
    auto watchdog = watchdog_with_templates();
    const cv::Mat grey = frame_with(720, 1600, ok_button(), 360, 800);

    const auto event = tap_offline_dialog(*watchdog, &grey, t0, "SIM123", false);

    ASSERT_TRUE(event);
    EXPECT_LE(std::abs((*event)["x"].get<int>() - 360), 1);
    EXPECT_LE(std::abs((*event)["y"].get<int>() - 800), 1);
    ASSERT_EQ(adb.calls().size(), 1u);
}

TEST_F(WatchdogTaps, AButtonAboveTheRegionIsNotFoundAndCostsNoCooldown) {
    test::FakeAdbScenario adb;
    auto watchdog = watchdog_with_templates();
    int searches = 0;
    // Wraps the real search just to count calls, so the miss comes from the region and not from a
    // scripted answer.
    watchdog->screen.find_scaled = [&](const cv::Mat& image, const cv::Mat& templ, double threshold,
                                       double scale) {
        ++searches;
        return vision::find_template_scaled(image, templ, threshold, scale);
    };
    // On this height the region starts at row 936, while the button covers rows 568 to 632, wholly
    // above it.
    const cv::Mat grey = frame_with(1080, 2340, ok_button(), 540, 600);

    EXPECT_FALSE(tap_offline_dialog(*watchdog, &grey, t0, "SIM123", false));
    EXPECT_FALSE(watchdog->last_offline_tap);
    EXPECT_FALSE(watchdog->last_action);
    // Only 100 ms have passed, so a cooldown begun by the first miss would stop this call before
    // its search. The count of two proves that a miss starts none.
    EXPECT_FALSE(tap_offline_dialog(*watchdog, &grey, t0 + milliseconds(100), "SIM123", false));
    EXPECT_EQ(searches, 2);
    EXPECT_TRUE(adb.calls().empty());
}

TEST_F(WatchdogTaps, TheOfflineEventCopiesTheAnswerAndRoundsTheScore) {
    struct Case {
        double score;
        const char* text;
    };
    // 0.91349 lies below the halfway point and rounds down, while 0.9125 sits on it and goes up.
    // Both must give 0.913.
    for (const Case& c :
         {Case{0.91349, R"({"automation":"app_watchdog","confidence":0.913,"dry_run":false,)"
                        R"("error":null,"event":"app_offline_dialog_recovery","ok":true,)"
                        R"("x":540,"y":1016})"},
          Case{0.9125, R"({"automation":"app_watchdog","confidence":0.913,"dry_run":false,)"
                       R"("error":null,"event":"app_offline_dialog_recovery","ok":true,)"
                       R"("x":540,"y":1016})"}}) {
        SCOPED_TRACE(c.score);
        test::FakeAdbScenario adb;
        adb.add_rule(tap_argv(540, 1016));
        auto watchdog = watchdog_with_templates();
        ScriptedScreen screen;
        // The match is relative to the region, whose corner is (216, 936) on this frame: 216 + 324
        // = 540 and 936 + 80 = 1016, the point the rule expects.
        screen.match = vision::PointMatch{c.score, 324, 80};
        watchdog->screen = screen.seam();
        // Has to follow the seam assignment, which replaces the tap as well. The search stays
        // scripted while the tap runs through the real adb code.
        watchdog->screen.tap = adb::adb_tap;
        const cv::Mat grey(2340, 1080, CV_8UC1, cv::Scalar(0));

        const auto event = tap_offline_dialog(*watchdog, &grey, t0, "SIM123", false);
        ASSERT_TRUE(event);
        // Comparing the whole text also catches a key that is added, lost or renamed. Here "error"
        // is present as null even though the tap worked.
        EXPECT_EQ(json::to_compact_text(*event), c.text);
        ASSERT_EQ(screen.searches.size(), 1u);
        EXPECT_EQ(screen.searches[0].image, cv::Size(648, 748));
        EXPECT_EQ(screen.searches[0].threshold, 0.8);
        EXPECT_EQ(screen.searches[0].scale, 1.0);
    }
}

TEST_F(WatchdogTaps, TheOfflineSearchTakesTheThresholdSettingAndTheWidthRatio) {
    auto watchdog = watchdog_with_templates();
    ScriptedScreen screen;
    watchdog->screen = screen.seam();
    watchdog->apply_settings(Value{{"offline_dialog_match_threshold", 0.65}});
    const cv::Mat grey(1600, 720, CV_8UC1, cv::Scalar(0));
    // The script holds no match, so the search runs and the function returns without an event or a
    // tap.
    EXPECT_FALSE(tap_offline_dialog(*watchdog, &grey, t0, "SIM123", false));
    ASSERT_EQ(screen.searches.size(), 1u);
    EXPECT_EQ(screen.searches[0].image, cv::Size(432, 512));
    EXPECT_EQ(screen.searches[0].threshold, 0.65);
    EXPECT_DOUBLE_EQ(*screen.searches[0].scale, 720 / 1080.0);
    EXPECT_TRUE(screen.taps.empty());
}

TEST_F(WatchdogTaps, EachGateOfTheOfflineTapStopsBeforeAnySearch) {
    const cv::Mat grey(2340, 1080, CV_8UC1, cv::Scalar(0));
    struct Case {
        const char* name;
        // A plain function pointer takes only lambdas without captures. They can still use t0
        // because it lives at namespace scope.
        void (*set_up)(AppWatchdog&);
        const cv::Mat* image;
        common::MonoTime now;
        // Doubles as the expected outcome: 0 means a gate stopped the call, and 1 means it
        // searched, found the scripted match and returned an event.
        std::size_t searches;
    };
    // The two timed cases sit on either side of the default cooldown: 14.9 s is still too early,
    // and exactly 15 s is enough.
    const std::vector<Case> cases = {
        {"switched off",
         [](AppWatchdog& w) {
             w.apply_settings(Value{{"offline_dialog_recovery_enabled", false}});
         },
         &grey, t0, 0},
        {"14.9 s after a tap",
         [](AppWatchdog& w) { w.last_offline_tap = t0 - milliseconds(14900); }, &grey, t0, 0},
        {"15 s after a tap", [](AppWatchdog& w) { w.last_offline_tap = t0 - seconds(15); }, &grey,
         t0, 1},
        {"no image", [](AppWatchdog&) {}, nullptr, t0, 0},
        {"no template", [](AppWatchdog& w) { w.offline_template.reset(); }, &grey, t0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto watchdog = watchdog_with_templates();
        ScriptedScreen screen;
        screen.match = vision::PointMatch{0.95, 10, 10};
        watchdog->screen = screen.seam();
        c.set_up(*watchdog);
        const auto event = tap_offline_dialog(*watchdog, c.image, c.now, "SIM123", false);
        EXPECT_EQ(screen.searches.size(), c.searches);
        EXPECT_EQ(event.has_value(), c.searches > 0);
    }
}

// The three steps share one watchdog and run at t0, t0 + 15 s and t0 + 30 s, so each begins just
// as the cooldown of the previous tap ends.
TEST_F(WatchdogTaps, AFailedOrRefusedOfflineTapIsReportedAndStillStartsTheCooldown) {
    auto watchdog = watchdog_with_templates();
    ScriptedScreen screen;
    screen.match = vision::PointMatch{0.9, 324, 80};
    watchdog->screen = screen.seam();
    watchdog->screen.tap = adb::adb_tap;
    const cv::Mat grey(2340, 1080, CV_8UC1, cv::Scalar(0));
    {
        test::FakeAdbScenario adb;
        adb.add_rule(tap_argv(540, 1016), {{"exit", 1}, {"stderr", "boom"}});
        const auto event = tap_offline_dialog(*watchdog, &grey, t0, "SIM123", false);
        ASSERT_TRUE(event);
        EXPECT_EQ((*event)["ok"], false);
        EXPECT_EQ((*event)["error"], "Input failed: boom");
        EXPECT_EQ(watchdog->last_error, "Input failed: boom");
        EXPECT_EQ(watchdog->offline_dialog_recoveries, 0u);
        EXPECT_EQ(watchdog->last_offline_tap, t0);
        // Ten seconds after the failed tap the cooldown still holds, so a failure is not retried
        // at once.
        EXPECT_FALSE(tap_offline_dialog(*watchdog, &grey, t0 + seconds(10), "SIM123", false));
    }
    {
        test::FakeAdbScenario adb;
        test::RecordingControlWriter writer;
        // The finger goes down and is not lifted, which makes the coordinator refuse automated
        // taps. The scenario has no rules, because the refused tap must not reach adb at all.
        ASSERT_TRUE(adb::send_manual_control(writer, "down", true).has_value());
        const auto event = tap_offline_dialog(*watchdog, &grey, t0 + seconds(15), "SIM123", false);
        ASSERT_TRUE(event);
        EXPECT_EQ((*event)["ok"], false);
        EXPECT_EQ((*event)["error"], "Input failed: Manual screen gesture is active");
        EXPECT_EQ(watchdog->last_error, "Input failed: Manual screen gesture is active");
        EXPECT_TRUE(adb.calls().empty());
    }
    {
        // An answer without "error" clears the text; one without "ok" copies null.
        screen.tap_answer = Value{{"x", 1}};
        // Swaps only the tap back to the script. This also bypasses the coordinator, where the
        // manual gesture is still held.
        watchdog->screen.tap = screen.seam().tap;
        const auto event = tap_offline_dialog(*watchdog, &grey, t0 + seconds(30), "SIM123", false);
        ASSERT_TRUE(event);
        EXPECT_TRUE((*event)["ok"].is_null());
        EXPECT_TRUE((*event)["error"].is_null());
        // The previous step left an error text here, so an empty value shows that it was cleared
        // and not merely never set.
        EXPECT_FALSE(watchdog->last_error);
        // A null "ok" does not count as a recovery, so after three taps the counter is still zero.
        EXPECT_EQ(watchdog->offline_dialog_recoveries, 0u);
    }
}

TEST_F(WatchdogTaps, ADryRunOfflineTapSendsNothingAndCounts) {
    test::FakeAdbScenario adb;
    auto watchdog = watchdog_with_templates();
    ScriptedScreen screen;
    screen.match = vision::PointMatch{0.9, 324, 80};
    watchdog->screen = screen.seam();
    watchdog->screen.tap = adb::adb_tap;
    const cv::Mat grey(2340, 1080, CV_8UC1, cv::Scalar(0));
    common::LogCapture capture;

    const auto event = tap_offline_dialog(*watchdog, &grey, t0, "SIM123", true);

    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["ok"], true);
    EXPECT_EQ((*event)["dry_run"], true);
    // The dry run answers with "ok" true, and the counter follows that answer, so it rises
    // although nothing was sent.
    EXPECT_EQ(watchdog->offline_dialog_recoveries, 1u);
    EXPECT_TRUE(adb.calls().empty());
    EXPECT_TRUE(
        capture.contains(LogLevel::info, "app_lib::adb", "[dry run] Would tap (540, 1016)"));
}

TEST_F(WatchdogTaps, TheResumePromptIsSearchedForOverTheWholeFrame) {
    test::FakeAdbScenario adb;
    adb.allow_unmatched_calls();
    auto watchdog = watchdog_with_templates();
    const cv::Mat prompt = resume_prompt();
    // Puts the prompt in the top left corner, centred at (120, 48). That is outside the region
    // used for the offline dialog, which starts at (216, 936), so a cropped search would miss it.
    const cv::Mat grey = frame_with(1080, 2340, prompt, prompt.cols / 2, prompt.rows / 2);

    const auto event = tap_resume_prompt(*watchdog, &grey, t0, "SIM123", false);

    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["x"], prompt.cols / 2);
    EXPECT_EQ((*event)["y"], prompt.rows / 2);
    EXPECT_THAT(journal(adb), ::testing::ElementsAre(tap_argv(prompt.cols / 2, prompt.rows / 2)));
}

TEST_F(WatchdogTaps, AnOkResumeTapEndsTheWait) {
    test::FakeAdbScenario adb;
    adb.add_rule(tap_argv(540, 1200));
    auto watchdog = watchdog_with_templates();
    ScriptedScreen screen;
    // The whole frame is searched, so this point needs no offset and is tapped as it stands.
    screen.match = vision::PointMatch{0.9125, 540, 1200};
    watchdog->screen = screen.seam();
    watchdog->screen.tap = adb::adb_tap;
    watchdog->state = "waiting_for_resume";
    watchdog->resume_deadline = t0 + seconds(300);
    const cv::Mat grey(2340, 1080, CV_8UC1, cv::Scalar(0));
    common::LogCapture capture;

    const auto event = tap_resume_prompt(*watchdog, &grey, t0, "SIM123", false);

    ASSERT_TRUE(event);
    // Unlike the offline event, a successful resume event has no "error" key and names its
    // template.
    EXPECT_EQ(json::to_compact_text(*event),
              R"({"automation":"app_watchdog","confidence":0.913,"dry_run":false,)"
              R"("event":"app_resume_after_restart","ok":true,)"
              R"("template":"resume_after_restart.png","x":540,"y":1200})");
    EXPECT_THAT(journal(adb), ::testing::ElementsAre(tap_argv(540, 1200)));
    EXPECT_EQ(watchdog->state, "healthy");
    EXPECT_FALSE(watchdog->resume_deadline);
    EXPECT_EQ(watchdog->resumes_after_restart, 1u);
    EXPECT_EQ(watchdog->last_resume_confidence, 0.913);
    EXPECT_EQ(watchdog->last_resume_tap, t0);
    // The resume tap leaves last_action alone, whereas the offline tap sets it.
    EXPECT_FALSE(watchdog->last_action);
    // The double nearest to 0.9125 is slightly below it, so the log text shows 0.912 while the
    // event and last_resume_confidence hold 0.913. Changing either rounding breaks one of these
    // checks.
    EXPECT_TRUE(capture.contains(LogLevel::info, target,
                                 "[app_watchdog] Tapped resume-after-restart at (540, 1200) "
                                 "conf=0.912"));
    ASSERT_EQ(screen.searches.size(), 1u);
    EXPECT_EQ(screen.searches[0].image, cv::Size(1080, 2340));
    EXPECT_EQ(screen.searches[0].threshold, 0.8);
}

TEST_F(WatchdogTaps, AFailedResumeTapKeepsTheWaitAndWaitsOutItsCooldown) {
    struct Case {
        const char* name;
        Value answer;
        const char* error;
    };
    // Only a boolean true counts as success. The answer's "error" is used when it is text, and
    // otherwise a fixed message takes its place.
    const std::vector<Case> cases = {
        {"input failed", Value{{"ok", false}, {"error", "Input failed: boom"}},
         "Input failed: boom"},
        {"an ok that is no boolean", Value{{"ok", "yes"}}, "Resume tap failed"},
        {"no ok", Value::object(), "Resume tap failed"},
        {"an error that is no text", Value{{"ok", false}, {"error", 5}}, "Resume tap failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto watchdog = watchdog_with_templates();
        ScriptedScreen screen;
        screen.match = vision::PointMatch{0.9, 540, 1200};
        screen.tap_answer = c.answer;
        watchdog->screen = screen.seam();
        watchdog->state = "waiting_for_resume";
        watchdog->resume_deadline = t0 + seconds(300);
        const cv::Mat grey(2340, 1080, CV_8UC1, cv::Scalar(0));

        const auto event = tap_resume_prompt(*watchdog, &grey, t0, "SIM123", false);
        ASSERT_TRUE(event);
        // A missing or odd "ok" becomes false here, while the offline event copies it as null.
        EXPECT_EQ((*event)["ok"], false);
        EXPECT_EQ((*event)["error"], c.error);
        EXPECT_EQ(watchdog->last_error, c.error);
        EXPECT_EQ(watchdog->state, "waiting_for_resume");
        EXPECT_EQ(watchdog->resume_deadline, t0 + seconds(300));
        EXPECT_EQ(watchdog->resumes_after_restart, 0u);
        // The score is kept even when the tap fails, so it tells what was seen and not what was
        // tapped.
        EXPECT_EQ(watchdog->last_resume_confidence, 0.9);

        // The failed tap at t0 started the cooldown: 14.999 s later is too early, and 15 s later
        // taps again. That makes two taps in all, the first and the third call.
        EXPECT_FALSE(
            tap_resume_prompt(*watchdog, &grey, t0 + milliseconds(14999), "SIM123", false));
        EXPECT_TRUE(tap_resume_prompt(*watchdog, &grey, t0 + seconds(15), "SIM123", false));
        EXPECT_EQ(screen.taps.size(), 2u);
    }
}

TEST_F(WatchdogTaps, EachGateOfTheResumeTapStopsBeforeAnySearch) {
    const cv::Mat grey(2340, 1080, CV_8UC1, cv::Scalar(0));
    struct Case {
        const char* name;
        void (*set_up)(AppWatchdog&);
        const cv::Mat* image;
    };
    const std::vector<Case> cases = {
        {"switched off",
         [](AppWatchdog& w) {
             w.apply_settings(Value{{"resume_after_restart_enabled", false}});
         },
         &grey},
        {"within the cooldown", [](AppWatchdog& w) { w.last_resume_tap = t0 - seconds(14); },
         &grey},
        {"no image", [](AppWatchdog&) {}, nullptr},
        {"no template", [](AppWatchdog& w) { w.resume_template.reset(); }, &grey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto watchdog = watchdog_with_templates();
        ScriptedScreen screen;
        // With a match ready, a gate that let the call through would produce both a search and an
        // event, and both checks would fail.
        screen.match = vision::PointMatch{0.95, 10, 10};
        watchdog->screen = screen.seam();
        c.set_up(*watchdog);
        EXPECT_FALSE(tap_resume_prompt(*watchdog, c.image, t0, "SIM123", false));
        EXPECT_TRUE(screen.searches.empty());
    }
}

TEST_F(WatchdogTaps, AnOkResumeTapOutsideAWaitOrInADryRunAlsoCounts) {
    for (const bool dry_run : {false, true}) {
        SCOPED_TRACE(dry_run ? "dry run" : "outside a wait");
        test::FakeAdbScenario adb;
        adb.add_rule(tap_argv(540, 1200));
        auto watchdog = watchdog_with_templates();
        ScriptedScreen screen;
        screen.match = vision::PointMatch{0.9, 540, 1200};
        watchdog->screen = screen.seam();
        watchdog->screen.tap = adb::adb_tap;
        // The wait is no precondition: a successful tap moves even "not_running" to "healthy".
        watchdog->state = dry_run ? "waiting_for_resume" : "not_running";
        watchdog->resume_deadline = dry_run ? std::optional(t0 + seconds(300)) : std::nullopt;
        const cv::Mat grey(2340, 1080, CV_8UC1, cv::Scalar(0));

        const auto event = tap_resume_prompt(*watchdog, &grey, t0, "SIM123", dry_run);
        ASSERT_TRUE(event);
        EXPECT_EQ((*event)["ok"], true);
        EXPECT_EQ((*event)["dry_run"], dry_run);
        EXPECT_EQ(watchdog->state, "healthy");
        EXPECT_FALSE(watchdog->resume_deadline);
        EXPECT_EQ(watchdog->resumes_after_restart, 1u);
        // The rule for the tap is set in both rounds, so this count is what shows that the dry run
        // sent nothing, although the state changed as after a real tap.
        EXPECT_EQ(adb.calls().size(), dry_run ? 0u : 1u);
    }
}

// Decodes the device's current screen as the capture thread does.
cv::Mat captured_grey() {
    const auto png = adb::capture_png("SIM123");
    if (!png) {
        // ASSERT macros return without a value and can't be used in a function that returns one.
        // The failure is recorded here, and the caller gets an empty image.
        ADD_FAILURE() << png.error();
        return {};
    }
    const std::vector<unsigned char> bytes(png->begin(), png->end());
    return cv::imdecode(bytes, cv::IMREAD_GRAYSCALE);
}

TEST_F(WatchdogTaps, OnTheSimulatedDeviceBothTapsLeadFromTheOfflineDialogToTheBattle) {
    test::FakeAdbScenario adb;
    test::SimulatedDevice& device = adb.device();
    const cv::Mat offline = frame_with(1080, 2400, ok_button(), 540, 1100);
    // The prompt lies inside the offline region too, which spans rows 960 to 1728 at this height.
    // The offline search on this screen must therefore fail by its picture, not by its place.
    const cv::Mat resume = frame_with(1080, 2400, resume_prompt(), 540, 1500);
    const cv::Mat battle = test::noise_frame(1080, 2400, 11, 0, 40);
    device.add_screen("offline", offline, "com.TechTreeGames.TheTower");
    device.add_screen("resume", resume, "com.TechTreeGames.TheTower");
    device.add_screen("battle", battle, "com.TechTreeGames.TheTower");
    // The tap areas match the pasted pictures exactly: 540 - 80 = 460 and 1100 - 32 = 1068 for the
    // button, 540 - 120 = 420 and 1500 - 48 = 1452 for the prompt. A tap outside them would not
    // lead to the next screen.
    device.add_tap("offline", cv::Rect(460, 1068, 160, 64), "resume");
    device.add_tap("resume", cv::Rect(420, 1452, 240, 96), "battle");
    auto watchdog = watchdog_with_templates();

    const cv::Mat first = captured_grey();
    const auto dismissed = tap_offline_dialog(*watchdog, &first, t0, "SIM123", false);
    ASSERT_TRUE(dismissed);
    EXPECT_EQ((*dismissed)["ok"], true);
    const cv::Mat second = captured_grey();
    // The cooldown has just run out at 15 s, so this false comes from the search finding no button
    // and not from the gate.
    EXPECT_FALSE(tap_offline_dialog(*watchdog, &second, t0 + seconds(15), "SIM123", false));
    const auto resumed = tap_resume_prompt(*watchdog, &second, t0 + seconds(15), "SIM123", false);
    ASSERT_TRUE(resumed);
    EXPECT_EQ((*resumed)["ok"], true);

    EXPECT_EQ(device.screen(), "battle");
    std::vector<std::string> taps;
    // Keeps only the taps, whose last two arguments are x and y, so screen captures don't disturb
    // the comparison.
    for (const auto& call : device.calls()) {
        if (call.action == "tap")
            taps.push_back(call.argv[call.argv.size() - 2] + "," + call.argv.back());
    }
    EXPECT_THAT(taps, ::testing::ElementsAre("540,1100", "540,1500"));
    EXPECT_EQ(watchdog->state, "healthy");
    EXPECT_EQ(watchdog->offline_dialog_recoveries, 1u);
    EXPECT_EQ(watchdog->resumes_after_restart, 1u);
}

}  // namespace
}  // namespace corvane::automations

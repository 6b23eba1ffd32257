/*
 * Drives the app watchdog step by step against a simulated device and a hand-moved clock, and
 * compares the adb commands sent, the event returned and the fields left behind. A step deals with
 * the lock screen first, then either goes on with a running resume wait or checks the game's
 * health. Bad checks add up to a threshold, at which the game is launched again, and a live launch
 * may start a resume wait. All of this lives in AppWatchdog between steps, so tests preset its
 * fields to start midway and move the clock past intervals and cooldowns.
 */
#include "automations/upkeep/app_watchdog_check.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "adb/input_coordinator.hpp"
#include "automations/upkeep/app_watchdog.hpp"
#include "common/log_capture.hpp"
#include "db/settings.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/fake_adb/simulated_device.hpp"
#include "support/screen_templates.hpp"
#include "support/sqlite_faults.hpp"
#include "support/store_fixture.hpp"
#include "support/test_frames.hpp"

namespace corvane::automations {
namespace {

using common::LogLevel;
using json::Value;
using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::string_view target = app_watchdog_log_target;
constexpr const char* game = "com.TechTreeGames.TheTower";
constexpr const char* launcher = "com.android.launcher3";

// The device's commands as the journal holds them, without "-s SIM123".
const std::string policy = "shell dumpsys window policy";
const std::string window = "shell dumpsys window";
const std::string uptime = "shell cat /proc/uptime";
const std::string pidof = std::string("shell pidof ") + game;
const std::string ps_all = "shell ps -A";
const std::string resolve = std::string(
                                "shell cmd package resolve-activity --brief -a "
                                "android.intent.action.MAIN -c "
                                "android.intent.category.LAUNCHER ") +
                            game;
// The part after the slash is the activity that the simulated device names for the resolve
// command; the launch that follows uses it.
const std::string start =
    std::string("shell am start -n ") + game + "/com.unity3d.player.UnityPlayerActivity";
const std::string start_gles = start + " -e unity -force-gles30";
const std::string force_stop = std::string("shell am force-stop ") + game;
const std::string wake = "shell input keyevent KEYCODE_WAKEUP";
const std::string dismiss = "shell wm dismiss-keyguard";

// The health check's commands on a device whose game runs.
const std::vector<std::string> check_commands = {uptime, window, pidof};

cv::Mat ok_button() {
    return test::template_texture("offline_ok.png", {160, 64});
}
cv::Mat resume_prompt() {
    return test::template_texture("resume_after_restart.png", {240, 96});
}

// A 1080 x 2400 grey frame with `templ` centred at (cx, cy), or plain noise.
cv::Mat screen_with(const cv::Mat* templ = nullptr, int cx = 540, int cy = 1100) {
    // The templates are pasted by their top left corner, so the centre is turned into one: a 160 x
    // 64 button at (540, 1100) starts at (460, 1068).
    test::ScreenFrame frame(1080, 2400);
    if (templ != nullptr)
        frame.paste(*templ, 1080, cx - templ->cols / 2, cy - templ->rows / 2);
    return frame.grey();
}

// Sets up a device whose game runs in front, an empty store, a fake clock and a watchdog with both
// templates. Tests that need untouched counters or cooldowns replace the watchdog but keep the
// device and the clock, so the device's state carries over between their cases.
class WatchdogCheck : public ::testing::Test {
protected:
    WatchdogCheck() : database(store.open()), clock(std::make_shared<common::FakeClock>()) {
        // The three screens share one picture and differ in the package in front, which is what
        // the health check reads. Pixels count only in tests that pass a frame to step.
        const cv::Mat plain = screen_with();
        device.add_screen("battle", plain, game);
        device.add_screen("home", plain, launcher);
        device.add_screen("lock", plain, launcher);
        device.set_app({.launch_screen = "battle", .home_screen = "home"});
        device.set_lock_screen("lock");
        watchdog = std::make_unique<AppWatchdog>(database, clock);
        watchdog->offline_template = ok_button();
        watchdog->resume_template = resume_prompt();
    }

    // The input coordinator is shared by the whole process, so its state is cleared on both sides
    // of a test.
    void SetUp() override { adb::testing::reset_input_coordinator(); }
    void TearDown() override { adb::testing::reset_input_coordinator(); }

    // One step; the device's commands it sent land in `sent`.
    StepEvent step(const cv::Mat* grey = nullptr, bool dry_run = false) {
        // The journal keeps growing during a test; remembering its length lets step pick out just
        // the calls it caused.
        const std::size_t before = adb.calls().size();
        StepEvent event = app_watchdog_check(*watchdog, grey, "SIM123", dry_run);
        sent.clear();
        const auto calls = adb.calls();
        for (std::size_t i = before; i < calls.size(); ++i) {
            std::string line;
            // Skips "-s" and the serial and joins the rest with blanks, so {"-s", "SIM123",
            // "shell", "ps", "-A"} becomes "shell ps -A". The borders between arguments are lost,
            // so a test about quoting has to look at argv itself.
            for (std::size_t a = 2; a < calls[i].argv.size(); ++a)
                line += (a > 2 ? " " : "") + calls[i].argv[a];
            sent.push_back(line);
        }
        return event;
    }

    void later(common::Duration by) { clock->advance(by); }
    // A failed ASSERT leaves only this helper: the calling test is marked as failed but runs on.
    void store_setting(std::string_view key, const Value& value) {
        ASSERT_TRUE(db::set_setting(*database, key, value).has_value());
    }
    // The patch goes to the watchdog held now, so a test that replaces the watchdog has to call
    // this afterwards.
    void settings(const Value& patch) { watchdog->apply_settings(patch); }

    test::FakeAdbScenario adb;
    // This reference needs adb, and the constructor opens database from store, so both must stay
    // declared above their users.
    test::SimulatedDevice& device = adb.device();
    db::testing::StoreFixture store;
    std::shared_ptr<db::Database> database;
    std::shared_ptr<common::FakeClock> clock;
    std::unique_ptr<AppWatchdog> watchdog;
    std::vector<std::string> sent;
};

TEST_F(WatchdogCheck, TheLockScreenQueryComesFirstAndWithinTheIntervalNothingIsSent) {
    common::LogCapture capture;
    EXPECT_FALSE(step());
    std::vector<std::string> first = {policy};
    first.insert(first.end(), check_commands.begin(), check_commands.end());
    EXPECT_EQ(sent, first);
    EXPECT_EQ(watchdog->state, "healthy");
    EXPECT_EQ(watchdog->keyguard_showing, false);
    EXPECT_EQ(capture.count(LogLevel::info, target,
                            "[app_watchdog] com.TechTreeGames.TheTower is "
                            "healthy"),
              1u);

    // One millisecond short of the 10 s interval nothing is due, not even the lock screen query;
    // the next millisecond makes the whole sequence due again.
    later(milliseconds(9999));
    EXPECT_FALSE(step());
    EXPECT_THAT(sent, IsEmpty());

    later(milliseconds(1));
    EXPECT_FALSE(step());
    EXPECT_EQ(sent, first);
    // Already healthy: no second line.
    EXPECT_EQ(capture.count(LogLevel::info, target,
                            "[app_watchdog] com.TechTreeGames.TheTower is "
                            "healthy"),
              1u);
}

TEST_F(WatchdogCheck, AStoredShowingEndsTheStepAfterTheQueryWhenOneWasDue) {
    watchdog->keyguard_showing = true;
    // With the query made just now, no new one is due. The stored answer still counts and stops
    // the step before the health check, so nothing at all is sent.
    watchdog->last_keyguard_check = clock->now_mono();
    EXPECT_FALSE(step());
    EXPECT_THAT(sent, IsEmpty());

    device.set_locked(true);
    // The 600 s cooldown, started on the next line, is far from over after 10 s. The query is due
    // and still finds the lock screen, but no dismissal may follow.
    settings(Value{{"keyguard_recovery_cooldown_secs", 600}});
    watchdog->last_keyguard_dismiss = clock->now_mono();
    later(seconds(10));
    EXPECT_FALSE(step());
    EXPECT_EQ(sent, std::vector<std::string>{policy});
    EXPECT_EQ(watchdog->last_reason, "keyguard_showing");
}

TEST_F(WatchdogCheck, WithKeyguardRecoveryOffAStoredShowingNoLongerHoldsTheCheckBack) {
    watchdog->keyguard_showing = true;
    // Turning recovery off drops the query as well: the commands below start with the uptime, not
    // with the window policy.
    settings(Value{{"keyguard_recovery_enabled", false}});
    EXPECT_FALSE(step());
    EXPECT_EQ(sent, check_commands);
    EXPECT_EQ(watchdog->state, "healthy");
}

TEST_F(WatchdogCheck, AResumeWaitRunsInsteadOfTheHealthCheck) {
    watchdog->state = "waiting_for_resume";
    watchdog->resume_deadline = clock->now_mono() + seconds(300);
    EXPECT_FALSE(step());
    // No window or process command follows the query, so a game that is still starting is not
    // counted as a bad check during the wait.
    EXPECT_EQ(sent, std::vector<std::string>{policy});
    EXPECT_EQ(watchdog->state, "waiting_for_resume");
}

TEST_F(WatchdogCheck, ALockScreenIsDismissedAndCounted) {
    struct Case {
        const char* mode;
        std::vector<std::string> commands;
    };
    // The first query is the step's own, the second opens the dismissal and the third looks
    // whether waking and dismissing was enough.
    const std::vector<std::string> plain = {policy, policy, wake, dismiss, policy};
    std::vector<std::string> swiped = plain;
    // When the lock screen is still there, the screen size is read for a swipe. On 1080 x 2400 it
    // runs up the middle, x = 540, from 80 % of the height (1920) to 20 % (480), with a query
    // before it and one after.
    swiped.insert(swiped.end(),
                  {"shell wm size", policy, "shell input swipe 540 1920 540 480 300", policy});
    for (const Case& c : {Case{"dismisses", plain}, Case{"needs_swipe", swiped}}) {
        for (const bool waiting : {false, true}) {
            SCOPED_TRACE(std::string(c.mode) + (waiting ? " in a resume wait" : ""));
            device.set_locked(true);
            device.set_keyguard(c.mode);
            // The clock stands still in these loops, so a watchdog kept from the case before would
            // still be in its dismissal cooldown and send no commands for one.
            watchdog = std::make_unique<AppWatchdog>(database, clock);
            watchdog->launch_attempts = 1;
            watchdog->bad_checks = 1;
            if (waiting) {
                watchdog->state = "waiting_for_resume";
                watchdog->resume_deadline = clock->now_mono() + seconds(300);
            }
            const auto event = step();
            ASSERT_TRUE(event);
            EXPECT_EQ(json::to_compact_text(*event),
                      R"({"automation":"app_watchdog","dry_run":false,"error":null,)"
                      R"("event":"app_keyguard_recovery","ok":true})");
            EXPECT_EQ(sent, c.commands);
            EXPECT_EQ(watchdog->keyguard_recoveries, 1u);
            EXPECT_EQ(watchdog->keyguard_showing, false);
            EXPECT_EQ(watchdog->bad_checks, 0);
            // Bad checks start over after a dismissal, but the launch attempts stay, so unlocking
            // does not put off a hard restart.
            EXPECT_EQ(watchdog->launch_attempts, 1);
            // A dismissal during a resume wait leaves the state alone, as a new state would end
            // the wait before the prompt was handled.
            EXPECT_EQ(watchdog->state, waiting ? "waiting_for_resume" : "keyguard_recovered");
            EXPECT_EQ(watchdog->last_reason, "keyguard_showing");
            EXPECT_EQ(watchdog->last_action, "dismiss_keyguard");
        }
    }
}

TEST_F(WatchdogCheck, ALockScreenThatStaysIsTriedAgainOnlyAfterTheCooldown) {
    device.set_locked(true);
    device.set_keyguard("stays");
    // The steps below are only 100 ms apart at the end. Without a check interval just the
    // dismissal cooldown of 30 s decides: 29.9 s is too early, 30.0 s is enough.
    settings(Value{{"check_interval_secs", 0}});
    const auto event = step();
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["ok"], false);
    EXPECT_EQ(watchdog->last_error, "Keyguard is still visible; unlock the device manually");
    EXPECT_EQ(watchdog->keyguard_recoveries, 0u);

    later(milliseconds(29900));
    EXPECT_FALSE(step());
    EXPECT_EQ(sent, std::vector<std::string>{policy});
    later(milliseconds(100));
    EXPECT_TRUE(step());
    EXPECT_THAT(sent, ::testing::Contains(dismiss));
}

TEST_F(WatchdogCheck, ADryRunDismissalOnlyReadsAndIsReportedAfterEachCooldown) {
    device.set_locked(true);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto event = step(nullptr, true);
        ASSERT_TRUE(event);
        EXPECT_EQ(json::to_compact_text(*event),
                  R"({"automation":"app_watchdog","dry_run":true,"error":null,)"
                  R"("event":"app_keyguard_recovery","ok":true})");
        // Reading is allowed in a dry run, so the step's query and the dismissal's first one are
        // sent, but no wake-up, dismissal or swipe. The device stays locked, hence the stored
        // showing stays true and no recovery is counted.
        EXPECT_EQ(sent, (std::vector<std::string>{policy, policy}));
        EXPECT_EQ(watchdog->keyguard_recoveries, 0u);
        EXPECT_EQ(watchdog->keyguard_showing, true);
        EXPECT_EQ(watchdog->state, "idle");
        // After 10 s the query is due but the cooldown from the reported dismissal still runs. The
        // 20 s at the end of the round complete the 30 s, so the next round reports again.
        later(seconds(10));
        EXPECT_FALSE(step(nullptr, true));
        EXPECT_EQ(sent, std::vector<std::string>{policy});
        later(seconds(20));
    }
}

TEST_F(WatchdogCheck, AnUnreadableLockScreenIsNoneAndTheStepGoesOn) {
    // Both the policy dump and the full window dump fail, so neither can tell whether the lock
    // screen shows.
    adb.add_rule({"-s", "SIM123", "shell", "dumpsys", "window", "policy"}, {{"exit", 1}});
    adb.add_rule({"-s", "SIM123", "shell", "dumpsys", "window"}, {{"exit", 1}});
    // An old answer must not outlive a failed query: were it kept, the step would stop here as for
    // a lock screen that shows, and pidof would not be sent.
    watchdog->keyguard_showing = true;
    EXPECT_FALSE(step());
    EXPECT_FALSE(watchdog->keyguard_showing);
    EXPECT_EQ(sent.front(), policy);
    EXPECT_THAT(sent, ::testing::Contains(pidof));
}

TEST_F(WatchdogCheck, TheBootGraceHoldsChecksBackWhileTheDeviceIsYoung) {
    struct Case {
        double uptime;
        double grace;
        bool graced;
    };
    // The grace ends exactly at its length: an uptime of 119.5 s is below 120 and waits, 120.0 s
    // does not. A grace of 0 turns it off even for a device up for 10 s.
    for (const Case& c : {Case{119.5, 120, true}, Case{120.0, 120, false}, Case{10.0, 0, false}}) {
        SCOPED_TRACE(c.uptime);
        device.set_uptime(c.uptime);
        watchdog = std::make_unique<AppWatchdog>(database, clock);
        settings(Value{{"post_boot_grace_secs", c.grace}});
        // Both counters start at 1 so that the zeros expected under the grace come from the step
        // and not from a new watchdog.
        watchdog->bad_checks = 1;
        watchdog->launch_attempts = 1;
        EXPECT_FALSE(step());
        if (c.graced) {
            EXPECT_EQ(sent, (std::vector<std::string>{policy, uptime}));
            EXPECT_EQ(watchdog->state, "boot_grace");
            EXPECT_EQ(watchdog->last_reason, "device_booting");
            EXPECT_EQ(watchdog->bad_checks, 0);
            EXPECT_EQ(watchdog->launch_attempts, 0);
            EXPECT_EQ(watchdog->device_uptime_secs, c.uptime);
        } else {
            EXPECT_EQ(watchdog->state, "healthy");
            // Without a grace the uptime is not even read, which leaves three commands: policy,
            // window and pidof.
            EXPECT_EQ(sent.size(), c.grace > 0 ? 4u : 3u);
            EXPECT_EQ(std::count(sent.begin(), sent.end(), uptime), c.grace > 0 ? 1 : 0);
            EXPECT_EQ(watchdog->device_uptime_secs.has_value(), c.grace > 0);
        }
    }
}

TEST_F(WatchdogCheck, AnUnreadableUptimeSkipsTheGrace) {
    // A failed reading does not count as a young device; the check goes on and the uptime stays
    // empty.
    adb.add_rule({"-s", "SIM123", "shell", "cat", "/proc/uptime"}, {{"exit", 1}});
    EXPECT_FALSE(step());
    EXPECT_FALSE(watchdog->device_uptime_secs);
    EXPECT_EQ(watchdog->state, "healthy");
}

TEST_F(WatchdogCheck, ThePackageIsTheStoredTextOrTheGame) {
    struct Case {
        const char* name;
        // An empty optional means that nothing is stored, which differs from a stored JSON null.
        std::optional<Value> stored;
        std::string pidof_argument;
    };
    // Only a text replaces the default, so 5 and null fall back to the game. The empty text is
    // still a text: it is used as it is and reaches the shell as a quoted empty argument.
    const std::vector<Case> cases = {
        {"absent", std::nullopt, game},
        {"a number", Value(5), game},
        {"null", Value(nullptr), game},
        {"another game", Value("com.example.game"), "com.example.game"},
        {"empty", Value(""), "''"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a store of its own, so the package written for one cannot show up in the
        // next.
        db::testing::StoreFixture fresh;
        auto fresh_db = fresh.open();
        if (c.stored) {
            ASSERT_TRUE(db::set_setting(*fresh_db, "app_package", *c.stored).has_value());
        }
        watchdog = std::make_unique<AppWatchdog>(fresh_db, clock);
        step();
        // The commands are policy, uptime, window and pidof in that order, which puts pidof at
        // index 3; the size is asserted first because the index would otherwise run past the end.
        ASSERT_GE(sent.size(), 4u);
        EXPECT_EQ(sent[3], "shell pidof " + c.pidof_argument);
        // ps only when pidof printed nothing.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), ps_all), c.pidof_argument == game ? 0 : 1);
    }
}

TEST_F(WatchdogCheck, AFailedPackageReadFallsBackToTheGame) {
    // The stored package is not the game, so a pidof for the game can come only from the fallback.
    // It has to be written before the fault is installed.
    store_setting("app_package", "com.example.game");
    ASSERT_TRUE(database->run_holding_lock(
        [](sqlite3* connection) { test::install_read_fault(connection, 1); }));
    step();
    EXPECT_THAT(sent, ::testing::Contains(pidof));
}

TEST_F(WatchdogCheck, TheEvaluationFollowsTheProcessAndTheWindowInFront) {
    struct Case {
        const char* name;
        const char* screen;
        bool running;
        bool out_of_focus_recovers;
        const char* state;
    };
    // A missing process is bad whatever is in front. A running game behind another window is bad
    // only while recover_when_out_of_focus is on; otherwise the same readings count as healthy.
    const std::vector<Case> cases = {
        {"running in front", "battle", true, true, "healthy"},
        {"running behind the launcher", "home", true, true, "out_of_focus"},
        {"behind, out of focus allowed", "home", true, false, "healthy"},
        {"not running", "home", false, true, "not_running"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device.set_screen(c.screen);
        device.set_app_running(c.running);
        watchdog = std::make_unique<AppWatchdog>(database, clock);
        settings(Value{{"recover_when_out_of_focus", c.out_of_focus_recovers}});
        // A bad check gives no event here, since it is the first and the default threshold is 2.
        EXPECT_FALSE(step());
        EXPECT_EQ(watchdog->state, c.state);
        EXPECT_EQ(watchdog->is_running, c.running);
        EXPECT_EQ(watchdog->foreground_package,
                  std::string(c.screen) == "battle" ? game : launcher);
        EXPECT_EQ(watchdog->bad_checks, std::string(c.state) == "healthy" ? 0 : 1);
    }
}

TEST_F(WatchdogCheck, FailedProcessLookupsCountAsNotRunningWithTheirTexts) {
    // The game does run on the device, but each way of finding it fails: pidof, then ps -A, then
    // plain ps. The different texts show that every failure is kept, in the order of the attempts.
    adb.add_rule({"-s", "SIM123", "shell", "pidof", game}, {{"exit", 1}, {"stderr", "denied"}});
    adb.add_rule({"-s", "SIM123", "shell", "ps", "-A"}, {{"exit", 1}, {"stderr", "bad option"}});
    adb.add_rule({"-s", "SIM123", "shell", "ps"}, {{"exit", 1}, {"stderr", "no ps"}});
    EXPECT_FALSE(step());
    EXPECT_EQ(watchdog->state, "not_running");
    EXPECT_EQ(watchdog->last_error,
              "pidof failed: denied; shell ps -A failed: bad option; shell ps failed: no ps");
}

TEST_F(WatchdogCheck, BadChecksBelowTheThresholdAreLoggedAndTheThresholdRecovers) {
    device.set_screen("home");
    device.set_app_running(false);
    common::LogCapture capture;
    EXPECT_FALSE(step());
    EXPECT_TRUE(capture.contains(LogLevel::info, target,
                                 "[app_watchdog] not_running check 1/2 before recovery "
                                 "(running=false, foreground=Some(\"com.android.launcher3\"))"));
    later(seconds(10));
    // The second bad check reaches the threshold of 2 and recovers in the same step.
    const auto event = step();
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["event"], "app_recovery");

    // Threshold 1: the first bad check recovers, without the line.
    watchdog = std::make_unique<AppWatchdog>(database, clock);
    settings(Value{{"bad_check_threshold", 1}});
    // The recovery above started the game on the device, so it is stopped again and the launcher
    // put in front.
    device.set_app_running(false);
    device.set_screen("home");
    capture.clear();
    later(seconds(60));
    EXPECT_TRUE(step());
    EXPECT_THAT(capture.lines_of(target),
                ::testing::Not(::testing::Contains(::testing::Field(
                    &common::CapturedLine::message, ::testing::HasSubstr("before recovery")))));
}

TEST_F(WatchdogCheck, WithoutAForegroundTheLineSaysNone) {
    // Neither the window dump nor the activity list names a package, so both sources for the one
    // in front come up empty.
    adb.add_rule({"-s", "SIM123", "shell", "dumpsys", "window"}, {{"stdout", "nothing\n"}});
    adb.add_rule({"-s", "SIM123", "shell", "dumpsys", "activity", "activities"},
                 {{"stdout", "nothing\n"}});
    device.set_app_running(false);
    common::LogCapture capture;
    EXPECT_FALSE(step());
    EXPECT_TRUE(capture.contains(LogLevel::info, target,
                                 "[app_watchdog] not_running check 1/2 before recovery "
                                 "(running=false, foreground=None)"));
}

TEST_F(WatchdogCheck, DuringTheRecoveryCooldownChecksCountAndTheFirstAfterItRecovers) {
    device.set_app_running(false);
    device.set_screen("home");
    // The launch leaves no running game behind, so the checks after the recovery are bad again.
    // Resume is off below because a wait would take the place of those checks.
    device.set_launch("crashes");
    settings(Value{{"bad_check_threshold", 1}, {"resume_after_restart_enabled", false}});
    ASSERT_TRUE(step());  // the first recovery
    later(seconds(10));
    EXPECT_FALSE(step());
    EXPECT_EQ(watchdog->state, "cooldown");
    // The first recovery leaves its bad check counted, so the checks at 10 s and 20 s make it 2
    // and 3. Both are past the threshold of 1, and only the cooldown holds the recovery back; at
    // 45 s it is over.
    EXPECT_EQ(watchdog->bad_checks, 2);
    later(seconds(10));
    EXPECT_FALSE(step());
    EXPECT_EQ(watchdog->bad_checks, 3);
    later(seconds(25));
    const auto event = step();
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["event"], "app_recovery");
}

TEST_F(WatchdogCheck, TheOfflineDialogInFrontEndsTheCheckWithItsTap) {
    const cv::Mat button = ok_button();
    const cv::Mat frame = screen_with(&button, 540, 1100);
    // These values contradict the device, where the game runs in front. A full check would
    // overwrite them, so finding them unchanged shows that the tap ended the step before the
    // evaluation was stored.
    watchdog->is_running = false;
    watchdog->foreground_package = "x";
    watchdog->state = "not_running";
    watchdog->bad_checks = 1;
    const auto event = step(&frame);
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["event"], "app_offline_dialog_recovery");
    EXPECT_EQ(watchdog->is_running, false);
    EXPECT_EQ(watchdog->foreground_package, "x");
    EXPECT_EQ(watchdog->state, "not_running");
    EXPECT_EQ(watchdog->bad_checks, 1);

    // The game behind: no tap is tried.
    device.set_screen("home");
    // With the 1 from above this bad check would be the second, reach the threshold and return a
    // recovery event; from 0 it returns none.
    watchdog->bad_checks = 0;
    later(seconds(20));
    const auto behind = step(&frame);
    EXPECT_FALSE(behind);
    EXPECT_THAT(sent, ::testing::Not(::testing::Contains(::testing::HasSubstr("input tap"))));
}

// One recovery: the first fields set up the store, the device and the watchdog, the later ones
// give the commands, action and result expected. The launcher is in front in each case, so a
// running game is out of focus. A null error means that the text is not compared.
struct RecoveryCase {
    const char* name;
    const char* backend;  // game_graphics_backend, or null for none
    bool running;
    int launch_attempts;
    const char* launch;  // the device's launch mode
    std::vector<std::string> commands;
    const char* action;
    bool ok;
    const char* error;
};

TEST_F(WatchdogCheck, RecoveryByModeAndAttempts) {
    // The second way to launch, tried when starting the activity fails.
    const std::string monkey =
        std::string("shell monkey -p ") + game + " -c android.intent.category.LAUNCHER 1";
    // Two earlier attempts turn the launch of a stopped game into a force stop and launch, while a
    // game that is merely out of focus is not stopped even after five. The backend must be exactly
    // "gles": another case or a leading blank gives the plain start.
    const std::vector<RecoveryCase> cases = {
        {"not running, first",
         nullptr,
         false,
         0,
         "runs",
         {resolve, start},
         "launch_app",
         true,
         nullptr},
        {"not running, second",
         nullptr,
         false,
         1,
         "runs",
         {resolve, start},
         "launch_app",
         true,
         nullptr},
        {"not running, hard",
         nullptr,
         false,
         2,
         "runs",
         {force_stop, resolve, start},
         "force_stop_launch",
         true,
         nullptr},
        {"out of focus", nullptr, true, 5, "runs", {resolve, start}, "launch_app", true, nullptr},
        {"gles", "gles", false, 0, "runs", {resolve, start_gles}, "launch_app", true, nullptr},
        {"gles, hard",
         "gles",
         false,
         2,
         "runs",
         {force_stop, resolve, start_gles},
         "force_stop_launch",
         true,
         nullptr},
        {"GLES is plain", "GLES", false, 0, "runs", {resolve, start}, "launch_app", true, nullptr},
        {" gles is plain",
         " gles",
         false,
         0,
         "runs",
         {resolve, start},
         "launch_app",
         true,
         nullptr},
        {"auto is plain", "auto", false, 0, "runs", {resolve, start}, "launch_app", true, nullptr},
        {"launch fails",
         nullptr,
         false,
         0,
         "fails",
         {resolve, start, monkey},
         "launch_app",
         false,
         "Launch may have failed: ** No activities found to run, monkey aborted."},
    };
    for (const RecoveryCase& c : cases) {
        SCOPED_TRACE(c.name);
        db::testing::StoreFixture fresh;
        auto fresh_db = fresh.open();
        if (c.backend != nullptr) {
            ASSERT_TRUE(db::set_setting(*fresh_db, "game_graphics_backend", c.backend).has_value());
        }
        device.set_app_running(c.running);
        device.set_screen("home");
        device.set_launch(c.launch);
        watchdog = std::make_unique<AppWatchdog>(fresh_db, clock);
        settings(Value{{"bad_check_threshold", 1}});
        watchdog->launch_attempts = c.launch_attempts;
        const auto event = step();
        ASSERT_TRUE(event);
        std::vector<std::string> expected = {policy, uptime, window, pidof};
        // pidof prints nothing for a stopped game, so the process list is asked as well before the
        // recovery begins.
        if (!c.running)
            expected.push_back(ps_all);
        expected.insert(expected.end(), c.commands.begin(), c.commands.end());
        EXPECT_EQ(sent, expected);
        EXPECT_EQ((*event)["action"], c.action);
        EXPECT_EQ((*event)["ok"], c.ok);
        EXPECT_EQ((*event)["reason"], c.running ? "out_of_focus" : "not_running");
        if (c.error != nullptr) {
            EXPECT_EQ((*event)["error"], c.error);
        }
        // A failed launch counts too, in both counters. Otherwise launches that keep failing would
        // not reach the hard restart.
        EXPECT_EQ(watchdog->launch_attempts, c.launch_attempts + 1);
        EXPECT_EQ(watchdog->recoveries, 1u);
        EXPECT_EQ(watchdog->last_action, c.action);
    }
}

TEST_F(WatchdogCheck, AGlesHardRestartWhoseForceStopFailsDoesNotLaunch) {
    store_setting("game_graphics_backend", "gles");
    adb.add_rule({"-s", "SIM123", "shell", "am", "force-stop", game},
                 {{"exit", 1}, {"stderr", "denied"}});
    device.set_app_running(false);
    device.set_screen("home");
    settings(Value{{"bad_check_threshold", 1}});
    // Two attempts ask for the hard restart, whose first command now fails. The force stop is
    // therefore the last command sent, and its error becomes the event's.
    watchdog->launch_attempts = 2;
    const auto event = step();
    ASSERT_TRUE(event);
    EXPECT_EQ(sent.back(), force_stop);
    EXPECT_EQ((*event)["ok"], false);
    EXPECT_EQ((*event)["action"], "force_stop_launch");
    EXPECT_EQ(watchdog->last_error, (*event)["error"].get<std::string>());
    EXPECT_THAT((*event)["error"].get<std::string>(), ::testing::HasSubstr("denied"));
}

TEST_F(WatchdogCheck, APlainLaunchStartsTheResumeWait) {
    device.set_app_running(false);
    device.set_screen("home");
    settings(Value{{"bad_check_threshold", 1}});
    common::LogCapture capture;
    const common::MonoTime started = clock->now_mono();
    const auto event = step();
    ASSERT_TRUE(event);
    EXPECT_EQ(json::to_compact_text(*event),
              R"({"action":"launch_app","automation":"app_watchdog","dry_run":false,"error":null,)"
              R"("event":"app_recovery","foreground_package":"com.android.launcher3",)"
              R"("is_running":false,"message":"Launched com.TechTreeGames.TheTower","ok":true,)"
              R"("package":"com.TechTreeGames.TheTower","reason":"not_running"})");
    EXPECT_TRUE(capture.contains(LogLevel::info, target,
                                 "[app_watchdog] not_running recovery for "
                                 "com.TechTreeGames.TheTower via launch_app (ok=true, "
                                 "dry_run=false)"));
    EXPECT_TRUE(capture.contains(LogLevel::info, target,
                                 "[app_watchdog] Waiting up to 300.0s for resume-after-restart "
                                 "prompt"));
    EXPECT_EQ(watchdog->recoveries, 1u);
    EXPECT_EQ(watchdog->launch_attempts, 1);
    EXPECT_EQ(watchdog->state, "waiting_for_resume");
    ASSERT_TRUE(watchdog->last_recovery);
    // The wait is measured from the recovery stamp, not from the start of the step, so time spent
    // on the launch does not shorten the 300 s.
    EXPECT_GE(*watchdog->last_recovery, started);
    EXPECT_EQ(watchdog->resume_deadline, *watchdog->last_recovery + seconds(300));
    EXPECT_FALSE(watchdog->last_resume_confidence);
}

// A clock that moves one second at every reading.
class TickingClock final : public common::Clock {
public:
    // Each reading returns a later time than the one before, so two stamps are equal only if they
    // share one reading. The counter is mutable because the interface makes reading const.
    common::MonoTime now_mono() const override {
        mono_ += seconds(1);
        return mono_;
    }
    common::WallTime now_wall() const override { return common::WallTime{}; }
    void sleep_for(common::Duration) override {}
    // Reports the condition as it stands and does not wait, so nothing can block on this clock.
    bool wait_until(std::unique_lock<std::mutex>&, std::condition_variable&, common::MonoTime,
                    const std::function<bool()>& ready) override {
        return ready();
    }
    mutable common::MonoTime mono_{};
};

TEST_F(WatchdogCheck, TheRecoveryStampIsAFreshReading) {
    auto ticking = std::make_shared<TickingClock>();
    watchdog = std::make_unique<AppWatchdog>(database, ticking);
    device.set_app_running(false);
    device.set_screen("home");
    settings(Value{{"bad_check_threshold", 1}});
    ASSERT_TRUE(step());
    ASSERT_TRUE(watchdog->last_check);
    ASSERT_TRUE(watchdog->last_recovery);
    // With the usual fake clock both stamps would be equal and a reused reading would go
    // unnoticed.
    EXPECT_GT(*watchdog->last_recovery, *watchdog->last_check);
}

TEST_F(WatchdogCheck, WithoutResumeOrInADryRunNoWaitStarts) {
    for (const bool dry_run : {false, true}) {
        SCOPED_TRACE(dry_run ? "dry run" : "resume off");
        device.set_app_running(false);
        device.set_screen("home");
        watchdog = std::make_unique<AppWatchdog>(database, clock);
        // The flag serves twice: the first round is live with resume off, the second a dry run
        // with resume on. Each round thus has just one reason for no wait to start.
        settings(Value{{"bad_check_threshold", 1}, {"resume_after_restart_enabled", dry_run}});
        const auto event = step(nullptr, dry_run);
        ASSERT_TRUE(event);
        EXPECT_EQ((*event)["ok"], true);
        EXPECT_EQ((*event)["dry_run"], dry_run);
        EXPECT_EQ(watchdog->state, "not_running");
        EXPECT_FALSE(watchdog->resume_deadline);
        // A dry run counts as a recovery and is stamped like a live one.
        EXPECT_EQ(watchdog->recoveries, 1u);
        EXPECT_TRUE(watchdog->last_recovery);
        if (dry_run) {
            EXPECT_EQ((*event)["message"], "Would launch com.TechTreeGames.TheTower");
            // The process list is the last command, so nothing was launched.
            EXPECT_EQ(sent.back(), ps_all);
        }
        later(seconds(60));
    }
}

TEST_F(WatchdogCheck, TheResumeWaitTimesOutAtItsDeadline) {
    watchdog->state = "waiting_for_resume";
    watchdog->resume_deadline = clock->now_mono() + seconds(300);
    watchdog->bad_checks = 1;
    watchdog->launch_attempts = 1;
    common::LogCapture capture;
    // 299 999 ms is one short of the deadline and still waits; at exactly 300 000 ms the wait is
    // over.
    later(milliseconds(299999));
    EXPECT_FALSE(step());
    later(milliseconds(1));
    const auto event = step();
    ASSERT_TRUE(event);
    EXPECT_EQ(json::to_compact_text(*event),
              R"({"automation":"app_watchdog","dry_run":false,)"
              R"("event":"app_resume_after_restart_timeout","template":"resume_after_restart.png",)"
              R"("timeout_secs":300.0})");
    EXPECT_TRUE(capture.contains(LogLevel::info, target,
                                 "[app_watchdog] Resume-after-restart wait timed out"));
    EXPECT_EQ(watchdog->state, "healthy");
    EXPECT_FALSE(watchdog->resume_deadline);
    // A timeout clears neither counter although the state says healthy. Launches that keep failing
    // can therefore add up to a hard restart.
    EXPECT_EQ(watchdog->bad_checks, 1);
    EXPECT_EQ(watchdog->launch_attempts, 1);
}

TEST_F(WatchdogCheck, TheOfflineDialogComesFirstInTheWaitAndAZeroTimeoutEndsItAtOnce) {
    const cv::Mat button = ok_button();
    const cv::Mat frame = screen_with(&button, 540, 1100);
    settings(Value{{"resume_after_restart_timeout_secs", 0}});
    watchdog->state = "waiting_for_resume";
    // The deadline is already reached in the first step, yet the dialog's tap is reported first
    // and the wait stays. The second step, at the same time, cannot tap again because of the
    // cooldown and so reports the timeout.
    watchdog->resume_deadline = clock->now_mono();
    const auto first = step(&frame);
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["event"], "app_offline_dialog_recovery");
    EXPECT_EQ(watchdog->state, "waiting_for_resume");
    const auto second = step(&frame);  // the tap's cooldown runs
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)["event"], "app_resume_after_restart_timeout");
}

TEST_F(WatchdogCheck, WithoutAFrameOnlyTheDeadlineEndsTheWait) {
    watchdog->state = "waiting_for_resume";
    watchdog->resume_deadline = clock->now_mono() + seconds(30);
    // Three losses 9 s apart reach 27 s and return nothing; the 3 s after the loop bring the clock
    // to the deadline at 30 s.
    for (int i = 0; i < 3; ++i) {
        later(seconds(9));
        EXPECT_FALSE(watchdog->on_capture_lost("SIM123", false));
    }
    later(seconds(3));
    const auto event = watchdog->on_capture_lost("SIM123", false);
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["event"], "app_resume_after_restart_timeout");
}

TEST_F(WatchdogCheck, WithoutTheResumeTemplateTheWaitStartsAndTimesOut) {
    // Without the template no prompt can be found, but the wait still starts, with a warning. It
    // then ends by its deadline: waiting at 10 s, over at 20 s.
    watchdog->resume_template.reset();
    device.set_app_running(false);
    device.set_screen("home");
    settings(Value{{"bad_check_threshold", 1}, {"resume_after_restart_timeout_secs", 20}});
    common::LogCapture capture;
    ASSERT_TRUE(step());
    EXPECT_TRUE(capture.contains(LogLevel::warn, target,
                                 "[app_watchdog] Waiting for resume skipped until template is "
                                 "available: templates/resume_after_restart.png"));
    EXPECT_EQ(watchdog->state, "waiting_for_resume");
    later(seconds(10));
    EXPECT_FALSE(step());
    EXPECT_EQ(watchdog->state, "waiting_for_resume");
    later(seconds(10));
    const auto event = step();
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["event"], "app_resume_after_restart_timeout");
}

TEST_F(WatchdogCheck, ATypicalCrashAndACrashLoop) {
    const cv::Mat prompt = resume_prompt();
    const cv::Mat resume_frame = screen_with(&prompt, 540, 1500);
    device.add_screen("resume", resume_frame, game);
    // The area matches the prompt in the frame: 240 x 96 around (540, 1500) starts at (420, 1452).
    // A tap inside it moves the device to the battle screen, which shows that the tap hit the
    // prompt.
    device.add_tap("resume", cv::Rect(420, 1452, 240, 96), "battle");
    device.set_app({.launch_screen = "resume", .home_screen = "home"});
    device.set_app_running(false);
    device.set_screen("home");
    common::LogCapture capture;

    EXPECT_FALSE(step());  // 0 s
    EXPECT_EQ(watchdog->state, "not_running");
    EXPECT_EQ(watchdog->bad_checks, 1);
    later(seconds(10));
    auto launched = step();  // 10 s
    ASSERT_TRUE(launched);
    EXPECT_EQ((*launched)["action"], "launch_app");
    EXPECT_EQ(watchdog->state, "waiting_for_resume");
    later(seconds(1));
    // Only 1 s has passed since the last step, so the prompt is looked for without waiting for the
    // 10 s check interval.
    auto resumed = step(&resume_frame);  // 11 s
    ASSERT_TRUE(resumed);
    EXPECT_EQ((*resumed)["event"], "app_resume_after_restart");
    EXPECT_EQ(watchdog->state, "healthy");
    EXPECT_EQ(device.screen(), "battle");
    capture.clear();
    later(seconds(9));
    EXPECT_FALSE(step());  // 20 s
    EXPECT_EQ(watchdog->state, "healthy");
    EXPECT_EQ(watchdog->bad_checks, 0);
    // A healthy check clears the launch attempts, so the crash loop below starts counting from 0.
    EXPECT_EQ(watchdog->launch_attempts, 0);
    // The resumed wait had already set the state to healthy, and the line is logged only on a
    // change to it.
    EXPECT_FALSE(capture.contains(LogLevel::info, target,
                                  "[app_watchdog] com.TechTreeGames.TheTower is healthy"));

    // Launches that crash, each wait timing out: the third recovery is a hard restart.
    device.set_launch("crashes");
    device.set_app_running(false);
    device.set_screen("home");
    std::vector<std::string> actions;
    // Steps 301 s apart are past both the 300 s wait and the recovery cooldown, so timeouts and
    // recoveries can take turns, and only the recoveries are collected. The limit of 12 steps ends
    // the loop if three never come.
    for (int i = 0; i < 12 && actions.size() < 3; ++i) {
        later(seconds(301));
        if (const auto event = step(); event && (*event)["event"] == "app_recovery")
            actions.push_back((*event)["action"].get<std::string>());
    }
    // The attempts stand at 0, 1 and 2 before the three recoveries, and 2 is where the hard
    // restart begins.
    EXPECT_THAT(actions, ElementsAre("launch_app", "launch_app", "force_stop_launch"));
}

TEST_F(WatchdogCheck, CountersSaturateAtTheirTypesMaximum) {
    device.set_locked(true);
    // One more would wrap an unsigned counter round to 0, so the recovery has to leave it at its
    // maximum.
    watchdog->keyguard_recoveries = std::numeric_limits<std::uint64_t>::max();
    ASSERT_TRUE(step());
    EXPECT_EQ(watchdog->keyguard_recoveries, std::numeric_limits<std::uint64_t>::max());

    device.set_locked(false);
    device.set_app_running(false);
    device.set_screen("home");
    watchdog = std::make_unique<AppWatchdog>(database, clock);
    // The limit for a hard restart is set to the largest value, so attempts one below it still
    // lead to a plain launch.
    settings(Value{{"bad_check_threshold", 1}, {"hard_restart_after_failed_launches", 2147483647}});
    // Adding to a signed counter at its maximum is undefined behaviour in C++, so the step must
    // stop counting. The launch attempts start one lower and arrive exactly at the maximum.
    watchdog->bad_checks = std::numeric_limits<std::int32_t>::max();
    watchdog->launch_attempts = std::numeric_limits<std::int32_t>::max() - 1;
    watchdog->recoveries = std::numeric_limits<std::uint64_t>::max();
    later(seconds(60));
    ASSERT_TRUE(step());
    EXPECT_EQ(watchdog->bad_checks, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(watchdog->recoveries, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(watchdog->launch_attempts, std::numeric_limits<std::int32_t>::max());
}

TEST_F(WatchdogCheck, AStoredPackageReachesTheDeviceAsOneQuotedArgument) {
    store_setting("app_package", "com.x; reboot");
    settings(Value{{"bad_check_threshold", 1}});
    ASSERT_TRUE(step());
    // The joined lines in sent cannot show where one argument ends, so the raw argument lists are
    // searched for the package as a single entry.
    std::vector<std::vector<std::string>> argvs;
    for (const auto& call : adb.calls())
        argvs.push_back(call.argv);
    // adb shell hands its arguments to a shell on the device, where a bare semicolon would start a
    // second command. The quotes keep the whole text one package name.
    const std::vector<std::string> expected_pidof = {"-s", "SIM123", "shell", "pidof",
                                                     "'com.x; reboot'"};
    EXPECT_THAT(argvs, ::testing::Contains(expected_pidof));
    // No am start appears between resolving and monkey: without an activity for this package there
    // is nothing to start by name, so the launch goes straight to the second way.
    EXPECT_EQ(sent, (std::vector<std::string>{
                        policy, uptime, window, "shell pidof 'com.x; reboot'", ps_all,
                        "shell cmd package resolve-activity --brief -a android.intent.action.MAIN "
                        "-c android.intent.category.LAUNCHER 'com.x; reboot'",
                        "shell monkey -p 'com.x; reboot' -c android.intent.category.LAUNCHER 1"}));
}

}  // namespace
}  // namespace corvane::automations

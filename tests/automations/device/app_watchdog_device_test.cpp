// The app watchdog end to end: the real watchdog in the whole engine on the real clock, over the
// simulated device with the game's process, its start and stop, and the lock screen. Each case
// checks the device's app-control and tap calls in order, whatever the captures beside them.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "automations/upkeep/app_watchdog.hpp"
#include "support/screen_templates.hpp"
#include "support/simulated_game/battle_engine.hpp"
#include "support/test_frames.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;

constexpr const char* game = "com.TechTreeGames.TheTower";
constexpr const char* launcher = "com.android.launcher3";

// The OK button and the prompt as the screens show them, and where.
const cv::Rect ok_box(460, 1068, 160, 64);
const cv::Rect prompt_box(420, 1452, 240, 96);

// A null templ leaves the bare background. Callers pass a different seed for each screen, so that
// two screens without a button still differ.
cv::Mat screen_with(const cv::Mat* templ, const cv::Rect& box, unsigned seed) {
    test::ScreenFrame frame(1080, 2400, seed);
    if (templ != nullptr)
        frame.paste(*templ, 1080, box.x, box.y);
    return frame.colour();
}

// The engine with the real watchdog, its fast settings and the five screens; the device starts on
// `start`.
struct WatchdogOnDevice {
    // Everything here is set up before run() builds the engine. The images that write_template
    // returns are pasted into the screens, so the pictures on the device are the ones the watchdog
    // looks for.
    explicit WatchdogOnDevice(const std::string& start) : battle("") {
        const cv::Mat ok = test::write_template("offline_ok.png", ok_box.size());
        const cv::Mat prompt = test::write_template("resume_after_restart.png", prompt_box.size());
        auto& device = battle.device();
        device.add_screen("battle", screen_with(nullptr, {}, 3), game);
        device.add_screen("home", screen_with(nullptr, {}, 5), launcher);
        device.add_screen("lock", screen_with(nullptr, {}, 9), launcher);
        device.add_screen("offline", screen_with(&ok, ok_box, 11), game);
        device.add_screen("resume", screen_with(&prompt, prompt_box, 13), game);
        // A launched game opens on "offline", so reaching "battle" takes two taps in this order:
        // OK leads to "resume", and the prompt leads to "battle".
        device.add_tap("offline", ok_box, "resume");
        device.add_tap("resume", prompt_box, "battle");
        device.set_foreground(game);
        device.set_app({.package = game, .launch_screen = "offline", .home_screen = "home"});
        device.set_lock_screen("lock");
        device.set_start(start);
        battle.store_setting("automation.app_watchdog.enabled", true);
        // The cases run on the real clock, so the intervals are short: a check every half second
        // and cooldowns of one second. The waits of 2 s and 3 s in the cases are chosen against
        // these numbers and must grow with them.
        battle.store_setting("automation.app_watchdog.settings",
                             json::Value{{"check_interval_secs", 0.5},
                                         {"recovery_cooldown_secs", 1},
                                         {"keyguard_recovery_cooldown_secs", 1},
                                         {"resume_after_restart_timeout_secs", 3},
                                         {"resume_prompt_tap_cooldown_secs", 1},
                                         {"offline_dialog_tap_cooldown_secs", 1}});
        // The builder keeps a pointer to this object and reads battle.clock when it is called, so
        // the object must stay where it was constructed.
        battle.registry.builders["app_watchdog"] = [this](const engine::RegistryParts& parts) {
            return make_app_watchdog(parts.db, battle.clock, parts.config);
        };
    }

    // Kept apart from the constructor so that a case can first stop the app, lock the device or
    // change how a launch ends, and the watchdog's first check already sees that state.
    void run() {
        battle.build();
        battle.start();
    }

    // The app-control and tap calls in order: "start", "monkey", "force_stop", "dismiss",
    // "swipe" and "tap@X,Y".
    std::vector<std::string> actions() {
        // Captures and process queries are left out, since how many there are depends on timing;
        // what remains can be compared exactly.
        std::vector<std::string> out;
        for (const auto& call : battle.device().calls()) {
            // The coordinates are the last two arguments of the command, so a call ending in 540
            // 1100 becomes "tap@540,1100".
            if (call.action == "tap")
                out.push_back("tap@" + call.argv[call.argv.size() - 2] + "," + call.argv.back());
            else if (call.action == "start" || call.action == "monkey" ||
                     call.action == "force_stop" || call.action == "dismiss" ||
                     call.action == "swipe")
                out.push_back(call.action);
        }
        return out;
    }

    // Keeps the kinds that start with "app_", in the order they were emitted. An event without a
    // kind reads as empty text and is dropped.
    std::vector<std::string> event_kinds() {
        std::vector<std::string> kinds;
        for (const auto& event : battle.sink->events()) {
            const std::string kind = event.payload.value("event", "");
            if (kind.rfind("app_", 0) == 0)
                kinds.push_back(kind);
        }
        return kinds;
    }

    // Every watchdog event reached the health sink once, in order.
    void expect_health_saw_each_event_once() {
        // Both lists are filtered by the automation's name and compared whole, so a lost, repeated
        // or reordered event fails. Call this after battle.stop(): an event arriving between the
        // two reads would make the lists differ.
        std::vector<json::Value> emitted;
        for (const auto& event : battle.sink->events()) {
            if (event.payload.value("automation", "") == "app_watchdog")
                emitted.push_back(event.payload);
        }
        std::vector<json::Value> recorded;
        for (const auto& event : battle.health->events()) {
            if (event.value("automation", "") == "app_watchdog")
                recorded.push_back(event);
        }
        EXPECT_EQ(recorded, emitted);
    }

    test::BattleEngine battle;
};

// The centres of the two boxes: 460 + 160 / 2 = 540 and 1068 + 64 / 2 = 1100 for OK, 420 + 240 / 2
// = 540 and 1452 + 96 / 2 = 1500 for the prompt. Moving a box means changing its text here.
const std::string ok_tap = "tap@540,1100";
const std::string prompt_tap = "tap@540,1500";

TEST(AppWatchdogOnDevice, AGameThatIsNotRunningIsLaunchedAndResumed) {
    WatchdogOnDevice dog("home");
    dog.battle.device().set_app_running(false);
    dog.run();

    // The resume event closes the chain of launch, OK and prompt, so once it has come the earlier
    // app_recovery can be read at index 0.
    ASSERT_TRUE(dog.battle.wait_for_events("app_resume_after_restart", 1))
        << dog.battle.journal_text();
    const auto recovery = dog.battle.events_of("app_recovery").at(0).payload;
    EXPECT_EQ(recovery["reason"], "not_running");
    EXPECT_EQ(recovery["action"], "launch_app");
    EXPECT_EQ(recovery["ok"], true);
    EXPECT_EQ(dog.battle.events_of("app_resume_after_restart").at(0).payload["ok"], true);
    EXPECT_EQ(dog.battle.device().screen(), "battle");
    // Later checks find it healthy.
    dog.battle.clock->sleep_for(2s);
    // The 2 s before this span several checks and outlast the one-second cooldowns, so a needless
    // second launch or tap would show up as an extra entry.
    EXPECT_EQ(dog.actions(), (std::vector<std::string>{"start", ok_tap, prompt_tap}))
        << dog.battle.journal_text();
    EXPECT_EQ(dog.event_kinds(),
              (std::vector<std::string>{"app_recovery", "app_offline_dialog_recovery",
                                        "app_resume_after_restart"}));
    dog.battle.stop();
    dog.expect_health_saw_each_event_once();
}

TEST(AppWatchdogOnDevice, AGameInTheBackgroundIsBroughtToTheFront) {
    // The app is left running while the home screen is in front. That makes the reason
    // out_of_focus instead of not_running, yet the remedy is the same plain start followed by the
    // same two taps.
    WatchdogOnDevice dog("home");
    dog.run();
    ASSERT_TRUE(dog.battle.wait_for_events("app_resume_after_restart", 1))
        << dog.battle.journal_text();
    const auto recovery = dog.battle.events_of("app_recovery").at(0).payload;
    EXPECT_EQ(recovery["reason"], "out_of_focus");
    EXPECT_EQ(recovery["is_running"], true);
    dog.battle.clock->sleep_for(2s);
    EXPECT_EQ(dog.actions(), (std::vector<std::string>{"start", ok_tap, prompt_tap}))
        << dog.battle.journal_text();
    EXPECT_EQ(dog.battle.device().screen(), "battle");
    dog.battle.stop();
    dog.expect_health_saw_each_event_once();
}

TEST(AppWatchdogOnDevice, ALockedDeviceIsUnlockedWithoutALaunch) {
    // In the first mode the dismiss call is enough; in the second it must be followed by a swipe.
    // Each round has its own engine and device, so the calls of one mode do not show up in the
    // other.
    for (const char* mode : {"dismisses", "needs_swipe"}) {
        SCOPED_TRACE(mode);
        WatchdogOnDevice dog("battle");
        dog.battle.device().set_locked(true);
        dog.battle.device().set_keyguard(mode);
        dog.run();
        ASSERT_TRUE(dog.battle.wait_for_events("app_keyguard_recovery", 1))
            << dog.battle.journal_text();
        EXPECT_EQ(dog.battle.events_of("app_keyguard_recovery").at(0).payload["ok"], true);
        dog.battle.clock->sleep_for(2s);
        const std::vector<std::string> expected =
            std::string(mode) == "dismisses" ? std::vector<std::string>{"dismiss"}
                                             : std::vector<std::string>{"dismiss", "swipe"};
        EXPECT_EQ(dog.actions(), expected) << dog.battle.journal_text();
        // The game was already on its battle screen behind the lock, so unlocking is the whole
        // cure and no launch may be reported.
        EXPECT_TRUE(dog.battle.events_of("app_recovery").empty());
        dog.battle.stop();
        dog.expect_health_saw_each_event_once();
    }
}

TEST(AppWatchdogOnDevice, ACrashLoopEndsInAHardRestartAndAWorkingLaunchResumes) {
    WatchdogOnDevice dog("home");
    dog.battle.device().set_app_running(false);
    dog.battle.device().set_launch("crashes");
    dog.run();

    // With launches that crash, the first two recoveries are plain launches and the third stops
    // the app first. Waiting for three therefore reaches the hard restart before the launch is
    // repaired.
    ASSERT_TRUE(dog.battle.wait_for_events("app_recovery", 3)) << dog.battle.journal_text();
    // The change comes after the third recovery was reported, so at least one more launch is
    // needed to bring the game up. Timing decides how many, which is why the sizes below are lower
    // bounds.
    dog.battle.device().set_launch("runs");
    ASSERT_TRUE(dog.battle.wait_for_events("app_resume_after_restart", 1))
        << dog.battle.journal_text();
    dog.battle.stop();

    std::vector<std::string> actions;
    for (const auto& event : dog.battle.events_of("app_recovery"))
        actions.push_back(event.payload["action"].get<std::string>());
    ASSERT_GE(actions.size(), 4u);
    EXPECT_EQ(actions[0], "launch_app");
    EXPECT_EQ(actions[1], "launch_app");
    EXPECT_EQ(actions[2], "force_stop_launch");
    // A launch that never reaches the resume prompt ends in a timeout, and just the last one
    // succeeds: four recoveries give three timeouts.
    EXPECT_EQ(dog.battle.events_of("app_resume_after_restart_timeout").size(), actions.size() - 1);
    const std::vector<std::string> journal = dog.actions();
    ASSERT_GE(journal.size(), 4u);
    // Three recoveries make four calls, because the third is a force_stop and then a start.
    EXPECT_EQ(std::vector<std::string>(journal.begin(), journal.begin() + 4),
              (std::vector<std::string>{"start", "start", "force_stop", "start"}))
        << dog.battle.journal_text();
    EXPECT_EQ(std::vector<std::string>(journal.end() - 2, journal.end()),
              (std::vector<std::string>{ok_tap, prompt_tap}));
    EXPECT_EQ(dog.battle.device().screen(), "battle");
    dog.expect_health_saw_each_event_once();
}

TEST(AppWatchdogOnDevice, WhileTheDeviceIsGoneRecoveriesFailAndOnceBackTheGameIsHealthy) {
    WatchdogOnDevice dog("battle");
    dog.run();
    // The game runs in front: a first healthy check.
    ASSERT_TRUE(dog.battle.wait_for_calls([](const std::vector<test::DeviceCall>& calls) {
        for (const auto& call : calls) {
            if (call.action == "pidof" && call.exit_code == 0)
                return true;
        }
        return false;
    })) << dog.battle.journal_text();
    dog.battle.device().set_present(false);
    ASSERT_TRUE(dog.battle.wait_for_events("app_recovery", 2)) << dog.battle.journal_text();
    dog.battle.device().set_present(true);
    // Taken after the device is back. A call that began earlier may belong to a recovery started
    // during the outage, so the loop below skips it.
    const auto back = std::chrono::steady_clock::now();
    const auto failed = dog.battle.events_of("app_recovery");
    EXPECT_EQ(failed[0].payload["ok"], false);
    EXPECT_THAT(failed[0].payload["error"].get<std::string>(),
                testing::StartsWith("Launch may have failed: error: no devices/emulators found"));
    // Long enough for several checks and for the recovery cooldown to run out, so a launch that
    // was merely held back would still appear.
    dog.battle.clock->sleep_for(3s);
    dog.battle.stop();

    for (const auto& call : dog.battle.device().calls()) {
        if (call.start < back)
            continue;
        EXPECT_NE(call.action, "start") << dog.battle.journal_text();
        EXPECT_NE(call.action, "force_stop") << dog.battle.journal_text();
        EXPECT_NE(call.action, "monkey") << dog.battle.journal_text();
    }
    EXPECT_EQ(dog.battle.events_of("app_recovery").size(), failed.size());
    // Taps after the return are allowed, but none may have begun before it.
    for (const auto& call : dog.battle.taps())
        EXPECT_GE(call.start, back);
    dog.expect_health_saw_each_event_once();
}

}  // namespace
}  // namespace corvane::automations

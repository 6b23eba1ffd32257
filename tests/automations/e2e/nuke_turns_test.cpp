// nuke_fleet taking its turn beside the other automations on the simulated game, the wave line read
// by the real OCR: waves of tier 14 on the timeline, 1.5 s each, the Nuke ready until tapped.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "automations/battle/nuke_fleet.hpp"
#include "automations/e2e/scenario_checks.hpp"
#include "support/real_ocr.hpp"
#include "support/run_screens.hpp"
#include "support/screen_templates.hpp"
#include "support/simulated_game/battle_engine.hpp"
#include "support/simulated_game/run_flow_screens.hpp"
#include "support/simulated_game/screens.hpp"
#include "support/simulated_game/timeline.hpp"
#include "support/wave_lines.hpp"
#include "test_paths.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;

// The wave screens: "w{wave}" with the Nuke ready, "w{wave}_spent" after its tap, and with `gem`
// a static gem pasted from wave `gem_from` on ("w{wave}_gem", tapped away to "w{wave}").
class WaveScreens {
public:
    // A `gem_from` of 0 means that no gem is drawn. The constructor adds all screens, tap rules
    // and holds to the device and the timeline, so it has to run before either is started.
    WaveScreens(test::BattleEngine& battle, test::Timeline& timeline, std::int64_t first,
                std::int64_t last, std::int64_t gem_from = 0) {
        const double marker_y = (test::screen_height * 0.30 - 20) / test::screen_height;
        // Besides returning the image, `draw` sets `nuke` and `gem_box`. The tap rules below read
        // those members, so they are added only after the screens that set them.
        const auto draw = [&](std::int64_t wave, bool ready, bool gem) {
            test::ScreenFrame screen(test::screen_width, test::screen_height);
            test::paste_hud(screen);
            test::paste_menu_button(screen, false);
            if (ready)
                nuke = test::paste_ringed(screen, "nuke.png", 480, 1940, test::ring_green);
            test::paste_wave_lines(screen.colour(), wave, 14, marker_y, test::screen_width - 120);
            cv::Mat image = screen.colour().clone();
            if (gem) {
                // The static gem's own texture, where nothing else is drawn.
                cv::Mat with_gem = test::static_gem_screen({540, 1400}, gem_box);
                // Only the gem's rectangle is copied, leaving the HUD, the Nuke and the wave line
                // as drawn. `image(gem_box)` is a view of the same pixels, so the copy lands in
                // `image`, provided both images share one type; for a different type OpenCV would
                // allocate a new buffer for the view.
                with_gem(gem_box).copyTo(image(gem_box));
            }
            return image;
        };
        auto& device = battle.device();
        for (std::int64_t wave = first; wave <= last; ++wave) {
            const std::string name = "w" + std::to_string(wave);
            device.add_screen(name, draw(wave, true, false));
            device.add_screen(name + "_spent", draw(wave, false, false));
            device.add_tap(name, test::rect_of(nuke), name + "_spent");
            const std::string next = "w" + std::to_string(wave + 1);
            // With `gem_from` 2495, "w2494" is followed by "w2495_gem". "w2495", reached by
            // tapping the gem away, is followed by "w2496_gem". The spent track never carries a
            // gem.
            const bool gem_next = gem_from && wave + 1 >= gem_from;
            if (wave < last) {
                timeline.hold(name, 1500ms, gem_next ? next + "_gem" : next);
                timeline.hold(name + "_spent", 1500ms, next + "_spent");
            }
            // A gem screen has two ways out: the gem's tap leads to the plain wave with the Nuke
            // still ready, the Nuke's tap to the spent one. The name of the screen reached thus
            // tells which of the two was tapped.
            if (gem_from && wave >= gem_from) {
                device.add_screen(name + "_gem", draw(wave, true, true));
                device.add_tap(name + "_gem", test::grown(gem_box, 10), name);
                device.add_tap(name + "_gem", test::rect_of(nuke), name + "_spent");
                if (wave < last)
                    timeline.hold(name + "_gem", 1500ms, next + "_gem");
            }
        }
        // The story opens on the plain screen even if `gem_from` is not above `first`; a gem can
        // appear from the second wave at the earliest.
        device.set_start("w" + std::to_string(first));
    }

    common::Bounds nuke;
    cv::Rect gem_box;
};

// The tests call this before battle.build(), so the stored settings are in place when the engine
// is put together.
void use_nuke_fleet(test::BattleEngine& battle) {
    test::use_built_ocr_helper(CORVANE_EXECUTABLE, CORVANE_BUILT_OCR_DIR);
    battle.store_setting("automation.nuke_fleet.enabled", true);
    battle.store_setting("automation.nuke_fleet.settings",
                         json::Value{{"tier", "auto"}, {"match_threshold", 0.8}});
    battle.use_nuke_fleet();
}

// What the claim automation saw of nuke_fleet at one of its ticks, on the engine thread.
struct ClaimTurn {
    bool holds = false;
    // Shots fired up to that tick, which places a turn before the fire (0) or after it (1).
    std::uint64_t fires = 0;
};

TEST(NukeTurns, AClaimThatAlwaysWantsToRunNeverTicksWhileTheFleetHoldsTheClaims) {
    test::write_run_flow_templates();
    test::BattleEngine battle("moving_gem:\n  enabled: false\n");
    test::Timeline timeline(battle.device(), battle.clock);
    // Seventeen steps of 1.5 s from 2480 to 2497, with wave 2495 coming 22.5 s after the timeline
    // starts.
    WaveScreens screens(battle, timeline, 2480, 2497);
    use_nuke_fleet(battle);
    battle.store_setting("automation.claim_daily_missions.enabled", true);
    battle.build();
    // The tick callback below dereferences this pointer on the engine thread, so the test ends
    // here if it was not built.
    ASSERT_NE(battle.nuke_fleet, nullptr);

    std::mutex mutex;
    std::vector<ClaimTurn> turns;
    test::ScriptedAutomation& claim = battle.registry["claim_daily_missions"];
    // The claim never declines a turn, so a tick missing while the fleet holds the claims is due
    // to the hold and not to the claim itself.
    claim.wants_to_run_answers = true;
    // Runs on the engine thread. Both values are read before the lock is taken, and the lock
    // covers only the list, which the test thread reads at the same time.
    claim.on_tick = [&](const StepContext&) {
        const ClaimTurn turn{battle.nuke_fleet->holds_claims(), battle.nuke_fleet->fires()};
        std::lock_guard held(mutex);
        turns.push_back(turn);
    };
    // Polls until `ok` accepts the turns so far or battle_deadline has passed, and leaves it to
    // the caller to judge a false result. `ok` may be handed an empty list, so it has to check for
    // that before looking at the last turn.
    const auto wait_for_turns = [&](const std::function<bool(const std::vector<ClaimTurn>&)>& ok) {
        const auto until = std::chrono::steady_clock::now() + test::battle_deadline;
        while (std::chrono::steady_clock::now() < until) {
            {
                // The lock ends with this inner block, before the sleep; otherwise a tick would
                // have to wait out the 50 ms.
                std::lock_guard held(mutex);
                if (ok(turns))
                    return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    battle.start();
    // The waves move on once the claim has had a turn far from the fleet.
    const bool ticked = wait_for_turns([](const auto& seen) { return !seen.empty(); });
#if defined(__SANITIZE_ADDRESS__)
    if (!ticked)
        GTEST_SKIP() << "the sanitizer build gave the claim no turn before the fleet's waves";
#endif
    ASSERT_TRUE(ticked);
    // Starting the waves only after a first turn is what guarantees that turns.front() was
    // recorded with no shot fired.
    timeline.start();
    ASSERT_TRUE(battle.wait_for_events("nuke_fleet_fired", 1)) << battle.journal_text();
    // A turn with one shot counted shows that the hold ends again after the fire and does not shut
    // the claim out for good.
    EXPECT_TRUE(wait_for_turns([](const auto& seen) {
        return !seen.empty() && seen.back().fires == 1;
    })) << "the claim had no turn after the fire";
    battle.stop();
    timeline.stop();

    std::lock_guard held(mutex);
    for (const ClaimTurn& turn : turns)
        EXPECT_FALSE(turn.holds) << "the claim ticked while nuke_fleet held the claims";
    EXPECT_EQ(turns.front().fires, 0u);
    EXPECT_EQ(battle.taps().size(), 1u) << battle.journal_text();
}

TEST(NukeTurns, TheGemOnTheFleetsWaveIsTappedFirstAndTheNukeOnALaterFrame) {
    test::write_run_flow_templates();
    test::write_battle_templates();
    test::BattleEngine battle(
        "static_gem:\n  enabled: true\n  claim_delay_min: 0\n  claim_delay_max: 0\n"
        "  post_claim_cooldown: 10\n" +
        test::static_gem_templates_yaml() + "moving_gem:\n  enabled: false\n");
    test::Timeline timeline(battle.device(), battle.clock);
    // The gem appears with wave 2495, five steps or 7.5 s in, the same wave from which the fleet
    // may fire, so both automations want the same frame.
    WaveScreens screens(battle, timeline, 2490, 2497, 2495);
    use_nuke_fleet(battle);
    battle.use_static_gem(7);
    battle.build();
    battle.start();
    timeline.start();

    // Both events are awaited, since either could be the last to arrive; stopping after only one
    // might cut off the other automation's tap.
    ASSERT_TRUE(battle.wait_for_events("nuke_fleet_fired", 1)) << battle.journal_text();
    ASSERT_TRUE(battle.wait_for_events("claim", 1)) << battle.journal_text();
    battle.stop();
    timeline.stop();

    const auto taps = battle.taps();
    ASSERT_EQ(taps.size(), 2u) << battle.journal_text();
    ASSERT_TRUE(taps[0].screen && taps[0].screen->ends_with("_gem")) << battle.journal_text();
    // Both taps are possible from a "_gem" screen, so the target decides: "w2495" means the gem
    // went first, "w2495_spent" the Nuke.
    EXPECT_FALSE(taps[0].to->ends_with("_spent")) << "the first tap went to the Nuke";
    EXPECT_TRUE(taps[1].to->ends_with("_spent")) << battle.journal_text();
    // The leading "w" is skipped and std::stoll stops at the first character that is not a digit,
    // so "w2495_gem" gives 2495.
    EXPECT_GE(std::stoll(taps[0].screen->substr(1)), 2495);
    test::expect_fresh_capture_between_taps(battle.device().calls(), battle.journal_text());
}

// The battle moving on by itself, for nuke_fleet and demon_mode together: the wave every 1.5 s from
// 2483 to 2497; Demon Mode, once a tap made it active, active for 10 s (seeing it takes about 4 s
// on an idle machine), then cooling (not drawn) for 6 s, then ready again, near the fleet's wave;
// the Nuke spent by its tap. Taps change the screen through the device's rules; the clock's own
// moves are compare-and-sets, so a tap's change is never overwritten.
class AbilityClock {
public:
    static constexpr std::int64_t first_wave = 2483;
    static constexpr std::int64_t last_wave = 2497;

    // Gives names such as "w2483_ready_nuke" and "w2483_cooling". The test sorts taps by these
    // parts, and "_nuke" has to stay last because it is looked for with ends_with.
    static std::string name(std::int64_t wave, test::DemonShows demon, bool nuke) {
        const char* shows = demon == test::DemonShows::ready    ? "ready"
                            : demon == test::DemonShows::active ? "active"
                                                                : "cooling";
        return "w" + std::to_string(wave) + "_" + shows + (nuke ? "_nuke" : "");
    }

    // The abilities' times run on the story's clock, as the engine's timers do: on the real one, a
    // loaded machine let Demon Mode's active spell pass between two captures, unseen.
    AbilityClock(test::SimulatedDevice& device, common::Clock& clock)
        : device_(device), clock_(clock) {
        // Every combination is drawn ahead: 15 waves, three states of Demon Mode and the Nuke
        // ready or spent make 90 screens. Each tap rule changes one of these parts and keeps the
        // others.
        for (std::int64_t wave = first_wave; wave <= last_wave; ++wave) {
            for (const auto demon :
                 {test::DemonShows::ready, test::DemonShows::active, test::DemonShows::absent}) {
                for (const bool nuke : {true, false}) {
                    const test::RunFlowScreen screen = test::wave_battle_screen(demon, nuke, wave);
                    device.add_screen(name(wave, demon, nuke), screen.image);
                    // Lets run() get from the device's current screen name back to the state it
                    // shows without taking the name apart.
                    shown_[name(wave, demon, nuke)] = Shown{wave, demon, nuke};
                    if (demon == test::DemonShows::ready)
                        device.add_tap(name(wave, demon, nuke), test::rect_of(screen.demon),
                                       name(wave, test::DemonShows::active, nuke));
                    if (nuke)
                        device.add_tap(name(wave, demon, nuke), test::rect_of(screen.nuke),
                                       name(wave, demon, false));
                }
            }
        }
        device.set_start(name(first_wave, test::DemonShows::ready, true));
    }
    // Destroying a std::thread that is still joinable ends the process, so the thread is joined
    // here even when an ASSERT leaves the test early.
    ~AbilityClock() { stop(); }

    void start() {
        thread_ = std::thread([this] { run(); });
    }
    // May be called twice, as the test and the destructor do, because a joined thread is no longer
    // joinable. The flag is never cleared, so a later start() would end at once.
    void stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    struct Shown {
        std::int64_t wave;
        test::DemonShows demon;
        bool nuke;
    };

    void run() {
        const auto begun = clock_.now_mono();
        test::DemonShows demon = test::DemonShows::ready;
        common::MonoTime since = begun;
        while (!stop_) {
            // The pause between looks is real time, while the spans measured below are on the
            // shared clock.
            std::this_thread::sleep_for(50ms);
            const auto now = clock_.now_mono();
            const std::optional<std::string> current = device_.screen();
            const auto found = current ? shown_.find(*current) : shown_.end();
            if (found == shown_.end())
                continue;
            const Shown seen = found->second;
            // A tap made Demon Mode active since the last look.
            if (seen.demon == test::DemonShows::active && demon != test::DemonShows::active)
                since = now;
            // The screen is the record of what happened, since a tap may have changed it between
            // two looks; the state is taken from it anew each time.
            demon = seen.demon;
            // Where time takes it.
            const std::int64_t next_wave =
                std::min(last_wave, first_wave + static_cast<std::int64_t>((now - begun) / 1500ms));
            // The wave is worked out from the whole time elapsed, not step by step, so a late look
            // skips ahead instead of falling behind: after 4 s, 4 / 1.5 rounds down to 2, giving
            // 2485. The ready state has no time limit and lasts until a tap.
            test::DemonShows next_demon = demon;
            if (demon == test::DemonShows::active && now - since >= 10s) {
                next_demon = test::DemonShows::absent;
                since = now;
            } else if (demon == test::DemonShows::absent && now - since >= 6s) {
                next_demon = test::DemonShows::ready;
            }
            // The Nuke's state is carried over unchanged, so once spent it stays spent for the
            // rest of the story.
            const std::string next = name(next_wave, next_demon, seen.nuke);
            // If a tap changed the screen after it was read, advance_if refuses the move and the
            // next look begins from the screen the tap led to.
            if (next != *current && device_.advance_if(*current, next))
                demon = next_demon;
        }
    }

    std::map<std::string, Shown> shown_;
    test::SimulatedDevice& device_;
    common::Clock& clock_;
    // Set by the test's thread and read by the clock's own, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(NukeTurns, TheDemonAndTheNukeOnTheirSchedulesNeverTapOverOneAnother) {
    test::write_run_flow_templates();
    test::BattleEngine battle("moving_gem:\n  enabled: false\n");
    AbilityClock clock(battle.device(), *battle.clock);
    use_nuke_fleet(battle);
    battle.store_setting("automation.demon_mode.enabled", true);
    battle.use_demon_mode(false);
    battle.build();
    battle.start();
    // The waves count from this call and not from construction, so building and starting the
    // engine take nothing from the story.
    clock.start();

    ASSERT_TRUE(battle.wait_for_events("nuke_fleet_fired", 1)) << battle.journal_text();
    // Demon Mode's next turn after the fire.
    const auto fired = battle.events_of("nuke_fleet_fired")[0];
    // Waiting for a confirmation later than the fire brings in Demon Mode's second activation,
    // which the count of at least two taps below relies on.
    ASSERT_TRUE(battle.sink->wait([&](const std::vector<test::StampedEvent>& events) {
        return std::any_of(events.begin(), events.end(), [&](const test::StampedEvent& event) {
            return event.at > fired.at &&
                   event.payload.value("event", "") == "demon_mode_activation_confirmed";
        });
    })) << battle.journal_text();
    battle.stop();
    clock.stop();

    const auto taps = battle.taps();
    std::vector<test::DeviceCall> demon_taps;
    std::vector<test::DeviceCall> nuke_taps;
    for (const auto& tap : taps) {
        ASSERT_TRUE(tap.screen && tap.to) << battle.journal_text();
        // The middle part is searched for with find, because "_nuke" may follow it. A Demon tap
        // goes from "w2484_ready_nuke" to "w2484_active_nuke"; a Nuke tap drops the "_nuke" ending
        // and leaves the rest.
        if (tap.to->find("_active") != std::string::npos &&
            tap.screen->find("_ready") != std::string::npos)
            demon_taps.push_back(tap);
        else if (tap.screen->ends_with("_nuke") && !tap.to->ends_with("_nuke"))
            nuke_taps.push_back(tap);
        else
            ADD_FAILURE() << "a tap that moved nothing: " << *tap.screen;
    }
    ASSERT_GE(demon_taps.size(), 2u) << battle.journal_text();
    for (std::size_t i = 1; i < demon_taps.size(); ++i) {
        ASSERT_TRUE(demon_taps[i - 1].end);
        // Demon Mode stays active for 10 s and then cools for 6 s before it can be tapped again,
        // so 10 s is a lower limit with room to spare.
        EXPECT_GE(demon_taps[i].start - *demon_taps[i - 1].end, 10s) << battle.journal_text();
    }
    ASSERT_EQ(nuke_taps.size(), 1u) << battle.journal_text();
    EXPECT_GE(std::stoll(nuke_taps[0].screen->substr(1)), 2495) << *nuke_taps[0].screen;
    // demon_mode is busy from its tap to its confirmation: no Nuke tap in between.
    const auto confirmations = battle.events_of("demon_mode_activation_confirmed");
    for (const auto& demon : demon_taps) {
        const auto confirmed =
            std::find_if(confirmations.begin(), confirmations.end(),
                         [&](const auto& event) { return event.at > demon.start; });
        // Without a later confirmation the span stays open to the end of time, so a Nuke tap at
        // any moment after that Demon tap counts as a failure.
        const auto until = confirmed == confirmations.end()
                               ? std::chrono::steady_clock::time_point::max()
                               : confirmed->at;
        EXPECT_FALSE(nuke_taps[0].start > demon.start && nuke_taps[0].start < until)
            << "the Nuke tap came while demon_mode waited for its activation\n"
            << battle.journal_text();
    }
    test::expect_fresh_capture_between_taps(battle.device().calls(), battle.journal_text());
}

}  // namespace
}  // namespace corvane::automations

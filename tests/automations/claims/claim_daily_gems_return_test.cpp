// The daily visit's way back to the game: the cart ends it, a lingering reward popup is dismissed
// only after this visit's own accepted reward tap, the store's return control is tapped, and an
// unreadable screen is waited out, left through at most three exit taps, or released.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "automations/claims/daily_gems_fixture.hpp"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using automations::DailyPhase;
using game_state::Scene;

// kCart is the sign that the game is showing again, kSpent is the open store with its offer used
// up for another 3600 s and its return control visible, and kUnknown and kHome have no store
// record at all.
const game_state::GameState kCart = with_store(store_cart(), Scene::home);
const game_state::GameState kSpent = with_store(store_offer_spent(3600));
const game_state::GameState kPopup = with_store(store_reward_popup(60));
const game_state::GameState kUnknown = scene_state(Scene::unknown);
const game_state::GameState kHome = scene_state(Scene::home);

// The visit opened the store by its cart; the offer found spent sends it back.
void returning_after_cart(DailyGems& g) {
    // The cart needs two sightings before it is tapped, so these first two steps send one input.
    // By default run moves the clock on 2.5 s after each step, so kSpent arrives past the 2 s
    // action interval and is acted on.
    g.run({kCart, kCart, kSpent});
    ASSERT_EQ(g.phase(), DailyPhase::returning_to_game);
    // The return taps exit controls on an unrecognised screen only in a store the visit opened
    // itself, so the cases below depend on this flag.
    ASSERT_TRUE(g.daily->frame().leave.entered_by_flow);
}

// The store was open when the visit began.
void returning_in_open_store(DailyGems& g) {
    // The first step only begins the visit and the second finds the offer used up, so this
    // arrangement sends no input.
    g.run({kSpent, kSpent});
    ASSERT_EQ(g.phase(), DailyPhase::returning_to_game);
    ASSERT_FALSE(g.daily->frame().leave.entered_by_flow);
}

// Builds a screen with exactly one exit control. Taps land 40 px right of and 20 px below the
// point given to target_at: (900, 300) is tapped at (940, 320) and (60, 2200) at (100, 2220), so
// the expected taps tell which control was used.
game_state::GameState missions_exit(bool settings_close) {
    missions::MissionsScreen missions;
    if (settings_close)
        missions.settings_close = target_at(900, 300);
    else
        missions.return_to_game = target_at(60, 2200);
    // The unknown scene matters: a confirmed missions page would count as being back in the game
    // and end the visit before any exit control was tried.
    return with_missions(missions, Scene::unknown);
}

// Steps `state` until the visit ends, or at most until `age` after `started`.
void run_until(DailyGems& g, const game_state::GameState& state, common::MonoTime started,
               common::Duration age) {
    // The step comes before the test because some callers only seed a record. Their phase is still
    // idle, and a plain while loop would end without stepping them.
    do {
        g.run({state});
    } while (g.clock->now_mono() - started < age && g.phase() != DailyPhase::idle);
}

TEST(DailyGemsReturn, ScreensSteppedWhileReturning) {
    struct Case {
        const char* name;
        std::function<void(DailyGems&)> act;
        const char* note;
        DailyPhase phase;
        // Holds the inputs of the whole case, including the cart tap from the arrangement, and is
        // compared as a whole, so a surplus tap fails as surely as a missing one.
        std::vector<std::string> actions;
    };
    const std::string cart_tap = "Tap(1000, 180)";
    const std::vector<Case> cases{
        {"the cart ends the visit at once",
         [](DailyGems& g) {
             returning_after_cart(g);
             g.run({kCart});
             EXPECT_EQ(g.state(), "cooldown");
         },
         "",
         DailyPhase::idle,
         {cart_tap}},
        {"the return control held still is tapped once, then the cart ends it",
         [](DailyGems& g) {
             returning_after_cart(g);
             // The return control follows the same rule of two sightings as the cart. The phase
             // stays returning_to_game after its tap, since only the screen that follows can prove
             // the store was left.
             g.run({kSpent, kSpent});
             EXPECT_EQ(g.phase(), DailyPhase::returning_to_game);
             EXPECT_EQ(g.state(), "returning_to_game");
             g.run({kCart});
         },
         "",
         DailyPhase::idle,
         {cart_tap, "Tap(100, 2220)"}},
        {"nothing known when the visit is 120 s old",
         [](DailyGems& g) {
             g.run({kCart, kCart});
             g.run({kUnknown}, 15s);
             g.run({kUnknown});  // the store not recognised after opening
             ASSERT_EQ(g.phase(), DailyPhase::returning_to_game);
             const auto started = *g.daily->frame().visit_started;
             // Moves the clock to exactly 120 s after the visit began, whatever the earlier steps
             // used up. At that age the return is abandoned without trying an exit.
             g.clock->advance(started + 120s - g.clock->now_mono());
             g.run({kUnknown});
         },
         "Store screen did not settle; releasing navigation",
         DailyPhase::idle,
         {cart_tap}},
        {"home twice is back in the game",
         [](DailyGems& g) {
             returning_after_cart(g);
             g.run({kHome, kHome});
         },
         "Store is no longer open; back in the game",
         DailyPhase::idle,
         {cart_tap}},
        {"home, an unknown screen, home: the visit goes on",
         [](DailyGems& g) {
             returning_after_cart(g);
             // The two home sightings must be consecutive. The unknown screen between them starts
             // the count again, so the second kHome is only a first sighting.
             g.run({kHome, kUnknown, kHome});
         },
         "",
         DailyPhase::returning_to_game,
         {cart_tap}},
        {"unrecognised for 6 s in a store this visit did not open: released, no tap",
         [](DailyGems& g) {
             returning_in_open_store(g);
             // With 3 s between steps the three sightings fall at 0, 3 and 6 s, so the third
             // reaches the settle time of 6 s.
             g.run({missions_exit(true), missions_exit(true), missions_exit(true)}, 3s);
             EXPECT_EQ(g.phase(), DailyPhase::idle);
             // The same screens go on after the release to show that an ended visit neither taps
             // the visible close control nor changes its note.
             g.run({missions_exit(true), missions_exit(true), missions_exit(true)}, 3s);
         },
         "Store controls were not recognized on a screen this flow did not open; releasing "
         "navigation",
         DailyPhase::idle,
         {}},
        {"unrecognised for 6 s with the settings close shown: it is tapped",
         [](DailyGems& g) {
             returning_after_cart(g);
             g.run({missions_exit(true), missions_exit(true), missions_exit(true)}, 3s);
         },
         "Store controls were not recognized; leaving the store to return to the game",
         DailyPhase::returning_to_game,
         {cart_tap, "Tap(940, 320)"}},
        {"unrecognised for 6 s with the missions return shown: it is tapped",
         [](DailyGems& g) {
             returning_after_cart(g);
             g.run({missions_exit(false), missions_exit(false), missions_exit(false)}, 3s);
         },
         "Store controls were not recognized; leaving the store to return to the game",
         DailyPhase::returning_to_game,
         {cart_tap, "Tap(100, 2220)"}},
        {"unrecognised for 6 s with no exit control",
         [](DailyGems& g) {
             returning_after_cart(g);
             g.run({kUnknown, kUnknown, kUnknown}, 3s);
             // An attempt is counted when the settle time runs out, even though no control was
             // there to tap. A screen without an exit therefore uses up the same limited attempts.
             EXPECT_EQ(g.daily->frame().leave.leave_attempts, 1u);
         },
         "Store controls were not recognized and no exit control is visible; waiting",
         DailyPhase::returning_to_game,
         {cart_tap}},
        {"the fourth settle time gives up after three exit taps",
         [](DailyGems& g) {
             returning_after_cart(g);
             // Twelve steps of 3 s cover 36 s, enough for four settle times of 6 s and far below
             // the 120 s limit, so it is the attempt limit that ends the visit here.
             for (int i = 0; i < 12 && g.phase() != DailyPhase::idle; ++i) {
                 EXPECT_TRUE(g.daily->busy());
                 g.run({missions_exit(true)}, 3s);
             }
         },
         "Could not leave the store; releasing navigation. Please check the game",
         DailyPhase::idle,
         {cart_tap, "Tap(940, 320)", "Tap(940, 320)", "Tap(940, 320)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DailyGems g;
        c.act(g);
        EXPECT_EQ(g.note(), c.note);
        EXPECT_EQ(g.phase(), c.phase);
        EXPECT_EQ(g.actions(), c.actions);
    }
}

TEST(DailyGemsReturn, PagesTheirReaderDoesNotConfirmAreUnrecognised) {
    struct Case {
        const char* name;
        game_state::GameState page;
        bool confirmed;
    };
    auto missions_closed = missions_open();
    // The record is present but says its page is not shown. It differs from the confirmed page in
    // this one flag, so the flag alone decides the result.
    missions_closed.in_missions = false;
    auto guild_closed = guild_open();
    guild_closed.in_guild = false;
    auto events_closed = events_open();
    events_closed.in_events = false;
    const std::vector<Case> cases{
        {"missions shown", with_missions(missions_open()), true},
        {"missions not shown", with_missions(missions_closed), false},
        {"missions without its record", scene_state(Scene::missions), false},
        {"guild shown", with_guild(guild_open()), true},
        {"guild not shown", with_guild(guild_closed), false},
        {"events shown", with_events(events_open()), true},
        {"events not shown", with_events(events_closed), false},
        {"the store scene", scene_state(Scene::store), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DailyGems g;
        returning_after_cart(g);
        // Two steps 1 s apart give a page its two sightings but stay well below the 6 s settle
        // time, so reaching idle can only mean that the page was accepted as the game.
        g.run({c.page, c.page}, 1s);
        EXPECT_EQ(g.phase() == DailyPhase::idle, c.confirmed);
    }
}

TEST(DailyGemsReturn, APopupAfterThisVisitsAcceptedRewardTapIsDismissedOnce) {
    DailyGems g;
    // Seeds a free tap 5 s old with 60 gems recorded. That is recent enough to resume, so the
    // visit goes straight to waiting for the popup, which also shows 60.
    g.seed("free_tapped", 5, 60);
    g.run({kPopup, kPopup});  // the reward tap
    ASSERT_EQ(g.actions(), (std::vector<std::string>{"Tap(540, 1420)"}));
    g.port->foreign_input();  // the flow is interrupted: back to the game
    const auto events = g.run({kPopup, kPopup, kPopup, kPopup});
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(g.phase(), DailyPhase::returning_to_game);
    g.run({kPopup});  // the fifth step of the return showing it
    EXPECT_EQ(g.note(), "Dismissing a reward popup that stayed open");
    EXPECT_EQ(g.actions(), (std::vector<std::string>(2, "Tap(540, 1420)")));
    // Twenty more steps are 50 s with the popup still open. The number of calls stays at the
    // reward tap plus one dismissal.
    for (int i = 0; i < 20; ++i)
        g.run({kPopup});
    EXPECT_EQ(g.port->calls.size(), 2u);
}

TEST(DailyGemsReturn, APopupIsNeverTappedWithoutThisVisitsRewardTap) {
    struct Case {
        const char* name;
        std::function<void(DailyGems&)> arrange;
    };
    const std::vector<Case> cases{
        {"checkpoint none",
         [](DailyGems& g) {
             g.run({store_list(1, true), store_list(2, true)});  // the visit, a swipe
             g.port->foreign_input();
         }},
        {"checkpoint consumed",
         [](DailyGems& g) {
             g.seed("consumed", std::nullopt, 60, g.unix_now() - 10);
             g.run({store_list(1, true), store_list(2, true)});
             g.port->foreign_input();
         }},
        {"a loaded reward_tapped intent too old to resume",
         [](DailyGems& g) { g.seed("reward_tapped", 100, 60); }},
        {"a loaded reward_tapped intent resumed, then timed out",
         [](DailyGems& g) { g.seed("reward_tapped", 5, 60); }},
        {"this visit's reward tap refused",
         [](DailyGems& g) {
             g.seed("free_tapped", 5, 60);
             g.port->reply(json::Value{{"ok", false}, {"error", "Input coordinator unavailable"}});
             // Seeding is not counted as a write. Write 1 stores reward_tapped before the tap and
             // write 2 would take it back after the refusal, so the stored record claims a reward
             // tap that was never accepted.
             g.store->fail_write_number(2, "disk full");  // the write-back fails: verifying
             g.run({kPopup, kPopup});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DailyGems g;
        const auto started = g.clock->now_mono();
        c.arrange(g);
        // Taken after the arrangement, so its own swipe or refused tap is not held against the
        // return.
        const std::size_t sent = g.port->calls.size();
        run_until(g, kPopup, started, 200s);
        EXPECT_EQ(g.port->calls.size(), sent);
        EXPECT_EQ(g.note(), "Store popup did not clear; releasing navigation");
        EXPECT_EQ(g.phase(), DailyPhase::idle);
    }
}

}  // namespace
}  // namespace corvane::test

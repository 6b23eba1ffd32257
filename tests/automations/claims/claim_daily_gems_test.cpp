// The daily gems visit stepped as the engine steps it: the step's guards in their order, the idle
// check and the cart, the free offer and its day-long block, the scan of the store list, the
// reward popup, the receipt with its claim row, dry runs, the input replies, failed writes, the
// status and settings, and capture loss.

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

const game_state::GameState kOffer = with_store(store_inside());
const game_state::GameState kCart = with_store(store_cart(), Scene::home);

// A visit of a store that was already open, stopped in checking_free_offer.
void open_visit(DailyGems& g) {
    // Without a layout value this list cannot count towards the unchanged layouts, so the tests
    // that follow start their scan from zero.
    g.step(store_list(std::nullopt, true));  // starts the visit; no input
    ASSERT_EQ(g.phase(), DailyPhase::checking_free_offer);
}

// A visit ended by the results screen: cooldown from the check interval.
void cooldown_after_visit(DailyGems& g) {
    open_visit(g);
    game_state::RunScreen results;
    // Both the scene and the results flag of the run record are set, because the scene alone does
    // not end a visit.
    results.results = true;
    g.run({with_run(results, Scene::results)});
    ASSERT_EQ(g.state(), "cooldown");
}

// The free offer tapped (free_tapped stored), the flow awaiting the popup.
void offer_tapped(DailyGems& g) {
    // From idle the first step begins the visit, the second sights the offer and the third taps
    // it. After open_visit the second step already taps and the third only waits for the popup, so
    // both starts end with one tap.
    g.run({kOffer, kOffer, kOffer});
    ASSERT_EQ(g.phase(), DailyPhase::awaiting_daily_reward);
    ASSERT_EQ(g.actions(), (std::vector<std::string>{"Tap(540, 1210)"}));
}

TEST(DailyGemsGuards, EachGuardInItsOrder) {
    struct Case {
        const char* name;
        std::function<void(DailyGems&)> act;
        // The state text and the phase are checked apart because they can differ. A tap moves the
        // phase at once, while the text keeps what the step reported, so an accepted offer tap
        // leaves checking_free_offer beside awaiting_daily_reward.
        const char* state;
        const char* note;
        std::optional<DailyPhase> phase;
    };
    const std::vector<Case> cases{
        {"a frame 2.001 s old waits and forgets the guard",
         [](DailyGems& g) {
             open_visit(g);
             g.run({kOffer});
             // One stale frame between two good ones costs the first sighting. Without that reset
             // the next kOffer would be the second sighting and would tap, although the screen was
             // not followed in between.
             g.step_aged(kOffer, 2001ms);
             EXPECT_EQ(g.state(), "waiting_for_fresh_screen");
             g.run({kOffer});  // the first sighting again
             EXPECT_TRUE(g.port->calls.empty());
             g.run({kOffer});
         },
         "checking_free_offer", "", DailyPhase::awaiting_daily_reward},
        {"a frame of an older epoch waits",
         [](DailyGems& g) {
             open_visit(g);
             g.run({kOffer});
             g.port->epoch = 4;
             // The frame carries epoch 3 while the port is at 4, so it was captured before the
             // latest input and may show a screen that is gone. It is refused however young it is.
             g.step_aged(kOffer, 0ms, 3);
             EXPECT_EQ(g.state(), "waiting_for_fresh_screen");
             g.run({kOffer});
             EXPECT_TRUE(g.port->calls.empty());
         },
         "checking_free_offer", "", DailyPhase::checking_free_offer},
        {"the game in the background waits",
         [](DailyGems& g) {
             open_visit(g);
             auto background = kOffer;
             background.visibility = game_state::AppVisibility::background;
             // The background frame sits between two sightings of the offer, so the last kOffer
             // counts as the first again.
             g.run({kOffer, background, kOffer});
             EXPECT_TRUE(g.port->calls.empty());
         },
         "checking_free_offer", "", DailyPhase::checking_free_offer},
        {"a stale frame clears the count of unchanged layouts",
         [](DailyGems& g) {
             open_visit(g);
             // The first list of layout 7 is swiped and remembered, and the second, being equal,
             // raises the count to 1. A second equal list in a row would turn the scan, so a count
             // surviving a gap could turn it too early.
             g.run({store_list(7), store_list(7)});  // a swipe, then the same layout once
             ASSERT_EQ(g.daily->visit().same_layout_count, 1u);
             g.step_aged(store_list(7), 3s);
             EXPECT_EQ(g.daily->visit().same_layout_count, 0u);
         },
         "waiting_for_fresh_screen", "", DailyPhase::checking_free_offer},
        {"frames taken during a manual gesture never pass",
         [](DailyGems& g) {
             // Here the frames and the port agree on the epoch, so comparing the two is not
             // enough. The special value itself has to be refused, and nothing is written either.
             g.port->epoch = adb::no_input_epoch;
             g.run({kOffer, kOffer, kOffer, kOffer});
             EXPECT_EQ(g.store->writes, 0u);
             EXPECT_TRUE(g.port->calls.empty());
         },
         "waiting_for_fresh_screen", "", DailyPhase::idle},
        {"the same frame twice acts once",
         [](DailyGems& g) {
             open_visit(g);
             // The frame is built by hand because run supplies a new frame for each step. Its
             // epoch, capture time and visibility all satisfy the earlier guards, which leaves the
             // repeated frame as the only reason not to act.
             TestFrameSpec spec;
             spec.device = "SIM123";
             spec.width = 1080;
             spec.height = 2400;
             spec.input_epoch = g.port->epoch;
             spec.captured_at = g.clock->now_mono();
             const auto frame = make_test_frame(spec);
             auto state = kOffer;
             state.frame = game_state::FrameGeometry{1, 900, 1080, 2400};
             state.captured_at = frame->captured_at;
             state.visibility = game_state::AppVisibility::foreground;
             g.daily->tick({*frame, state, g.stepper.device, false});
             g.daily->tick({*frame, state, g.stepper.device, false});
             EXPECT_TRUE(g.port->calls.empty());
             // A new frame showing the same offer is the second sighting, so the tap comes here.
             // The repeated frame neither counted as a sighting nor erased the first one.
             g.run({kOffer});
             EXPECT_EQ(g.port->calls.size(), 1u);
         },
         "checking_free_offer", "", DailyPhase::awaiting_daily_reward},
        {"the results screen ends the visit",
         [](DailyGems& g) {
             open_visit(g);
             game_state::RunScreen results;
             results.results = true;
             g.run({with_run(results, Scene::results)});
             EXPECT_TRUE(g.daily->wants_to_run() == false);
         },
         "cooldown", "Run ended during the daily visit; released navigation", DailyPhase::idle},
        {"the results scene without the run record does not",
         [](DailyGems& g) {
             open_visit(g);
             g.run({with_store(store_inside(false), Scene::results)});
         },
         "seeking_store_top", "", DailyPhase::checking_free_offer},
        {"an intent 91 s old expires while awaiting the popup",
         [](DailyGems& g) {
             open_visit(g);
             offer_tapped(g);
             const std::int64_t intent = *g.daily->progress().intent_at;
             // The age of an intent is measured on the wall clock, since the record holds Unix
             // seconds. At 90 s it is still waited for and at 91 s it has expired.
             g.clock->set_wall(common::WallTime(std::chrono::seconds(intent + 90)));
             g.run({kOffer});
             EXPECT_EQ(g.phase(), DailyPhase::awaiting_daily_reward);
             g.clock->set_wall(common::WallTime(std::chrono::seconds(intent + 91)));
             g.run({kOffer});
         },
         "returning_to_game", "Daily attempt expired; leaving reward buttons untouched",
         DailyPhase::returning_to_game},
        {"another input between steps",
         [](DailyGems& g) {
             g.port->epoch = 6;
             // The accepted tap moves the port from epoch 6 to 7, and the flow remembers 7 as the
             // epoch it expects. The foreign input makes it 8, which the next step takes as
             // somebody else's input.
             g.run({kCart, kCart});  // the cart tap: expected epoch 7
             ASSERT_EQ(g.daily->frame().expected_epoch, 7u);
             g.port->foreign_input();  // 8
             g.run({kOffer});
             // After a foreign input the flow can no longer say that the open screen is the one it
             // entered, so it gives up the right to tap exits on an unrecognised screen.
             EXPECT_FALSE(g.daily->frame().leave.entered_by_flow);
             EXPECT_EQ(g.port->calls.size(), 1u);
         },
         "returning_to_game",
         "Other input interrupted the daily flow; reward taps will not be replayed",
         DailyPhase::returning_to_game},
        {"no store record in idle forgets the cart's sighting",
         [](DailyGems& g) {
             // The home screen without a store record comes between two sightings of the cart, so
             // the last one is a first sighting again and no tap follows.
             g.run({kCart, scene_state(Scene::home), kCart});
             EXPECT_TRUE(g.port->calls.empty());
         },
         "confirming_notification", "", DailyPhase::idle},
        {"no store record in a flow reads as an empty one",
         [](DailyGems& g) {
             open_visit(g);
             // The first step without a record is tolerated. Once another 15 s have passed the
             // same screen counts as a store that was not recognised, and the visit turns back.
             g.run({scene_state(Scene::unknown)}, 15s);
             EXPECT_EQ(g.phase(), DailyPhase::checking_free_offer);
             g.run({scene_state(Scene::unknown)});
         },
         "checking_free_offer", "Store was not recognized after opening; backing out",
         DailyPhase::returning_to_game},
        {"nothing before the next action time",
         [](DailyGems& g) {
             g.run({kCart, kCart}, 1s);
             g.run({kOffer});  // 1 s after the tap
             EXPECT_EQ(g.port->calls.size(), 1u);
             // The visit is timed from the accepted cart tap, so its start is already set although
             // the list has not been looked at yet.
             EXPECT_TRUE(g.daily->frame().visit_started.has_value());
         },
         "confirming_notification", "", DailyPhase::checking_free_offer},
        {"a visit 90 s old returns",
         [](DailyGems& g) {
             open_visit(g);
             // The step itself still falls inside the limit. The clock then moves on by 90 s, and
             // the next step finds the visit too old whatever the list shows.
             g.run({store_list(std::nullopt, true)}, 90s);
             g.run({store_list(std::nullopt, true)});
         },
         "returning_to_game", "Daily flow timed out; ambiguous reward inputs will not be repeated",
         DailyPhase::returning_to_game},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DailyGems g;
        c.act(g);
        EXPECT_EQ(g.state(), c.state);
        EXPECT_EQ(g.note(), c.note);
        if (c.phase) {
            EXPECT_EQ(g.phase(), *c.phase);
        }
    }
}

TEST(DailyGemsGuards, AnUnreadableRecordIsReviewedOnEveryStep) {
    DailyGems g;
    // The record is placed in the store directly because claimed is not a checkpoint name. It must
    // not be read as none, since that would free an offer whose real state is unknown.
    g.store->values[kDailyKey] = json::Value{{"checkpoint", "claimed"}};
    const auto events = g.run({kOffer, kOffer, kOffer});

    // Three steps give three events: the failure is not remembered as settled, and the record is
    // read again on each step.
    ASSERT_EQ(event_kinds(events), (std::vector<std::string>(3, "daily_gems_recovery")));
    for (const auto& event : events)
        EXPECT_EQ(event["reason"],
                  "Invalid daily checkpoint: unknown variant `claimed`, expected one of `none`, "
                  "`free_tapped`, `reward_tapped`, `consumed`");
    EXPECT_EQ(g.state(), "waiting_for_review");
    EXPECT_TRUE(g.port->calls.empty());
}

TEST(DailyGemsGuards, AFailedReadIsReviewedUntilItSucceeds) {
    DailyGems g;
    g.store->fail_reads_of(kDailyKey, "database is locked");
    EXPECT_EQ(event_kinds(g.run({kOffer, kOffer})),
              (std::vector<std::string>(2, "daily_gems_recovery")));
    // The same object goes on once the reads succeed. The next step begins a visit as if it were
    // the first, with no restart and no leftover state from the failures.
    g.store->clear_failures();
    EXPECT_TRUE(g.run({kOffer}).empty());
    EXPECT_EQ(g.state(), "checking_free_offer");
}

TEST(DailyGemsIdle, TheCheckAndTheCart) {
    {
        SCOPED_TRACE("the store already open");
        DailyGems g;
        EXPECT_TRUE(g.run({kOffer}).empty());
        EXPECT_EQ(g.state(), "checking_free_offer");
        EXPECT_TRUE(g.daily->frame().visit_started.has_value());
        EXPECT_FALSE(g.daily->frame().leave.entered_by_flow);
        EXPECT_TRUE(g.port->calls.empty());
    }
    {
        SCOPED_TRACE("a badged cart once, then twice");
        DailyGems g;
        EXPECT_TRUE(g.run({kCart}).empty());
        EXPECT_EQ(g.state(), "confirming_notification");
        auto moved = store_cart();
        // A shift of 3 px on each axis still counts as the same cart, and the tap goes to where
        // the newest frame shows it: (1000, 180) becomes (1003, 177).
        moved.cart->bounds.x += 3;
        moved.cart->bounds.y -= 3;
        const auto events = g.run({with_store(moved, Scene::home)}, 1500ms);
        ASSERT_EQ(event_kinds(events), (std::vector<std::string>{"daily_gems_action"}));
        EXPECT_EQ(events[0]["action"], "Tap(1003, 177)");
        EXPECT_EQ(events[0]["ok"], true);
        EXPECT_TRUE(g.daily->frame().leave.entered_by_flow);
        EXPECT_TRUE(g.daily->frame().visit_started.has_value());
        EXPECT_EQ(g.phase(), DailyPhase::checking_free_offer);
        g.run({kOffer});  // 1.5 s after the tap: nothing
        EXPECT_EQ(g.state(), "confirming_notification");
        g.run({kOffer});  // 4 s after: the list is looked at
        EXPECT_EQ(g.state(), "checking_free_offer");
        EXPECT_EQ(g.port->calls.size(), 1u);
    }
    {
        SCOPED_TRACE("a cart 4 px away starts the count again");
        DailyGems g;
        auto far = store_cart();
        // With a shift of 4 px the second frame is a first sighting of another target, so two
        // steps send nothing.
        far.cart->bounds.x += 4;
        g.run({kCart, with_store(far, Scene::home)});
        EXPECT_TRUE(g.port->calls.empty());
    }
    {
        SCOPED_TRACE("an unbadged cart");
        DailyGems g;
        g.run({with_store(store_cart(false), Scene::home),
               with_store(store_cart(false), Scene::home)});
        EXPECT_EQ(g.state(), "scanning");
        // An unbadged cart means there is nothing to fetch yet, but the check stays due. No
        // cooldown begins, so a badge appearing later is noticed on the next step.
        EXPECT_TRUE(g.daily->wants_to_run());
        EXPECT_TRUE(g.port->calls.empty());
    }
    {
        SCOPED_TRACE("a refused cart tap");
        DailyGems g;
        g.port->reply(
            json::Value{{"ok", false},
                        {"error", "Screen changed after capture or a manual gesture is active"}});
        g.run({kCart, kCart});
        EXPECT_EQ(g.phase(), DailyPhase::returning_to_game);
        EXPECT_EQ(g.note(), "Screen changed after capture or a manual gesture is active");
        // The refused tap never opened the store, so no visit time starts, although the phase
        // still goes through the return.
        EXPECT_FALSE(g.daily->frame().visit_started.has_value());
    }
}

TEST(DailyGemsIdle, NotDueMeansCooldown) {
    DailyGems g;
    cooldown_after_visit(g);
    // The step tests the due time itself and does not rely on its caller asking wants_to_run
    // first. Even an open store with its offer showing does not begin a visit before the cooldown
    // is over.
    g.step_aged(kOffer, 0ms);  // stepped although it does not want to run
    EXPECT_EQ(g.state(), "cooldown");
    EXPECT_EQ(g.phase(), DailyPhase::idle);
    EXPECT_FALSE(g.daily->frame().visit_started.has_value());
    EXPECT_FALSE(g.daily->wants_to_run());
}

TEST(DailyGemsFreeOffer, AnUnconfirmedIntentBlocksTheOfferForADay) {
    {
        SCOPED_TRACE("86399 s");
        DailyGems g;
        g.seed("free_tapped", 86399);
        // Taken right after seeding, before any step moves the clock, so it equals the stored
        // intent and the later wall times can be set to an exact age.
        const std::int64_t intent = g.unix_now() - 86399;
        g.run({kCart});  // too old to resume: the return ends at the cart
        // The return ends in a cooldown, so 300 s, the default check interval, must pass before
        // another visit may begin.
        g.clock->advance(300s);
        // Sets the age to one second below a day, 86399 s, so the next visit must still leave the
        // offer alone. The following block differs only in using 86400 s.
        g.clock->set_wall(common::WallTime(std::chrono::seconds(intent + 86399)));
        g.step(kOffer);  // the visit begins
        g.step(kOffer);
        EXPECT_EQ(g.phase(), DailyPhase::returning_to_game);
        EXPECT_EQ(g.note(),
                  "Previous daily input is unconfirmed; leaving its free offer untouched");
        EXPECT_TRUE(g.port->calls.empty());
    }
    {
        SCOPED_TRACE("86400 s");
        DailyGems g;
        g.seed("free_tapped", 86399);
        const std::int64_t intent = g.unix_now() - 86399;
        g.run({kCart});
        g.clock->advance(300s);
        g.clock->set_wall(common::WallTime(std::chrono::seconds(intent + 86400)));
        g.step(kOffer);
        g.step(kOffer);
        g.step(kOffer);
        EXPECT_EQ(g.actions(), (std::vector<std::string>{"Tap(540, 1210)"}));
        EXPECT_EQ(g.checkpoint(), "free_tapped");
        // The last two entries show the order that matters: the intent is stored first and the tap
        // sent second. If the program stopped between them, the record would still block a repeat.
        // In the other order a tap could go out with no trace.
        const std::vector<std::string> log(g.store->log->end() - 2, g.store->log->end());
        EXPECT_EQ(log, (std::vector<std::string>{"write " + kDailyKey, "input Tap(540, 1210)"}));
    }
}

TEST(DailyGemsScan, SwipesTowardTheTopThenTheBottom) {
    DailyGems g;
    open_visit(g);
    // Without a viewport on 1080 × 2400: (0, 400, 1080, 1600), half 135.
    auto events = g.run({store_list(1)});
    ASSERT_EQ(events.size(), 1u);
    // The middle of the area is at x = 540 and y = 400 + 800 = 1200, and the swipe runs 135 px to
    // either side of it, from 1065 to 1335. Dragging downwards moves the list towards its top.
    EXPECT_EQ(events[0]["action"], "Swipe(540, 1065, 540, 1335, 500)");
    EXPECT_EQ(g.state(), "seeking_store_top");
    // Twelve accepted upward swipes, then the turn.
    for (std::uint64_t layout = 2; layout <= 12; ++layout)
        g.run({store_list(layout)});
    EXPECT_EQ(g.daily->visit().upward_scrolls, 12u);
    events = g.run({store_list(13)});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["action"], "Swipe(540, 1335, 540, 1065, 500)");
    EXPECT_EQ(g.state(), "seeking_free_offer");
    // The status adds up both directions: twelve swipes towards the top and the first one towards
    // the bottom.
    EXPECT_EQ(g.daily->status_snapshot()["scrolls"], 13);
}

TEST(DailyGemsScan, AnUnchangedLayoutTurnsAndThenEndsTheVisit) {
    DailyGems g;
    open_visit(g);
    g.run({store_list(5)});                       // swipe up, layout 5 remembered
    EXPECT_TRUE(g.run({store_list(5)}).empty());  // unchanged once: wait
    auto events = g.run({store_list(5)});         // twice: turn and swipe at once
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["action"], "Swipe(540, 1335, 540, 1065, 500)");
    // The first list of layout 6 differs from the remembered 5 and is swiped, and the second is
    // unchanged once. The next equal list finds the lower end, and as the scan has already turned
    // once, the visit is over.
    g.run({store_list(6), store_list(6)});
    EXPECT_EQ(g.phase(), DailyPhase::checking_free_offer);
    EXPECT_TRUE(g.run({store_list(6)}).empty());
    EXPECT_EQ(g.phase(), DailyPhase::returning_to_game);
    EXPECT_EQ(g.note(),
              "No daily offer was recognized in this visit; checking again after cooldown");
    // Finding no offer is not proof that it was used up. Nothing is stored, so the next visit
    // after the cooldown looks again.
    EXPECT_EQ(g.store->writes, 0u);
}

TEST(DailyGemsScan, TheListsEndsOfTheVisit) {
    {
        SCOPED_TRACE("24 swipes return without a write");
        DailyGems g;
        open_visit(g);
        for (std::uint64_t layout = 1; layout <= 24; ++layout)
            g.run({store_list(layout, true)});
        // The 24 swipes take 24 × 2.5 = 60 s, less than the 90 s allowed for a visit, so the next
        // step turns back because of the swipe limit and not because of the time.
        EXPECT_EQ(g.port->calls.size(), 24u);
        g.run({store_list(99, true)});
        EXPECT_EQ(g.port->calls.size(), 24u);
        EXPECT_EQ(g.phase(), DailyPhase::returning_to_game);
        EXPECT_EQ(g.store->writes, 0u);
    }
    {
        SCOPED_TRACE("the offer used up is stored with the store's amount and wait");
        DailyGems g;
        open_visit(g);
        auto spent = store_offer_spent(3600);
        spent.gem_amount = 40;
        // A single step, unlike run, leaves the clock at the moment of the write, so the expected
        // next time is exactly now plus 3600. One sighting is enough here, as no tap depends on
        // it.
        g.step(with_store(spent));
        EXPECT_EQ(g.phase(), DailyPhase::returning_to_game);
        EXPECT_EQ(g.stored(), R"({"checkpoint":"consumed","gem_amount":40,"intent_at":null,)"
                              R"("next_available_at":)" +
                                  std::to_string(g.unix_now() + 3600) + "}");
        // The offer was used up without a reward tap of this visit, so the amount is recorded but
        // no claim is counted.
        EXPECT_TRUE(g.store->claims.empty());
    }
    {
        SCOPED_TRACE("the store not recognised for 15 s after opening");
        DailyGems g;
        g.run({kCart, kCart});
        g.run({scene_state(Scene::home)}, 15s);
        // A store record that holds only the cart does not count as the opened store, so the time
        // for recognising it keeps running and the visit backs out.
        g.run({with_store(store_cart(false), Scene::home)});
        EXPECT_EQ(g.phase(), DailyPhase::returning_to_game);
        EXPECT_EQ(g.note(), "Store was not recognized after opening; backing out");
    }
}

TEST(DailyGemsPopup, TheRewardTapAndItsAmount) {
    {
        SCOPED_TRACE("150 shown after 120 recorded");
        DailyGems g;
        g.seed("free_tapped", 5, 120);
        // Three steps are one more than a matching popup would need for its tap, so it is the
        // difference between 150 and 120 that holds the tap back. The phase stays, as the right
        // popup may still appear.
        g.run({with_store(store_reward_popup(150)), with_store(store_reward_popup(150)),
               with_store(store_reward_popup(150))});
        EXPECT_EQ(g.note(), "Reward amount does not match the daily offer");
        EXPECT_TRUE(g.port->calls.empty());
        EXPECT_EQ(g.phase(), DailyPhase::awaiting_daily_reward);
    }
    for (const auto& [recorded, shown] :
         std::vector<std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>>{
             {std::nullopt, 150}, {120, std::nullopt}}) {
        SCOPED_TRACE("one amount unknown");
        DailyGems g;
        g.seed("free_tapped", 5, recorded);
        const auto popup = with_store(store_reward_popup(shown));
        g.run({popup, popup});
        EXPECT_EQ(g.actions(), (std::vector<std::string>{"Tap(540, 1420)"}));
        EXPECT_EQ(g.checkpoint(), "reward_tapped");
        EXPECT_EQ(g.store->log->back(), "input Tap(540, 1420)");
        // As with the free offer, the checkpoint is written directly before the tap, so a reward
        // tap cannot go out unrecorded.
        EXPECT_EQ((*g.store->log)[g.store->log->size() - 2], "write " + kDailyKey);
        EXPECT_EQ(g.phase(), DailyPhase::verifying_daily_reward);
    }
    {
        SCOPED_TRACE("no popup, the offer spent");
        DailyGems g;
        g.seed("free_tapped", 5, 60);
        const auto spent = with_store(store_offer_spent(3600));
        // The spent offer proves that the free tap worked, but with no popup seen and no reward
        // tap made there is no receipt. The offer is closed as consumed without inventing a claim.
        g.run({spent, spent});
        EXPECT_EQ(g.checkpoint(), "consumed");
        EXPECT_EQ(g.note(), "Daily offer consumed, but reward receipt was not observed");
        EXPECT_EQ(g.phase(), DailyPhase::returning_to_game);
        EXPECT_TRUE(g.store->claims.empty());
        EXPECT_TRUE(g.port->calls.empty());
    }
}

TEST(DailyGemsReceipt, OneWriteOfTheProofWithItsClaimRow) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> recorded;
        std::optional<std::int64_t> shown;
        std::int64_t amount;
    };
    // The amount on the receipt wins over the one recorded at the free tap, so 50 beats 40.
    // Without it the recorded 40 is used, and with neither the claim is still made, with 0.
    for (const Case& c : {Case{"the receipt's amount", 40, 50, 50},
                          Case{"the amount of the free tap", 40, std::nullopt, 40},
                          Case{"neither", std::nullopt, std::nullopt, 0}}) {
        SCOPED_TRACE(c.name);
        DailyGems g;
        g.seed("reward_tapped", 5, c.recorded);
        auto spent = store_offer_spent(86340);
        spent.gem_amount = c.shown;
        const auto events = g.run({with_store(spent), with_store(spent)});

        ASSERT_EQ(event_kinds(events), (std::vector<std::string>{"claim"}));
        json::Value event = events[0];
        EXPECT_EQ(event["claim_id"], 1);
        EXPECT_TRUE(event["timestamp"].is_string());
        // The two fields that come from the store and the clock are checked on their own and then
        // removed, so the rest can be compared as exact text.
        event.erase("claim_id");
        event.erase("timestamp");
        EXPECT_EQ(json::to_compact_text(event),
                  R"({"automation":"claim_daily_gems","dry_run":false,"event":"claim",)"
                  R"("gem_amount":)" +
                      std::to_string(c.amount) +
                      R"(,"gem_type":"daily_gems","template":"daily_free_offer.png"})");
        // The consumed checkpoint and the claim row go out in one write, so a failure cannot leave
        // a claim that may be repeated, or a used offer without its claim.
        EXPECT_EQ(g.store->writes, 1u);
        EXPECT_EQ(g.store->log->back(), "write " + kDailyKey + " with claim");
        ASSERT_EQ(g.store->claims.size(), 1u);
        EXPECT_EQ(g.store->claims[0].gem_amount, c.amount);
        EXPECT_EQ(g.checkpoint(), "consumed");
        EXPECT_EQ(g.daily->status_snapshot()["claims"], 1);
        EXPECT_EQ(g.phase(), DailyPhase::returning_to_game);
    }
}

TEST(DailyGemsDryRun, ReportsTheSameActionAndWritesNothing) {
    DailyGems g;
    g.stepper.dry_run = true;
    const auto events = g.run({kCart, kCart, kCart, kCart});
    // The first step only sights the cart and the other three each report the tap. A dry run does
    // not advance the phase, so the same action comes up again on each later step.
    ASSERT_EQ(event_kinds(events), (std::vector<std::string>(3, "daily_gems_action")));
    for (const auto& event : events)
        EXPECT_EQ(json::to_compact_text(event),
                  R"j({"action":"Tap(1000, 180)","automation":"claim_daily_gems","dry_run":true,)j"
                  R"j("event":"daily_gems_action","ok":true})j");
    EXPECT_EQ(g.state(), "dry_run");
    EXPECT_EQ(g.phase(), DailyPhase::idle);
    EXPECT_TRUE(g.port->calls.empty());

    DailyGems offer;
    offer.stepper.dry_run = true;
    // Of four steps one begins the visit and one sights the offer, which leaves two reports of the
    // same tap. No checkpoint is written, as a stored intent would block the real offer for a day.
    EXPECT_EQ(offer.run({kOffer, kOffer, kOffer, kOffer}).size(), 2u);
    EXPECT_EQ(offer.phase(), DailyPhase::checking_free_offer);
    EXPECT_EQ(offer.store->writes, 0u);

    DailyGems receipt;
    receipt.seed("reward_tapped", 5, 60);
    receipt.stepper.dry_run = true;
    const auto spent = with_store(store_offer_spent(3600));
    // A receipt sends no input, so there is no action to report, and no claim event either: a dry
    // run must not announce a claim that it did not store.
    EXPECT_TRUE(receipt.run({spent, spent, spent}).empty());
    EXPECT_EQ(receipt.state(), "dry_run");
    EXPECT_EQ(receipt.store->writes, 0u);
    EXPECT_EQ(receipt.phase(), DailyPhase::verifying_daily_reward);
}

TEST(DailyGemsReplies, WhereAFailedInputLeavesTheVisit) {
    struct Case {
        // A failure that carries screen_epoch may have reached the device, whereas a refusal has
        // no such field. This decides whether the tap must be treated as possibly made.
        const char* name;
        json::Value reply;  // "screen_epoch" stands for the epoch the failure still moved on
        bool offer;         // the free-offer tap (with its checkpoint), else the cart tap
        DailyPhase phase;
        const char* note;
    };
    const std::vector<Case> cases{
        {"an adb failure after the checkpoint",
         {{"ok", false}, {"error", "device offline"}, {"screen_epoch", 0}},
         true,
         DailyPhase::awaiting_daily_reward,
         "device offline"},
        {"an adb failure without text",
         {{"ok", false}, {"screen_epoch", 0}},
         true,
         DailyPhase::awaiting_daily_reward,
         "Daily input failed; inspect before retrying"},
        {"an adb failure without a checkpoint",
         {{"ok", false}, {"error", "device offline"}, {"screen_epoch", 0}},
         false,
         DailyPhase::returning_to_game,
         "device offline"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DailyGems g;
        g.port->reply(c.reply);
        const auto events = c.offer ? g.run({kOffer, kOffer, kOffer}) : g.run({kCart, kCart});
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]["ok"], false);
        EXPECT_EQ(g.phase(), c.phase);
        EXPECT_EQ(g.note(), c.note);
    }
}

TEST(DailyGemsReplies, ARefusalTakesTheIntentBackAndTapsOnALaterFreshFrame) {
    for (const char* text : {"Input coordinator unavailable",
                             "Screen changed after capture or a manual gesture is active",
                             "Invalid input coordinates or duration"}) {
        SCOPED_TRACE(text);
        DailyGems g;
        g.port->reply(json::Value{{"ok", false}, {"error", text}});
        g.run({kOffer, kOffer, kOffer});
        EXPECT_EQ(g.phase(), DailyPhase::checking_free_offer);
        EXPECT_EQ(g.note(), text);
        // These refusals mean that nothing was sent, so the stored intent is taken back. If it
        // stayed, the offer would be blocked for a day because of a tap that never happened.
        EXPECT_EQ(g.checkpoint(), "none");
        EXPECT_EQ(g.daily->progress(), automations::DailyGemsProgress{});
        // The refusal also clears the sighting, so the retry needs two new frames. The call count
        // is still 1 after this one, and the tap follows on the next.
        g.run({kOffer});  // the first sighting after the refusal
        EXPECT_EQ(g.port->calls.size(), 1u);
        g.run({kOffer});
        EXPECT_EQ(g.actions(), (std::vector<std::string>(2, "Tap(540, 1210)")));
        EXPECT_EQ(g.checkpoint(), "free_tapped");
        EXPECT_EQ(g.phase(), DailyPhase::awaiting_daily_reward);
    }
}

TEST(DailyGemsReplies, ARefusalWhoseWriteBackFailsMovesOn) {
    DailyGems g;
    // The earlier offer became available again 10 s ago, so the visit may tap it, and there is a
    // previous record for the refusal to restore.
    g.seed("consumed", std::nullopt, 60, g.unix_now() - 10);
    g.port->reply(json::Value{{"ok", false}, {"error", "Input coordinator unavailable"}});
    // Write 1 stores free_tapped before the tap and write 2 is the attempt to restore the consumed
    // record. When it fails, the store still says that the offer was tapped, and the flow follows
    // the store.
    g.store->fail_write_number(2, "disk full");
    g.run({kOffer, kOffer, kOffer});
    EXPECT_EQ(g.phase(), DailyPhase::awaiting_daily_reward);
    EXPECT_EQ(g.checkpoint(), "free_tapped");
    g.run({kOffer, kOffer, kOffer, kOffer});
    EXPECT_EQ(g.port->calls.size(), 1u);  // never tapped again
}

TEST(DailyGemsWrites, AFailedWriteSendsNothingAndKeepsThePhase) {
    {
        SCOPED_TRACE("free_tapped refused");
        DailyGems g;
        g.store->fail_write_number(1, "database is locked");
        // The third step would tap, but its checkpoint cannot be stored, so the tap is withheld.
        // The phase stays where it was, and a later step can try both again.
        const auto events = g.run({kOffer, kOffer, kOffer});
        ASSERT_EQ(event_kinds(events), (std::vector<std::string>{"daily_gems_recovery"}));
        EXPECT_EQ(events[0]["reason"], "database is locked");
        EXPECT_EQ(g.state(), "waiting_for_review");
        EXPECT_TRUE(g.port->calls.empty());
        EXPECT_EQ(g.phase(), DailyPhase::checking_free_offer);
    }
    {
        SCOPED_TRACE("consumed refused");
        DailyGems g;
        g.seed("reward_tapped", 5, 60);
        g.store->fail_writes_to(kDailyKey, "disk full");
        const auto spent = with_store(store_offer_spent(3600));
        const auto events = g.run({spent, spent});
        ASSERT_EQ(event_kinds(events), (std::vector<std::string>{"daily_gems_recovery"}));
        EXPECT_EQ(g.state(), "waiting_for_review");
        EXPECT_TRUE(g.store->claims.empty());
        // The counter in the status moves only with a stored claim. Keeping the phase at verifying
        // lets the same receipt be claimed once the write succeeds.
        EXPECT_EQ(g.daily->status_snapshot()["claims"], 0);
        EXPECT_EQ(g.phase(), DailyPhase::verifying_daily_reward);
    }
}

TEST(DailyGemsWrites, ALastingWriteFailureStillEndsTheVisit) {
    DailyGems g;
    g.store->fail_writes_to(kDailyKey, "disk full");
    const auto started = g.clock->now_mono();
    g.run({kOffer});  // the visit begins
    // The first step already used 2.5 s and the rest take 1 s each, so the last one falls at 89.5
    // s, just inside the limit. All this time the tap is prepared, its write fails, and nothing is
    // sent.
    while (g.clock->now_mono() - started < 90s) {
        g.run({kOffer}, 1s);
        ASSERT_TRUE(g.port->calls.empty());
    }
    // At 90 s the visit stops reporting itself busy, even before the next step changes its phase,
    // so failing writes cannot hold the navigation for ever.
    EXPECT_FALSE(g.daily->busy());
    g.run({kOffer, kOffer});
    // Leaving the store needs no stored record, so the return control is tapped although each
    // checkpoint write still fails.
    EXPECT_EQ(g.actions(), (std::vector<std::string>{"Tap(100, 2220)"}));
    EXPECT_EQ(g.phase(), DailyPhase::returning_to_game);
}

TEST(DailyGemsStatus, SnapshotAndSettings) {
    DailyGems g;
    EXPECT_EQ(json::to_compact_text(g.daily->status_snapshot()),
              R"({"checkpoint":"none","claims":0,"next_available_at":null,"note":"",)"
              R"("scrolls":0,"state":"scanning"})");
    struct Case {
        json::Value patch;
        double check;
        double action;
    };
    for (const Case& c :
         {Case{{{"check_interval_secs", 10}}, 60, 2},
          Case{{{"check_interval_secs", 5000.5}}, 3600, 2},
          Case{{{"action_interval_secs", "3"}}, 300, 2}, Case{json::Value::object(), 300, 2}}) {
        DailyGems s;
        s.daily->apply_settings(c.patch);
        EXPECT_EQ(s.daily->frame().settings.check_interval_secs, c.check);
        EXPECT_EQ(s.daily->frame().settings.action_interval_secs, c.action);
    }
    const auto schema = g.daily->settings_schema();
    ASSERT_EQ(schema.size(), 2u);
    EXPECT_EQ(schema[0]["label"], "Store check cooldown (s)");
    EXPECT_EQ(schema[1]["step"], 0.5);
    EXPECT_EQ(g.daily->id(), "claim_daily_gems");
    EXPECT_EQ(g.daily->description(), "Claims free daily gems from the in-game store.");
}

TEST(DailyGemsStatus, ANewIntervalTakesEffectAtTheNextCooldown) {
    DailyGems g;
    cooldown_after_visit(g);  // 300 s
    const auto first = *g.daily->frame().next_check_at;
    g.daily->apply_settings(json::Value{{"check_interval_secs", 60}});
    // The time of the next check was fixed when the cooldown began, so the shorter interval does
    // not bring it forward.
    EXPECT_EQ(*g.daily->frame().next_check_at, first);
    g.clock->advance(300s);
    cooldown_after_visit(g);
    // The new 60 s count from the step that ended the visit. The helper's run then moved the clock
    // on by 2.5 s, which leaves 57.5 s.
    EXPECT_EQ(*g.daily->frame().next_check_at - g.clock->now_mono(), 60s - 2500ms);
}

TEST(DailyGemsCaptureLoss, ClearsTheGuardAndEndsAnOldVisit) {
    DailyGems g;
    open_visit(g);
    g.run({kOffer});
    // Losing the capture forgets the first sighting, since the screen may have changed unseen. The
    // visit itself goes on, and the empty result means there is no event to report.
    EXPECT_FALSE(g.daily->on_capture_lost("SIM123", false).has_value());
    g.run({kOffer});  // the first sighting again
    EXPECT_TRUE(g.port->calls.empty());
    g.clock->advance(90s);
    // No frame can arrive to time the visit out while capture is lost, so the loss itself checks
    // the age. Past 90 s the visit ends directly in cooldown, without going through the return.
    EXPECT_FALSE(g.daily->on_capture_lost("SIM123", false).has_value());
    EXPECT_EQ(g.state(), "cooldown");
    EXPECT_EQ(g.phase(), DailyPhase::idle);
    EXPECT_FALSE(g.daily->busy());
}

TEST(DailyGemsFlow, AWholeClaimInOrder) {
    DailyGems g;
    const auto popup = with_store(store_reward_popup(60));
    const auto spent = with_store(store_offer_spent(86340));
    // Steps 1 and 2 tap the cart, step 3 swipes the list, 4 and 5 tap the offer, 6 and 7 the
    // popup. Steps 8 and 9 confirm the receipt, 10 and 11 tap the return control, and the cart in
    // step 12 ends the visit.
    const auto events = g.run({kCart, kCart, store_list(1, true), kOffer, kOffer, popup, popup,
                               spent, spent, spent, spent, kCart});
    EXPECT_EQ(
        event_kinds(events),
        (std::vector<std::string>{"daily_gems_action", "daily_gems_action", "daily_gems_action",
                                  "daily_gems_action", "claim", "daily_gems_action"}));
    EXPECT_EQ(g.actions(),
              (std::vector<std::string>{"Tap(1000, 180)", "Swipe(540, 1065, 540, 1335, 500)",
                                        "Tap(540, 1210)", "Tap(540, 1420)", "Tap(100, 2220)"}));
    EXPECT_EQ(g.state(), "cooldown");
    EXPECT_EQ(g.checkpoint(), "consumed");
    EXPECT_FALSE(g.daily->wants_to_run());
    // One claim row for the whole visit: the spent offer stays on screen for two more steps after
    // the receipt and must not be claimed again.
    EXPECT_EQ(g.store->claims.size(), 1u);
}

}  // namespace
}  // namespace corvane::test

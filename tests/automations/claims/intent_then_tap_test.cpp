// The claim frame's pieces working together in a claim stepped as the engine steps it: the
// intent is written before its tap and the proof with its claim row, a failed write sends
// nothing, a stored intent is only proved, and a dry run writes nothing and repeats its action.

#include "support/automations/intent_then_tap.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/automations/claim_doubles.hpp"
#include "support/game_state/claim_builders.hpp"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// Drives a small claim through scripted screens and checks what it sends, stores and reports. The
// stepper feeds one game state per step with a fixed time between them and returns the events. On
// an offer the claim writes its intent and then taps; on a spent offer it stores the proof
// together with the claim row. Scripted failures, a seeded intent, a dry run and a manual gesture
// each break into that path at a different place.
const std::string kKey = "automation.claim_daily_gems.progress.SIM123";

// Keeps only the event names, in order, so a comparison also fails on an extra, missing or
// misplaced event.
std::vector<std::string> kinds(const std::vector<json::Value>& events) {
    std::vector<std::string> out;
    for (const auto& event : events)
        out.push_back(event["event"].get<std::string>());
    return out;
}

class IntentThenTapFlow : public ::testing::Test {
protected:
    IntentThenTapFlow() {
        // The port and the store append to one shared log. With separate logs the order of a write
        // and a tap could not be checked.
        port->log = store->log;
        claim.set_enabled(true);
    }

    // Members are built in the order they are declared, so clock, port and store must come before
    // the claim that takes them, and the claim before the stepper.
    std::shared_ptr<common::FakeClock> clock = std::make_shared<common::FakeClock>();
    std::shared_ptr<ScriptedInputPort> port = std::make_shared<ScriptedInputPort>();
    std::shared_ptr<RecordingClaimStore> store = std::make_shared<RecordingClaimStore>();
    IntentThenTap claim{clock, port, store};
    ClaimStepper stepper{claim, clock, *port};
    const game_state::GameState offer = with_store(store_inside());
    const game_state::GameState spent = with_store(store_offer_spent(3600));
};

TEST_F(IntentThenTapFlow, WritesTheIntentThenTapsThenStoresTheProofWithItsClaim) {
    // The two offers at the end come after the claim has been proved; they must not lead to a
    // second tap.
    const auto events = stepper.run({offer, offer, spent, spent, spent, offer, offer}, 2500ms);

    ASSERT_EQ(kinds(events), (std::vector<std::string>{"daily_gems_action", "claim"}));
    EXPECT_EQ(events[0]["action"], "Tap(540, 1210)");
    EXPECT_EQ(events[1]["claim_id"], 1);
    // The order matters: the intent is stored before the tap, so a stop between the two leaves a
    // record that a tap may have been made. The proof and its claim row go out in a single write.
    EXPECT_EQ(*store->log,
              (std::vector<std::string>{"read " + kKey, "write " + kKey, "input Tap(540, 1210)",
                                        "write " + kKey + " with claim"}));
    EXPECT_EQ(store->claims.size(), 1u);
    EXPECT_EQ(claim.frame.claims, 1u);
    EXPECT_FALSE(claim.wants_to_run());  // cooling down
}

TEST_F(IntentThenTapFlow, AFailedIntentWriteSendsNothing) {
    // The first write of the flow is the intent's, so the failure falls just before the tap.
    store->fail_write_number(1, "database is locked");
    const auto events = stepper.run({offer, offer}, 2500ms);

    ASSERT_EQ(kinds(events), (std::vector<std::string>{"daily_gems_recovery"}));
    EXPECT_EQ(events[0]["reason"], "database is locked");
    EXPECT_TRUE(port->calls.empty());
    EXPECT_EQ(claim.frame.state, "waiting_for_review");
}

TEST_F(IntentThenTapFlow, AStoredIntentIsProvedAndNeverTappedAgain) {
    // Seeded before the first step, as if an earlier run had stopped after its tap.
    store->values[kKey] = json::Value{{"intent", "tapped"}};
    const auto events = stepper.run({offer, offer, offer, spent, spent}, 2500ms);

    // Three offer screens bring no tap and no action event; only the spent screens lead to the
    // claim.
    EXPECT_EQ(kinds(events), (std::vector<std::string>{"claim"}));
    EXPECT_TRUE(port->calls.empty());
}

TEST_F(IntentThenTapFlow, AFailedProofKeepsTheIntentAndStoresNoClaim) {
    store->values[kKey] = json::Value{{"intent", "tapped"}};
    // The proof and the claim row share one write, so its failure must lose both and leave the
    // tapped intent for a later attempt.
    store->fail_writes_to(kKey, "disk full");
    const auto events = stepper.run({spent, spent}, 2500ms);

    EXPECT_EQ(kinds(events), (std::vector<std::string>{"daily_gems_recovery"}));
    EXPECT_TRUE(store->claims.empty());
    EXPECT_EQ(json::to_compact_text(store->values[kKey]), R"({"intent":"tapped"})");
}

TEST_F(IntentThenTapFlow, ADryRunRepeatsItsActionAndWritesNothing) {
    stepper.dry_run = true;
    const auto events = stepper.run({offer, offer, offer, offer}, 2500ms);

    // Four offers give three actions. A real run would go on to wait for the receipt after the
    // first one, but here nothing was sent, so the action is offered again.
    EXPECT_EQ(kinds(events), (std::vector<std::string>(3, "daily_gems_action")));
    for (const auto& event : events)
        EXPECT_EQ(event["dry_run"], true);
    EXPECT_EQ(store->writes, 0u);
    EXPECT_TRUE(port->calls.empty());
    EXPECT_EQ(claim.frame.state, "dry_run");
}

TEST_F(IntentThenTapFlow, NothingActsOnAFrameTakenDuringAManualGesture) {
    // The port now reports the no-input marker as its epoch, so no screen counts as fresh and the
    // claim waits without writing its intent.
    port->epoch = adb::no_input_epoch;
    const auto events = stepper.run({offer, offer, offer}, 2500ms);

    EXPECT_TRUE(events.empty());
    EXPECT_EQ(store->writes, 0u);
    EXPECT_EQ(claim.frame.state, "waiting_for_fresh_screen");
}

TEST_F(IntentThenTapFlow, TheActionIntervalPacesTheSteps) {
    // The tap at 0 s; the receipt is looked at from 2 s on only.
    const auto events = stepper.run({offer, offer, spent, spent, spent, spent}, 500ms);
    EXPECT_EQ(kinds(events), (std::vector<std::string>{"daily_gems_action"}));
    // The claim and clock carry on from the run above, so two more spent screens finish the same
    // claim without a second tap.
    EXPECT_EQ(kinds(stepper.run({spent, spent}, 1s)), (std::vector<std::string>{"claim"}));
}

}  // namespace
}  // namespace corvane::test

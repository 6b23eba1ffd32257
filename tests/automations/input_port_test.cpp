// The automations' road to the device: send_automation_input over the process coordinator and the
// fake adb, with the frame's epoch and the step's dry-run flag, the answer passed on unchanged.

#include "automations/input_port.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adb/input_coordinator.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/test_frame.hpp"

namespace corvane::automations {
namespace {

// Runs one action through the port on a fake adb. The coordinator belongs to the process, so it is
// reset before the port is made and again afterwards, to keep an epoch from leaking into the next
// test.
class InputPortTest : public ::testing::Test {
protected:
    // The port is made over the fresh coordinator: a reset replaces the process's one.
    InputPortTest() : reset_first((adb::testing::reset_input_coordinator(), true)) {}
    ~InputPortTest() override { adb::testing::reset_input_coordinator(); }

    // Builds a frame stamped with frame_epoch, sends the action for it and returns the answer as
    // compact JSON, so the tests compare the whole answer, including which keys are there.
    std::string send(std::uint64_t frame_epoch, const adb::InputAction& action, bool dry_run) {
        test::TestFrameSpec spec;
        spec.input_epoch = frame_epoch;
        const auto frame = test::make_test_frame(spec);
        return json::to_compact_text(
            send_automation_input(port, InputContext{serial, *frame, dry_run}, action));
    }

    std::vector<std::vector<std::string>> argvs() const {
        std::vector<std::vector<std::string>> list;
        for (const auto& call : scenario.calls())
            list.push_back(call.argv);
        return list;
    }

    // Members are initialised in the order of their declaration, not of the initialiser list, so
    // this must stay above port. The flag's value is not used; it only gives the reset a place in
    // that order.
    bool reset_first;
    test::FakeAdbScenario scenario;
    CoordinatorInputPort port{adb::input_coordinator()};
    const std::string serial = "SIM123";
};

using Argvs = std::vector<std::vector<std::string>>;

TEST_F(InputPortTest, ALiveTapRunsOnceForTheFramesEpochAndAnswersTheDeviceLink) {
    scenario.add_rule({"-s", "SIM123", "shell", "input", "tap", "10", "20"});
    EXPECT_EQ(port.current_input_epoch(), 0u);
    // The frame's epoch 0 equals the coordinator's, so the tap goes out and the epoch moves to 1,
    // which the answer reports.
    EXPECT_EQ(send(0, adb::Tap{10, 20}, false), R"({"error":null,"ok":true,"screen_epoch":1})");
    EXPECT_EQ(argvs(), (Argvs{{"-s", "SIM123", "shell", "input", "tap", "10", "20"}}));
    EXPECT_EQ(port.current_input_epoch(), 1u);
}

TEST_F(InputPortTest, AFailingCommandAnswersItsErrorWithTheEpochMoved) {
    scenario.add_rule({"-s", "SIM123", "shell", "input", "tap", "10", "20"},
                      {{"stderr", "boom"}, {"exit", 1}});
    // The epoch moves although the command failed, so a frame captured at epoch 0 is stale from
    // here on.
    EXPECT_EQ(send(0, adb::Tap{10, 20}, false), R"({"error":"boom","ok":false,"screen_epoch":1})");
    EXPECT_EQ(argvs().size(), 1u);
}

TEST_F(InputPortTest, RefusalsAndDryRunsSendNothing) {
    struct Case {
        const char* what;
        adb::InputAction action;
        // The frame's epoch is 0 in each case, so 1 here makes the frame stale and 0 makes it
        // current.
        std::uint64_t coordinator_epoch;
        bool dry_run;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"tap on a stale frame", adb::Tap{10, 20}, 1, false,
         R"({"error":"Screen changed after capture or a manual gesture is active","ok":false})"},
        {"swipe on a stale frame", adb::Swipe{1, 2, 3, 4, 300}, 1, false,
         R"({"error":"Screen changed after capture or a manual gesture is active","ok":false})"},
        {"dry tap", adb::Tap{10, 20}, 0, true,
         R"({"dry_run":true,"input":["tap","10","20"],"ok":true})"},
        {"dry swipe", adb::Swipe{1, 2, 3, 4, 300}, 0, true,
         R"({"dry_run":true,"input":["swipe","1","2","3","4","300"],"ok":true})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        adb::testing::set_input_epoch(c.coordinator_epoch);
        EXPECT_EQ(send(0, c.action, c.dry_run), c.answer);
        // Neither a refusal nor a dry run moves the epoch.
        EXPECT_EQ(port.current_input_epoch(), c.coordinator_epoch);
    }
    // Checked once after the loop, as the journal covers all the cases together.
    EXPECT_TRUE(scenario.calls().empty());
}

TEST_F(InputPortTest, ALiveSwipeRunsWithItsDuration) {
    scenario.add_rule({"-s", "SIM123", "shell", "input", "swipe", "1", "2", "3", "4", "300"});
    EXPECT_EQ(send(0, adb::Swipe{1, 2, 3, 4, 300}, false),
              R"({"error":null,"ok":true,"screen_epoch":1})");
    EXPECT_EQ(argvs(),
              (Argvs{{"-s", "SIM123", "shell", "input", "swipe", "1", "2", "3", "4", "300"}}));
}

}  // namespace
}  // namespace corvane::automations

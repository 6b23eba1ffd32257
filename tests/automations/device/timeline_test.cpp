// The simulated game's timeline against a tap that changes the screen first.

#include "support/simulated_game/timeline.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "adb/input_commands.hpp"
#include "adb/input_coordinator.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/fake_adb/simulated_device.hpp"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

TEST(Timeline, AScreenATapBroughtUpIsNeverOverwritten) {
    adb::testing::reset_input_coordinator();
    FakeAdbScenario scenario;
    SimulatedDevice& device = scenario.device();
    for (const char* name : {"A", "B", "C"})
        device.add_screen(name, cv::Mat(8, 8, CV_8UC3, cv::Scalar(40, 80, 120)));
    device.add_tap("A", {0, 0, 8, 8}, "B");
    Timeline timeline(device);
    // Long enough for the tap's fake adb call to land within it on a loaded machine.
    constexpr auto hold = 5s;
    timeline.hold("A", hold, "C");
    const auto began = std::chrono::steady_clock::now();
    timeline.start();
    const auto answer = adb::adb_tap("SIM123", 1, 1, false);
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    const auto tap = device.calls().back();
    ASSERT_EQ(tap.action, "tap");
    ASSERT_EQ(tap.screen, "A") << "the tap came after the hold";
    EXPECT_EQ(tap.to, "B");
    // Past the hold A had: it would have given way to C by now.
    std::this_thread::sleep_until(began + hold + 1s);
    EXPECT_EQ(device.screen(), "B");
    EXPECT_EQ(timeline.moves(), 0u);
    adb::testing::reset_input_coordinator();
}

TEST(Timeline, MovesEachHeldScreenOnInTurn) {
    FakeAdbScenario scenario;
    SimulatedDevice& device = scenario.device();
    for (const char* name : {"A", "B", "C"})
        device.add_screen(name, cv::Mat(8, 8, CV_8UC3, cv::Scalar(40, 80, 120)));
    Timeline timeline(device);
    timeline.hold("A", 50ms, "B");
    timeline.hold("B", 50ms, "C");
    const auto began = std::chrono::steady_clock::now();
    timeline.start();
    const auto until = began + 10s;
    while (device.screen() != "C" && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(device.screen(), "C");
    EXPECT_GE(std::chrono::steady_clock::now() - began, 100ms);
    timeline.stop();
    EXPECT_EQ(timeline.moves(), 2u);
}

}  // namespace
}  // namespace corvane::test

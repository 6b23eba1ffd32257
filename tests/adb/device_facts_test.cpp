#include "adb/device_facts.hpp"

#include <gtest/gtest.h>

#include "support/fake_adb/fake_adb_scenario.hpp"

namespace corvane::adb {
namespace {

using Argv = std::vector<std::string>;

TEST(ScreenInfo, RepliesWithTheSizeOrTheUnavailableText) {
    test::FakeAdbScenario scenario;
    scenario.add_rule({"-s", "ABC123", "shell", "wm", "size"},
                      {{"stdout", "Physical size: 1080x2400\n"}});
    scenario.add_rule({"-s", "BAD", "shell", "wm", "size"},
                      {{"stdout", "Physical size: 1080 x 2400\n"}});
    scenario.add_rule({"-s", "GONE", "shell", "wm", "size"},
                      {{"stdout", "Physical size: 1080x2400\n"}, {"exit", 1}});
    EXPECT_EQ(screen_info("ABC123"),
              (json::Value{{"height", 2400}, {"ok", true}, {"width", 1080}}));
    const json::Value unavailable = {{"error", "Screen info unavailable"}, {"ok", false}};
    EXPECT_EQ(screen_info("BAD"), unavailable);
    EXPECT_EQ(screen_info("GONE"), unavailable);
    EXPECT_EQ(screen_info("-bad"), unavailable);
}

TEST(DeviceFacts, DensityAndUptimeAreAbsentWhenTheCommandFails) {
    test::FakeAdbScenario scenario;
    scenario.add_rule({"shell", "wm", "density"}, {{"stdout", "Physical density: 440\n"}});
    scenario.add_rule({"shell", "cat", "/proc/uptime"}, {{"stdout", "12345.67 98765.43\n"}});
    scenario.add_rule({"-s", "GONE", "**"},
                      {{"stdout", "Physical density: 440\n12345.67 1\n"}, {"exit", 1}});
    EXPECT_EQ(screen_density(""), 2.75);
    EXPECT_EQ(device_uptime(""), 12345.67);
    EXPECT_EQ(screen_density("GONE"), std::nullopt);
    EXPECT_EQ(device_uptime("GONE"), std::nullopt);
}

TEST(ReadDeviceProp, QuotesTheNameAndCutsTheValueAt128Characters) {
    test::FakeAdbScenario scenario;
    std::string long_value;
    for (int i = 0; i < 200; ++i)
        long_value += "\u00e9";
    scenario.add_rule({"-s", "ABC123", "shell", "getprop", "ro.product.model"},
                      {{"stdout", long_value + "\n"}});
    scenario.add_rule({"-s", "ABC123", "shell", "getprop", "ro.build.version.release"},
                      {{"stdout", "\n"}});
    scenario.add_rule({"-s", "ABC123", "shell", "getprop", "'x; reboot'"}, {{"stdout", "1"}});
    scenario.add_rule({"-s", "ABC123", "shell", "getprop", "ro.failing"},
                      {{"stdout", "1"}, {"exit", 1}});

    std::string first_128;
    for (int i = 0; i < 128; ++i)
        first_128 += "\u00e9";
    const DeviceInfo info = device_info("ABC123");
    EXPECT_EQ(info.model, first_128);
    EXPECT_EQ(info.android_release, std::nullopt);
    EXPECT_EQ(read_device_prop("ABC123", "x; reboot"), "1");
    EXPECT_EQ(read_device_prop("ABC123", "ro.failing"), std::nullopt);

    const auto calls = scenario.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].argv, (Argv{"-s", "ABC123", "shell", "getprop", "ro.product.model"}));
    EXPECT_EQ(calls[1].argv,
              (Argv{"-s", "ABC123", "shell", "getprop", "ro.build.version.release"}));
    EXPECT_EQ(calls[2].argv, (Argv{"-s", "ABC123", "shell", "getprop", "'x; reboot'"}));
}

}  // namespace
}  // namespace corvane::adb

// The device commands over Debian's own adb, with a server of the test's own that each case starts
// afresh (so adb prints its server notices every time); no device is attached.

#include <filesystem>

#include <gtest/gtest.h>

#include "adb/adb_path.hpp"
#include "adb/run_adb.hpp"
#include "commands/device_fixture.hpp"
#include "support/local_port.hpp"

namespace corvane::commands {
namespace {

const std::filesystem::path real_adb = "/usr/bin/adb";

class RealAdbTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(real_adb))
            GTEST_SKIP() << "Debian's adb is not installed";
        adb::set_adb_path(real_adb.string());
        ASSERT_EQ(adb::adb_program(), real_adb.string());
        const int port = test::unused_local_port();
        ASSERT_NE(port, 0);
        env_.set("ANDROID_ADB_SERVER_PORT", std::to_string(port));
    }
    void TearDown() override { stop_server(); }

    // Each case's first adb call starts the server again.
    void stop_server() {
        (void)adb::run_adb_command({real_adb.string(), {"kill-server"}}, std::nullopt,
                                   std::chrono::seconds(20));
    }

    test::EnvGuard env_;
};

TEST_F(RealAdbTest, ServerNoticesReachNoReply) {
    {
        testing::DeviceFixture world;
        EXPECT_EQ(
            world.reply("input_tap", {{"x", 1}, {"y", 2}}),
            R"({"dry_run":false,"error":"Input failed: error: no devices/emulators found","ok":false,"x":1,"y":2})");
    }
    stop_server();
    {
        testing::DeviceFixture world;
        const std::string status =
            world.reply("execute_device_control", {{"action", "device_status"}});
        EXPECT_EQ(status.find("daemon"), std::string::npos) << status;
        EXPECT_NE(status.find(R"("ok":true)"), std::string::npos) << status;
    }
    stop_server();
    {
        testing::DeviceFixture world;
        EXPECT_EQ(
            world.reply("execute_device_control", {{"action", "find_package"}}),
            R"({"configured_package":"com.TechTreeGames.TheTower","error":"Could not read installed packages: error: no devices/emulators found","matches":[],"ok":false,"search":"TheTower"})");
    }
}

}  // namespace
}  // namespace corvane::commands

// The device commands over Debian's own adb, with a server of the test's own that each case starts
// afresh (so adb prints its server notices every time); no device is attached.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "adb/adb_path.hpp"
#include "adb/run_adb.hpp"
#include "commands/device_fixture.hpp"

namespace corvane::commands {
namespace {

const std::filesystem::path real_adb = "/usr/bin/adb";

// A port nobody listens on now.
int unused_local_port() {
    const int socket_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(socket_fd);
    return port;
}

class RealAdbTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(real_adb))
            GTEST_SKIP() << "Debian's adb is not installed";
        adb::set_adb_path(real_adb.string());
        ASSERT_EQ(adb::adb_program(), real_adb.string());
        const int port = unused_local_port();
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

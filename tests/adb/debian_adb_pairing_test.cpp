// Debian's own adb as the process's adb program, chosen through VANTOR_ADB as a user would. The
// program is decided once per process, so this suite has an executable apart from the fake-adb
// suites.

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "adb/adb_path.hpp"
#include "adb/pairing.hpp"
#include "support/env_guard.hpp"

namespace corvane::adb {
namespace {

constexpr const char* debian_adb = "/usr/bin/adb";

TEST(DebianAdb, PairingSaysThisAdbHasNoPairCommand) {
    if (!std::filesystem::exists(debian_adb))
        GTEST_SKIP() << "Debian's adb is not installed";
    test::EnvGuard env;
    env.set("VANTOR_ADB", debian_adb);
    // A port no server listens on: pairing and "version" must not need one, and none is left.
    env.set("ANDROID_ADB_SERVER_PORT", "1");
    resolve_adb_path([](std::string_view) -> common::Result<std::filesystem::path> {
        return common::fail(std::string("no resource folder in this test"));
    });
    ASSERT_EQ(adb_program(), debian_adb);

    const json::Value reply = pair_device("192.168.1.50:37123", "123456");
    EXPECT_EQ(reply,
              (json::Value{{"error",
                            "The adb program /usr/bin/adb (version 29.0.6-debian) cannot pair over "
                            "Wi-Fi: it has no pair command. Wireless pairing needs adb from "
                            "Android platform-tools 30 or later."},
                           {"ok", false},
                           {"output", "adb: unknown command pair"},
                           {"paired", false}}));
}

}  // namespace
}  // namespace corvane::adb

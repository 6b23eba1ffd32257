// The profile commands over a running "game-profile" worker on the simulated device: what the
// page polls as the worker reads the save, a device change in the middle of a read, a backup that
// names another device, and the shutdown that ends the worker. Each wait is at most 20 s.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "adb/save_transfer.hpp"
#include "commands/device_fixture.hpp"
#include "game_profile/service.hpp"
#include "lib/shutdown.hpp"
#include "support/fake_adb/simulated_device.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

namespace corvane::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::DeviceFixture;

const fs::path kFixtures = CORVANE_PROFILE_FIXTURES;
const std::string kSavePath(adb::player_save_device_path);
const std::string kExportPath(adb::tool_export_device_path);

// Polls get_game_profile until `done` holds its reply (20 s at most); `always` must hold at every
// poll.
json::Value poll_profile(DeviceFixture& fixture,
                         const std::function<bool(const json::Value&)>& done,
                         const std::function<bool(const json::Value&)>& always = {}) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        const auto reply = fixture.call("get_game_profile");
        if (!reply)
            return json::Value();
        if (always) {
            EXPECT_TRUE(always(*reply)) << json::to_compact_text(*reply);
        }
        if (done(*reply) || std::chrono::steady_clock::now() > deadline)
            return *reply;
        std::this_thread::sleep_for(20ms);
    }
}

bool is_ready(const json::Value& status) {
    return status["status"] == "ready";
}

// Waits until the device has begun `count` pulls.
bool wait_for_pulls(DeviceFixture& fixture, int count) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        int pulls = 0;
        for (const auto& call : fixture.adb.device().calls())
            pulls += call.action == "pull" ? 1 : 0;
        if (pulls >= count)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

void put_mapping_files(DeviceFixture& fixture) {
    fixture.adb.device().set_file(kSavePath, test::read_file(kFixtures / "saves/mapping.dat"));
    fixture.adb.device().set_file(kExportPath,
                                  test::read_file(kFixtures / "exports/mapping-export.json"));
}

TEST(ProfileCommandsOnDevice, TheWorkersProfileAndItsToolExport) {
    DeviceFixture fixture;
    put_mapping_files(fixture);
    fixture.use_running_profile_worker();
    const json::Value ready = poll_profile(fixture, is_ready);
    ASSERT_EQ(ready["status"], "ready") << json::to_compact_text(ready);
    EXPECT_EQ(ready["profile"]["identity"]["player_id"], "7AB3C9D1E2F3");
    EXPECT_EQ(ready["selected_device"], "");

    const auto exported = fixture.call("get_game_tool_export");
    ASSERT_TRUE(exported) << exported.error();
    EXPECT_EQ((*exported)["export"].get<std::string>(),
              test::read_file(kFixtures / "exports/mapping-export.json"));
    EXPECT_EQ(json::to_compact_text((*exported)["meta"]),
              json::to_compact_text(ready["profile"]["tool_export"]));
    EXPECT_EQ((*exported)["meta"]["export_version"], 3);
}

TEST(ProfileCommandsOnDevice, ADeviceChangeDuringAReadDropsWhatItRead) {
    DeviceFixture fixture;
    put_mapping_files(fixture);
    fixture.adb.device().set_pull_delay_ms(3000);
    fixture.adb.allow_unmatched_calls();  // the connect of "EMU", which is not attached
    fixture.use_running_profile_worker();
    ASSERT_TRUE(wait_for_pulls(fixture, 1));
    ASSERT_TRUE(fixture.call("patch_settings", {{"settings", {{"adb_device", "EMU"}}}}));
    const auto after = fixture.call("get_game_profile");
    ASSERT_TRUE(after) << after.error();
    EXPECT_EQ((*after)["selected_device"], "EMU");
    EXPECT_EQ((*after)["generation"], 1);
    EXPECT_TRUE((*after)["profile"].is_null());
    EXPECT_EQ((*after)["status"], "refreshing");
    // The read for SIM123 ends and is dropped; the next one fails for the absent EMU.
    const json::Value settled = poll_profile(
        fixture, [](const json::Value& status) { return status["status"] == "error"; },
        [](const json::Value& status) { return status["profile"].is_null(); });
    EXPECT_EQ(settled["status"], "error") << json::to_compact_text(settled);
    EXPECT_EQ(settled["generation"], 1);
}

TEST(ProfileCommandsOnDevice, ABackupNamingTheDeviceStartsANewGenerationForIt) {
    test::TempDir in;
    const fs::path backup =
        in.write("backup.json", R"({"claims":[],"settings":{"adb_device":"SIM123"}})");
    DeviceFixture fixture;
    put_mapping_files(fixture);
    fixture.set("adb_device", "EMU");
    fixture.use_running_profile_worker();
    const json::Value failed = poll_profile(
        fixture, [](const json::Value& status) { return status["status"] == "error"; });
    ASSERT_EQ(failed["status"], "error") << json::to_compact_text(failed);
    EXPECT_EQ(failed["selected_device"], "EMU");
    const auto generation = failed["generation"].get<std::uint64_t>();

    fixture.dialogs->choose(backup);
    const auto imported = fixture.call("import_database_from_file");
    ASSERT_TRUE(imported) << imported.error();
    const json::Value ready = poll_profile(fixture, is_ready);
    ASSERT_EQ(ready["status"], "ready") << json::to_compact_text(ready);
    EXPECT_EQ(ready["selected_device"], "SIM123");
    EXPECT_EQ(ready["generation"], generation + 1);
    EXPECT_EQ(ready["profile"]["source_device"], "SIM123");
}

TEST(ProfileCommandsOnDevice, ShutdownEndsTheWorkerAndDropsTheReadUnderWay) {
    DeviceFixture fixture;
    put_mapping_files(fixture);
    fixture.adb.device().set_pull_delay_ms(3000);
    game_profile::GameProfileService& service = fixture.use_running_profile_worker();
    // The last pull of the read, the tool export, is under way.
    ASSERT_TRUE(wait_for_pulls(fixture, 2));
    ASSERT_TRUE(lib::shutdown(*fixture.app));
    // Without the stop the worker would never end; the bound only spares a slow machine.
    EXPECT_TRUE(game_profile::wait_for_worker_end(service, 20s));
    auto state = game_profile::lock_profile_state(service);
    EXPECT_FALSE(state->snapshot);
    EXPECT_FALSE(state->last_error);
}

}  // namespace
}  // namespace corvane::commands

// The profile worker end to end on the simulated device: the real "game-profile" thread and
// system clock, the device link over the fake adb, a real store and cache in a temporary data
// folder. Each case waits at most 20 s for the status it expects.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "adb/save_transfer.hpp"
#include "db/settings.hpp"
#include "game_profile/cache.hpp"
#include "game_profile/cached_snapshot.hpp"
#include "game_profile/export/identity.hpp"
#include "game_profile/export/manifest.hpp"
#include "game_profile/export/save_profile.hpp"
#include "game_profile/refresh.hpp"
#include "game_profile/service.hpp"
#include "game_profile/status.hpp"
#include "json/value.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/fake_adb/simulated_device.hpp"
#include "support/store_fixture.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

namespace corvane::game_profile {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path fixtures = CORVANE_PROFILE_FIXTURES;
const std::string save_path(adb::player_save_device_path);
const std::string export_path(adb::tool_export_device_path);
// The cases compare status.error with these texts in full, so a change of wording in the service
// has to be made here as well.
const std::string no_devices =
    "No ADB devices found. Connect a USB device with debugging enabled, or enter an IP:port in "
    "ADB Device settings.";
// How long a stopped worker may take to end. The stop is seen between a refresh's steps, not inside
// a pull: a worker stopped during a delayed pull ends after that pull and any that follows it,
// which a loaded two-core machine may stretch well past their delays.
constexpr auto worker_end_margin = 20s;
const std::string multiple_devices =
    "Multiple ADB devices found. Set ADB Device to the USB serial or IP:port of the device you "
    "want to use.";

// Profiles are compared through their compact JSON, so two of them count as equal when
// write_profile gives the same text for both.
std::string text_of(const GameProfile& profile) {
    return json::to_compact_text(write_profile(profile));
}

// Rebuilds, from the profile the service published, the manifest the worker should have written.
// The case compares the two as text, so a field that the worker fills in from the profile must be
// copied here too.
Manifest manifest_of(const GameProfile& profile) {
    Manifest manifest;
    manifest.device = profile.source_device;
    manifest.account_key = profile.identity.account_key;
    manifest.sha256 = profile.sha256;
    manifest.acquired_at = profile.acquired_at;
    manifest.tool_export = profile.tool_export;
    manifest.source = profile.source;
    return manifest;
}

// A data folder with its store, the simulated device, and the services a case starts, each
// stopped and its thread waited for before the scenario goes.
class DeviceWorld {
public:
    // The members are built in their declared order: the store before the database opened from it,
    // and the scenario before the reference to its device.
    DeviceWorld() : database_(store_.open()), device(scenario_.device()) {}
    ~DeviceWorld() {
        // This body runs before any member is destroyed, so the worker threads end while the store
        // and the fake device still exist. A case may have stopped its service already; both calls
        // are then simply made again.
        for (const auto& service : services_) {
            stop_profile_worker(*service);
            EXPECT_TRUE(wait_for_worker_end(*service, worker_end_margin));
        }
    }

    void set_device(const std::string& serial) const {
        // A failed ASSERT returns from this helper only, and the case that called it goes on.
        ASSERT_TRUE(db::set_setting(*database_, "adb_device", json::Value(serial)));
    }

    GameProfileService& start(ProfileWorkerParts parts = {}) {
        // The vector holds shared pointers, so when it grows the services themselves stay where
        // they are, and a reference returned by an earlier start remains valid.
        services_.push_back(start_profile_worker(database_, store_.dir.path(), std::move(parts)));
        return *services_.back();
    }

    const fs::path& data_dir() const { return store_.dir.path(); }
    fs::path root() const { return data_dir() / "game-profiles"; }

    // Polls the status until `done` holds it (20 s at most); `always` must hold at every poll.
    GameProfileStatus wait_for(GameProfileService& service,
                               const std::function<bool(const GameProfileStatus&)>& done,
                               const std::function<bool(const GameProfileStatus&)>& always = {}) {
        // The steady clock keeps the limit at 20 s even if the system time is set during the wait.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            // One status per round serves both conditions and the return value, so the caller gets
            // exactly the status that was judged and not a later one.
            GameProfileStatus status = profile_status(service);
            if (always) {
                // A broken `always` is recorded as a failure but does not end the polling; ASSERT
                // cannot be used in a function that returns a value.
                EXPECT_TRUE(always(status)) << json::to_compact_text(write_profile_status(status));
            }
            // Running out of time is not reported here: the last status is returned as it is, so
            // callers must check it themselves. At least one poll is always made.
            if (done(status) || std::chrono::steady_clock::now() > deadline)
                return status;
            std::this_thread::sleep_for(20ms);
        }
    }

    // Waits until the device has begun `count` pulls.
    bool wait_for_pulls(int count) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            // Counted afresh each round over the whole call record, so `count` is the total since
            // the scenario began and includes pulls made before this wait.
            int pulls = 0;
            for (const auto& call : device.calls())
                pulls += call.action == "pull" ? 1 : 0;
            if (pulls >= count)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    std::vector<std::string> actions() const {
        std::vector<std::string> out;
        // A pull's arguments end with the device path and then the local path. Taking the last but
        // one gives "pull <device path>" and leaves out the local destination.
        for (const auto& call : device.calls())
            out.push_back(call.action == "pull" ? "pull " + call.argv[call.argv.size() - 2]
                                                : call.action);
        return out;
    }

private:
    db::testing::StoreFixture store_;
    std::shared_ptr<db::Database> database_;
    test::FakeAdbScenario scenario_;

public:
    // Declared after scenario_, because the reference is bound to an object inside it during
    // construction. Moving it up to the first public section would bind it too early.
    test::SimulatedDevice& device;

private:
    std::vector<std::shared_ptr<GameProfileService>> services_;
};

bool is_ready(const GameProfileStatus& status) {
    return status.status == "ready";
}
bool is_error(const GameProfileStatus& status) {
    return status.status == "error";
}

// Runs two services one after the other over the same data folder. The first fills the cache from
// the device; the second must show that cache at once and then refresh it without parsing or
// rewriting the unchanged save.
TEST(GameProfileOnDevice, ASaveAndItsExportThenTheCacheAtTheNextStart) {
    DeviceWorld world;
    world.set_device("SIM123");
    const std::string save = test::read_file(fixtures / "saves/mapping.dat");
    const std::string exported = test::read_file(fixtures / "exports/mapping-export.json");
    world.device.set_file(save_path, save);
    world.device.set_file(export_path, exported);

    GameProfileService& first = world.start();
    const GameProfileStatus ready = world.wait_for(first, is_ready);
    ASSERT_EQ(ready.status, "ready") << ready.error.value_or("");
    ASSERT_TRUE(ready.profile);
    // Refers into the object held by `ready`, which stays in scope to the end, so the first
    // profile can still be compared with the second service's.
    const GameProfile& profile = *ready.profile;
    EXPECT_EQ(profile.identity.player_id, "7AB3C9D1E2F3");
    ASSERT_TRUE(profile.tool_export);
    EXPECT_EQ(profile.tool_export->export_version, std::optional<std::int64_t>(3));
    const std::string& account = profile.identity.account_key;
    // The path is made from the account and the SHA-256 of the file's own bytes, so an unchanged
    // save leads to the same path at the next refresh.
    const fs::path data = snapshot_path(world.root(), account, sha256_hex(save), kDataSuffix);
    EXPECT_EQ(test::read_file(data), save);
    EXPECT_EQ(
        test::read_file(snapshot_path(world.root(), account, sha256_hex(exported), kExportSuffix)),
        exported);
    EXPECT_EQ(test::read_file(manifest_path(world.root(), "SIM123")),
              write_manifest_text(manifest_of(profile)));
    // Reads the folder back through the production loader, without the service, to show that the
    // files alone give the same profile.
    const CachedSnapshot cached = load_cached_snapshot(world.root(), "SIM123");
    ASSERT_EQ(cached.outcome, CacheOutcome::snapshot);
    EXPECT_EQ(text_of(*cached.profile), text_of(profile));
    // One device query, then the save, then the export, and nothing else. This has to be checked
    // before the second service starts, since its calls join the same record.
    EXPECT_EQ(world.actions(),
              (std::vector<std::string>{"devices", "pull " + save_path, "pull " + export_path}));

    // A second service over the same folder shows the cached profile while the device is slow.
    stop_profile_worker(first);
    // The first worker must have ended before the file time is taken and the second starts, so
    // that whatever happens afterwards is the second worker's doing.
    ASSERT_TRUE(wait_for_worker_end(first, worker_end_margin));
    struct stat before {};
    ASSERT_EQ(::stat(data.c_str(), &before), 0);
    // With each pull held for 3 s, a profile that appears in less than 3 s can only have come from
    // the cache.
    world.device.set_pull_delay_ms(3000);
    // The worker thread counts while the test thread reads, hence the atomics. They are shared
    // with the readers because `world`, declared first, is destroyed last: its worker may outlive
    // these local variables.
    auto loads = std::make_shared<std::atomic<int>>(0);
    auto save_reads = std::make_shared<std::atomic<int>>(0);
    ProfileWorkerParts parts;
    // The replaced readers count a call and pass it on to the production ones, so the worker's
    // behaviour stays the same.
    const ProfileReaders real = default_profile_readers();
    parts.readers.load_cached_snapshot = [loads, real](const fs::path& root,
                                                       std::string_view serial) {
        ++*loads;
        return real.load_cached_snapshot(root, serial);
    };
    parts.readers.read_save_profile = [save_reads, real](std::string_view bytes,
                                                         std::string_view serial,
                                                         std::string_view acquired_at) {
        ++*save_reads;
        return real.read_save_profile(bytes, serial, acquired_at);
    };
    const auto started = std::chrono::steady_clock::now();
    GameProfileService& second = world.start(std::move(parts));
    const GameProfileStatus shown = world.wait_for(
        second, [](const GameProfileStatus& status) { return status.profile != nullptr; });
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_EQ(shown.status, "refreshing");
    ASSERT_TRUE(shown.profile);
    // The same acquisition time as the first run marks this profile as the cached one. After the
    // refresh the time must differ; the delayed pulls put whole seconds between the two.
    EXPECT_EQ(shown.profile->acquired_at, profile.acquired_at);
    const GameProfileStatus again = world.wait_for(second, is_ready);
    ASSERT_EQ(again.status, "ready") << again.error.value_or("");
    EXPECT_NE(again.profile->acquired_at, profile.acquired_at);
    // The cache is read once, and the save pulled again with the same bytes is never parsed.
    EXPECT_EQ(*loads, 1);
    EXPECT_EQ(*save_reads, 0);
    struct stat after {};
    ASSERT_EQ(::stat(data.c_str(), &after), 0);
    // Equal down to the nanosecond: the stored save was left alone, not written again with the
    // same content.
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST(GameProfileOnDevice, AnEncryptedSaveAndAnExportAlone) {
    {
        SCOPED_TRACE("a save that is not gzip data, no export");
        DeviceWorld world;
        world.set_device("SIM123");
        // A gzip member starts with the bytes 1f 8b, and this content does not. The space after
        // \x04 also matters: a hex escape would take in any hex digits that followed it.
        world.device.set_file(save_path, "PK\x03\x04 not a gzip member");
        GameProfileService& service = world.start();
        const GameProfileStatus status = world.wait_for(service, is_error);
        EXPECT_EQ(status.error, ENCRYPTED_SAVE_NOTICE);
        EXPECT_TRUE(status.needs_tool_export);
    }
    {
        SCOPED_TRACE("only a tool export");
        DeviceWorld world;
        world.set_device("SIM123");
        world.device.set_file(export_path,
                              test::read_file(fixtures / "exports/mapping-export.json"));
        GameProfileService& service = world.start();
        const GameProfileStatus status = world.wait_for(service, is_ready);
        ASSERT_EQ(status.status, "ready") << status.error.value_or("");
        EXPECT_EQ(status.profile->source, "tool_export");
        const fs::path account = world.root() / "accounts" / status.profile->identity.account_key;
        // The iterator throws if the account folder is missing, so this also requires that the
        // export alone created it.
        for (const auto& entry : fs::directory_iterator(account))
            EXPECT_NE(entry.path().extension(), ".dat") << entry.path();
    }
}

TEST(GameProfileOnDevice, DeviceChoiceFailures) {
    {
        SCOPED_TRACE("the device absent, its cache on disk");
        DeviceWorld world;
        const std::string save = test::read_file(fixtures / "saves/full.dat");
        // The cache is put on disk directly by the production functions, so the worker finds a
        // valid snapshot without ever having pulled one.
        auto cached = read_save_profile(save, "SIM123", "2026-10-09T08:15:30+00:00");
        ASSERT_TRUE(cached);
        ASSERT_TRUE(store_profile_snapshot(world.root(), *cached, save, std::nullopt));
        world.device.set_present(false);
        GameProfileService& service = world.start();
        // The third argument is checked at every poll: the cached profile must not appear even
        // briefly when there is no device to choose.
        const GameProfileStatus status = world.wait_for(
            service, is_error, [](const GameProfileStatus& s) { return !s.profile; });
        EXPECT_EQ(status.error, no_devices);
        EXPECT_FALSE(status.profile);
    }
    {
        SCOPED_TRACE("the automatic choice, a second device attached during the pull");
        DeviceWorld world;
        world.device.set_file(save_path, test::read_file(fixtures / "saves/full.dat"));
        world.device.set_pull_delay_ms(2000);
        GameProfileService& service = world.start();
        // Once the pull has begun, the choice has already been made with one device attached. The
        // 2 s delay leaves time to add the second before the pull ends.
        ASSERT_TRUE(world.wait_for_pulls(1));
        world.device.add_device("EMU");
        const GameProfileStatus status = world.wait_for(
            service, is_error, [](const GameProfileStatus& s) { return !s.profile; });
        EXPECT_EQ(status.error, multiple_devices);
    }
}

TEST(GameProfileOnDevice, TheSettingChangedOrTheWorkerStoppedDuringAPull) {
    {
        SCOPED_TRACE("adb_device set to EMU during a delayed pull");
        DeviceWorld world;
        world.set_device("SIM123");
        world.device.set_file(save_path, test::read_file(fixtures / "saves/full.dat"));
        world.device.set_pull_delay_ms(2000);
        GameProfileService& service = world.start();
        ASSERT_TRUE(world.wait_for_pulls(1));
        world.set_device("EMU");
        const auto changed = std::chrono::steady_clock::now();
        // Used for both waits below, so the save still being pulled from SIM123 must not show at
        // any poll after the switch to EMU.
        const auto no_profile = [](const GameProfileStatus& s) { return !s.profile; };
        // The generation starts below 1, and the changed setting raises it. Waiting for it
        // separates the status of the new device from the old one's, which also reads
        // "refreshing".
        const GameProfileStatus reset = world.wait_for(
            service, [](const GameProfileStatus& s) { return s.generation == 1; }, no_profile);
        EXPECT_LT(std::chrono::steady_clock::now() - changed, 2s);
        EXPECT_EQ(reset.selected_device, "EMU");
        EXPECT_EQ(reset.status, "refreshing");
        const GameProfileStatus failed = world.wait_for(service, is_error, no_profile);
        EXPECT_EQ(failed.error,
                  "USB device EMU is not connected or not authorized. Check the data cable, "
                  "enable USB debugging, and accept the authorization prompt on the phone.");
    }
    {
        SCOPED_TRACE("stop during a delayed pull");
        DeviceWorld world;
        world.set_device("SIM123");
        world.device.set_file(save_path, test::read_file(fixtures / "saves/full.dat"));
        world.device.set_pull_delay_ms(2000);
        GameProfileService& service = world.start();
        ASSERT_TRUE(world.wait_for_pulls(1));
        stop_profile_worker(service);
        EXPECT_TRUE(wait_for_worker_end(service, worker_end_margin));
        // Read after the thread has ended, so nothing can change it any more. A stop is not a
        // failure: there is no error, and the valid save being pulled is neither shown nor
        // recorded in a manifest.
        const GameProfileStatus status = profile_status(service);
        EXPECT_FALSE(status.profile);
        EXPECT_FALSE(status.error);
        EXPECT_FALSE(fs::exists(manifest_path(world.root(), "SIM123")));
    }
}

}  // namespace
}  // namespace corvane::game_profile

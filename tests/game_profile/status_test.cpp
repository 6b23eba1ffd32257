// The status record the profile page polls, the refresh request and the snapshot's tool export.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_profile/cache.hpp"
#include "game_profile/export/identity.hpp"
#include "game_profile/export/save_profile.hpp"
#include "game_profile/export/tool_export.hpp"
#include "game_profile/refresh.hpp"
#include "game_profile/status.hpp"
#include "json/value.hpp"
#include "profile_fixture.hpp"

namespace corvane::game_profile {
namespace {

using namespace std::chrono_literals;
using testing::fixture_export;
using testing::fixture_save;
using testing::ProfileFixture;

// Puts a service into a known state, asks for its status and checks the values derived from that
// state: the status word, age, staleness and the need for a tool export. Most states are written
// directly through install or under the state lock, while one test runs a real refresh step
// against a scripted link. The last test follows the export from the snapshot's digest to the
// cached file and back. Ages come out exact because the fixture's clock supplies the current time.
std::vector<std::string> keys_of(const json::Value& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

// The fixture's wall clock reads 2026-08-26T09:15:02.481Z.
void install(ProfileFixture& f, const char* acquired_at, std::optional<std::string> error = {}) {
    // Read before the lock is taken, so a profile that fails to load ends install with the state
    // untouched.
    auto profile = read_save_profile(fixture_save("full.dat"), "SIM123", acquired_at);
    ASSERT_TRUE(profile) << profile.error();
    auto state = lock_profile_state(*f.service);
    state->snapshot = std::make_shared<const GameProfile>(std::move(*profile));
    state->last_error = std::move(error);
    // The request left from creation would otherwise make the status read refreshing and hide the
    // ready or error state under test.
    state->refresh_requested = false;
    state->refreshing = false;
}

TEST(ProfileStatus, RightAfterCreation) {
    ProfileFixture fixture;
    GameProfileService& service = fixture.start();
    const GameProfileStatus status = profile_status(service);
    EXPECT_EQ(status.status, "refreshing");
    // No step has run yet: a pending request alone is enough to count as refreshing.
    EXPECT_TRUE(status.refreshing);
    EXPECT_FALSE(status.profile);
    EXPECT_FALSE(status.age_seconds);
    EXPECT_TRUE(status.stale);
    EXPECT_FALSE(status.last_attempt_at);
    const json::Value written = write_profile_status(status);
    EXPECT_EQ(written["debug_mode"], false);
    EXPECT_EQ(written["refresh_interval_seconds"], 120);
    // Absent values are written as null, not left out, so the page finds the same keys in every
    // answer checked here.
    EXPECT_TRUE(written["profile"].is_null());
    EXPECT_TRUE(written["age_seconds"].is_null());
    EXPECT_EQ(keys_of(written),
              (std::vector<std::string>{"age_seconds", "debug_mode", "error", "generation",
                                        "last_attempt_at", "needs_tool_export", "profile",
                                        "refresh_interval_seconds", "refreshing", "selected_device",
                                        "stale", "status"}));
    // Pins the text form as well: keys in sorted order and no spaces.
    const std::string compact = json::to_compact_text(written);
    EXPECT_TRUE(compact.starts_with(R"({"age_seconds":null,"debug_mode":false,"error":null,)"))
        << compact;
}

TEST(ProfileStatus, AgeAndStaleness) {
    struct Row {
        const char* acquired_at;
        std::optional<std::int64_t> age;
        bool stale;
    };
    // The limit of 600 s is inclusive. From 09:05:02.481 to 09:15:02.481 is exactly 600 s and
    // still fresh; one second more is stale. The +02:00 row is the same instant as the first. A
    // time slightly ahead gives age 0, not a negative one, and an unreadable time gives no age and
    // counts as stale.
    for (const Row& row :
         std::vector<Row>{{"2026-08-26T09:05:02.481+00:00", 600, false},
                          {"2026-08-26T09:05:01.481Z", 601, true},
                          {"2026-08-26T11:05:02.481+02:00", 600, false},
                          {"2026-08-26T09:15:03.381+00:00", 0, false},  // 0.9 s ahead
                          {"x", std::nullopt, true}}) {
        SCOPED_TRACE(row.acquired_at);
        ProfileFixture fixture;
        fixture.start();
        install(fixture, row.acquired_at);
        const GameProfileStatus status = profile_status(*fixture.service);
        // Age does not touch the status word: a stale snapshot without an error is still ready.
        EXPECT_EQ(status.status, "ready");
        EXPECT_EQ(status.age_seconds, row.age);
        EXPECT_EQ(status.stale, row.stale);
    }
}

TEST(ProfileStatus, ErrorsBesideASnapshot) {
    ProfileFixture fixture;
    fixture.start();
    // The snapshot is only about 2.5 s old, so its staleness below comes from the error alone.
    install(fixture, "2026-08-26T09:15:00+00:00", "Save file not found");
    GameProfileStatus status = profile_status(*fixture.service);
    EXPECT_EQ(status.status, "error");
    EXPECT_TRUE(status.profile);
    EXPECT_TRUE(status.stale);
    EXPECT_FALSE(status.needs_tool_export);

    // The notice is recognised by its whole text, so its length is pinned here, and one added full
    // stop further down is enough to lose the match.
    EXPECT_EQ(ENCRYPTED_SAVE_NOTICE.size(), 149u);
    install(fixture, "2026-08-26T09:15:00+00:00", std::string(ENCRYPTED_SAVE_NOTICE));
    EXPECT_TRUE(profile_status(*fixture.service).needs_tool_export);
    install(fixture, "2026-08-26T09:15:00+00:00", std::string(ENCRYPTED_SAVE_NOTICE) + ".");
    EXPECT_FALSE(profile_status(*fixture.service).needs_tool_export);
}

TEST(ProfileStatus, RefreshRequestsAndDeviceChanges) {
    ProfileFixture fixture;
    fixture.set_device("SIM123");
    GameProfileService& service = fixture.start();
    fixture.link.script_save({fixture_save("full.dat")});
    fixture.link.script_export({std::optional<std::string>()});
    // Stops the first pull midway, which keeps the step on the other thread inside its refresh
    // while this thread makes the request.
    fixture.link.hold("pull_save", 1);
    std::thread step([&] { refresh_profile_step(service); });
    // Without this wait the request could arrive before the refresh had begun and would test
    // something else.
    ASSERT_TRUE(fixture.link.wait_held());
    EXPECT_EQ(request_profile_refresh(service).status, "refreshing");
    fixture.link.release();
    step.join();
    EXPECT_EQ(profile_status(service).status, "ready");
    // The request made during the refresh was answered by that refresh and did not queue a second
    // one.
    EXPECT_FALSE(fixture.state().refresh_requested);
    // Nothing queued: the next step only waits.
    refresh_profile_step(service);
    EXPECT_EQ(fixture.link.count("pull_save"), 1);

    fixture.set_device("EMU");
    // No sync is called here: the status call notices the new device, drops the old profile and
    // asks for a refresh, hence the refreshing status.
    const GameProfileStatus status = profile_status(service);
    EXPECT_EQ(status.selected_device, "EMU");
    EXPECT_EQ(status.generation, 1u);
    EXPECT_FALSE(status.profile);
    EXPECT_EQ(status.status, "refreshing");
}

TEST(ReadSnapshotToolExport, TheCachedExportOfTheSnapshot) {
    ProfileFixture fixture;
    GameProfileService& service = fixture.start();
    // Looks the export up anew on each call, so it follows every change to the state and to the
    // cached file.
    const auto read = [&] { return read_snapshot_tool_export(service); };
    {
        SCOPED_TRACE("no snapshot");
        const auto none = read();
        ASSERT_TRUE(none);
        // Two layers: the outer one says the lookup worked, the inner one is empty because there
        // is no export. Having none is not an error.
        EXPECT_FALSE(*none);
    }
    const std::string text = fixture_export("mapping-export.json");
    const std::string save = fixture_save("mapping.dat");
    auto profile = *read_save_profile(save, "SIM123", "2026-08-26T09:15:00+00:00");
    {
        SCOPED_TRACE("a snapshot without export");
        auto state = lock_profile_state(service);
        state->snapshot = std::make_shared<const GameProfile>(profile);
    }
    ASSERT_TRUE(read());
    EXPECT_FALSE(*read());

    profile.tool_export = *read_tool_export_meta(text, "2026-08-26T09:15:00+00:00");
    // The snapshot holds only the export's details; its text lives in the cache and is found
    // through the digest.
    ASSERT_TRUE(store_profile_snapshot(service.root, profile, save, std::string_view(text)));
    {
        auto state = lock_profile_state(service);
        // The state gets its own copy, so later changes to the local profile do not reach it.
        state->snapshot = std::make_shared<const GameProfile>(profile);
    }
    const auto stored = read();
    ASSERT_TRUE(stored) << stored.error();
    ASSERT_TRUE(*stored);
    EXPECT_EQ((*stored)->text, text);
    EXPECT_EQ((*stored)->meta.sha256, profile.tool_export->sha256);

    const auto file = snapshot_path(service.root, profile.identity.account_key,
                                    profile.tool_export->sha256, kExportSuffix);
    // One added space changes the content while the file name still carries the old digest, so the
    // read must refuse it.
    ASSERT_TRUE(save_profile_file(file, text + " "));
    EXPECT_EQ(read().error(), "Tool export digest mismatch");

    // A cached export holding FF under its own digest.
    const std::string invalid = "{\"ExportVersion\":3,\"x\":\"\xFF\"}";
    GameProfile with_ff = profile;
    // The digest is taken from the invalid bytes themselves. The digest check then passes and the
    // read gets as far as the text check, which fails because the byte FF never occurs in UTF-8.
    with_ff.tool_export->sha256 = sha256_hex(invalid);
    ASSERT_TRUE(save_profile_file(snapshot_path(service.root, profile.identity.account_key,
                                                with_ff.tool_export->sha256, kExportSuffix),
                                  invalid));
    {
        auto state = lock_profile_state(service);
        state->snapshot = std::make_shared<const GameProfile>(with_ff);
    }
    EXPECT_EQ(read().error(), "The tool export is not UTF-8 text");
}

}  // namespace
}  // namespace corvane::game_profile

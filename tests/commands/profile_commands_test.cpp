// The profile page's commands through the program's dispatcher, over an idle profile service whose
// state the test sets: the status, the refresh request and the cached tool export; and every
// command that needs the service when it is missing.

#include "commands/profile_commands.hpp"

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "commands/store_command_fixture.hpp"
#include "common/log_capture.hpp"
#include "db/settings.hpp"
#include "game_profile/cache.hpp"
#include "game_profile/export/identity.hpp"
#include "game_profile/export/save_profile.hpp"
#include "game_profile/export/tool_export.hpp"
#include "game_profile/service.hpp"
#include "support/poison.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

namespace corvane::commands {
namespace {

namespace fs = std::filesystem;
using testing::StoreCommandFixture;

const fs::path kFixtures = CORVANE_PROFILE_FIXTURES;
constexpr const char* kAcquiredAt = "2026-03-01T11:59:00+00:00";

// Folds both outcomes of a call into one string, so a single comparison covers them. A success is
// JSON text, which cannot begin with the bare word "rejected", so the two never look alike.
std::string compact(const common::Result<json::Value>& reply) {
    return reply ? json::to_compact_text(*reply) : "rejected: " + reply.error();
}

// Builds the profile the tests publish, from the mapping save and a fixed acquisition time, so two
// calls give the same data to compare.
game_profile::GameProfile mapping_profile() {
    auto profile = game_profile::read_save_profile(
        test::read_file(kFixtures / "saves" / "mapping.dat"), "SIM123", kAcquiredAt);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. On a failed read the test is marked failed and an empty profile goes back,
    // so callers never dereference an error result.
    EXPECT_TRUE(profile) << profile.error();
    return profile ? *profile : game_profile::GameProfile{};
}

// The profile as the published snapshot, no refresh asked for or running.
void show(StoreCommandFixture& fixture, const game_profile::GameProfile& profile) {
    // Held until the function returns, so the three fields change as one step. The commands take
    // the same lock, so it must be released before the next call.
    auto state = game_profile::lock_profile_state(*fixture.app->services.profiles);
    // The snapshot is a copy of its own, so the caller's profile stays usable for comparing with
    // the reply.
    state->snapshot = std::make_shared<const game_profile::GameProfile>(profile);
    state->refresh_requested = false;
    state->refreshing = false;
}

// The profile with `text` as its tool export, the export stored in the cache under its digest.
game_profile::GameProfile with_cached_export(StoreCommandFixture& fixture, std::string_view text,
                                             game_profile::ToolExport meta) {
    game_profile::GameProfile profile = mapping_profile();
    // Must come before the path is built: `meta` is moved from here, and the digest that names the
    // file is then read from the profile. Nothing here checks that the digest fits `text`; the
    // caller has to pass matching metadata if the command is to accept the file.
    profile.tool_export = std::move(meta);
    const auto file = game_profile::snapshot_path(
        fixture.app->services.profiles->root, profile.identity.account_key,
        profile.tool_export->sha256, game_profile::kExportSuffix);
    EXPECT_TRUE(game_profile::save_profile_file(file, text));
    return profile;
}

TEST(GetGameProfile, AnIdleServiceIsRefreshingWithNothingYet) {
    StoreCommandFixture fixture;
    // The whole reply is compared, with its keys in sorted order, so an added, dropped or renamed
    // field fails too. With no snapshot and no error the status is already "refreshing", and the
    // missing age, profile and attempt time are null rather than left out.
    EXPECT_EQ(
        compact(fixture.call("get_game_profile")),
        R"({"age_seconds":null,"debug_mode":false,"error":null,"generation":0,"last_attempt_at":null,)"
        R"("needs_tool_export":false,"profile":null,"refresh_interval_seconds":120,"refreshing":true,)"
        R"("selected_device":"","stale":true,"status":"refreshing"})");
}

TEST(GetGameProfile, APublishedProfileIsReadyAndARefreshAsksForANewRead) {
    StoreCommandFixture fixture;
    const auto profile = mapping_profile();
    show(fixture, profile);
    // An argument the command does not know is no reason to reject the call.
    const auto ready = fixture.call("get_game_profile", {{"ignored", 1}});
    ASSERT_TRUE(ready) << ready.error();
    EXPECT_EQ((*ready)["status"], "ready");
    EXPECT_EQ((*ready)["refreshing"], false);
    // Compared with the serializer's own output instead of a literal, so the reply has to carry
    // the complete profile in the form write_profile gives it.
    EXPECT_EQ(json::to_compact_text((*ready)["profile"]),
              json::to_compact_text(game_profile::write_profile(profile)));

    // No worker picks the request up here, so the reply's "refreshing" comes from the request
    // alone, and the flag is still set when it is checked below.
    const auto refreshed = fixture.call("refresh_game_profile");
    ASSERT_TRUE(refreshed) << refreshed.error();
    EXPECT_EQ((*refreshed)["status"], "refreshing");
    EXPECT_EQ((*refreshed)["refreshing"], true);
    // The snapshot stays visible while the read runs.
    EXPECT_FALSE((*refreshed)["profile"].is_null());
    EXPECT_TRUE(
        game_profile::lock_profile_state(*fixture.app->services.profiles)->refresh_requested);
}

TEST(RefreshGameProfile, WhileAReadRunsNoSecondIsQueued) {
    StoreCommandFixture fixture;
    show(fixture, mapping_profile());
    // show() has just cleared both flags, so this leaves a read running with no request waiting.
    // The lock is a temporary that ends with the statement, which lets the next command take it.
    game_profile::lock_profile_state(*fixture.app->services.profiles)->refreshing = true;
    const auto reply = fixture.call("refresh_game_profile");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*reply)["status"], "refreshing");
    // The reply still says "refreshing", but because of the running read: the flag show() cleared
    // must stay false, or another read would follow the current one.
    EXPECT_FALSE(
        game_profile::lock_profile_state(*fixture.app->services.profiles)->refresh_requested);
}

TEST(GetGameToolExport, NullsWithoutAnExportAndTheCachedTextWithOne) {
    StoreCommandFixture fixture;
    const std::string nothing = R"({"export":null,"meta":null})";
    // Two different ways to have no export: first there is no snapshot at all, then a snapshot
    // whose profile has no tool export. Both answer with nulls and are not rejections.
    EXPECT_EQ(compact(fixture.call("get_game_tool_export")), nothing);
    show(fixture, mapping_profile());
    EXPECT_EQ(compact(fixture.call("get_game_tool_export")), nothing);

    const std::string text = test::read_file(kFixtures / "exports" / "mapping-export.json");
    auto meta = game_profile::read_tool_export_meta(text, kAcquiredAt);
    ASSERT_TRUE(meta) << meta.error();
    // `*meta` is passed as a copy, since the original is needed again to check the reply's "meta".
    show(fixture, with_cached_export(fixture, text, *meta));
    const auto reply = fixture.call("get_game_tool_export");
    ASSERT_TRUE(reply) << reply.error();
    // Fatal, because get<std::string>() on a null value would throw instead of reporting a plain
    // failure.
    ASSERT_TRUE((*reply)["export"].is_string());
    EXPECT_EQ((*reply)["export"].get<std::string>(), text);  // byte for byte
    EXPECT_EQ(json::to_compact_text((*reply)["meta"]),
              json::to_compact_text(game_profile::write_tool_export_meta(*meta)));
}

TEST(GetGameToolExport, TheTextIsNotParsedAndABadFileRejects) {
    // Makes metadata by hand for texts that need not be real exports. The digest is computed from
    // the very bytes that get stored, so the digest check passes and a case reaches whatever the
    // command does after it.
    const auto record = [](std::string_view text) {
        game_profile::ToolExport meta;
        meta.sha256 = game_profile::sha256_hex(text);
        meta.bytes = text.size();
        meta.acquired_at = kAcquiredAt;
        return meta;
    };
    {
        SCOPED_TRACE("no JSON");
        StoreCommandFixture fixture;
        // A lone brace is not valid JSON, yet its digest matches, so the command must hand it back
        // unchanged.
        show(fixture, with_cached_export(fixture, "{", record("{")));
        const auto reply = fixture.call("get_game_tool_export");
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ((*reply)["export"], "{");
    }
    {
        SCOPED_TRACE("altered");
        StoreCommandFixture fixture;
        const std::string text = R"({"ExportVersion":3})";
        const auto profile = with_cached_export(fixture, text, record(text));
        show(fixture, profile);
        // Overwrites the cached file under its old name: the path still carries the digest of the
        // 19-byte text while the content is now 20 bytes. The command therefore has to hash what
        // it reads and cannot rely on the file name.
        ASSERT_TRUE(game_profile::save_profile_file(
            game_profile::snapshot_path(fixture.app->services.profiles->root,
                                        profile.identity.account_key, profile.tool_export->sha256,
                                        game_profile::kExportSuffix),
            text + " "));
        EXPECT_EQ(compact(fixture.call("get_game_tool_export")),
                  "rejected: Tool export digest mismatch");
    }
    {
        SCOPED_TRACE("not UTF-8");
        StoreCommandFixture fixture;
        // The byte 0xFF cannot occur in UTF-8. The digest is taken over the same bytes, so it
        // matches, and the rejection can come only from the text check.
        const std::string text = "{\"x\":\"\xFF\"}";
        show(fixture, with_cached_export(fixture, text, record(text)));
        EXPECT_EQ(compact(fixture.call("get_game_tool_export")),
                  "rejected: The tool export is not UTF-8 text");
    }
}

TEST(ProfileCommands, WithoutTheServiceEveryCommandThatNeedsItIsRejected) {
    test::TempDir in;
    const auto backup = in.write("b.json", R"({"claims":[],"settings":{}})");
    // The dialog has a valid backup ready as its answer. If the file import asked before checking
    // for the service, it would get a usable file and leave an entry in the dialog journal checked
    // below.
    StoreCommandFixture fixture(json::Value::array({{{"path", backup.string()}}}).dump());
    // Taken away after the fixture is built, so the dispatcher and the database are in place and
    // the profile service alone is missing.
    fixture.app->services.profiles.reset();
    // A complete request, so the rejection cannot be blamed on a missing argument.
    const json::Value pairing = {{"pairingAddress", "10.0.0.2:37000"},
                                 {"deviceAddress", "10.0.0.2:5555"},
                                 {"pairingCode", "123456"}};
    const struct {
        const char* name;
        json::Value args;
    } cases[] = {
        {"get_game_profile", json::Value::object()},
        {"refresh_game_profile", json::Value::object()},
        {"get_game_tool_export", json::Value::object()},
        {"patch_settings", {{"settings", {{"adb_device", "EMU"}, {"dry_run", true}}}}},
        {"import_database", {{"payload", {{"claims", json::Value::array()}}}}},
        {"import_database_from_file", json::Value::object()},
        {"pair_wireless_device", pairing},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compact(fixture.call(c.name, c.args)),
                  std::string("rejected: service `profiles` is not registered for command `") +
                      c.name + "`");
    }
    // Nothing ran: no setting stored, no dialog shown.
    EXPECT_EQ(db::get_setting(*fixture.database, "adb_device").value(), std::nullopt);
    // The second key of the same patch, checked too because a partly applied patch could store it
    // while leaving out the device.
    EXPECT_EQ(db::get_setting(*fixture.database, "dry_run").value(), std::nullopt);
    EXPECT_TRUE(fixture.fake.dialog_journal().empty());
    // A command that has no use for the service still answers, so the rejections above do not come
    // from a broken dispatcher.
    EXPECT_TRUE(fixture.call("get_app_info"));
}

TEST(ProfileCommands, APoisonedStateLockIsTakenOverWithAWarning) {
    StoreCommandFixture fixture;
    // Done once, before the loop: taking the lock over does not clear its mark, so all three
    // commands find it poisoned.
    test::poison(fixture.app->services.profiles->state);
    common::LogCapture log;
    for (const char* name : {"get_game_profile", "refresh_game_profile", "get_game_tool_export"}) {
        SCOPED_TRACE(name);
        // Without this the first command's warning would satisfy the check for the later ones.
        log.clear();
        const auto reply = fixture.call(name);
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_TRUE(log.contains(common::LogLevel::warn, game_profile::kCacheLogTarget,
                                 game_profile::kStateLockPoisoned));
    }
}

}  // namespace
}  // namespace corvane::commands

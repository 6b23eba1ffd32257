// The store and the prune over a cache root: the snapshot files and the device's manifest, files
// kept when their digest is already there, and which older snapshots the prune deletes.

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "game_profile/cache.hpp"
#include "game_profile/export/identity.hpp"
#include "game_profile/export/manifest.hpp"
#include "game_profile/export/save_profile.hpp"
#include "game_profile/export/tool_export.hpp"
#include "support/game_profile/cache_tree.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

namespace corvane::game_profile {
namespace {

namespace fs = std::filesystem;

// Export fixtures are reached from this folder through "../exports", so the two fixture folders
// have to stay side by side.
const fs::path saves = CORVANE_SAVE_FIXTURES;
// Fixed times keep the manifest text the same from run to run. Storing the same bytes under
// second_time changes the manifest but not the digest, which is how the tests tell a rewritten
// manifest from a kept data file.
constexpr const char* first_time = "2026-10-09T08:15:30+00:00";
constexpr const char* second_time = "2026-10-10T09:00:00+00:00";
// Account keys for the prune tests, which fill the account folder by hand. They differ only in the
// repeated letter, so a manifest of one can be set against the files of the other.
const std::string key = "device-" + std::string(64, 'a');
const std::string other_key = "device-" + std::string(64, 'b');

// lstat reports on the entry itself and does not follow a link. The mask drops the file type bits
// but keeps setuid, setgid and sticky, so a comparison with 0700 is exact.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Drops the fraction of a second, which is enough because the tests set whole-second times.
std::time_t mtime_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mtim.tv_sec;
}

// The device is always "SIM123", the name the tests then pass to manifest_path. Bytes read twice
// with different times give profiles with one digest and two manifest texts.
GameProfile save_profile(const std::string& bytes, const char* acquired = first_time) {
    auto profile = read_save_profile(bytes, "SIM123", acquired);
    EXPECT_TRUE(profile) << profile.error();
    return *profile;
}

// Builds the expected manifest straight from the profile. The tests compare its written text with
// the file on disk, so a field the store left out or altered shows up as a text difference.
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

// Takes its argument by value, so the caller's list keeps its newest-first order and can still be
// indexed by age.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Turns a result into text, so a failed comparison prints the store's own error instead of a bare
// false.
std::string outcome(const common::Result<void>& done) {
    return done ? "ok" : done.error();
}

// Four stores run in turn on one tree, each starting from what the one before left behind, so the
// order of the blocks matters.
TEST(StoreProfileSnapshot, ASaveWithoutExport) {
    test::CacheTree tree;
    const std::string bytes = test::read_file(saves / "full.dat");
    const GameProfile profile = save_profile(bytes);
    const std::string& account = profile.identity.account_key;
    ASSERT_EQ(outcome(store_profile_snapshot(tree.root(), profile, bytes, std::nullopt)), "ok");
    const fs::path data = snapshot_path(tree.root(), account, profile.sha256, kDataSuffix);
    EXPECT_EQ(test::read_file(data), bytes);
    const fs::path manifest = manifest_path(tree.root(), "SIM123");
    EXPECT_EQ(manifest.parent_path().filename(), "devices");
    EXPECT_EQ(test::read_file(manifest), write_manifest_text(manifest_of(profile)));
    // A profile read from a save writes no source key at all, unlike the tool export profile in
    // the next test.
    EXPECT_EQ(test::read_file(manifest).find("\"source\""), std::string::npos);
    // Each folder on the way down is checked, the root included, because a wide mode on a parent
    // would not show in the modes of the files.
    for (const fs::path& folder : {tree.root(), tree.root() / "accounts",
                                   tree.root() / "accounts" / account, tree.root() / "devices"})
        EXPECT_EQ(mode_of(folder), 0700u) << folder;
    EXPECT_EQ(mode_of(data), 0600u);
    EXPECT_EQ(mode_of(manifest), 0600u);

    // The same save again: the data file stays, the manifest holds the new time.
    tree.set_mtime(data, 1577836800);  // 2020-01-01
    const GameProfile again = save_profile(bytes, second_time);
    ASSERT_EQ(outcome(store_profile_snapshot(tree.root(), again, bytes, std::nullopt)), "ok");
    // The old time is the proof that the file was left alone: a rewrite would have given it the
    // current time.
    EXPECT_EQ(mtime_of(data), 1577836800);
    EXPECT_EQ(test::read_file(manifest), write_manifest_text(manifest_of(again)));

    // A data file of that name with other bytes is rewritten.
    tree.write_snapshot(account, profile.sha256 + ".dat", "other bytes", 1577836800);
    // The planted file has the right name but the wrong contents, so a store that looked only at
    // the name would leave "other bytes" in place.
    ASSERT_EQ(outcome(store_profile_snapshot(tree.root(), again, bytes, std::nullopt)), "ok");
    EXPECT_EQ(test::read_file(data), bytes);

    // Export bytes that do not hash to the record: the data file written, the manifest kept.
    const std::string before = test::read_file(manifest);
    // A third acquisition time, so a manifest written by the failing store below would differ from
    // the text saved in before.
    GameProfile with_export = save_profile(bytes, "2026-10-11T00:00:00+00:00");
    // The record is made from the text with version 3, while the call below passes the text with
    // version 4, so the two digests cannot agree.
    with_export.tool_export = *read_tool_export_meta(R"({"ExportVersion":3})", first_time);
    ::unlink(data.c_str());
    // The data file was unlinked just above. Finding it again afterwards shows that this call
    // wrote it even though it returned an error.
    EXPECT_EQ(outcome(store_profile_snapshot(tree.root(), with_export, bytes,
                                             std::string_view(R"({"ExportVersion":4})"))),
              kExportDigestMismatch);
    EXPECT_EQ(test::read_file(data), bytes);
    // The failed store stops short of the manifest, which therefore goes on naming the state of
    // the last store that succeeded.
    EXPECT_EQ(test::read_file(manifest), before);
}

// Two stores for the same device and account: first an export alone, then a save that carries the
// same export as its record.
TEST(StoreProfileSnapshot, ToolExportsAndSavesWithExports) {
    test::CacheTree tree;
    const std::string text = test::read_file(saves / "../exports/mapping-export.json");
    auto exported = read_tool_export_profile(text, "SIM123", first_time);
    ASSERT_TRUE(exported) << exported.error();
    const std::string& account = exported->identity.account_key;
    // The profile was read from the export itself, so the same text is passed both as the snapshot
    // bytes and as the export bytes.
    ASSERT_EQ(outcome(store_profile_snapshot(tree.root(), *exported, text, std::string_view(text))),
              "ok");
    // Both arguments lead to one file, named by the digest of the text with the export suffix. No
    // data file appears beside it.
    EXPECT_EQ(tree.snapshots(account),
              std::vector<std::string>{sha256_hex(text) + std::string(kExportSuffix)});
    const std::string manifest = test::read_file(manifest_path(tree.root(), "SIM123"));
    EXPECT_NE(manifest.find("\"sha256\":\"" + sha256_hex(text) + "\""), std::string::npos);
    // The check includes the closing brace, so source has to be the last key and nothing may
    // follow the object, not even a newline.
    EXPECT_TRUE(manifest.ends_with(R"("source":"tool_export"})")) << manifest;

    const std::string bytes = test::read_file(saves / "mapping.dat");
    GameProfile profile = save_profile(bytes);
    profile.tool_export = *read_tool_export_meta(text, first_time);
    ASSERT_EQ(outcome(store_profile_snapshot(tree.root(), profile, bytes, std::string_view(text))),
              "ok");
    // The listing uses the account key of the export, so it also shows that the save maps to the
    // same account. The export keeps its digest and its single file, and only the data file is
    // added.
    EXPECT_EQ(tree.snapshots(account), sorted({sha256_hex(text) + std::string(kExportSuffix),
                                               profile.sha256 + std::string(kDataSuffix)}));
    // The device has one manifest, so the second store replaces the first one's text as a whole.
    EXPECT_EQ(test::read_file(manifest_path(tree.root(), "SIM123")),
              write_manifest_text(manifest_of(profile)));
}

// The refresh keeps the previous export record when a new export cannot be read and passes no
// export bytes: the manifest names the file the earlier store wrote, which is neither rewritten nor
// pruned; export bytes without a record write no export file.
TEST(StoreProfileSnapshot, AnExportFromAnEarlierStore) {
    test::CacheTree tree;
    const std::string text = test::read_file(saves / "../exports/mapping-export.json");
    const std::string bytes = test::read_file(saves / "mapping.dat");
    GameProfile first = save_profile(bytes);
    first.tool_export = *read_tool_export_meta(text, first_time);
    const std::string& account = first.identity.account_key;
    ASSERT_EQ(outcome(store_profile_snapshot(tree.root(), first, bytes, std::string_view(text))),
              "ok");
    const fs::path earlier =
        snapshot_path(tree.root(), account, first.tool_export->sha256, kExportSuffix);
    // Makes this export older than the six written below, so by age alone it would be seventh and
    // the prune would delete it.
    tree.set_mtime(earlier, 1'600'000'000);
    std::vector<std::string> newer;
    // The times fall from 1'699'999'999 for i = 1 to 1'699'999'994 for i = 6, so newer is ordered
    // from newest to oldest.
    for (int i = 1; i <= 6; ++i) {
        newer.push_back(sha256_hex("newer" + std::to_string(i)) + std::string(kExportSuffix));
        tree.write_snapshot(account, newer.back(), "x", 1'700'000'000 - i);
    }

    GameProfile again = save_profile(bytes, second_time);
    // Only the record is carried over. No export bytes go into the store, so the record's digest
    // is the sole link to the file on disk.
    again.tool_export = first.tool_export;
    ASSERT_EQ(outcome(store_profile_snapshot(tree.root(), again, bytes, std::nullopt)), "ok");
    EXPECT_EQ(test::read_file(manifest_path(tree.root(), "SIM123")),
              write_manifest_text(manifest_of(again)));
    EXPECT_EQ(mtime_of(earlier), 1'600'000'000);
    EXPECT_EQ(test::read_file(earlier), text);
    // Seven exports are present after the store. The five newest stay, newer[5] is deleted by the
    // prune that the store runs, and the oldest stays because the manifest names it.
    std::vector<std::string> kept(newer.begin(), newer.begin() + 5);
    kept.push_back(earlier.filename().string());
    kept.push_back(again.sha256 + std::string(kDataSuffix));
    EXPECT_EQ(tree.snapshots(account), sorted(kept));

    // Export bytes with no record in the profile: only the data file.
    test::CacheTree fresh;
    // A second tree, so the export file left by the stores above cannot be mistaken for one
    // written here.
    ASSERT_EQ(outcome(store_profile_snapshot(fresh.root(), save_profile(bytes), bytes,
                                             std::string_view(text))),
              "ok");
    EXPECT_EQ(fresh.snapshots(account),
              std::vector<std::string>{again.sha256 + std::string(kDataSuffix)});
}

TEST(StoreProfileSnapshot, ARootThatIsAFile) {
    test::TempDir dir;
    // The root path is a regular file, so no folder can be created beneath it.
    const fs::path root = dir.write("game-profiles", "x");
    const std::string bytes = test::read_file(saves / "full.dat");
    const std::string stored =
        outcome(store_profile_snapshot(root, save_profile(bytes), bytes, std::nullopt));
    // Only the start of the message is compared, which leaves room for details after the fixed
    // text.
    EXPECT_TRUE(stored.starts_with(kCouldNotCreateCache)) << stored;
}

// Gives each small number a well-formed snapshot name that is the same on every call, so a
// manifest and a file can be matched by number. The files hold "x", not bytes that hash to their
// names.
std::string digest(int i) {
    return sha256_hex(std::to_string(i));
}

// An empty export_sha leaves tool_export unset. The text comes from write_manifest_text, so a test
// changes which digests are named and not the form of the manifest.
std::string manifest_naming(const std::string& account, const std::string& sha,
                            const std::string& export_sha = {}) {
    Manifest manifest;
    manifest.device = "D";
    manifest.account_key = account;
    manifest.sha256 = sha;
    manifest.acquired_at = first_time;
    if (!export_sha.empty())
        manifest.tool_export = ToolExport{export_sha, 1, 3, std::nullopt, first_time};
    return write_manifest_text(manifest);
}

// Seven .dat files, digest(1) the newest.
std::vector<std::string> seven(const test::CacheTree& tree, bool equal_times = false) {
    std::vector<std::string> names;
    // The file for i lands at names[i - 1]: names[0] has the time 1'699'999'999 and names[6] has
    // 1'699'999'993. Cutting the list to five therefore drops digests 6 and 7.
    for (int i = 1; i <= 7; ++i) {
        names.push_back(digest(i) + ".dat");
        tree.write_snapshot(key, names.back(), "x",
                            equal_times ? 1'700'000'000 : 1'700'000'000 - i);
    }
    return names;
}

TEST(PruneProfileSnapshots, TheFiveNewestAndTheNamedOnesRemain) {
    {
        SCOPED_TRACE("unreferenced");
        test::CacheTree tree;
        // No file is called digest(99), so the account has a manifest but none of its snapshots is
        // protected by it.
        tree.write_manifest("m.json", manifest_naming(key, digest(99)));
        auto names = seven(tree);
        ASSERT_EQ(outcome(prune_profile_snapshots(tree.root(), key)), "ok");
        names.resize(5);
        EXPECT_EQ(tree.snapshots(key), sorted(names));
    }
    {
        SCOPED_TRACE("all referenced");
        test::CacheTree tree;
        // Each file has a manifest of its own, so all seven stay: five is not an upper limit when
        // more are named.
        for (int i = 1; i <= 7; ++i)
            tree.write_manifest(std::to_string(i) + ".json", manifest_naming(key, digest(i)));
        const auto names = seven(tree);
        ASSERT_EQ(outcome(prune_profile_snapshots(tree.root(), key)), "ok");
        EXPECT_EQ(tree.snapshots(key), sorted(names));
    }
    {
        SCOPED_TRACE("an export named only through a manifest's tool_export; another account");
        test::CacheTree tree;
        auto names = seven(tree);
        std::vector<std::string> exports;
        for (int i = 1; i <= 7; ++i) {
            exports.push_back(digest(10 + i) + ".export.json");
            tree.write_snapshot(key, exports.back(), "x", 1'700'000'000 - i);
        }
        // digest(17) is the oldest of the exports and is named only as a tool export. The
        // manifest's own sha256 matches no file.
        tree.write_manifest("a.json", manifest_naming(key, digest(99), digest(17)));
        // This manifest names digests 6 and 7, which do exist in the pruned folder, but it belongs
        // to the other account and so protects neither.
        tree.write_manifest("b.json", manifest_naming(other_key, digest(6), digest(7)));
        ASSERT_EQ(outcome(prune_profile_snapshots(tree.root(), key)), "ok");
        names.resize(5);
        std::vector<std::string> kept = names;
        // Data files and exports are counted apart, five of each. exports[6] stays because a.json
        // names it and exports[5] goes, which leaves eleven files.
        kept.insert(kept.end(), exports.begin(), exports.begin() + 5);
        kept.push_back(exports[6]);
        EXPECT_EQ(tree.snapshots(key), sorted(kept));
    }
    {
        SCOPED_TRACE("equal times: the names sorting last");
        test::CacheTree tree;
        tree.write_manifest("m.json", manifest_naming(key, digest(99)));
        auto names = sorted(seven(tree, true));
        ASSERT_EQ(outcome(prune_profile_snapshots(tree.root(), key)), "ok");
        // With equal times the order falls back to the name, and names that sort later count as
        // newer. The two that sort first are deleted.
        EXPECT_EQ(tree.snapshots(key), std::vector<std::string>(names.begin() + 2, names.end()));
    }
    {
        SCOPED_TRACE("an upper-case candidate; names left alone");
        test::CacheTree tree;
        std::string upper = digest(6);
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The manifest holds the lower-case digest while the file is renamed to upper case below.
        // The rename keeps the file's time, so it is still sixth newest, and the reference does
        // not save it.
        tree.write_manifest("m.json", manifest_naming(key, digest(6)));
        auto names = seven(tree);
        fs::rename(tree.root() / "accounts" / key / names[5],
                   tree.root() / "accounts" / key / (upper + ".dat"));
        // None of these is 64 hex digits plus a known suffix: two are too short, one has its
        // suffix in upper case, one is a temporary name, and the last has the right length but
        // ends in bytes that are not hex digits.
        const std::vector<std::string> alone = {
            "abc.dat", std::string(63, 'a') + ".dat", std::string(64, 'a') + ".DAT",
            ".profile-1-0000000000000000.tmp", std::string(60, 'a') + "\xFF\xFE\xFD\xFC.dat"};
        // Time 1 makes them by far the oldest, so only their names can keep them from being
        // deleted.
        for (const auto& name : alone)
            tree.write_snapshot(key, name, "x", 1);
        ASSERT_EQ(outcome(prune_profile_snapshots(tree.root(), key)), "ok");
        std::vector<std::string> kept(names.begin(), names.begin() + 5);
        kept.insert(kept.end(), alone.begin(), alone.end());
        EXPECT_EQ(tree.snapshots(key), sorted(kept));
    }
}

TEST(PruneProfileSnapshots, FailuresEndThePrune) {
    {
        SCOPED_TRACE("the sixth newest candidate is a folder");
        test::CacheTree tree;
        const std::string bytes = test::read_file(saves / "full.dat");
        const GameProfile profile = save_profile(bytes);
        const std::string& account = profile.identity.account_key;
        std::vector<std::string> names;
        // These times lie in 2033, ahead of the data file the store is about to write, so that
        // file does not push the folder out of sixth place.
        for (int i = 1; i <= 7; ++i) {
            names.push_back(digest(i) + ".dat");
            if (i == 6) {
                tree.make_folder("accounts/" + account + "/" + names.back());
                tree.set_mtime(tree.root() / "accounts" / account / names.back(),
                               2'000'000'000 - i);
            } else {
                tree.write_snapshot(account, names.back(), "x", 2'000'000'000 - i);
            }
        }
        // The capture has to exist before the store runs, or the warning would be missed.
        common::LogCapture capture;
        // The store still succeeds when its prune fails, because the snapshot and the manifest are
        // already in place. The failure appears only in the log.
        ASSERT_EQ(outcome(store_profile_snapshot(tree.root(), profile, bytes, std::nullopt)), "ok");
        // Deletion starts at the newest candidate past the fifth and ends at the first failure, so
        // the seventh file is never reached.
        EXPECT_TRUE(fs::exists(tree.root() / "accounts" / account / names[6]));
        const auto lines = capture.lines_of(kCacheLogTarget);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, common::LogLevel::warn);
        EXPECT_EQ(lines[0].message, "Could not prune older Game Profile snapshots");
        // Called directly on the same tree, the prune does return its error. Turning it into a
        // warning is done by the store.
        EXPECT_NE(outcome(prune_profile_snapshots(tree.root(), account)), "ok");
    }
    {
        SCOPED_TRACE("a folder named x.json in devices");
        test::CacheTree tree;
        tree.make_folder("devices/x.json");
        const auto names = seven(tree);
        // Unlike a file with bad contents, an entry that is not a regular file ends the prune.
        // This happens before any deletion, so all seven snapshots remain.
        EXPECT_EQ(outcome(prune_profile_snapshots(tree.root(), key)), "not a regular file");
        EXPECT_EQ(tree.snapshots(key), sorted(names));
    }
}

// Mend: one manifest that cannot be read back stopped all pruning for good.
TEST(PruneProfileSnapshots, AManifestThatCannotBeReadBackNamesNothing) {
    test::CacheTree tree;
    tree.write_manifest("broken.json", "{\"schema_version\":");
    tree.write_manifest("refused.json", R"({"schema_version":1})");
    // Spaces after a JSON value are legal, so it is the length and not the syntax that rules this
    // manifest out. It names digest(6), which makes the effect visible below.
    tree.write_manifest("large.json", manifest_naming(key, digest(6)) + std::string(8193, ' '));
    auto names = seven(tree);
    ASSERT_EQ(outcome(prune_profile_snapshots(tree.root(), key)), "ok");
    // digest(6) is dropped as well, although large.json names it, because a manifest that is not
    // accepted protects nothing.
    names.resize(5);
    EXPECT_EQ(tree.snapshots(key), sorted(names));
}

}  // namespace
}  // namespace corvane::game_profile

// The cached snapshot loader over entries a store wrote and a test then altered: which entries it
// refuses, which it rebuilds, and that it neither logs nor changes the cache.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "game_profile/cache.hpp"
#include "game_profile/cached_snapshot.hpp"
#include "game_profile/export/identity.hpp"
#include "game_profile/export/manifest.hpp"
#include "game_profile/export/save_profile.hpp"
#include "game_profile/export/tool_export.hpp"
#include "json/value.hpp"
#include "support/game_profile/cache_tree.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

namespace corvane::game_profile {
namespace {

namespace fs = std::filesystem;

// Drives each table row through the same path: store a real entry from fixture bytes, alter it on
// disk, load it, and compare the outcome. For a loaded entry the expected profile is read afresh
// from the fixture, so it does not depend on what the cache returned. Every row gets its own cache
// tree, while the fixture texts are read once and shared. The alteration must come after the store
// and before the listing that shows the loader changed nothing. A second test calls the check on a
// manifest's export record directly.
const fs::path fixtures = CORVANE_SAVE_FIXTURES;
constexpr const char* stored_time = "2026-10-09T08:15:30+00:00";

// Read on the first call and kept until the process ends, so string views into it stay valid. The
// next two functions work the same way.
const std::string& full_save() {
    static const std::string bytes = test::read_file(fixtures / "full.dat");
    return bytes;
}
const std::string& mapping_save() {
    static const std::string bytes = test::read_file(fixtures / "mapping.dat");
    return bytes;
}
const std::string& mapping_export() {
    static const std::string text = test::read_file(fixtures / "../exports/mapping-export.json");
    return text;
}

// What a store put in the cache, and where.
struct Stored {
    fs::path root;
    GameProfile profile;
    // Worked out by the test with manifest_path, so the alterations reach the right file only
    // while the store uses the same layout.
    fs::path manifest;
    fs::path data;         // the .dat (none for a tool export snapshot)
    fs::path export_file;  // the .export.json (none for a save without export)
};

// The kinds also choose the fixture: a plain save uses full.dat, a save with export uses
// mapping.dat plus the mapping export, and a tool export uses that export alone.
enum class Entry { save, save_with_export, tool_export };

// Builds the profile with the real readers, derives the file paths from its account key and
// digests, and then lets the store write the entry. The returned paths are what the alterations
// work on.
Stored store(const test::CacheTree& tree, Entry entry) {
    Stored stored{tree.root(), {}, manifest_path(tree.root(), "SIM123"), {}, {}};
    // Stays empty for a plain save, which has no export to hand over.
    std::optional<std::string_view> export_bytes;
    if (entry == Entry::tool_export) {
        stored.profile = *read_tool_export_profile(mapping_export(), "SIM123", stored_time);
        export_bytes = mapping_export();
    } else {
        const std::string& bytes = entry == Entry::save ? full_save() : mapping_save();
        stored.profile = *read_save_profile(bytes, "SIM123", stored_time);
        stored.data = snapshot_path(tree.root(), stored.profile.identity.account_key,
                                    stored.profile.sha256, kDataSuffix);
        if (entry == Entry::save_with_export) {
            // The save reader's profile gets the export record added here, before the path below
            // is built from that record's digest.
            stored.profile.tool_export = *read_tool_export_meta(mapping_export(), stored_time);
            export_bytes = mapping_export();
        }
    }
    // Without a record the path stays empty, so only rows with an export may touch export_file.
    if (stored.profile.tool_export)
        stored.export_file = snapshot_path(tree.root(), stored.profile.identity.account_key,
                                           stored.profile.tool_export->sha256, kExportSuffix);
    // For a tool export the same text is passed twice, as the snapshot's data and as the export
    // bytes.
    const std::string_view data = entry == Entry::tool_export ? mapping_export()
                                  : entry == Entry::save      ? full_save()
                                                              : mapping_save();
    const auto done = store_profile_snapshot(tree.root(), stored.profile, data, export_bytes);
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
    // that returns one.
    EXPECT_TRUE(done) << done.error();
    return stored;
}

Manifest read_manifest(const Stored& stored) {
    auto manifest = read_manifest_json(test::read_file(stored.manifest));
    EXPECT_TRUE(manifest) << manifest.error();
    return *manifest;
}

// A failed ASSERT leaves only this helper; the calling test goes on.
void write_manifest(const Stored& stored, const Manifest& manifest) {
    ASSERT_TRUE(save_profile_file(stored.manifest, write_manifest_text(manifest)));
}

// Reads and writes the whole manifest through the real functions, so the file stays well formed
// and the edited field is the only thing that differs.
void edit_manifest(const Stored& stored, const std::function<void(Manifest&)>& edit) {
    Manifest manifest = read_manifest(stored);
    edit(manifest);
    write_manifest(stored, manifest);
}

// Comparing the written text covers each field that write_profile puts out in one check, and a
// mismatch shows both texts.
std::string text_of(const GameProfile& profile) {
    return json::to_compact_text(write_profile(profile));
}

// The profile the reader makes of the stored bytes at the manifest's time.
GameProfile reread(Entry entry, const std::string& acquired_at) {
    if (entry == Entry::tool_export)
        return *read_tool_export_profile(mapping_export(), "SIM123", acquired_at);
    // The fixture choice must match the one in store, or the comparison would be between two
    // different saves.
    return *read_save_profile(entry == Entry::save ? full_save() : mapping_save(), "SIM123",
                              acquired_at);
}

void replace_file(const fs::path& path, std::string_view bytes) {
    ASSERT_TRUE(save_profile_file(path, bytes));
}

enum class Export { none, stored };  // the tool export record the loaded save profile holds

// The last two fields have defaults, so a row names them only when it expects another time or a
// kept export record.
struct Row {
    const char* name;
    Entry entry;
    std::function<void(const test::CacheTree&, const Stored&)> alter;
    CacheOutcome outcome;
    const char* acquired_at = stored_time;  // of the loaded profile
    // Matters for saves only: a tool export's record already comes out of rereading its bytes.
    Export tool_export = Export::none;
};

TEST(LoadCachedSnapshot, EntriesAsStoredAndAltered) {
    const auto nothing = [](const test::CacheTree&, const Stored&) {};
    // Turns a change to the manifest into the form that alter expects. The edit is captured by
    // copy because the parameter is gone by the time the row runs.
    const auto manifest_edit = [](std::function<void(Manifest&)> edit) {
        return
            [edit](const test::CacheTree&, const Stored& stored) { edit_manifest(stored, edit); };
    };
    // Only a missing manifest gives "none". A damaged export file makes a tool export entry
    // invalid, since it is the snapshot itself, but a save whose export is lost or has a bad
    // digest still loads, without the record.
    const std::vector<Row> rows = {
        {"no manifest for the serial", Entry::save,
         [](const test::CacheTree&, const Stored& stored) { fs::remove(stored.manifest); },
         CacheOutcome::none},
        {"a save as stored (no source key)", Entry::save, nothing, CacheOutcome::snapshot},
        {"a save with its export as stored", Entry::save_with_export, nothing,
         CacheOutcome::snapshot, stored_time, Export::stored},
        {"a tool export as stored", Entry::tool_export, nothing, CacheOutcome::snapshot},
        {"schema_version 2", Entry::save, manifest_edit([](Manifest& m) { m.schema_version = 2; }),
         CacheOutcome::invalid},
        {"device in another case", Entry::save,
         manifest_edit([](Manifest& m) { m.device = "sim123"; }), CacheOutcome::invalid},
        {"account_key with 63 digits", Entry::save,
         manifest_edit([](Manifest& m) { m.account_key.pop_back(); }), CacheOutcome::invalid},
        {"source \"Save\"", Entry::save, manifest_edit([](Manifest& m) { m.source = "Save"; }),
         CacheOutcome::invalid},
        {"source \"TOOL_EXPORT\" on a tool export", Entry::tool_export,
         manifest_edit([](Manifest& m) { m.source = "TOOL_EXPORT"; }), CacheOutcome::invalid},
        {"acquired_at without offset", Entry::save,
         manifest_edit([](Manifest& m) { m.acquired_at = "2026-10-09T08:15:30"; }),
         CacheOutcome::invalid},
        {"acquired_at not a time", Entry::save,
         manifest_edit([](Manifest& m) { m.acquired_at = "x"; }), CacheOutcome::invalid},
        {"source \"save\" written out", Entry::save,
         [](const test::CacheTree&, const Stored& stored) {
             std::string text = test::read_file(stored.manifest);
             // Inserting one position before the end puts the pair inside the closing brace, which
             // relies on that brace being the manifest's last byte.
             text.insert(text.size() - 1, R"(,"source":"save")");
             replace_file(stored.manifest, text);
         },
         CacheOutcome::snapshot},
        {"acquired_at with a space", Entry::save,
         manifest_edit([](Manifest& m) { m.acquired_at = "2026-10-09 08:15:30+02:00"; }),
         CacheOutcome::snapshot, "2026-10-09 08:15:30+02:00"},
        {"acquired_at with a t", Entry::tool_export,
         manifest_edit([](Manifest& m) { m.acquired_at = "2026-10-09t08:15:30Z"; }),
         CacheOutcome::snapshot, "2026-10-09t08:15:30Z"},
        {"sha256 in upper case, the file there under that name", Entry::save,
         [](const test::CacheTree&, const Stored& stored) {
             Manifest manifest = read_manifest(stored);
             for (char& c : manifest.sha256)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             // The data file is copied to the upper-case name, so a missing file cannot be what
             // makes the entry invalid.
             fs::copy_file(stored.data, stored.data.parent_path() / (manifest.sha256 + ".dat"));
             write_manifest(stored, manifest);
         },
         CacheOutcome::invalid},
        {"the .dat altered", Entry::save,
         [](const test::CacheTree&, const Stored& stored) {
             // One more byte is enough: the content no longer has the digest in its name.
             replace_file(stored.data, full_save() + "x");
         },
         CacheOutcome::invalid},
        {"the .dat deleted", Entry::save,
         [](const test::CacheTree&, const Stored& stored) { fs::remove(stored.data); },
         CacheOutcome::invalid},
        {"the export file altered under a tool export snapshot", Entry::tool_export,
         [](const test::CacheTree&, const Stored& stored) {
             // A trailing space leaves the JSON readable, so the digest is what has to catch the
             // change.
             replace_file(stored.export_file, mapping_export() + " ");
         },
         CacheOutcome::invalid},
        {"a manifest of 8193 bytes", Entry::save,
         [](const test::CacheTree&, const Stored& stored) {
             std::string text = test::read_file(stored.manifest);
             // Padding with spaces keeps the JSON valid while taking it to 8193 bytes, one over
             // the cap, so only the length is wrong.
             text.resize(kManifestCap + 1, ' ');
             replace_file(stored.manifest, text);
         },
         CacheOutcome::invalid},
        {"the manifest a folder", Entry::save,
         [](const test::CacheTree& tree, const Stored& stored) {
             // The file has to go first, since the folder takes its name.
             fs::remove(stored.manifest);
             tree.make_folder("devices/" + stored.manifest.filename().string());
         },
         CacheOutcome::invalid},
        {"the manifest not JSON", Entry::save,
         [](const test::CacheTree&, const Stored& stored) {
             replace_file(stored.manifest, "{\"schema_version\":1,");
         },
         CacheOutcome::invalid},
        {"full.dat's manifest pointed at no-player-id.dat in its folder", Entry::save,
         [](const test::CacheTree& tree, const Stored& stored) {
             const std::string other = test::read_file(fixtures / "no-player-id.dat");
             // The other save is stored under its own correct digest in the same account folder.
             // File and digest are therefore in order, and the refusal has to come from what the
             // bytes contain.
             tree.write_snapshot(stored.profile.identity.account_key, sha256_hex(other) + ".dat",
                                 other, 1'700'000'000);
             edit_manifest(stored, [&](Manifest& m) { m.sha256 = sha256_hex(other); });
         },
         CacheOutcome::invalid},
        {"a save whose export file was deleted", Entry::save_with_export,
         [](const test::CacheTree&, const Stored& stored) { fs::remove(stored.export_file); },
         CacheOutcome::snapshot},
        {"a save whose export sha256 is \"xyz\"", Entry::save_with_export,
         manifest_edit([](Manifest& m) { m.tool_export->sha256 = "xyz"; }), CacheOutcome::snapshot},
        {"a tool export whose manifest record says export_version 99", Entry::tool_export,
         manifest_edit([](Manifest& m) { m.tool_export->export_version = 99; }),
         CacheOutcome::snapshot},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::CacheTree tree;
        const Stored stored = store(tree, row.entry);
        row.alter(tree, stored);
        // Taken after the alteration, so any difference later is the loader's doing.
        const auto before = tree.listing();
        // Starts after the store and the alteration, so lines they may log are not counted against
        // the loader.
        common::LogCapture capture;
        const CachedSnapshot loaded = load_cached_snapshot(tree.root(), "SIM123");
        EXPECT_TRUE(capture.lines().empty());
        EXPECT_EQ(tree.listing(), before);
        EXPECT_EQ(loaded.outcome, row.outcome);
        if (row.outcome != CacheOutcome::snapshot) {
            // A refused entry must not hand out a partly filled profile.
            EXPECT_FALSE(loaded.profile);
            continue;
        }
        ASSERT_TRUE(loaded.profile);
        // Uses the row's time, so an edited acquired_at must come through exactly as written:
        // "2026-10-09t08:15:30Z" keeps its small t.
        GameProfile expected = reread(row.entry, row.acquired_at);
        // Where a row does not ask for the record, the expected save has none, so the comparison
        // also proves that a bad export was dropped.
        if (row.tool_export == Export::stored)
            expected.tool_export = stored.profile.tool_export;
        EXPECT_EQ(text_of(*loaded.profile), text_of(expected));
        if (row.entry == Entry::tool_export) {
            ASSERT_TRUE(loaded.profile->tool_export);
            // One row's manifest claims version 99, yet 3 is expected there too: the loaded value
            // comes from the export's bytes, not from the manifest.
            EXPECT_EQ(loaded.profile->tool_export->export_version, std::optional<std::int64_t>(3));
        }
    }
}

TEST(VerifyManifestToolExport, TheRecordWhenItsFileHoldsItsDigest) {
    test::CacheTree tree;
    const Stored stored = store(tree, Entry::save_with_export);
    const std::string& account = stored.profile.identity.account_key;
    const ToolExport record = *stored.profile.tool_export;

    // Only the digest is left as stored. The record must come back with version 99 and time "x",
    // so these fields are passed through without being checked against the file.
    ToolExport other_fields = record;
    other_fields.export_version = 99;
    other_fields.acquired_at = "x";
    const auto kept = verify_manifest_tool_export(other_fields, tree.root(), account);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->export_version, std::optional<std::int64_t>(99));
    EXPECT_EQ(kept->acquired_at, "x");

    ToolExport upper = record;
    for (char& c : upper.sha256)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // With a copy under the upper-case name, that candidate cannot fail merely because no file is
    // found.
    fs::copy_file(stored.export_file,
                  stored.export_file.parent_path() / (upper.sha256 + std::string(kExportSuffix)));
    ToolExport short_digest = record;
    short_digest.sha256.pop_back();
    // Each candidate has one thing wrong. The last record is correct, but its file lies in a
    // different account's folder, so the key takes part in the lookup.
    for (const auto& [name, candidate, key] :
         std::vector<std::tuple<const char*, std::optional<ToolExport>, std::string>>{
             {"no record", std::nullopt, account},
             {"63 digits", short_digest, account},
             {"upper case", upper, account},
             {"another account's folder", record, "device-" + std::string(64, 'b')}}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(verify_manifest_tool_export(candidate, tree.root(), key));
    }
}

}  // namespace
}  // namespace corvane::game_profile

#include "game_profile/cached_snapshot.hpp"

#include <sys/stat.h>

#include <utility>

#include "common/utc_time.hpp"
#include "game_profile/cache.hpp"
#include "game_profile/export/identity.hpp"
#include "game_profile/export/manifest.hpp"
#include "game_profile/export/save_profile.hpp"
#include "game_profile/export/tool_export.hpp"

namespace corvane::game_profile {

namespace fs = std::filesystem;

namespace {

enum class SnapshotKind { invalid, save, tool_export };

SnapshotKind kind_of(std::string_view source) {
    if (source.empty() || source == "save")
        return SnapshotKind::save;
    if (source == "tool_export")
        return SnapshotKind::tool_export;
    return SnapshotKind::invalid;
}

// An RFC 3339 date and time with an offset; "T", "t" or a space between date and time.
bool is_acquired_at(std::string_view text) {
    return common::parse_rfc3339_parts(text).has_value();
}

// 5. A save snapshot: the data file with the manifest's digest exactly, read as a save, its
// export record kept only when its file is there.
std::optional<GameProfile> rebuild_save(const fs::path& root, std::string_view serial,
                                        const Manifest& manifest) {
    const auto data = read_profile_file(
        snapshot_path(root, manifest.account_key, manifest.sha256, kDataSuffix), kSnapshotCap);
    if (!data || sha256_hex(*data) != manifest.sha256)
        return std::nullopt;
    auto profile = read_save_profile(*data, serial, manifest.acquired_at);
    if (!profile || profile->identity.account_key != manifest.account_key)
        return std::nullopt;
    profile->tool_export =
        verify_manifest_tool_export(manifest.tool_export, root, manifest.account_key);
    return std::move(*profile);
}

// 6. A tool export snapshot: the export file read as an export; the record is the reader's, not
// the manifest's.
std::optional<GameProfile> rebuild_tool_export(const fs::path& root, std::string_view serial,
                                               const Manifest& manifest) {
    const auto data = load_cached_tool_export(root, manifest.account_key, manifest.sha256);
    if (!data)
        return std::nullopt;
    auto profile = read_tool_export_profile(*data, serial, manifest.acquired_at);
    if (!profile || profile->identity.account_key != manifest.account_key)
        return std::nullopt;
    return std::move(*profile);
}

}  // namespace

CachedSnapshot load_cached_snapshot(const fs::path& root, std::string_view serial) {
    // 1-2. No metadata for the device's manifest (in practice no file): no cache.
    const fs::path path = manifest_path(root, serial);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {};
    const CachedSnapshot invalid{CacheOutcome::invalid, std::nullopt};

    // 3. The manifest's bytes, capped, and its record.
    const auto bytes = read_profile_file(path, kManifestCap);
    if (!bytes)
        return invalid;
    const auto manifest = read_manifest_json(*bytes);
    if (!manifest)
        return invalid;

    // 4. The form checks, so that only a checked digest and account key become path components.
    // The account key's digits must be the identity's lower case: another case could only fail
    // the identity comparison of steps 5 and 6.
    const SnapshotKind kind = kind_of(manifest->source);
    if (manifest->schema_version != manifest_schema_version || manifest->device != serial ||
        !is_hex64(manifest->sha256) || !is_account_key(manifest->account_key) ||
        !is_acquired_at(manifest->acquired_at) || kind == SnapshotKind::invalid)
        return invalid;

    // 7. Both readers were given the manifest's acquisition time, which the profile keeps.
    auto profile = kind == SnapshotKind::save ? rebuild_save(root, serial, *manifest)
                                              : rebuild_tool_export(root, serial, *manifest);
    if (!profile)
        return invalid;
    return {CacheOutcome::snapshot, std::move(profile)};
}

std::optional<ToolExport> verify_manifest_tool_export(const std::optional<ToolExport>& record,
                                                      const fs::path& root,
                                                      std::string_view account_key) {
    if (!record || !is_hex64(record->sha256))
        return std::nullopt;
    if (!load_cached_tool_export(root, account_key, record->sha256))
        return std::nullopt;
    return record;
}

}  // namespace corvane::game_profile

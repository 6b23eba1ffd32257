#pragma once
// The profile a device's cache entry holds, rebuilt at start-up before the device answers: the
// manifest and the file it names read back, checked to belong together and read with the same
// readers that read the device. Nothing in the cache is trusted and nothing in it is changed.

#include <filesystem>
#include <optional>
#include <string_view>

#include "game_profile/export/profile_record.hpp"
#include "game_profile/export/tool_export_record.hpp"

namespace corvane::game_profile {

enum class CacheOutcome {
    none,      // the device has no manifest
    invalid,   // the manifest or its snapshot failed a check (the caller warns once)
    snapshot,  // every check passed
};

struct CachedSnapshot {
    CacheOutcome outcome = CacheOutcome::none;
    std::optional<GameProfile> profile;  // only with CacheOutcome::snapshot
};

// The cached profile of the device of `serial` under the root, with the manifest's acquisition
// time; no reason travels with an invalid outcome, and nothing is logged.
CachedSnapshot load_cached_snapshot(const std::filesystem::path& root, std::string_view serial);

// The record when the export file it names is in the account's folder with that digest, else
// none. The record's other fields are not compared with the file.
std::optional<ToolExport> verify_manifest_tool_export(const std::optional<ToolExport>& record,
                                                      const std::filesystem::path& root,
                                                      std::string_view account_key);

}  // namespace corvane::game_profile

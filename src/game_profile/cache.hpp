#pragma once
// The profile cache's files under its root (the application data folder's "game-profiles"):
// owner-only folders, files replaced atomically through an exclusive temporary file, capped reads
// of regular files only, and the path makers from checked texts. What is read back is trusted in
// nothing: cached_snapshot.hpp checks it as it checks a device's answer.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "game_profile/export/profile_record.hpp"

namespace corvane::game_profile {

// Read caps: a manifest, and a data or tool export file.
inline constexpr std::size_t kManifestCap = 8192;
inline constexpr std::size_t kSnapshotCap = 16'777'216;

inline constexpr std::string_view kDataSuffix = ".dat";
inline constexpr std::string_view kExportSuffix = ".export.json";
inline constexpr std::string_view kDevicesFolder = "devices";
inline constexpr std::string_view kAccountsFolder = "accounts";

inline constexpr std::string_view kCouldNotCreateCache = "Could not create profile cache: ";
inline constexpr std::string_view kCouldNotRestrictCache =
    "Could not restrict the profile cache ACL: ";
inline constexpr std::string_view kNotOwnedByUser = "not owned by the current user";
inline constexpr std::string_view kInvalidCachePath = "Invalid profile cache path";
inline constexpr std::string_view kCouldNotSaveProfile = "Could not save Game Profile locally: ";
inline constexpr std::string_view kFileExceedsLimit = "Local profile file exceeds size limit";
inline constexpr std::string_view kNotRegularFile = "not a regular file";
inline constexpr std::string_view kExportDigestMismatch = "Tool export digest mismatch";
inline constexpr std::string_view kInvalidExportDigest = "Invalid tool export digest";

// Whether the text is 64 hexadecimal digits of either case.
bool is_hex64(std::string_view text);

// devices/<sha256_hex(serial)>.json under the root.
std::filesystem::path manifest_path(const std::filesystem::path& root, std::string_view serial);
// accounts/<account key>/<digest><suffix> under the root (the texts as given: callers check them).
std::filesystem::path snapshot_path(const std::filesystem::path& root, std::string_view account_key,
                                    std::string_view digest, std::string_view suffix);

// The Linux form of the folder limit: the folder and its missing parents created (each new one
// with mode 0700), then the folder opened without following a link, checked to be a folder owned
// by the effective user and set to mode 0700.
common::Result<void> restrict_profile_cache_acl(const std::filesystem::path& folder);

// The bytes written to a new temporary file in the path's folder (restricted first), flushed to
// the disk and renamed onto the path; on failure the temporary file is removed.
common::Result<void> save_profile_file(const std::filesystem::path& path, std::string_view bytes);

// The bytes of a regular file (opened without waiting) of at most `cap` bytes; the system's text
// when it cannot be opened or read.
common::Result<std::string> read_profile_file(const std::filesystem::path& path, std::size_t cap);

// The bytes of accounts/<account key>/<digest>.export.json when they hash to the digest exactly.
common::Result<std::string> load_cached_tool_export(const std::filesystem::path& root,
                                                    std::string_view account_key,
                                                    std::string_view digest);

// The log target of the cache's warning.
inline constexpr std::string_view kCacheLogTarget = "app_lib::game_profile";
// How many snapshots of each kind the prune keeps whatever they are.
inline constexpr std::size_t kSnapshotsKept = 5;

// Whether the text has the identity's account key form: "playfab-" or "device-" and 64
// lower-case hexadecimal digits.
bool is_account_key(std::string_view text);

// The profile's snapshot under the root: the data file (not for a tool export snapshot), the tool
// export file when export bytes are given and the profile has a record (their digest checked),
// then the device's manifest; a file already holding the digest is left untouched. Then the
// account's older snapshots are pruned; a failed prune is logged as a warning only.
common::Result<void> store_profile_snapshot(const std::filesystem::path& root,
                                            const GameProfile& profile, std::string_view data_bytes,
                                            std::optional<std::string_view> export_bytes);

// Deletes the account's snapshot files beyond the five newest of each kind that no manifest of the
// account names. A manifest read whole that is too large or that the reader refuses names
// nothing; a listing error, a manifest that cannot be opened or read, or a failed deletion ends
// the prune.
common::Result<void> prune_profile_snapshots(const std::filesystem::path& root,
                                             std::string_view account_key);

}  // namespace corvane::game_profile

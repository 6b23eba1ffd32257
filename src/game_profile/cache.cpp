/*
 * Keeps game profiles on disk as snapshots named by their SHA-256 digest, plus one manifest per
 * device that names the current ones. Storing checks the names, restricts the folders to their
 * owner, writes the snapshots, then the manifest, and last prunes old snapshots; that order
 * matters, because pruning spares what the manifests name. Files are written to a temporary name
 * and renamed into place, and read with a size cap. Loading an export hashes the bytes again
 * before returning them. The state lives in the folder tree, not in memory.
 */
#include "game_profile/cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "common/log.hpp"
#include "common/random_id.hpp"
#include "common/unicode.hpp"
#include "game_profile/export/identity.hpp"
#include "game_profile/export/manifest.hpp"

namespace corvane::game_profile {

namespace fs = std::filesystem;

namespace {

std::string system_text(int error) {
    return std::generic_category().message(error);
}

// Owns one file descriptor and cannot be copied, so that two objects never close the same number.
// Early returns rely on the destructor; save_profile_file calls close itself because it needs the
// result.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    // The result of close(2), once.
    int close() {
        if (fd_ < 0)
            return 0;
        const int result = ::close(fd_);
        // Cleared even when close failed, so the destructor does not close the number again after
        // the system may have given it to another file.
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Creates the folder and its missing parents, each new one with mode 0700 (whatever the umask).
common::Result<void> create_folders(const fs::path& folder) {
    // Collected from the deepest folder upwards and created in reverse. For /a/b/c with only /a
    // present the list is /a/b/c, /a/b, and /a/b is made first.
    std::vector<fs::path> missing;
    fs::path current = folder;
    while (!current.empty()) {
        struct stat info {};
        // lstat stops the climb at any existing entry, even a dangling link, which the stat
        // further down then reports as an error.
        if (::lstat(current.c_str(), &info) == 0)
            break;
        if (errno != ENOENT)
            return common::fail(std::string(kCouldNotCreateCache) + system_text(errno));
        missing.push_back(current);
        const fs::path parent = current.parent_path();
        // The root is its own parent; without this the loop would not end there.
        if (parent == current)
            break;
        current = parent;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // EEXIST is accepted because another process may have made the folder since the lstat.
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            return common::fail(std::string(kCouldNotCreateCache) + system_text(errno));
        // The umask may have taken bits away; a folder made here is owner-only either way.
        if (::chmod(it->c_str(), 0700) != 0)
            return common::fail(std::string(kCouldNotCreateCache) + system_text(errno));
    }
    // An existing entry that is not a folder (or a link to one) fails as creating it would.
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return common::fail(std::string(kCouldNotCreateCache) + system_text(errno));
    if (!S_ISDIR(info.st_mode))
        return common::fail(std::string(kCouldNotCreateCache) + system_text(EEXIST));
    return {};
}

}  // namespace

// Accepts both letter cases, unlike is_lower_hex64, which the store path uses.
bool is_hex64(std::string_view text) {
    if (text.size() != 64)
        return false;
    for (const char c : text)
        if (!is_hex_digit(c))
            return false;
    return true;
}

// The serial is hashed, so whatever characters it holds, none of them reach the file name. A
// device has one manifest, and a later save replaces it.
fs::path manifest_path(const fs::path& root, std::string_view serial) {
    return root / std::string(kDevicesFolder) / (sha256_hex(serial) + ".json");
}

// Joins the parts as given. store_profile_snapshot checks key and digest beforehand, so that
// neither can bring a path separator along.
fs::path snapshot_path(const fs::path& root, std::string_view account_key, std::string_view digest,
                       std::string_view suffix) {
    return root / std::string(kAccountsFolder) / std::string(account_key) /
           (std::string(digest) + std::string(suffix));
}

// Makes the folder if needed and sets it to mode 0700. The checks and the mode change go through
// one open descriptor, so they concern the same folder even if the path is replaced meanwhile.
common::Result<void> restrict_profile_cache_acl(const fs::path& folder) {
    if (auto created = create_folders(folder); !created)
        return created;
    // O_NOFOLLOW without O_DIRECTORY, so that a link reads as the loop it is (O_DIRECTORY would
    // report "Not a directory" first); not blocking, in case a FIFO took the folder's place.
    const Descriptor fd(
        ::open(folder.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.is_open())
        return common::fail(std::string(kCouldNotRestrictCache) + system_text(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return common::fail(std::string(kCouldNotRestrictCache) + system_text(errno));
    if (!S_ISDIR(info.st_mode))
        return common::fail(std::string(kCouldNotRestrictCache) + system_text(ENOTDIR));
    // Tested before the mode change, since a process running as root could otherwise change a
    // folder that belongs to another user.
    if (info.st_uid != ::geteuid())
        return common::fail(std::string(kCouldNotRestrictCache) + std::string(kNotOwnedByUser));
    if (::fchmod(fd.get(), 0700) != 0)
        return common::fail(std::string(kCouldNotRestrictCache) + system_text(errno));
    return {};
}

// Replaces the file in one step: a reader of the path sees the old content or the complete new
// one, never a part. The temporary file is removed on the failures handled after it was created.
common::Result<void> save_profile_file(const fs::path& path, std::string_view bytes) {
    const fs::path parent = path.parent_path();
    // A bare file name has no parent and a path ending in a slash has no file name; both are
    // refused before anything is touched.
    if (parent.empty() || !path.has_filename())
        return common::fail(std::string(kInvalidCachePath));
    if (auto restricted = restrict_profile_cache_acl(parent); !restricted)
        return restricted;
    const auto random = common::random_u64();
    if (!random)
        return common::fail(std::string(kCouldNotSaveProfile) + random.error());
    // In the target's own folder, because rename does not work across file systems. The process id
    // and random number keep concurrent writers apart, and O_EXCL fails on a name that is already
    // there.
    const fs::path temporary = parent / fmt::format(".profile-{}-{:016x}.tmp",
                                                    static_cast<long long>(::getpid()), *random);

    Descriptor fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.is_open())
        return common::fail(std::string(kCouldNotSaveProfile) + system_text(errno));
    // Owner-only whatever the umask.
    if (::fchmod(fd.get(), 0600) != 0) {
        // Saved first, as close and unlink may overwrite errno.
        const int error = errno;
        fd.close();
        ::unlink(temporary.c_str());
        return common::fail(std::string(kCouldNotSaveProfile) + system_text(error));
    }
    // Takes the error as an argument, so errno is read before the cleanup can change it.
    const auto failed = [&](int error) {
        fd.close();
        ::unlink(temporary.c_str());
        return common::fail(std::string(kCouldNotSaveProfile) + system_text(error));
    };
    std::size_t written = 0;
    // write may accept only part of the bytes, so the loop continues from where it stopped and
    // repeats a call interrupted by a signal. A result of zero becomes EIO instead of an endless
    // loop.
    while (written < bytes.size()) {
        const ssize_t got = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return failed(errno);
        }
        if (got == 0)
            return failed(EIO);
        written += static_cast<std::size_t>(got);
    }
    // Flushed before the rename, so that after a power loss the final name does not point at
    // content that never reached the disk.
    if (::fsync(fd.get()) != 0)
        return failed(errno);
    // Closed before the rename, so that a failing close leaves the target untouched.
    if (fd.close() != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return common::fail(std::string(kCouldNotSaveProfile) + system_text(error));
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return common::fail(std::string(kCouldNotSaveProfile) + system_text(error));
    }
    // The folder's entry flushed too, so that the rename survives a power loss; a failure here is
    // ignored (the file itself is whole).
    const Descriptor folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.is_open())
        ::fsync(folder.get());
    return {};
}

// Reads a regular file of at most cap bytes; a longer one fails and is not cut short. The type is
// checked on the open descriptor, so it describes the very file that is read.
common::Result<std::string> read_profile_file(const fs::path& path, std::size_t cap) {
    // Not blocking at open: a FIFO without a writer must not hold the caller.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.is_open())
        return common::fail(system_text(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return common::fail(system_text(errno));
    if (!S_ISREG(info.st_mode))
        return common::fail(std::string(kNotRegularFile));
    // One byte over the cap tells a file that just fits from one too long. With cap 10, a file of
    // 10 bytes ends with filled at 10 and passes, while one of 12 stops at 11 and fails.
    const std::size_t limit = cap + 1;
    // The extra byte on the file's size lets the read that finds the end happen without growing
    // the buffer.
    std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(
                          static_cast<std::uint64_t>(info.st_size) + 1, limit)),
                      '\0');
    std::size_t filled = 0;
    while (filled < limit) {
        // Reached when the file yields more than its reported size: a reported size of 0 gives a
        // buffer of 1 byte, which then grows to 4096 or to the limit if that is smaller.
        if (filled == bytes.size())
            bytes.resize(std::min(std::max<std::size_t>(bytes.size() * 2, 4096), limit));
        const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return common::fail(system_text(errno));
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > cap)
        return common::fail(std::string(kFileExceedsLimit));
    // Cuts off the unused zero bytes, which would otherwise be returned as content and change the
    // hash.
    bytes.resize(filled);
    return bytes;
}

common::Result<std::string> load_cached_tool_export(const fs::path& root,
                                                    std::string_view account_key,
                                                    std::string_view digest) {
    // Checked before the digest becomes part of a path.
    if (!is_hex64(digest))
        return common::fail(std::string(kInvalidExportDigest));
    auto bytes =
        read_profile_file(snapshot_path(root, account_key, digest, kExportSuffix), kSnapshotCap);
    if (!bytes)
        return bytes;
    // A snapshot that was damaged or replaced on disk no longer matches its name and is refused.
    if (sha256_hex(*bytes) != digest)
        return common::fail(std::string(kExportDigestMismatch));
    return bytes;
}

namespace {

bool is_lower_hex64(std::string_view text) {
    if (text.size() != 64)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// Whether the file at the path is a regular file whose bytes hash to the digest.
bool holds_digest(const fs::path& path, std::string_view digest) {
    struct stat info {};
    // lstat does not follow links, so a link never counts as the stored snapshot; keep_or_write
    // then saves, and the rename replaces the link itself.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const auto bytes = read_profile_file(path, kSnapshotCap);
    return bytes && sha256_hex(*bytes) == digest;
}

// A snapshot already present with the right content is left alone and keeps its modification time,
// so storing it again does not make it newer for pruning. A damaged one is written anew.
common::Result<void> keep_or_write(const fs::path& path, std::string_view digest,
                                   std::string_view bytes) {
    if (holds_digest(path, digest))
        return {};
    return save_profile_file(path, bytes);
}

// The stem is the digest without the suffix, as the manifests name it; the time decides the
// pruning order.
struct Candidate {
    fs::path path;
    std::string stem;
    fs::file_time_type written;
};

}  // namespace

// The whole text must be a known prefix and 64 lower-case hex digits, 72 characters for playfab-
// and 71 for device-. A valid key is therefore a single folder name without dots or slashes.
bool is_account_key(std::string_view text) {
    for (const std::string_view prefix :
         {std::string_view("playfab-"), std::string_view("device-")})
        if (text.starts_with(prefix))
            return is_lower_hex64(text.substr(prefix.size()));
    return false;
}

common::Result<void> store_profile_snapshot(const fs::path& root, const GameProfile& profile,
                                            std::string_view data_bytes,
                                            std::optional<std::string_view> export_bytes) {
    const std::string& key = profile.identity.account_key;
    // The export's digest is checked only when its bytes came along, since only then is it used in
    // a path here.
    if (!is_account_key(key) || !is_lower_hex64(profile.sha256) ||
        (profile.tool_export && export_bytes && !is_lower_hex64(profile.tool_export->sha256)))
        return common::fail(std::string(kInvalidCachePath));
    const fs::path accounts = root / std::string(kAccountsFolder);
    const fs::path account = accounts / key;
    // Saving a file restricts just its direct parent, so the folders above it are handled here,
    // from the root down.
    for (const fs::path& folder : {root, accounts, account})
        if (auto restricted = restrict_profile_cache_acl(folder); !restricted)
            return restricted;

    if (profile.source != "tool_export") {
        if (auto data = keep_or_write(snapshot_path(root, key, profile.sha256, kDataSuffix),
                                      profile.sha256, data_bytes);
            !data)
            return data;
    }
    if (export_bytes && profile.tool_export) {
        const std::string& digest = profile.tool_export->sha256;
        // Compared before writing, because load_cached_tool_export would refuse a file whose
        // content does not match its name.
        if (sha256_hex(*export_bytes) != digest)
            return common::fail(std::string(kExportDigestMismatch));
        if (auto written = keep_or_write(snapshot_path(root, key, digest, kExportSuffix), digest,
                                         *export_bytes);
            !written)
            return written;
    }

    Manifest manifest;
    manifest.device = profile.source_device;
    manifest.account_key = key;
    manifest.sha256 = profile.sha256;
    manifest.acquired_at = profile.acquired_at;
    manifest.tool_export = profile.tool_export;
    manifest.source = profile.source;
    // Written after the snapshots, so a failure while saving them leaves the device's previous
    // manifest in place.
    if (auto written = save_profile_file(manifest_path(root, profile.source_device),
                                         write_manifest_text(manifest));
        !written)
        return written;

    // Runs after the manifest is saved, so the digests just stored are among those protected. A
    // failure is only logged, because the profile itself is already stored.
    if (!prune_profile_snapshots(root, key))
        common::logger(kCacheLogTarget)->warn("Could not prune older Game Profile snapshots");
    return {};
}

common::Result<void> prune_profile_snapshots(const fs::path& root, std::string_view account_key) {
    // 1. The digests the account's manifests name. A manifest read whole that is too large or
    // that the reader refuses protects nothing (the loader refuses it too) and is passed over.
    std::set<std::string, std::less<>> referenced;
    std::error_code error;
    for (fs::directory_iterator it(root / std::string(kDevicesFolder), error), end;
         !error && it != end; it.increment(error)) {
        // Also passes over the .tmp files that an interrupted save can leave behind.
        if (it->path().extension() != ".json")
            continue;
        auto bytes = read_profile_file(it->path(), kManifestCap);
        if (!bytes) {
            // Other read errors stop the pruning before anything is deleted, since the unread
            // manifest might name a snapshot that would then be lost.
            if (bytes.error() == kFileExceedsLimit)
                continue;
            return common::fail(std::move(bytes).error());
        }
        const auto manifest = read_manifest_json(*bytes);
        if (!manifest || manifest->account_key != account_key)
            continue;
        referenced.insert(manifest->sha256);
        if (manifest->tool_export)
            referenced.insert(manifest->tool_export->sha256);
    }
    // An error ends the loop just as the last entry does, so it is checked here; an incomplete set
    // must not lead to deletions.
    if (error)
        return common::fail(error.message());

    // 2-4. The five newest of each kind, and every one a manifest names.
    const fs::path account = root / std::string(kAccountsFolder) / std::string(account_key);
    // Each kind is counted on its own, so many exports do not push out data snapshots.
    for (const std::string_view suffix : {kDataSuffix, kExportSuffix}) {
        std::vector<Candidate> candidates;
        for (fs::directory_iterator it(account, error), end; !error && it != end;
             it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (!common::is_valid_utf8(name) || !name.ends_with(suffix))
                continue;
            const std::string stem = name.substr(0, name.size() - suffix.size());
            // Files not named by a digest are left alone and do not count towards the number kept.
            if (!is_hex64(stem))
                continue;
            const auto written = it->last_write_time(error);
            if (error)
                return common::fail(error.message());
            candidates.push_back({it->path(), stem, written});
        }
        if (error)
            return common::fail(error.message());
        // Newest first; equal times fall back to the path, so the order does not depend on how the
        // folder was listed.
        std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            if (a.written != b.written)
                return a.written > b.written;
            return a.path > b.path;
        });
        // A named snapshot among the newest takes one of the kept places; an older one stays in
        // addition. With seven candidates, indexes 5 and 6 are looked at, and if a manifest names
        // 5, only 6 is deleted and six files remain.
        for (std::size_t i = kSnapshotsKept; i < candidates.size(); ++i) {
            if (referenced.contains(candidates[i].stem))
                continue;
            if (::unlink(candidates[i].path.c_str()) != 0)
                return common::fail(system_text(errno));
        }
    }
    return {};
}

}  // namespace corvane::game_profile

#include "game_profile/cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "common/random_id.hpp"
#include "game_profile/export/identity.hpp"

namespace corvane::game_profile {

namespace fs = std::filesystem;

namespace {

std::string system_text(int error) {
    return std::generic_category().message(error);
}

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
    std::vector<fs::path> missing;
    fs::path current = folder;
    while (!current.empty()) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) == 0)
            break;
        if (errno != ENOENT)
            return common::fail(std::string(kCouldNotCreateCache) + system_text(errno));
        missing.push_back(current);
        const fs::path parent = current.parent_path();
        if (parent == current)
            break;
        current = parent;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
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

bool is_hex64(std::string_view text) {
    if (text.size() != 64)
        return false;
    for (const char c : text)
        if (!is_hex_digit(c))
            return false;
    return true;
}

fs::path manifest_path(const fs::path& root, std::string_view serial) {
    return root / std::string(kDevicesFolder) / (sha256_hex(serial) + ".json");
}

fs::path snapshot_path(const fs::path& root, std::string_view account_key, std::string_view digest,
                       std::string_view suffix) {
    return root / std::string(kAccountsFolder) / std::string(account_key) /
           (std::string(digest) + std::string(suffix));
}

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
    if (info.st_uid != ::geteuid())
        return common::fail(std::string(kCouldNotRestrictCache) + std::string(kNotOwnedByUser));
    if (::fchmod(fd.get(), 0700) != 0)
        return common::fail(std::string(kCouldNotRestrictCache) + system_text(errno));
    return {};
}

common::Result<void> save_profile_file(const fs::path& path, std::string_view bytes) {
    const fs::path parent = path.parent_path();
    if (parent.empty() || !path.has_filename())
        return common::fail(std::string(kInvalidCachePath));
    if (auto restricted = restrict_profile_cache_acl(parent); !restricted)
        return restricted;
    const auto random = common::random_u64();
    if (!random)
        return common::fail(std::string(kCouldNotSaveProfile) + random.error());
    const fs::path temporary = parent / fmt::format(".profile-{}-{:016x}.tmp",
                                                    static_cast<long long>(::getpid()), *random);

    Descriptor fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.is_open())
        return common::fail(std::string(kCouldNotSaveProfile) + system_text(errno));
    // Owner-only whatever the umask.
    if (::fchmod(fd.get(), 0600) != 0) {
        const int error = errno;
        fd.close();
        ::unlink(temporary.c_str());
        return common::fail(std::string(kCouldNotSaveProfile) + system_text(error));
    }
    const auto failed = [&](int error) {
        fd.close();
        ::unlink(temporary.c_str());
        return common::fail(std::string(kCouldNotSaveProfile) + system_text(error));
    };
    std::size_t written = 0;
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
    const std::size_t limit = cap + 1;
    std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(
                          static_cast<std::uint64_t>(info.st_size) + 1, limit)),
                      '\0');
    std::size_t filled = 0;
    while (filled < limit) {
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
    bytes.resize(filled);
    return bytes;
}

common::Result<std::string> load_cached_tool_export(const fs::path& root,
                                                    std::string_view account_key,
                                                    std::string_view digest) {
    if (!is_hex64(digest))
        return common::fail(std::string(kInvalidExportDigest));
    auto bytes =
        read_profile_file(snapshot_path(root, account_key, digest, kExportSuffix), kSnapshotCap);
    if (!bytes)
        return bytes;
    if (sha256_hex(*bytes) != digest)
        return common::fail(std::string(kExportDigestMismatch));
    return bytes;
}

}  // namespace corvane::game_profile

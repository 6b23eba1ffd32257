#include "commands/backup_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "common/unicode.hpp"
#include "db/backup.hpp"

namespace corvane::commands {

namespace {

namespace fs = std::filesystem;

// Attempts at a fresh temporary name when one is taken (a stale file, a planted link).
constexpr int kTemporaryNameAttempts = 100;

std::atomic<std::uint64_t> next_temporary{0};

std::string system_text(int error) {
    return std::error_code(error, std::system_category()).message();
}

common::Result<void> write_failed(int error) {
    return common::fail("Could not write backup: " + system_text(error));
}

common::Result<void> write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return write_failed(errno);
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::string too_large(std::uint64_t size) {
    return fmt::format("Backup file is too large ({} MiB; the limit is 32 MiB)", size / 1'048'576);
}

common::Result<std::string> read_limited(const fs::path& path) {
    const auto read_failed = [](const std::string& why) {
        return common::fail("Could not read backup: " + why);
    };
    // Not blocking at open: a FIFO without a writer must not hold the task.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return read_failed(system_text(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return read_failed(system_text(errno));
    if (!S_ISREG(info.st_mode))
        return read_failed("not a regular file");
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > kBackupReadLimit)
        return common::fail(too_large(size));
    // A file that grows after the size check is still cut one byte past the limit.
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(std::min(size, kBackupReadLimit) + 1));
    std::size_t filled = 0;
    while (filled <= kBackupReadLimit) {
        if (filled == bytes.size())
            bytes.resize(std::min<std::size_t>(bytes.size() * 2, kBackupReadLimit + 1));
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return read_failed(system_text(errno));
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > kBackupReadLimit)
        return common::fail(too_large(filled));
    bytes.resize(filled);
    return bytes;
}

}  // namespace

std::string final_component_text(const fs::path& path, std::string_view fallback) {
    const fs::path name = path.filename();
    return name.empty() ? std::string(fallback) : common::utf8_lossy(name.string());
}

std::string path_text(const fs::path& path) {
    return common::utf8_lossy(path.string());
}

common::Result<void> write_backup_file(const fs::path& path, std::string_view text) {
    const std::string name = path.filename().empty() ? "backup.json" : path.filename().string();
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = path.parent_path() /
                    fmt::format(".{}.{}.{}.tmp", name, ::getpid(), next_temporary.fetch_add(1));
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && (errno != EEXIST || attempt + 1 >= kTemporaryNameAttempts))
            return write_failed(errno);
    }
    auto written = write_all(fd, text);
    if (::close(fd) != 0 && written)
        written = write_failed(errno);
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0)
        written = write_failed(errno);
    if (!written)
        ::unlink(temporary.c_str());
    return written;
}

common::Result<json::Value> import_backup_file(const fs::path& path, db::Database& database) {
    auto bytes = read_limited(path);
    if (!bytes)
        return common::fail(std::move(bytes).error());
    auto value = json::parse_json_value(*bytes);
    if (!value)
        return common::fail("Invalid backup file: " + value.error());
    return db::import_database_json(database, *value);
}

}  // namespace corvane::commands

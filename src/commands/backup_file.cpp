#include "commands/backup_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "common/atomic_file.hpp"
#include "common/unicode.hpp"
#include "db/backup.hpp"
#include "db/claims.hpp"

namespace corvane::commands {

namespace {

namespace fs = std::filesystem;

// A part of the text is closed once it holds this much.
constexpr std::size_t kBackupTextPart = 1'048'576;

std::string system_text(int error) {
    return std::error_code(error, std::system_category()).message();
}

std::string too_large(std::uint64_t size, std::uint64_t limit) {
    return fmt::format("Backup file is too large ({} bytes; the limit is {} bytes)", size, limit);
}

// Collects the text in parts; past the limit it only counts.
class TextParts {
public:
    explicit TextParts(std::uint64_t limit) : limit_(limit) { text_.parts.emplace_back(); }

    std::string& current() { return text_.parts.back(); }
    // After each piece: the part is closed when full, and everything dropped past the limit.
    void settle() {
        std::string& part = text_.parts.back();
        if (part.size() < kBackupTextPart)
            return;
        text_.size += part.size();
        text_.parts.emplace_back();
        // Past the limit the text is refused: nothing more is kept, only its size counted.
        if (text_.size > limit_)
            text_.parts.erase(text_.parts.begin(), text_.parts.end() - 1);
        else
            text_.parts.back().reserve(kBackupTextPart + 4096);
    }
    common::Result<BackupText> finish() {
        text_.size += text_.parts.back().size();
        if (text_.size > limit_)
            return common::fail(
                fmt::format("Backup is too large to export ({} bytes; an import reads at most {} "
                            "bytes)",
                            text_.size, limit_));
        return std::move(text_);
    }

private:
    std::uint64_t limit_;
    BackupText text_;
};

common::Result<std::string> read_limited(const fs::path& path, std::uint64_t limit) {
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
    if (size > limit)
        return common::fail(too_large(size, limit));
    // Room for the size found and one byte more, to see a file that grew after the size check;
    // such a file is still cut one byte past the limit.
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(size + 1));
    std::size_t filled = 0;
    while (filled <= limit) {
        if (filled == bytes.size())
            bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(
                std::max<std::uint64_t>(bytes.size() * 2, 4096), limit + 1)));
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
    if (filled > limit)
        return common::fail(too_large(filled, limit));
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

common::Result<BackupText> make_backup_text(db::Database& database, std::uint64_t limit) {
    // The object's text as the indented writer makes it: "claims" first, each claim two levels
    // down, then the other members in key order one level down.
    TextParts text(limit);
    text.current() += "{\n  \"claims\": [";
    bool any_claim = false;
    auto members = db::export_database_streamed(
        database, [&](const db::ClaimRecord& claim) -> common::Result<void> {
            std::string& out = text.current();
            out += any_claim ? ",\n    " : "\n    ";
            any_claim = true;
            json::append_pretty_text(out, db::claim_record_json(claim), 2);
            text.settle();
            return {};
        });
    if (!members)
        return common::fail(std::move(members).error());
    text.current() += any_claim ? "\n  ]" : "]";
    for (const auto& [key, value] : members->items()) {
        std::string& out = text.current();
        out += ",\n  ";
        json::append_pretty_text(out, json::Value(key), 1);
        out += ": ";
        json::append_pretty_text(out, value, 1);
        text.settle();
    }
    text.current() += "\n}";
    return text.finish();
}

common::Result<void> write_backup_file(const fs::path& path, const BackupText& text) {
    std::vector<std::string_view> parts(text.parts.begin(), text.parts.end());
    auto written = common::replace_file(path, parts, {".corvane-backup-", 0600, false});
    if (!written)
        return common::fail("Could not write backup: " + written.error());
    return {};
}

common::Result<void> write_backup_file(const fs::path& path, std::string_view text) {
    auto written = common::write_file_replacing(path, text);
    if (!written)
        return common::fail("Could not write backup: " + written.error());
    return {};
}

common::Result<json::Value> import_backup_file(const fs::path& path, db::Database& database,
                                               game_profile::GameProfileService& profiles,
                                               std::uint64_t limit) {
    auto bytes = read_limited(path, limit);
    if (!bytes)
        return common::fail(std::move(bytes).error());
    if (auto checked = json::check_json_text(*bytes); !checked)
        return common::fail("Invalid backup file: " + checked.error());
    auto imported = db::import_database_text(database, std::move(*bytes));
    if (imported)
        game_profile::reset_profile_device(profiles);
    return imported;
}

}  // namespace corvane::commands

/*
 * Replaces a file by writing a temporary neighbour and renaming it over the target. One error
 * variable carries the first failure through writing, flushing, closing and renaming; once it is
 * set, the later steps are skipped, except the close, which runs in any case. The target's name is
 * touched only by the final rename.
 */
#include "common/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/random_id.hpp"

namespace corvane::common {

namespace {

// Fresh random names tried when one is taken (a stale file, a planted link).
constexpr int kTemporaryNameAttempts = 100;

std::string system_text(int error) {
    return std::error_code(error, std::system_category()).message();
}

// Returns 0 or the errno of the failure. write() may accept only part of the bytes, so the loop
// drops what was taken and offers the rest.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            // A signal interrupted the call before any byte was written, so the same bytes are
            // tried again.
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

}  // namespace

Result<void> replace_file(const std::filesystem::path& path,
                          std::span<const std::string_view> parts, const ReplacementFile& how) {
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        const auto random = random_u64();
        if (!random)
            return fail(random.error());
        // The temporary shares the target's directory because rename() cannot move a file across
        // file systems.
        temporary =
            path.parent_path() / (std::string(how.temporary_prefix) + hex16(*random) + ".tmp");
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    how.mode);
        // Only a taken name is worth another try. Attempts count from 0, so the hundredth taken
        // name, at attempt 99, ends the loop with the system's text for EEXIST.
        if (fd < 0 && (errno != EEXIST || attempt + 1 >= kTemporaryNameAttempts))
            return fail(system_text(errno));
    }
    int error = 0;
    for (const auto part : parts) {
        if ((error = write_all(fd, part)) != 0)
            break;
    }
    // The flush must precede the rename, or a crash could leave the chosen name on contents that
    // never reached the disk.
    if (error == 0 && how.flush_to_disk && ::fsync(fd) != 0)
        error = errno;
    // Closing can report a delayed write error, but it must not hide an earlier one.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return fail(system_text(error));
    }
    return {};
}

Result<void> write_file_replacing(const std::filesystem::path& path, std::string_view text) {
    return replace_file(path, {&text, 1}, {".corvane-write-", 0600, true});
}

}  // namespace corvane::common

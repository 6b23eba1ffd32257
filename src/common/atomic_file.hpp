#pragma once
// Replacing a file the user chose in one step: the bytes go to a new file of our own beside it,
// which is then renamed onto the chosen name. Whatever stood there (a file, a link) is replaced,
// never written through, and a failed write leaves it as it was, with no partial file beside it.

#include <sys/types.h>

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace corvane::common {

struct ReplacementFile {
    // The temporary file's name is this, 16 random hex digits and ".tmp": short, so that any name
    // the file system accepts for the target leaves room for it.
    std::string_view temporary_prefix;
    mode_t mode = 0666;  // less the umask, as for any new file
    bool flush_to_disk = false;
};

// Writes the parts in order to the temporary file (created exclusively, never through a link) and
// renames it onto `path`; on failure the temporary file is removed and the error is the operating
// system's text.
Result<void> replace_file(const std::filesystem::path& path,
                          std::span<const std::string_view> parts, const ReplacementFile& how);

// The text through an owner-only (0600) temporary that is flushed to disk before the rename; the
// error is the operating system's text.
Result<void> write_file_replacing(const std::filesystem::path& path, std::string_view text);

}  // namespace corvane::common

/*
 * Builds a cache tree on disk for tests and reads it back as sorted text. Some writers go through
 * dir_ with the "game-profiles/" prefix and others through root_, but both reach the same tree.
 * The readers sort because directory iteration has no fixed order. A failed mkfifo, utimensat or
 * lstat aborts the process.
 */
#include "support/game_profile/cache_tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

namespace corvane::test {

namespace fs = std::filesystem;

// root_ is derived from dir_, so dir_ must stay declared before it in the class.
CacheTree::CacheTree() : root_(dir_ / "game-profiles") {
    fs::create_directories(root_);
}

fs::path CacheTree::write_manifest(std::string_view name, std::string_view text) const {
    return dir_.write("game-profiles/devices/" + std::string(name), text);
}

fs::path CacheTree::write_snapshot(std::string_view account, std::string_view name,
                                   std::string_view bytes, std::time_t mtime) const {
    const fs::path path = dir_.write(
        "game-profiles/accounts/" + std::string(account) + "/" + std::string(name), bytes);
    // Set after the write, which would otherwise leave the current time on the file.
    set_mtime(path, mtime);
    return path;
}

fs::path CacheTree::make_folder(std::string_view relative) const {
    const fs::path path = root_ / relative;
    fs::create_directories(path);
    dir_.write("game-profiles/" + std::string(relative) + "/inside", "x");
    return path;
}

fs::path CacheTree::make_fifo(std::string_view relative) const {
    const fs::path path = root_ / relative;
    // mkfifo does not create missing parent folders.
    fs::create_directories(path.parent_path());
    if (::mkfifo(path.c_str(), 0600) != 0)
        std::abort();
    return path;
}

void CacheTree::set_mtime(const fs::path& path, std::time_t mtime) const {
    // Access and write time both get whole seconds; a symlink is changed itself, not its target.
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        std::abort();
}

std::vector<std::string> CacheTree::listing() const {
    std::vector<std::string> lines;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0)
            std::abort();
        // A 5-byte file "devices/a" with mode 0600 and time 100 gives "devices/a 600 100 5".
        std::string line = fmt::format("{} {:o} {}", fs::relative(entry.path(), root_).string(),
                                       info.st_mode & 07777, info.st_mtim.tv_sec);
        if (S_ISREG(info.st_mode))
            line += fmt::format(" {}", info.st_size);
        lines.push_back(std::move(line));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> CacheTree::snapshots(std::string_view account) const {
    std::vector<std::string> names;
    const fs::path folder = root_ / "accounts" / account;
    // An account without a folder gives an empty list, where directory_iterator would throw.
    if (!fs::exists(folder))
        return names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace corvane::test

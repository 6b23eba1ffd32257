#pragma once
// A profile cache root in a fresh temporary folder, with writers for its entries (manifests,
// snapshot files of given bytes and write time, folders, FIFOs) and a listing of the tree.

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.hpp"

namespace corvane::test {

class CacheTree {
public:
    CacheTree();
    const std::filesystem::path& root() const { return root_; }

    // devices/<name> holding the text.
    std::filesystem::path write_manifest(std::string_view name, std::string_view text) const;
    // accounts/<account>/<name> holding the bytes, its write time set to `mtime` (Unix seconds).
    std::filesystem::path write_snapshot(std::string_view account, std::string_view name,
                                         std::string_view bytes, std::time_t mtime) const;
    // A folder (with one file in it) or a FIFO at the path under the root.
    std::filesystem::path make_folder(std::string_view relative) const;
    std::filesystem::path make_fifo(std::string_view relative) const;
    // Sets the write time of a path under the root.
    void set_mtime(const std::filesystem::path& path, std::time_t mtime) const;

    // Every entry under the root, one line each: "<relative path> <octal mode> <mtime seconds>"
    // (and the size for files), sorted.
    std::vector<std::string> listing() const;
    // The file names in accounts/<account>, sorted.
    std::vector<std::string> snapshots(std::string_view account) const;

private:
    TempDir dir_;
    std::filesystem::path root_;
};

}  // namespace corvane::test

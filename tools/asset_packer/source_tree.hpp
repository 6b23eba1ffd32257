#pragma once
// What goes into a table: the regular files below one folder, each under its key ("/img/dot.png"),
// plus the entries named on the command line; with every check that keeps anything else out.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace corvane::asset_packer {

struct SourceFile {
    std::string key;
    std::filesystem::path path;
    std::string bytes;
};

struct SourceTree {
    std::vector<SourceFile> files;    // in ascending byte order of key
    std::vector<std::string> hidden;  // keys of what was left out for a leading "."
};

struct NamedFile {
    std::string name;
    std::filesystem::path path;
};

// Every error is one line, "asset packer: ...", naming the file.
common::Result<SourceTree> collect_tree(const std::filesystem::path& folder,
                                        const std::vector<NamedFile>& extra_entries);

// True when one path component may become part of a key: UTF-8, no control character, no "\".
bool is_allowed_name(std::string_view name);

// Every "X.sha256" beside an X holds exactly the line "{sha256 of X}  X\n".
common::Result<void> check_pins(const SourceTree& tree);

std::string sha256_hex(std::string_view bytes);

common::Result<std::string> read_regular_file(const std::filesystem::path& path);

}  // namespace corvane::asset_packer

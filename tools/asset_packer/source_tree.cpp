/*
 * Turns a folder on disk into a sorted, in-memory list of files and verifies the checksum files
 * found among them. collect_tree walks the folder recursively, adds the extra entries under their
 * given keys, then sorts and refuses duplicates. check_pins works purely on the collected bytes,
 * so it runs on a finished tree and reads nothing from disk again. Failures come back as a
 * one-line message and end the work at the first problem.
 */
#include "asset_packer/source_tree.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <system_error>

#include "common/text.hpp"
#include "common/unicode.hpp"

namespace corvane::asset_packer {
namespace fs = std::filesystem;

namespace {

// Does not escape `subject`, so callers pass paths through printable first to keep the message on
// one line.
common::Unexpected<std::string> refuse(const std::string& subject, const std::string& what) {
    return common::fail("asset packer: " + subject + ": " + what);
}

// A path for a message on one line: control characters and broken UTF-8 shown as "?".
std::string printable(const fs::path& path) {
    std::string text = common::utf8_lossy(path.native());
    // The cast matters where char is signed: bytes of a multi-byte UTF-8 character would be
    // negative, compare below 0x20 and turn into "?".
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return text;
}

bool hidden_name(const fs::path& name) {
    return name.native().starts_with('.');
}

// Depth-first; the key grows with each level, so prefix "" gives "/img" and the next call
// "/img/dot.png". On failure `tree` keeps what was appended so far, and collect_tree drops it.
common::Result<void> walk(const fs::path& folder, const std::string& key_prefix, SourceTree& tree) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return refuse(printable(folder), ec.message());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return refuse(printable(folder), ec.message());
        const fs::path& path = it->path();
        std::string name = path.filename().native();
        std::string key = key_prefix + "/" + name;
        // Tested before the name and type checks: a hidden folder adds just its own key and is not
        // entered, and a hidden symlink is recorded rather than refused.
        if (hidden_name(name)) {
            tree.hidden.push_back(key);
            continue;
        }
        if (!is_allowed_name(name))
            return refuse(printable(path), "name not allowed");
        // symlink_status does not follow links, so a symlink falls to the last branch and is
        // refused. Following them could pull in files from outside the folder or loop forever.
        fs::file_status status = fs::symlink_status(path, ec);
        if (ec)
            return refuse(printable(path), ec.message());
        if (fs::is_directory(status)) {
            if (auto r = walk(path, key, tree); !r)
                return r;
        } else if (fs::is_regular_file(status)) {
            auto bytes = read_regular_file(path);
            if (!bytes)
                return common::fail(bytes.error());
            tree.files.push_back({key, path, std::move(*bytes)});
        } else {
            return refuse(printable(path), "not a regular file or folder");
        }
    }
    return {};
}

// True for an empty string as well; the caller checks the length.
bool is_lower_hex(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// Refusing the empty name is what rejects "/a//b" and "/a/" in collect_tree. A leading "." passes
// here, so callers test for it themselves.
bool is_allowed_name(std::string_view name) {
    return !name.empty() && common::is_valid_utf8(name) && !common::contains_control_char(name) &&
           name.find('\\') == std::string_view::npos && name.find('/') == std::string_view::npos;
}

common::Result<std::string> read_regular_file(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(path, ec)))
        return refuse(printable(path), "not a regular file or folder");
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Copying from an empty file sets the fail bit on `bytes`, not on `in`; testing `in` lets
    // empty files through as an empty string.
    if (!in || in.bad())
        return refuse(printable(path), "cannot be read");
    return bytes.str();
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return common::hex_lower(std::span<const std::uint8_t>(digest, length));
}

common::Result<SourceTree> collect_tree(const fs::path& folder,
                                        const std::vector<NamedFile>& extra_entries) {
    SourceTree tree;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec)))
        return refuse(printable(folder), "not a regular file or folder");
    if (auto r = walk(folder, "", tree); !r)
        return common::fail(r.error());
    // Checked before the extra entries are added, so they cannot make up for an empty folder.
    if (tree.files.empty())
        return common::fail("asset packer: " + printable(folder) + " holds no files");

    for (const NamedFile& extra : extra_entries) {
        bool well_formed = extra.name.starts_with('/') && extra.name.size() > 1;
        std::string_view rest = std::string_view(extra.name).substr(well_formed ? 1 : 0);
        // Checks the key one component at a time: "/a/b" yields "a" and "b". A leading "." is
        // refused here instead of being listed as hidden, which also rules out "..".
        for (std::size_t start = 0; well_formed;) {
            std::size_t slash = rest.find('/', start);
            std::string_view part =
                rest.substr(start, slash == rest.npos ? rest.npos : slash - start);
            well_formed = is_allowed_name(part) && !part.starts_with('.');
            if (slash == rest.npos)
                break;
            start = slash + 1;
        }
        if (!well_formed)
            return refuse(printable(extra.name), "name not allowed");
        auto bytes = read_regular_file(extra.path);
        if (!bytes)
            return common::fail(bytes.error());
        tree.files.push_back({extra.name, extra.path, std::move(*bytes)});
    }

    // Directory order is unspecified, so sorting makes the result repeatable; it also puts equal
    // keys side by side for the check below. "/img.png" comes before "/img/dot.png", since "." is
    // 0x2e and "/" is 0x2f.
    std::sort(tree.files.begin(), tree.files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.key < b.key; });
    for (std::size_t i = 1; i < tree.files.size(); ++i)
        if (tree.files[i].key == tree.files[i - 1].key)
            return common::fail("asset packer: " + printable(tree.files[i].key) + " given twice");
    std::sort(tree.hidden.begin(), tree.hidden.end());
    return tree;
}

common::Result<void> check_pins(const SourceTree& tree) {
    // Views and pointers into `tree`, valid because it is not changed during the call.
    std::map<std::string_view, const SourceFile*> by_key;
    for (const SourceFile& f : tree.files)
        by_key[f.key] = &f;
    constexpr std::string_view suffix = ".sha256";
    for (const SourceFile& pin : tree.files) {
        std::string_view key = pin.key;
        if (!key.ends_with(suffix) || key.size() == suffix.size() || key.ends_with("/.sha256"))
            continue;
        std::string_view pinned_key = key.substr(0, key.size() - suffix.size());
        std::string name(pinned_key.substr(pinned_key.rfind('/') + 1));
        std::string pin_path = printable(pin.path);
        // A hidden target is not in tree.files, so its pin is reported as missing too.
        auto target = by_key.find(pinned_key);
        if (target == by_key.end())
            return refuse(pin_path, name + " is missing");
        const std::string& line = pin.bytes;
        // For "/js/app.js.sha256" the name is "app.js" and the size must be 64 + 2 + 6 + 1 = 73.
        // The size test has to come first: the later compare calls throw if their offset lies past
        // the end. An exact size also refuses "\r\n" endings and second lines.
        bool well_formed = line.size() == 64 + 2 + name.size() + 1 &&
                           is_lower_hex(std::string_view(line).substr(0, 64)) &&
                           line.compare(64, 2, "  ") == 0 &&
                           line.compare(66, name.size(), name) == 0 && line.back() == '\n';
        if (!well_formed)
            return refuse(pin_path, "not a checksum line for " + name);
        std::string actual = sha256_hex(target->second->bytes);
        std::string pinned = line.substr(0, 64);
        if (actual != pinned)
            return refuse(pin_path,
                          "SHA-256 of " + name + " is " + actual + ", the pin says " + pinned);
    }
    return {};
}

}  // namespace corvane::asset_packer

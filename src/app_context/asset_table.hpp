#pragma once
// The front-end compiled into the program: a read-only perfect hash table from a path
// ("/index.html") to the file's bytes as one raw Brotli stream. The build-time packer
// (tools/asset_packer) writes the tables; nothing of the front-end is read from disk at run time.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app_context/table_index.hpp"
#include "common/result.hpp"

namespace corvane::app_context {

struct AssetEntry {
    std::string_view key;
    const std::uint8_t* stored = nullptr;  // the raw Brotli stream, in read-only data
    std::size_t stored_size = 0;
    std::uint64_t size = 0;  // decompressed

    std::span<const std::uint8_t> stored_bytes() const { return {stored, stored_size}; }
};

enum class ScriptHashKind { script, style };

// A hash source text of the form "'sha256-" + 44 base64 characters + "'".
struct ScriptHash {
    ScriptHashKind kind = ScriptHashKind::script;
    std::string_view source;
};

// One page's own inline-script hashes.
struct PageHashEntry {
    std::string_view key;
    std::span<const ScriptHash> hashes;
};

// A script the shell injects into the page, carried uncompressed (the page cannot fetch it).
struct PageScript {
    std::string_view name;
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;

    std::string_view text() const { return {reinterpret_cast<const char*>(bytes), size}; }
};

struct AssetTable {
    std::uint64_t table_key = 0;
    std::span<const DisplacementPair> pairs;
    std::span<const AssetEntry> entries;
    // Hashes added to every served page's script-src.
    std::span<const ScriptHash> global_script_hashes;
    // Same table key and lookup rule as the assets, one entry per .html key.
    std::span<const DisplacementPair> page_pairs;
    std::span<const PageHashEntry> page_entries;
    std::span<const PageScript> page_scripts;
};

// The entry stored under exactly this path (byte for byte), or null. One hash, one comparison,
// no allocation.
const AssetEntry* find_asset(const AssetTable& table, std::string_view path);

// The entry's file bytes; "asset {key} is damaged" when the stream is not one whole Brotli stream
// of exactly the recorded size.
common::Result<std::string> read_asset(const AssetEntry& entry);

// The page's own script hashes, or null for a path that is not an .html key of the table.
const std::span<const ScriptHash>* find_page_hashes(const AssetTable& table, std::string_view path);

}  // namespace corvane::app_context

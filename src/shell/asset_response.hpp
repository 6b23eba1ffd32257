#pragma once
// The answer to one request for a front-end file, the same on the scheme road
// (corvane://localhost/{key}) and on the http road: status, headers and body from the context's
// asset table.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_context/app_context.hpp"

namespace corvane::shell {

// Entries bigger than this, decompressed, are decompressed off the window's thread.
inline constexpr std::uint64_t kInlineDecompressBytes = std::uint64_t{1} << 20;

// Percent escapes decoded once; nothing for a bad escape or a NUL (raw or decoded).
std::optional<std::string> percent_decode(std::string_view text);

// The asset a URL path names (the path as sent: percent-decoded once here, the query cut), or
// null: unknown key, a bad escape, a NUL.
const app_context::AssetEntry* find_requested_asset(const app_context::AssetTable& table,
                                                    std::string_view url_path);

// "text/html; charset=utf-8", "image/png", ... by the key's extension;
// "application/octet-stream" for anything unknown.
std::string content_type_for(std::string_view key);

struct AssetResponse {
    int status = 404;
    std::vector<std::pair<std::string, std::string>> headers;  // Content-Type first
    std::string body;
    bool body_is_brotli = false;  // the stored bytes, for `Content-Encoding: br`
};

// 200 with the file (the stored Brotli stream itself when `send_brotli`), Content-Type,
// `X-Content-Type-Options: nosniff`, and on .html the page's Content-Security-Policy for the IPC
// port; 500 when the entry is damaged.
AssetResponse answer_asset(const app_context::AppContext& context,
                           const app_context::AssetEntry& entry, std::uint16_t ipc_port,
                           bool send_brotli);

// The 404 answer (text/plain, nosniff).
AssetResponse not_found_response();

}  // namespace corvane::shell

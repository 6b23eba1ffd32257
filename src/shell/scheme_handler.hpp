#pragma once
// The page's own origin, corvane://localhost/: every request is answered from the context's asset
// table (the same answers as the http road), never from disk.

#include <cstdint>
#include <string_view>

#include <webkit2/webkit2.h>

#include "app_context/app_context.hpp"
#include "shell/asset_response.hpp"

namespace corvane::shell {

inline constexpr const char* kPageScheme = "corvane";

// The answer to one request URI: 404 for another host (a port included), an unknown key or a NUL;
// `entry_to_decompress` is set instead when the file is big enough to be decompressed off the
// window's thread.
struct SchemeLookup {
    AssetResponse response;
    const app_context::AssetEntry* entry_to_decompress = nullptr;
};
SchemeLookup look_up_page_request(const app_context::AppContext& context, std::string_view uri,
                                  std::uint16_t ipc_port);

// Registers the scheme on `web_context` (secure, so the page is a secure context) answering from
// `context`, which must outlive the web context.
void register_page_scheme(WebKitWebContext* web_context, const app_context::AppContext& context,
                          std::uint16_t ipc_port);

}  // namespace corvane::shell

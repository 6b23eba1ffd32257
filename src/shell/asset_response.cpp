/*
 * Turns a requested URL path into an asset entry, and an entry into a complete answer.
 * find_requested_asset comes first; its entry goes to answer_asset, while not_found_response suits
 * a null result. The asset table and the context are only read, and an answer owns its headers and
 * body, so nothing is kept between requests.
 */
#include "shell/asset_response.hpp"

#include <array>
#include <optional>
#include <vector>

namespace corvane::shell {
namespace {

// Gives 0 to 15 for a hex digit in either case, and -1 for other characters, which percent_decode
// takes as a bad escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

struct TypeByExtension {
    std::string_view extension;
    std::string_view type;
};

// The order is free, since each extension starts with its only dot: "a.mjs" does not end with
// ".js". Keep the array size equal to the number of rows, because a spare row would have an empty
// extension, which matches any non-empty name.
constexpr std::array<TypeByExtension, 19> kTypes = {{
    {".html", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".json", "application/json; charset=utf-8"},
    {".map", "application/json; charset=utf-8"},
    {".txt", "text/plain; charset=utf-8"},
    {".md", "text/markdown; charset=utf-8"},
    {".sha256", "text/plain; charset=utf-8"},
    {".svg", "image/svg+xml; charset=utf-8"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".wasm", "application/wasm"},
}};

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: "%4" has size 2 and is refused as 0 + 2 >= 2,
            // while "%41" has size 3 and passes.
            if (i + 2 >= text.size())
                return std::nullopt;
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            // "%2F" gives 2 * 16 + 15 = 47, a slash. The digits are then skipped and the result is
            // not decoded again, so "%2541" becomes "%41".
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        // Tested after the decoding, so one check catches a raw NUL and "%00" alike.
        if (c == '\0')
            return std::nullopt;
        out.push_back(c);
    }
    return out;
}

const app_context::AssetEntry* find_requested_asset(const app_context::AssetTable& table,
                                                    std::string_view url_path) {
    // Cut before decoding, so an escaped "%3F" stays in the key as a question mark. Without a
    // query or fragment the whole path is kept.
    std::string_view path = url_path.substr(0, url_path.find_first_of("?#"));
    std::optional<std::string> key = percent_decode(path);
    if (!key || key->empty() || key->front() != '/')
        return nullptr;
    return app_context::find_asset(table, *key);
}

std::string content_type_for(std::string_view key) {
    const std::size_t slash = key.rfind('/');
    // The file's own name: a name that is only an extension (".js") has none.
    const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    for (const TypeByExtension& entry : kTypes) {
        // The comparison is case-sensitive: "logo.PNG" gets the fallback type.
        if (name.size() > entry.extension.size() && name.ends_with(entry.extension))
            return std::string(entry.type);
    }
    return "application/octet-stream";
}

AssetResponse answer_asset(const app_context::AppContext& context,
                           const app_context::AssetEntry& entry, std::uint16_t ipc_port,
                           bool send_brotli) {
    AssetResponse response;
    // The stored bytes are copied without decompression. The flag leaves it to the caller to
    // announce the encoding, as no such header is added here.
    if (send_brotli) {
        response.body.assign(reinterpret_cast<const char*>(entry.stored), entry.stored_size);
        response.body_is_brotli = true;
    } else {
        auto bytes = app_context::read_asset(entry);
        // Returns before the file's own type and policy are added, so the error text is not
        // labelled as the asset.
        if (!bytes) {
            response.status = 500;
            response.headers = {{"Content-Type", "text/plain; charset=utf-8"},
                                {"X-Content-Type-Options", "nosniff"}};
            response.body = "The file is damaged";
            return response;
        }
        response.body = std::move(*bytes);
    }
    response.status = 200;
    response.headers.emplace_back("Content-Type", content_type_for(entry.key));
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    if (entry.key.ends_with(".html") && context.assets != nullptr) {
        // These are views, not copies, so the hashes they point to must outlive the policy calls
        // below.
        std::vector<std::string_view> hashes;
        for (const app_context::ScriptHash& hash : context.assets->global_script_hashes)
            if (hash.kind == app_context::ScriptHashKind::script)
                hashes.push_back(hash.source);
        // The page's own script hashes follow the global ones; hashes of another kind are left out
        // of both.
        if (const auto* page = app_context::find_page_hashes(*context.assets, entry.key))
            for (const app_context::ScriptHash& hash : *page)
                if (hash.kind == app_context::ScriptHashKind::script)
                    hashes.push_back(hash.source);
        auto policy = app_context::content_security_policy(ipc_port, hashes);
        // A malformed hash is a build fault; the page then goes out with no script hash at all
        // rather than without a policy.
        if (!policy)
            policy = app_context::content_security_policy(ipc_port, {});
        response.headers.emplace_back("Content-Security-Policy", *policy);
    }
    return response;
}

AssetResponse not_found_response() {
    AssetResponse response;
    response.status = 404;
    response.headers = {{"Content-Type", "text/plain; charset=utf-8"},
                        {"X-Content-Type-Options", "nosniff"}};
    response.body = "Not found";
    return response;
}

}  // namespace corvane::shell

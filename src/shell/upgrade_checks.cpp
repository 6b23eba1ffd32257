/*
 * Pure checks on HTTP request headers: whether a host matches, whether a connection upgrade is
 * refused and why, and whether a client takes brotli. The last two split comma-separated header
 * values with the same tokenizer, whose results are views into the caller's text, so that text
 * must outlive them.
 */
#include "shell/upgrade_checks.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common/unicode.hpp"
#include "shell/ipc_server.hpp"

namespace corvane::shell {
namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The size test comes first because std::equal reads as many characters from b as a has. Only A to
// Z are folded, whatever the locale.
bool ascii_iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

}  // namespace

bool host_allowed(std::string_view host, std::uint16_t port) {
    return host == fmt::format("127.0.0.1:{}", port);
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    // Collects the differing bits of all pairs without leaving early, so the time does not tell
    // where the first mismatch is. 'a' ^ 'c' is 2, and no later pair can clear that bit again.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Joins repeated headers into one list in order and drops empty items: "a, b" and ",c " give a, b
// and c.
std::vector<std::string_view> header_tokens(const std::vector<std::string_view>& values) {
    std::vector<std::string_view> tokens;
    for (std::string_view value : values) {
        while (!value.empty()) {
            std::size_t comma = value.find(',');
            std::string_view token = trim(value.substr(0, comma));
            if (!token.empty())
                tokens.push_back(token);
            if (comma == std::string_view::npos)
                break;
            value.remove_prefix(comma + 1);
        }
    }
    return tokens;
}

// Gives the reason for a refusal, or nullopt when the upgrade may go on. The origin is compared
// exactly, and a missing one is refused too.
std::optional<std::string> upgrade_refusal(std::optional<std::string_view> origin,
                                           const std::vector<std::string>& allowed_origins,
                                           const std::vector<std::string_view>& protocol_headers,
                                           std::string_view secret) {
    if (!origin ||
        std::find(allowed_origins.begin(), allowed_origins.end(), *origin) == allowed_origins.end())
        return fmt::format("Origin {} not allowed", common::debug_quote(origin.value_or("")));
    bool version = false;
    bool secret_ok = false;
    const std::string_view prefix = kIpcSecretProtocolPrefix;
    // Version and secret may come in any order and in separate headers; unknown tokens are
    // skipped.
    for (std::string_view token : header_tokens(protocol_headers)) {
        if (token == kIpcProtocol)
            version = true;
        else if (token.starts_with(prefix) &&
                 constant_time_equal(token.substr(prefix.size()), secret))
            secret_ok = true;
    }
    // One text for both cases, so the answer does not reveal which part was lacking.
    if (!version || !secret_ok)
        return std::string("missing or wrong secret");
    return std::nullopt;
}

// The first "br" item decides, and a "*" item does not count as one. "gzip, br;q=0.5" gives true,
// since the 5 is neither zero nor dot; "br;q=0;x=1" gives false, since the first other character
// is the semicolon itself.
bool accepts_brotli(std::string_view accept_encoding) {
    for (std::string_view token : header_tokens({accept_encoding})) {
        std::size_t semicolon = token.find(';');
        if (!ascii_iequal(trim(token.substr(0, semicolon)), "br"))
            continue;
        if (semicolon == std::string_view::npos)
            return true;
        std::string_view params = token.substr(semicolon + 1);
        std::size_t q = params.find("q=");
        if (q == std::string_view::npos)
            return true;
        std::string_view value = trim(params.substr(q + 2));
        // q=0, q=0.0, q=0.000: refused; anything else offers it.
        return value.find_first_not_of("0.") != std::string_view::npos &&
               value.find_first_not_of("0.") < value.find(';');
    }
    return false;
}

}  // namespace corvane::shell

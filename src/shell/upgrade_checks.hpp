#pragma once
// The checks every request to the loopback listener passes before anything else happens: the Host
// it names, the page Origin an upgrade comes from, and the launch secret among the offered
// WebSocket subprotocols. Pure functions of the header texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::shell {

// True when `host` is exactly "127.0.0.1:{port}" (DNS rebinding and other ports refused).
bool host_allowed(std::string_view host, std::uint16_t port);

// Why an upgrade is refused, as "Refused an IPC connection: {reason}" gives it, or nothing.
// `origin` absent when the request had none; `protocol_headers` every Sec-WebSocket-Protocol
// value as sent.
std::optional<std::string> upgrade_refusal(std::optional<std::string_view> origin,
                                           const std::vector<std::string>& allowed_origins,
                                           const std::vector<std::string_view>& protocol_headers,
                                           std::string_view secret);

// Equal length and bytes, in time that depends only on the length.
bool constant_time_equal(std::string_view a, std::string_view b);

// The tokens of comma-separated header values, white space trimmed, empty ones dropped.
std::vector<std::string_view> header_tokens(const std::vector<std::string_view>& values);

// True when Accept-Encoding offers "br" with a q-value above 0.
bool accepts_brotli(std::string_view accept_encoding);

}  // namespace corvane::shell

// The header texts of a request to the loopback listener, as a hostile local process may send
// them: the first two bytes are the port, then lines of Host, Origin ("-" for none),
// Accept-Encoding and any number of Sec-WebSocket-Protocol values. Only the exact Host and the
// secret among the protocols let anything through.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/upgrade_checks.hpp"

namespace {

constexpr std::string_view kSecret =
    "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::shell;
    if (size < 2)
        return 0;
    const auto port = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
    const auto lines =
        lines_of(std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2));
    const std::string_view host = lines.size() > 0 ? lines[0] : std::string_view();
    if (host_allowed(host, port) && host != "127.0.0.1:" + std::to_string(port))
        std::abort();

    std::optional<std::string_view> origin;
    if (lines.size() > 1 && lines[1] != "-")
        origin = lines[1];
    if (lines.size() > 2)
        (void)accepts_brotli(lines[2]);
    const std::vector<std::string_view> protocols(
        lines.size() > 3 ? lines.begin() + 3 : lines.end(), lines.end());
    for (const auto token : header_tokens(protocols)) {
        if (token.empty() || token.front() == ' ' || token.back() == ' ' || token.front() == '\t' ||
            token.back() == '\t')
            std::abort();
    }
    const std::vector<std::string> allowed = {"corvane://localhost", "http://127.0.0.1:8080"};
    const auto refusal = upgrade_refusal(origin, allowed, protocols, kSecret);
    if (!refusal) {
        // Granted: an allowed Origin, and both protocols offered.
        bool secret_offered = false;
        for (const auto token : header_tokens(protocols))
            secret_offered = secret_offered || token == "corvane.secret." + std::string(kSecret);
        if (!origin || (*origin != allowed[0] && *origin != allowed[1]) || !secret_offered)
            std::abort();
    }
    (void)constant_time_equal(host, kSecret);
    return 0;
}

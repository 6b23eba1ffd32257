#pragma once
// page_api.js is a template: its one placeholder takes the launch values (port, secret, allowed
// origins, argument cap) as a JSON object, so they live in the script's closure only.
//
// In detail: The page API (src/shell/page_api.js, packed as the asset table's one injected script
// "page_api") is a template: the shell writes the launch values (port, secret, origins, cap) into
// its one placeholder and injects it at document start into the top frame; it installs corvaneShell
// ({invoke, Channel, listen}) and corvaneBridge ({invoke}) only on an allowed origin, queues calls
// until the socket opens, rejects the sent ones with "Lost the connection to Corvane" when it
// drops, reconnects (250 ms doubling to 5 s) and registers every listener again. The http road
// (ShellConfig::http_assets, on only in shell_test_server) serves the same answers as the scheme
// road (shell/asset_response.hpp).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace corvane::shell {

inline constexpr std::string_view kPageApiScriptName = "page_api";
inline constexpr std::string_view kLaunchPlaceholder = "__CORVANE_LAUNCH__";

struct LaunchValues {
    std::uint16_t port = 0;
    std::string secret;
    std::vector<std::string> origins;
    std::uint64_t max_argument_bytes = 0;
};

// The template with the placeholder replaced; "the page API template has no launch placeholder"
// unless it occurs exactly once.
common::Result<std::string> fill_page_api(std::string_view template_text,
                                          const LaunchValues& values);

}  // namespace corvane::shell

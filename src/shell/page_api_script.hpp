#pragma once
// page_api.js is a template: its one placeholder takes the launch values (port, secret, allowed
// origins, argument cap) as a JSON object, so they live in the script's closure only.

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

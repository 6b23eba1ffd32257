/*
 * Puts the launch values into the page script as a JSON object, which JavaScript reads as a
 * literal.
 */
#include "shell/page_api_script.hpp"

#include <nlohmann/json.hpp>

#include "json/value.hpp"

namespace corvane::shell {

common::Result<std::string> fill_page_api(std::string_view template_text,
                                          const LaunchValues& values) {
    std::size_t at = template_text.find(kLaunchPlaceholder);
    if (at == std::string_view::npos ||
        template_text.find(kLaunchPlaceholder, at + 1) != std::string_view::npos)
        return common::fail("the page API template has no launch placeholder");
    nlohmann::json launch = nlohmann::json::object();
    launch["port"] = values.port;
    launch["secret"] = values.secret;
    launch["origins"] = values.origins;
    launch["maxArgumentBytes"] = values.max_argument_bytes;
    std::string out(template_text.substr(0, at));
    out += json::to_compact_text(launch);
    out += template_text.substr(at + kLaunchPlaceholder.size());
    return out;
}

}  // namespace corvane::shell

/*
 * Picks components and error marks out of text the device printed and works out the unlock
 * gesture. Both component readers take the first matching line, but launch_component may return
 * nothing, while gles_launch_component ends in a fixed activity name.
 */
#include "adb/app_control_parse.hpp"

#include "common/text.hpp"
#include "common/text_case.hpp"
#include "common/unicode.hpp"

namespace corvane::adb {

std::optional<std::string> launch_component(std::string_view resolve_output) {
    for (const auto line : common::split_lines(resolve_output)) {
        const std::string_view trimmed = common::trim_white_space(line);
        if (trimmed.find('/') != std::string_view::npos && !trimmed.starts_with("priority"))
            return std::string(trimmed);
    }
    return std::nullopt;
}

std::string gles_launch_component(std::string_view resolve_output, std::string_view package) {
    // The slash is part of the prefix so that package "a.b" does not accept a line such as
    // "a.bc/Main".
    const std::string prefix = std::string(package) + "/";
    for (const auto line : common::split_lines(resolve_output)) {
        const std::string_view trimmed = common::trim_white_space(line);
        if (trimmed.starts_with(prefix))
            return std::string(trimmed);
    }
    return prefix + "com.unity3d.player.UnityPlayerActivity";
}

bool run_reports_error(std::string_view stdout_text, std::string_view stderr_text) {
    // Only ASCII letters lower-case to the letters of "error", so ASCII lower-casing is enough.
    return common::ascii_lower(stdout_text).find("error") != std::string::npos ||
           common::ascii_lower(stderr_text).find("error") != std::string::npos;
}

UnlockSwipe unlock_swipe(std::int32_t width, std::int32_t height) {
    const double h = static_cast<double>(height);
    // A 1080 x 2400 display gives x 540 and a swipe from y 1920 to y 480; fractions are cut off.
    return UnlockSwipe{width / 2, static_cast<std::int32_t>(0.8 * h),
                       static_cast<std::int32_t>(0.2 * h)};
}

}  // namespace corvane::adb

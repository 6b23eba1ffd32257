#pragma once
// Readers of the outputs that app control judges: the launcher component that resolve-activity
// prints, whether a run reports an error, and where the unlock swipe goes. Pure functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::adb {

// The component for "am start -n": the first line of resolve-activity's output that, trimmed,
// holds a "/" and does not begin with "priority" (the line of its match flags).
std::optional<std::string> launch_component(std::string_view resolve_output);

// The component for the OpenGL ES launch: the first trimmed line that begins with "{package}/",
// else the game engine's standard activity "{package}/com.unity3d.player.UnityPlayerActivity".
std::string gles_launch_component(std::string_view resolve_output, std::string_view package);

// True when standard output or standard error, lower-cased, holds "error". Both streams count:
// some devices' am writes "Error: ..." to standard error and still exits 0.
bool run_reports_error(std::string_view stdout_text, std::string_view stderr_text);

// The unlock gesture: up the middle of the display from 80 % to 20 % of its height.
struct UnlockSwipe {
    std::int32_t x = 0;
    std::int32_t y_from = 0;
    std::int32_t y_to = 0;
};

UnlockSwipe unlock_swipe(std::int32_t width, std::int32_t height);

}  // namespace corvane::adb

#pragma once
// The scenario's "device": one simulated device with screens to capture, taps that move between
// them, swipes that scroll between them, and the other answers a device gives (see README.md).

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pattern.hpp"
#include "stream_scenario.hpp"

namespace fake_adb {

inline constexpr const char* default_device_serial = "SIM123";
inline constexpr const char* default_foreground_package = "com.TechTreeGames.TheTower";

struct DeviceScreen {
    std::filesystem::path png;              // served for "screencap -p"
    std::filesystem::path raw;              // what "screencap | gzip -1" prints
    std::optional<std::string> foreground;  // the package in front; none: the device's
    std::optional<long long> width;         // what "wm size" prints while it shows
    std::optional<long long> height;
    // The snapshot helper's XML while it shows; none: the helper and "uiautomator dump" fail.
    std::optional<std::filesystem::path> hierarchy;
    std::string stack_list;  // what "am stack list" prints while it shows
};

// The game on the device: its process, its launcher activity and the screens its start and stop
// lead to.
struct DeviceApp {
    std::string package;  // none given: the device's foreground
    std::string activity = "com.unity3d.player.UnityPlayerActivity";
    long long pid = 4242;
    std::optional<std::string> launch_screen;  // shown once a start left the game running
    std::optional<std::string> home_screen;    // shown once the game stopped or crashed
};

// How the device answers a start of the game and a request to dismiss its lock screen.
inline constexpr const char* launch_modes[] = {"runs", "crashes", "fails"};
inline constexpr const char* keyguard_modes[] = {"dismisses", "needs_swipe", "stays"};

// A tap inside `rect` while `on` shows (none: on every screen) makes `to` the current screen.
struct TapRule {
    std::optional<std::string> on;
    long long x = 0;
    long long y = 0;
    long long width = 1;
    long long height = 1;
    std::string to;

    bool applies(const std::optional<std::string>& screen, long long px, long long py) const;
};

// "up": the end row above the start row; "down": below it; "left": the end column left of the
// start column; "right": right of it. A swipe whose larger movement is across is a left or right
// drag, any other an up or down one.
enum class Drag { up, down, left, right };

// A swipe that starts inside the rule's rect while its `on` shows and drags the given way makes
// its `to` the current screen.
struct SwipeRule {
    TapRule start;
    Drag drag = Drag::up;

    bool applies(const std::optional<std::string>& screen, long long x1, long long y1, long long x2,
                 long long y2) const;
};

inline constexpr const char* drag_directions[] = {"up", "down", "left", "right"};

// A call the device answers whose arguments (after "-s SERIAL") match `argv` while `on` shows
// (none: on every screen) makes `to` the current screen once it is answered.
struct CommandRule {
    std::optional<std::string> on;
    ArgvPattern argv;
    std::string to;
};

struct DeviceScenario {
    std::string serial = default_device_serial;
    std::string foreground = default_foreground_package;
    bool raw_capture_fails = false;
    std::optional<std::string> start;  // none: no screen to capture
    std::map<std::string, DeviceScreen> screens;
    std::vector<TapRule> taps;
    std::vector<SwipeRule> swipes;
    std::vector<CommandRule> commands;
    std::optional<StreamScenario> stream;  // none: no stream server on the device
    DeviceApp app;
    std::optional<std::string> lock_screen;  // captured while locked; none: the current screen
    double uptime = 3600.0;                  // seconds, as /proc/uptime prints them
    // The start values of the state's members of the same names.
    bool running = true;
    bool locked = false;
    std::string launch = "runs";
    std::string keyguard = "dismisses";
};

// Checks every name, rect and file (the PNG signature, the gzip magic) now, so that a bad
// scenario fails its first call, whatever the call; throws ScenarioError naming the problem.
DeviceScenario parse_device(const nlohmann::json& value, const std::filesystem::path& dir);

}  // namespace fake_adb

/*
 * Turns the JSON "device" object of a scenario into a DeviceScenario and decides whether a tap or
 * swipe matches a rule. parse_device is the entry point; it hands nested objects to the parse_
 * helpers, which pass down a `where` path so that an error names the exact member, such as
 * "device.taps[1].rect". Shape errors, unknown keys and references to undeclared screens end the
 * parse with a ScenarioError. The applies methods work later on the parsed rules and rely on the
 * limits that parsing enforced, above all that a rectangle has positive sides.
 */
#include "device_scenario.hpp"

#include <fstream>
#include <string_view>

#include "bytes.hpp"
#include "scenario_error.hpp"

namespace fake_adb {

namespace {

// The view's length is counted up to the first zero byte. This signature has none, so all 8 bytes
// are compared; a magic containing a zero would be cut short.
constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";
constexpr std::string_view gzip_magic = "\x1f\x8b";

// Stops at the first key outside `keys`, so a misspelled optional member fails instead of being
// silently ignored. It doesn't notice missing keys; callers test for those themselves, and run
// expect_object on `value` beforehand.
void check_only_keys(const nlohmann::json& value, std::initializer_list<std::string_view> keys,
                     const std::string& where) {
    for (const auto& [key, member] : value.items()) {
        bool known = false;
        for (const auto k : keys)
            known = known || key == k;
        if (!known)
            throw ScenarioError(where + ": unknown key \"" + key + "\"");
    }
}

// The file's first bytes must be `magic`; only they are read (screens are large).
std::filesystem::path checked_file(const nlohmann::json& screen, const char* key,
                                   const std::filesystem::path& dir, std::string_view magic,
                                   const std::string& what, const std::string& where) {
    const std::string member_where = where + "." + key;
    if (!screen.contains(key))
        throw ScenarioError(where + " needs \"" + key + "\"");
    // Relative names are resolved against `dir`; an absolute path replaces it, as operator/ does
    // for paths.
    const auto path = dir / expect_string(screen.at(key), member_where);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ScenarioError(member_where + ": cannot read " + path.string());
    std::string head(magic.size(), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // The count must be tested as well as the bytes, because a short file fills only part of
    // `head`: a 1-byte file gives a count of 1 against the 2 bytes of the gzip magic. `what`
    // completes the message after the path.
    if (static_cast<std::size_t>(in.gcount()) != head.size() || head != magic)
        throw ScenarioError(member_where + ": " + path.string() + " " + what);
    return path;
}

// "png" and "raw" are required and have their first bytes checked. The other members are optional,
// and an absent one leaves the DeviceScreen default in place.
DeviceScreen parse_screen(const nlohmann::json& value, const std::filesystem::path& dir,
                          const std::string& where) {
    expect_object(value, where);
    check_only_keys(
        value, {"png", "raw", "foreground", "width", "height", "hierarchy", "stack_list"}, where);
    DeviceScreen screen;
    screen.png = checked_file(value, "png", dir, png_signature, "lacks the PNG signature", where);
    screen.raw = checked_file(value, "raw", dir, gzip_magic,
                              "does not begin with the gzip magic (1f 8b)", where);
    if (value.contains("foreground"))
        screen.foreground = expect_string(value.at("foreground"), where + ".foreground");
    // Comparing the two booleans is true when exactly one key is present. After this, testing for
    // "width" alone is enough to read both.
    if (value.contains("width") != value.contains("height"))
        throw ScenarioError(where + " needs both \"width\" and \"height\" or neither");
    if (value.contains("width")) {
        screen.width = expect_integer(value.at("width"), where + ".width");
        screen.height = expect_integer(value.at("height"), where + ".height");
    }
    if (value.contains("hierarchy")) {
        const auto path = dir / expect_string(value.at("hierarchy"), where + ".hierarchy");
        // Only the file's existence is checked here, not its content, so a malformed hierarchy
        // passes parsing. "stack_list", by contrast, holds the text itself rather than a file
        // name.
        if (!std::filesystem::is_regular_file(path))
            throw ScenarioError(where + ".hierarchy: cannot read " + path.string());
        screen.hierarchy = path;
    }
    if (value.contains("stack_list"))
        screen.stack_list = expect_string(value.at("stack_list"), where + ".stack_list");
    return screen;
}

// Looks the name up in `device.screens`, which must therefore be filled before any caller runs.
// "*" gets no special treatment here, so callers that allow it must handle it first.
void check_screen_name(const DeviceScenario& device, const std::string& name,
                       const std::string& where) {
    if (device.screens.count(name) == 0)
        throw ScenarioError(where + ": no screen \"" + name + "\"");
}

// The `on`, `rect` and `to` of a tap or swipe rule, whose keys the caller has checked.
TapRule parse_region(const nlohmann::json& value, const DeviceScenario& device,
                     const std::string& where) {
    for (const char* key : {"on", "rect", "to"}) {
        if (!value.contains(key))
            throw ScenarioError(where + " needs \"" + key + "\"");
    }
    TapRule tap;
    const auto on = expect_string(value.at("on"), where + ".on");
    // "*" leaves `on` unset, which TapRule::applies takes as a match on whatever screen is
    // current.
    if (on != "*") {
        check_screen_name(device, on, where + ".on");
        tap.on = on;
    }
    tap.to = expect_string(value.at("to"), where + ".to");
    check_screen_name(device, tap.to, where + ".to");

    const auto& rect = value.at("rect");
    if (!rect.is_array() || rect.size() != 4)
        throw ScenarioError(where + ".rect must be [x, y, width, height]");
    tap.x = expect_integer(rect[0], where + ".rect[0]");
    tap.y = expect_integer(rect[1], where + ".rect[1]");
    tap.width = expect_integer(rect[2], where + ".rect[2]");
    tap.height = expect_integer(rect[3], where + ".rect[3]");
    // TapRule::applies casts these lengths to unsigned, where a negative one would become huge and
    // match nearly everything past the corner. Rejecting values below 1 here keeps that cast
    // valid.
    if (tap.width < 1 || tap.height < 1)
        throw ScenarioError(where + ".rect: width and height must be at least 1");
    return tap;
}

// The key check lives here and not in parse_region because a swipe shares the region but also
// allows "drag".
TapRule parse_tap(const nlohmann::json& value, const DeviceScenario& device,
                  const std::string& where) {
    expect_object(value, where);
    check_only_keys(value, {"on", "rect", "to"}, where);
    return parse_region(value, device, where);
}

SwipeRule parse_swipe(const nlohmann::json& value, const DeviceScenario& device,
                      const std::string& where) {
    expect_object(value, where);
    check_only_keys(value, {"on", "rect", "drag", "to"}, where);
    if (!value.contains("drag"))
        throw ScenarioError(where + " needs \"drag\"");
    SwipeRule swipe;
    swipe.start = parse_region(value, device, where);
    const auto drag = expect_string(value.at("drag"), where + ".drag");
    bool known = false;
    // The index in drag_directions is cast straight to Drag, so the table and the enum must keep
    // the same order.
    for (std::size_t i = 0; i < std::size(drag_directions); ++i) {
        if (drag == drag_directions[i]) {
            swipe.drag = static_cast<Drag>(i);
            known = true;
        }
    }
    if (!known)
        throw ScenarioError(where + ".drag must be \"up\", \"down\", \"left\" or \"right\"");
    return swipe;
}

// Reads a rule that moves to screen `to` on a matching command line. `on` follows the tap
// convention, with "*" leaving it unset, but there is no rectangle, so parse_region can't be
// reused.
CommandRule parse_command(const nlohmann::json& value, const DeviceScenario& device,
                          const std::string& where) {
    expect_object(value, where);
    check_only_keys(value, {"on", "argv", "to"}, where);
    for (const char* key : {"on", "argv", "to"}) {
        if (!value.contains(key))
            throw ScenarioError(where + " needs \"" + key + "\"");
    }
    CommandRule command;
    const auto on = expect_string(value.at("on"), where + ".on");
    if (on != "*") {
        check_screen_name(device, on, where + ".on");
        command.on = on;
    }
    command.to = expect_string(value.at("to"), where + ".to");
    check_screen_name(device, command.to, where + ".to");
    const auto& argv = value.at("argv");
    if (!argv.is_array() || argv.empty())
        throw ScenarioError(where + ".argv must be a non-empty list of patterns");
    std::vector<std::string> patterns;
    // Each element is checked separately so that an error carries its index, as in
    // "device.commands[0].argv[2]".
    for (std::size_t i = 0; i < argv.size(); ++i)
        patterns.push_back(expect_string(argv[i], where + ".argv[" + std::to_string(i) + "]"));
    command.argv = ArgvPattern(patterns);
    return command;
}

// A list of rules under `key`, each read by `parse`.
template <class Rule, class Parse>
void parse_rules(const nlohmann::json& value, const char* key, const DeviceScenario& device,
                 const std::string& where, std::vector<Rule>& rules, Parse parse) {
    // An absent key is valid and leaves `rules` untouched. Otherwise rules are appended in file
    // order.
    if (!value.contains(key))
        return;
    const auto& list = value.at(key);
    const std::string named = where + "." + key;
    if (!list.is_array())
        throw ScenarioError(named + " must be a list");
    for (std::size_t i = 0; i < list.size(); ++i)
        rules.push_back(parse(list[i], device, named + "[" + std::to_string(i) + "]"));
}

// Returns the string once it equals one of the table's entries. The parameter is a reference to an
// array of exactly three, so a table of another size fails to compile instead of giving an error
// message that omits a mode.
std::string expect_mode(const nlohmann::json& value, const char* const (&modes)[3],
                        const std::string& where) {
    const auto mode = expect_string(value, where);
    for (const char* known : modes) {
        if (mode == known)
            return mode;
    }
    throw ScenarioError(where + " must be \"" + modes[0] + "\", \"" + modes[1] + "\" or \"" +
                        modes[2] + "\"");
}

// Only JSON true and false pass; 0, 1 and "true" are rejected.
bool expect_bool(const nlohmann::json& value, const std::string& where) {
    if (!value.is_boolean())
        throw ScenarioError(where + " must be true or false");
    return value.get<bool>();
}

DeviceApp parse_app(const nlohmann::json& value, const DeviceScenario& device,
                    const std::string& where) {
    expect_object(value, where);
    check_only_keys(value, {"package", "activity", "pid", "launch_screen", "home_screen"}, where);
    DeviceApp app;
    // The fallback reads `device.foreground`, so parse_device must have set it before calling
    // this.
    app.package = value.contains("package") ? expect_string(value.at("package"), where + ".package")
                                            : device.foreground;
    if (value.contains("activity"))
        app.activity = expect_string(value.at("activity"), where + ".activity");
    if (value.contains("pid"))
        app.pid = expect_integer(value.at("pid"), where + ".pid");
    for (const char* key : {"launch_screen", "home_screen"}) {
        if (!value.contains(key))
            continue;
        const auto name = expect_string(value.at(key), where + "." + key);
        check_screen_name(device, name, where + "." + key);
        (std::string_view(key) == "launch_screen" ? app.launch_screen : app.home_screen) = name;
    }
    return app;
}

}  // namespace

bool TapRule::applies(const std::optional<std::string>& screen, long long px, long long py) const {
    // A rule bound to a screen never matches while `screen` is empty, since a set optional differs
    // from an empty one; a rule with `on` unset still can.
    if (on && on != screen)
        return false;
    // The differences are taken unsigned: with the point at or past the corner they are exact
    // for every 64-bit value, where x + width could overflow.
    const auto inside = [](long long point, long long corner, long long length) {
        // The first comparison must come first: it rules out points before the corner, whose
        // unsigned difference would wrap. The far edge is excluded: with corner 10 and length 5,
        // point 14 gives 4 < 5 and matches, while 15 gives 5 and doesn't.
        return point >= corner &&
               static_cast<unsigned long long>(point) - static_cast<unsigned long long>(corner) <
                   static_cast<unsigned long long>(length);
    };
    return inside(px, x, width) && inside(py, y, height);
}

// Only the starting point has to lie in the rectangle; the end point serves solely to find the
// direction.
bool SwipeRule::applies(const std::optional<std::string>& screen, long long x1, long long y1,
                        long long x2, long long y2) const {
    // The differences of two device integers, taken as unsigned so that no pair overflows.
    auto distance = [](long long a, long long b) {
        return a < b ? static_cast<unsigned long long>(b) - static_cast<unsigned long long>(a)
                     : static_cast<unsigned long long>(a) - static_cast<unsigned long long>(b);
    };
    // The longer axis decides, and a tie counts as vertical. From (100, 500) to (120, 200) the
    // distances are 20 and 300, so the swipe is up; (0, 0) to (30, 30) is down. A swipe that ends
    // where it began has no direction and matches no rule.
    const bool across = distance(x1, x2) > distance(y1, y2);
    bool dragged = false;
    switch (drag) {
        case Drag::up:
            dragged = !across && y2 < y1;
            break;
        case Drag::down:
            dragged = !across && y2 > y1;
            break;
        case Drag::left:
            dragged = across && x2 < x1;
            break;
        case Drag::right:
            dragged = across && x2 > x1;
            break;
    }
    return dragged && start.applies(screen, x1, y1);
}

// Every member is optional at this level, but the reading order matters: "foreground" precedes
// "app", and "screens" precedes everything that names a screen.
DeviceScenario parse_device(const nlohmann::json& value, const std::filesystem::path& dir) {
    const std::string where = "device";
    expect_object(value, where);
    check_only_keys(
        value,
        {"serial", "foreground", "raw_capture", "start", "screens", "taps", "swipes", "commands",
         "stream", "app", "lock_screen", "uptime", "running", "locked", "launch", "keyguard"},
        where);
    DeviceScenario device;
    if (value.contains("serial"))
        device.serial = expect_string(value.at("serial"), where + ".serial");
    if (value.contains("foreground"))
        device.foreground = expect_string(value.at("foreground"), where + ".foreground");
    if (value.contains("raw_capture")) {
        const auto raw = expect_string(value.at("raw_capture"), where + ".raw_capture");
        if (raw != "ok" && raw != "fail")
            throw ScenarioError(where + ".raw_capture must be \"ok\" or \"fail\"");
        device.raw_capture_fails = raw == "fail";
    }
    // Screens are read before "start", the rules, "app" and "lock_screen" because
    // check_screen_name looks in this map. Without "screens", any such name is an error.
    if (value.contains("screens")) {
        const auto& screens = expect_object(value.at("screens"), where + ".screens");
        for (const auto& [name, screen] : screens.items())
            device.screens[name] = parse_screen(screen, dir, where + ".screens." + name);
    }
    if (value.contains("start")) {
        device.start = expect_string(value.at("start"), where + ".start");
        check_screen_name(device, *device.start, where + ".start");
    }
    parse_rules(value, "taps", device, where, device.taps, parse_tap);
    parse_rules(value, "swipes", device, where, device.swipes, parse_swipe);
    parse_rules(value, "commands", device, where, device.commands, parse_command);
    if (value.contains("stream"))
        device.stream = parse_stream(value.at("stream"), dir);
    // Covers a scenario without "app". When "app" is present, parse_app builds a fresh DeviceApp
    // that replaces this one, which is why it repeats the fallback.
    device.app.package = device.foreground;
    if (value.contains("app"))
        device.app = parse_app(value.at("app"), device, where + ".app");
    if (value.contains("lock_screen")) {
        device.lock_screen = expect_string(value.at("lock_screen"), where + ".lock_screen");
        check_screen_name(device, *device.lock_screen, where + ".lock_screen");
    }
    if (value.contains("uptime")) {
        // Whole and fractional numbers both pass and are stored as double, so 5 becomes 5.0. No
        // range is enforced.
        if (!value.at("uptime").is_number())
            throw ScenarioError(where + ".uptime must be a number");
        device.uptime = value.at("uptime").get<double>();
    }
    if (value.contains("running"))
        device.running = expect_bool(value.at("running"), where + ".running");
    if (value.contains("locked"))
        device.locked = expect_bool(value.at("locked"), where + ".locked");
    if (value.contains("launch"))
        device.launch = expect_mode(value.at("launch"), launch_modes, where + ".launch");
    if (value.contains("keyguard"))
        device.keyguard = expect_mode(value.at("keyguard"), keyguard_modes, where + ".keyguard");
    return device;
}

}  // namespace fake_adb

/*
 * Routes one key or touch event from the live screen to the scrcpy stream. The event type decides
 * which of the optional arguments are needed, so their presence is checked here and not by the
 * argument kinds. Every outcome, refusals included, is a reply object; the call itself is not
 * rejected by this code.
 */
#include "commands/screen_control_commands.hpp"

#include <string>

#include "commands/configured.hpp"
#include "lib/application.hpp"
#include "scrcpy/manual_control.hpp"

namespace corvane::commands {
namespace {

// For arguments found missing or unreadable before the stream is called; lacking the "native" key
// tells these refusals apart from the stream's.
json::Value refused(const std::string& error) {
    return json::Value{{"error", error}, {"ok", false}};
}

// A refusal of the stream's control path (or of the event type) says it came from there.
json::Value refused_natively(const std::string& error) {
    return json::Value{{"error", error}, {"native", true}, {"ok", false}};
}

json::Value screen_control_event(const CommandInput& input) {
    auto& database = *input.app->services.db;
    auto& stream = *input.app->services.stream;
    const bool dry_run = read_dry_run(database);
    const std::string device = read_configured_device(database);
    const auto& args = input.args;
    const std::string& type = args.text("eventType");

    if (type == "key") {
        const auto keycode = args.optional_text("keycode");
        if (!keycode)
            return refused("Missing keycode");
        auto sent = scrcpy::send_key_event(stream, device, *keycode, dry_run);
        // The stream's own reply passes unchanged; its error text is wrapped into a reply so the
        // page gets an object either way.
        return sent ? *sent : refused_natively(sent.error());
    }
    if (type == "touch") {
        const auto action_text = args.optional_text("action");
        if (!action_text)
            return refused("Missing touch action");
        // The action is settled before the position, so a touch lacking both is answered with
        // "Missing touch action".
        const auto action = scrcpy::parse_touch_action(*action_text);
        if (!action)
            return refused("Unknown touch action: " + *action_text);
        const auto x = args.optional_i32("x");
        const auto y = args.optional_i32("y");
        const auto width = args.optional_u16("width");
        const auto height = args.optional_u16("height");
        // Tests presence, not value: a touch at x 0, y 0 passes. Width and height are the screen
        // size the position refers to, so all four must come together.
        if (!x || !y || !width || !height)
            return refused("Missing touch position or screen size");
        auto sent =
            scrcpy::send_touch_event(stream, device, *action, *x, *y, *width, *height, dry_run);
        return sent ? *sent : refused_natively(sent.error());
    }
    return refused_natively("Unknown screen control event type: " + type);
}

}  // namespace

void attach_screen_control_commands(std::vector<CommandRow>& table) {
    attach(table, "screen_control_event",
           [](const CommandInput& input) -> common::Result<json::Value> {
               return screen_control_event(input);
           },
           {ArgumentKind::text, ArgumentKind::optional_text, ArgumentKind::optional_i32,
            ArgumentKind::optional_i32, ArgumentKind::optional_u16, ArgumentKind::optional_u16,
            ArgumentKind::optional_text});
}

}  // namespace corvane::commands

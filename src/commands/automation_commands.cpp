/*
 * Gives the page two commands, both run under the engine lock: one lists descriptors, the other
 * changes one automation. A change finds the automation by name, checks the settings patch against
 * that descriptor's own schema, stores it, then sets the switch, and answers with a descriptor
 * read afresh. Refusals come back as a successful result holding an object with an "error" text,
 * not as a failed Result.
 */
#include "commands/automation_commands.hpp"

#include <fmt/format.h>

#include "commands/automation_patch_rules.hpp"
#include "engine/control.hpp"
#include "lib/application.hpp"

namespace corvane::commands {
namespace {

json::Value error_reply(std::string message) {
    json::Value reply = json::Value::object();
    reply["error"] = std::move(message);
    return reply;
}

// The first descriptor whose name is the text `name`, byte for byte.
const json::Value* find_descriptor(const engine::DescriptorList& descriptors,
                                   const std::string& name) {
    for (const auto& descriptor : descriptors) {
        if (!descriptor.is_object())
            continue;
        const auto found = descriptor.find("name");
        if (found != descriptor.end() && found->is_string() &&
            found->get_ref<const std::string&>() == name) {
            return &descriptor;
        }
    }
    return nullptr;
}

json::Value not_found(const std::string& name) {
    return error_reply(fmt::format("Automation '{}' not found", name));
}

json::Value patch_automation(engine::AutomationEngine& engine, const CommandInput& input) {
    const std::string& name = input.args.text("name");
    const auto enabled = input.args.optional_bool("enabled");
    const auto settings = input.args.optional_map("settings");

    // `descriptor` points into `before`, so this list has to live until the schema check is done.
    const engine::DescriptorList before = engine::list_automation_descriptors(engine);
    const json::Value* descriptor = find_descriptor(before, name);
    if (descriptor == nullptr)
        return not_found(name);
    if (settings) {
        const auto schema = descriptor->find("settings");
        // A descriptor without "settings" passes null here, which the check refuses as unavailable
        // settings, even for an empty patch.
        if (auto checked = check_settings_patch(
                schema == descriptor->end() ? json::Value() : *schema, *settings);
            !checked) {
            return error_reply(checked.error());
        }
        // Settings go before the switch, so a refused patch returns with the switch untouched.
        if (auto updated = engine::update_automation_settings(engine, name, *settings); !updated)
            return error_reply(updated.error());
    }
    if (enabled && !engine::toggle_automation(engine, name, *enabled))
        return error_reply("Could not save automation enabled state");
    // Listed again because `before` still holds the state from ahead of the writes.
    const engine::DescriptorList after = engine::list_automation_descriptors(engine);
    if (const json::Value* fresh = find_descriptor(after, name))
        return *fresh;
    return not_found(name);
}

}  // namespace

void attach_automation_commands(std::vector<CommandRow>& table) {
    attach(table, "list_automations", [](const CommandInput& input) -> common::Result<json::Value> {
        auto engine = input.app->services.engine->lock();
        // Without the lock the page gets an empty list here, while patch_automation answers with
        // an error.
        if (!engine)
            return json::Value::array();
        json::Value list = json::Value::array();
        for (auto& descriptor : engine::list_automation_descriptors(**engine))
            list.push_back(std::move(descriptor));
        return list;
    });
    attach(table, "patch_automation",
           [](const CommandInput& input) -> common::Result<json::Value> {
               // The guard lives until the reply is made, so lookup, check, writes and second
               // listing share one hold of the lock.
               auto engine = input.app->services.engine->lock();
               if (!engine)
                   return error_reply("Engine lock failed");
               return patch_automation(**engine, input);
           },
           {ArgumentKind::text, ArgumentKind::optional_bool, ArgumentKind::optional_map});
}

}  // namespace corvane::commands

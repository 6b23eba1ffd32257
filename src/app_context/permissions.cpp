#include "app_context/permissions.hpp"

#include <set>

namespace corvane::app_context {

WindowPattern::WindowPattern(std::string_view pattern) : text_(pattern) {
    std::size_t start = 0;
    while (true) {
        std::size_t star = pattern.find('*', start);
        pieces_.emplace_back(
            pattern.substr(start, star == pattern.npos ? pattern.npos : star - start));
        if (star == pattern.npos)
            break;
        start = star + 1;
    }
}

bool WindowPattern::matches(std::string_view label) const {
    // One piece: no star, the label must equal it. Otherwise the first piece is a prefix, the last
    // a suffix, and the middle ones appear in order between them (leftmost match is enough).
    if (pieces_.size() == 1)
        return label == pieces_[0];
    const std::string& first = pieces_.front();
    const std::string& last = pieces_.back();
    if (label.size() < first.size() + last.size() || !label.starts_with(first) ||
        !label.ends_with(last))
        return false;
    std::string_view middle = label.substr(first.size(), label.size() - first.size() - last.size());
    for (std::size_t i = 1; i + 1 < pieces_.size(); ++i) {
        std::size_t at = middle.find(pieces_[i]);
        if (at == middle.npos)
            return false;
        middle = middle.substr(at + pieces_[i].size());
    }
    return true;
}

namespace {

struct Reached {
    const Manifest* manifest;
    const Permission* permission;
};

std::string command_key(const Manifest& manifest, const std::string& command) {
    return manifest.facility.empty() ? command : manifest.facility + ":" + command;
}

class Resolver {
public:
    explicit Resolver(const std::vector<Manifest>& manifests) : manifests_(manifests) {}

    common::Result<void> expand(const std::string& id, std::vector<Reached>& out) {
        std::string_view facility;
        std::string_view local = id;
        if (std::size_t colon = id.find(':'); colon != std::string::npos) {
            facility = std::string_view(id).substr(0, colon);
            local = std::string_view(id).substr(colon + 1);
        }
        for (const Manifest& m : manifests_) {
            if (m.facility != facility)
                continue;
            for (const Permission& p : m.permissions)
                if (p.identifier == local) {
                    out.push_back({&m, &p});
                    return {};
                }
            const PermissionSet* set = nullptr;
            if (local == "default" && m.default_set && !facility.empty())
                set = &*m.default_set;
            for (const PermissionSet& s : m.sets)
                if (s.identifier == local)
                    set = &s;
            if (set)
                return expand_set(m, *set, id, out);
        }
        return common::fail("unknown permission " + id);
    }

private:
    common::Result<void> expand_set(const Manifest& m, const PermissionSet& set,
                                    const std::string& id, std::vector<Reached>& out) {
        if (!open_.insert(id).second)
            return common::fail("permission set " + id + " includes itself");
        for (const std::string& member : set.permissions) {
            // Members name their own facility's permissions unless they carry a facility.
            std::string member_id = member.find(':') != std::string::npos || m.facility.empty()
                                        ? member
                                        : m.facility + ":" + member;
            if (auto r = expand(member_id, out); !r)
                return r;
        }
        open_.erase(id);
        return {};
    }

    const std::vector<Manifest>& manifests_;
    std::set<std::string> open_;  // sets being expanded right now
};

}  // namespace

common::Result<ResolvedPermissions> resolve_permissions(const std::vector<Manifest>& manifests,
                                                        const std::vector<Grant>& grants) {
    ResolvedPermissions table;
    for (const Grant& grant : grants) {
        Resolver resolver(manifests);
        std::vector<Reached> reached;
        for (const std::string& id : grant.permissions)
            if (auto r = resolver.expand(id, reached); !r)
                return common::fail(r.error());

        std::set<std::string> denied;
        for (const Reached& r : reached)
            for (const std::string& command : r.permission->denied_commands)
                denied.insert(command_key(*r.manifest, command));

        std::set<std::string> granted;  // one grant per key from this grant
        for (const Reached& r : reached) {
            for (const std::string& command : r.permission->allowed_commands) {
                std::string key = command_key(*r.manifest, command);
                if (denied.contains(key) || !granted.insert(key).second)
                    continue;
                ResolvedGrant resolved;
                resolved.local = grant.local_only;
                for (const std::string& p : grant.window_patterns)
                    resolved.windows.emplace_back(p);
                for (const std::string& p : grant.web_view_patterns)
                    resolved.web_views.emplace_back(p);
                table[key].push_back(std::move(resolved));
            }
        }
    }
    return table;
}

bool is_allowed(const ResolvedPermissions& table, std::string_view key, const Caller& caller) {
    auto it = table.find(key);
    if (it == table.end())
        return false;
    for (const ResolvedGrant& grant : it->second) {
        if (grant.local && !caller.local)
            continue;
        for (const WindowPattern& pattern : grant.windows)
            if (pattern.matches(caller.window_label))
                return true;
    }
    return false;
}

const std::vector<std::string>& program_commands() {
    static const std::vector<std::string> commands = {
        "get_app_info",
        "open_external_url",
        "get_stats",
        "get_claims",
        "get_settings",
        "patch_settings",
        "get_game_profile",
        "refresh_game_profile",
        "get_game_tool_export",
        "export_database",
        "import_database",
        "cleanup_moving_gems",
        "export_database_to_file",
        "health_preview",
        "export_activity_log",
        "export_share_images",
        "prepare_support_report",
        "send_support_report",
        "save_support_report",
        "import_database_from_file",
        "list_device_controls",
        "execute_device_control",
        "list_game_controls",
        "execute_game_control",
        "pair_wireless_device",
        "export_game_save_to_file",
        "input_tap",
        "input_swipe",
        "input_key",
        "input_long_press",
        "input_down",
        "input_up",
        "get_screen_info",
        "get_screen_frame",
        "start_screen_stream",
        "acknowledge_screen_video",
        "stop_screen_stream",
        "get_screen_stream_status",
        "screen_control_event",
        "get_engine_status",
        "engine_start",
        "engine_stop",
        "get_update_status",
        "check_for_updates",
        "dismiss_update",
        "open_update_download",
        "list_automations",
        "patch_automation",
    };
    return commands;
}

Manifest program_manifest() {
    Manifest manifest;
    Permission all;
    all.identifier = "allow-all-commands";
    all.allowed_commands = program_commands();
    manifest.permissions.push_back(std::move(all));
    return manifest;
}

std::vector<Manifest> shell_manifests() {
    Manifest event;
    event.facility = "event";
    Permission listen;
    listen.identifier = "allow-listen";
    listen.allowed_commands = {"listen"};
    Permission unlisten;
    unlisten.identifier = "allow-unlisten";
    unlisten.allowed_commands = {"unlisten"};
    event.permissions = {listen, unlisten};
    event.default_set = PermissionSet{"default", {"allow-listen", "allow-unlisten"}};
    return {event};
}

Grant main_window_grant() {
    Grant grant;
    grant.window_patterns = {"main"};
    grant.local_only = true;
    grant.permissions = {"event:default", "allow-all-commands"};
    return grant;
}

}  // namespace corvane::app_context

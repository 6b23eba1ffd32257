#pragma once
// Command permissions: which commands the page may call. Manifests of permissions and sets are
// resolved once, when the context is built, into a table from command key to grants; the shell
// checks every call from the page against that table before any dispatcher sees it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace corvane::app_context {

struct Permission {
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
    std::optional<std::string> scope;
    std::optional<std::vector<std::string>> platforms;  // absent: every platform
};

struct PermissionSet {
    std::string identifier;
    std::vector<std::string> permissions;  // identifiers of permissions or sets
};

// The permissions of one facility ("" for the program's own). Identifiers are granted as
// "{facility}:{identifier}" ("event:default"); the program's own stand bare, and their commands'
// keys are the bare command names.
struct Manifest {
    std::string facility;
    std::vector<Permission> permissions;
    std::vector<PermissionSet> sets;
    std::optional<PermissionSet> default_set;  // granted as "{facility}:default"
};

struct Grant {
    std::vector<std::string> window_patterns;
    std::vector<std::string> web_view_patterns;
    bool local_only = true;
    std::vector<std::string> permissions;
};

// A window-label pattern compiled once: "*" matches any run of characters, everything else
// itself.
class WindowPattern {
public:
    explicit WindowPattern(std::string_view pattern);
    bool matches(std::string_view label) const;
    const std::string& text() const { return text_; }

private:
    std::string text_;
    std::vector<std::string> pieces_;  // the text split at every "*"
};

struct ResolvedGrant {
    bool local = true;
    std::vector<WindowPattern> windows;
    std::vector<WindowPattern> web_views;
};

// Command key → its grants, keys in ascending byte order.
using ResolvedPermissions = std::map<std::string, std::vector<ResolvedGrant>, std::less<>>;

struct Caller {
    std::string_view window_label;
    bool local = false;
};

// Expands the grant's identifiers (sets into their members, in order, recursively) and gives each
// reached command one grant per granting grant; a command denied by any reached permission is
// left out. "permission set {id} includes itself", "unknown permission {id}".
common::Result<ResolvedPermissions> resolve_permissions(const std::vector<Manifest>& manifests,
                                                        const std::vector<Grant>& grants);

bool is_allowed(const ResolvedPermissions& table, std::string_view key, const Caller& caller);

// The program's front-end commands, in the order its permission lists them.
const std::vector<std::string>& program_commands();

// The program's manifest: the one permission "allow-all-commands".
Manifest program_manifest();
// The shell's own facilities the page may use: "event" (listen, unlisten).
std::vector<Manifest> shell_manifests();
// The grant to the window "main": local content, "event:default" and "allow-all-commands".
Grant main_window_grant();

}  // namespace corvane::app_context

#pragma once
// The application context: the one immutable record the desktop shell opens its window from. Every
// value is a literal of the program; nothing is read from disk or the environment. Start-up builds
// it on a thread with a large stack of its own (large_stack.hpp).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/asset_table.hpp"
#include "app_context/permissions.hpp"
#include "app_context/window_icon.hpp"
#include "common/result.hpp"
#include "common/semver.hpp"

namespace corvane::app_context {

struct LogicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const LogicalSize&) const = default;
};

struct WindowSettings {
    std::string label;
    bool create_at_start = true;
    std::string page;  // below the front-end's root, without the leading "/"
    std::string title;
    LogicalSize inner_size;
    std::optional<LogicalSize> min_inner_size;
    std::optional<LogicalSize> max_inner_size;
    bool centered = true;
    std::optional<std::int32_t> x;
    std::optional<std::int32_t> y;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorated = true;
    bool shadow = true;
    bool visible = true;
    bool focused = true;
    bool focusable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool skip_taskbar = false;
    bool content_protected = false;
    bool drag_drop_handled_by_shell = true;
    bool zoom_hotkeys = false;
    bool browser_extensions = false;
    bool incognito = false;
    bool javascript = true;
    std::optional<std::string> user_agent;
    std::optional<std::string> theme;
    std::optional<std::string> background_color;
    std::optional<bool> devtools;
    std::optional<std::string> parent;
    std::optional<std::string> window_class;
    std::optional<std::string> proxy_url;
    std::optional<std::string> additional_browser_args;
    std::optional<std::string> data_directory;
    std::optional<std::string> data_store_identifier;
};

struct PackageInfo {
    std::string name;
    common::SemanticVersion version;
    std::string description;
    std::string authors;
    std::string package_name;
};

struct AppContext {
    std::string product_name;
    std::string version_text;
    std::string identifier;
    WindowSettings window;
    std::string frontend_location;  // relative to src/app_context/, where this configuration lives
    std::vector<std::string> bundle_icons;
    PackageInfo package;
    std::span<const std::uint8_t, kWindowIconBytes> window_icon = default_window_icon();
    std::optional<std::span<const std::uint8_t>> tray_icon;
    std::vector<PageScript> page_scripts;  // injected into every page, in order
    const AssetTable* assets = nullptr;    // the table given to build_context; never copied
    Manifest program_manifest;
    std::vector<Manifest> shell_manifests;
    Grant grant;
    ResolvedPermissions permissions;
};

// The page's content security policy: script-src completed with `script_hashes`, connect-src with
// the shell's IPC origin ws://127.0.0.1:{ipc_port}. A hash that is not "'sha256-" + 44 base64
// characters + "'" gives "not a script hash source: {text}".
common::Result<std::string> content_security_policy(
    std::uint16_t ipc_port, std::span<const std::string_view> script_hashes);

// Builds the record around `assets` (kept by reference: it is static read-only data).
common::Result<AppContext> build_context(const AssetTable& assets);

}  // namespace corvane::app_context

/*
 * Assembles the fixed settings the application starts with, and separately builds the page's
 * content security policy. build_context fills in product, window and package data, then resolves
 * the permissions from the manifests and the main window's grant. A version text that does not
 * parse, or permissions that do not resolve, end it with that error instead of a context.
 */
#include "app_context/app_context.hpp"

#include <fmt/format.h>

namespace corvane::app_context {
namespace {

bool is_base64_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

// A SHA-256 digest has 32 bytes, which base64 writes as 44 characters; with the 8-character prefix
// and the closing quote the text must be 53 long. The strict form keeps blanks and semicolons out
// of the policy, where they would begin another source or directive.
bool is_hash_source(std::string_view text) {
    constexpr std::string_view prefix = "'sha256-";
    if (text.size() != prefix.size() + 44 + 1 || !text.starts_with(prefix) || !text.ends_with('\''))
        return false;
    std::string_view digits = text.substr(prefix.size(), 44);
    // An '=' passes only if nothing but '=' follows: "ab=c" would fail at index 2, "abc=" would
    // not.
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Padding only at the end.
        if (!is_base64_char(digits[i]) ||
            (digits[i] == '=' && digits.find_first_not_of('=', i) != std::string_view::npos))
            return false;
    }
    return true;
}

WindowSettings main_window() {
    WindowSettings w;
    w.label = "main";
    w.create_at_start = true;
    w.page = "index.html";
    w.title = "Corvane";
    w.inner_size = {1200, 900};
    w.min_inner_size = LogicalSize{800, 600};
    // No upper limit, whereas the minimum of 800 by 600 stays below the opening size of 1200 by
    // 900.
    w.max_inner_size = std::nullopt;
    w.centered = true;
    w.resizable = true;
    w.maximizable = true;
    w.minimizable = true;
    w.closable = true;
    w.decorated = true;
    w.shadow = true;
    w.visible = true;
    w.focused = true;
    w.focusable = true;
    w.fullscreen = false;
    w.maximized = false;
    w.transparent = false;
    w.always_on_top = false;
    w.always_on_bottom = false;
    w.visible_on_all_workspaces = false;
    w.skip_taskbar = false;
    w.content_protected = false;
    w.drag_drop_handled_by_shell = true;
    w.zoom_hotkeys = false;
    w.browser_extensions = false;
    w.incognito = false;
    w.javascript = true;
    return w;
}

}  // namespace

common::Result<std::string> content_security_policy(
    std::uint16_t ipc_port, std::span<const std::string_view> script_hashes) {
    // Starting with 'self' keeps the directive valid when no hashes are given, and lets each hash
    // simply follow a blank.
    std::string script_src = "'self'";
    for (std::string_view hash : script_hashes) {
        // One malformed entry fails the whole policy; skipping it would leave its script blocked
        // with no error here.
        if (!is_hash_source(hash))
            return common::fail("not a script hash source: " + std::string(hash));
        script_src += ' ';
        script_src += hash;
    }
    // script-src has no 'unsafe-inline', so an inline script needs its hash in the list, while
    // inline styles are allowed. The port is used in connect-src alone, for a WebSocket on the
    // loopback address.
    return fmt::format(
        "default-src 'self'; script-src {}; style-src 'self' 'unsafe-inline'; img-src 'self' data: "
        "blob:; font-src 'self'; connect-src 'self' ipc: ws://127.0.0.1:{}; object-src 'none'; "
        "base-uri 'self'; form-action 'none'",
        script_src, ipc_port);
}

common::Result<AppContext> build_context(const AssetTable& assets) {
    AppContext context;
    context.product_name = "Corvane";
    context.version_text = "1.31.0+0";
    context.identifier = "com.vantor.app";
    context.window = main_window();

    context.frontend_location = "../../static";
    context.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                            "icons/icon.icns", "icons/icon.ico"};

    // Parsed from version_text, so the package version cannot differ from the text shown above.
    auto version = common::parse_semantic_version(context.version_text);
    if (!version)
        return common::fail(version.error());
    context.package.name = "Corvane";
    context.package.version = *version;
    context.package.description = "Corvane \u2014 desktop helper that automates The Tower over ADB";
    context.package.authors = "Vantor <corvane@vantor.app>";
    context.package.package_name = "vantor";

    context.program_manifest = program_manifest();
    context.shell_manifests = shell_manifests();
    context.grant = main_window_grant();
    // A copy, so the program's manifest joins the list to be resolved while
    // context.shell_manifests keeps the shell's own.
    std::vector<Manifest> manifests = context.shell_manifests;
    manifests.push_back(context.program_manifest);
    auto resolved = resolve_permissions(manifests, {context.grant});
    if (!resolved)
        return common::fail(resolved.error());
    context.permissions = std::move(*resolved);

    context.window_icon = default_window_icon();
    context.tray_icon = std::nullopt;
    // Stores the address, not a copy, so `assets` must outlive the returned context.
    context.assets = &assets;
    context.page_scripts.assign(assets.page_scripts.begin(), assets.page_scripts.end());
    return context;
}

}  // namespace corvane::app_context

/*
 * Builds the single GTK window around a WebKit view and keeps the view on the program's own page.
 * WebKit's signals go to small handlers that allow or refuse, and GTK's close and destroy signals
 * are passed on to the listener. Window operations are posted to the window's thread, where the
 * GTK pointers and the exit state are used without locks; only the has-window flag is atomic. The
 * run loop and an exit request meet through a flag and a code, so an exit asked for before the
 * loop starts still counts.
 */
#include "shell/shell_window.hpp"

#include <sys/stat.h>

#include <cstring>
#include <string_view>

#include "common/log.hpp"
#include "platform/folders.hpp"
#include "shell/scheme_handler.hpp"

namespace corvane::shell {

namespace {

constexpr std::string_view kPageOrigin = "corvane://localhost/";

std::shared_ptr<spdlog::logger> shell_log() {
    return common::logger("app_lib::shell");
}

// The page's own background (`--bg` of static/styles.css, #07080f): what the window shows before
// the page's first frame.
constexpr GdkRGBA page_background{7.0 / 255.0, 8.0 / 255.0, 15.0 / 255.0, 1.0};

void paint_window_background(GtkWindow* window) {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, "window { background-color: #07080f; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                   GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style context holds its own reference to the provider.
    g_object_unref(provider);
}

// The two about: addresses are matched whole, not as prefixes.
bool is_own_page(std::string_view uri) {
    return uri.starts_with(kPageOrigin) || uri == "about:blank" || uri == "about:srcdoc";
}

// Returning TRUE tells WebKit that the decision was made here, so each handled case must first
// call use or ignore. Other decision types return FALSE and get WebKit's default handling.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(navigation);
            const char* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (uri != nullptr && is_own_page(uri)) {
                webkit_policy_decision_use(decision);
            } else {
                shell_log()->warn("Refused a navigation away from the page");
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            // What the view cannot show would become a download.
            if (webkit_response_policy_decision_is_mime_type_supported(response))
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        default:
            break;
    }
    return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;  // no second window, window.open gives null
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    // TRUE stops the signal, so no later handler can decide the request differently.
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    shell_log()->warn("Refused a download");
    webkit_download_cancel(download);
}

// Wraps the context's RGBA pixels without copying them, so the context must outlive the pixbuf;
// options_ holds a share of it. A row is side * 4 bytes, one byte for each of the four channels.
// The caller owns the returned reference.
GdkPixbuf* icon_pixbuf(const app_context::AppContext& context) {
    GBytes* pixels = g_bytes_new_static(context.window_icon.data(), context.window_icon.size());
    GdkPixbuf* icon =
        gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, app_context::kWindowIconSide,
                                  app_context::kWindowIconSide, app_context::kWindowIconSide * 4);
    g_bytes_unref(pixels);
    return icon;
}

// Creates missing parents as well, and a folder that already exists is no error. The mode is set
// on each run and applies to the last folder of the path only.
common::Result<void> make_owner_only_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return common::fail("Cannot create " + folder.string() + ": " + error.message());
    ::chmod(folder.c_str(), 0700);
    return {};
}

}  // namespace

// A test seam: a release build never lets a driver take the page.
bool web_automation_from_environment() {
#if CORVANE_TEST_SEAMS
    const auto value = platform::process_env("CORVANE_TEST_AUTOMATION");
    return value && !value->empty();
#else
    return false;
#endif
}

std::string ShellWindow::start_uri(const app_context::AppContext& context) {
    return std::string(kPageOrigin) + context.window.page;
}

ShellWindow::ShellWindow(std::shared_ptr<MainThread> thread, WindowOptions options)
    : thread_(std::move(thread)), options_(std::move(options)) {}

// The constructor only stores its arguments; build does the work that can fail. When it fails, the
// unique_ptr destroys the object, and the destructor copes with members that are still null.
common::Result<std::unique_ptr<ShellWindow>> ShellWindow::create(std::shared_ptr<MainThread> thread,
                                                                 WindowOptions options) {
    if (!options.context)
        return common::fail("The window needs the application context");
    std::unique_ptr<ShellWindow> window(new ShellWindow(std::move(thread), std::move(options)));
    if (auto built = window->build(); !built)
        return common::fail(built.error());
    return window;
}

// Assembles the window in dependency order: folders, web context, user script, settings, view,
// then the GTK window. Only the folder steps can fail, and they come before any GTK or WebKit
// object is created, so an error leaves nothing half built.
common::Result<void> ShellWindow::build() {
    const app_context::AppContext& context = *options_.context;
    const app_context::WindowSettings& settings = context.window;

    const auto data = options_.data_folder / "webview";
    if (auto made = make_owner_only_folder(data / "data"); !made)
        return made;
    if (auto made = make_owner_only_folder(data / "cache"); !made)
        return made;
    WebKitWebsiteDataManager* data_manager =
        webkit_website_data_manager_new("base-data-directory", (data / "data").c_str(),
                                        "base-cache-directory", (data / "cache").c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(data_manager);
    // The web context keeps its own reference to the data manager.
    g_object_unref(data_manager);
    webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // Must come before the load at the end, which already asks for a corvane address.
    register_page_scheme(web_context_, context, options_.ipc_port);
    g_signal_connect(web_context_, "download-started", G_CALLBACK(on_download_started), nullptr);
    if (options_.web_automation) {
        webkit_web_context_set_automation_allowed(web_context_, TRUE);
        g_signal_connect(web_context_, "automation-started",
                         G_CALLBACK(&ShellWindow::on_automation_started), this);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (!options_.page_api_script.empty()) {
        WebKitUserScript* script = webkit_user_script_new(
            options_.page_api_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }

    WebKitSettings* view_settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(view_settings, settings.javascript);
    webkit_settings_set_enable_developer_extras(view_settings, settings.devtools.value_or(false));
    webkit_settings_set_javascript_can_open_windows_automatically(view_settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(view_settings, FALSE);

    // Web context, content manager and automation flag can be set only while the view is
    // constructed, hence g_object_new with properties. WebKit accepts a view for an automation
    // session only if that flag is on.
    web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                             "user-content-manager", content, "settings",
                                             view_settings, "is-controlled-by-automation",
                                             options_.web_automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    g_object_unref(view_settings);
    // Until the page paints, the web view shows its own background, and the window GTK's grey
    // behind it: both take the page's background colour, so the first frame is already dark.
    webkit_web_view_set_background_color(web_view_, &page_background);
    // Connected before the first load, so that even the start page passes on_decide_policy.
    g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(web_view_, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(web_view_, "permission-request", G_CALLBACK(on_permission_request), nullptr);

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, settings.title.c_str());
    gtk_window_set_default_size(window_, static_cast<gint>(settings.inner_size.width),
                                static_cast<gint>(settings.inner_size.height));
    if (settings.min_inner_size) {
        GdkGeometry geometry{};
        geometry.min_width = static_cast<gint>(settings.min_inner_size->width);
        geometry.min_height = static_cast<gint>(settings.min_inner_size->height);
        gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(window_, settings.resizable);
    gtk_window_set_decorated(window_, settings.decorated);
    if (settings.centered)
        gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    if (GdkPixbuf* icon = icon_pixbuf(context)) {
        gtk_window_set_icon(window_, icon);
        g_object_unref(icon);
    }
    paint_window_background(window_);
    // The container takes over the view's floating reference. From then on web_view_ is a borrowed
    // pointer that dies with the window, which is why on_destroy clears both.
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(&ShellWindow::on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(&ShellWindow::on_destroy), this);
    has_window_ = true;

    webkit_web_view_load_uri(web_view_, start_uri(context).c_str());
    if (settings.visible) {
        gtk_widget_show_all(GTK_WIDGET(window_));
        if (settings.focused)
            gtk_window_present(window_);
    }
    return {};
}

// The view goes before the web context it was built on. Calling tear_down again after run_shell
// already did is harmless, as window_ is then null.
ShellWindow::~ShellWindow() {
    tear_down();
    if (loop_ != nullptr)
        g_main_loop_unref(loop_);
    if (web_context_ != nullptr)
        g_object_unref(web_context_);
}

// GTK reads TRUE as "keep the window", so a hold decision gives TRUE. With FALSE GTK destroys the
// window and on_destroy follows; that is also the answer without a listener or once tear_down has
// begun.
gboolean ShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<ShellWindow*>(self);
    if (!window->reporting_ || !window->options_.listener)
        return FALSE;
    return window->options_.listener->on_close_requested() == platform::CloseDecision::hold;
}

// Clears the state before it tells the listener, so has_window() already gives false inside
// on_destroyed. It does not quit the loop, which goes on until request_exit.
void ShellWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* window = static_cast<ShellWindow*>(self);
    window->has_window_ = false;
    window->window_ = nullptr;
    window->web_view_ = nullptr;
    // GTK may emit "destroy" more than once for a widget; the flag keeps the report to one.
    if (window->reporting_ && !window->destroyed_reported_ && window->options_.listener) {
        window->destroyed_reported_ = true;
        window->options_.listener->on_destroyed();
    }
}

// Each automation session is a new object, so the view handler is connected anew for every
// session.
void ShellWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                        gpointer self) {
    g_signal_connect(session, "create-web-view", G_CALLBACK(&ShellWindow::on_automation_view),
                     self);
}

// A session's new browsing context is the window's own view: the program has one window, and the
// session drives the page a user sees.
WebKitWebView* ShellWindow::on_automation_view(WebKitAutomationSession*, gpointer self) {
    return static_cast<ShellWindow*>(self)->web_view_;
}

// The posted function holds a bare this pointer and must not run after the object is gone;
// run_shell closes the MainThread before it tears the window down. window_ is tested inside the
// function because the window may be destroyed between the post and its run.
void ShellWindow::hide() {
    thread_->post([this] {
        if (window_ != nullptr)
            gtk_widget_hide(GTK_WIDGET(window_));
    });
}

void ShellWindow::focus() {
    thread_->post([this] {
        if (window_ == nullptr)
            return;
        // Covers a minimised window as well as a hidden one before raising it.
        gtk_window_deiconify(window_);
        gtk_widget_show(GTK_WIDGET(window_));
        gtk_window_present(window_);
    });
}

// Reads the atomic copy instead of window_, which belongs to the window's thread.
bool ShellWindow::has_window() const {
    return has_window_;
}

// The first request wins: after request_exit(3) and then request_exit(0), run_loop returns 3. The
// exit fields need no lock because they are touched only on the window's thread.
void ShellWindow::request_exit(int code) {
    thread_->post([this, code] {
        if (exit_requested_)
            return;
        exit_requested_ = true;
        exit_code_ = code;
        // The loop does not exist yet if this runs before run_loop; the flag set above then does
        // the job.
        if (loop_ != nullptr)
            g_main_loop_quit(loop_);
    });
}

int ShellWindow::run_loop() {
    if (loop_ == nullptr)
        loop_ = g_main_loop_new(nullptr, FALSE);
    // Quitting a loop that is not running has no lasting effect, so an earlier exit request has to
    // be checked here or the loop would never end.
    if (!exit_requested_)
        g_main_loop_run(loop_);
    return exit_code_;
}

void ShellWindow::tear_down() {
    // Must precede the destruction, which calls on_destroy at once and would otherwise report to
    // the listener.
    reporting_ = false;
    if (window_ != nullptr) {
        GtkWidget* widget = GTK_WIDGET(window_);
        // Cleared before gtk_widget_destroy, so code run by the destruction does not find a window
        // that is half gone.
        window_ = nullptr;
        web_view_ = nullptr;
        gtk_widget_destroy(widget);
    }
    has_window_ = false;
}

}  // namespace corvane::shell

#pragma once
// The program's one window: a GTK window holding a WebKit web view that shows
// corvane://localhost/{page} with the page API as its document-start user script. It refuses
// navigation to any other origin, new windows, downloads and permission requests. Built and used
// on the window's thread; its WindowControl operations are posted there from any thread.
//
// With web automation on (the window tests, CORVANE_TEST_AUTOMATION at launch) the web context
// accepts WebDriver sessions through WebKit's inspector server (which WebKit opens only where
// WEBKIT_INSPECTOR_SERVER names an address) and every session drives this window's one view.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "app_context/app_context.hpp"
#include "common/result.hpp"
#include "platform/shell_window.hpp"
#include "shell/main_thread.hpp"

namespace corvane::shell {

struct WindowOptions {
    std::shared_ptr<const app_context::AppContext> context;
    // The web view keeps its website data (local storage, caches) under {data_folder}/webview/.
    std::filesystem::path data_folder;
    // The page API with its launch values; empty: no user script.
    std::string page_api_script;
    std::uint16_t ipc_port = 0;
    std::shared_ptr<platform::WindowEventListener> listener;
    // WebDriver sessions may drive the view. Off in every ordinary run.
    bool web_automation = false;
};

// Whether CORVANE_TEST_AUTOMATION is set (not empty) in the process environment.
bool web_automation_from_environment();

class ShellWindow : public platform::WindowControl {
public:
    // On the window's thread, after gtk_init. The window is shown and focused, and its page starts
    // loading once the loop runs.
    static common::Result<std::unique_ptr<ShellWindow>> create(std::shared_ptr<MainThread> thread,
                                                               WindowOptions options);
    ~ShellWindow() override;
    ShellWindow(const ShellWindow&) = delete;
    ShellWindow& operator=(const ShellWindow&) = delete;

    void hide() override;
    void focus() override;
    bool has_window() const override;
    void request_exit(int code) override;

    // Runs the event loop until request_exit; returns its code. On the window's thread.
    int run_loop();
    // Stops reporting to the listener and destroys the window if it still exists.
    void tear_down();

    // The GTK objects, for the window's thread only (null once destroyed).
    GtkWindow* gtk_window() const { return window_; }
    WebKitWebView* web_view() const { return web_view_; }

    // The URI the window opens: corvane://localhost/{page}.
    static std::string start_uri(const app_context::AppContext& context);

private:
    ShellWindow(std::shared_ptr<MainThread> thread, WindowOptions options);
    common::Result<void> build();
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                      gpointer self);
    static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer self);

    std::shared_ptr<MainThread> thread_;
    WindowOptions options_;
    WebKitWebContext* web_context_ = nullptr;
    GtkWindow* window_ = nullptr;
    WebKitWebView* web_view_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::atomic<bool> has_window_{false};
    bool destroyed_reported_ = false;
    bool reporting_ = true;
    int exit_code_ = 0;
    bool exit_requested_ = false;
};

}  // namespace corvane::shell

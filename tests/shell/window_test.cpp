#include "shell/shell_window.hpp"

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "shell/main_thread.hpp"
#include "shell/window_fixture.hpp"
#include "support/env_guard.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

namespace corvane::shell {
namespace {

using namespace std::chrono_literals;

// A listener that records what the window reported and decides closes as told.
class RecordingListener : public platform::WindowEventListener {
public:
    platform::CloseDecision decision = platform::CloseDecision::hold;
    std::function<void()> on_close;
    int close_requests = 0;
    int destroyed = 0;

    platform::CloseDecision on_close_requested() override {
        ++close_requests;
        if (on_close)
            on_close();
        return decision;
    }
    void on_destroyed() override { ++destroyed; }
};

// What the window manager's close button does: a delete event, handled at once.
void request_close(GtkWindow* window) {
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window))));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
}

int visible_toplevels() {
    GList* toplevels = gtk_window_list_toplevels();
    int visible = 0;
    for (GList* item = toplevels; item != nullptr; item = item->next)
        visible += gtk_widget_get_visible(GTK_WIDGET(item->data)) ? 1 : 0;
    g_list_free(toplevels);
    return visible;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::init_gtk()) << "no display"; }

    std::unique_ptr<ShellWindow> open(std::shared_ptr<platform::WindowEventListener> listener = {},
                                      bool web_automation = false) {
        WindowOptions options;
        options.web_automation = web_automation;
        options.context = test::window_fixture_context();
        options.data_folder = data_.path();
        options.ipc_port = 45678;
        options.listener = std::move(listener);
        auto window = ShellWindow::create(thread_, std::move(options));
        EXPECT_TRUE(window) << window.error();
        return window ? std::move(*window) : nullptr;
    }

    corvane::test::TempDir data_;
    std::shared_ptr<MainThread> thread_ = std::make_shared<MainThread>();
};

TEST_F(WindowTest, OpensCentredAtItsSizeWithTheTitleIconAndSettings) {
    auto window = open();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(test::wait_for_title(window->web_view(), "loaded"));
    GtkWindow* gtk = window->gtk_window();
    EXPECT_STREQ(gtk_window_get_title(gtk), "Corvane");
    EXPECT_EQ(webkit_web_view_get_uri(window->web_view()),
              std::string("corvane://localhost/index.html"));

    ASSERT_TRUE(test::pump_until([&] {
        int width = 0, height = 0;
        gtk_window_get_size(gtk, &width, &height);
        return gtk_widget_get_mapped(GTK_WIDGET(gtk)) && width == 1200 && height == 900;
    }));
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(gtk)), &x, &y);
    EXPECT_EQ(x, (1600 - 1200) / 2);
    EXPECT_EQ(y, (1200 - 900) / 2);
    EXPECT_TRUE(gtk_window_get_resizable(gtk));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(gtk)));
    EXPECT_TRUE(window->has_window());
    EXPECT_TRUE(test::pump_until([&] { return gtk_window_is_active(gtk); }, 5s));

    GdkPixbuf* icon = gtk_window_get_icon(gtk);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(icon), 32);
    EXPECT_EQ(gdk_pixbuf_get_height(icon), 32);
    const guint8* pixels = gdk_pixbuf_get_pixels(icon);
    EXPECT_EQ(std::vector<guint8>(pixels, pixels + 32 * 32 * 4),
              std::vector<guint8>(test::window_fixture_context()->window_icon.begin(),
                                  test::window_fixture_context()->window_icon.end()));

    WebKitSettings* settings = webkit_web_view_get_settings(window->web_view());
    EXPECT_TRUE(webkit_settings_get_enable_javascript(settings));
    EXPECT_FALSE(webkit_settings_get_enable_developer_extras(settings));
    EXPECT_TRUE(std::filesystem::is_directory(data_.path() / "webview" / "data"));

    // Never below 800 x 600, whatever is asked.
    gtk_window_resize(gtk, 400, 300);
    test::pump_for(300ms);
    int width = 0, height = 0;
    gtk_window_get_size(gtk, &width, &height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);

    // No keyboard zoom.
    gtk_widget_grab_focus(GTK_WIDGET(window->web_view()));
    for (guint key : {GDK_KEY_plus, GDK_KEY_equal, GDK_KEY_KP_Add, GDK_KEY_minus})
        gtk_test_widget_send_key(GTK_WIDGET(window->web_view()), key, GDK_CONTROL_MASK);
    test::pump_for(200ms);
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(window->web_view()), 1.0);
}

TEST_F(WindowTest, AScreenshotHasTheWindowsSizeAndThePagesMarkerColour) {
    auto window = open();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(test::wait_for_title(window->web_view(), "loaded"));
    GtkWindow* gtk = window->gtk_window();
    GdkPixbuf* shot = nullptr;
    // The first frames after a load may still be blank; wait for the marker.
    ASSERT_TRUE(test::pump_until([&] {
        if (shot != nullptr)
            g_object_unref(shot);
        shot = gdk_pixbuf_get_from_window(gtk_widget_get_window(GTK_WIDGET(gtk)), 0, 0, 1200, 900);
        if (shot == nullptr)
            return false;
        const guint8* p = gdk_pixbuf_get_pixels(shot) + 450 * gdk_pixbuf_get_rowstride(shot) +
                          600 * gdk_pixbuf_get_n_channels(shot);
        return p[0] == 30 && p[1] == 144 && p[2] == 255;
    }));
    EXPECT_EQ(gdk_pixbuf_get_width(shot), 1200);
    EXPECT_EQ(gdk_pixbuf_get_height(shot), 900);
    const auto out = std::filesystem::path(::testing::TempDir()) / "corvane-window.png";
    EXPECT_TRUE(gdk_pixbuf_save(shot, out.c_str(), "png", nullptr, nullptr));
    g_object_unref(shot);
}

// The colour of `--bg` in the program's style sheet, as "r,g,b".
std::string page_background_of_style_sheet() {
    const std::string css = corvane::test::read_file(CORVANE_STYLE_SHEET);
    const std::string key = "--bg: #";
    const auto at = css.find(key);
    if (at == std::string::npos)
        return "no --bg in " + std::string(CORVANE_STYLE_SHEET);
    const std::string hex = css.substr(at + key.size(), 6);
    return std::to_string(std::stoi(hex.substr(0, 2), nullptr, 16)) + "," +
           std::to_string(std::stoi(hex.substr(2, 2), nullptr, 16)) + "," +
           std::to_string(std::stoi(hex.substr(4, 2), nullptr, 16));
}

std::optional<std::string> pixel_at(GtkWindow* window, int x, int y) {
    GdkPixbuf* shot =
        gdk_pixbuf_get_from_window(gtk_widget_get_window(GTK_WIDGET(window)), x, y, 1, 1);
    if (shot == nullptr)
        return std::nullopt;
    const guint8* p = gdk_pixbuf_get_pixels(shot);
    std::string text =
        std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    g_object_unref(shot);
    return text;
}

// From the first frame the window draws, what is not yet the page is the page's own background,
// never GTK's grey or the web view's white: every pixel read while the start page loads is that
// colour or the page's, and a page that paints no background of its own shows it too.
TEST_F(WindowTest, TheWindowShowsThePagesBackgroundFromItsFirstFrame) {
    const std::string background = page_background_of_style_sheet();
    const std::string marker = "30,144,255";
    auto window = open();
    ASSERT_NE(window, nullptr);
    GtkWindow* gtk = window->gtk_window();
    bool drawn = false;
    g_signal_connect_after(gtk, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer flag) {
                               *static_cast<bool*>(flag) = true;
                               return FALSE;
                           }),
                           &drawn);
    std::vector<std::string> seen;
    ASSERT_TRUE(test::pump_until([&] {
        if (drawn) {
            if (auto pixel = pixel_at(gtk, 600, 450))
                seen.push_back(*pixel);
        }
        return !seen.empty() && seen.back() == marker;
    })) << "the last pixel read: "
        << (seen.empty() ? "none" : seen.back());
    for (const std::string& pixel : seen)
        EXPECT_TRUE(pixel == background || pixel == marker) << pixel << " before the page painted";

    webkit_web_view_load_uri(window->web_view(), "corvane://localhost/nav.html");
    ASSERT_TRUE(test::wait_for_title(window->web_view(), "nav"));
    std::optional<std::string> below_the_page;
    EXPECT_TRUE(test::pump_until([&] {
        below_the_page = pixel_at(gtk, 600, 450);
        return below_the_page == background;
    })) << "the pixel below a page without a background: "
        << below_the_page.value_or("none");
}

// The process must not end mid-shutdown: neither a close nor the window's destruction ends the
// loop; only request_exit does, and its code is the loop's.
TEST_F(WindowTest, OnlyRequestExitEndsTheLoop) {
    auto listener = std::make_shared<RecordingListener>();
    auto window = open(listener);
    ASSERT_NE(window, nullptr);
    ShellWindow* control = window.get();
    listener->on_close = [&] { control->hide(); };

    std::vector<std::string> steps;
    thread_->post([&] {
        request_close(control->gtk_window());
        steps.push_back(control->has_window() ? "held" : "gone");
        // Runs after the hide the listener asked for.
        thread_->post([&] {
            GtkWindow* gtk = control->gtk_window();
            steps.push_back(gtk_widget_get_visible(GTK_WIDGET(gtk)) ? "shown" : "hidden");
            listener->decision = platform::CloseDecision::allow;
            request_close(gtk);
            steps.push_back(control->has_window() ? "held" : "gone");
        });
    });
    std::thread worker([&] {
        std::this_thread::sleep_for(100ms);
        thread_->post([&] { steps.push_back("later task"); });
        control->request_exit(7);
        control->request_exit(9);
    });
    EXPECT_EQ(window->run_loop(), 7);
    worker.join();
    EXPECT_EQ(steps, (std::vector<std::string>{"held", "hidden", "gone", "later task"}));
    EXPECT_EQ(listener->close_requests, 2);
    EXPECT_EQ(listener->destroyed, 1);
    EXPECT_FALSE(window->has_window());
    // Asked after the window is gone: nothing happens, nothing breaks.
    window->hide();
    window->focus();
    test::pump_for(50ms);
    EXPECT_EQ(listener->destroyed, 1);
}

TEST_F(WindowTest, OperationsFromOtherThreadsRunOnTheWindowsThreadInOrder) {
    auto window = open();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(test::wait_for_title(window->web_view(), "loaded"));
    GtkWidget* widget = GTK_WIDGET(window->gtk_window());
    std::vector<bool> seen;
    std::thread worker([&] {
        window->hide();
        thread_->post([&] { seen.push_back(gtk_widget_get_visible(widget)); });
        window->focus();
        thread_->post([&] { seen.push_back(gtk_widget_get_visible(widget)); });
        window->hide();
        window->focus();
        thread_->post([&] { seen.push_back(gtk_widget_get_visible(widget)); });
    });
    worker.join();
    ASSERT_TRUE(test::pump_until([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (std::vector<bool>{false, true, true}));
}

// WebDriver sessions reach a view only where its context allows automation and the view was
// built to be driven: both only when asked for, and asked for only by the test switch. (WebKit
// allows automation on one context of a process: the driven window is the last here.)
TEST_F(WindowTest, WebAutomationIsOnOnlyWhenAskedFor) {
    {
        auto window = open();
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(webkit_web_context_is_automation_allowed(
            webkit_web_view_get_context(window->web_view())));
        EXPECT_FALSE(webkit_web_view_is_controlled_by_automation(window->web_view()));
    }
    auto driven = open({}, true);
    ASSERT_NE(driven, nullptr);
    EXPECT_TRUE(
        webkit_web_context_is_automation_allowed(webkit_web_view_get_context(driven->web_view())));
    EXPECT_TRUE(webkit_web_view_is_controlled_by_automation(driven->web_view()));
    ASSERT_TRUE(test::wait_for_title(driven->web_view(), "loaded"));

    corvane::test::EnvGuard env;
    const struct {
        std::optional<std::string> value;
        bool on;
    } switches[] = {{std::nullopt, false}, {"", false}, {"1", true}};
    for (const auto& row : switches) {
        if (row.value)
            env.set("CORVANE_TEST_AUTOMATION", *row.value);
        else
            env.unset("CORVANE_TEST_AUTOMATION");
        EXPECT_EQ(web_automation_from_environment(), row.on) << row.value.value_or("(unset)");
    }
}

TEST_F(WindowTest, NavigationAwayNewWindowsAndDownloadsAreRefused) {
    auto window = open();
    ASSERT_NE(window, nullptr);
    WebKitWebView* view = window->web_view();
    ASSERT_TRUE(test::wait_for_title(view, "loaded"));
    webkit_web_view_load_uri(view, "corvane://localhost/nav.html");
    ASSERT_TRUE(test::wait_for_title(view, "nav"));

    int downloads = 0;
    g_signal_connect(webkit_web_view_get_context(view), "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload*, gpointer count) {
                         ++*static_cast<int*>(count);
                     }),
                     &downloads);
    for (const char* script :
         {"document.getElementById('away').click()", "document.getElementById('file').click()",
          "location.href = 'http://127.0.0.1:9/'", "location.href = 'file:///etc/hostname'",
          "document.getElementById('download').click()"}) {
        test::evaluate(view, script);
        test::pump_for(300ms);
        EXPECT_EQ(webkit_web_view_get_uri(view), std::string("corvane://localhost/nav.html"))
            << script;
        EXPECT_EQ(test::title_of(view), "nav") << script;
    }
    EXPECT_EQ(test::evaluate(view, "String(window.open('corvane://localhost/index.html'))"),
              "null");
    EXPECT_EQ(test::evaluate(view, "String(window.open('https://example.invalid/'))"), "null");
    EXPECT_EQ(visible_toplevels(), 1);
    test::pump_for(200ms);
    // A download that starts is cancelled at once; none may complete.
    EXPECT_LE(downloads, 1);

    // Permission requests are denied.
    test::evaluate(view,
                   "Notification.requestPermission().then((p) => { document.title = "
                   "'permission ' + p; })");
    EXPECT_EQ(test::wait_for_title(view, "permission "), "permission denied");

    // Its own pages stay reachable.
    test::evaluate(view, "document.getElementById('own').click()");
    ASSERT_TRUE(test::wait_for_title(view, "loaded"));
}

// A file dropped on the view. WebKit answers a drop it is not asked to handle by loading the
// dropped URI into the main frame as a load from the user: the kind of load
// webkit_web_view_load_uri starts, with no check of the page's origin first, straight to the view's
// navigation policy, where the refusal is. So the drop's load is started here the same way. (A
// real drag under Xvfb, the pointer moved by the X test extension from a GTK source window,
// reached the view's drop handler, but WebKit then started the load only in some runs, so it
// could not show the refusal reliably.) The refusal's own warning shows the load reached it;
// without the refusal the view would show the file.
TEST_F(WindowTest, ADroppedFileIsNotNavigatedTo) {
    common::LogCapture log;
    auto window = open();
    ASSERT_NE(window, nullptr);
    WebKitWebView* view = window->web_view();
    ASSERT_TRUE(test::wait_for_title(view, "loaded"));
    webkit_web_view_load_uri(view, "corvane://localhost/nav.html");
    ASSERT_TRUE(test::wait_for_title(view, "nav"));
    const auto refused = [&] {
        return log.count(common::LogLevel::warn, "app_lib::shell",
                         "Refused a navigation away from the page");
    };
    const std::size_t before = refused();

    const auto dropped = data_.write("dropped.html", "<title>dropped</title>");
    const std::string uri = "file://" + dropped.string();
    webkit_web_view_load_uri(view, uri.c_str());
    EXPECT_TRUE(test::pump_until([&] { return refused() > before; }, 10s))
        << "the load never reached the navigation policy";
    test::pump_for(300ms);
    EXPECT_EQ(webkit_web_view_get_uri(view), std::string("corvane://localhost/nav.html"));
    EXPECT_EQ(test::title_of(view), "nav");
}

TEST_F(WindowTest, TheInlineScriptIsRefusedByThePolicyOnTheSchemeRoad) {
    auto window = open();
    ASSERT_NE(window, nullptr);
    WebKitWebView* view = window->web_view();
    webkit_web_view_load_uri(view, "corvane://localhost/csp.html");
    const auto title = test::wait_for_title(view, "inline");
    ASSERT_TRUE(title);
    EXPECT_EQ(*title, "inline blocked violations=1");
}

TEST_F(WindowTest, AssetsComeFromTheTableWithTheirTypesAndBigOnesArrive) {
    auto window = open();
    ASSERT_NE(window, nullptr);
    WebKitWebView* view = window->web_view();
    ASSERT_TRUE(test::wait_for_title(view, "loaded"));
    test::evaluate(view, R"(
        window.results = [];
        Promise.all(['/big.txt', '/window.css', '/missing.js', '/window%2ecss', '/%00'].map(
            (path) => fetch(path).then(
                async (r) => path + ' ' + r.status + ' ' + r.headers.get('content-type') + ' ' +
                             (await r.text()).length,
                (e) => path + ' failed')))
            .then((lines) => { document.title = 'fetched ' + lines.join('|'); });
    )");
    const auto title = test::wait_for_title(view, "fetched");
    ASSERT_TRUE(title);
    const std::string css_size = std::to_string(
        test::window_fixture_context()->assets->entries.empty()
            ? 0
            : app_context::find_asset(*test::window_fixture_context()->assets, "/window.css")
                  ->size);
    EXPECT_EQ(*title,
              "fetched /big.txt 200 text/plain; charset=utf-8 1572864|/window.css 200 "
              "text/css; charset=utf-8 " +
                  css_size +
                  "|/missing.js 404 text/plain; charset=utf-8 9|/window%2ecss 200 text/css; "
                  "charset=utf-8 " +
                  css_size + "|/%00 404 text/plain; charset=utf-8 9");
}

TEST_F(WindowTest, LocalStorageSurvivesANewWindowOnTheSameDataFolder) {
    {
        auto first = open();
        ASSERT_NE(first, nullptr);
        ASSERT_TRUE(test::wait_for_title(first->web_view(), "loaded visits=1"));
        first->tear_down();
        test::pump_for(500ms);
    }
    test::pump_for(500ms);
    auto second = open();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(test::wait_for_title(second->web_view(), "loaded visits=2"))
        << test::title_of(second->web_view());
}

}  // namespace
}  // namespace corvane::shell

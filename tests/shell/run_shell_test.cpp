/*
 * Runs the whole shell on the test's own thread and checks what the page, the window, child
 * processes and a second start get to see. Where a page or window must be watched, the setup hook
 * gives a Driver its step and starts it, and run_shell then blocks while a timer polls that step.
 * The step reads the page's title as its progress report and ends the run through request_exit,
 * whose code run_shell returns. Locals captured by reference carry findings out to the assertions
 * after run_shell, so they must outlive the run.
 */
#include "shell/run_shell.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "corvane_embedded_assets.hpp"
#include "platform/open_url.hpp"
#include "process/run_with_timeout.hpp"
#include "shell/instance_guard.hpp"
#include "shell/shell_handle.hpp"
#include "shell/window_fixture.hpp"
#include "support/env_guard.hpp"
#include "support/shell/test_context.hpp"
#include "support/shell/test_dispatcher.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

extern char** environ;

namespace corvane::shell {
namespace {

using namespace std::chrono_literals;

// Whether the text holds 64 hexadecimal digits in a row, the form of the launch secret.
bool holds_secret_like_run(std::string_view text) {
    std::size_t run = 0;
    for (const char c : text) {
        // Any other character restarts the count, so 32 digits, a dash and 32 more do not match.
        // The cast is needed because isxdigit is undefined for negative values, and stored files
        // with arbitrary bytes are scanned too.
        run = std::isxdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
        if (run >= 64)
            return true;
    }
    return false;
}

// The one web view of the shell's window, found as the user sees it: among the toplevels.
WebKitWebView* find_web_view() {
    WebKitWebView* view = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr; item = item->next) {
        // Only a toplevel's direct child is looked at; a web view placed inside a further
        // container would not be found.
        GtkWidget* child =
            GTK_IS_BIN(item->data) ? gtk_bin_get_child(GTK_BIN(item->data)) : nullptr;
        if (child != nullptr && WEBKIT_IS_WEB_VIEW(child))
            view = WEBKIT_WEB_VIEW(child);
    }
    // GTK hands over the list but no references to the windows in it, so only the list is freed
    // and the returned view stays borrowed.
    g_list_free(toplevels);
    return view;
}

// Found by way of the web view, so the result is null whenever there is no view yet, and callers
// must check for it.
GtkWindow* find_shell_window() {
    WebKitWebView* view = find_web_view();
    return view == nullptr ? nullptr : GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

// Drives a test inside the running shell: from the setup hook on, `step` runs on the window's
// thread every few milliseconds until it returns true; a stuck test exits with 99.
struct Driver {
    // Returning true only stops the timer. The step must also call request_exit, or the shell's
    // loop goes on with nothing left to end it.
    std::function<bool(ShellHandle&)> step;
    // A copy made in start, so later ticks do not rely on the reference the setup hook received.
    // It is null before start.
    std::shared_ptr<ShellHandle> handle;
    // Looked at only between steps, so a step that blocks is not cut short by it.
    std::chrono::steady_clock::time_point deadline;

    // The timer holds a bare pointer to the driver, which must therefore stay alive and in place
    // until a step returns true or the deadline passes.
    static gboolean tick(gpointer self) {
        auto* driver = static_cast<Driver*>(self);
        if (std::chrono::steady_clock::now() > driver->deadline) {
            WebKitWebView* view = find_web_view();
            ADD_FAILURE() << "the test did not finish in time (page title: \""
                          << (view == nullptr ? std::string("no web view") : test::title_of(view))
                          << "\")";
            // The tests expect 0 or 3, so 99 also fails their check of the exit code.
            driver->handle->window().request_exit(99);
            return G_SOURCE_REMOVE;
        }
        return driver->step(*driver->handle) ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }
    void start(ShellHandle& shell) {
        handle = std::make_shared<ShellHandle>(shell);
        // Longer than the 30 second limits that tests set on their own waits.
        deadline = std::chrono::steady_clock::now() + 60s;
        // Below the window's redraws: a step slower than its period (a screenshot under the
        // sanitizers) must not starve the painting it waits for.
        g_timeout_add_full(G_PRIORITY_LOW, 10, &Driver::tick, this, nullptr);
    }
};

class RunShellTest : public ::testing::Test {
protected:
    ShellConfig config() {
        ShellConfig config;
        config.context = shell_test::make_test_context();
        // Shared with the test, which reads the recorded calls after run_shell has consumed the
        // config.
        config.dispatcher = dispatcher_;
        // The second-start tests spell out this same path to reach the same instance, so they must
        // change together with it.
        config.data_folder = data_.path() / "com.vantor.app";
        return config;
    }

    corvane::test::TempDir data_;
    std::shared_ptr<shell_test::TestDispatcher> dispatcher_ =
        std::make_shared<shell_test::TestDispatcher>();
};

// The fixture page calls echo and hears an emitted event; a screenshot shows its marker. Calls the
// page makes while the setup hook still runs wait for it. No line of the run's log, and nothing in
// the environment or command line, holds the launch secret (64 hex digits).
TEST_F(RunShellTest, ThePageCallsAndHearsThroughTheBridgeOnceSetupReturned) {
    // Created before the run so that start-up lines are captured too.
    common::LogCapture capture;
    Driver driver;
    std::thread::id setup_thread;
    std::vector<std::string> calls_during_setup;
    bool screenshot_checked = false;
    std::string last_pixel = "none";
    auto run = config();
    run.setup = [&](ShellHandle& handle) -> common::Result<void> {
        setup_thread = std::this_thread::get_id();
        EXPECT_TRUE(handle.window().has_window());
        dispatcher_->set_event_sink(handle.events());
        // The page loads and sends its first call meanwhile; it must wait.
        test::pump_for(1500ms);
        // Copied now because the list grows once the hook has returned; the copy must still be
        // empty although the loop was pumped for 1.5 seconds.
        calls_during_setup = dispatcher_->calls();
        driver.step = [&](ShellHandle& shell) {
            WebKitWebView* view = find_web_view();
            // The page sets this title itself, so a match means that both the echo reply and the
            // event have arrived. Until then the step is retried on the next tick.
            if (view == nullptr || test::title_of(view) != "echo=hello event=0")
                return false;
            GtkWindow* window = find_shell_window();
            GdkPixbuf* shot = gdk_pixbuf_get_from_window(gtk_widget_get_window(GTK_WIDGET(window)),
                                                         0, 0, 1200, 900);
            if (shot == nullptr)
                return false;
            // The middle of a 1200 by 900 picture: row 450, column 600. Rows can be padded, so the
            // row offset uses the rowstride; with 3 channels the column offset is 600 * 3 = 1800
            // bytes.
            const guint8* p = gdk_pixbuf_get_pixels(shot) + 450 * gdk_pixbuf_get_rowstride(shot) +
                              600 * gdk_pixbuf_get_n_channels(shot);
            // The title can be right before the marker has been painted. Another colour is thus no
            // failure yet, only a reason to try again.
            const bool marker = p[0] == 17 && p[1] == 170 && p[2] == 68;
            // Kept on each try so that a timeout can report the last colour seen. The bytes are
            // promoted to int and print as numbers.
            last_pixel = std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
                         std::to_string(p[2]) + " of " +
                         std::to_string(gdk_pixbuf_get_width(shot)) + "x" +
                         std::to_string(gdk_pixbuf_get_height(shot));
            if (marker) {
                EXPECT_EQ(gdk_pixbuf_get_width(shot), 1200);
                EXPECT_EQ(gdk_pixbuf_get_height(shot), 900);
                gdk_pixbuf_save(
                    shot,
                    (std::filesystem::path(::testing::TempDir()) / "corvane-shell.png").c_str(),
                    "png", nullptr, nullptr);
                screenshot_checked = true;
                shell.window().request_exit(0);
            }
            // Reached with and without the marker, so retries do not pile up screenshots. The
            // pixel pointer is dead from here on, which is why its values were taken out before.
            g_object_unref(shot);
            return marker;
        };
        // Started after the pumping, so the step cannot run during it and the deadline does not
        // count it.
        driver.start(handle);
        return {};
    };
    auto code = run_shell(std::move(run));
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, 0);
    // The hook runs on the thread that called run_shell, not on one of the shell's own.
    EXPECT_EQ(setup_thread, std::this_thread::get_id());
    EXPECT_TRUE(calls_during_setup.empty());
    EXPECT_TRUE(screenshot_checked) << "the marker's pixel read " << last_pixel;
    const auto calls = dispatcher_->calls();
    // Stops the test here if calls are missing, since the next lines index the first two.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "echo");
    EXPECT_EQ(calls[1], "emit");

    for (const auto& line : capture.lines())
        EXPECT_FALSE(holds_secret_like_run(line.message)) << line.message;
    for (char** entry = environ; *entry != nullptr; ++entry)
        EXPECT_FALSE(holds_secret_like_run(*entry)) << *entry;
    // Arguments are separated by NUL bytes, which are not hex digits, so two neighbouring
    // arguments cannot add up to a false match.
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    const std::string args((std::istreambuf_iterator<char>(cmdline)), {});
    EXPECT_FALSE(holds_secret_like_run(args));
}

// What one process of this process's tree was started with: its name, and its environment and
// command line when this process may read them.
struct ChildText {
    std::string name;
    // Empty means it could not be read, which the test must tell apart from an environment that
    // was read and holds nothing.
    std::optional<std::string> environment;
    std::string command_line;
};

// A process can end between being listed and being read, so failure is an ordinary result here.
// The text is read to its end because files under /proc do not report a usable size.
std::optional<std::string> read_proc_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (in.bad())
        return std::nullopt;
    return text;
}

// Every living descendant of this process (the web view's processes and their sandbox).
std::vector<ChildText> descendants() {
    // Parent to children, filled in one pass over /proc and then walked downwards from this
    // process, since each stat file names only the parent.
    std::map<pid_t, std::vector<pid_t>> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Directories named by a number are processes. The empty check is needed because all_of is
        // true for an empty range.
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        const auto stat = read_proc_file(entry.path() / "stat");
        if (!stat)
            continue;
        // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
        const std::size_t close = stat->rfind(')');
        if (close == std::string::npos)
            continue;
        // For "42 (a) b) S 7 ..." the last parenthesis is the one after b, which leaves " S 7
        // ...": state S, parent 7.
        std::istringstream rest(stat->substr(close + 1));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        children[parent].push_back(static_cast<pid_t>(std::stol(name)));
    }
    std::vector<ChildText> found;
    std::vector<pid_t> pending{::getpid()};
    while (!pending.empty()) {
        // Copied out before the pop, because the pushes below may move the vector's storage.
        const pid_t parent = pending.back();
        pending.pop_back();
        // Indexing adds an empty list for a process without children, which simply ends that
        // branch.
        for (const pid_t child : children[parent]) {
            const std::filesystem::path dir = "/proc/" + std::to_string(child);
            ChildText text;
            // A process that has ended since the scan still gets an entry, with "?" as its name.
            text.name = read_proc_file(dir / "comm").value_or("?");
            text.environment = read_proc_file(dir / "environ");
            text.command_line = read_proc_file(dir / "cmdline").value_or("");
            found.push_back(std::move(text));
            pending.push_back(child);
        }
    }
    return found;
}

// The launch secret reaches no child: neither the web view's processes (their environment and
// command line, read while the page is connected) nor a link opener started by open_url (a
// stand-in xdg-open on PATH records its environment and arguments). Nor is it in any file the
// web view stored under <data>/webview, the page's own storage included.
TEST_F(RunShellTest, TheSecretReachesNoChildAndNoStoredFile) {
    corvane::test::EnvGuard env;
    const std::filesystem::path bin = data_ / "bin";
    const std::filesystem::path opened = data_ / "opener.txt";
    std::filesystem::create_directories(bin);
    // The script writes to a .part file and renames it at the end, so once opener.txt exists its
    // content is complete and the step can wait for the name alone.
    const auto opener =
        data_.write("bin/xdg-open", "#!/bin/sh\n{ env; printf 'argument %s\\n' \"$@\"; } > '" +
                                        opened.string() + ".part' && mv '" + opened.string() +
                                        ".part' '" + opened.string() + "'\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    env.set("PATH", bin.string() + ":" + (path == nullptr ? "/usr/bin:/bin" : path));
    env.unset("CORVANE_TEST_URL_LOG");

    Driver driver;
    bool link_opened = false;
    std::vector<ChildText> children;
    auto run = config();
    // Taken before the config is moved into run_shell.
    const std::filesystem::path webview_data = run.data_folder / "webview";
    run.setup = [&](ShellHandle& handle) -> common::Result<void> {
        dispatcher_->set_event_sink(handle.events());
        driver.step = [&](ShellHandle& shell) {
            WebKitWebView* view = find_web_view();
            if (view == nullptr || test::title_of(view) != "echo=hello event=0")
                return false;
            // The step is called again while the opener is still running; the flag keeps it from
            // opening a second link.
            if (!link_opened) {
                // Gives the page something of its own to store, so that the file scan covers page
                // storage.
                EXPECT_EQ(test::evaluate(view, "localStorage.setItem('kept', 'yes'); 'stored'"),
                          "stored");
                const auto result = platform::open_url("https://example.invalid/page");
                EXPECT_TRUE(result) << result.error();
                link_opened = true;
            }
            if (!std::filesystem::exists(opened))
                return false;
            // Must happen before request_exit, while the web view's processes are still there to
            // be read.
            children = descendants();
            shell.window().request_exit(0);
            return true;
        };
        driver.start(handle);
        return {};
    };
    auto code = run_shell(std::move(run));
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, 0);

    const std::string opener_saw = corvane::test::read_file(opened);
    EXPECT_NE(opener_saw.find("argument https://example.invalid/page\n"), std::string::npos);
    EXPECT_FALSE(holds_secret_like_run(opener_saw)) << opener_saw;

    std::size_t web_processes_read = 0;
    for (const ChildText& child : children) {
        EXPECT_FALSE(holds_secret_like_run(child.command_line)) << child.name;
        // Only the environment check is skipped for such a process; its command line has already
        // been checked.
        if (!child.environment)
            continue;
        EXPECT_FALSE(holds_secret_like_run(*child.environment)) << child.name;
        // Linux cuts a process name to 15 characters, so "WebKitWebProcess", with 16, appears
        // without its last letter.
        if (child.name.starts_with("WebKitWebProces"))
            ++web_processes_read;
    }
    EXPECT_GE(web_processes_read, 1u) << "no web process environment could be read";

    // Counted so that an empty folder fails the test instead of passing with nothing scanned.
    std::size_t stored_files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(webview_data)) {
        if (!entry.is_regular_file())
            continue;
        ++stored_files;
        const std::string bytes = corvane::test::read_file(entry.path());
        EXPECT_FALSE(holds_secret_like_run(bytes)) << entry.path();
        EXPECT_EQ(bytes.find("corvane.secret."), std::string::npos) << entry.path();
    }
    EXPECT_GT(stored_files, 0u);
}

TEST_F(RunShellTest, TheProgramsOwnPageLoads) {
    Driver driver;
    auto run = config();
    run.context = shell_test::make_test_context(&corvane::embedded_assets());
    run.dispatcher = nullptr;
    run.setup = [&](ShellHandle& handle) -> common::Result<void> {
        driver.step = [&](ShellHandle& shell) {
            WebKitWebView* view = find_web_view();
            // The title can be set before loading has finished, so both are awaited before the
            // page is asked for its API.
            if (view == nullptr || webkit_web_view_is_loading(view) ||
                test::title_of(view) != "Corvane")
                return false;
            // The std::string makes this a comparison of text rather than of pointers.
            EXPECT_EQ(webkit_web_view_get_uri(view), std::string("corvane://localhost/index.html"));
            // The page API is there, in the top frame.
            EXPECT_EQ(test::evaluate(view, "typeof window.corvaneShell.invoke"), "function");
            // Not zero, to show that the requested code itself comes back from run_shell.
            shell.window().request_exit(3);
            return true;
        };
        driver.start(handle);
        return {};
    };
    auto code = run_shell(std::move(run));
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, 3);
}

// A failing hook ends the run with its own error text unchanged. Afterwards no call has been
// dispatched and no web view is left among the toplevels.
TEST_F(RunShellTest, TheSetupHooksErrorIsTheRunsAndNoLoopRuns) {
    auto run = config();
    int hooks = 0;
    run.setup = [&](ShellHandle&) -> common::Result<void> {
        ++hooks;
        return common::fail("Cannot install the logger");
    };
    auto code = run_shell(std::move(run));
    ASSERT_FALSE(code);
    EXPECT_EQ(code.error(), "Cannot install the logger");
    EXPECT_EQ(hooks, 1);
    EXPECT_TRUE(dispatcher_->calls().empty());
    EXPECT_EQ(find_web_view(), nullptr);
}

TEST_F(RunShellTest, AScriptNamedInTheEnvironmentAnswersTheDialogs) {
    corvane::test::EnvGuard env;
    const auto script = data_.write("dialogs.json", R"([{"path": "/tmp/chosen"}])");
    env.set("CORVANE_TEST_DIALOGS", script.string());
    // Starts as an error of its own, so a dialog that was never asked cannot be taken for an
    // answer.
    common::Result<platform::DialogOutcome> outcome = common::fail("not asked");
    auto run = config();
    run.setup = [&](ShellHandle& handle) -> common::Result<void> {
        // Dialogs refuse the window's thread, so another one asks. The handle is copied because
        // the thread outlives the hook. The outcome may be a reference: it is written before
        // request_exit, and only that ends the run.
        std::thread([&outcome, handle] {
            outcome = handle.dialogs().pick_folder({"Pick"});
            handle.window().request_exit(0);
        }).detach();
        return {};
    };
    auto code = run_shell(std::move(run));
    ASSERT_TRUE(code) << code.error();
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->path, std::filesystem::path("/tmp/chosen"));
    // Comparing the whole journal also shows that exactly one dialog was asked for.
    EXPECT_EQ(corvane::test::read_file(script.string() + ".journal"),
              "{\"kind\":\"pick_folder\",\"title\":\"Pick\"}\n");
}

TEST_F(RunShellTest, WithoutADisplayTheRunSaysSo) {
    // Once GTK has opened a display, removing the variable no longer makes the run fail, so this
    // works only where no earlier test in the process opened one.
    if (gdk_display_get_default() != nullptr)
        GTEST_SKIP() << "GTK already has a display in this process";
    const char* display = std::getenv("DISPLAY");
    // A copy, because the pointer from getenv need not survive the unsetenv. It is put back before
    // the assertions, so a failing one cannot leave later tests without a display.
    const std::string saved = display == nullptr ? "" : display;
    ::unsetenv("DISPLAY");
    auto code = run_shell(config());
    if (!saved.empty())
        ::setenv("DISPLAY", saved.c_str(), 1);
    ASSERT_FALSE(code);
    EXPECT_EQ(code.error(), "Cannot open the display (is DISPLAY set?)");
}

// Emits and channel sends never wait for the window's thread: that thread blocks until a worker
// has made 100 of each, so any dependence would hang here. The dialogs refuse the window's thread
// and, once the loop stopped, answer that the window closed.
TEST_F(RunShellTest, EmitsAndSendsNeverWaitForTheWindowsThread) {
    // A dispatcher that keeps the channel of a channel_burst call and hands everything else on.
    struct KeepingDispatcher : platform::CommandDispatcher {
        std::shared_ptr<platform::CommandDispatcher> next;
        // Guards the channel, which dispatch stores and the step fetches through kept.
        std::mutex mutex;
        std::shared_ptr<platform::MessageChannel> channel;
        bool dispatch(platform::CommandCall call) override {
            if (call.name != "channel_burst")
                return next->dispatch(std::move(call));
            {
                std::lock_guard lock(mutex);
                channel = call.channel("onEvent");
            }
            // Outside the block above, so the reply is not sent with the lock held.
            call.reply.resolve(nlohmann::json{{"kept", true}});
            return true;
        }
        std::shared_ptr<platform::MessageChannel> kept() {
            std::lock_guard lock(mutex);
            return channel;
        }
    };
    auto keeping = std::make_shared<KeepingDispatcher>();
    keeping->next = dispatcher_;

    Driver driver;
    std::shared_ptr<platform::FileDialogs> dialogs;
    std::string dialog_error;
    int emitted = 0, sent = 0;
    bool latch_opened = false;
    bool channel_asked = false;
    auto run = config();
    run.dispatcher = keeping;
    run.setup = [&](ShellHandle& handle) -> common::Result<void> {
        dispatcher_->set_event_sink(handle.events());
        // Kept beyond the run on purpose: the last assertions ask it after the loop has stopped.
        dialogs = handle.dialogs_ptr();
        driver.step = [&](ShellHandle& shell) {
            WebKitWebView* view = find_web_view();
            if (view == nullptr || test::title_of(view) != "echo=hello event=0")
                return false;
            // The page's call needs the loop to run before it is dispatched, so the step asks once
            // and later ticks look for the channel.
            if (!channel_asked) {
                channel_asked = true;
                test::evaluate(view,
                               "window.kept = new corvaneShell.Channel(); "
                               "corvaneShell.invoke('channel_burst', {onEvent: window.kept})");
            }
            auto channel = keeping->kept();
            if (!channel)
                return false;
            // This is the window's thread, so the expected result is an immediate refusal, not a
            // dialog.
            auto on_thread = shell.dialogs().open_file({"Open", {}});
            dialog_error = on_thread ? "" : on_thread.error();

            std::mutex mutex;
            std::condition_variable opened;
            bool open = false;
            std::thread worker([&] {
                for (int i = 0; i < 100; ++i) {
                    // Plain ints suffice: only the worker writes them, and the test reads them
                    // after the join.
                    emitted += shell.events()->emit("engine-event", {{"n", i}}) ? 1 : 0;
                    sent += channel->send_json_text("{\"seq\":" + std::to_string(i) + "}") ? 1 : 0;
                }
                std::lock_guard lock(mutex);
                open = true;
                opened.notify_all();
            });
            {
                std::unique_lock lock(mutex);
                // The predicate covers a worker that finished before the wait began, as well as
                // spurious wake-ups. On a timeout it yields false, which the test reports as a
                // latch that never opened.
                latch_opened = opened.wait_for(lock, 30s, [&] { return open; });
            }
            // The worker refers to the mutex and the condition variable of this step, so it must
            // end before they go out of scope.
            worker.join();
            shell.window().request_exit(0);
            return true;
        };
        driver.start(handle);
        return {};
    };
    auto code = run_shell(std::move(run));
    ASSERT_TRUE(code) << code.error();
    EXPECT_TRUE(latch_opened);
    EXPECT_EQ(emitted, 100);
    EXPECT_EQ(sent, 100);
    EXPECT_EQ(dialog_error, "File dialogs cannot be awaited on the window's thread");
    ASSERT_NE(dialogs, nullptr);
    // Asked from another thread because this one was the window's, and the refusal for that thread
    // would hide the answer being tested.
    auto after = std::async(std::launch::async, [&] { return dialogs->pick_folder({"Pick"}); });
    auto late = after.get();
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "The window has closed");
}

// A second start hands its argv and folder to the first and ends with 0 before any window or
// hook; the first's callback, doing what start-up's does, brings the hidden window back.
TEST_F(RunShellTest, ASecondStartEndsAtOnceAndTheFirstShowsItsWindow) {
    common::LogCapture capture;
    Driver driver;
    std::optional<SecondInstance> seen;
    std::optional<process::ProcessOutput> second;
    std::thread starter;
    bool shown_again = false;
    std::shared_ptr<platform::WindowControl> window;
    auto run = config();
    const auto second_folder = data_.path() / "elsewhere";
    std::filesystem::create_directories(second_folder);
    run.on_second_instance = [&](const SecondInstance& start) {
        seen = start;
        common::logger("app_lib")->info(
            "Second Corvane instance started; focusing the existing window");
        // The pointer is set in the setup hook, and the second process is started only by a later
        // step, so it is filled by the time that start is reported.
        window->focus();
    };
    run.setup = [&](ShellHandle& handle) -> common::Result<void> {
        window = handle.window_ptr();
        handle.window().hide();
        driver.step = [&](ShellHandle& shell) {
            GtkWindow* gtk = find_shell_window();
            if (gtk == nullptr)
                return false;
            // A thread that is not joinable means the second start has not been made. It waits for
            // the window to be hidden, or a window still visible from the beginning would pass for
            // one brought back.
            if (!starter.joinable()) {
                if (gtk_widget_get_visible(GTK_WIDGET(gtk)))
                    return false;  // the hide has not run yet
                // Waiting for the process on this thread would stop the loop that has to show the
                // window again.
                starter = std::thread([&] {
                    process::Command command{
                        CORVANE_SECOND_START,
                        {(data_.path() / "com.vantor.app").string(), "--extra"}};
                    // Differs from this process's own folder, so the reported cwd can only be that
                    // of the second start.
                    command.working_dir = second_folder;
                    auto output = process::run_with_timeout(command, std::nullopt, 30s);
                    if (output)
                        second = *output;
                });
                return false;
            }
            if (!seen || !gtk_widget_get_visible(GTK_WIDGET(gtk)))
                return false;
            shown_again = true;
            // Waits until the second process has ended and its output is stored; only then may
            // this thread read it.
            starter.join();
            shell.window().request_exit(0);
            return true;
        };
        driver.start(handle);
        return {};
    };
    auto code = run_shell(std::move(run));
    // After a timeout the step has not joined. Destroying a joinable std::thread would terminate
    // the program, and the output below must not be read while it is being written.
    if (starter.joinable())
        starter.join();
    ASSERT_TRUE(code) << code.error();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->exit_code, 0u) << second->stderr;
    EXPECT_EQ(second->stderr, "");
    ASSERT_TRUE(seen);
    // The program, the data folder and "--extra", in that order.
    ASSERT_EQ(seen->argv.size(), 3u);
    EXPECT_EQ(seen->argv[0], CORVANE_SECOND_START);
    EXPECT_EQ(seen->argv[2], "--extra");
    EXPECT_EQ(seen->cwd, second_folder.string());
    EXPECT_TRUE(shown_again);
    EXPECT_EQ(capture.count(common::LogLevel::info, "app_lib",
                            "Second Corvane instance started; focusing the existing window"),
              1u);
}

// A running instance that never answers: the second start says so on stderr and ends with 0.
TEST_F(RunShellTest, ASecondStartThatGetsNoAnswerSaysSo) {
    const auto folder = instance_folder(data_.path() / "com.vantor.app");
    ASSERT_TRUE(folder);
    // Claims the folder in this process with no shell running to answer. The claim must stay in
    // scope until the second start has ended.
    auto holder = claim_instance(*folder, {{"holder"}, "/"});
    ASSERT_TRUE(holder);
    // A guard shows that this claim came first; without it the process below would not be the
    // second start.
    ASSERT_NE(holder->guard, nullptr);
    auto output = process::run_with_timeout(
        process::Command{CORVANE_SECOND_START, {(data_.path() / "com.vantor.app").string()}},
        std::nullopt, 30s);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->exit_code, 0u);
    EXPECT_EQ(output->stderr, "Corvane is already running but did not answer\n");
}

}  // namespace
}  // namespace corvane::shell

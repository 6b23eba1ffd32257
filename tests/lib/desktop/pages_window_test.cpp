// The program's pages in its real window on the test's virtual display, driven over WebDriver:
// WebKitWebDriver attaches to the window's inspector server (the program started with web
// automation on) and every session drives the window's one view. The dashboard's engine control on
// the simulated device, the activity log, an automation's switch and its settings dialog, the log's
// download through the scripted save dialog, the Game Profile's share images drawn in the window's
// own web view and saved through the scripted folder dialog, then the close; and every page and
// settings dialog at the window's default and minimum sizes. Each step leaves a screenshot of the
// window in the test's output folder, for a person to look at.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/time_format.hpp"
#include "lib/built_program.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/fake_adb/simulated_device.hpp"
#include "support/fake_adb/simulated_device_folder.hpp"
#include "support/local_port.hpp"
#include "support/piped_child.hpp"
#include "support/sqlite_file.hpp"
#include "support/webdriver/webdriver_client.hpp"
#include "support/x11/x11_windows.hpp"
#include "test_paths.hpp"

namespace corvane::lib {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::PipedChild;
using test::ProgramHome;
using test::WebDriverClient;
using test::X11Windows;

// Generous for a loaded two-core machine under the sanitizers: every wait polls and ends as soon
// as the page shows what it waits for.
constexpr auto kPageLimit = 60s;

std::string file_text(const fs::path& file) {
    std::error_code error;
    if (!fs::exists(file, error))
        return {};
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return done();
}

// WebKitWebDriver on PATH; none when the driver package is not installed.
std::optional<fs::path> webdriver_program() {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        const auto end = std::min(folders.find(':', start), folders.size());
        const fs::path candidate = fs::path(folders.substr(start, end - start)) / "WebKitWebDriver";
        if (!candidate.parent_path().empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

fs::path output_folder() {
    const fs::path folder = fs::path(CORVANE_TEST_OUTPUT) / "pages_window";
    fs::create_directories(folder);
    return folder;
}

// The page as a session sees it: scripts for what it shows, real clicks and keys for what a user
// does, a screenshot after each step.
class Page {
public:
    explicit Page(WebDriverClient& driver) : driver_(driver) {}

    // The script's value, or null while it cannot run (the page still loading, say).
    json value(const std::string& script) {
        auto result = driver_.execute(script);
        last_error_ = result ? std::string() : result.error();
        return result ? *result : json();
    }
    // Waits until the script's value equals `expected`; the last value seen otherwise.
    ::testing::AssertionResult shows(const std::string& script, const json& expected,
                                     std::chrono::milliseconds limit = kPageLimit) {
        json seen;
        if (poll_until([&] { return (seen = value(script)) == expected; }, limit))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << script << "\n  wanted " << expected.dump()
                                             << "\n  saw " << seen.dump() << " " << last_error_;
    }
    // A real click on the element the selector finds, once it is there.
    ::testing::AssertionResult click(const std::string& css) {
        std::string failure;
        const bool clicked = poll_until(
            [&] {
                auto element = driver_.find_element(css);
                if (!element) {
                    failure = element.error();
                    return false;
                }
                auto done = driver_.click(*element);
                failure = done ? std::string() : done.error();
                return static_cast<bool>(done);
            },
            kPageLimit);
        if (clicked)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "click " << css << ": " << failure;
    }
    // Clicks until the script shows `expected`: a click the view let pass (one that landed while
    // the page was still laying out, say) is made again, never one whose effect is already shown.
    ::testing::AssertionResult click_until(const std::string& css, const std::string& script,
                                           const json& expected) {
        const auto deadline = std::chrono::steady_clock::now() + kPageLimit;
        ::testing::AssertionResult shown = ::testing::AssertionFailure();
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto clicked = click(css); !clicked)
                return clicked;
            if ((shown = shows(script, expected, 5s)))
                return shown;
        }
        return shown;
    }
    // The rail's entry for `route`, until the route is the active one.
    ::testing::AssertionResult open_route(const std::string& route) {
        return click_until("[data-action=\"set-route\"][data-route=\"" + route + "\"]",
                           "const item = document.querySelector('.rail-item.active');"
                           "return item ? item.getAttribute('data-route') : null;",
                           route);
    }
    ::testing::AssertionResult type(const std::string& css, const std::string& keys) {
        auto element = driver_.find_element(css);
        if (!element)
            return ::testing::AssertionFailure() << element.error();
        if (auto cleared = driver_.clear(*element); !cleared)
            return ::testing::AssertionFailure() << cleared.error();
        if (auto typed = driver_.send_keys(*element, keys); !typed)
            return ::testing::AssertionFailure() << typed.error();
        return ::testing::AssertionSuccess();
    }
    void screenshot(const std::string& name) {
        auto png = driver_.screenshot();
        ASSERT_TRUE(png) << png.error();
        std::ofstream(output_folder() / (name + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()),
                   static_cast<std::streamsize>(png->size()));
    }

private:
    WebDriverClient& driver_;
    std::string last_error_;
};

// The log's rows, newest first, as [title, source] pairs.
constexpr const char* kLogRows =
    "return [...document.querySelectorAll('.log-row')].map((row) => "
    "[row.querySelector('.log-title').textContent, row.querySelector('.log-src').textContent]);";

std::optional<std::size_t> row_index(const json& rows, const std::string& title) {
    if (!rows.is_array())
        return std::nullopt;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (rows[index][0] == title)
            return index;
    }
    return std::nullopt;
}

::testing::AssertionResult log_shows(Page& page, const std::string& title) {
    json rows;
    if (poll_until([&] { return row_index(rows = page.value(kLogRows), title).has_value(); },
                   kPageLimit))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no log row " << title << " in " << rows.dump();
}

constexpr const char* kEnginePill =
    "const pill = document.getElementById('dashboard-engine-pill');"
    "return pill ? [pill.className, pill.textContent] : null;";

constexpr const char* kEngineButton =
    "const button = document.getElementById('engine-toggle-btn');"
    "return button ? button.getAttribute('aria-label') : null;";

class PagesWindow : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"CORVANE_TEST_DIALOGS", "CORVANE_TEST_AUTOMATION",
                                 "WEBKIT_INSPECTOR_SERVER", "CORVANE_WEBKIT", "VANTOR_ADB"})
            env_.unset(name);
        driver_program_ = webdriver_program();
        if (!driver_program_) {
            // CI's machine is set up by scripts/setup, which installs the driver.
            if (std::getenv("CI") != nullptr)
                FAIL() << "WebKitWebDriver is not installed; scripts/setup installs it "
                          "(Debian's webkit2gtk-driver)";
            GTEST_SKIP() << "WebKitWebDriver is not installed (Debian's webkit2gtk-driver, which "
                            "scripts/setup installs): the window is not driven";
        }
    }

    fs::path log_file() const {
        return home_.data_home / "com.vantor.app" / "logs" / "Corvane.log";
    }

    test::EnvGuard env_;
    ProgramHome home_;
    std::optional<fs::path> driver_program_;
};

TEST_F(PagesWindow, TheDashboardLogAutomationsAndProfilePagesDriveTheProgramInItsWindow) {
    test::FakeAdbScenario scenario;
    test::draw_simulated_device(scenario.device());
    scenario.allow_unmatched_calls();
    test::store_simulated_device_settings(home_.data_dir);
    {
        test::SqliteFile store(home_.data_dir / "vantor.db");
        store.exec(
            "INSERT INTO settings (key, value_json) VALUES ('automation.restart_run.enabled', "
            "'true') ON CONFLICT(key) DO UPDATE SET value_json = excluded.value_json");
        // A finished setup: otherwise the window opens the Setup checks in place of the dashboard.
        store.exec(
            "INSERT INTO settings (key, value_json) VALUES ('onboarding.completed', 'true') "
            "ON CONFLICT(key) DO UPDATE SET value_json = excluded.value_json");
    }
    // The game's save as the game encrypts it (unreadable) and its tool export, for the profile.
    scenario.add_rule(
        {"**", "pull", "*playerInfo.dat", "*"},
        {{"write_file", {{"arg", -1}, {"text", "not a gzip member: an encrypted save"}}}});
    scenario.add_rule({"**", "pull", "*tool_export.json", "*"},
                      {{"write_file", {{"arg", -1}, {"file", CORVANE_TOOL_EXPORT_FIXTURE}}}});
    const fs::path saved_log = home_.root / "activity-log.txt";
    const fs::path share_parent = home_.root / "shared";
    fs::create_directories(share_parent);
    const fs::path dialogs = home_.root.write(
        "dialogs.json",
        json::array({{{"path", saved_log.string()}}, {{"path", share_parent.string()}}}).dump());
    const int inspector_port = test::unused_local_port();
    int driver_port = test::unused_local_port();
    while (driver_port == inspector_port)
        driver_port = test::unused_local_port();
    ASSERT_NE(inspector_port, 0);
    ASSERT_NE(driver_port, 0);
    const std::string inspector = "127.0.0.1:" + std::to_string(inspector_port);

    X11Windows windows;
    test::PipedChildOptions options;
    options.extra_env = home_.env();
    for (const std::string& entry :
         {"VANTOR_ADB=" + test::FakeAdbScenario::program().string(),
          "FAKE_ADB_SCENARIO=" + scenario.path().string(), std::string("CORVANE_TEST_AUTOMATION=1"),
          "WEBKIT_INSPECTOR_SERVER=" + inspector, "CORVANE_TEST_DIALOGS=" + dialogs.string()})
        options.extra_env.push_back(entry);
    options.stderr_file = home_.root / "corvane.err";
    PipedChild program(CORVANE_EXE, {CORVANE_EXE}, options);
    const auto window = windows.wait_for_viewable("Corvane", 120s);
    ASSERT_NE(window, 0u) << file_text(home_.root / "corvane.err");

    test::PipedChildOptions driver_options;
    driver_options.stderr_file = home_.root / "webdriver.err";
    PipedChild driver_process(*driver_program_,
                              {driver_program_->string(), "--port=" + std::to_string(driver_port),
                               "--target=" + inspector},
                              driver_options);
    // The driver listens, then reaches the inspector server: a session is asked for until one is
    // made. A request the program never answers ends with the client's own time-out.
    WebDriverClient driver(driver_port, 20s);
    std::string session_failure;
    ASSERT_TRUE(poll_until(
        [&] {
            auto session = driver.new_session(json::object());
            session_failure = session ? std::string() : session.error();
            return static_cast<bool>(session);
        },
        120s))
        << session_failure << "\n"
        << file_text(home_.root / "webdriver.err");
    EXPECT_NE(file_text(log_file())
                  .find("[app_lib::shell][WARN] Web automation is on (CORVANE_TEST_AUTOMATION)"),
              std::string::npos)
        << file_text(log_file());
    Page page(driver);

    // 1. The dashboard's engine control starts the engine on the simulated device.
    ASSERT_TRUE(page.shows(kEnginePill, json::array({"pill pill-muted", "Stopped"})));
    page.screenshot("1-dashboard-stopped");
    ASSERT_TRUE(page.click_until("#engine-toggle-btn", kEngineButton, "Stop automation"));
    EXPECT_TRUE(page.shows(kEnginePill, json::array({"pill pill-ok", "Running"})));
    EXPECT_TRUE(poll_until(
        [&] {
            const auto calls = scenario.device().calls();
            return std::any_of(calls.begin(), calls.end(), [](const test::DeviceCall& call) {
                return call.action == "screencap_png" || call.action == "screencap_raw";
            });
        },
        kPageLimit))
        << "no screen capture reached the device";
    page.screenshot("1-dashboard-running");

    // 2. The log names the start, from the engine, above the page's connection.
    ASSERT_TRUE(page.open_route("log"));
    ASSERT_TRUE(log_shows(page, "Automation started"));
    ASSERT_TRUE(log_shows(page, "Corvane Connected"));
    {
        const json rows = page.value(kLogRows);
        const auto started = row_index(rows, "Automation started");
        ASSERT_TRUE(started.has_value()) << rows.dump();
        EXPECT_EQ(rows[*started][1], "Engine") << rows.dump();
        EXPECT_LT(*started, *row_index(rows, "Corvane Connected")) << rows.dump();
    }
    page.screenshot("2-log-started");

    // 3. The restart automation's switch turns it off; the refetched card and the log agree.
    const std::string restart_toggle =
        "const box = document.getElementById('toggle-restart_run'); return box ? box.checked : "
        "null;";
    ASSERT_TRUE(page.open_route("automations"));
    ASSERT_TRUE(page.shows(restart_toggle, true));
    page.screenshot("3-automations-restart-on");
    ASSERT_TRUE(page.click_until("label[for=\"toggle-restart_run\"]", restart_toggle, false));
    ASSERT_TRUE(page.open_route("log"));
    EXPECT_TRUE(log_shows(page, "Restart Run Disabled"));
    ASSERT_TRUE(page.open_route("automations"));
    EXPECT_TRUE(page.shows(restart_toggle, false));
    page.screenshot("3-automations-restart-off");

    // 4. In the static gem's dialog a minimum delay above the maximum, typed and left, is refused.
    const std::string dialog_open =
        "const dialog = document.getElementById('automation-settings-dialog');"
        "return Boolean(dialog && dialog.open);";
    ASSERT_TRUE(page.click_until("#automation-settings-btn-static_gem", dialog_open, true));
    ASSERT_TRUE(page.click_until(
        "#automation-settings-dialog details.automation-advanced > summary",
        "const field = document.getElementById('setting-static_gem-claim_delay_min');"
        "return Boolean(field && field.offsetParent);",
        true));
    const json delay_max = page.value(
        "return Number(document.getElementById('setting-static_gem-claim_delay_max').value);");
    ASSERT_TRUE(delay_max.is_number() && delay_max.get<double>() < 29) << delay_max.dump();
    ASSERT_TRUE(page.type("#setting-static_gem-claim_delay_min", "29\xee\x80\x84"));
    EXPECT_TRUE(page.shows(
        "const note = document.getElementById('feedback-setting-static_gem-claim_delay_min');"
        "return note ? note.textContent : null;",
        "Save failed: Claim Delay Min must not exceed Claim Delay Max"));
    page.screenshot("4-static-gem-dialog-refused");
    ASSERT_TRUE(page.click_until(
        "#automation-settings-dialog button[aria-label=\"Close settings\"]", dialog_open, false));

    // 5. "Download log" saves the log where the save dialog answered.
    ASSERT_TRUE(page.open_route("log"));
    ASSERT_TRUE(page.click("#log-download-btn"));
    EXPECT_TRUE(poll_until(
        [&] { return file_text(saved_log).starts_with("Corvane 1.31.0.0 — Activity log\n"); },
        kPageLimit))
        << file_text(saved_log);
    EXPECT_TRUE(
        page.shows("const note = document.getElementById('log-action-feedback');"
                   "return note ? note.textContent.startsWith('Saved ') : null;",
                   true));
    page.screenshot("5-log-downloaded");

    // 6. "Export images" on the Game Profile: the pages are captured through an SVG foreignObject
    // drawn onto a canvas, which WebKit must let the page read back, and saved as PNGs 2160 pixels
    // wide in a new dated folder where the folder dialog answered.
    ASSERT_TRUE(page.open_route("profile"));
    const std::string share_note =
        "const note = document.querySelector('#gp-share-slot .gp-share-note');"
        "return note ? note.textContent : null;";
    ASSERT_TRUE(page.shows(share_note, "", 120s)) << "no full view of the tool export";
    ASSERT_TRUE(page.click("#gp-share-export"));
    const std::string folder =
        "corvane-stats-" + common::format_local_day(std::chrono::system_clock::now());
    EXPECT_TRUE(page.shows(share_note, "Saved 7 images to " + folder, 120s));
    EXPECT_TRUE(page.shows("return document.getElementById('gp-share-export').disabled;", false));
    std::vector<std::string> names;
    std::error_code listed;
    for (const auto& entry : fs::directory_iterator(share_parent / folder, listed)) {
        names.push_back(entry.path().filename().string());
        const std::string png = file_text(entry.path());
        ASSERT_GE(png.size(), 24u) << names.back();
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << names.back();
        const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(png[at]); };
        EXPECT_EQ((byte(16) << 24) | (byte(17) << 16) | (byte(18) << 8) | byte(19), 2160)
            << names.back();
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"01-profile.png", "02-tiers.png", "03-cards.png",
                                               "04-uws.png", "05-workshop.png", "06-labs.png",
                                               "07-lifetime.png"}))
        << listed.message();
    page.screenshot("6-profile-images-saved");

    // 7. The engine control stops the engine; the session ends and the program runs on. The
    // close then finds the engine stopped: "Engine stopped" is the stop's, before the shutdown's
    // two lines.
    ASSERT_TRUE(page.open_route("log"));
    const std::size_t before_stop = file_text(log_file()).size();
    // One press: a second one, were the stop slow to show, would start the engine again.
    ASSERT_TRUE(page.click("#engine-toggle-btn"));
    ASSERT_TRUE(log_shows(page, "Automation stopped"));
    EXPECT_TRUE(page.shows(kEngineButton, "Start automation"));
    ASSERT_TRUE(page.open_route("dashboard"));
    EXPECT_TRUE(page.shows(kEnginePill, json::array({"pill pill-muted", "Stopped"})));
    page.screenshot("7-dashboard-stopped");
    ASSERT_TRUE(driver.delete_session());
    EXPECT_FALSE(program.wait_exit(1s).has_value()) << "the program ended with the session";
    EXPECT_TRUE(windows.is_viewable(window));

    windows.send_delete_window(window);
    EXPECT_EQ(program.wait_exit(60s), 0) << file_text(home_.root / "corvane.err");
    const std::string closing = file_text(log_file()).substr(before_stop);
    std::size_t at = 0;
    for (const char* line :
         {"Engine stopped", "Corvane shutdown started", "Corvane shutdown complete"}) {
        at = closing.find(line, at);
        EXPECT_NE(at, std::string::npos) << line << " missing in order:\n" << closing;
        if (at == std::string::npos)
            break;
    }
    for (const char* mark : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
        EXPECT_EQ(file_text(home_.root / "corvane.err").find(mark), std::string::npos)
            << file_text(home_.root / "corvane.err");
    test::SqliteFile store(home_.data_dir / "vantor.db");
    EXPECT_EQ(
        store.value("SELECT value_json FROM settings WHERE key = 'automation.restart_run.enabled'"),
        "false");
}

// Every page of the rail and every dialog, at the window's default size and at its minimum, left
// as screenshots for a person to read: a page or dialog that the window cannot open fails.
TEST_F(PagesWindow, EveryPageAndDialogOpensAtTheDefaultAndTheMinimumSize) {
    test::FakeAdbScenario scenario;
    test::draw_simulated_device(scenario.device());
    scenario.allow_unmatched_calls();
    test::store_simulated_device_settings(home_.data_dir);
    {
        test::SqliteFile store(home_.data_dir / "vantor.db");
        store.exec(
            "INSERT INTO settings (key, value_json) VALUES ('onboarding.completed', 'true') "
            "ON CONFLICT(key) DO UPDATE SET value_json = excluded.value_json");
    }
    const int inspector_port = test::unused_local_port();
    int driver_port = test::unused_local_port();
    while (driver_port == inspector_port)
        driver_port = test::unused_local_port();
    ASSERT_NE(inspector_port, 0);
    ASSERT_NE(driver_port, 0);
    const std::string inspector = "127.0.0.1:" + std::to_string(inspector_port);

    X11Windows windows;
    test::PipedChildOptions options;
    options.extra_env = home_.env();
    for (const std::string& entry :
         {"VANTOR_ADB=" + test::FakeAdbScenario::program().string(),
          "FAKE_ADB_SCENARIO=" + scenario.path().string(), std::string("CORVANE_TEST_AUTOMATION=1"),
          "WEBKIT_INSPECTOR_SERVER=" + inspector})
        options.extra_env.push_back(entry);
    options.stderr_file = home_.root / "corvane.err";
    PipedChild program(CORVANE_EXE, {CORVANE_EXE}, options);
    const auto window = windows.wait_for_viewable("Corvane", 120s);
    ASSERT_NE(window, 0u) << file_text(home_.root / "corvane.err");

    test::PipedChildOptions driver_options;
    driver_options.stderr_file = home_.root / "webdriver.err";
    PipedChild driver_process(*driver_program_,
                              {driver_program_->string(), "--port=" + std::to_string(driver_port),
                               "--target=" + inspector},
                              driver_options);
    WebDriverClient driver(driver_port, 20s);
    std::string session_failure;
    ASSERT_TRUE(poll_until(
        [&] {
            auto session = driver.new_session(json::object());
            session_failure = session ? std::string() : session.error();
            return static_cast<bool>(session);
        },
        120s))
        << session_failure << "\n"
        << file_text(home_.root / "webdriver.err");
    Page page(driver);
    ASSERT_TRUE(page.shows(kEnginePill, json::array({"pill pill-muted", "Stopped"})));

    const std::string viewport = "return [window.innerWidth, window.innerHeight];";
    const std::string dialog_open =
        "const dialog = document.getElementById('automation-settings-dialog');"
        "return Boolean(dialog && dialog.open);";
    const std::string dialog_filled =
        "const dialog = document.getElementById('automation-settings-dialog');"
        "return Boolean(dialog && dialog.open && !dialog.querySelector("
        "'.automation-settings-loading'));";
    const std::vector<std::string> routes = {"dashboard",  "controls", "automations", "upgrades",
                                             "claims",     "quests",   "profile",     "paths",
                                             "onboarding", "settings", "log",         "support"};
    const std::vector<std::string> automation_routes = {"automations", "upgrades", "claims",
                                                        "quests"};
    struct Size {
        int width;
        int height;
    };
    for (const Size size : {Size{1200, 900}, Size{800, 600}}) {
        const std::string tag = std::to_string(size.width) + "x" + std::to_string(size.height);
        SCOPED_TRACE(tag);
        if (size.width != 1200) {
            ASSERT_TRUE(driver.set_window_size(size.width, size.height));
        }
        // The page's viewport is the window's inner size, the rail and pages inside it.
        ASSERT_TRUE(page.shows(viewport, json::array({size.width, size.height}), 20s));
        for (const std::string& route : routes) {
            SCOPED_TRACE(route);
            ASSERT_TRUE(page.open_route(route));
            std::this_thread::sleep_for(1500ms);
            page.screenshot(tag + "-" + route);
            if (std::find(automation_routes.begin(), automation_routes.end(), route) ==
                automation_routes.end())
                continue;
            const json names = page.value(
                "return [...document.querySelectorAll('[data-action=\"toggle-settings\"]')]"
                ".map((button) => button.getAttribute('data-automation'));");
            ASSERT_TRUE(names.is_array() && !names.empty()) << names.dump();
            for (const auto& name : names) {
                const std::string automation = name.get<std::string>();
                SCOPED_TRACE(automation);
                ASSERT_TRUE(page.click_until(
                    "[data-action=\"toggle-settings\"][data-automation=\"" + automation + "\"]",
                    dialog_open, true));
                ASSERT_TRUE(page.shows(dialog_filled, true));
                std::this_thread::sleep_for(500ms);
                page.screenshot(tag + "-" + route + "-" + automation + "-dialog");
                ASSERT_TRUE(page.click_until(
                    "#automation-settings-dialog button[aria-label=\"Close settings\"]",
                    dialog_open, false));
            }
        }
        // Support's report, prepared for review.
        ASSERT_TRUE(page.type("#support-report-description",
                              "The claim button was not pressed after the run ended."));
        ASSERT_TRUE(page.click("[data-action=\"prepare-support-report\"]"));
        ASSERT_TRUE(page.shows(
            "return Boolean(document.querySelector('[data-action=\"send-support-report\"]'));",
            true));
        std::this_thread::sleep_for(500ms);
        page.screenshot(tag + "-support-report-review");
        ASSERT_TRUE(page.click("[data-action=\"edit-support-report\"]"));
    }
    ASSERT_TRUE(driver.delete_session());
    windows.send_delete_window(window);
    EXPECT_EQ(program.wait_exit(60s), 0) << file_text(home_.root / "corvane.err");
}

}  // namespace
}  // namespace corvane::lib

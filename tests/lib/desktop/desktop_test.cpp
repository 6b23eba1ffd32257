// The desktop mode through the built program on the test's virtual display: the window, a second
// start, the window manager's close, the fatal start-up dialog and the runs that end with 101.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "common/clock.hpp"
#include "db/database.hpp"
#include "db/settings.hpp"
#include "lib/built_program.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/fake_adb/simulated_device.hpp"
#include "support/piped_child.hpp"
#include "support/x11/x11_windows.hpp"
#include "test_paths.hpp"

namespace corvane::lib {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::PipedChild;
using test::ProgramHome;
using test::X11Windows;

// Matched as a substring of Corvane.log with the version in it, so a version change has to be made
// here too. The fatal dialog test spells its own copy for a check that the line is absent, which
// an outdated number would let pass.
constexpr const char* started_line = "[app_lib][INFO] Corvane 1.31.0+0 started";
constexpr const char* focus_line =
    "[app_lib][INFO] Second Corvane instance started; focusing the existing window";

// A file that does not exist reads as empty text, so callers can poll a log before the program has
// created it and can print it in a failure message.
std::string text_of(const fs::path& file) {
    std::error_code error;
    return fs::exists(file, error) ? test::read_file(file) : std::string();
}

// Reads the whole file again on each poll and accepts a match anywhere in it, also one left by an
// earlier run. A test that starts the program repeatedly on one log needs its own start offset, as
// the resume test keeps.
bool wait_for_text(const fs::path& file, const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (text_of(file).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// "runtime error:" is how UndefinedBehaviorSanitizer words its findings. An empty or missing
// stderr file passes.
void expect_no_sanitizer_report(const std::string& stderr_text) {
    for (const char* mark : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
        EXPECT_EQ(stderr_text.find(mark), std::string::npos) << stderr_text;
}

// The page's background tokens (--bg, --bg-elev, --surface of styles.css). The window is black
// before it is drawn and GTK's light grey until the page paints.
bool is_page_background(std::uint32_t rgb) {
    return rgb == 0x07080f || rgb == 0x0c0e18 || rgb == 0x11141f;
}

// The middle of the window's bottom rows, waited for until it shows the page's background.
bool page_is_drawn(X11Windows& windows, X11Windows::WindowId window) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        // The size is asked for on each round because the window may still be changing. At
        // 1200x900 the pixel read is (600, 896), four rows above the bottom edge; a round without
        // a width or a colour counts as not drawn yet.
        const auto size = windows.size(window);
        const auto colour = windows.pixel(window, size.width / 2, size.height - 4);
        if (size.width > 0 && colour && is_page_background(*colour))
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// GoogleTest builds a new fixture for each test, so each has its own log, database and runtime
// folder. Several starts within one test share them, which the second-start and resume tests
// depend on.
class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests that need one of these pass it to `start` themselves. A CORVANE_TEST_DIALOGS left
        // set, for example, would send the fatal message to a journal, and the test that waits for
        // the dialog window would find none.
        for (const char* name : {"CORVANE_TEST_DIALOGS", "CORVANE_WEBKIT", "VANTOR_ADB"})
            env_.unset(name);
    }

    // The log lives below XDG_DATA_HOME, while vantor.db lives in VANTOR_DATA_DIR; a test can
    // therefore break one and leave the other usable. Later starts append to the same file.
    fs::path log_file() const {
        return home_.data_home / "com.vantor.app" / "logs" / "Corvane.log";
    }
    fs::path stderr_file(const std::string& name) const { return home_.root / (name + ".err"); }

    // `name` picks the stderr file, so two children of one test need different names to keep their
    // output apart. The argument list holds just the program's own path as argv[0], which starts
    // the desktop mode.
    std::unique_ptr<PipedChild> start(const std::string& name,
                                      std::vector<std::string> extra = {}) {
        test::PipedChildOptions options;
        options.extra_env = home_.env();
        options.extra_env.insert(options.extra_env.end(), extra.begin(), extra.end());
        options.stderr_file = stderr_file(name);
        return std::make_unique<PipedChild>(CORVANE_EXE, std::vector<std::string>{CORVANE_EXE},
                                            options);
    }

    test::EnvGuard env_;
    ProgramHome home_;
};

TEST_F(Desktop, WindowSecondStartAndClose) {
    X11Windows windows;
    auto first = start("first");
    const auto window = windows.wait_for_viewable("Corvane", 60s);
    // Zero means that no such window appeared in time; the test stops here because everything
    // after it needs the window's id.
    ASSERT_NE(window, 0u) << text_of(stderr_file("first"));
    // The second start must meet an instance that is already up, so the first one's started line
    // is awaited before it.
    ASSERT_TRUE(wait_for_text(log_file(), started_line, 30s)) << text_of(log_file());
    // The embedded page paints its own background over the window.
    EXPECT_TRUE(page_is_drawn(windows, window)) << text_of(stderr_file("first"));

    // A second start with the same folders hands over and ends with 0; the first focuses.
    auto second = start("second");
    EXPECT_EQ(second->wait_exit(10s), 0);
    EXPECT_TRUE(wait_for_text(log_file(), focus_line, 10s)) << text_of(log_file());
    // First and last position differ as soon as the line occurs twice, which would mean that the
    // second start had opened the database as well.
    EXPECT_EQ(text_of(log_file()).find("Database opened"),
              text_of(log_file()).rfind("Database opened"));  // one store, one start

    // This asks the window to close as a window manager does, so the program goes through its own
    // shutdown and picks its own exit code.
    windows.send_delete_window(window);
    EXPECT_EQ(first->wait_exit(30s), 0);
    // Read only after the exit, since LeakSanitizer writes its report when the process ends.
    expect_no_sanitizer_report(text_of(stderr_file("first")));
    expect_no_sanitizer_report(text_of(stderr_file("second")));
}

// The documented run command opens the window and ends with 0 when the window is closed.
TEST_F(Desktop, TheRunScriptOpensTheWindowAndEndsWithZeroOnClose) {
    if (!test::run_script_starts_this_build())
        GTEST_SKIP() << "scripts/run starts the dev build, not this one";
    X11Windows windows;
    test::PipedChildOptions options;
    options.extra_env = home_.env();
    options.stderr_file = stderr_file("script");
    auto run = std::make_unique<PipedChild>(CORVANE_RUN_SCRIPT,
                                            std::vector<std::string>{CORVANE_RUN_SCRIPT}, options);
    // Far longer than the 60 seconds of the direct starts, because the script may set up and build
    // before the window can appear.
    const auto window = windows.wait_for_viewable("Corvane", 240s);
    ASSERT_NE(window, 0u) << text_of(stderr_file("script"));
    ASSERT_TRUE(wait_for_text(log_file(), started_line, 30s)) << text_of(log_file());
    windows.send_delete_window(window);
    // The child is the script, so this also requires it to pass the program's exit code on.
    EXPECT_EQ(run->wait_exit(30s), 0) << text_of(stderr_file("script"));
}

// The documented self-check command prints the report: the script's set-up and build talk on
// stderr only, so stdout is the report alone (no shipped model here: legacy, exit 1).
TEST_F(Desktop, TheRunScriptsSelfCheckPrintsTheReport) {
    if (!test::run_script_starts_this_build())
        GTEST_SKIP() << "scripts/run starts the dev build, not this one";
    // The expected report is the one without a model, so a model folder named in the surrounding
    // environment must not reach the run.
    env_.unset("CORVANE_MODEL_DIR");
    process::Command command{CORVANE_RUN_SCRIPT, {"--self-check"}, home_.env()};
    const auto output = process::run_with_timeout(command, std::nullopt, 240s);
    ASSERT_TRUE(output) << output.error().text;
    EXPECT_EQ(output->exit_code, 1u) << output->stderr;
    // With exceptions off, text that is not JSON gives a discarded value, which fails the
    // is_object check below and prints the output. The whole of stdout is parsed, so one stray
    // line of build talk is enough to fail.
    const auto report = nlohmann::json::parse(output->stdout, nullptr, false);
    ASSERT_TRUE(report.is_object()) << output->stdout;
    EXPECT_EQ(report.size(), 3u);
    EXPECT_TRUE(report["system"]["process"].is_object()) << output->stdout;
    EXPECT_EQ(report["vision"]["active"], "legacy") << output->stdout;
}

// Where each of `texts` first appears in `text` after `from`, in order; npos for one missing.
std::vector<std::size_t> positions_after(const std::string& text, std::size_t from,
                                         const std::vector<std::string>& texts) {
    std::vector<std::size_t> found;
    for (const auto& wanted : texts) {
        // Once a text is missing, the position stays npos and so do all that follow. In "a b c"
        // from 0, the texts b, a, c give 2, npos, npos, so a wrong order shows up as missing
        // entries.
        from = from == std::string::npos ? from : text.find(wanted, from);
        found.push_back(from);
    }
    return found;
}

// The engine wish stored before launch resumes the engine on the simulated device in the real
// window; the window manager's close ends the run in order with 0, and the next start resumes.
TEST_F(Desktop, AStoredRunningWishResumesAndTheWindowCloseEndsInOrder) {
    test::FakeAdbScenario scenario;
    // The same serial goes to the program as ADB_DEVICE below; the two have to be changed
    // together.
    scenario.device().set_serial("SIM123");
    // cv::Mat takes rows first: a portrait screen 1080 wide and 2400 high, in one flat colour.
    scenario.device().add_screen("battle", cv::Mat(2400, 1080, CV_8UC3, cv::Scalar(40, 90, 30)));
    scenario.allow_unmatched_calls();
    {
        // The inner block ends the test's own use of the database before the program opens the
        // same file.
        auto database = db::open_database(home_.data_dir / "vantor.db", common::system_clock());
        ASSERT_TRUE(database) << database.error();
        ASSERT_TRUE(db::set_setting(**database, "engine.desired_running", json::Value(true)));
    }
    const fs::path config = home_.root.write("config.yaml", "detector_backend: legacy\n");
    const std::vector<std::string> device_env{
        "VANTOR_ADB=" + test::FakeAdbScenario::program().string(),
        "FAKE_ADB_SCENARIO=" + scenario.path().string(), "ADB_DEVICE=SIM123",
        "VANTOR_CONFIG=" + config.string()};
    const std::string resumed = "Engine auto-resumed from persisted desired state";

    X11Windows windows;
    // Both runs write to one log. This is its length when the previous run ended, so the second
    // round cannot take the first round's resume line for its own.
    std::size_t run_start = 0;
    // The wish is stored once, before the loop. The second round therefore resumes only if closing
    // the window left it set, although the engine was stopped on the way out.
    for (const std::string name : {"resume-first", "resume-second"}) {
        SCOPED_TRACE(name);
        auto program = start(name, device_env);
        const auto window = windows.wait_for_viewable("Corvane", 60s);
        ASSERT_NE(window, 0u) << text_of(stderr_file(name));
        const auto resumed_at = [&] { return text_of(log_file()).find(resumed, run_start); };
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (resumed_at() == std::string::npos && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        ASSERT_NE(resumed_at(), std::string::npos) << text_of(log_file());

        windows.send_delete_window(window);
        EXPECT_EQ(program->wait_exit(10s), 0) << text_of(stderr_file(name));
        const std::string log = text_of(log_file());
        // The search starts at this run's resume line, so the three endings must follow it in the
        // order given; count then finds no npos.
        const auto ending = positions_after(
            log, resumed_at(),
            {"Corvane shutdown started", "Engine stopped", "Corvane shutdown complete"});
        EXPECT_EQ(std::count(ending.begin(), ending.end(), std::string::npos), 0) << log;
        expect_no_sanitizer_report(text_of(stderr_file(name)));
        run_start = log.size();
    }
}

// A test switch set at launch is logged as a warning in Corvane.log, which only exists once the
// setup hook has installed the logger.
TEST_F(Desktop, TheScriptedDialogsSwitchIsLoggedInTheLogFile) {
    X11Windows windows;
    // An empty list of answers is enough, as this test opens no file dialog and looks only at the
    // warning.
    const fs::path script = home_.root.write("dialogs.json", "[]");
    auto program = start("switch", {"CORVANE_TEST_DIALOGS=" + script.string()});
    const auto window = windows.wait_for_viewable("Corvane", 60s);
    ASSERT_NE(window, 0u) << text_of(stderr_file("switch"));
    ASSERT_TRUE(wait_for_text(log_file(), started_line, 30s)) << text_of(log_file());
    EXPECT_TRUE(wait_for_text(log_file(),
                              "[app_lib::platform][WARN] File dialogs answered from " +
                                  script.string() + " (CORVANE_TEST_DIALOGS is set)",
                              10s))
        << text_of(log_file());
    windows.send_delete_window(window);
    EXPECT_EQ(program->wait_exit(30s), 0);
}

TEST_F(Desktop, DatabaseThatCannotOpenShowsTheDialogAndExitsOne) {
    X11Windows windows;
    // A folder in the place of the database file makes SQLite's open fail, whatever rights the
    // test runs with.
    fs::create_directories(home_.data_dir / "vantor.db");
    auto program = start("fatal");
    const auto dialog = windows.wait_for_viewable("Corvane could not start", 60s);
    ASSERT_NE(dialog, 0u) << text_of(stderr_file("fatal"));
    // The dialog is still open and its title begins with the same word, so this relies on whole
    // titles being compared.
    EXPECT_TRUE(windows.wait_until_none_viewable("Corvane", 10s));
    // Read once without waiting: the error has to be in the log before the dialog becomes visible.
    const std::string log = text_of(log_file());
    EXPECT_NE(log.find("[app_lib][ERROR] Corvane could not start: Corvane could not open its "
                       "database at\n" +
                       (home_.data_dir / "vantor.db").string()),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Corvane 1.31.0+0 started"), std::string::npos);

    windows.send_delete_window(dialog);
    EXPECT_EQ(program->wait_exit(30s), 1);
    // The log is read again after the exit, because a shutdown line could only have been added
    // once the dialog was closed.
    EXPECT_EQ(text_of(log_file()).find("Corvane shutdown started"), std::string::npos);
    expect_no_sanitizer_report(text_of(stderr_file("fatal")));
}

TEST_F(Desktop, ScriptedDialogJournalsTheFatalErrorAndExitsOne) {
    fs::create_directories(home_.data_dir / "vantor.db");
    const fs::path script = home_.root.write("dialogs.json", "[]");
    auto program = start("scripted", {"CORVANE_TEST_DIALOGS=" + script.string()});
    // Nothing closes a dialog here: with the switch set, the run has to end by itself.
    EXPECT_EQ(program->wait_exit(60s), 1) << text_of(stderr_file("scripted"));
    const std::string journal = text_of(fs::path(script.string() + ".journal"));
    // The journal holds one JSON object per line, and the first is the fatal message.
    const auto line = nlohmann::json::parse(journal.substr(0, journal.find('\n')));
    EXPECT_EQ(line["kind"], "message");
    EXPECT_EQ(line["title"], "Corvane could not start");
    // rfind with position 0 matches only at the start, so this is a prefix test. What follows the
    // blank line, the cause, is left open.
    EXPECT_EQ(line["message"].get<std::string>().rfind("Corvane could not open its database at\n" +
                                                           (home_.data_dir / "vantor.db").string() +
                                                           "\n\n",
                                                       0),
              0u)
        << journal;
}

// Only lines ended by a newline are returned: "a\nb\nc" gives a and b, without the unfinished c.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

TEST_F(Desktop, UnusableLogFolderEndsWith101) {
    // No folder can be created below a regular file, so the log folder's creation fails.
    const fs::path blocker = home_.root.write("xdg-file", "a regular file");
    std::vector<std::string> env;
    // The fixture's own XDG_DATA_HOME is left out before the new one is added, so the variable is
    // not in the list twice.
    for (const std::string& entry : home_.env()) {
        if (entry.rfind("XDG_DATA_HOME=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("XDG_DATA_HOME=" + blocker.string());
    const auto output = test::run_program({}, env);
    EXPECT_EQ(output.exit_code, 101u);
    const auto lines = lines_of(output.stderr);
    const std::string expected =
        "running the application failed: Could not create the log folder " +
        (blocker / "com.vantor.app" / "logs").string() + ": ";
    // Exactly one line may report the failure; the system's own wording after the path is not
    // compared.
    ASSERT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.rfind("running the application failed: ", 0) == 0;
                            }),
              1)
        << output.stderr;
    EXPECT_NE(output.stderr.find(expected), std::string::npos) << output.stderr;
    // The log folder comes before the database in the start-up, so a run that fails on it leaves
    // no vantor.db behind.
    EXPECT_FALSE(fs::exists(home_.data_dir / "vantor.db"));
}

TEST_F(Desktop, NoDisplayEndsWith101) {
    // Both are removed because GTK can use either an X11 or a Wayland display.
    env_.unset("DISPLAY");
    env_.unset("WAYLAND_DISPLAY");
    const auto output = test::run_program({}, home_.env());
    EXPECT_EQ(output.exit_code, 101u);
    // The whole of stderr is compared, so any further warning on this path fails the test.
    EXPECT_EQ(output.stderr,
              "running the application failed: Cannot open the display (is DISPLAY set?)\n");
    EXPECT_EQ(output.stdout, "");
}

}  // namespace
}  // namespace corvane::lib

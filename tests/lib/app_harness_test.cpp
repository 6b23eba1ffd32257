// The application as a process (corvane_app_harness): the engine wish survives a kill and a
// restart, and closing ends everything in order.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/fake_adb/simulated_device.hpp"
#include "support/local_http_server.hpp"
#include "support/piped_child.hpp"
#include "support/simulated_game/screens.hpp"
#include "support/sqlite_faults.hpp"
#include "support/sqlite_file.hpp"
#include "support/temp_dir.hpp"
#include "support/templates_folder.hpp"
#include "support/test_ca.hpp"
#include "test_paths.hpp"

namespace corvane::lib {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Compared with whole log messages by count_of, so it has to match the logged text exactly,
// without the prefix that log_messages strips.
constexpr const char* resumed_line = "Engine auto-resumed from persisted desired state";

// One data folder shared by the runs of a test, and the simulated device.
class RestartWorld {
public:
    RestartWorld() {
        fs::create_directories(home());
        fs::create_directories(work());
        // The stream is a temporary, so the file is flushed and closed when the statement ends,
        // before any harness process can read it.
        std::ofstream(work() / "config.yaml") << "detector_backend: legacy\n";
        auto& device = scenario.device();
        device.set_serial("SIM123");
        // cv::Mat takes rows before columns, so this is a portrait screen 1080 wide and 2400 high.
        device.add_screen("battle", cv::Mat(2400, 1080, CV_8UC3, cv::Scalar(40, 90, 30)));
        scenario.allow_unmatched_calls();
        // The build's own config.yaml would come first otherwise.
        extra_env.push_back("VANTOR_CONFIG=" + (work() / "config.yaml").string());
    }

    // The battle screen with the static gem button on it (the simulated game's templates in the
    // program's templates folder and config.yaml); a tap on the button leaves the plain battle.
    void show_static_gem() {
        // The templates have to be written first, because the loop below copies two of them into
        // this world's own folder.
        test::write_battle_templates();
        fs::create_directories(work() / "templates");
        for (const char* file : {"stats.png", test::static_gem_template_file})
            fs::copy_file(test::templates_folder() / file, work() / "templates" / file,
                          fs::copy_options::overwrite_existing);
        // Opening the stream truncates the config written by the constructor, so detector_backend
        // has to be repeated here.
        std::ofstream(work() / "config.yaml")
            << "detector_backend: legacy\nstatic_gem:\n  enabled: true\n" +
                   test::static_gem_templates_yaml();
        auto& device = scenario.device();
        // gem_box is empty until this call fills it with the button's place on the screen, so the
        // tap area below can only be registered afterwards.
        device.add_screen("battle_gem", test::static_gem_screen({540, 1200}, gem_box));
        device.set_start("battle_gem");
        // The tap area is the button's box grown by 10, so a tap slightly off the box still
        // counts. The move to the plain battle screen removes the button.
        device.add_tap("battle_gem", test::grown(gem_box, 10), "battle");
        // A Harness copies extra_env when it is constructed, so this method has to run before the
        // process is started.
        extra_env.push_back("VANTOR_TEMPLATE_DIR=" + (work() / "templates").string());
    }

    fs::path home() const { return dir.path() / "home"; }
    fs::path work() const { return dir.path() / "work"; }
    // Lies under the xdg folder that Harness::options passes as XDG_DATA_HOME; the two paths have
    // to change together.
    fs::path log_file() const {
        return dir.path() / "xdg" / "com.vantor.app" / "logs" / "Corvane.log";
    }
    // Reads the file afresh on each call and drops everything through the first "] " of a line.
    // "[a] Engine stopped" gives "Engine stopped"; a line without that mark is kept whole, and a
    // missing file gives an empty list.
    std::vector<std::string> log_messages() const {
        std::vector<std::string> messages;
        std::ifstream in(log_file());
        for (std::string line; std::getline(in, line);) {
            const auto at = line.find("] ");
            messages.push_back(at == std::string::npos ? line : line.substr(at + 2));
        }
        return messages;
    }
    // Counts lines equal to the message, not lines containing it. The log belongs to the world, so
    // the count spans the runs that share it.
    std::size_t count_of(const std::string& message) const {
        std::size_t count = 0;
        for (const auto& line : log_messages())
            count += line == message ? 1 : 0;
        return count;
    }
    // Counts adb calls, not arguments: the inner loop stops at the first match, so a call naming
    // screencap twice still adds one. Both the raw and the PNG form match, since either has the
    // word in an argument.
    std::size_t screencaps() const {
        std::size_t count = 0;
        for (const auto& call : scenario.calls()) {
            for (const auto& arg : call.argv) {
                if (arg.find("screencap") != std::string::npos) {
                    ++count;
                    break;
                }
            }
        }
        return count;
    }

    // Declared first and therefore destroyed last, after the scenario and the other members.
    test::TempDir dir;
    test::FakeAdbScenario scenario;
    std::vector<std::string> extra_env;
    cv::Rect gem_box;
};

// Drives one harness process over its pipes with a JSON object per line. A line with an "event"
// key is an event, any other line is taken as the reply to the current call, so only one call may
// be outstanding. Events read while waiting for a reply are kept for wait_for_event. Building a
// second Harness on the same world is how the tests model a restart.
class Harness {
public:
    explicit Harness(const RestartWorld& world)
        : child_(CORVANE_APP_HARNESS, {CORVANE_APP_HARNESS}, options(world)) {
        // The first reply comes once start-up has returned.
        const auto info = call("get_app_info");
        // A constructor cannot use the ASSERT macros, so a process that ended or stayed silent is
        // reported by an exception, which fails the test.
        if (!info.contains("reply"))
            throw std::runtime_error("the harness did not start: " + info.dump());
    }

    // Sends one request and reads until a line that is not an event. The 60 s limit starts anew
    // for each line. When the output ends or the limit passes, the result is {"ended": true};
    // indexing "reply" on it yields null, so comparisons with an expected reply fail instead of
    // throwing.
    nlohmann::json call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        child_.write(nlohmann::json{{"call", name}, {"args", args}}.dump() + "\n");
        for (;;) {
            const auto line = next_line(60s);
            if (!line)
                return {{"ended", true}};
            if (!line->contains("event"))
                return *line;
            // An event can arrive before the reply; dropping it here would make a later
            // wait_for_event miss it.
            events_.push_back(*line);
        }
    }
    // The first event whose payload's "event" is `kind`, among those seen and those to come.
    std::optional<nlohmann::json> wait_for_event(const std::string& kind,
                                                 std::chrono::milliseconds limit) {
        // One deadline covers the whole wait, so a stream of unrelated events cannot prolong it as
        // it can in call.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // The index survives the outer loop, so each event is examined once. Events are not
        // removed: a second wait for the same kind returns the same first match.
        for (std::size_t seen = 0;;) {
            for (; seen < events_.size(); ++seen) {
                const auto& payload = events_[seen]["payload"];
                // The object check has to come first, because value() throws on any other JSON
                // type. A payload without the key compares as an empty string.
                if (payload.is_object() && payload.value("event", "") == kind)
                    return payload;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms)
                return std::nullopt;
            const auto line = next_line(left);
            if (!line)
                return std::nullopt;
            if (line->contains("event"))
                events_.push_back(*line);
        }
    }
    // Writes the text as it is and waits for no reply, which suits "close": it is not a JSON call,
    // and its outcome is seen through wait_exit.
    void send(const std::string& text) { child_.write(text + "\n"); }
    std::optional<int> wait_exit(std::chrono::milliseconds deadline) {
        return child_.wait_exit(deadline);
    }
    void kill() {
        ::kill(child_.pid(), SIGKILL);
        // SIGKILL cannot be caught, so no shutdown code runs. Waiting for the exit keeps the old
        // process from overlapping with the next one on the same data folder.
        child_.wait_exit(30s);
    }
    // Asks the process each time. A reply that did not come indexes to null, which is not equal to
    // true, so it reads as not running.
    bool running() { return call("get_engine_status")["reply"]["running"] == true; }
    // The auto-resume thread competes for the engine lock with the first commands.
    bool becomes_running() {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            // Polling is needed because start-up returns before the resume has necessarily
            // happened; a single early false proves nothing.
            if (running())
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

private:
    // Static because it runs in the initializer list, before child_ exists.
    static test::PipedChildOptions options(const RestartWorld& world) {
        test::PipedChildOptions made;
        // Home, data, logs and runtime paths all point below the world's folder. That isolates a
        // run from the user's own files and lets a second run find what the first one stored.
        made.extra_env = {"HOME=" + world.home().string(),
                          "XDG_DATA_HOME=" + (world.dir.path() / "xdg").string(),
                          "XDG_RUNTIME_DIR=" + (world.dir.path() / "no-runtime").string(),
                          "VANTOR_DATA_DIR=" + (world.dir.path() / "data").string(),
                          "VANTOR_ADB=" + test::FakeAdbScenario::program().string(),
                          "FAKE_ADB_SCENARIO=" + world.scenario.path().string(),
                          "ADB_DEVICE=SIM123"};
        made.extra_env.insert(made.extra_env.end(), world.extra_env.begin(), world.extra_env.end());
        made.working_dir = world.work();
        made.stderr_file = world.dir.path() / "stderr.txt";
        return made;
    }
    // Reads byte by byte so that nothing beyond the newline is consumed and lost to the next read.
    // The deadline is handed to each one-byte read, not to the line as a whole. No byte, through
    // timeout or end of output, gives nullopt.
    std::optional<nlohmann::json> next_line(std::chrono::milliseconds deadline) {
        std::string line;
        for (;;) {
            auto byte = child_.read_exact(1, deadline);
            if (!byte)
                return std::nullopt;
            if ((*byte)[0] == '\n')
                return nlohmann::json::parse(line);
            line += *byte;
        }
    }

    test::PipedChild child_;
    // Events in order of arrival, filled by both call and wait_for_event and not cleared during
    // the harness's life.
    std::vector<nlohmann::json> events_;
};

// Waits until new screencaps follow the count at the call.
bool captures_follow(const RestartWorld& world) {
    const std::size_t before = world.screencaps();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        // Strictly greater than the starting count, so captures made earlier, including those of a
        // previous run, do not satisfy the wait.
        if (world.screencaps() > before)
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// The processes other than this one whose environment points at the world's scenario: the
// harness, the fake adb calls it made and anything they started.
std::vector<std::string> processes_of_the_run(const RestartWorld& world) {
    // Holds the complete variable with its value. The scenario path tells this world's processes
    // from those of other tests running at the same time.
    const std::string mark = "FAKE_ADB_SCENARIO=" + world.scenario.path().string();
    const std::string self = std::to_string(::getpid());
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        // /proc also lists entries such as meminfo; only all-digit names are processes.
        if (pid == self || !std::all_of(pid.begin(), pid.end(), ::isdigit))
            continue;
        // A process that has gone or whose environment may not be read gives an empty string, so
        // the loop below finds no entry and skips it.
        std::ifstream in(entry.path() / "environ", std::ios::binary);
        const std::string environ((std::istreambuf_iterator<char>(in)), {});
        std::size_t at = 0;
        // Entries end with a NUL byte. For "A=1\0B=2\0" the ranges are 0 to 3 and 4 to 7, then
        // find returns npos and the loop ends.
        for (std::size_t end; (end = environ.find('\0', at)) != std::string::npos; at = end + 1) {
            if (environ.compare(at, end - at, mark) == 0) {
                std::ifstream status(entry.path() / "status");
                std::string name;
                // The first line of status carries the process name, which makes a failed
                // comparison readable beside the bare pid.
                std::getline(status, name);
                left.push_back(pid + " " + name);
                break;
            }
        }
    }
    return left;
}

void expect_stopped(Harness& harness, const RestartWorld& world) {
    EXPECT_FALSE(harness.running());
    const std::size_t before = world.screencaps();
    // The absence of captures cannot be polled for, so a fixed pause gives a wrongly running
    // engine time to show itself.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(world.screencaps(), before);
}

TEST(AppHarness, AFreshFolderStartsStopped) {
    RestartWorld world;
    Harness harness(world);
    expect_stopped(harness, world);
    EXPECT_EQ(world.count_of(resumed_line), 0u);
}

TEST(AppHarness, AnEngineStartedBeforeAKillResumesAfterTheRestart) {
    RestartWorld world;
    {
        Harness harness(world);
        ASSERT_EQ(harness.call("engine_start")["reply"], (nlohmann::json{{"ok", true}}));
        // Makes sure the engine is really capturing before the kill, not merely that the start
        // command was accepted.
        ASSERT_TRUE(captures_follow(world));
        harness.kill();
    }
    Harness restarted(world);
    EXPECT_TRUE(restarted.becomes_running());
    EXPECT_TRUE(captures_follow(world));
    // Both runs write to the same log, so exactly one line means the first start did not resume
    // and the second did so once.
    EXPECT_EQ(world.count_of(resumed_line), 1u);
}

TEST(AppHarness, AStopBeforeTheKillStaysStopped) {
    RestartWorld world;
    {
        Harness harness(world);
        ASSERT_EQ(harness.call("engine_start")["reply"], (nlohmann::json{{"ok", true}}));
        // The stop has to be stored by the time it replies, since the kill follows at once and
        // leaves no orderly shutdown to save it.
        ASSERT_EQ(harness.call("engine_stop")["reply"], (nlohmann::json{{"ok", true}}));
        harness.kill();
    }
    Harness restarted(world);
    expect_stopped(restarted, world);
    EXPECT_EQ(world.count_of(resumed_line), 0u);
}

TEST(AppHarness, AStopWhoseWishStoreFailedLeavesTheEarlierWishStanding) {
    RestartWorld world;
    {
        Harness harness(world);
        ASSERT_EQ(harness.call("engine_start")["reply"], (nlohmann::json{{"ok", true}}));
        {
            test::SqliteFile sql(world.dir.path() / "data" / "vantor.db");
            // The condition limits the failure to the row holding the engine wish; inserts of
            // other settings still succeed while the process runs.
            const std::string trigger(
                test::install_failing_trigger(sql.handle(), test::SqlWrite::insert, "settings",
                                              "wish frozen", "NEW.key = 'engine.desired_running'"));
            // The stop itself still takes effect and answers ok. The failed store shows only as a
            // warning, and the stored wish remains true from the start.
            const auto stopped = harness.call("engine_stop")["reply"];
            EXPECT_EQ(stopped["ok"], true);
            EXPECT_EQ(stopped["warning"]["code"], "engine_state_persist_failed");
            EXPECT_FALSE(harness.running());
            // Removed before the restart, so the next process finds a database that accepts the
            // wish again.
            sql.exec("DROP TRIGGER " + trigger);
        }
        harness.kill();
    }
    Harness restarted(world);
    EXPECT_TRUE(restarted.becomes_running());
    EXPECT_EQ(world.count_of(resumed_line), 1u);
}

TEST(AppHarness, AKillDuringACaptureResumesAfterTheRestart) {
    RestartWorld world;
    // The first capture of either form hangs for a while; later ones are the device's.
    const auto& screens = world.scenario.device().section()["screens"]["battle"];
    // Covers both ways of taking a capture, because the test does not fix which one the engine
    // tries first.
    for (const auto& [argv, file] :
         {std::pair{std::vector<std::string>{"**", "exec-out", "screencap | gzip -1"}, "raw"},
          std::pair{std::vector<std::string>{"**", "exec-out", "screencap", "-p"}, "png"}}) {
        // Each rule answers once, after 5000 ms, with the battle screen's own image. After that
        // "no_rule" takes it out of play, so captures after the restart are quick.
        world.scenario.add_rule(
            argv, {{"id", std::string("slow-") + file},
                   {"sequence",
                    {{{"delay_ms", 5000}, {"stdout_file", screens[file].get<std::string>()}}}},
                   {"after", "no_rule"}});
    }
    {
        Harness harness(world);
        ASSERT_EQ(harness.call("engine_start")["reply"], (nlohmann::json{{"ok", true}}));
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        bool capturing = false;
        while (!capturing && std::chrono::steady_clock::now() < deadline) {
            // rfind from position 0 is a prefix test. A call counts only while it has no end
            // recorded, so the loop stops in the middle of a slow capture.
            for (const auto& call : world.scenario.calls())
                capturing =
                    capturing || (call.rule && call.rule->rfind("slow-", 0) == 0 && !call.end);
            if (!capturing)
                std::this_thread::sleep_for(20ms);
        }
        ASSERT_TRUE(capturing);
        harness.kill();
    }
    // The hanging fake adb call outlives the harness (its own process group); it is waited for
    // below, before the scenario's folder goes.
    const std::vector<std::string> orphans = processes_of_the_run(world);
    // The list is taken right after the kill, within the 5 s delay. An empty one would mean that
    // the kill did not interrupt a capture.
    EXPECT_FALSE(orphans.empty());
    {
        Harness restarted(world);
        EXPECT_TRUE(restarted.becomes_running());
        EXPECT_TRUE(captures_follow(world));
        EXPECT_EQ(world.count_of(resumed_line), 1u);
        restarted.send("close");
        EXPECT_EQ(restarted.wait_exit(30s), 0);
    }
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!processes_of_the_run(world).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
}

TEST(AppHarness, EngineStartTapsTheGemOnTheBattleScreenAndTheClaimIsStoredAndEmitted) {
    RestartWorld world;
    // Has to come before the Harness, which takes its environment and its config from the world as
    // it starts.
    world.show_static_gem();
    Harness harness(world);
    // Both delay bounds are set to 0, so no random claim delay is added to the time the test
    // waits.
    const auto patched =
        harness.call("patch_automation",
                     {{"name", "static_gem"},
                      {"enabled", true},
                      {"settings", {{"claim_delay_min", 0}, {"claim_delay_max", 0}}}})["reply"];
    ASSERT_EQ(patched["enabled"], true) << patched.dump();
    ASSERT_EQ(harness.call("engine_start")["reply"], (nlohmann::json{{"ok", true}}));

    // The claim may come at any time after the start reply, even while other lines are being read;
    // the wait looks through stored events first.
    const auto claim = harness.wait_for_event("claim", 60s);
    // The log is only read when the assertion fails, since the streamed message is not evaluated
    // otherwise.
    ASSERT_TRUE(claim.has_value()) << [&] {
        std::string text;
        for (const auto& line : world.log_messages())
            text += line + "\n";
        return text;
    }();
    EXPECT_EQ((*claim)["automation"], "static_gem") << claim->dump();
    std::vector<test::DeviceCall> taps;
    for (const auto& call : world.scenario.device().calls()) {
        if (call.action == "tap")
            taps.push_back(call);
    }
    // One tap is enough to leave the gem screen; a second would mean the engine tapped again on a
    // screen without the button.
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(taps[0].screen, "battle_gem");
    EXPECT_EQ(taps[0].to, "battle");
    {
        test::SqliteFile sql(world.dir.path() / "data" / "vantor.db");
        EXPECT_EQ(sql.value("SELECT COUNT(*) FROM claims"), "1");
        // Joins the row into one string to compare it at once. The event's id is dumped as JSON,
        // so a number appears bare: id 1 gives "static_gem 540 1200 1".
        EXPECT_EQ(
            sql.value("SELECT automation_name || ' ' || x || ' ' || y || ' ' || id FROM claims"),
            "static_gem 540 1200 " + (*claim)["claim_id"].dump());
    }
    harness.send("close");
    EXPECT_EQ(harness.wait_exit(30s), 0);
}

TEST(AppHarness, ClosingWhileRunningEndsInOrderAndTheNextStartResumes) {
    RestartWorld world;
    {
        Harness harness(world);
        ASSERT_EQ(harness.call("engine_start")["reply"], (nlohmann::json{{"ok", true}}));
        ASSERT_TRUE(captures_follow(world));
        harness.send("close");
        EXPECT_EQ(harness.wait_exit(30s), 0);
    }
    // Unlike the killed run, an orderly close must leave no adb call behind, so this is checked at
    // once, without waiting.
    EXPECT_EQ(processes_of_the_run(world), std::vector<std::string>{});
    // The store was closed: SQLite folded its log into the file and removed both side files.
    for (const char* side : {"vantor.db-wal", "vantor.db-shm"})
        EXPECT_FALSE(fs::exists(world.dir.path() / "data" / side)) << side;
    // Keeps just the three messages of the shutdown, so other log lines do not matter but a
    // repeated, missing or misplaced one fails the comparison.
    std::vector<std::string> ending;
    for (const auto& message : world.log_messages()) {
        if (message == "Corvane shutdown started" || message == "Engine stopped" ||
            message == "Corvane shutdown complete") {
            ending.push_back(message);
        }
    }
    EXPECT_EQ(ending, (std::vector<std::string>{"Corvane shutdown started", "Engine stopped",
                                                "Corvane shutdown complete"}));
    {
        // Opened only after the side files were checked, because opening a database in WAL mode
        // can create them again.
        test::SqliteFile sql(world.dir.path() / "data" / "vantor.db");
        EXPECT_EQ(sql.value("SELECT value_json FROM settings WHERE key = 'health_running'"),
                  "false");
        // Closing ends the running state but is not a stop request: health_running turns false
        // while the wish stays true, and that is what the restart acts on.
        EXPECT_EQ(sql.value("SELECT value_json FROM settings WHERE key = 'engine.desired_running'"),
                  "true");
    }
    Harness restarted(world);
    EXPECT_TRUE(restarted.becomes_running());
    EXPECT_EQ(world.count_of(resumed_line), 1u);
    restarted.send("close");
    EXPECT_EQ(restarted.wait_exit(30s), 0);
}

TEST(AppHarness, AnUpdateCheckIsAnnouncedAndItsStatusOutlivesARestart) {
    const test::TestCa ca;
    test::LocalHttpServer server(ca.server());
    server.answer(test::ok_answer(R"({"downloads":{"linux":{"version":"1.32.0"}}})"));
    RestartWorld world;
    const std::string manifest = server.url("/downloads/manifest.json");
    // The certificate file lets the process accept the local server's TLS certificate. The emptied
    // proxy variables and the NO_PROXY entries keep the request from being sent through a proxy
    // set on the machine.
    world.extra_env.insert(
        world.extra_env.end(),
        {"MORVEL_UPDATES_MANIFEST_URL=" + manifest, "SSL_CERT_FILE=" + ca.ca_file().string(),
         "NO_PROXY=127.0.0.1", "no_proxy=127.0.0.1",
         "HTTPS_PROXY=", "https_proxy=", "ALL_PROXY=", "all_proxy="});
    nlohmann::json checked;
    {
        Harness harness(world);
        checked = harness.call("check_for_updates")["reply"];
        EXPECT_EQ(checked["state"], "available") << checked.dump();
        EXPECT_EQ(checked["latest_version"], "1.32.0");
        // Whether the event came before or after the reply does not matter, as call keeps the
        // events it passes.
        const auto event = harness.wait_for_event("update_status_changed", 10s);
        ASSERT_TRUE(event);
        EXPECT_EQ((*event)["status"], checked);
        harness.send("close");
        EXPECT_EQ(harness.wait_exit(30s), 0);
    }
    EXPECT_EQ(world.count_of("Update manifest URL: " + manifest), 1u);
    Harness restarted(world);
    // Must equal the whole earlier reply, though this process has made no check of its own; the
    // status can only come from what the first run stored.
    EXPECT_EQ(restarted.call("get_update_status")["reply"], checked);
    // Counts requests over both runs: one for the explicit check, none caused by the restart or by
    // asking for the status.
    EXPECT_EQ(server.requests().size(), 1u);
    restarted.send("close");
    EXPECT_EQ(restarted.wait_exit(30s), 0);
}

}  // namespace
}  // namespace corvane::lib

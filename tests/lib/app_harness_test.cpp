// The application as a process (corvane_app_harness): the engine wish survives a kill and a
// restart, and closing ends everything in order.

#include <signal.h>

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
#include "support/piped_child.hpp"
#include "support/sqlite_faults.hpp"
#include "support/sqlite_file.hpp"
#include "support/temp_dir.hpp"

namespace corvane::lib {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* resumed_line = "Engine auto-resumed from persisted desired state";

// One data folder shared by the runs of a test, and the simulated device.
class RestartWorld {
public:
    RestartWorld() {
        fs::create_directories(home());
        fs::create_directories(work());
        std::ofstream(work() / "config.yaml") << "detector_backend: legacy\n";
        auto& device = scenario.device();
        device.set_serial("SIM123");
        device.add_screen("battle", cv::Mat(2400, 1080, CV_8UC3, cv::Scalar(40, 90, 30)));
        scenario.allow_unmatched_calls();
    }

    fs::path home() const { return dir.path() / "home"; }
    fs::path work() const { return dir.path() / "work"; }
    fs::path log_file() const {
        return dir.path() / "xdg" / "com.vantor.app" / "logs" / "Corvane.log";
    }
    std::vector<std::string> log_messages() const {
        std::vector<std::string> messages;
        std::ifstream in(log_file());
        for (std::string line; std::getline(in, line);) {
            const auto at = line.find("] ");
            messages.push_back(at == std::string::npos ? line : line.substr(at + 2));
        }
        return messages;
    }
    std::size_t count_of(const std::string& message) const {
        std::size_t count = 0;
        for (const auto& line : log_messages())
            count += line == message ? 1 : 0;
        return count;
    }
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

    test::TempDir dir;
    test::FakeAdbScenario scenario;
};

class Harness {
public:
    explicit Harness(const RestartWorld& world)
        : child_(CORVANE_APP_HARNESS, {CORVANE_APP_HARNESS}, options(world)) {
        // The first reply comes once start-up has returned.
        const auto info = call("get_app_info");
        if (!info.contains("reply"))
            throw std::runtime_error("the harness did not start: " + info.dump());
    }

    nlohmann::json call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        child_.write(nlohmann::json{{"call", name}, {"args", args}}.dump() + "\n");
        for (;;) {
            const auto line = next_line(60s);
            if (!line)
                return {{"ended", true}};
            if (!line->contains("event"))
                return *line;
        }
    }
    void send(const std::string& text) { child_.write(text + "\n"); }
    std::optional<int> wait_exit(std::chrono::milliseconds deadline) {
        return child_.wait_exit(deadline);
    }
    void kill() {
        ::kill(child_.pid(), SIGKILL);
        child_.wait_exit(30s);
    }
    bool running() { return call("get_engine_status")["reply"]["running"] == true; }
    // The auto-resume thread competes for the engine lock with the first commands.
    bool becomes_running() {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (running())
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

private:
    static test::PipedChildOptions options(const RestartWorld& world) {
        test::PipedChildOptions made;
        made.extra_env = {"HOME=" + world.home().string(),
                          "XDG_DATA_HOME=" + (world.dir.path() / "xdg").string(),
                          "XDG_RUNTIME_DIR=" + (world.dir.path() / "no-runtime").string(),
                          "VANTOR_DATA_DIR=" + (world.dir.path() / "data").string(),
                          "VANTOR_ADB=" + test::FakeAdbScenario::program().string(),
                          "FAKE_ADB_SCENARIO=" + world.scenario.path().string(),
                          "ADB_DEVICE=SIM123"};
        made.working_dir = world.work();
        made.stderr_file = world.dir.path() / "stderr.txt";
        return made;
    }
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
};

// Waits until new screencaps follow the count at the call.
bool captures_follow(const RestartWorld& world) {
    const std::size_t before = world.screencaps();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (world.screencaps() > before)
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

void expect_stopped(Harness& harness, const RestartWorld& world) {
    EXPECT_FALSE(harness.running());
    const std::size_t before = world.screencaps();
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
        ASSERT_TRUE(captures_follow(world));
        harness.kill();
    }
    Harness restarted(world);
    EXPECT_TRUE(restarted.becomes_running());
    EXPECT_TRUE(captures_follow(world));
    EXPECT_EQ(world.count_of(resumed_line), 1u);
}

TEST(AppHarness, AStopBeforeTheKillStaysStopped) {
    RestartWorld world;
    {
        Harness harness(world);
        ASSERT_EQ(harness.call("engine_start")["reply"], (nlohmann::json{{"ok", true}}));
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
            const std::string trigger(
                test::install_failing_trigger(sql.handle(), test::SqlWrite::insert, "settings",
                                              "wish frozen", "NEW.key = 'engine.desired_running'"));
            const auto stopped = harness.call("engine_stop")["reply"];
            EXPECT_EQ(stopped["ok"], true);
            EXPECT_EQ(stopped["warning"]["code"], "engine_state_persist_failed");
            EXPECT_FALSE(harness.running());
            sql.exec("DROP TRIGGER " + trigger);
        }
        harness.kill();
    }
    Harness restarted(world);
    EXPECT_TRUE(restarted.becomes_running());
    EXPECT_EQ(world.count_of(resumed_line), 1u);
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
        test::SqliteFile sql(world.dir.path() / "data" / "vantor.db");
        EXPECT_EQ(sql.value("SELECT value_json FROM settings WHERE key = 'health_running'"),
                  "false");
        EXPECT_EQ(sql.value("SELECT value_json FROM settings WHERE key = 'engine.desired_running'"),
                  "true");
    }
    Harness restarted(world);
    EXPECT_TRUE(restarted.becomes_running());
    EXPECT_EQ(world.count_of(resumed_line), 1u);
    restarted.send("close");
    EXPECT_EQ(restarted.wait_exit(30s), 0);
}

}  // namespace
}  // namespace corvane::lib

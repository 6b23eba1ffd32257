// app_test_server: the program behind the page bridge without a window, for the browser tests and
// benchmarks that drive the whole road from a simulated device to the page. The bridge
// (`shell::IpcServer`) with the http road over the program's own front-end table, the real command
// dispatcher and the program's start-up over an application of a recording window control, the
// scripted dialogs and the bridge's event sink. It runs in temporary HOME, XDG and data folders,
// with the built fake adb as its adb (VANTOR_ADB) and a simulated device whose stream section
// serves the clip named on the command line, and a stand-in server jar (VANTOR_SCRCPY_SERVER).
//
//   app_test_server [--clip FILE] [--pace burst|pts] [--loop N] [--after hold|close]
//                   [--adb-device SERIAL] [--setting KEY=JSON]... [--rule JSON]...
//
// The device is "SIM123" and `adb_device` names it unless --adb-device says otherwise (an empty
// serial leaves the setting unset). Each --setting is stored after start-up. Each --rule is one
// fake adb rule object ({"argv": [...], "stdout": ...}, as tests/support/fake_adb/README.md
// has them), answering before the simulated device (the device has no package list). Prints one
// JSON line {port, secret, init_script, scenario, control, sent} (the scenario file and the stream
// server's control and sent files beside it). Later stdin lines are questions, each answered with
// one line: "forwards" with {"forwards": {...}} (the device's adb forwards), "server_command" with
// {"server_command": [...]} (the arguments of the last start of the stream server, or null),
// "adb_calls" with {"adb_calls": [[...], ...]} (the argument lists of every adb call so far). The
// end of stdin ends the program.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_context/app_context.hpp"
#include "commands/dispatcher.hpp"
#include "corvane_embedded_assets.hpp"
#include "db/settings.hpp"
#include "json/value.hpp"
#include "lib/application.hpp"
#include "lib/setup.hpp"
#include "lib/shutdown.hpp"
#include "shell/ipc_server.hpp"
#include "support/app_harness/harness_application.hpp"
#include "support/env_guard.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/fake_adb/simulated_device.hpp"
#include "support/fake_application.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace corvane;
namespace fs = std::filesystem;

struct Options {
    std::string clip;
    std::string pace = "burst";
    int loop = 1;
    std::string after = "hold";
    std::string adb_device = "SIM123";
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<nlohmann::json> rules;
};

int usage() {
    std::cerr << "usage: app_test_server [--clip FILE] [--pace burst|pts] [--loop N] "
                 "[--after hold|close] [--adb-device SERIAL] [--setting KEY=JSON]... "
                 "[--rule JSON]...\n";
    return 2;
}

bool parse_options(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        if (arg == "--clip") {
            options.clip = value;
        } else if (arg == "--pace" && (value == "burst" || value == "pts")) {
            options.pace = value;
        } else if (arg == "--loop") {
            options.loop = std::atoi(value.c_str());
            if (options.loop < 1)
                return false;
        } else if (arg == "--after" && (value == "hold" || value == "close")) {
            options.after = value;
        } else if (arg == "--adb-device") {
            options.adb_device = value;
        } else if (arg == "--setting" && value.find('=') != std::string::npos) {
            const auto at = value.find('=');
            options.settings.emplace_back(value.substr(0, at), value.substr(at + 1));
        } else if (arg == "--rule") {
            auto rule = nlohmann::json::parse(value, nullptr, false);
            if (!rule.is_object() || !rule.contains("argv") || !rule["argv"].is_array())
                return false;
            options.rules.push_back(std::move(rule));
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, options))
        return usage();

    test::TempDir home;
    test::EnvGuard env;
    for (const char* folder : {"home", "data", "config", "cache", "runtime", "store"})
        fs::create_directories(home / folder);
    fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    env.set("HOME", (home / "home").string());
    env.set("XDG_DATA_HOME", (home / "data").string());
    env.set("XDG_CONFIG_HOME", (home / "config").string());
    env.set("XDG_CACHE_HOME", (home / "cache").string());
    env.set("XDG_RUNTIME_DIR", (home / "runtime").string());
    env.set("VANTOR_DATA_DIR", (home / "store").string());
    env.set("VANTOR_ADB", test::FakeAdbScenario::program().string());
    env.set("VANTOR_SCRCPY_SERVER", home.write("scrcpy-server-v3.3.4", "stand-in jar").string());
    if (options.adb_device.empty())
        env.unset("ADB_DEVICE");
    else
        env.set("ADB_DEVICE", options.adb_device);
    if (const char* dialogs = std::getenv("CORVANE_TEST_DIALOGS"); !dialogs || !*dialogs)
        env.set("CORVANE_TEST_DIALOGS", home.write("dialogs.json", "[]").string());

    // The scenario points FAKE_ADB_SCENARIO at itself for as long as it lives.
    test::FakeAdbScenario scenario;
    scenario.allow_unmatched_calls();
    test::SimulatedDevice& device = scenario.device();
    nlohmann::json stream = {
        {"pace", options.pace}, {"loop", options.loop}, {"after", options.after}};
    if (!options.clip.empty()) {
        std::ifstream in(options.clip, std::ios::binary);
        if (!in) {
            std::cerr << "app_test_server: cannot read " << options.clip << "\n";
            return 1;
        }
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        scenario.write_file("clip.bin", bytes);
        stream["video"] = "clip.bin";
    }
    device.stream(stream);
    for (auto rule : options.rules) {
        const auto argv = rule["argv"].get<std::vector<std::string>>();
        rule.erase("argv");
        scenario.add_rule(argv, std::move(rule));
    }

    auto context = app_context::build_context(embedded_assets());
    if (!context) {
        std::cerr << context.error() << "\n";
        return 1;
    }
    auto application = std::make_shared<std::shared_ptr<lib::Application>>();
    shell::IpcServerOptions server_options;
    server_options.context = std::make_shared<const app_context::AppContext>(std::move(*context));
    server_options.dispatcher = commands::invoke_handler([application] { return *application; });
    server_options.http_assets = true;
    auto server = shell::IpcServer::start(server_options);
    if (!server) {
        std::cerr << server.error() << "\n";
        return 1;
    }
    shell::IpcServer* bridge = server->get();
    *application = test::make_harness_application(std::make_shared<test::RecordingWindowControl>(),
                                                  bridge->event_sink());
    if (auto started = lib::setup_app(*application); !started) {
        std::cerr << "start-up failed: " << started.error() << "\n";
        return 101;
    }
    // The automatic detector report would post to the build's service host: never from a test.
    if ((*application)->services.db &&
        !db::set_setting(*(*application)->services.db, "detector_auto_report", false)) {
        std::cerr << "app_test_server: cannot switch the automatic reports off\n";
        return 1;
    }
    for (const auto& [key, text] : options.settings) {
        const auto value = json::parse_json_value(text);
        if (!value || !db::set_setting(*(*application)->services.db, key, *value)) {
            std::cerr << "app_test_server: cannot store the setting " << key << "\n";
            return 1;
        }
    }
    bridge->release_calls();

    const std::string& script = bridge->page_api_script();
    std::string secret;
    if (auto at = script.find("\"secret\":\""); at != std::string::npos)
        secret = script.substr(at + 10, 64);
    const std::string scenario_file = scenario.path().string();
    nlohmann::json ready = {{"port", bridge->port()},
                            {"secret", secret},
                            {"init_script", script},
                            {"scenario", scenario_file},
                            {"control", scenario_file + ".control"},
                            {"sent", scenario_file + ".sent"}};
    std::cout << json::to_compact_text(ready) << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "forwards") {
            std::cout << json::to_compact_text({{"forwards", device.stream_forwards()}})
                      << std::endl;
        } else if (line == "server_command") {
            nlohmann::json argv = nullptr;
            for (const auto& call : device.calls()) {
                if (call.action == "stream_server")
                    argv = call.argv;
            }
            std::cout << json::to_compact_text({{"server_command", argv}}) << std::endl;
        } else if (line == "adb_calls") {
            nlohmann::json calls = nlohmann::json::array();
            for (const auto& call : scenario.calls())
                calls.push_back(call.argv);
            std::cout << json::to_compact_text({{"adb_calls", calls}}) << std::endl;
        }
    }
    // The program's own shutdown: the engine and the stream stopped, the health run ended.
    lib::shutdown(**application);
    bridge->stop();
    return 0;
}

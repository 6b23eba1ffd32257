// fake_adb_try_device <folder>: a scenario folder in which fake_adb plays a simulated device, for
// trying the program without a phone. Writes the scenario (a device "SIM123" with the game in front
// and one screen, 1080 x 2400) into <folder> and prints the shell lines that point the program at
// it:
//
//   eval "$(build/dev/tests/support/fake_adb/fake_adb_try_device /tmp/corvane-sim)"
//   scripts/run
//
// The program's log then names the fake as its adb ("ADB: using binary from VANTOR_ADB ...").

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/fake_adb/simulated_device.hpp"
#include "support/fake_adb/simulated_device_folder.hpp"
#include "support/tool_usage.hpp"

namespace {

namespace fs = std::filesystem;

// Quoted for a POSIX shell: the value between single quotes, each quote closed and escaped.
std::string shell_quoted(const std::string& value) {
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* usage =
        "usage: fake_adb_try_device <folder>\n"
        "Writes a scenario in which fake_adb plays a simulated device into <folder>, then prints\n"
        "the shell lines that point the program at it (for eval).";
    if (const auto answered = corvane::test::answer_tool_options(argc, argv, usage))
        return *answered;
    if (argc != 2) {
        std::fprintf(stderr, "%s\n", usage);
        return 2;
    }
    try {
        const fs::path folder = fs::absolute(argv[1]);
        std::string scenario_name;
        std::string serial;
        {
            corvane::test::FakeAdbScenario scenario;
            corvane::test::SimulatedDevice& device = scenario.device();
            corvane::test::draw_simulated_device(device);
            scenario.allow_unmatched_calls();
            serial = device.serial();
            scenario_name = scenario.path().filename().string();
            // The scenario names its files relative to its own folder, so the copy stands alone.
            fs::create_directories(folder);
            fs::copy(scenario.dir(), folder,
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        }
        std::printf("export VANTOR_ADB=%s\n",
                    shell_quoted(corvane::test::FakeAdbScenario::program().string()).c_str());
        std::printf("export FAKE_ADB_SCENARIO=%s\n",
                    shell_quoted((folder / scenario_name).string()).c_str());
        std::printf("export ADB_DEVICE=%s\n", shell_quoted(serial).c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fake_adb_try_device: %s\n", error.what());
        return 1;
    }
}

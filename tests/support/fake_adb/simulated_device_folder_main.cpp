// simulated_device_folder <folder>: writes a simulated device's scenario ({folder}/device) and a
// data folder set to use it ({folder}/data), and prints the variables that point the program at
// both, one NAME=value a line:
//
//   env $(build/dev/tests/support/fake_adb/simulated_device_folder /tmp/corvane-look)
//   build/dev/corvane
//
// then "Start automation". The lines are for `env $(...)`: the folder's path must hold no white
// space.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/fake_adb/simulated_device.hpp"
#include "support/fake_adb/simulated_device_folder.hpp"
#include "support/tool_usage.hpp"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    constexpr const char* usage =
        "usage: simulated_device_folder <folder>\n"
        "Writes a simulated device into <folder>/device and a data folder that uses it into\n"
        "<folder>/data, then prints VANTOR_ADB, FAKE_ADB_SCENARIO and VANTOR_DATA_DIR for env.";
    if (const auto answered = corvane::test::answer_tool_options(argc, argv, usage))
        return *answered;
    if (argc != 2) {
        std::fprintf(stderr, "%s\n", usage);
        return 2;
    }
    try {
        const fs::path folder = fs::absolute(argv[1]);
        const fs::path device_dir = folder / "device";
        std::string scenario_name;
        {
            corvane::test::FakeAdbScenario scenario;
            corvane::test::draw_simulated_device(scenario.device());
            scenario.allow_unmatched_calls();
            scenario_name = scenario.path().filename().string();
            // The scenario names its files relative to its own folder, so the copy stands alone.
            fs::create_directories(device_dir);
            fs::copy(scenario.dir(), device_dir,
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        }
        corvane::test::store_simulated_device_settings(folder / "data");
        std::printf("VANTOR_ADB=%s\n", corvane::test::FakeAdbScenario::program().c_str());
        std::printf("FAKE_ADB_SCENARIO=%s\n", (device_dir / scenario_name).c_str());
        std::printf("VANTOR_DATA_DIR=%s\n", (folder / "data").c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "simulated_device_folder: %s\n", error.what());
        return 1;
    }
}

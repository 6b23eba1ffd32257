#pragma once
// FakeAdbScenario: a fake_adb scenario built in code. It lives in a fresh temp folder, points
// FAKE_ADB_SCENARIO at itself for the test (restored afterwards) and reads the journal back.
// A call that matched no rule fails the test when the scenario goes away, unless allowed.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/env_guard.hpp"
#include "support/temp_dir.hpp"

namespace corvane::test {

class SimulatedDevice;

// What the simulated device did with a call it answered.
struct FakeAdbDeviceCall {
    std::string action;
    std::optional<std::string> screen;  // none while the device is absent
    std::optional<std::string> to;      // a tap's screen afterwards
    bool gles = false;                  // a start of the game with "-e unity -force-gles30"
};

struct FakeAdbCall {
    int number = 0;
    std::vector<std::string> argv;  // without the program name
    std::string input;              // the stdin bytes
    std::optional<std::string> rule;
    std::optional<int> step;
    std::optional<std::string> kept_file;
    std::chrono::steady_clock::time_point start;
    std::optional<std::chrono::steady_clock::time_point> end;  // none when the call was killed
    std::optional<int> exit_code;
    std::optional<FakeAdbDeviceCall> device;  // set when the simulated device answered
};

// A call as a failure message shows it: its number and arguments, and what the simulated device
// made of it ("[tap on ready to active]").
std::string call_text(const FakeAdbCall& call);

class FakeAdbScenario {
public:
    FakeAdbScenario();
    ~FakeAdbScenario();
    FakeAdbScenario(const FakeAdbScenario&) = delete;
    FakeAdbScenario& operator=(const FakeAdbScenario&) = delete;

    // The built fake_adb program.
    static std::filesystem::path program();

    // Appends {"argv": argv} plus the answer fields (stdout, exit, sequence, ...) and rewrites
    // the scenario; returns the rule's id.
    std::string add_rule(const std::vector<std::string>& argv,
                         nlohmann::json fields = nlohmann::json::object());

    // Replaces the scenario file's text as it is (for tests of bad scenarios).
    void write_text(std::string_view text);

    // A file beside the scenario, for stdout_file and friends; returns its full path.
    std::filesystem::path write_file(std::string_view name, std::string_view bytes) const;

    // The scenario's simulated device (see simulated_device.hpp); the first call adds the
    // "device" section, answering behind the rules.
    SimulatedDevice& device();

    void allow_unmatched_calls() { allow_unmatched_ = true; }

    // The journal's calls in call order.
    std::vector<FakeAdbCall> calls() const;

    const std::filesystem::path& path() const { return path_; }
    const std::filesystem::path& dir() const { return dir_.path(); }

private:
    friend class SimulatedDevice;
    void save();

    TempDir dir_;
    EnvGuard env_;
    std::filesystem::path path_;
    nlohmann::json rules_ = nlohmann::json::array();
    std::unique_ptr<SimulatedDevice> device_;
    bool allow_unmatched_ = false;
};

}  // namespace corvane::test

#pragma once
// The test's side of battle_engine_child: ChildFiles, the files two children share (the simulated
// game, whose scenario this process's environment names and the children inherit, with the journal
// beside it; the database file; config.yaml; the templates folder), and EngineChild, one child over
// them whose step lines are read as they come. Waits end on lines or journal entries, or at the
// harness's battle_deadline.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/claims.hpp"
#include "json/value.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/fake_adb/simulated_device.hpp"
#include "support/piped_child.hpp"
#include "support/store_fixture.hpp"

namespace corvane::test {

class ChildFiles {
public:
    // The database with adb_device "SIM123", detector_backend "legacy" and poll_interval 0.1, and
    // config.yaml with `config_yaml`. Throws when the store refuses.
    explicit ChildFiles(const std::string& config_yaml);

    void store_setting(std::string_view key, const json::Value& value);
    // Through a connection of its own; the store's failure throws.
    std::vector<db::ClaimRecord> claims();
    std::optional<json::Value> setting(std::string_view key);

    SimulatedDevice& device() { return scenario.device(); }
    std::vector<FakeAdbCall> taps() const;
    // Whether a capture started at or after `at`.
    bool captured_since(std::chrono::steady_clock::time_point at) const;
    // One line per device call, for failure messages.
    std::string journal_text() const;

    FakeAdbScenario scenario;
    db::testing::StoreFixture files;
    std::filesystem::path config;
    std::string weekly_period_url;  // claim_weekly_gems's week server; empty: none
};

class EngineChild {
public:
    // Starts battle_engine_child with the automations `enable` (comma separated) and the hold point
    // `hold` (none when empty). Throws when it cannot start.
    EngineChild(ChildFiles& files, const std::string& enable, const std::string& hold,
                std::optional<double> wall_offset_secs = std::nullopt);
    // The same, its wall clock reading `wall_from` until its engine starts and running on from
    // there: a restart at the instant a killed child ended, however long this one takes to start.
    EngineChild(ChildFiles& files, const std::string& enable, const std::string& hold,
                std::chrono::system_clock::time_point wall_from);

    // Reads lines until `ready` holds for them (checked after each line); false at the deadline
    // or when the output ended first.
    bool wait(const std::function<bool(const std::vector<std::string>&)>& ready);
    // Until a line starting with `prefix` was read.
    bool wait_line(std::string_view prefix);
    // Reads whatever the child writes until the device has taken a capture `span` after the
    // child's "started" line was read, or after this call when that was earlier.
    bool run_for(std::chrono::steady_clock::duration span);
    // Reads what the child writes until the device has taken `captures` whole captures of
    // `screen` that started after this call: the child watched that screen so long.
    bool watch(const std::string& screen, std::size_t captures);
    // Reads what the child writes until the device holds a tap on `screen` that started after
    // this call.
    bool wait_for_tap_from(const std::string& screen);

    // SIGKILL; the exit code (128 + 9 when it died of it), none when it did not end in 10 s.
    std::optional<int> kill();
    // Ends the child as the program ends its engine: stdin closed, the engine stopped. Its exit
    // code, none when it did not end in 30 s.
    std::optional<int> finish();

    // The payloads of the "emitted" lines whose event is `kind`.
    std::vector<json::Value> emitted(std::string_view kind) const;
    std::size_t count(std::string_view prefix) const;
    std::string stderr_text() const;
    // The lines (each cut at 200 characters) and standard error, for failure messages.
    std::string text() const;

    std::vector<std::string> lines;

private:
    bool read_line(std::chrono::steady_clock::time_point until);

    ChildFiles& files_;
    std::filesystem::path stderr_file_;
    PipedChild child_;
    std::string partial_;
};

}  // namespace corvane::test

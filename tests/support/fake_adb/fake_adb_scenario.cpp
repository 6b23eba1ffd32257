/*
 * The test's end of fake_adb: rules and the optional device are held in memory, written out as one
 * JSON file, and the journal that the fake processes append beside it is folded back into one
 * record per call. Test and fake share nothing but these files and the environment variable, so a
 * rule counts only for calls started after it was saved. The destructor reads the journal a last
 * time to report calls without a rule.
 */
#include "support/fake_adb/fake_adb_scenario.hpp"

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "bytes.hpp"
#include "support/fake_adb/simulated_device.hpp"
#include "test_paths.hpp"

namespace corvane::test {

namespace {

// The journal holds CLOCK_MONOTONIC readings, so the results compare directly with the test's own
// steady_clock::now().
std::chrono::steady_clock::time_point from_ns(std::int64_t ns) {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}

}  // namespace

// The file is written before the variable names it, so a call made before the first rule still
// finds a valid scenario with an empty rule list. path_ is built from dir_, which must stay
// declared ahead of it.
FakeAdbScenario::FakeAdbScenario() : path_(dir_ / "scenario.json") {
    save();
    env_.set("FAKE_ADB_SCENARIO", path_.string());
}

FakeAdbScenario::~FakeAdbScenario() {
    if (allow_unmatched_)
        return;
    // A killed call still has its arrival line, and so its rule, and isn't reported here.
    for (const auto& call : calls()) {
        if (!call.rule)
            ADD_FAILURE() << "fake adb call " << call.number
                          << " matched no rule: " << nlohmann::json(call.argv).dump();
    }
}

std::filesystem::path FakeAdbScenario::program() {
    return CORVANE_FAKE_ADB;
}

std::string FakeAdbScenario::add_rule(const std::vector<std::string>& argv, nlohmann::json fields) {
    fields["argv"] = argv;
    // The number counts all rules, named ones too: after two rules with their own ids, the next
    // unnamed one is "rule-2".
    if (!fields.contains("id"))
        fields["id"] = "rule-" + std::to_string(rules_.size());
    // Copied out before the move below empties fields.
    const std::string id = fields["id"].get<std::string>();
    rules_.push_back(std::move(fields));
    save();
    return id;
}

// The next add_rule replaces this text, since save writes the whole file anew from memory.
void FakeAdbScenario::write_text(std::string_view text) {
    dir_.write(path_.filename().string(), text);
}

std::filesystem::path FakeAdbScenario::write_file(std::string_view name,
                                                  std::string_view bytes) const {
    return dir_.write(name, bytes);
}

SimulatedDevice& FakeAdbScenario::device() {
    if (!device_) {
        // device_ has to be set before save, which writes the "device" section only when it
        // exists.
        device_ = std::make_unique<SimulatedDevice>(*this);
        save();
    }
    return *device_;
}

void FakeAdbScenario::save() {
    nlohmann::json scenario{{"rules", rules_}};
    if (device_)
        scenario["device"] = device_->section();
    write_text(scenario.dump(2));
}

std::vector<FakeAdbCall> FakeAdbScenario::calls() const {
    // Concurrent calls interleave their lines, such as arrival 1, arrival 2, exit 2, exit 1.
    // Keying by call number joins each pair and yields the records in call order.
    std::map<int, FakeAdbCall> by_number;
    std::ifstream journal(path_.string() + ".journal");
    std::string line;
    // Before the first call there is no journal; the first getline then fails and the result is
    // empty.
    while (std::getline(journal, line)) {
        // With exceptions off, a broken line parses to a discarded value, which is not an object
        // and is reported below.
        const auto entry = nlohmann::json::parse(line, nullptr, false);
        if (!entry.is_object() || !entry.contains("call")) {
            ADD_FAILURE() << "bad fake adb journal line: " << line;
            continue;
        }
        auto& call = by_number[entry["call"].get<int>()];
        call.number = entry["call"].get<int>();
        // Only arrival lines carry argv; a line without it is taken as the exit record.
        if (entry.contains("argv")) {
            call.argv = entry["argv"].get<std::vector<std::string>>();
            call.input = fake_adb::decode_hex(entry["stdin_hex"].get<std::string>(), "stdin_hex");
            // A null rule or step stays nullopt.
            if (entry["rule"].is_string())
                call.rule = entry["rule"].get<std::string>();
            if (entry["step"].is_number_integer())
                call.step = entry["step"].get<int>();
            if (entry.contains("kept_file"))
                call.kept_file = entry["kept_file"].get<std::string>();
            call.start = from_ns(entry["start_ns"].get<std::int64_t>());
            if (entry.contains("device")) {
                const auto& device = entry["device"];
                const auto text = [&](const char* key) -> std::optional<std::string> {
                    if (device.contains(key) && device[key].is_string())
                        return device[key].get<std::string>();
                    return std::nullopt;
                };
                call.device = FakeAdbDeviceCall{device["action"].get<std::string>(), text("screen"),
                                                text("to"), device.value("gles", false)};
            }
        } else {
            call.exit_code = entry["exit"].get<int>();
            call.end = from_ns(entry["end_ns"].get<std::int64_t>());
        }
    }
    std::vector<FakeAdbCall> calls;
    for (auto& [number, call] : by_number)
        calls.push_back(std::move(call));
    return calls;
}

std::string call_text(const FakeAdbCall& call) {
    std::string text = std::to_string(call.number);
    for (const auto& arg : call.argv)
        text += " " + arg;
    if (call.device)
        text += " [" + call.device->action + " on " + call.device->screen.value_or("-") +
                (call.device->to ? " to " + *call.device->to : "") + "]";
    return text;
}

}  // namespace corvane::test

// battle_engine_child: the whole engine on the simulated device in a process of its own, for the
// tests that kill it part-way through a claim and start another on the same files. adb is the
// built fake_adb, whose scenario (FAKE_ADB_SCENARIO, inherited) and journal span both children.
//
//   battle_engine_child --db FILE --config FILE --templates DIR --enable ID[,ID...]
//                       [--hold POINT] [--wall-offset-secs S | --wall-from-unix-secs T]
//                       [--weekly-period-url URL]
//
// --enable makes each id the real automation (the harness's builders; "intent_then_tap" is the
// test claim IntentThenTap under claim_daily_gems; the real claims write through the stepped
// claim store) and stores its switch on; every other id is a
// disabled scripted automation. --wall-offset-secs moves the wall clock of the engine and the store
// on by S seconds; --wall-from-unix-secs holds it at T (Unix seconds) until the engine starts and
// runs it at the system's pace from there, so a child started after another was killed finds the
// time of the kill however long its own start took. The monotonic clock is the story's
// (StoryClock). claim_weekly_gems asks its week of
// --weekly-period-url (a test server).
//
// Standard output gets one line per step, written before the step's effect is visible to the test:
//   started                     the engine is running
//   before_tap {action}         a gesture is about to be sent
//   after_tap {reply}           its reply (compact JSON)
//   wrote {key}                 a claim store write done
//   emitted {payload}           an engine event (the routing stored a claim before emitting it)
//   held {point}                the hold point was reached; the child now blocks until killed
//   status {id} {state}         an enabled automation's published status word changed
// POINT is before_tap:N, after_tap:N, after_write:N or emitted:N, N counting from 1; emitted counts
// the automations' own events (those naming an "automation": a claim the routing stored, a fired
// Nuke whose wave is stored, an action), not the engine's. Closing standard input stops the engine
// and exits 0. The OCR helper is the built corvane, as in the device tests.

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "adb/adb_path.hpp"
#include "adb/devices.hpp"
#include "adb/input_coordinator.hpp"
#include "automations/claims/claim_daily_gems.hpp"
#include "automations/claims/claim_daily_missions.hpp"
#include "automations/claims/claim_event_medals.hpp"
#include "automations/claims/claim_frame.hpp"
#include "automations/claims/claim_guild_rewards.hpp"
#include "automations/claims/claim_store.hpp"
#include "automations/claims/claim_weekly_gems.hpp"
#include "automations/input_port.hpp"
#include "automations/registry_table.hpp"
#include "common/clock.hpp"
#include "db/database.hpp"
#include "db/settings.hpp"
#include "engine/capture/capture_link.hpp"
#include "engine/lifecycle.hpp"
#include "resources/resource_paths.hpp"
#include "support/automations/intent_then_tap.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/real_ocr.hpp"
#include "support/recording_health.hpp"
#include "support/simulated_game/battle_engine.hpp"
#include "support/simulated_game/story_clock.hpp"
#include "support/simulated_game/weekly_period.hpp"
#include "test_paths.hpp"

namespace corvane::test {
namespace {

struct HoldPoint {
    std::string kind;  // before_tap, after_tap, after_write, emitted; empty: no hold
    int count = 0;
};

struct ChildArgs {
    std::filesystem::path db;
    std::filesystem::path config;
    std::filesystem::path templates;
    std::vector<std::string> enable;
    HoldPoint hold;
    double wall_offset_secs = 0.0;
    std::optional<double> wall_from_unix_secs;
    std::string weekly_period_url;
};

[[noreturn]] void usage(const std::string& why) {
    std::cerr << "battle_engine_child: " << why << "\n";
    std::exit(2);
}

HoldPoint parse_hold(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        usage("hold point without a count: " + std::string(text));
    HoldPoint hold{std::string(text.substr(0, colon)), 0};
    const std::string_view digits = text.substr(colon + 1);
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), hold.count);
    if (parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size() || hold.count < 1)
        usage("bad hold count: " + std::string(text));
    if (hold.kind != "before_tap" && hold.kind != "after_tap" && hold.kind != "after_write" &&
        hold.kind != "emitted")
        usage("unknown hold point: " + std::string(text));
    return hold;
}

ChildArgs parse_args(int argc, char** argv) {
    ChildArgs args;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (i + 1 >= argc)
            usage("missing value after " + std::string(flag));
        const std::string value = argv[++i];
        if (flag == "--db") {
            args.db = value;
        } else if (flag == "--config") {
            args.config = value;
        } else if (flag == "--templates") {
            args.templates = value;
        } else if (flag == "--enable") {
            std::stringstream ids(value);
            for (std::string id; std::getline(ids, id, ',');)
                if (!id.empty())
                    args.enable.push_back(id);
        } else if (flag == "--hold") {
            args.hold = parse_hold(value);
        } else if (flag == "--weekly-period-url") {
            args.weekly_period_url = value;
        } else if (flag == "--wall-offset-secs") {
            char* end = nullptr;
            args.wall_offset_secs = std::strtod(value.c_str(), &end);
            if (end == value.c_str() || *end != '\0')
                usage("bad --wall-offset-secs: " + value);
        } else if (flag == "--wall-from-unix-secs") {
            char* end = nullptr;
            args.wall_from_unix_secs = std::strtod(value.c_str(), &end);
            if (end == value.c_str() || *end != '\0' || *args.wall_from_unix_secs <= 0)
                usage("bad --wall-from-unix-secs: " + value);
        } else {
            usage("unknown argument " + std::string(flag));
        }
    }
    if (args.db.empty() || args.config.empty() || args.templates.empty())
        usage("--db, --config and --templates are required");
    return args;
}

// The step lines on standard output, each flushed at once, and the hold: the line at the hold
// point is written, then "held", then the calling thread blocks for good.
class StepLines {
public:
    explicit StepLines(HoldPoint hold) : hold_(std::move(hold)) {}

    // `point` is the hold-point kind the line counts for; empty when it counts for none.
    void write(std::string_view kind, std::string_view text, std::string_view point) {
        bool hold = false;
        {
            std::lock_guard held(mutex_);
            const std::string line =
                std::string(kind) + (text.empty() ? "" : " ") + std::string(text) + "\n";
            write_all(line);
            if (!point.empty() && point == hold_.kind &&
                ++counts_[std::string(point)] == hold_.count) {
                write_all("held " + hold_.kind + ":" + std::to_string(hold_.count) + "\n");
                hold = true;
            }
        }
        while (hold)
            ::pause();
    }

private:
    static void write_all(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t put = ::write(1, bytes.data(), bytes.size());
            if (put <= 0)
                return;
            bytes.remove_prefix(static_cast<std::size_t>(put));
        }
    }

    HoldPoint hold_;
    std::mutex mutex_;
    std::map<std::string, int, std::less<>> counts_;
};

class OffsetClock final : public common::Clock {
public:
    explicit OffsetClock(common::Duration offset) : offset_(offset) {}
    common::MonoTime now_mono() const override { return story_.now_mono(); }
    common::WallTime now_wall() const override {
        if (held_at_) {
            const auto from = running_from_.load();
            if (from == not_running)
                return *held_at_;
            return *held_at_ + std::chrono::duration_cast<common::WallTime::duration>(
                                   real_.now_mono().time_since_epoch() - common::Duration(from));
        }
        return real_.now_wall() + std::chrono::duration_cast<common::WallTime::duration>(offset_);
    }
    void sleep_for(common::Duration duration) override { story_.sleep_for(duration); }
    bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                    common::MonoTime deadline, const std::function<bool()>& ready) override {
        return story_.wait_until(lock, cv, deadline, ready);
    }

    // The wall clock reads `at` until run_held_wall(), then runs on from it.
    void hold_wall_at(common::WallTime at) { held_at_ = at; }
    void run_held_wall() { running_from_ = real_.now_mono().time_since_epoch().count(); }

private:
    static constexpr common::Duration::rep not_running =
        std::numeric_limits<common::Duration::rep>::min();

    common::SystemClock real_;  // the wall side and the held wall's running on
    StoryClock story_;          // the program's timers
    common::Duration offset_;
    std::optional<common::WallTime> held_at_;
    std::atomic<common::Duration::rep> running_from_{not_running};
};

class SteppedInputPort final : public automations::InputPort {
public:
    SteppedInputPort(std::shared_ptr<automations::InputPort> inner, StepLines& lines)
        : inner_(std::move(inner)), lines_(lines) {}

    std::uint64_t current_input_epoch() override { return inner_->current_input_epoch(); }
    json::Value execute_gesture(std::string_view serial, std::uint64_t expected_epoch,
                                const adb::InputAction& action, bool dry_run) override {
        lines_.write("before_tap", adb::input_action_text(action), "before_tap");
        json::Value reply = inner_->execute_gesture(serial, expected_epoch, action, dry_run);
        lines_.write("after_tap", reply.dump(), "after_tap");
        return reply;
    }

private:
    std::shared_ptr<automations::InputPort> inner_;
    StepLines& lines_;
};

class SteppedSink final : public engine::EngineEventSink {
public:
    explicit SteppedSink(StepLines& lines) : lines_(lines) {}
    common::Result<void> emit(std::string_view, const json::Value& payload) override {
        const bool own = payload.is_object() && payload.contains("automation");
        lines_.write("emitted", payload.dump(), own ? "emitted" : "");
        return {};
    }

private:
    StepLines& lines_;
};

class SteppedClaimStore final : public automations::ClaimStore {
public:
    SteppedClaimStore(std::shared_ptr<automations::ClaimStore> inner, StepLines& lines)
        : inner_(std::move(inner)), lines_(lines) {}

    common::Result<std::optional<json::Value>> read(std::string_view key) override {
        return inner_->read(key);
    }
    common::Result<void> write(std::string_view key, const json::Value& value) override {
        auto written = inner_->write(key, value);
        if (written)
            lines_.write("wrote", key, "after_write");
        return written;
    }
    common::Result<db::ClaimRecord> write_with_claim(std::string_view key, const json::Value& value,
                                                     const json::Value& claim_event) override {
        auto written = inner_->write_with_claim(key, value, claim_event);
        if (written)
            lines_.write("wrote", key, "after_write");
        return written;
    }

private:
    std::shared_ptr<automations::ClaimStore> inner_;
    StepLines& lines_;
};

void store_or_die(db::Database& database, std::string_view key, const json::Value& value) {
    if (auto stored = db::set_setting(database, key, value); !stored)
        usage("set_setting " + std::string(key) + ": " + stored.error());
}

int run(const ChildArgs& args) {
    adb::set_adb_path(FakeAdbScenario::program().string());
    use_built_ocr_helper(CORVANE_EXECUTABLE, CORVANE_BUILT_OCR_DIR);
    resources::process_resources().template_dir.set(args.templates);
    std::ifstream config_file(args.config);
    if (!config_file)
        usage("cannot read " + args.config.string());
    std::stringstream config_text;
    config_text << config_file.rdbuf();

    auto offset_clock = std::make_shared<OffsetClock>(std::chrono::duration_cast<common::Duration>(
        std::chrono::duration<double>(args.wall_offset_secs)));
    if (args.wall_from_unix_secs)
        offset_clock->hold_wall_at(
            common::WallTime(std::chrono::duration_cast<common::WallTime::duration>(
                std::chrono::duration<double>(*args.wall_from_unix_secs))));
    std::shared_ptr<common::Clock> clock = offset_clock;
    auto opened = db::open_database(args.db, clock);
    if (!opened)
        usage("open_database: " + opened.error());
    std::shared_ptr<db::Database> database = *opened;

    StepLines lines(args.hold);
    auto port = std::make_shared<SteppedInputPort>(
        std::make_shared<automations::CoordinatorInputPort>(adb::input_coordinator()), lines);
    engine::testing::ScriptedRegistry registry;
    for (const std::string& id : args.enable) {
        if (id == "intent_then_tap") {
            registry.builders[std::string(automations::claim_daily_gems_id)] =
                [clock, port, &lines](const engine::RegistryParts& parts) {
                    auto store = std::make_shared<SteppedClaimStore>(
                        std::make_shared<automations::DatabaseClaimStore>(parts.db), lines);
                    return std::make_unique<IntentThenTap>(clock, port, std::move(store));
                };
            store_or_die(*database,
                         "automation." + std::string(automations::claim_daily_gems_id) + ".enabled",
                         true);
        } else if (id == automations::claim_daily_gems_id) {
            registry.builders[id] = [clock, port, &lines](const engine::RegistryParts& parts) {
                auto store = std::make_shared<SteppedClaimStore>(
                    std::make_shared<automations::DatabaseClaimStore>(parts.db), lines);
                return automations::make_claim_daily_gems(clock, port, std::move(store));
            };
            store_or_die(*database, "automation." + id + ".enabled", true);
        } else if (id == automations::claim_daily_missions_id) {
            registry.builders[id] = [clock, port, &lines](const engine::RegistryParts& parts) {
                auto store = std::make_shared<SteppedClaimStore>(
                    std::make_shared<automations::DatabaseClaimStore>(parts.db), lines);
                return automations::make_claim_daily_missions(clock, port, std::move(store));
            };
            store_or_die(*database, "automation." + id + ".enabled", true);
        } else if (id == automations::claim_event_medals_id) {
            registry.builders[id] = [clock, port, &lines](const engine::RegistryParts& parts) {
                auto store = std::make_shared<SteppedClaimStore>(
                    std::make_shared<automations::DatabaseClaimStore>(parts.db), lines);
                return automations::make_claim_event_medals(clock, port, std::move(store));
            };
            store_or_die(*database, "automation." + id + ".enabled", true);
        } else if (id == automations::claim_guild_rewards_id) {
            registry.builders[id] = [clock, port, &lines](const engine::RegistryParts& parts) {
                auto store = std::make_shared<SteppedClaimStore>(
                    std::make_shared<automations::DatabaseClaimStore>(parts.db), lines);
                return automations::make_claim_guild_rewards(clock, port, std::move(store));
            };
            store_or_die(*database, "automation." + id + ".enabled", true);
        } else if (id == automations::claim_weekly_gems_id) {
            if (args.weekly_period_url.empty())
                usage("claim_weekly_gems needs --weekly-period-url");
            registry.builders[id] = [clock, port, &lines,
                                     period = weekly_period_from(args.weekly_period_url)](
                                        const engine::RegistryParts& parts) {
                auto store = std::make_shared<SteppedClaimStore>(
                    std::make_shared<automations::DatabaseClaimStore>(parts.db), lines);
                return automations::make_claim_weekly_gems(
                    clock, port, std::move(store), period,
                    automations::production_weekly_device_ops());
            };
            store_or_die(*database, "automation." + id + ".enabled", true);
        } else if (use_battle_automation(registry, id, clock, port)) {
            store_or_die(*database, "automation." + id + ".enabled", true);
        } else {
            usage("no builder for " + id);
        }
    }

    adb::CaptureFallbackMap fallback;
    auto link = std::make_shared<engine::capture::DeviceCaptureLink>(
        adb::RawCaptureContext{fallback, *clock, &adb::default_device});
    auto engine =
        make_battle_engine(config_text.str(), std::make_shared<SteppedSink>(lines), database, clock,
                           link, std::make_shared<RecordingHealthSink>(), registry.factory());
    offset_clock->run_held_wall();
    {
        auto held = engine->lock_ignoring_poison();
        engine::start_engine(*held);
    }
    lines.write("started", "", "");

    // The status words the engine publishes, as they change.
    std::atomic<bool> watching{true};
    std::thread statuses([&] {
        std::map<std::string, std::string, std::less<>> seen;
        while (watching.load()) {
            engine::DescriptorList descriptors;
            {
                auto held = engine->lock_ignoring_poison();
                descriptors = *held->descriptors->lock_ignoring_poison();
            }
            for (const auto& descriptor : descriptors) {
                const auto& status = descriptor["status"];
                if (!descriptor.value("enabled", false) || !status.is_object() ||
                    !status.contains("state") || !status["state"].is_string())
                    continue;
                const std::string name = descriptor.value("name", "");
                const std::string state = status["state"].get<std::string>();
                if (seen[name] != state) {
                    seen[name] = state;
                    lines.write("status", name + " " + state, "");
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });

    // Runs until standard input ends.
    char byte = 0;
    while (::read(0, &byte, 1) > 0) {
    }
    watching = false;
    statuses.join();
    {
        auto held = engine->lock_ignoring_poison();
        engine::stop_engine(*held);
    }
    return 0;
}

}  // namespace
}  // namespace corvane::test

int main(int argc, char** argv) {
    try {
        return corvane::test::run(corvane::test::parse_args(argc, argv));
    } catch (const std::exception& error) {
        std::cerr << "battle_engine_child: " << error.what() << "\n";
        return 1;
    }
}

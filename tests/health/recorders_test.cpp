/*
 * Drives HealthCounters through its recording calls and checks the outcome in the health_days
 * table, so a check covers the recorder, the flush and the stored text together. The fixture owns
 * the store, its clock and the scripted memory reader, device probe and thread starter.
 * fresh_counters() ties new counters to that database, and recorded() wraps the common path: empty
 * table, calls, flush, row, parsed Counts. Other tests place a row first, mark it sent or poison
 * the shared state, then look at what a later flush changes. The table is read after
 * flush_health_day(), since that is what writes the counts out.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "db/health_days.hpp"
#include "health/health_counters.hpp"
#include "health/scripted_parts.hpp"
#include "support/env_guard.hpp"
#include "support/poison.hpp"
#include "support/sqlite_file.hpp"
#include "support/store_fixture.hpp"

namespace corvane::health {
namespace {

using namespace std::chrono;
using Change = std::function<void(HealthCounters&)>;

// The store's instant, 2026-08-26T09:15:02Z, read in UTC.
constexpr const char* kToday = "2026-08-26";

// The members depend on each other: the database, the file and the scripted parts are all built
// from store, so store has to stay declared first. C++ initialises members in declaration order,
// whatever the initialiser list says.
class Recorders : public ::testing::Test {
protected:
    Recorders() : database(store.open()), file(store.file), scripted(store.clock) {
        // Day keys are local dates, so the zone decides which row a call lands in. tzset() has to
        // follow the change, because the C library keeps the zone it read before.
        env.set("TZ", "UTC");
        tzset();
        // With auto-advance off the counters stay on kToday, the one day these tests look up.
        store.clock->set_auto_advance(false);
    }
    // Runs before the members are destroyed, and calls tzset() again so the C library stops using
    // the zone set by the constructor.
    ~Recorders() override {
        env.unset("TZ");
        tzset();
    }

    // Registers the database without start_health_sampling(), so no app start is counted and no
    // sampling thread runs. Expected records can therefore begin from a plain Counts. Counters
    // made here over an existing row of today go on from its values.
    std::shared_ptr<HealthCounters> fresh_counters() {
        auto counters = std::make_shared<HealthCounters>(scripted.parts());
        counters->register_database(database);
        return counters;
    }

    // The stored record of today after the calls on fresh counters over an empty table.
    Counts recorded(const Change& calls) {
        file.exec("DELETE FROM health_days");
        auto counters = fresh_counters();
        calls(*counters);
        counters->flush_health_day();
        // A device probe may still be running at the first flush. Joining it and flushing again
        // makes sure its facts are in the row that is read next.
        scripted.join_threads();
        counters->flush_health_day();
        auto row = db::get_health_day(*database, kToday);
        // A missing row is a failure even when the calls should change no field. The test goes on
        // with empty Counts, so the caller's comparison still runs and nothing is dereferenced.
        EXPECT_TRUE(row && row->has_value());
        if (!row || !row->has_value())
            return {};
        auto counts = read_counts_text((*row)->state_json);
        EXPECT_TRUE(counts) << counts.error();
        return counts ? *counts : Counts{};
    }

    db::testing::StoreFixture store;
    std::shared_ptr<db::Database> database;
    test::SqliteFile file;
    test::EnvGuard env;
    test::ScriptedHealthParts scripted;
    common::LogCapture logs;
};

// Builds the full-size histogram first, so that comparing two Counts compares every bucket and not
// just the one that was hit.
LatencyHistogram one_in(std::size_t bucket) {
    LatencyHistogram histogram = new_latency_histogram();
    histogram[bucket] = 1;
    return histogram;
}

// Whole records are compared, not single fields, so a recorder that also touched something else
// would fail its case.
TEST_F(Recorders, EachRecorderChangesItsField) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // 40 characters but 41 bytes, since "é" takes two bytes in UTF-8. This lets the model version
    // case tell a limit in characters from one in bytes.
    const std::string forty = "\xc3\xa9" + std::string(39, 'v');  // "é" and 39 more
    struct Case {
        const char* name;
        Change calls;
        std::function<void(Counts&)> expected;  // applied to a new record
    } cases[] = {
        {"durations",
         [](HealthCounters& c) {
             c.record_capture_time(10.0);
             c.record_detect_time(100.0);
         },
         [](Counts& e) {
             // 10.0 ms belongs in bucket 11 and 100.0 ms in bucket 21.
             e.device.capture_ms = one_in(11);
             e.vision.detect_ms = one_in(21);
         }},
        {"rejected durations",
         [&](HealthCounters& c) {
             // NaN, infinity and negative durations must land in no bucket. recorded() still asks
             // for a row, so what is expected is a stored record with every field at its default.
             c.record_capture_time(nan);
             c.record_capture_time(inf);
             c.record_capture_time(-1.0);
         },
         [](Counts&) {}},
        {"single counts",
         [](HealthCounters& c) {
             c.record_detector_standby();
             c.record_adb_drop();
             c.record_panic_caught();
             c.record_engine_start();
             c.record_watchdog_restart();
         },
         [](Counts& e) {
             e.vision.standbys = 1;
             e.device.adb_drops = 1;
             e.panics_caught = 1;
             e.engine_runs = 1;
             e.watchdog_game_restarts = 1;
         }},
        {"engine stop by the user",
         [](HealthCounters& c) {
             // 90 s plus 500,000,000 ns is stored as 90.5, so the fraction of a second must
             // survive. With neither flag set and the program not closing, the end counts as
             // "user".
             c.record_engine_stop(seconds(90) + nanoseconds(500000000), false, false);
         },
         [](Counts& e) {
             e.engine_secs = 90.5;
             e.ends = {{"user", 1}};
         }},
        {"engine stop with an error",
         [](HealthCounters& c) { c.record_engine_stop(seconds(1), true, false); },
         [](Counts& e) {
             // The first flag alone turns the end into "error"; panics_caught stays 0 because the
             // second flag is false.
             e.engine_secs = 1.0;
             e.ends = {{"error", 1}};
         }},
        {"model start that failed",
         [](HealthCounters& c) { c.record_model_start("legacy", true, "verify", std::nullopt); },
         [](Counts& e) {
             e.vision.starts = {{"legacy", 1}};
             e.vision.fail_stages = {{"verify", 1}};
         }},
        {"model start with a long version, then one without",
         [&](HealthCounters& c) {
             c.record_model_start("active", false, "", forty);
             // A start without a version must not erase the one already known, so the value from
             // the first call is still expected.
             c.record_model_start("standby", false, "", std::nullopt);
         },
         [&](Counts& e) {
             e.vision.starts = {{"active", 1}, {"standby", 1}};
             // The version is cut to 32 characters: "é" and 31 more, which is 33 bytes. A cut at
             // 32 bytes would leave just 30 after the "é".
             e.vision.model_version = "\xc3\xa9" + std::string(31, 'v');
         }},
        {"ocr reads",
         [](HealthCounters& c) {
             c.record_ocr_read(common::OcrReadOutcome::text);
             c.record_ocr_read(common::OcrReadOutcome::failed);
             c.record_ocr_read(common::OcrReadOutcome::not_used);
         },
         [](Counts& e) {
             // All three outcomes count as reads; the second number counts not_used and the third
             // counts failed. A text outcome raises the total alone.
             e.ocr = {3, 1, 1};
         }},
        {"unrecognised time and ui scale",
         [](HealthCounters& c) {
             c.add_unrecognized_time(2.5);
             c.record_ui_scale(1.25);
             c.record_ui_scale(1.25);
             c.record_ui_scale(1.5);
         },
         [](Counts& e) {
             e.unrecognized_secs = 2.5;
             // The scale is a last value, not a sum or a count: 1.25, 1.25, 1.5 leaves 1.5.
             e.device.ui_scale = 1.5;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Counts expected;
        c.expected(expected);
        EXPECT_EQ(recorded(c.calls), expected);
    }
}

// Closing changes the reason of an ordinary stop from "user" to "app_closed", but an error
// outranks it. The switch stays on for both calls, so the second one shows that order, and its
// last argument adds the caught panic.
TEST_F(Recorders, EngineStopWhileTheProgramCloses) {
    scripted.set_closing(true);
    Counts closed =
        recorded([](HealthCounters& c) { c.record_engine_stop(seconds(2), false, false); });
    EXPECT_EQ(closed.ends, (CountMap{{"app_closed", 1}}));
    Counts failed =
        recorded([](HealthCounters& c) { c.record_engine_stop(seconds(2), true, true); });
    EXPECT_EQ(failed.ends, (CountMap{{"error", 1}}));
    EXPECT_EQ(failed.panics_caught, 1u);
}

// The second probe knows just the kind, so the screen, density and game version of the first must
// remain while the kind is replaced.
TEST_F(Recorders, DeviceFactsFromTheProbeThread) {
    const Counts counts = recorded([&](HealthCounters& c) {
        adb::DeviceFacts first;
        first.kind = "usb_phone";
        first.screen = adb::DeviceScreen{1080, 2400};
        first.density = 420;
        first.game_version = "1.2.3";
        scripted.set_facts(first);
        c.read_device_facts_async("R58M123", "com.example.game");
        // The probe copies the scripted facts on its own thread. Without this join the first probe
        // could pick up the second set, and the order of the recorded probes would not be fixed.
        scripted.join_threads();
        adb::DeviceFacts second;
        second.kind = "other";
        scripted.set_facts(second);
        c.read_device_facts_async("10.0.0.2:5555", "com.example.game");
    });
    EXPECT_EQ(counts.device.kind, "other");
    EXPECT_EQ(counts.device.screen, (ScreenSize{1080, 2400}));
    EXPECT_EQ(counts.device.dpi, 420u);
    EXPECT_EQ(counts.game, "1.2.3");
    EXPECT_EQ(scripted.probes(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"R58M123", "com.example.game"}, {"10.0.0.2:5555", "com.example.game"}}));
    EXPECT_EQ(scripted.probe_thread_names(),
              (std::vector<std::string>{"health-device", "health-device"}));
}

// Refusal makes the starter return an error, whose text ends the logged line. The body does not
// run, so no probe is recorded, and the flush finds nothing to save and creates no row.
TEST_F(Recorders, AProbeThreadThatCannotStartIsLogged) {
    scripted.refuse_threads(true);
    auto counters = fresh_counters();
    counters->read_device_facts_async("R58M123", "com.example.game");
    EXPECT_TRUE(scripted.probes().empty());
    EXPECT_EQ(logs.count(common::LogLevel::warn, "app_lib::health",
                         "[health] Could not read device facts: Resource temporarily unavailable"),
              1u);
    counters->flush_health_day();
    EXPECT_TRUE(db::list_health_days(*database)->empty());
}

// Readings are pairs of bytes and uptime in seconds, while the record holds whole MiB, rounded
// down: 123456789 / 1048576 is about 117.7 and is stored as 117.
TEST_F(Recorders, MemorySamples) {
    const Counts first = recorded([&](HealthCounters& c) {
        scripted.queue_reading(std::pair<std::uint64_t, std::uint64_t>{123456789, 3600});
        c.sample_process_memory(true);
    });
    EXPECT_EQ(first.memory.private_start, std::vector<std::uint64_t>{117});
    EXPECT_EQ(first.memory.private_peak, 117u);
    EXPECT_EQ(first.memory.longest_uptime_s, 3600u);

    // With 48 start values held a first-of-run sample only raises the peak and the uptime.
    Counts full;
    full.memory.private_start.assign(48, 100);
    full.memory.private_peak = 100;
    // The row of the first part has to go, so that the counters made below start from the full
    // record alone.
    file.exec("DELETE FROM health_days");
    ASSERT_TRUE(db::upsert_health_day(*database, kToday, write_counts_text(full)));
    auto counters = fresh_counters();
    scripted.queue_reading(std::pair<std::uint64_t, std::uint64_t>{500ull << 20, 7200});
    // 500 << 20 bytes is 500 MiB, which lifts the peak from 100 to 500. The list is already at its
    // limit of 48 and must not take a 49th value, even though the argument marks a first sample.
    counters->sample_process_memory(true);
    counters->flush_health_day();
    const Counts after = *read_counts_text((*db::get_health_day(*database, kToday))->state_json);
    EXPECT_EQ(after.memory.private_start.size(), 48u);
    EXPECT_EQ(after.memory.private_peak, 500u);
    EXPECT_EQ(after.memory.longest_uptime_s, 7200u);
}

// The sent mark serves as the detector: a flush that wrote the day again would be expected to lose
// it, so finding it still set shows that a missing reading left nothing to save.
TEST_F(Recorders, NoMemoryReadingChangesAndMarksNothing) {
    auto counters = fresh_counters();
    counters->touch_today();
    counters->flush_health_day();
    ASSERT_TRUE(db::mark_health_day_sent(*database, kToday));
    scripted.queue_reading(std::nullopt);
    counters->sample_process_memory(true);
    counters->flush_health_day();
    EXPECT_TRUE((*db::get_health_day(*database, kToday))->sent);
}

// An event is counted under its automation by name. For workshop_action, "action_failed" is added
// just when ok is the boolean false; the text "false" or a missing ok adds nothing. A restart
// needs ok true, no dry run, and the action launch_app or force_stop_launch.
TEST_F(Recorders, AutomationEvents) {
    struct Case {
        const char* event;
        std::map<std::string, CountMap> automations;
        std::uint32_t restarts;
    } cases[] = {
        {R"({"event":"workshop_action","automation":"workshop_upgrades","ok":false})",
         {{"workshop_upgrades", {{"action_failed", 1}, {"workshop_action", 1}}}},
         0},
        {R"({"event":"workshop_action","automation":"workshop_upgrades","ok":"false"})",
         {{"workshop_upgrades", {{"workshop_action", 1}}}},
         0},
        {R"({"event":"workshop_action","automation":"workshop_upgrades"})",
         {{"workshop_upgrades", {{"workshop_action", 1}}}},
         0},
        {R"({"event":"app_recovery","automation":"app_watchdog","action":"launch_app","ok":true})",
         {{"app_watchdog", {{"app_recovery", 1}}}},
         1},
        {R"({"event":"app_recovery","automation":"app_watchdog","action":"force_stop_launch","ok":true})",
         {{"app_watchdog", {{"app_recovery", 1}}}},
         1},
        {R"({"event":"app_recovery","automation":"app_watchdog","action":"launch_app","ok":true,"dry_run":true})",
         {{"app_watchdog", {{"app_recovery", 1}}}},
         0},
        {R"({"event":"app_recovery","automation":"app_watchdog","action":"launch_app","ok":false})",
         {{"app_watchdog", {{"app_recovery", 1}}}},
         0},
        {R"({"event":"app_recovery","automation":"app_watchdog","action":"other","ok":true})",
         {{"app_watchdog", {{"app_recovery", 1}}}},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        const json::Value event = json::parse_json_value(c.event).value();
        const Counts counts =
            recorded([&](HealthCounters& h) { h.record_automation_event(event); });
        EXPECT_EQ(counts.automations, c.automations);
        EXPECT_EQ(counts.watchdog_game_restarts, c.restarts);
    }
}

// Covers a missing automation, one that is a number, a missing event name and a value that is not
// an object. Each round starts with a new row marked sent, so an ignored event shows as a mark
// that survives the flush.
TEST_F(Recorders, AnEventWithoutATextAutomationLeavesTheRecordUnmarked) {
    for (const char* event : {R"({"event":"claim"})", R"({"event":"claim","automation":5})",
                              R"({"automation":"a"})", R"(["claim"])"}) {
        SCOPED_TRACE(event);
        file.exec("DELETE FROM health_days");
        auto counters = fresh_counters();
        counters->touch_today();
        counters->flush_health_day();
        ASSERT_TRUE(db::mark_health_day_sent(*database, kToday));
        counters->record_automation_event(json::parse_json_value(event).value());
        counters->flush_health_day();
        EXPECT_TRUE((*db::get_health_day(*database, kToday))->sent);
    }
}

// One engine start is stored before the state is poisoned. After that the recorders, the sample
// and the flush must return without throwing, logging or writing, so the whole row has to equal
// the earlier copy.
TEST_F(Recorders, APoisonedMutexStopsEveryRecorderSilently) {
    auto counters = fresh_counters();
    counters->record_engine_start();
    counters->flush_health_day();
    const auto before = db::get_health_day(*database, kToday).value();
    test::poison(counters->state_for_test());
    logs.clear();
    counters->record_engine_start();
    counters->record_capture_time(10.0);
    counters->record_automation_event(
        json::parse_json_value(R"({"event":"claim","automation":"a"})").value());
    // Gives the sample a real reading to discard; with none queued it would change nothing in any
    // case.
    scripted.queue_reading(std::pair<std::uint64_t, std::uint64_t>{1 << 20, 1});
    counters->sample_process_memory(true);
    counters->flush_health_day();
    EXPECT_EQ(db::get_health_day(*database, kToday).value(), before);
    EXPECT_TRUE(logs.lines().empty());
}

// Both counters begin at the top of their type, where adding one to an unsigned value would wrap
// to 0. Starting the sampling adds the app start, and the refused thread keeps the sampling loop
// from running.
TEST_F(Recorders, CountsStopAtTheirMaximum) {
    Counts stored;
    stored.app_starts = std::numeric_limits<std::uint32_t>::max();
    stored.ocr.reads = std::numeric_limits<std::uint64_t>::max();
    ASSERT_TRUE(db::upsert_health_day(*database, kToday, write_counts_text(stored)));
    auto counters = std::make_shared<HealthCounters>(scripted.parts());
    scripted.refuse_threads(true);
    counters->start_health_sampling(database);
    counters->record_ocr_read(common::OcrReadOutcome::text);
    counters->flush_health_day();
    const Counts after = *read_counts_text((*db::get_health_day(*database, kToday))->state_json);
    EXPECT_EQ(after.app_starts, std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(after.ocr.reads, std::numeric_limits<std::uint64_t>::max());
}

// JSON has no NaN or infinity, so one such value in the sum could spoil the stored text for the
// whole day. Only 2.0 may count, and a second set of counters must still load the engine run from
// that row.
TEST_F(Recorders, ANonFiniteUnrecognisedTimeKeepsTheDayReadable) {
    auto counters = fresh_counters();
    counters->record_engine_start();
    counters->add_unrecognized_time(2.0);
    counters->add_unrecognized_time(std::nan(""));
    counters->add_unrecognized_time(std::numeric_limits<double>::infinity());
    counters->add_unrecognized_time(-1.0);
    counters->flush_health_day();
    auto reloaded = fresh_counters();
    EXPECT_EQ(
        reloaded->load_health_day(common::local_day(store.clock->now_wall())).counts.engine_runs,
        1u);
    const auto counts = read_counts_text((*db::get_health_day(*database, kToday))->state_json);
    ASSERT_TRUE(counts) << counts.error();
    EXPECT_EQ(counts->unrecognized_secs, 2.0);
}

// Sixteen threads record while another flushes, so an update lost between a recorder and a save
// shows up as a total below 16 * 20000 = 320000.
TEST_F(Recorders, ManyThreadsAtOnce) {
    auto counters = fresh_counters();
    constexpr int kThreads = 16;
    constexpr int kRounds = 20000;
    std::atomic<bool> done{false};
    std::thread flusher([&] {
        while (!done.load()) {
            counters->flush_health_day();
            std::this_thread::sleep_for(milliseconds(1));
        }
    });
    const json::Value claim =
        json::parse_json_value(R"({"event":"claim","automation":"a"})").value();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                counters->record_capture_time(10.0);
                counters->record_engine_start();
                counters->record_automation_event(claim);
                counters->record_ocr_read(common::OcrReadOutcome::not_used);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // The flusher stops after the recorders have been joined, so saves overlap with the recording
    // throughout. Its last pass may still miss the final changes, hence one more flush before
    // reading.
    done.store(true);
    flusher.join();
    counters->flush_health_day();
    const Counts counts = *read_counts_text((*db::get_health_day(*database, kToday))->state_json);
    constexpr std::uint32_t kTotal = kThreads * kRounds;
    Counts expected;
    expected.device.capture_ms = one_in(11);
    expected.device.capture_ms[11] = kTotal;
    expected.engine_runs = kTotal;
    expected.automations = {{"a", {{"claim", kTotal}}}};
    // Every read here is not_used, so the total and the second number are equal and no failure is
    // counted.
    expected.ocr = {kTotal, kTotal, 0};
    EXPECT_EQ(counts, expected);
}

}  // namespace
}  // namespace corvane::health

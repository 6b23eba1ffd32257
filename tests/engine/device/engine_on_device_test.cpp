// The engine as the program runs it: the engine thread, its main loop, the capture thread and the
// six recognition workers on real threads and the real clock, with a test automation that taps
// between two screens of the simulated device. Waits end on what the engine did, with generous
// deadlines; nothing here is timed.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "adb/capture_fallback.hpp"
#include "adb/devices.hpp"
#include "adb/input_coordinator.hpp"
#include "common/log_capture.hpp"
#include "db/claims.hpp"
#include "db/settings.hpp"
#include "engine/capture/capture_link.hpp"
#include "engine/engine_fixture.hpp"
#include "engine/lifecycle.hpp"
#include "engine/registry.hpp"
#include "engine/runtime/engine_thread.hpp"
#include "engine/runtime/scene_probe.hpp"
#include "resources/yaml_view.hpp"
#include "support/env_guard.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/fake_adb/simulated_device.hpp"
#include "support/moving_frames.hpp"
#include "support/recording_health.hpp"
#include "support/screen_templates.hpp"
#include "support/store_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/templates_folder.hpp"
#include "support/test_frames.hpp"

namespace corvane::engine::runtime {
namespace {

using namespace std::chrono_literals;
using game_state::Scene;

// The upper bound of one wait. A wait returns as soon as its condition holds, so a passing test
// does not spend this time.
constexpr auto deadline = 120s;
constexpr const char* target = "app_lib::engine";

// The store page's two marks, as the menu check looks for them.
cv::Mat store_page(common::Bounds& return_button) {
    test::ScreenFrame frame(1080, 2400, 21);
    frame.paste(test::template_texture("store_heading.png"), 720, 450, 150);
    // The paste reports where the mark landed. Handing that out lets the store screen's tap area
    // follow the picture instead of repeating its coordinates.
    return_button = frame.paste(test::template_texture("store_return.png"), 720, 450, 2200);
    return frame.colour();
}

// The names must be the ones pasted in store_page: the menu check can find the marks only if the
// files and the picture come from the same textures. The files have to exist before the engine
// starts.
void write_templates() {
    cv::imwrite((test::templates_folder() / "stats.png").string(), test::stats_template());
    test::write_template("store_heading.png");
    test::write_template("store_return.png");
}

// What the test automation saw on one tick.
struct TickRecord {
    Scene scene = Scene::unknown;
    // The input epoch the frame was captured under. If it equals current_epoch, no input has been
    // sent since the capture.
    std::uint64_t frame_epoch = 0;
    std::uint64_t current_epoch = 0;
    // Measured against `at`, so `at - frame_age` gives back the frame's capture time.
    common::Duration frame_age{};
    common::MonoTime at{};
};

// Written only after the gesture was accepted, so a refused tap leaves no record.
struct SentTap {
    Scene on = Scene::unknown;
    common::MonoTime captured_at{};  // of the frame it was decided on
};

// The engine's calls of the test automation, shared with the test's thread.
class Watch {
public:
    void tick(TickRecord record) {
        std::lock_guard held(mutex_);
        ticks_.push_back(record);
        changed_.notify_all();
    }
    void tap(SentTap tap) {
        std::lock_guard held(mutex_);
        taps_.push_back(tap);
        changed_.notify_all();
    }
    void capture_lost(common::MonoTime at) {
        std::lock_guard held(mutex_);
        capture_lost_.push_back(at);
        changed_.notify_all();
    }
    // Waits until `ready` holds (checked under the lock); false at the deadline.
    bool wait(const std::function<bool()>& ready) {
        // The predicate runs with the mutex held, and the mutex is not recursive. A predicate must
        // therefore use the *_locked counts; calling ticks() or taps() from it would lock the same
        // mutex again.
        std::unique_lock held(mutex_);
        return changed_.wait_for(held, deadline, ready);
    }
    // A copy, so the test can walk through the list while the engine thread keeps adding to it.
    std::vector<TickRecord> ticks() const {
        std::lock_guard held(mutex_);
        return ticks_;
    }
    std::vector<SentTap> taps() const {
        std::lock_guard held(mutex_);
        return taps_;
    }
    std::vector<common::MonoTime> capture_lost() const {
        std::lock_guard held(mutex_);
        return capture_lost_;
    }
    // For `ready` predicates, which run under the lock.
    std::size_t tick_count_locked() const { return ticks_.size(); }
    // Takes no lock itself; the caller must already hold it.
    std::size_t tap_count_locked() const { return taps_.size(); }
    std::size_t capture_lost_count_locked() const { return capture_lost_.size(); }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<TickRecord> ticks_;
    std::vector<SentTap> taps_;
    std::vector<common::MonoTime> capture_lost_;
};

// Polls what only the outside shows (the journal, the event sink) until it holds.
bool eventually(const std::function<bool()>& ready) {
    // For state that cannot wake the condition variable. A steady clock keeps the deadline
    // independent of changes to the system time.
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
        if (ready())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    // One last look, in case the condition became true during the final sleep.
    return ready();
}

std::set<std::string> thread_names() {
    std::set<std::string> names;
    // Linux lists one directory per thread of the process here, with the thread's name in comm. If
    // a thread ends between the listing and the reading, its name stays empty, which matches none
    // of the names checked later.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.insert(name);
    }
    return names;
}

class EngineOnDevice : public ::testing::Test {
protected:
    EngineOnDevice() {
        // The epoch and the other input state live outside the fixture, so each test begins and
        // ends with a reset.
        adb::testing::reset_input_coordinator();
        write_templates();
        common::Bounds return_button;
        const cv::Mat store = store_page(return_button);
        store_tap =
            cv::Rect(return_button.x, return_button.y, return_button.width, return_button.height);
        device().add_screen("battle", test::battle_frame());
        device().add_screen("store", store);
        device().set_start("battle");
        // The two rules form a loop: a hit on the battle area leads to the store, and a hit on the
        // return button leads back. A tap that lands on the wrong screen breaks the alternation
        // that expect_round_trip looks for.
        device().add_tap("battle", battle_tap, "store");
        device().add_tap("store", store_tap, "battle");

        // These rows have to be in place before the build, which already reads the switch of
        // restart_run. A test that wants another value overwrites it before calling build.
        store_setting("adb_device", "SIM123");
        store_setting("detector_backend", "legacy");
        store_setting("poll_interval", 0.1);
        store_setting("automation.restart_run.enabled", true);
    }

    ~EngineOnDevice() override {
        if (engine) {
            // A test that stopped at a failed assertion leaves its engine running, and the
            // callbacks on that thread use members of this fixture, so the engine is stopped
            // before they go. The inner scope releases the lock before the reset drops the engine
            // that owns it. After a test that ran to its end this is a second stop.
            auto held = engine->lock_ignoring_poison();
            stop_engine(*held);
        }
        engine.reset();
        adb::testing::reset_input_coordinator();
    }

    test::SimulatedDevice& device() { return scenario.device(); }

    void store_setting(std::string_view key, const json::Value& value) {
        ASSERT_TRUE(db::set_setting(*database, key, value));
    }

    // The parts of a run: the device link over the test's own fallback map.
    EngineThreadParts parts() {
        // The parts are new for each run but share one link, so a second start goes on with the
        // same capture state.
        EngineThreadParts made;
        made.capture_link = link;
        return made;
    }

    // The engine over the registry factory, every automation disabled but the test automation.
    void build(EngineThreadParts run_parts) {
        auto config = resources::YamlValue::parse("moving_gem:\n  enabled: true\n");
        ASSERT_TRUE(config.has_value());
        EngineServices services{
            .app = sink,
            .db = database,
            .clock = clock,
            .thread_body = engine_thread_body(std::move(run_parts)),
            .health = health,
        };
        // The engine is shared behind a lock, which is why later access, including start and stop,
        // goes through lock_ignoring_poison.
        engine = share_engine(build_engine(std::move(services), *config, registry.factory()));
        test::ScriptedAutomation& automation = registry["restart_run"];
        ASSERT_TRUE(automation.enabled());
        // The device starts on the battle screen, so without ticks in battle the first tap would
        // never be sent.
        automation.runs_in_battle_answers = true;
        // Runs on the engine thread and captures the fixture, so it must not outlive it; the
        // destructor sees to that by stopping the engine.
        automation.tick_answer = [this](const automations::StepContext& context) {
            return tick(context);
        };
        automation.on_call = [this](const test::RecordedCall& call) {
            // The other recorded operations are of no interest here and pass unnoticed.
            if (call.operation == "on_capture_lost")
                watch.capture_lost(clock->now_mono());
        };
    }

    void start() {
        // Takes the engine's lock itself, so it must not be called while the test holds it. A test
        // that has to change the engine and start it in one step calls start_engine directly.
        auto held = engine->lock_ignoring_poison();
        start_engine(*held);
    }
    void stop() {
        auto held = engine->lock_ignoring_poison();
        stop_engine(*held);
    }

    // Taps the rule of the screen it sees, on the frame's epoch, and reports a claim.
    automations::StepEvent tick(const automations::StepContext& context) {
        const Scene scene = context.game_state.observed_scene;
        // One reading serves both the age and the time of the tick, so their difference is exactly
        // the capture time.
        const common::MonoTime now = clock->now_mono();
        // Recorded before the early returns, so ticks without a tap, with taps switched off or on
        // an unknown screen, count as well.
        watch.tick({scene, context.frame.input_epoch, adb::current_input_epoch(),
                    now - context.frame.captured_at, now});
        if (!send_taps)
            return std::nullopt;
        std::optional<cv::Rect> rule;
        if (scene == Scene::battle)
            rule = battle_tap;
        else if (scene == Scene::store)
            rule = store_tap;
        if (!rule)
            return std::nullopt;
        // The middle of the area: for the battle screen 440 + 100 and 1100 + 100, so (540, 1200).
        const adb::Tap tap{rule->x + rule->width / 2, rule->y + rule->height / 2};
        // The gesture is sent with the epoch of the frame it was decided on, not with the current
        // one, which ties the tap to what the automation actually saw.
        const json::Value answer =
            adb::execute_gesture(context.adb_device, context.frame.input_epoch, tap, false);
        // A refused gesture, or an answer without the key, yields neither a record nor a claim.
        // Taps and claims therefore stay one to one, which expect_round_trip checks.
        if (!answer.value("ok", false))
            return std::nullopt;
        watch.tap({scene, context.frame.captured_at});
        return json::Value{{"event", "claim"},
                           {"automation", "restart_run"},
                           {"gem_type", "restart"},
                           {"template", nullptr},
                           {"x", tap.x},
                           {"y", tap.y},
                           {"confidence", 1.0},
                           {"dry_run", false},
                           {"gem_amount", 1}};
    }

    // The device's calls, one per line, for failure messages.
    std::string journal_text() {
        std::string text;
        // An exit of -1 marks a call that has no exit code in the journal.
        for (const auto& call : device().calls())
            text += std::to_string(call.number) + " " + call.action + " exit " +
                    std::to_string(call.exit_code.value_or(-1)) + "\n";
        return text;
    }

    bool wait_for_taps(std::size_t count) {
        // Counts the taps since the fixture was built, across runs. To wait for further taps, add
        // the number already seen.
        return watch.wait([&] { return watch.tap_count_locked() >= count; });
    }

    // The round trip's checks on the journal, the store, the page's events and the counters.
    void expect_round_trip(std::size_t taps) {
        // Call this after the stop: the journal, the events and the stored claims are read one
        // after another and must no longer grow.
        const std::vector<test::DeviceCall> calls = device().calls();
        std::vector<test::DeviceCall> tap_calls;
        for (const auto& call : calls)
            if (call.action == "tap")
                tap_calls.push_back(call);
        // More taps may arrive between the wait and the stop, so the number given is a minimum and
        // the checks below cover all of them.
        ASSERT_GE(tap_calls.size(), taps);
        for (std::size_t i = 0; i < tap_calls.size(); ++i) {
            SCOPED_TRACE("tap " + std::to_string(i));
            // The run starts on the battle screen, so taps 0, 2 and so on go from battle to store,
            // and taps 1, 3 and so on lead back.
            EXPECT_EQ(tap_calls[i].screen, i % 2 == 0 ? "battle" : "store");
            EXPECT_EQ(tap_calls[i].to, i % 2 == 0 ? "store" : "battle");
            EXPECT_EQ(tap_calls[i].exit_code, 0);
        }
        // The engine thread's connection check comes first.
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front().action, "devices");
        EXPECT_LT(calls.front().number, tap_calls.front().number);
        // No tap on a stale frame: a whole capture lies between any two taps.
        for (std::size_t i = 0; i + 1 < tap_calls.size(); ++i) {
            SCOPED_TRACE("between taps " + std::to_string(i) + " and " + std::to_string(i + 1));
            ASSERT_TRUE(tap_calls[i].end.has_value());
            bool captured_between = false;
            for (const auto& call : calls) {
                // The capture must start after the first tap has ended and end before the next one
                // starts. One that began earlier could still show the screen before the change.
                // Raw and PNG captures both count, but only if they succeeded.
                if ((call.action == "screencap_raw" || call.action == "screencap_png") &&
                    call.exit_code == 0 && call.end && call.start > *tap_calls[i].end &&
                    *call.end < tap_calls[i + 1].start)
                    captured_between = true;
            }
            EXPECT_TRUE(captured_between);
        }

        for (const TickRecord& tick : watch.ticks()) {
            // The automation must not be given a frame from before the latest input, since its
            // screen may already be gone.
            EXPECT_EQ(tick.frame_epoch, tick.current_epoch);
            EXPECT_LE(tick.frame_age, 2s);
        }

        auto stored = db::list_claims(*database, -1, 0);
        ASSERT_TRUE(stored);
        std::vector<json::Value> claims;
        for (const auto& event : sink->events())
            if (event.payload.value("event", "") == "claim")
                claims.push_back(event.payload);
        EXPECT_EQ(claims.size(), watch.taps().size());
        // Three counts have to agree: the accepted taps, the claim events on the page and the rows
        // in the database.
        ASSERT_EQ(stored->size(), claims.size());
        for (const json::Value& claim : claims) {
            // The automation's own event carries neither an id nor a timestamp, so both were added
            // on the way to the page. They must be those of the stored row.
            const auto record = std::find_if(stored->begin(), stored->end(), [&](const auto& r) {
                return claim.value("claim_id", std::int64_t{-1}) == r.id;
            });
            ASSERT_NE(record, stored->end());
            EXPECT_EQ(claim["timestamp"], record->timestamp);
            EXPECT_EQ(claim["gem_amount"], record->gem_amount);
            EXPECT_EQ(record->automation_name, "restart_run");
        }
        // The health sink hears of each claim once.
        EXPECT_EQ(health->events().size(), claims.size());
    }

    void expect_clean_stop() {
        EXPECT_TRUE(log.contains(common::LogLevel::info, target, "Engine stopped"));
        // Exactly one, so this check suits a test with a single run.
        std::size_t stopped = 0;
        for (const auto& event : sink->events())
            if (event.payload.value("event", "") == "engine_stopped")
                ++stopped;
        EXPECT_EQ(stopped, 1u);
        // Thread names are cut to 15 bytes: "static-recognit" and the like.
        for (const std::string& name : thread_names()) {
            // The three short names fit whole and are compared as they are. The recognition
            // workers' names are cut at differing points, so they are found by the piece they
            // share. All the threads must have ended by the time the stop returns.
            EXPECT_NE(name, "engine");
            EXPECT_NE(name, "capture");
            EXPECT_NE(name, "model-start");
            EXPECT_EQ(name.find("-recogn"), std::string::npos) << name;
        }
    }

    // Members are built in this order and destroyed in reverse, and several depend on earlier
    // ones: the database on its files, and the link on the fallback map and the clock. Keep a
    // member below those its initialiser uses.
    test::FakeAdbScenario scenario;
    db::testing::StoreFixture files;
    std::shared_ptr<db::Database> database = files.open();
    std::shared_ptr<common::Clock> clock = common::system_clock();
    adb::CaptureFallbackMap fallback;
    std::shared_ptr<capture::CaptureLink> link = std::make_shared<capture::DeviceCaptureLink>(
        adb::RawCaptureContext{fallback, *clock, &adb::default_device});
    std::shared_ptr<corvane::engine::testing::RecordingSink> sink =
        std::make_shared<corvane::engine::testing::RecordingSink>();
    std::shared_ptr<test::RecordingHealthSink> health =
        std::make_shared<test::RecordingHealthSink>();
    corvane::engine::testing::ScriptedRegistry registry;
    SharedEngine engine;
    Watch watch;
    // Atomic because the engine thread reads it on each tick while the test's thread may set it.
    std::atomic<bool> send_taps{true};
    const cv::Rect battle_tap{440, 1100, 200, 200};
    cv::Rect store_tap;
    common::LogCapture log;
};

TEST_F(EngineOnDevice, TapsBetweenTwoScreensOnFreshFramesAndStoresEveryClaim) {
    build(parts());
    start();
    // Four taps make two full round trips, battle to store and back.
    ASSERT_TRUE(wait_for_taps(4)) << watch.ticks().size() << " ticks";
    stop();

    expect_round_trip(4);
    expect_clean_stop();
    EXPECT_EQ(health->starts(), 1);
    ASSERT_EQ(health->stops().size(), 1u);
    EXPECT_FALSE(health->stops()[0].had_error);
    std::set<common::MonoTime> frames;
    std::size_t captures = 0;
    // Raw captures do not fail in this test, so the successful ones among them are the device's
    // whole count of good screenshots.
    for (const auto& call : device().calls())
        if (call.action == "screencap_raw" && call.exit_code == 0)
            ++captures;
    for (const TickRecord& tick : watch.ticks())
        frames.insert(tick.at - tick.frame_age);
    // Several ticks may share a frame, so the set holds distinct capture times. Each ticked frame
    // was captured and timed, while some captures never reach a tick, hence at least as many times
    // as frames.
    EXPECT_GE(health->capture_times().size(), frames.size());
    // A screenshot can succeed on the device and still be dropped, for instance after an input,
    // and then it has no time. The device's count is therefore the upper limit.
    EXPECT_LE(health->capture_times().size(), captures);
}

TEST_F(EngineOnDevice, AFailingRawCaptureFallsBackToPngAndTheRoundTripCompletes) {
    device().set_raw_capture_fails(true);
    build(parts());
    start();
    // Gives positions in the journal, not call numbers, so the loops below can index the same
    // list.
    auto raw_indices = [](const std::vector<test::DeviceCall>& calls) {
        std::vector<std::size_t> raw;
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (calls[i].action == "screencap_raw")
                raw.push_back(i);
        return raw;
    };
    // The journal cannot wake the Watch, so it is polled. Three failures are what makes the engine
    // leave raw captures alone for a while.
    ASSERT_TRUE(eventually([&] { return raw_indices(device().calls()).size() >= 3; }));
    // Four taps after the third failure, on frames of the PNG alone.
    const std::size_t taps_at_fallback = watch.taps().size();
    // Taps sent during the first three failures are already in the total, so four more are awaited
    // on top of it.
    ASSERT_TRUE(wait_for_taps(taps_at_fallback + 4)) << journal_text();
    stop();

    // Each raw failure is answered by a PNG of the same capture; after the third, PNG only until
    // the fallback's wait is over.
    const auto calls = device().calls();
    const std::vector<std::size_t> raw = raw_indices(calls);
    ASSERT_GE(raw.size(), 3u);
    for (std::size_t n = 0; n < 3; ++n) {
        SCOPED_TRACE("raw capture " + std::to_string(n));
        EXPECT_EQ(calls[raw[n]].exit_code, 1);
        // Starts one past the failed raw call and takes the next screenshot of either kind. A
        // second raw attempt in that place would mean that the failure went without its PNG.
        auto next = std::find_if(
            calls.begin() + static_cast<std::ptrdiff_t>(raw[n]) + 1, calls.end(),
            [](const test::DeviceCall& call) { return call.action.starts_with("screencap"); });
        ASSERT_NE(next, calls.end());
        EXPECT_EQ(next->action, "screencap_png");
        EXPECT_EQ(next->exit_code, 0);
    }
    // On a slow run the wait may end before the stop, and a fourth raw attempt appears. The count
    // then stops there, so it covers just the stretch in which PNG alone was used.
    const std::size_t png_until = raw.size() > 3 ? raw[3] : calls.size();
    std::size_t png_after = 0;
    for (std::size_t i = raw[2] + 1; i < png_until; ++i)
        if (calls[i].action == "screencap_png" && calls[i].exit_code == 0)
            ++png_after;
    // The four further taps each need a frame of their own.
    EXPECT_GE(png_after, 4u) << journal_text();
    expect_round_trip(taps_at_fallback + 4);
}

TEST_F(EngineOnDevice, AnAbsentDeviceLosesTheCaptureUntilItComesBack) {
    // With no taps there are no inputs, so no frame is lost to one. Until the device goes away,
    // captures have no reason to fail.
    send_taps = false;
    build(parts());
    start();
    ASSERT_TRUE(watch.wait([&] { return watch.tick_count_locked() >= 2; }));

    const auto calls_before = device().calls().size();
    // Every capture so far gave a frame, so the absence brings the first reconnect.
    ASSERT_EQ(health->adb_drops(), 0) << journal_text();
    // The number of losses so far is also the index of the next one, which is read below as the
    // start of the absence.
    const std::size_t lost_before = watch.capture_lost().size();
    device().set_present(false);
    ASSERT_TRUE(watch.wait([&] { return watch.capture_lost_count_locked() > lost_before; }));
    const common::MonoTime lost_at = watch.capture_lost()[lost_before];
    // A few more failed captures.
    ASSERT_TRUE(eventually([&] {
        // Counts failed calls made after the baseline. Several are needed to show that continued
        // failures do not bring a reconnect each.
        std::size_t failed = 0;
        for (const auto& call : device().calls())
            if (call.number > static_cast<int>(calls_before) && call.exit_code == 1)
                ++failed;
        return failed >= 4;
    }));
    // Both values are taken before the device returns. Read afterwards, a tick on the first new
    // frame could already be included, and the wait below or the check of the gap would go wrong.
    const std::size_t ticks_while_absent = watch.ticks().size();
    const common::MonoTime back_at = clock->now_mono();

    device().set_present(true);
    ASSERT_TRUE(watch.wait([&] { return watch.tick_count_locked() > ticks_while_absent; }));
    stop();

    for (const TickRecord& tick : watch.ticks())
        EXPECT_FALSE(tick.at > lost_at && tick.at < back_at)
            << "a tick while the device was absent";
    // The connection check at the start lies before the baseline, so a listing found here belongs
    // to a reconnect. One is expected, as further reconnects are held back for thirty seconds.
    std::size_t listings = 0;
    for (const auto& call : device().calls())
        if (call.number > static_cast<int>(calls_before) && call.action == "devices")
            ++listings;
    EXPECT_EQ(listings, 1u);
    EXPECT_EQ(health->adb_drops(), 1) << journal_text();
}

TEST_F(EngineOnDevice, AFailingPageCheckStopsTheEngineAndANewStartRunsAgain) {
    EngineThreadParts failing = parts();
    ProbeReaders readers = production_probe_readers();
    // The original check is copied out first and captured by value, because the member is about to
    // be replaced by the lambda that calls it.
    auto menu_check = readers.menu_check;
    readers.menu_check = [menu_check](const automations::Frame& frame,
                                      const automations::FrameDetections& detections) {
        auto page = menu_check(frame, detections);
        // Throws on the store page only. The engine thus runs normally on the battle screen, and
        // its own tap brings up the page on which the check fails.
        if (page == Scene::store)
            throw std::runtime_error("page check failed");
        return page;
    };
    failing.readers = std::move(readers);
    build(std::move(failing));
    start();

    const std::string message = "Recognition worker failed: page check failed";
    ASSERT_TRUE(eventually([&] {
        // The automation hears nothing of this end, so the test polls the sink for the stop event.
        for (const auto& event : sink->events())
            if (event.payload.value("event", "") == "engine_stopped")
                return true;
        return false;
    }));
    EXPECT_TRUE(
        log.contains(common::LogLevel::error, target, "Engine thread panicked: " + message));
    {
        // The braces release the engine before the next steps take its lock again.
        auto held = engine->lock_ignoring_poison();
        EXPECT_EQ(*held->last_error->lock_ignoring_poison(), message);
        EXPECT_FALSE(held->running->load());
    }
    json::Value stopped = {{"error", message}, {"event", "engine_stopped"}};
    // The error reaches the page inside the stop event, and that event is the last one of the run.
    EXPECT_EQ(sink->payload_texts().back(), json::to_compact_text(stopped));
    ASSERT_EQ(health->stops().size(), 1u);
    EXPECT_TRUE(health->stops()[0].panicked);

    // The watch keeps the taps of the failed run, so the new run is measured from this number.
    const std::size_t taps_before = watch.taps().size();
    {
        auto held = engine->lock_ignoring_poison();
        // The first parts were moved into the old body, so the new run gets its own, this time
        // with the unchanged page check. The body has to be replaced before the start, and both
        // happen under one hold of the lock.
        held->thread_body = engine_thread_body(parts());
        start_engine(*held);
    }
    // The device still shows the screen on which the first run ended, so the new run has to carry
    // on from there; two taps take it once around.
    ASSERT_TRUE(wait_for_taps(taps_before + 2));
    stop();
    EXPECT_EQ(health->starts(), 2);
}

TEST_F(EngineOnDevice, WithoutAModelTheModelStartEndsLegacyAndTheRoundTripCompletes) {
    test::TempDir models;
    test::EnvGuard env;
    // The folder is empty, so the model start finds nothing to load.
    env.set("CORVANE_MODEL_DIR", models.path().string());
    // Replaces the "legacy" written by the constructor, so the engine is asked for a model and has
    // to give it up by itself.
    store_setting("detector_backend", "model");
    build(parts());
    start();
    ASSERT_TRUE(wait_for_taps(4));
    stop();
    // The mode is reported once, and as what was really used, not as what the setting asked for.
    EXPECT_THAT(health->model_modes(), ::testing::ElementsAre("legacy"));
    expect_round_trip(4);
    expect_clean_stop();
}

}  // namespace
}  // namespace corvane::engine::runtime

// The profile service's state rules: creation from the setting, device tracking and resets, which
// outcomes are published, the worker's recovery from a failure, the poisoned state lock, a worker
// that could not start, and the state lock never held over a setting read.

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "game_profile/cache.hpp"
#include "game_profile/export/save_profile.hpp"
#include "game_profile/service.hpp"
#include "game_profile/status.hpp"
#include "profile_fixture.hpp"

namespace corvane::game_profile {
namespace {

using namespace std::chrono_literals;
using testing::ProfileFixture;

// Drives a profile service through its own calls and compares copies of its state with exact
// values. Each test builds a ProfileFixture, which supplies the setting, the clock and the parts
// the service runs on, and nearly all start the service through it. The usual path is to store a
// setting, write a known state under the lock, make one call and look at what changed. The
// generation and device in the state decide whether a finished refresh still counts, so several
// tests alter them between setup and publishing. Locks taken for setup sit in short blocks,
// because the calls that follow need the state themselves.
std::shared_ptr<const GameProfile> a_profile(
    const char* acquired_at = "2026-08-26T09:00:00+00:00") {
    auto profile = read_save_profile(testing::fixture_save("full.dat"), "SIM123", acquired_at);
    EXPECT_TRUE(profile) << profile.error();
    return std::make_shared<const GameProfile>(*profile);
}

TEST(ProfileService, CreationReadsTheDeviceSetting) {
    // Only text names a device, and it is trimmed first. A missing setting, a number and a null
    // all give the empty device and still leave a usable service with a refresh requested.
    for (const auto& [name, setting, device] :
         std::vector<std::tuple<const char*, std::optional<json::Value>, std::string>>{
             {"no setting", std::nullopt, ""},
             {"padded text", json::Value(" SIM123 "), "SIM123"},
             {"a number", json::Value(5), ""},
             {"null", json::Value(), ""}}) {
        SCOPED_TRACE(name);
        ProfileFixture fixture;
        // The first row stores nothing at all, while the last one stores a JSON null, so both ways
        // of having no value are covered.
        if (setting)
            fixture.set_device(*setting);
        // Taken before the start, so that an equal next_due shows the first refresh is due at once
        // and not after a full interval.
        const common::MonoTime created = fixture.clock()->now_mono();
        fixture.start();
        const GameProfileState state = fixture.state();
        EXPECT_EQ(state.device, device);
        EXPECT_TRUE(state.refresh_requested);
        EXPECT_FALSE(state.refreshing);
        EXPECT_EQ(state.generation, 0u);
        EXPECT_EQ(state.next_due, created);
        EXPECT_FALSE(state.snapshot);
        EXPECT_EQ(fixture.service->root, fixture.data_dir() / "game-profiles");
    }
}

// A state with everything a reset clears.
void fill_state(GameProfileService& service) {
    // The guard lives until the function returns, so all five fields change under one lock. The
    // caller must not hold that lock already.
    auto state = lock_profile_state(service);
    state->snapshot = a_profile();
    state->last_error = "earlier";
    state->last_attempt_at = "2026-08-26T09:00:00+00:00";
    // Both flags get the opposite of what a reset leaves, so a reset that skipped one of them
    // would fail the test.
    state->refresh_requested = false;
    state->refreshing = true;
}

TEST(ProfileService, DeviceTrackingAndResets) {
    ProfileFixture fixture;
    fixture.set_device("SIM123");
    GameProfileService& service = fixture.start();
    fill_state(service);

    // Differs from the stored device only in padding. The comparison uses the trimmed text, so the
    // sync keeps the generation and the snapshot.
    fixture.set_device(" SIM123 ");
    sync_profile_device(service);
    EXPECT_EQ(fixture.state().generation, 0u);
    EXPECT_TRUE(fixture.state().snapshot);

    // Without this step next_due would match whether the reset took the current time or kept the
    // one from creation.
    fixture.clock()->advance(5s);
    fixture.set_device("EMU");
    sync_profile_device(service);
    GameProfileState state = fixture.state();
    EXPECT_EQ(state.device, "EMU");
    EXPECT_EQ(state.generation, 1u);
    EXPECT_TRUE(state.refresh_requested);
    EXPECT_FALSE(state.refreshing);
    EXPECT_FALSE(state.snapshot);
    EXPECT_FALSE(state.last_error);
    EXPECT_FALSE(state.last_attempt_at);
    EXPECT_EQ(state.next_due, fixture.clock()->now_mono());

    // reset_profile_device resets the same setting too.
    fill_state(service);
    reset_profile_device(service);
    state = fixture.state();
    EXPECT_EQ(state.device, "EMU");
    // The generation counts resets, not distinct devices: 0 at creation, 1 for the change to EMU,
    // 2 for this reset under the same device.
    EXPECT_EQ(state.generation, 2u);
    EXPECT_TRUE(state.refresh_requested);
    EXPECT_FALSE(state.snapshot);
    EXPECT_FALSE(state.last_error);
}

// The outcome published below belongs to device SIM123 and generation 0. Each row does something
// between the start of that refresh and its end, and only the row that does nothing may have its
// outcome installed.
TEST(ProfileService, PublishedOutcomes) {
    struct Row {
        const char* name;
        std::function<void(ProfileFixture&)> meanwhile;
        bool installed;
    };
    const std::vector<Row> rows = {
        {"current", [](ProfileFixture&) {}, true},
        {"another generation", [](ProfileFixture& f) { reset_profile_device(*f.service); }, false},
        {"another device",
         [](ProfileFixture& f) {
             // Storing the setting alone leaves the state as it was; the sync is what moves the
             // service to the new device and raises its generation.
             f.set_device("EMU");
             sync_profile_device(*f.service);
         },
         false},
        {"after stop", [](ProfileFixture& f) { stop_profile_worker(*f.service); }, false},
    };
    for (const Row& row : rows) {
        for (const bool success : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (success ? ", a profile" : ", an error"));
            ProfileFixture fixture;
            fixture.set_device("SIM123");
            GameProfileService& service = fixture.start();
            const auto earlier = a_profile();
            {
                auto state = lock_profile_state(service);
                state->snapshot = earlier;
                state->last_error = "earlier";
                state->refresh_requested = false;
                // Stands for a refresh under way, so the accepted rows can show that publishing
                // ends it.
                state->refreshing = true;
            }
            row.meanwhile(fixture);
            // Copied after the row's action, not before it. A reset has already dropped the
            // snapshot by then, and a refused outcome must leave exactly that, not the state set
            // up above.
            const GameProfileState before = fixture.state();
            // Separates the time of publishing from the time of the start, so a next_due that
            // moved when it should not have would be seen.
            fixture.clock()->advance(3s);
            const auto fresh = a_profile("2026-08-26T09:10:00+00:00");
            publish_refresh_outcome(
                service, "SIM123", 0,
                success ? RefreshOutcome(*fresh) : RefreshOutcome(std::string("failed")));
            const GameProfileState after = fixture.state();
            if (!row.installed) {
                // Compares pointers, so even an equal profile in a new object would count as a
                // change.
                EXPECT_EQ(after.snapshot, before.snapshot);
                EXPECT_EQ(after.last_error, before.last_error);
                EXPECT_EQ(after.refreshing, before.refreshing);
                EXPECT_EQ(after.next_due, before.next_due);
                continue;
            }
            EXPECT_FALSE(after.refreshing);
            // The interval runs from publishing, not from the previous due time: with a start at 0
            // s and publishing at 3 s, the next refresh is due at 123 s.
            EXPECT_EQ(after.next_due, fixture.clock()->now_mono() + 120s);
            EXPECT_FALSE(after.refresh_requested);
            if (success) {
                ASSERT_TRUE(after.snapshot);
                EXPECT_EQ(after.snapshot->acquired_at, "2026-08-26T09:10:00+00:00");
                EXPECT_FALSE(after.last_error);
            } else {
                // A failure keeps the very same snapshot object and only puts its message beside
                // it, so the last good profile stays available.
                EXPECT_EQ(after.snapshot, earlier);
                EXPECT_EQ(after.last_error, "failed");
            }
        }
    }
}

TEST(ProfileService, AWorkerFailureIsRecovered) {
    ProfileFixture fixture;
    fixture.set_device("SIM123");
    GameProfileService& service = fixture.start();
    const auto earlier = a_profile();
    {
        auto state = lock_profile_state(service);
        state->snapshot = earlier;
    }
    fixture.link.script_save({testing::fixture_save("mapping.dat")});
    int thrown = 0;
    // The first call throws a standard exception, whose text can be logged. Later calls throw an
    // int, which carries no text and must be reported with a fixed phrase. The counter also gives
    // the number of passes.
    fixture.readers->before_save_read = [&] {
        if (++thrown == 1)
            throw std::runtime_error("boom");
        throw 42;
    };
    for (const char* message : {"boom", "non-string panic payload"}) {
        SCOPED_TRACE(message);
        // The first pass leaves the next refresh due 120 s later, so without a reset the second
        // step would only wait. The reset also drops the snapshot, which is why it is put back
        // below.
        reset_profile_device(service);
        {
            auto state = lock_profile_state(service);
            state->snapshot = earlier;
        }
        common::LogCapture capture;
        // The fixture lives through both passes, so the count is compared with its value just
        // before the step.
        const int panics = fixture.health->panics();
        profile_worker_step(service);
        EXPECT_EQ(fixture.health->panics(), panics + 1);
        const auto lines = capture.lines_of(kCacheLogTarget);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, common::LogLevel::error);
        EXPECT_EQ(lines[0].message,
                  std::string("Game Profile worker recovered from a panic: ") + message);
        const GameProfileState state = fixture.state();
        EXPECT_FALSE(state.refreshing);
        EXPECT_FALSE(state.refresh_requested);
        // The state carries a fixed sentence for both failures; what was thrown appears in the log
        // only.
        EXPECT_EQ(state.last_error, "Could not read the game save because of an internal error");
        EXPECT_EQ(state.snapshot, earlier);
        // One reset per pass gives generation 1, then 2. The recovery itself adds nothing.
        EXPECT_EQ(state.generation, static_cast<std::uint64_t>(thrown));
        EXPECT_TRUE(state.last_attempt_at);
        EXPECT_EQ(state.next_due, fixture.clock()->now_mono() + 120s);
    }
    // Nothing due until then: a step only waits.
    fixture.clock()->advance(119s);
    // At 119 s of the 120 s the refresh is still one second away, so the number of pulls must not
    // grow.
    const int pulls = fixture.link.count("pull_save");
    profile_worker_step(service);
    EXPECT_EQ(fixture.link.count("pull_save"), pulls);
}

TEST(ProfileService, APoisonedStateLockWarnsAtEveryAcquisition) {
    ProfileFixture fixture;
    GameProfileService& service = fixture.start();
    std::thread failing([&] {
        try {
            auto state = lock_profile_state(service);
            state->last_error = "half done";
            // Unwinding destroys the guard while the exception is in flight, which poisons the
            // lock. The exception is caught inside the thread, since one leaving a std::thread
            // ends the process.
            throw std::runtime_error("failed while holding the state");
        } catch (const std::runtime_error&) {
        }
    });
    failing.join();
    // The second poll shows that recovering does not clear the poison. A new capture for each poll
    // keeps their lines apart.
    for (int poll = 0; poll < 2; ++poll) {
        common::LogCapture capture;
        const GameProfileStatus status = profile_status(service);
        // The value written before the throw is kept, not rolled back.
        EXPECT_EQ(status.error, "half done");
        const auto lines = capture.lines_of(kCacheLogTarget);
        // One for the device sync, one for the status itself.
        ASSERT_EQ(lines.size(), 2u);
        for (const auto& line : lines) {
            EXPECT_EQ(line.level, common::LogLevel::warn);
            EXPECT_EQ(line.message, "Game Profile state lock was poisoned; recovering");
        }
    }
}

// Mend: a service whose worker never started showed "refreshing" for good after any request or
// reset, hiding why nothing refreshed.
TEST(ProfileService, AWorkerThatCouldNotStart) {
    ProfileFixture fixture;
    fixture.set_device("SIM123");
    ProfileWorkerParts parts = fixture.parts();
    // Reports failure as a result, without throwing. The service is still created and has to carry
    // the error itself.
    parts.starter = [](std::function<void()>) -> common::Result<std::thread> {
        return common::fail("Resource temporarily unavailable");
    };
    const auto service =
        start_profile_worker(fixture.database_handle(), fixture.data_dir(), std::move(parts));
    ASSERT_TRUE(service);
    const std::string error = "Could not start profile worker: Resource temporarily unavailable";
    const auto expect_error = [&](const GameProfileStatus& status) {
        EXPECT_EQ(status.status, "error");
        EXPECT_EQ(status.error, error);
        EXPECT_FALSE(status.refreshing);
    };
    expect_error(profile_status(*service));
    {
        SCOPED_TRACE("a request");
        expect_error(request_profile_refresh(*service));
    }
    {
        SCOPED_TRACE("a reset");
        reset_profile_device(*service);
        expect_error(profile_status(*service));
        // Two polls follow one reset, and the generation is still 1: polling does not add to it.
        EXPECT_EQ(profile_status(*service).generation, 1u);
    }
    {
        SCOPED_TRACE("a changed setting");
        fixture.set_device("EMU");
        // The status call syncs the device by itself, so the new setting resets the state here and
        // brings the generation from 1 to 2.
        const GameProfileStatus status = profile_status(*service);
        expect_error(status);
        EXPECT_EQ(status.selected_device, "EMU");
        EXPECT_EQ(status.generation, 2u);
    }
}

// The setting is read before the state lock is taken: a status waiting for the settings store
// leaves the state lock free.
TEST(ProfileService, TheStateLockIsFreeWhileTheSettingIsRead) {
    ProfileFixture fixture;
    GameProfileService& service = fixture.start();
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread store_holder([&] {
        const auto held = fixture.database().run_holding_lock([&](sqlite3*) {
            holding = true;
            while (!release)
                std::this_thread::sleep_for(1ms);
        });
        EXPECT_TRUE(held);
    });
    // The poller may start only once the store is held; otherwise it could read the setting and
    // answer at once.
    while (!holding)
        std::this_thread::sleep_for(1ms);
    std::atomic<bool> answered{false};
    std::thread poller([&] {
        profile_status(service);
        answered = true;
    });
    // Gives the poller time to reach the held store.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(answered);
    {
        // Taken in its own block so the lock is free again before the poller resumes, as it needs
        // the state to finish its answer.
        auto tried = service.state.try_lock();
        ASSERT_TRUE(tried);
        EXPECT_TRUE(tried->has_value());
    }
    release = true;
    store_holder.join();
    poller.join();
    EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace corvane::game_profile

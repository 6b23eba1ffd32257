/*
 * Builds the service around parts that a test can script beforehand and inspect afterwards, while
 * the test itself decides when a worker step runs. `start()` gathers the parts and creates the
 * service, so `state()` and `service` are usable only after it. Calls to the readers pass through
 * wrappers that note them in a shared log under its mutex and then go on to the real reader with
 * the mutex released. The link, the health sink and the log remain reachable from the fixture
 * while the service uses them.
 */
#pragma once
// The profile service over a real settings store, a fake clock, a starter that runs nothing (the
// test runs the steps), a scripted device link, a recording health sink and the real cache and
// readers, counted and made to fail on demand.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.hpp"
#include "db/settings.hpp"
#include "game_profile/service.hpp"
#include "json/value.hpp"
#include "support/game_profile/fake_profile_link.hpp"
#include "support/recording_health.hpp"
#include "support/store_fixture.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

namespace corvane::game_profile::testing {

// A local static is built on first use and shared by all files that include this header, free of
// initialization order between them.
inline const std::filesystem::path& profile_fixtures() {
    static const std::filesystem::path folder = CORVANE_SAVE_FIXTURES;
    return folder;
}
inline std::string fixture_save(const char* name) {
    return test::read_file(profile_fixtures() / name);
}
inline std::string fixture_export(const char* name) {
    return test::read_file(profile_fixtures() / "../exports" / name);
}

// Owns copies, because the store receives views that need not outlive the call. A missing export
// stays distinct from an empty one.
struct StoreCall {
    std::string data;
    std::optional<std::string> export_bytes;
    GameProfile profile;
};

// The real readers and store, counted; `before_save_read` runs ahead of each save read (a test
// throws from it).
struct ReaderLog {
    // Guards the fields below: a step may run on another thread while the test reads the counts.
    std::mutex mutex;
    int cache_loads = 0;
    int save_reads = 0;
    int export_reads = 0;
    std::vector<StoreCall> stores;
    std::function<void()> before_save_read;

    int loads() {
        std::lock_guard held(mutex);
        return cache_loads;
    }
    int saves() {
        std::lock_guard held(mutex);
        return save_reads;
    }
    // Returns a copy, so the caller can look through it after the lock is gone.
    std::vector<StoreCall> store_calls() {
        std::lock_guard held(mutex);
        return stores;
    }
};

// Starts from the real set and replaces four entries. The lambdas keep their own copy of the real
// readers, so a wrapper never calls itself, and share ownership of the log.
inline ProfileReaders counted_readers(const std::shared_ptr<ReaderLog>& log) {
    const ProfileReaders real = default_profile_readers();
    ProfileReaders readers = real;
    readers.load_cached_snapshot = [log, real](const std::filesystem::path& root,
                                               std::string_view serial) {
        {
            std::lock_guard held(log->mutex);
            ++log->cache_loads;
        }
        return real.load_cached_snapshot(root, serial);
    };
    readers.read_save_profile = [log, real](std::string_view bytes, std::string_view serial,
                                            std::string_view acquired_at) {
        // The hook is copied under the lock but run outside it, so it can call `saves()` without a
        // deadlock. The read is counted first and so shows up even if the hook throws.
        std::function<void()> before;
        {
            std::lock_guard held(log->mutex);
            ++log->save_reads;
            before = log->before_save_read;
        }
        if (before)
            before();
        return real.read_save_profile(bytes, serial, acquired_at);
    };
    readers.read_tool_export_profile = [log, real](std::string_view bytes, std::string_view serial,
                                                   std::string_view acquired_at) {
        {
            std::lock_guard held(log->mutex);
            ++log->export_reads;
        }
        return real.read_tool_export_profile(bytes, serial, acquired_at);
    };
    readers.store_profile_snapshot = [log, real](const std::filesystem::path& root,
                                                 const GameProfile& profile, std::string_view data,
                                                 std::optional<std::string_view> export_bytes) {
        {
            std::lock_guard held(log->mutex);
            // Logged before the real store runs, so a store that fails is recorded too.
            log->stores.push_back({std::string(data),
                                   export_bytes
                                       ? std::optional<std::string>(std::string(*export_bytes))
                                       : std::nullopt,
                                   profile});
        }
        return real.store_profile_snapshot(root, profile, data, export_bytes);
    };
    return readers;
}

// A starter that starts a thread doing nothing: the test runs the worker's steps itself.
inline common::ThreadStarter idle_starter() {
    // The work handed in is dropped, but a real thread is still returned, as the starter's type
    // requires.
    return [](std::function<void()>) -> common::Result<std::thread> { return std::thread([] {}); };
}

class ProfileFixture {
    // First, so that the service goes before the store and its folder.
    db::testing::StoreFixture store_;
    // Declared after the store, since members are initialized in this order and the database is
    // opened from it.
    std::shared_ptr<db::Database> database_;

public:
    ProfileFixture() : database_(store_.open()) {}

    const std::shared_ptr<common::FakeClock>& clock() const { return store_.clock; }
    db::Database& database() const { return *database_; }
    const std::shared_ptr<db::Database>& database_handle() const { return database_; }
    const std::filesystem::path& data_dir() const { return store_.dir.path(); }

    // Throws on failure, so a broken setup ends the test instead of running it with the wrong
    // device.
    void set_device(const json::Value& value) const {
        const auto stored = db::set_setting(*database_, "adb_device", value);
        if (!stored)
            throw std::runtime_error(stored.error());
    }

    // Each call makes a new set of parts around the same clock, health sink and log.
    ProfileWorkerParts parts() {
        ProfileWorkerParts parts;
        parts.clock = store_.clock;
        parts.starter = idle_starter();
        parts.health = health;
        parts.link = link.link();
        parts.readers = counted_readers(readers);
        return parts;
    }

    GameProfileService& start() {
        service = start_profile_worker(database_, data_dir(), parts());
        return *service;
    }

    // Copies the state under its lock, giving the test a consistent view that later steps do not
    // change.
    GameProfileState state() const {
        auto guard = service->state.lock_ignoring_poison();
        return *guard;
    }

    test::FakeProfileLink link;
    std::shared_ptr<test::RecordingHealthSink> health =
        std::make_shared<test::RecordingHealthSink>();
    std::shared_ptr<ReaderLog> readers = std::make_shared<ReaderLog>();
    // Null until `start()`. Declared last, it is destroyed first among the members.
    std::shared_ptr<GameProfileService> service;
};

}  // namespace corvane::game_profile::testing

/*
 * Scripts the file dialogs of the command tests and wires an application to a real store, a fake
 * adb and a stream service. A call gets a recorder, goes to the dispatcher and is waited for
 * through that recorder. The dialogs share one mutex and condition variable: tests queue answers,
 * each request takes the front one, and requests and releases both wake the waiters. The time zone
 * must be set before the application is built, and a running profile worker must end before the
 * members it uses are destroyed.
 */
#include "commands/device_fixture.hpp"

#include "scrcpy/stream_session.hpp"
#include "support/fake_adb/simulated_device.hpp"
#include "support/h264_clip/h264_clip.hpp"

#include <time.h>

#include <chrono>

#include <gtest/gtest.h>

#include "adb/input_coordinator.hpp"
#include "commands/dispatcher.hpp"
#include "commands/reply_recorder.hpp"
#include "db/settings.hpp"
#include "support/game_profile/idle_profile_service.hpp"

namespace corvane::commands::testing {

// Answers are not tied to a kind of dialog: the next request, be it save, open or folder, takes
// the front one.
void RecordingDialogs::add(common::Result<platform::DialogOutcome> outcome, bool held) {
    std::lock_guard lock(mutex_);
    answers_.push_back(Answer{std::move(outcome), held});
}

void RecordingDialogs::choose(std::filesystem::path path, bool held) {
    add(platform::DialogOutcome::chosen(std::move(path)), held);
}

void RecordingDialogs::dismiss(bool held) {
    add(platform::DialogOutcome::dismissed(), held);
}

void RecordingDialogs::fail(std::string text, bool held) {
    add(common::fail(std::move(text)), held);
}

// Releases are counted, so one made before its held request arrives is kept: after release(2) the
// next two held answers pass without waiting.
void RecordingDialogs::release(std::size_t count) {
    std::lock_guard lock(mutex_);
    released_ += count;
    changed_.notify_all();
}

bool RecordingDialogs::wait_for_requests(std::size_t count) const {
    std::unique_lock lock(mutex_);
    // The predicate is tested first, so requests made before this call count too.
    return changed_.wait_for(lock, std::chrono::seconds(20),
                             [&] { return requests_.size() >= count; });
}

std::vector<DialogRequest> RecordingDialogs::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::pair<std::string, std::string>> RecordingDialogs::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

common::Result<platform::DialogOutcome> RecordingDialogs::answer(DialogRequest request) {
    std::unique_lock lock(mutex_);
    // The request is recorded and announced before its answer is sought, so a test can see a
    // dialog that is still held open.
    requests_.push_back(std::move(request));
    changed_.notify_all();
    if (answers_.empty())
        return common::fail(std::string("The test gave the dialog no answer"));
    // The answer leaves the queue before the wait below, which unlocks the mutex and lets other
    // requests take theirs.
    Answer given = std::move(answers_.front());
    answers_.pop_front();
    if (given.held) {
        // This wait has no time limit; each held answer needs a release of its own.
        changed_.wait(lock, [&] { return released_ > 0; });
        --released_;
    }
    return std::move(given.outcome);
}

common::Result<platform::DialogOutcome> RecordingDialogs::save(
    const platform::SaveRequest& request) {
    return answer({"save", request.title, request.filters, request.proposed_name});
}

common::Result<platform::DialogOutcome> RecordingDialogs::open_file(
    const platform::OpenRequest& request) {
    return answer({"open_file", request.title, request.filters, ""});
}

common::Result<platform::DialogOutcome> RecordingDialogs::pick_folder(
    const platform::FolderRequest& request) {
    return answer({"pick_folder", request.title, {}, ""});
}

void RecordingDialogs::show_error_message(std::string title, std::string message,
                                          std::function<void()> on_closed) {
    {
        std::lock_guard lock(mutex_);
        messages_.emplace_back(std::move(title), std::move(message));
    }
    // Runs after the lock is gone, because the callback may use these dialogs again and the mutex
    // is not recursive.
    if (on_closed)
        on_closed();
}

DeviceFixture::TimeZoneReset::~TimeZoneReset() {
    ::tzset();
}

DeviceFixture::DeviceFixture() {
    env_.set("TZ", "Pacific/Kiritimati");
    ::tzset();
    // Done here and in the destructor, so that no test inherits the coordinator's state from
    // another.
    adb::testing::reset_input_coordinator();
    app = std::make_shared<lib::Application>(window, dialogs, events);
    app->clock = clock;
    db = store.open();
    app->services.db = db;
    scrcpy::StreamTimings timings;
    timings.adb_step = std::chrono::seconds(5);
    timings.handshake = std::chrono::seconds(2);
    stream = std::make_shared<scrcpy::ScreenStreamState>(common::system_clock(), timings);
    stream->jar_sources.variable = store.dir.write("jar/scrcpy-server-v3.3.4", "jar").string();
    app->services.stream = stream;
    // The channels and the application share one stream state, so both see the same stream.
    channels->state = stream;
    profiles = test::idle_profile_service(db, profile_data_.path());
    app->services.profiles = profiles;
    // The lambda owns a share of the application, so services replaced later, such as the profile
    // worker, are what commands find.
    dispatcher = invoke_handler([app = app] { return app; });
}

DeviceFixture::~DeviceFixture() {
    if (profile_worker_running_) {
        game_profile::stop_profile_worker(*profiles);
        EXPECT_TRUE(game_profile::wait_for_worker_end(*profiles, std::chrono::seconds(20)));
    }
    scrcpy::stop_stream(*stream);
    adb::testing::reset_input_coordinator();
}

void DeviceFixture::stream_device(nlohmann::json keys) {
    // Static, so the clip is made once per process and reused by later fixtures.
    static const test::H264Clip clip = test::make_h264_clip(30, 360, 800, 30, 30);
    // A caller's own "video" key wins, and then no clip file is written.
    if (!keys.contains("video")) {
        adb.write_file("clip.bin", clip.server_bytes());
        keys["video"] = "clip.bin";
    }
    adb.device().stream(std::move(keys));
}

common::Result<json::Value> DeviceFixture::call(const std::string& name, json::Value args) {
    auto made = make_call(name, std::move(args), channels);
    if (!dispatcher->dispatch(std::move(made.call))) {
        ADD_FAILURE() << name << " was not handled";
        return common::fail(std::string("<no reply>"));
    }
    auto answer = made.recorder->wait();
    if (!answer) {
        ADD_FAILURE() << name << " got no reply";
        return common::fail(std::string("<no reply>"));
    }
    return std::move(*answer);
}

std::string DeviceFixture::reply(const std::string& name, json::Value args) {
    auto answer = call(name, std::move(args));
    if (!answer)
        return "rejected: " + answer.error();
    return answer->dump();
}

void DeviceFixture::set(std::string_view key, json::Value value) {
    auto stored = db::set_setting(*db, key, value);
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_TRUE(stored) << stored.error();
}

game_profile::GameProfileService& DeviceFixture::use_running_profile_worker() {
    profiles = game_profile::start_profile_worker(db, profile_data_.path());
    app->services.profiles = profiles;
    // Tells the destructor to stop the worker and wait for its end.
    profile_worker_running_ = true;
    return *profiles;
}

std::vector<std::string> DeviceFixture::journal() const {
    std::vector<std::string> lines;
    for (const auto& call : adb.calls()) {
        std::string line;
        for (const auto& word : call.argv)
            line += (line.empty() ? "" : " ") + word;
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace corvane::commands::testing

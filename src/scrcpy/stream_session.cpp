/*
 * Drives one screen stream from start to teardown. start_stream and stop_stream hold the lifecycle
 * lock throughout, so they never interleave, and take the status lock only for short updates. A
 * start first stops the previous session, then builds the tunnel, the server, the sockets and the
 * threads, and publishes the finished session in the shared state. Stopping takes the session out
 * of that state and tears it down with the status lock released, because the threads being joined
 * may need it. Each failed step undoes what was made before it and ends in an error status.
 */
#include "scrcpy/stream_session.hpp"

#include <atomic>
#include <optional>
#include <utility>

#include "adb/input_coordinator.hpp"
#include "adb/serial.hpp"
#include "common/log.hpp"
#include "common/random_id.hpp"
#include "common/unicode.hpp"
#include "db/settings.hpp"
#include "json/value.hpp"
#include "scrcpy/log_target.hpp"
#include "scrcpy/manual_control.hpp"
#include "scrcpy/server_tunnel.hpp"
#include "scrcpy/stream_sockets.hpp"
#include "scrcpy/video_thread.hpp"

namespace corvane::scrcpy {

namespace {

// Reads a whole number from the settings. A failed read, a missing value, another type or a number
// out of range gives the fallback; nothing is clamped, so a stored bit rate of 300 becomes 64 and
// not 256. The upper bound must fit 32 bits for the cast at the end.
std::uint32_t setting_in_range(db::Database& database, std::string_view key, std::uint64_t low,
                               std::uint64_t high, std::uint32_t fallback) {
    const auto read = db::get_setting(database, key);
    if (!read || !read->has_value())
        return fallback;
    const json::Value& value = **read;
    // Refuses 60.0 and the text "60" instead of converting them.
    if (!value.is_number_integer())
        return fallback;
    const auto number = json::as_unsigned(value);
    if (!number || *number < low || *number > high)
        return fallback;
    return static_cast<std::uint32_t>(*number);
}

// An update of the status under its lock, seen by the test hook; false when the lock is broken.
template <class Update>
bool write_status(ScreenStreamState& state, Update&& update,
                  std::optional<StreamStatus>* copy = nullptr) {
    auto held = state.status_lock().lock();
    if (!held)
        return false;
    StreamStatus& status = held.value()->status;
    update(status);
    // The hook runs under the status lock, so it must not call anything that takes that lock
    // again.
    if (state.seams.status_written)
        state.seams.status_written(status);
    // Copied before the lock is released, so the caller gets the status as this update left it.
    if (copy != nullptr)
        *copy = status;
    return true;
}

std::uint32_t random_u32() {
    const auto drawn = common::random_u64();
    // The kernel's generator does not fail on a running system; a zero id still works.
    return drawn ? static_cast<std::uint32_t>(*drawn) : 0;
}

}  // namespace

StreamConfig read_stream_config(db::Database& database) {
    StreamConfig config;
    config.max_size = setting_in_range(database, "stream_max_size", 0, 8192, 0);
    config.max_fps = setting_in_range(database, "stream_max_fps", 0, 240, 0);
    // Zero is allowed for size and frame rate, where it leaves the choice to the device, but not
    // for the bit rate.
    config.bit_rate_mbps = setting_in_range(database, "stream_bit_rate_mbps", 1, 256, 64);
    return config;
}

StreamStatus fail_stream_start(ScreenStreamState& state, platform::MessageChannel& channel,
                               const std::string& message) {
    common::logger(log_target)->warn("scrcpy stream failed: {}", message);
    emit_stream_event(channel, StreamError{message});
    std::optional<StreamStatus> copy;
    // The port and the start time keep their values; only the outcome is overwritten. If the lock
    // is broken the caller gets a status built for that case, though the event has already been
    // sent.
    const bool written = write_status(
        state,
        [&](StreamStatus& status) {
            status.ok = false;
            status.running = false;
            status.state = "error";
            status.error = message;
            status.stopped_at_ms = unix_ms(state.clock().now_wall());
        },
        &copy);
    return written ? *copy : stream_lock_failed_status(state.clock());
}

StreamStatus start_stream(const std::shared_ptr<ScreenStreamState>& state_ptr,
                          std::string_view serial,
                          std::shared_ptr<platform::MessageChannel> channel,
                          const StreamConfig& config) {
    ScreenStreamState& state = *state_ptr;
    // Held until the function returns, slow adb steps included, so a concurrent stop waits for the
    // start to finish.
    auto lifecycle = state.lifecycle_lock().lock();
    if (!lifecycle)
        return stream_lock_failed_status(state.clock());
    // Calls the inner function because the lifecycle lock is already held; stop_stream would try
    // to take it again.
    [[maybe_unused]] const StreamStatus previous = stop_stream_session(state);

    const auto now_ms = unix_ms(state.clock().now_wall());
    // A broken status lock would hide everything the start does: it answers at once.
    const bool recorded = write_status(state, [&](StreamStatus& status) {
        // A full reset, so the error, counters and last server log of the previous run do not show
        // up in this one.
        status = StreamStatus{};
        status.version = std::string(server_version);
        status.state = "starting_server";
        status.started_at_ms = now_ms;
        status.stopped_at_ms = std::nullopt;
    });
    if (!recorded)
        return stream_lock_failed_status(state.clock());
    // Has to follow the reset above, which puts the default quality back.
    write_status(state, [&](StreamStatus& status) { status.requested_quality = config; });

    const auto& timings = state.timings();
    const auto fail = [&](const std::string& message) {
        return fail_stream_start(state, *channel, message);
    };
    auto checked = adb::validate_device_serial(serial);
    if (!checked)
        return fail(checked.error());
    const std::string device = *checked;
    auto jar = find_server_jar(state.jar_sources);
    if (!jar)
        return fail(jar.error());
    auto port = allocate_stream_port();
    if (!port)
        return fail(port.error());
    emit_stream_event(*channel, StreamStarting{std::string(server_version), *port});
    write_status(state, [&](StreamStatus& status) { status.port = *port; });
    if (auto pushed = push_server_jar(device, *jar, timings); !pushed)
        return fail(pushed.error());
    // The top bit is cleared because the server parses the id as a signed 32-bit number: 9abcdef0
    // becomes 1abcdef0.
    const std::uint32_t scid = random_u32() & 0x7fffffffu;
    // On failure there is no forward or server to undo yet; from the next step on, the forward has
    // to be removed as well.
    if (auto forwarded = forward_stream_port(device, *port, scid, timings); !forwarded)
        return fail(forwarded.error());

    auto child = state.seams.spawn_server ? state.seams.spawn_server(device, config, scid)
                                          : start_scrcpy_server(device, config, scid);
    if (!child) {
        remove_stream_forward(device, *port, timings);
        return fail(child.error());
    }
    auto server = std::make_shared<ServerHolder>();
    **server->child.lock() = child->process;
    // Cleanup for failures before a session exists; later ones go through teardown_stream_session.
    const auto undo_server = [&] {
        kill_server_process(*server);
        remove_stream_forward(device, *port, timings);
    };
    // The server tells its sockets apart by the order of connection. With audio off the first is
    // video and the second control, so these two connects must not be swapped.
    auto video = connect_video_socket(*port, timings, state.clock());
    if (!video) {
        undo_server();
        return fail(video.error());
    }
    auto control =
        connect_stream_socket(*port, timings.control_connect, "control", timings, state.clock());
    if (!control) {
        undo_server();
        return fail(control.error());
    }
    // Done before the control socket is moved into the session below, after which this handle is
    // empty.
    auto reader_socket = prepare_control_socket(control->get(), timings);

    StreamSession session;
    session.serial = device;
    session.stop = std::make_shared<std::atomic<bool>>(false);
    session.server = server;
    session.control = std::make_shared<ControlConnection>(std::move(*control));
    session.video_flow = std::make_shared<common::PoisonMutex<VideoFlow>>();
    (**session.video_flow->lock()).stream_id = random_u32();
    session.port = *port;
    // Shared with the video thread and set only once the session is published. In a refused start
    // it stays false, and the stop flag is what tells the thread to end.
    const auto ready = std::make_shared<std::atomic<bool>>(false);
    const auto started = state.clock().now_mono();

    // The video thread and the log readers are needed: without the readers the server's output
    // pipe fills and it stops. Any of them refused ends the start with the session torn down.
    const auto refused = [&](const std::string& message) {
        teardown_stream_session(state, session);
        return fail(message);
    };
    VideoThreadArgs args{
        std::move(*video), state_ptr,         channel, session.stop, ready, server, device, *port,
        started,           session.video_flow};
    // The arguments sit in a shared_ptr so that the lambda can be copied, but they are moved out
    // when it runs, so it may run only once.
    auto video_thread =
        state.seams.start_thread([args = std::make_shared<VideoThreadArgs>(std::move(args))] {
            video_thread_main(std::move(*args));
        });
    if (!video_thread)
        return refused("Could not start the scrcpy video thread: " + video_thread.error());
    session.video_thread = std::move(*video_thread);
    if (reader_socket) {
        auto reader =
            spawn_control_reader(std::move(*reader_socket), session.stop, state.seams.start_thread);
        if (reader) {
            session.control_thread = std::move(*reader);
        } else {
            // Unlike the other threads this one is optional: the stream goes on without it.
            common::logger(log_target)
                ->warn("Could not start the scrcpy control reader thread: {}", reader.error());
        }
    }
    if (auto readers = spawn_server_log_readers(*child, state_ptr, state.seams.start_thread,
                                                session.log_threads);
        !readers)
        return refused(readers.error());

    std::optional<StreamStatus> copy;
    {
        // Session and status change under one hold of the lock, so a reader never sees a running
        // status without its session.
        auto held = state.status_lock().lock();
        if (held) {
            StreamStatus& status = held.value()->status;
            held.value()->session = std::move(session);
            status.running = true;
            status.state = "waiting_video_metadata";
            status.port = *port;
            status.control_connected = true;
            if (state.seams.status_written)
                state.seams.status_written(status);
            copy = status;
        }
    }
    // With a broken lock the session was never moved out, so the local one is still whole and can
    // be torn down here.
    if (!copy) {
        teardown_stream_session(state, session);
        return stream_lock_failed_status(state.clock());
    }
    ready->store(true);
    common::logger(log_target)
        ->info("scrcpy stream started (version={}, port={}, control=true)", server_version, *port);
    return *copy;
}

StreamStatus stop_stream(ScreenStreamState& state) {
    auto lifecycle = state.lifecycle_lock().lock();
    if (!lifecycle)
        return stream_lock_failed_status(state.clock());
    return stop_stream_session(state);
}

// Callers hold the lifecycle lock. It also works with nothing running, and then only refreshes the
// status.
StreamStatus stop_stream_session(ScreenStreamState& state) {
    std::optional<StreamSession> session;
    {
        auto held = state.status_lock().lock();
        if (!held)
            return stream_lock_failed_status(state.clock());
        if (held.value()->session) {
            // Taking the session out leaves the shared state empty at once, so no one else can
            // tear it down a second time.
            session = std::exchange(held.value()->session, std::nullopt);
            StreamStatus& status = held.value()->status;
            status.running = false;
            status.state = "stopping";
            if (state.seams.status_written)
                state.seams.status_written(status);
        }
    }
    // The status lock is released by now. Log readers take it for every line, and joining them
    // while holding it could deadlock.
    if (session)
        teardown_stream_session(state, *session);
    adb::clear_manual_gesture();
    std::optional<StreamStatus> copy;
    // Written after the joins, so no thread of the old session can overwrite "stopped". The ok and
    // error fields are left alone, and an earlier failure stays readable.
    const bool written = write_status(
        state,
        [&](StreamStatus& status) {
            status.running = false;
            status.state = "stopped";
            status.port = std::nullopt;
            status.control_connected = false;
            status.bytes_per_second = 0;
            status.stopped_at_ms = unix_ms(state.clock().now_wall());
        },
        &copy);
    return written ? *copy : stream_lock_failed_status(state.clock());
}

// Accepts a half-built session: missing parts and threads that never started are skipped. It must
// not run on one of the session's own threads, which would then join itself.
void teardown_stream_session(ScreenStreamState& state, StreamSession& session) {
    // The flag goes up and the server is killed before any join. The log readers block until their
    // pipes close, so joining first could wait forever.
    if (session.stop)
        session.stop->store(true);
    if (session.server)
        kill_server_process(*session.server);
    remove_stream_forward(session.serial, session.port, state.timings());
    if (session.video_thread.joinable())
        session.video_thread.join();
    if (session.control_thread && session.control_thread->joinable())
        session.control_thread->join();
    for (auto& thread : session.log_threads) {
        if (thread.joinable())
            thread.join();
    }
    // Released only after the joins, when the session's threads can no longer be using them.
    session.control.reset();
    session.video_flow.reset();
}

}  // namespace corvane::scrcpy

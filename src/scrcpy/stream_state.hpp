#pragma once
// The one stream state of the process: the status the page polls and the running session behind
// the status lock, the lifecycle lock that keeps a start and a stop apart, the clock and the
// limits. Locks nest lifecycle, then status, then a session's VideoFlow; a lock left by an
// exception is poisoned for good (the broken mark), and every stream operation that finds the
// status or lifecycle lock poisoned answers stream_lock_failed_status.
//
// The scrcpy unit is the live screen stream's device half: the scrcpy server started over adb with
// its tunnel, the video thread that frames its packets for the page, and manual control over the
// server's control connection. The pure parts (records, server arguments, log lines, video flow)
// sit apart from the sockets and threads. Log target "app_lib::scrcpy".

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "common/clock.hpp"
#include "common/poison_mutex.hpp"
#include "common/result.hpp"
#include "common/thread_starter.hpp"
#include "process/unique_fd.hpp"
#include "scrcpy/jar_sources.hpp"
#include "scrcpy/stream_records.hpp"
#include "scrcpy/stream_timings.hpp"
#include "scrcpy/video_flow.hpp"

namespace corvane::scrcpy {

// The local adb process that carries the server's shell session (its pipes go to the readers).
struct ServerProcess {
    pid_t pid = -1;
};

// Holds the server until it is killed; emptied then, so a second kill does nothing.
struct ServerHolder {
    common::PoisonMutex<std::optional<ServerProcess>> child;
};

class ControlConnection;  // manual_control.hpp
struct ServerChild;       // server_tunnel.hpp

using SharedVideoFlow = std::shared_ptr<common::PoisonMutex<VideoFlow>>;

// One running stream.
struct StreamSession {
    std::string serial;
    std::vector<std::thread> log_threads;  // stdout's reader, then stderr's
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<ServerHolder> server;
    std::shared_ptr<ControlConnection> control;
    SharedVideoFlow video_flow;
    std::thread video_thread;
    std::optional<std::thread> control_thread;
    std::uint16_t port = 0;
};

struct StreamShared {
    StreamStatus status;
    std::optional<StreamSession> session;
};

// What a start reaches outside this unit, replaceable by tests.
struct StreamSeams {
    common::ThreadStarter start_thread = common::default_thread_starter();
    // Starts the server (start_scrcpy_server; empty: that).
    std::function<common::Result<ServerChild>(std::string_view serial, const StreamConfig& config,
                                              std::uint32_t scid)>
        spawn_server;
    // Sees the status after each write of a start or a stop, under the status lock.
    std::function<void(const StreamStatus&)> status_written;
};

class ScreenStreamState {
public:
    // Holds initial_stream_status at the clock's now.
    explicit ScreenStreamState(std::shared_ptr<common::Clock> clock, StreamTimings timings = {});

    common::PoisonMutex<StreamShared>& status_lock() { return shared_; }
    common::PoisonMutex<std::monostate>& lifecycle_lock() { return lifecycle_; }
    common::Clock& clock() const { return *clock_; }
    const StreamTimings& timings() const { return timings_; }

    // Set when the state is made, before any start.
    JarSources jar_sources;
    StreamSeams seams;

private:
    std::shared_ptr<common::Clock> clock_;
    StreamTimings timings_;
    common::PoisonMutex<StreamShared> shared_;
    common::PoisonMutex<std::monostate> lifecycle_;
};

// A copy of the status, or stream_lock_failed_status while the status lock is broken.
StreamStatus stream_status_snapshot(ScreenStreamState& state);

}  // namespace corvane::scrcpy

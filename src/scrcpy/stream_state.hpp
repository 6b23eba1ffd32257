#pragma once
// The one stream state of the process: the status the page polls and the running session behind
// the status lock, the lifecycle lock that keeps a start and a stop apart, the clock and the
// limits. Locks nest lifecycle, then status, then a session's VideoFlow; a lock left by an
// exception is poisoned for good (the broken mark), and every stream operation that finds the
// status or lifecycle lock poisoned answers stream_lock_failed_status.

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "adb/control_writer.hpp"
#include "common/clock.hpp"
#include "common/poison_mutex.hpp"
#include "process/unique_fd.hpp"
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

// The control connection, written under its own mutex (the input coordinator's lock is taken
// before it).
class ControlConnection final : public adb::ControlWriter {
public:
    explicit ControlConnection(process::UniqueFd socket) : socket_(std::move(socket)) {}

    // Every byte of the message, or "scrcpy control send failed: {error}"; a poisoned mutex:
    // "scrcpy control socket lock failed".
    common::Result<void> write_control_message(std::string_view message) override;

private:
    common::PoisonMutex<process::UniqueFd> socket_;
};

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

class ScreenStreamState {
public:
    // Holds initial_stream_status at the clock's now.
    explicit ScreenStreamState(std::shared_ptr<common::Clock> clock, StreamTimings timings = {});

    common::PoisonMutex<StreamShared>& status_lock() { return shared_; }
    common::PoisonMutex<std::monostate>& lifecycle_lock() { return lifecycle_; }
    common::Clock& clock() const { return *clock_; }
    const StreamTimings& timings() const { return timings_; }

private:
    std::shared_ptr<common::Clock> clock_;
    StreamTimings timings_;
    common::PoisonMutex<StreamShared> shared_;
    common::PoisonMutex<std::monostate> lifecycle_;
};

// A copy of the status, or stream_lock_failed_status while the status lock is broken.
StreamStatus stream_status_snapshot(ScreenStreamState& state);

}  // namespace corvane::scrcpy

#include "scrcpy/stream_state.hpp"

#include <sys/socket.h>

#include <cerrno>

#include "scrcpy/stream_sockets.hpp"

namespace corvane::scrcpy {

common::Result<void> ControlConnection::write_control_message(std::string_view message) {
    auto held = socket_.lock();
    if (!held)
        return common::fail("scrcpy control socket lock failed");
    const int socket = held.value()->get();
    std::size_t written = 0;
    while (written < message.size()) {
        const ssize_t sent =
            ::send(socket, message.data() + written, message.size() - written, MSG_NOSIGNAL);
        if (sent > 0) {
            written += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        const int error = sent == 0 ? EPIPE : errno;
        return common::fail("scrcpy control send failed: " + system_error_text(error));
    }
    return {};
}

ScreenStreamState::ScreenStreamState(std::shared_ptr<common::Clock> clock, StreamTimings timings)
    : clock_(std::move(clock)),
      timings_(timings),
      shared_(StreamShared{initial_stream_status(*clock_), std::nullopt}) {}

StreamStatus stream_status_snapshot(ScreenStreamState& state) {
    auto held = state.status_lock().lock();
    if (!held)
        return stream_lock_failed_status(state.clock());
    return held.value()->status;
}

}  // namespace corvane::scrcpy

/*
 * Opens loopback TCP connections to a forwarded port and reads fixed-length blocks from them. A
 * connect is made non-blocking so that it can be bounded, then the socket is switched back to
 * blocking mode, because the exact reads depend on the socket's own time-out to wake up between
 * checks. connect_attempts repeats single tries; the video path wraps it in a second loop that
 * also demands one zero byte. That read checks its deadline only between receives, so the read
 * time-out has to be set on the socket first.
 */
#include "scrcpy/stream_sockets.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "common/log.hpp"
#include "scrcpy/log_target.hpp"

namespace corvane::scrcpy {

namespace {

using common::Result;

ReadError end_error(std::string text) {
    return ReadError{ReadError::Kind::end, std::move(text)};
}

// Splits the duration into whole seconds and the microseconds left over: 500 ms becomes 0 s and
// 500000 us, 2 s becomes 2 s and 0 us.
timeval to_timeval(common::Duration timeout) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    timeval value{};
    value.tv_sec = static_cast<time_t>(us / 1000000);
    value.tv_usec = static_cast<suseconds_t>(us % 1000000);
    // A zero timeval means "no time-out"; the shortest real one stands in.
    if (value.tv_sec == 0 && value.tv_usec == 0)
        value.tv_usec = 1;
    return value;
}

// One attempt: a non-blocking connect waited on for at most `limit`.
Result<process::UniqueFd> connect_once(std::uint16_t port, common::Duration limit) {
    process::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.valid())
        return common::fail(system_error_text(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // A non-blocking connect normally reports EINPROGRESS while the handshake is still
        // running; any other error is final for this attempt.
        if (errno != EINPROGRESS)
            return common::fail(system_error_text(errno));
        pollfd waiting{socket.get(), POLLOUT, 0};
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
        int ready = 0;
        do {
            ready = ::poll(&waiting, 1, static_cast<int>(ms < 0 ? 0 : ms));
        } while (ready < 0 && errno == EINTR);
        if (ready < 0)
            return common::fail(system_error_text(errno));
        if (ready == 0)
            return common::fail(system_error_text(ETIMEDOUT));
        // poll also reports a socket as ready when its connect failed, so readiness alone proves
        // nothing. SO_ERROR holds the actual outcome, with 0 meaning connected.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return common::fail(system_error_text(errno));
        if (error != 0)
            return common::fail(system_error_text(error));
    }
    // Back to blocking mode: SO_RCVTIMEO and SO_SNDTIMEO have no effect on a non-blocking socket,
    // and read_exact would spin on EAGAIN instead of sleeping in recv.
    const int flags = ::fcntl(socket.get(), F_GETFL);
    if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return common::fail(system_error_text(errno));
    // Small writes go out at once instead of being held back to be merged. The result is ignored,
    // since the connection works without the option.
    const int on = 1;
    ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return socket;
}

// The leading space belongs to the result, so callers append it directly after the port: "...:5000
// (Connection refused)", or nothing when there is no error.
std::string bracketed(const std::optional<std::string>& error) {
    return error ? " (" + *error + ")" : std::string();
}

// The clock may be null only when there is no deadline. An empty buffer succeeds at once, without
// a look at the deadline or the stop flag.
Result<void, ReadError> read_exact(int socket, std::span<std::uint8_t> buffer,
                                   const std::atomic<bool>& stop,
                                   const std::optional<common::MonoTime>& deadline,
                                   common::Clock* clock) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        // Both checks run before each recv and cannot interrupt one that is waiting. With a 500 ms
        // read time-out, a passed deadline or a set stop flag is therefore noticed up to about 500
        // ms late.
        if (deadline && clock->now_mono() >= *deadline)
            return common::Unexpected<ReadError>(
                ReadError{ReadError::Kind::timeout, "read deadline reached"});
        if (stop.load())
            return common::Unexpected<ReadError>(end_error("stream stopped"));
        const ssize_t got = ::recv(socket, buffer.data() + filled, buffer.size() - filled, 0);
        if (got > 0) {
            // Progress survives short reads and time-outs: for 12 bytes, 5 may arrive, then a
            // time-out, then the other 7 land at offset 5.
            filled += static_cast<std::size_t>(got);
            continue;
        }
        if (got == 0)
            return common::Unexpected<ReadError>(end_error("stream ended"));
        // EAGAIN is how an expired SO_RCVTIMEO shows up, so it leads back to the checks and is not
        // a failure.
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            continue;
        return common::Unexpected<ReadError>(
            ReadError{ReadError::Kind::other, system_error_text(errno)});
    }
    return {};
}

}  // namespace

std::string system_error_text(int error) {
    char buffer[256];
    // The returned pointer is used, not the buffer: GNU strerror_r may return a static string and
    // leave the buffer untouched.
    return std::string(::strerror_r(error, buffer, sizeof buffer));
}

void set_read_timeout(int socket, common::Duration timeout) {
    const timeval value = to_timeval(timeout);
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
}

void set_write_timeout(int socket, common::Duration timeout) {
    const timeval value = to_timeval(timeout);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

Result<void, ReadError> read_exact_until_stopped(int socket, std::span<std::uint8_t> buffer,
                                                 const std::atomic<bool>& stop) {
    return read_exact(socket, buffer, stop, std::nullopt, nullptr);
}

Result<void, ReadError> read_exact_with_deadline(int socket, std::span<std::uint8_t> buffer,
                                                 const std::atomic<bool>& stop,
                                                 common::MonoTime deadline, common::Clock& clock) {
    return read_exact(socket, buffer, stop, deadline, &clock);
}

namespace {

// Attempts until `limit` has passed since the first; the last attempt's error when none worked
// (none when no attempt was made).
Result<process::UniqueFd, std::optional<std::string>> connect_attempts(std::uint16_t port,
                                                                       common::Duration limit,
                                                                       const StreamTimings& timings,
                                                                       common::Clock& clock) {
    const auto first = clock.now_mono();
    std::optional<std::string> last_error;
    // The limit is checked only before an attempt, so the last one and its pause may run past it.
    // With a limit of 250 ms, a pause of 100 ms and instant refusals, tries start at about 0, 100
    // and 200 ms. A limit of zero makes none.
    while (clock.now_mono() - first < limit) {
        auto connected = connect_once(port, timings.connect_attempt);
        if (connected)
            return std::move(*connected);
        last_error = connected.error();
        clock.sleep_for(timings.retry);
    }
    return common::Unexpected<std::optional<std::string>>(last_error);
}

}  // namespace

Result<process::UniqueFd> connect_stream_socket(std::uint16_t port, common::Duration limit,
                                                std::string_view label,
                                                const StreamTimings& timings,
                                                common::Clock& clock) {
    auto connected = connect_attempts(port, limit, timings, clock);
    if (!connected)
        return common::fail(
            fmt::format("Timed out connecting to scrcpy {} socket on 127.0.0.1:{}{}", label, port,
                        bracketed(connected.error())));
    return std::move(*connected);
}

// A successful connect only shows that the local end of the forward accepted, hence the wait for
// the byte. Each try uses a fresh connection, and all of them share one deadline.
Result<process::UniqueFd> connect_video_socket(std::uint16_t port, const StreamTimings& timings,
                                               common::Clock& clock) {
    const auto deadline = common::saturating_add(clock.now_mono(), timings.handshake);
    // The exact read needs a stop flag, but nothing sets this one: only the byte, the deadline or
    // a socket error ends the wait.
    const std::atomic<bool> never_stopped{false};
    std::optional<std::string> last_error;
    while (clock.now_mono() < deadline) {
        // A failed attempt's own error is the detail: the handshake's text says the rest.
        auto connected = connect_attempts(port, timings.connect_attempt, timings, clock);
        if (!connected) {
            // When no attempt was made there is no error to report, and the one from an earlier
            // try is kept.
            if (connected.error())
                last_error = connected.error();
        } else {
            process::UniqueFd socket = std::move(*connected);
            set_read_timeout(socket.get(), timings.read_timeout);
            std::uint8_t byte = 0;
            auto read = read_exact_with_deadline(socket.get(), std::span<std::uint8_t>(&byte, 1),
                                                 never_stopped, deadline, clock);
            if (read) {
                // The zero byte is consumed here, so the caller's first read starts with the data
                // behind it.
                if (byte == 0)
                    return socket;
                last_error = fmt::format("unexpected forward dummy byte: {}", byte);
            } else {
                if (read.error().kind == ReadError::Kind::end) {
                    common::logger(log_target)
                        ->debug("scrcpy video forward socket closed before dummy byte; retrying");
                }
                last_error = read.error().text;
            }
        }
        // Also pauses after a connection that was closed or sent a wrong byte, so a tunnel that
        // accepts and closes at once does not cause a busy loop.
        clock.sleep_for(timings.retry);
    }
    return common::fail(
        fmt::format("Timed out waiting for scrcpy video forward handshake on 127.0.0.1:{}{}", port,
                    bracketed(last_error)));
}

Result<process::UniqueFd> duplicate_socket(int socket) {
    // The 0 is the lowest descriptor number allowed for the copy. Both descriptors refer to the
    // same socket, and each must be closed on its own.
    const int copy = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return common::fail(system_error_text(errno));
    return process::UniqueFd(copy);
}

std::optional<process::UniqueFd> prepare_control_socket(int socket, const StreamTimings& timings,
                                                        const SocketDuplicator& duplicate) {
    // Time-outs belong to the socket, not to the descriptor, so a duplicate made by
    // duplicate_socket has them too.
    set_read_timeout(socket, timings.read_timeout);
    set_write_timeout(socket, timings.control_write);
    auto copy = duplicate(socket);
    if (!copy) {
        common::logger(log_target)->warn("scrcpy control socket clone failed: {}", copy.error());
        // The original descriptor stays open and remains the caller's.
        return std::nullopt;
    }
    return std::move(*copy);
}

}  // namespace corvane::scrcpy

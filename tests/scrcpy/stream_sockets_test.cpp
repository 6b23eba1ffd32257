/*
 * Checks how the two stream sockets are opened, how exact byte counts are read and how the control
 * socket is prepared. The connection tests run against the simulated device's server, which needs
 * the jar pushed and the port forwarded before anything connects, or against a port with no such
 * server behind it. The read and control tests skip the network: a SocketPair gives them two
 * connected local ends, and closing, silence or slow writing at the peer decides how a read or
 * write turns out.
 */
#include "scrcpy/stream_sockets.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "scrcpy/manual_control.hpp"
#include "scrcpy/server_arguments.hpp"
#include "scrcpy/server_tunnel.hpp"
#include "scrcpy/stream_state.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "support/fake_adb/simulated_device.hpp"
#include "support/temp_dir.hpp"

namespace corvane::scrcpy {
namespace {

using namespace std::chrono_literals;
using common::LogLevel;
constexpr std::string_view target = "app_lib::scrcpy";

// Handshakes that are expected to fail run until this limit passes, so 1.5 s is also roughly what
// such a test costs.
StreamTimings quick() {
    StreamTimings timings;
    timings.handshake = 1500ms;
    timings.adb_step = 5s;
    return timings;
}

bool no_delay(int socket) {
    int on = 0;
    socklen_t length = sizeof on;
    return ::getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, &length) == 0 && on != 0;
}

// The simulated device's server started the way a session starts it: push, forward, app_process.
struct SimulatedServer {
    test::FakeAdbScenario scenario;
    test::TempDir dir;
    std::uint16_t port = 0;
    ServerHolder holder;

    // The stream keys are set before the server starts, so its first connection already behaves as
    // the test asks. EXPECT is used because googletest's ASSERT macros return from the function,
    // which a constructor does not allow.
    explicit SimulatedServer(nlohmann::json keys) {
        scenario.device().stream(std::move(keys));
        const auto jar = dir.write("scrcpy-server-v3.3.4", "jar");
        port = *allocate_stream_port();
        EXPECT_TRUE(push_server_jar("SIM123", jar, quick()));
        EXPECT_TRUE(forward_stream_port("SIM123", port, 255, quick()));
        auto child = start_scrcpy_server("SIM123", StreamConfig{}, 255);
        EXPECT_TRUE(child) << (child ? "" : child.error());
        if (child)
            **holder.child.lock() = child->process;
    }
    // The body runs before the members are destroyed, so the server is killed while the scenario
    // and the jar's directory still exist.
    ~SimulatedServer() { kill_server_process(holder); }
};

// The device drops three connections and the fourth delivers the dummy byte, hence three debug
// lines. The handshake limit is raised to 5 s to leave room for the retries.
TEST(ConnectVideoSocket, RetriesConnectionsClosedBeforeTheDummyByte) {
    common::LogCapture log;
    SimulatedServer server(nlohmann::json{{"close_first", 3}});
    common::SystemClock clock;
    auto timings = quick();
    timings.handshake = 5s;
    auto video = connect_video_socket(server.port, timings, clock);
    ASSERT_TRUE(video) << video.error();
    EXPECT_TRUE(no_delay(video->get()));
    EXPECT_EQ(log.count(LogLevel::debug, target,
                        "scrcpy video forward socket closed before dummy byte; retrying"),
              3u);
    auto control = connect_stream_socket(server.port, 5s, "control", timings, clock);
    ASSERT_TRUE(control) << control.error();
    EXPECT_TRUE(no_delay(control->get()));
}

// A wrong byte does not end the handshake at once: attempts go on until the 1.5 s are over, and
// the last cause is put in parentheses after the address.
TEST(ConnectVideoSocket, AWrongDummyByteIsTheLastError) {
    SimulatedServer server(nlohmann::json{{"dummy_byte", 1}});
    common::SystemClock clock;
    auto video = connect_video_socket(server.port, quick(), clock);
    ASSERT_FALSE(video);
    EXPECT_EQ(video.error(), "Timed out waiting for scrcpy video forward handshake on 127.0.0.1:" +
                                 std::to_string(server.port) +
                                 " (unexpected forward dummy byte: 1)");
}

TEST(ConnectVideoSocket, NamesTheConnectErrorOrTheSilentServer) {
    common::SystemClock clock;
    // Nothing listens on the port just allocated, so the loopback connect is refused.
    const auto port = *allocate_stream_port();
    auto refused = connect_video_socket(port, quick(), clock);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "Timed out waiting for scrcpy video forward handshake on 127.0.0.1:" +
                  std::to_string(port) + " (Connection refused)");

    // A listener that accepts and never writes.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which lets the kernel pick a free one; getsockname reads it back below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // There is no call to accept: the kernel completes connections up to the backlog, so the
    // client connects and then finds no byte to read.
    ASSERT_EQ(::listen(listener, 8), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const auto silent_port = ntohs(address.sin_port);
    auto silent = connect_video_socket(silent_port, quick(), clock);
    ::close(listener);
    // The listener is closed before this assertion, since a failed ASSERT leaves the test at once.
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error(), "Timed out waiting for scrcpy video forward handshake on 127.0.0.1:" +
                                  std::to_string(silent_port) + " (read deadline reached)");
}

// With no time allowed the call fails without connecting, so the result does not depend on what
// may be listening on 51000.
TEST(ConnectStreamSocket, ALimitOfZeroTriesNothing) {
    common::SystemClock clock;
    auto control = connect_stream_socket(51000, 0s, "control", quick(), clock);
    ASSERT_FALSE(control);
    EXPECT_EQ(control.error(), "Timed out connecting to scrcpy control socket on 127.0.0.1:51000");
}

struct SocketPair {
    process::UniqueFd ours;
    process::UniqueFd peer;
    SocketPair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        ours.reset(fds[0]);
        peer.reset(fds[1]);
        // The 500 ms timeout makes a blocked read come back, so that the reading loop can look at
        // the stop flag again.
        set_read_timeout(ours.get(), 500ms);
    }
};

// An end and a stop share Kind::end and differ in their text; a passed deadline has a kind of its
// own.
TEST(ReadExact, TellsEndStopTimeoutApart) {
    common::SystemClock clock;
    std::atomic<bool> stop{false};
    std::array<std::uint8_t, 4> buffer{};
    {
        SocketPair pair;
        pair.peer.reset();
        const auto read = read_exact_until_stopped(pair.ours.get(), buffer, stop);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, ReadError::Kind::end);
        EXPECT_EQ(read.error().text, "stream ended");
    }
    {
        SocketPair pair;
        // The peer is open and silent, so the flag is what ends this read. It is cleared
        // afterwards because the next case must run into its deadline instead.
        stop = true;
        const auto read = read_exact_until_stopped(pair.ours.get(), buffer, stop);
        stop = false;
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, ReadError::Kind::end);
        EXPECT_EQ(read.error().text, "stream stopped");
    }
    {
        SocketPair pair;
        const auto read = read_exact_with_deadline(pair.ours.get(), buffer, stop,
                                                   clock.now_mono() + 200ms, clock);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, ReadError::Kind::timeout);
        EXPECT_EQ(read.error().text, "read deadline reached");
    }
}

// The bytes come 600 ms apart against a read timeout of 500 ms, so the read times out between
// them. That must neither end the read nor lose the bytes already in the buffer.
TEST(ReadExact, AssemblesBytesThatComeSlowerThanTheReadTimeOut) {
    SocketPair pair;
    std::thread writer([&] {
        for (std::uint8_t byte : {1, 2, 3}) {
            std::this_thread::sleep_for(600ms);
            ASSERT_EQ(::write(pair.peer.get(), &byte, 1), 1);
        }
    });
    std::atomic<bool> stop{false};
    std::array<std::uint8_t, 3> buffer{};
    const auto read = read_exact_until_stopped(pair.ours.get(), buffer, stop);
    // Joined before the assertion: leaving the test with a joinable std::thread would terminate
    // the process.
    writer.join();
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 3>{1, 2, 3}));
}

TEST(PrepareControlSocket, WithoutADuplicateWritesStillWork) {
    SocketPair pair;
    common::LogCapture log;
    // Stands for a process that has run out of descriptors. The caller gets an empty result and a
    // warning, while the original socket stays usable.
    const SocketDuplicator failing = [](int) -> common::Result<process::UniqueFd> {
        return common::fail("Too many open files");
    };
    const auto copy = prepare_control_socket(pair.ours.get(), StreamTimings{}, failing);
    EXPECT_FALSE(copy);
    EXPECT_TRUE(log.contains(LogLevel::warn, target,
                             "scrcpy control socket clone failed: Too many open files"));

    ControlConnection control(std::move(pair.ours));
    // The escape ends at the t, so the message is six bytes: 0x02 and five letters.
    ASSERT_TRUE(control.write_control_message("\x02touch"));
    char received[6] = {};
    ASSERT_EQ(::read(pair.peer.get(), received, sizeof received), 6);
    EXPECT_EQ(std::string_view(received, 6), "\x02touch");

    // With the peer closed the next write fails with EPIPE, which must come back as an error text
    // and not end the process through SIGPIPE.
    pair.peer.reset();
    const auto broken = control.write_control_message("more");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), "scrcpy control send failed: Broken pipe");
}

// A duplicated descriptor refers to the same open socket, so what the peer writes can be read
// through the copy.
TEST(PrepareControlSocket, TheDuplicateReadsTheSameConnection) {
    SocketPair pair;
    const auto copy = prepare_control_socket(pair.ours.get(), StreamTimings{});
    ASSERT_TRUE(copy);
    ASSERT_EQ(::write(pair.peer.get(), "x", 1), 1);
    char byte = 0;
    EXPECT_EQ(::read(copy->get(), &byte, 1), 1);
    EXPECT_EQ(byte, 'x');
}

}  // namespace
}  // namespace corvane::scrcpy

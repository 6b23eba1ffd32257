// The live stream's video path: framing one packet for the page against a plain copy of its
// bytes, and the whole video loop on loopback against a bare loop reading the same stream.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "adb/adb_path.hpp"
#include "scrcpy/stream_sockets.hpp"
#include "scrcpy/stream_state.hpp"
#include "scrcpy/video_flow.hpp"
#include "scrcpy/video_thread.hpp"

namespace {

using namespace corvane;

// Each benchmark that measures the stream's code has a plain partner, and its label names that
// partner. The framing pair works in memory on one payload that is built once. The loop pair
// builds a LoopbackServer for each iteration and reads until that server closes the connection, so
// thread start, connect and teardown are timed on both sides. In the full loop,
// AcknowledgingChannel stands where the page would be and releases each message through the shared
// stream state as soon as it is sent.
constexpr std::size_t mib = 1024 * 1024;

void BM_CopyPayload1MiB(benchmark::State& state) {
    const std::vector<std::uint8_t> payload(mib, 0x5a);
    for (auto _ : state) {
        std::vector<std::uint8_t> copy(payload.begin(), payload.end());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mib));
}
BENCHMARK(BM_CopyPayload1MiB);

void BM_FrameVideoMessage1MiB(benchmark::State& state) {
    const std::vector<std::uint8_t> payload(mib, 0x5a);
    scrcpy::VideoFlow flow;
    for (auto _ : state) {
        auto message = scrcpy::frame_video_message(flow, payload, 33333, true, false);
        benchmark::DoNotOptimize(message.data());
        // Nothing acknowledges messages here, so whatever the flow holds as in flight is dropped
        // by hand. The list and its byte total are reset together so that they agree, and each
        // iteration starts with an empty window.
        flow.in_flight.clear();
        flow.in_flight_bytes = 0;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mib));
    state.SetLabel("vs BM_CopyPayload1MiB");
}
BENCHMARK(BM_FrameVideoMessage1MiB);

// 256 packets of 1 MiB give the 256 MiB in the benchmark names. The reported byte rate counts
// payload only and leaves out 12 + 256 × 12 = 3084 header bytes per connection.
constexpr std::size_t packets = 256;

// A server on 127.0.0.1 that writes a codec header and `packets` key frames of 1 MiB, then closes.
class LoopbackServer {
public:
    // Port 0 lets the system pick a free port, and getsockname reads it back. The socket is
    // listening before the thread starts, so a client may connect as soon as the constructor
    // returns, even if accept has not run yet.
    LoopbackServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The join returns once serve() has accepted a connection and finished or given up its sends,
    // so each server needs one client.
    ~LoopbackServer() {
        thread_.join();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }

private:
    // send may take only part of the data, so the loop moves on by what was sent. MSG_NOSIGNAL
    // turns a closed peer into an error return instead of a SIGPIPE that would end the whole
    // process.
    static void send_all(int socket, const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
    }
    void serve() {
        const int socket = ::accept(listener_, nullptr, nullptr);
        const std::uint8_t codec[12] = {0x68, 0x32, 0x36, 0x34, 0, 0, 4, 0x38, 0, 0, 9, 0x60};
        send_all(socket, codec, sizeof codec);
        std::vector<std::uint8_t> packet(12 + mib, 0x5a);
        // The fill set the header to 0x5a as well, so it is cleared before its two bytes are set.
        // The size is big-endian in bytes 8 to 11: 0x10 at index 9 is 0x10 << 16 = 1,048,576,
        // which is mib. A change to mib needs a change to this byte.
        std::memset(packet.data(), 0, 12);
        packet[0] = 0x40;  // key frame
        packet[9] = 0x10;  // size 0x00100000
        for (std::size_t i = 0; i < packets; ++i)
            send_all(socket, packet.data(), packet.size());
        ::close(socket);
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// Acknowledges every video message at once and keeps nothing.
class AcknowledgingChannel final : public platform::MessageChannel {
public:
    explicit AcknowledgingChannel(std::shared_ptr<scrcpy::ScreenStreamState> state)
        : state_(std::move(state)) {}
    std::uint32_t id() const override { return 1; }
    bool is_open() const override { return true; }
    common::Result<void> send_json_text(std::string_view) override { return {}; }
    // The sequence number is read big-endian from bytes 16 to 23, so a message must have at least
    // 24 bytes. The release happens inside the send, before the sender goes on.
    common::Result<void> send_binary(std::span<const std::uint8_t> bytes) override {
        std::uint64_t sequence = 0;
        for (std::size_t i = 16; i < 24; ++i)
            sequence = (sequence << 8) | bytes[i];
        scrcpy::release_video_window(*state_, 0, sequence);
        return {};
    }

private:
    std::shared_ptr<scrcpy::ScreenStreamState> state_;
};

// A failed connect gives an empty descriptor and drops the error text.
process::UniqueFd connect_to(std::uint16_t port) {
    common::SystemClock clock;
    auto socket = scrcpy::connect_stream_socket(port, std::chrono::seconds(5), "video",
                                                scrcpy::StreamTimings{}, clock);
    return socket ? std::move(*socket) : process::UniqueFd();
}

void BM_BareReadLoop256MiB(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(mib);
    const std::atomic<bool> stop{false};
    for (auto _ : state) {
        LoopbackServer server;
        // Declared after the server, so it is closed first. If the loop leaves early, the server's
        // pending send then fails and its thread can be joined.
        auto socket = connect_to(server.port());
        std::uint8_t header[12];
        if (!scrcpy::read_exact_until_stopped(socket.get(), std::span<std::uint8_t>(header, 12),
                                              stop)) {
            state.SkipWithError("no codec header");
            break;
        }
        // The header's size field is not looked at, because each packet carries exactly the
        // buffer's 1 MiB. The loop ends when the server closes and the next header cannot be read.
        while (scrcpy::read_exact_until_stopped(socket.get(), std::span<std::uint8_t>(header, 12),
                                                stop) &&
               scrcpy::read_exact_until_stopped(socket.get(), buffer, stop)) {
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packets * mib));
}
// Wall-clock time is used because the sending thread's work and the waits do not show in this
// thread's CPU time.
BENCHMARK(BM_BareReadLoop256MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VideoLoop256MiB(benchmark::State& state) {
    // The loop's end removes the forward: an adb that cannot start keeps that step local.
    adb::set_adb_path("/nonexistent/corvane-bench-adb");
    for (auto _ : state) {
        LoopbackServer server;
        auto stream = std::make_shared<scrcpy::ScreenStreamState>(common::system_clock());
        scrcpy::StreamSession session;
        session.video_flow = std::make_shared<common::PoisonMutex<scrcpy::VideoFlow>>();
        session.port = server.port();
        scrcpy::VideoThreadArgs args;
        // release_video_window is given only the stream state, so the session stored there must
        // hold the same flow as the loop. The copy is taken before the session is moved away
        // below.
        args.flow = session.video_flow;
        {
            // The block ends the lock's life before the loop runs on this same thread.
            auto shared = stream->status_lock().lock();
            shared.value()->status.port = server.port();
            shared.value()->session = std::move(session);
        }
        args.socket = connect_to(server.port());
        args.state = stream;
        args.channel = std::make_shared<AcknowledgingChannel>(stream);
        args.stop = std::make_shared<std::atomic<bool>>(false);
        args.ready = std::make_shared<std::atomic<bool>>(true);
        args.server = std::make_shared<scrcpy::ServerHolder>();
        args.port = server.port();
        args.started = std::chrono::steady_clock::now();
        // Runs on the benchmark's own thread, so the iteration lasts until the loop has returned.
        scrcpy::video_reader_loop(args);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packets * mib));
    state.SetLabel("vs BM_BareReadLoop256MiB");
}
BENCHMARK(BM_VideoLoop256MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

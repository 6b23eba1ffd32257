// A stream's start on the simulated device: from the start to the page's firstFrame event,
// against the same fake adb calls, socket connects and first packet read bare, without the
// session's records, events and threads.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

#include "adb/adb_path.hpp"
#include "scrcpy/server_tunnel.hpp"
#include "scrcpy/stream_session.hpp"
#include "scrcpy/stream_sockets.hpp"
#include "scrcpy/stream_world.hpp"

namespace {

using namespace corvane;
using scrcpy::testing::StreamWorld;

// Both benchmarks run on a StreamWorld that is kept across iterations. One lets the world start
// the stream and waits for the event on a new channel; the other walks through the device steps in
// bare_start, with the timings, clock and jar sources of the world's state. bare_start hands what
// it opened back through its reference parameters, so its caller can clean up after a failed step
// too. Stopping and cleanup run with the timer paused. The fake adb path is set once per process
// by a static initialiser, however often the library calls a benchmark.
void use_fake_adb() {
    static const bool set = [] {
        adb::set_adb_path(test::FakeAdbScenario::program().string());
        return true;
    }();
    (void)set;
}

void BM_StartToFirstFrame(benchmark::State& state) {
    use_fake_adb();
    StreamWorld world;
    for (auto _ : state) {
        auto channel = world.channel();
        const auto status = world.start(channel);
        if (!status.running) {
            state.SkipWithError("the stream did not start");
            break;
        }
        if (!channel->wait_for_event("firstFrame")) {
            state.SkipWithError("no firstFrame event");
            break;
        }
        // The stop is not part of a start's cost, but it has to finish before the next iteration
        // starts a stream on the same world.
        state.PauseTiming();
        scrcpy::stop_stream(*world.state);
        state.ResumeTiming();
    }
    state.SetLabel("vs BM_BareStartToFirstPacket");
}
BENCHMARK(BM_StartToFirstFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

// The session's device steps in its order, each once, then the codec header and the first
// packet read from the video socket.
bool bare_start(StreamWorld& world, scrcpy::ServerHolder& server, std::uint16_t& port,
                std::optional<scrcpy::ServerChild>& child,
                std::vector<process::UniqueFd>& sockets) {
    const auto& timings = world.state->timings();
    auto& clock = world.state->clock();
    auto jar = scrcpy::find_server_jar(world.state->jar_sources);
    auto allocated = scrcpy::allocate_stream_port();
    if (!jar || !allocated)
        return false;
    // Handed out before the first device step, so the caller can remove the forward whichever
    // later step fails. A port still at 0 tells it that there is nothing to remove.
    port = *allocated;
    if (!scrcpy::push_server_jar("SIM123", *jar, timings))
        return false;
    // The forward and the server start must be given the same number, or the connects below would
    // not reach this server.
    const std::uint32_t scid = 0x1234567;
    if (!scrcpy::forward_stream_port("SIM123", port, scid, timings))
        return false;
    auto started = scrcpy::start_scrcpy_server("SIM123", scrcpy::StreamConfig{}, scid);
    if (!started)
        return false;
    **server.child.lock() = started->process;
    // The holder has to take the process first, because this move empties the local result.
    child.emplace(std::move(*started));
    // A scrcpy server tells its sockets apart by the order of connection, so video must come
    // before control.
    auto video = scrcpy::connect_video_socket(port, timings, clock);
    if (!video)
        return false;
    auto control =
        scrcpy::connect_stream_socket(port, timings.control_connect, "control", timings, clock);
    if (!control)
        return false;
    const std::atomic<bool> stop{false};
    // One deadline covers all three reads together; they do not get 20 seconds each.
    const auto deadline = clock.now_mono() + std::chrono::seconds(20);
    std::vector<std::uint8_t> header(12);
    if (!scrcpy::read_exact_with_deadline(video->get(), header, stop, deadline, clock))
        return false;  // the codec header
    if (!scrcpy::read_exact_with_deadline(video->get(), header, stop, deadline, clock))
        return false;  // the first packet's header
    // The payload size is big-endian in bytes 8 to 11: 0, 0, 1, 0x2c gives 256 + 44 = 300. Each
    // byte is widened to an unsigned 32-bit value first, so a top byte of 0x80 or more does not
    // overflow a signed int.
    const std::uint32_t length = (std::uint32_t{header[8]} << 24) |
                                 (std::uint32_t{header[9]} << 16) |
                                 (std::uint32_t{header[10]} << 8) | std::uint32_t{header[11]};
    std::vector<std::uint8_t> payload(length);
    if (!scrcpy::read_exact_with_deadline(video->get(), payload, stop, deadline, clock))
        return false;
    benchmark::DoNotOptimize(payload.data());
    // On success the open sockets go to the caller, which closes them outside the timing. On an
    // early return they close here.
    sockets.push_back(std::move(*video));
    sockets.push_back(std::move(*control));
    return true;
}

void BM_BareStartToFirstPacket(benchmark::State& state) {
    use_fake_adb();
    StreamWorld world;
    for (auto _ : state) {
        scrcpy::ServerHolder server;
        std::uint16_t port = 0;
        std::optional<scrcpy::ServerChild> child;
        std::vector<process::UniqueFd> sockets;
        const bool ok = bare_start(world, server, port, child, sockets);
        // Cleanup comes before the check of ok, so a start that failed halfway is also taken down.
        // Sockets close first, then the server is killed, then the forward is removed.
        state.PauseTiming();
        sockets.clear();
        scrcpy::kill_server_process(server);
        if (port != 0)
            scrcpy::remove_stream_forward("SIM123", port, world.state->timings());
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the bare start failed");
            break;
        }
    }
}
BENCHMARK(BM_BareStartToFirstPacket)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

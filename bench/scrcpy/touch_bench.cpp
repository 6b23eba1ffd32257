// One touch through the screen_control_event command to the running stream's control socket,
// against the same command in a dry run (the same dispatcher, task and checks, nothing sent)
// plus one write of a touch message's size to a loopback socket.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <thread>

#include <benchmark/benchmark.h>

#include "adb/adb_path.hpp"
#include "commands/device_fixture.hpp"
#include "json/value.hpp"

namespace {

using namespace corvane;
using commands::testing::DeviceFixture;

// Both benchmarks send the same move event through DeviceFixture's command call and check each
// reply, so a touch that fails ends the run instead of being timed as a fast one. The first needs
// a running stream and sets it up before the timed loop. The second starts no stream: it turns on
// dry_run and adds a write to a LoopbackPair, whose thread drains the far end.
constexpr std::size_t touch_message_bytes = 32;

// The point is the middle of the given area: 180 of 360 across and 400 of 800 down.
json::Value move_touch() {
    return {{"eventType", "touch"}, {"action", "move"}, {"x", 180}, {"y", 400},
            {"width", 360},         {"height", 800}};
}

// The static initialiser sets the path once per process, although the library may call each
// benchmark several times.
void use_fake_adb() {
    static const bool set = [] {
        adb::set_adb_path(test::FakeAdbScenario::program().string());
        return true;
    }();
    (void)set;
}

void BM_TouchThroughTheStream(benchmark::State& state) {
    use_fake_adb();
    DeviceFixture fixture;
    fixture.stream_device();
    fixture.set("adb_device", "SIM123");
    // The channel must exist under id 3 before the start command names it in onEvent.
    const auto channel = fixture.channels->add(3);
    const auto started = fixture.call("start_screen_stream", {{"onEvent", {{"$channel", 3}}}});
    // Waiting for the first frame keeps the start out of the timing, and the touches then meet a
    // stream that already delivers.
    if (!started || !channel->wait_for_event("firstFrame")) {
        state.SkipWithError("the stream did not start");
        return;
    }
    const json::Value touch = move_touch();
    for (auto _ : state) {
        auto reply = fixture.call("screen_control_event", touch);
        // A call can fail outright or succeed with ok set to false; both mean that no touch went
        // out.
        if (!reply || !(*reply)["ok"].get<bool>()) {
            state.SkipWithError("the touch was not sent");
            break;
        }
    }
    (void)fixture.call("stop_screen_stream");
    state.SetLabel("vs BM_DryRunTouchPlusOneWrite");
}
BENCHMARK(BM_TouchThroughTheStream)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A connected loopback pair; a thread reads the far end until it closes.
class LoopbackPair {
public:
    // One thread can connect and then accept, because the kernel completes the connection from the
    // listen backlog before accept is called.
    LoopbackPair() {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 1);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        writer_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(writer_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Without TCP_NODELAY, Nagle's algorithm could hold back a small write until earlier data
        // is acknowledged.
        const int on = 1;
        ::setsockopt(writer_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        reader_ = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        // The far end must be drained, or the socket buffers would fill up and send would block in
        // the timed loop.
        thread_ = std::thread([this] {
            std::array<std::uint8_t, 4096> buffer{};
            while (::read(reader_, buffer.data(), buffer.size()) > 0) {
            }
        });
    }
    // The order matters: the shutdown ends the thread's blocking read, the join waits for the
    // thread, and only then are the descriptors closed, so the thread never reads from a closed
    // one.
    ~LoopbackPair() {
        ::shutdown(writer_, SHUT_RDWR);
        thread_.join();
        ::close(writer_);
        ::close(reader_);
    }
    // One send has to take the whole message; a short count is reported as failure and not
    // retried.
    bool write_message(const std::array<std::uint8_t, touch_message_bytes>& message) const {
        return ::send(writer_, message.data(), message.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(message.size());
    }

private:
    int writer_ = -1;
    int reader_ = -1;
    std::thread thread_;
};

void BM_DryRunTouchPlusOneWrite(benchmark::State& state) {
    use_fake_adb();
    DeviceFixture fixture;
    fixture.set("dry_run", true);
    const LoopbackPair pair;
    // The remaining 30 bytes are zero. The reader discards the content, so only the size matters.
    const std::array<std::uint8_t, touch_message_bytes> message{2, 2};
    const json::Value touch = move_touch();
    for (auto _ : state) {
        auto reply = fixture.call("screen_control_event", touch);
        if (!reply || !(*reply)["ok"].get<bool>() || !pair.write_message(message)) {
            state.SkipWithError("the dry run or the write failed");
            break;
        }
    }
}
BENCHMARK(BM_DryRunTouchPlusOneWrite)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

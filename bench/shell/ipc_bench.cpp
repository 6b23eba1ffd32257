// The page bridge against a bare Boost.Beast WebSocket peer in the same run (measured, not
// asserted): an echo call's round trip (goal: at most 2 × bare), "engine-event" throughput with
// 300-byte events (at least 0.5 × bare), and binary channel throughput with 200 KB messages (at
// least 0.5 × bare and 32 MB/s). The same client reads both, and both write from a thread of their
// own while it reads: the bare peer's after a "blast" frame, the bridge's delivery thread in the
// call that asks for them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "shell/ipc_server.hpp"
#include "support/shell/ipc_test_client.hpp"
#include "support/shell/test_context.hpp"

namespace {

using namespace corvane;
namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// The same kind of client faces two servers: BarePeer, which answers on its own thread, and
// Bridge, which runs an IpcServer with BenchDispatcher behind it. In the throughput runs one
// request brings a fixed batch of frames, and the bridge adds a reply after them. Sender and
// reader take the batch size from the same constants; if they differed, the client would wait for
// frames that never come or leave some for the next iteration. Each benchmark creates its server
// before its client, so that the client goes away first.
constexpr int kEventBatch = 1000;
constexpr std::size_t kEventPad =
    258;  // {"event":"engine-event","payload":{"pad":"…"}} is 300 bytes
constexpr int kBinaryBatch = 50;
constexpr std::size_t kBinaryBytes = 200 * 1000;

// One connection: echoes text frames; "blast {t|b} {count} {size}" answers with that many frames.
class BarePeer {
public:
    // The acceptor is already listening on a port picked by the system when the thread starts, so
    // port() is valid and a client can connect as soon as the constructor returns.
    BarePeer() : acceptor_(io_, {asio::ip::make_address_v4("127.0.0.1"), 0}) {
        thread_ = std::thread([this] { serve(); });
    }
    // serve() ends when a read or write fails, which normally means that the client has gone. The
    // client must therefore be destroyed before the peer, or this join would wait for it.
    ~BarePeer() { thread_.join(); }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    void serve() {
        tcp::socket socket(io_);
        acceptor_.accept(socket);
        // As the bridge's accepted sockets: small frames go out at once rather than after an ACK.
        socket.set_option(tcp::no_delay(true));
        beast::websocket::stream<tcp::socket> ws(std::move(socket));
        ws.set_option(
            beast::websocket::stream_base::decorator([](beast::websocket::response_type& response) {
                // Beast does not choose a subprotocol by itself, so the handshake response has to
                // name it.
                response.set(beast::http::field::sec_websocket_protocol, "corvane.v1");
            }));
        // Each message goes out as one frame. With automatic fragmentation a 200,000-byte message
        // would be split by the size of the write buffer.
        ws.auto_fragment(false);
        beast::error_code error;
        ws.accept(error);
        beast::flat_buffer buffer;
        while (!error) {
            ws.read(buffer, error);
            if (error)
                break;
            std::string message = beast::buffers_to_string(buffer.data());
            // A read appends to the buffer, so without this the next message would arrive with the
            // old one in front of it.
            buffer.consume(buffer.size());
            char kind = 0;
            int count = 0;
            std::size_t size = 0;
            // All three fields must match, otherwise the message is echoed. "blast b 50 200000"
            // gives 50 binary frames of 200,000 bytes. For kind t the size is still needed for the
            // match but is not used, because the event text has a fixed pad.
            if (std::sscanf(message.c_str(), "blast %c %d %zu", &kind, &count, &size) == 3) {
                std::string payload =
                    kind == 'b'
                        ? std::string(size, 'z')
                        : fmt::format(R"({{"event":"engine-event","payload":{{"pad":"{}"}}}})",
                                      std::string(kEventPad, 'x'));
                ws.binary(kind == 'b');
                // A write error stops the batch and, through the same variable, the outer loop.
                for (int i = 0; i < count && !error; ++i)
                    ws.write(asio::buffer(payload), error);
            } else {
                // The frame type stays set from one write to the next, so an echo after a binary
                // blast has to set it back to text.
                ws.text(true);
                ws.write(asio::buffer(message), error);
            }
        }
    }

    // The acceptor is built on the context, so the context is declared first and destroyed last of
    // the two.
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
};

// Answers echo on the delivery thread itself, keeps the channel a call names. "emit" and
// "channel_burst" are the bare peer's blast: on the delivery thread, that many events or binary
// channel messages, then the reply.
class BenchDispatcher : public platform::CommandDispatcher {
public:
    // Written without the lock, so it must be called before any call arrives. The sink comes from
    // a server that already needs the dispatcher, so it cannot be given at construction; Bridge
    // sets it before the client connects.
    void set_event_sink(std::shared_ptr<platform::AppEventSink> sink) { sink_ = std::move(sink); }

    bool dispatch(platform::CommandCall call) override {
        // The channel outlives the call that names it: a later "channel_burst" carries no channel
        // of its own and uses the one kept here. The lock is needed because the benchmark thread
        // reads it through channel().
        if (auto channel = call.channel("onEvent")) {
            std::lock_guard lock(mutex_);
            channel_ = channel;
        }
        if (call.name == "emit") {
            const nlohmann::json payload = {{"pad", std::string(kEventPad, 'x')}};
            for (int i = 0; i < kEventBatch; ++i)
                (void)sink_->emit("engine-event", payload);
        } else if (call.name == "channel_burst") {
            // The payload is 200,000 - 4 = 199,996 bytes, while the benchmark counts kBinaryBytes
            // for each message.
            const std::vector<std::uint8_t> message(kBinaryBytes - 4, 0x7a);
            // Taken once before the loop, so the mutex is not locked for each message. An earlier
            // call must have named a channel.
            auto target = channel();
            for (int i = 0; i < kBinaryBatch; ++i)
                (void)target->send_binary(message);
        }
        // Returning the arguments is what makes "echo" an echo. For the two batch calls the reply
        // comes after the batch, so it marks the batch's end for the client.
        call.reply.resolve(std::move(call.args));
        return true;
    }
    // Returns a shared pointer copied under the lock, so the channel stays alive for the caller
    // after the lock is released.
    std::shared_ptr<platform::MessageChannel> channel() {
        std::lock_guard lock(mutex_);
        return channel_;
    }

private:
    std::shared_ptr<platform::AppEventSink> sink_;
    std::mutex mutex_;
    std::shared_ptr<platform::MessageChannel> channel_;
};

// Members are destroyed in reverse order: the client disconnects first, then the server goes, then
// this reference to the dispatcher.
struct Bridge {
    std::shared_ptr<BenchDispatcher> dispatcher = std::make_shared<BenchDispatcher>();
    std::unique_ptr<shell::IpcServer> server;
    std::unique_ptr<shell_test::IpcTestClient> client;

    // A failed step marks the run as skipped and leaves client null, so each benchmark tests
    // client before using the bridge.
    explicit Bridge(benchmark::State& state) {
        shell::IpcServerOptions options;
        options.context = shell_test::make_test_context();
        options.dispatcher = dispatcher;
        options.calls_released = true;
        auto started = shell::IpcServer::start(options);
        if (!started) {
            state.SkipWithError(started.error().c_str());
            return;
        }
        server = std::move(*started);
        dispatcher->set_event_sink(server->event_sink());
        const std::string& script = server->page_api_script();
        // The marker "secret":" is 10 characters long; the 64 characters after it are the value
        // the client connects with. A change to the script's spacing or the value's length must be
        // followed here.
        std::string secret = script.substr(script.find("\"secret\":\"") + 10, 64);
        auto connected = shell_test::IpcTestClient::connect(server->port(), secret);
        if (!connected) {
            state.SkipWithError(connected.error().c_str());
            return;
        }
        client = std::move(*connected);
    }
};

// The peer never checks the secret, so any text will do. A null result means that the error is
// already recorded and the benchmark only has to return.
std::unique_ptr<shell_test::IpcTestClient> bare_client(BarePeer& peer, benchmark::State& state) {
    auto connected = shell_test::IpcTestClient::connect(peer.port(), "unused");
    if (!connected) {
        state.SkipWithError(connected.error().c_str());
        return nullptr;
    }
    return std::move(*connected);
}

void BM_BareEchoRoundTrip(benchmark::State& state) {
    BarePeer peer;
    auto client = bare_client(peer, state);
    if (!client)
        return;
    // The id can stay 1, because the peer sends the text back without parsing it.
    const std::string frame = R"({"id":1,"invoke":"echo","args":{"value":"hello"}})";
    for (auto _ : state) {
        client->send_text(frame);
        benchmark::DoNotOptimize(client->read());
    }
}
BENCHMARK(BM_BareEchoRoundTrip)->UseRealTime();

void BM_IpcInvokeEchoRoundTrip(benchmark::State& state) {
    Bridge bridge(state);
    if (!bridge.client)
        return;
    for (auto _ : state) {
        // invoke gives the id of the call, and reply waits for the answer with that id, so only
        // one call is under way at a time.
        auto id = bridge.client->invoke("echo", R"({"value":"hello"})");
        benchmark::DoNotOptimize(bridge.client->reply(id));
    }
    state.SetLabel("vs BM_BareEchoRoundTrip");
}
BENCHMARK(BM_IpcInvokeEchoRoundTrip)->UseRealTime();

// The two round trips in alternating blocks on one run, so a change in the machine's load between
// the two benchmarks above cannot make the ratio. Counters: the mean and the median round trip of
// each (the median is not moved by the rare trip another process's work stalls) and their ratios.
void BM_EchoRoundTripAlternating(benchmark::State& state) {
    // One iteration is 100 bare trips followed by 100 bridge trips, so the library's own time
    // covers both. The comparison is in the counters.
    constexpr int kBlock = 100;
    BarePeer peer;
    auto bare = bare_client(peer, state);
    Bridge bridge(state);
    if (!bare || !bridge.client)
        return;
    const std::string frame = R"({"id":1,"invoke":"echo","args":{"value":"hello"}})";
    using Clock = std::chrono::steady_clock;
    std::vector<double> bare_us, bridge_us;
    auto micros = [](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count();
    };
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            auto start = Clock::now();
            bare->send_text(frame);
            benchmark::DoNotOptimize(bare->read());
            bare_us.push_back(micros(Clock::now() - start));
        }
        for (int i = 0; i < kBlock; ++i) {
            auto start = Clock::now();
            auto id = bridge.client->invoke("echo", R"({"value":"hello"})");
            benchmark::DoNotOptimize(bridge.client->reply(id));
            bridge_us.push_back(micros(Clock::now() - start));
        }
    }
    auto mean = [](const std::vector<double>& v) {
        return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    };
    // Takes a copy because nth_element reorders its input. With an even count the upper middle
    // value is used: 1, 2, 3, 4 gives index 2, which is 3. The vector must not be empty; each
    // iteration adds 100 samples.
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    state.counters["bare_mean_us"] = mean(bare_us);
    state.counters["bridge_mean_us"] = mean(bridge_us);
    state.counters["ratio_mean"] = mean(bridge_us) / mean(bare_us);
    state.counters["bare_median_us"] = median(bare_us);
    state.counters["bridge_median_us"] = median(bridge_us);
    state.counters["ratio_median"] = median(bridge_us) / median(bare_us);
}
// The two-second minimum gathers many alternating blocks for the mean and the median.
BENCHMARK(BM_EchoRoundTripAlternating)->UseRealTime()->MinTime(2.0);

void BM_BareEvents300B(benchmark::State& state) {
    BarePeer peer;
    auto client = bare_client(peer, state);
    if (!client)
        return;
    // Gives "blast t 1000 0"; the zero only fills the third field.
    const std::string blast = fmt::format("blast t {} 0", kEventBatch);
    for (auto _ : state) {
        client->send_text(blast);
        // The whole batch is read before the next request, so no frame is counted in a later
        // iteration.
        for (int i = 0; i < kEventBatch; ++i)
            benchmark::DoNotOptimize(client->read());
    }
    state.SetItemsProcessed(state.iterations() * kEventBatch);
    state.SetBytesProcessed(state.iterations() * kEventBatch * 300);
}
BENCHMARK(BM_BareEvents300B)->UseRealTime();

void BM_IpcEngineEvents300B(benchmark::State& state) {
    Bridge bridge(state);
    if (!bridge.client)
        return;
    // Waiting for the reply makes sure that the subscription is in place before the first event is
    // emitted.
    bridge.client->reply(bridge.client->listen("engine-event"));
    for (auto _ : state) {
        auto id = bridge.client->invoke("emit");
        for (int i = 0; i < kEventBatch; ++i)
            benchmark::DoNotOptimize(bridge.client->read());
        // The dispatcher resolves the call after its last event, so the reply is read after the
        // 1000 events.
        benchmark::DoNotOptimize(bridge.client->reply(id));
    }
    state.SetItemsProcessed(state.iterations() * kEventBatch);
    state.SetBytesProcessed(state.iterations() * kEventBatch * 300);
    state.SetLabel("vs BM_BareEvents300B");
}
BENCHMARK(BM_IpcEngineEvents300B)->UseRealTime();

void BM_BareBinary200KB(benchmark::State& state) {
    BarePeer peer;
    auto client = bare_client(peer, state);
    if (!client)
        return;
    // One iteration carries 50 × 200,000 = 10,000,000 bytes.
    const std::string blast = fmt::format("blast b {} {}", kBinaryBatch, kBinaryBytes);
    for (auto _ : state) {
        client->send_text(blast);
        for (int i = 0; i < kBinaryBatch; ++i)
            benchmark::DoNotOptimize(client->read());
    }
    state.SetBytesProcessed(state.iterations() * kBinaryBatch * kBinaryBytes);
}
BENCHMARK(BM_BareBinary200KB)->UseRealTime();

void BM_IpcChannelBinary200KB(benchmark::State& state) {
    Bridge bridge(state);
    if (!bridge.client)
        return;
    // This call exists to hand channel 1 to the dispatcher. Its reply is awaited, so the channel
    // is stored before it is looked up on the next line.
    bridge.client->reply(bridge.client->invoke("echo", R"({"onEvent":{"$channel":1}})"));
    auto channel = bridge.dispatcher->channel();
    // "channel_burst" depends on the stored channel, so the run ends here without one.
    if (!channel) {
        state.SkipWithError("no channel");
        return;
    }
    for (auto _ : state) {
        auto id = bridge.client->invoke("channel_burst");
        // The 50 channel messages come before the reply, in the order in which dispatch sends
        // them.
        for (int i = 0; i < kBinaryBatch; ++i)
            benchmark::DoNotOptimize(bridge.client->read());
        benchmark::DoNotOptimize(bridge.client->reply(id));
    }
    state.SetBytesProcessed(state.iterations() * kBinaryBatch * kBinaryBytes);
    state.SetLabel("vs BM_BareBinary200KB");
}
BENCHMARK(BM_IpcChannelBinary200KB)->UseRealTime();

}  // namespace

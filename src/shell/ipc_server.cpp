/*
 * Runs the loopback listener on one io thread and ties together the parts that serve a page:
 * sessions, event hub, call delivery and waker. open() builds a ListenerState with the port,
 * secret and allowed origins, and each accepted socket becomes an HttpSession sharing that state.
 * Everything is set up before the io thread starts, and stop() takes it down in a fixed order:
 * connections, delivery, io thread, waker, then the remaining uses of the hub.
 */
#include "shell/ipc_server.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <boost/asio.hpp>

#include "common/log.hpp"
#include "common/random_id.hpp"
#include "common/text.hpp"
#include "common/thread_name.hpp"
#include "shell/call_delivery.hpp"
#include "shell/event_hub.hpp"
#include "shell/http_session.hpp"
#include "shell/io_waker.hpp"
#include "shell/page_api_script.hpp"
#include "shell/page_connection.hpp"

namespace corvane::shell {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Turns 32 random bytes into 64 lowercase hex digits, so a byte of 10 becomes "0a". When the
// random source fails there is no fallback: the error travels up through open() and no server
// starts.
common::Result<std::string> make_secret() {
    std::array<std::uint8_t, 32> bytes{};
    if (auto filled = common::fill_random_bytes(bytes); !filled)
        return common::fail("Cannot make the IPC secret: " + filled.error());
    return common::hex_lower(std::span<const std::uint8_t>(bytes));
}

// open() sets the shared pointers once, before the io thread exists, so handlers on that thread
// read them without a lock. A failed open() may leave some of them null, which stop() allows for.
class BeastIpcServer : public IpcServer {
public:
    BeastIpcServer() : acceptor_(io_) {}
    ~BeastIpcServer() override { stop(); }

    common::Result<void> open(IpcServerOptions options) {
        if (!options.context)
            return common::fail("The IPC server needs the application context");
        auto state = std::make_shared<ListenerState>();
        state->context = options.context;
        state->http_assets = options.http_assets;
        auto secret = make_secret();
        if (!secret)
            return common::fail(secret.error());
        state->secret = std::move(*secret);

        boost::system::error_code error;
        tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
        // Close-on-exec from the start: a child started meanwhile (the web view's processes)
        // must not hold the port.
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // One error variable runs through assign, bind and listen. Each step is skipped once an
        // earlier one has failed, so the message names the first failure.
        if (listener < 0)
            error.assign(errno, boost::system::system_category());
        else
            acceptor_.assign(endpoint.protocol(), listener, error);
        if (!error)
            acceptor_.bind(endpoint, error);
        if (!error)
            acceptor_.listen(asio::socket_base::max_listen_connections, error);
        if (error)
            return common::fail(
                fmt::format("Cannot open the IPC listener on 127.0.0.1: {}", error.message()));
        // The bind asked for port 0, so the real number is known only from here on. The http
        // origin and the page script both need it and must come later.
        state->port = acceptor_.local_endpoint().port();
        state->allowed_origins.push_back(kSchemeOrigin);
        if (options.http_assets)
            state->allowed_origins.push_back(fmt::format("http://127.0.0.1:{}", state->port));

        // Stays null when no script has the expected name, which fails the start; if several had
        // it, the last would be used.
        const app_context::PageScript* page_api = nullptr;
        for (const auto& script : options.context->page_scripts)
            if (script.name == kPageApiScriptName)
                page_api = &script;
        if (page_api == nullptr)
            return common::fail("The application context carries no page API script");
        auto script = fill_page_api(
            page_api->text(),
            {state->port, state->secret, state->allowed_origins, kMaxCallArgumentBytes});
        if (!script)
            return common::fail(script.error());
        page_api_script_ = std::move(*script);

        auto waker = IoWaker::open(io_);
        if (!waker)
            return common::fail(waker.error());
        (*waker)->start();
        state->waker = *waker;
        hub_ = std::make_shared<EventHub>();
        delivery_ = std::make_shared<CallDelivery>(options.context, options.dispatcher, hub_,
                                                   options.calls_released);
        state->hub = hub_;
        state->delivery = delivery_;
        state_ = state;
        // Delivery is running before the first wait for connections is armed, so no session can
        // start ahead of it.
        if (auto started = delivery_->start(); !started)
            return started;
        accept_next();
        // The waits armed by the waker and accept_next() are already pending work; run() returns
        // at once on a context that has none. A std::thread that cannot start throws, and the
        // catch turns that into a failed Result.
        try {
            io_thread_ = std::thread([this] {
                common::set_current_thread_name("ipc-io");
                io_.run();
            });
        } catch (const std::system_error& failure) {
            return common::fail(fmt::format("Cannot start the IPC thread: {}", failure.what()));
        }
        common::logger("app_lib::shell")
            ->info("Page bridge listening on 127.0.0.1:{}", state->port);
        return {};
    }

    std::uint16_t port() const override { return state_->port; }
    std::vector<std::string> allowed_origins() const override { return state_->allowed_origins; }
    const std::string& page_api_script() const override { return page_api_script_; }
    void release_calls() override { delivery_->release(); }
    std::shared_ptr<platform::AppEventSink> event_sink() const override { return hub_; }

    // The use taken from the hub is held until the loop ends; when the hub gives none, there is
    // nothing to close and the call returns.
    void close_connections() override {
        auto in_use = hub_->use();
        if (!in_use)
            return;
        for (const auto& connection : hub_->connections())
            connection->close_going_away();
    }

    // The exchange lets one call through, so the destructor does nothing after an explicit stop().
    // It must not run on the io thread, which it joins.
    void stop() override {
        if (stopped_.exchange(true))
            return;
        if (hub_) {
            hub_->stop();
            close_connections();
        }
        if (delivery_)
            delivery_->stop();
        asio::post(io_, [this] {
            boost::system::error_code ignored;
            acceptor_.close(ignored);
        });
        // Makes run() return although the accept and waker waits are still pending; without it the
        // join below could wait forever.
        io_.stop();
        if (io_thread_.joinable())
            io_thread_.join();
        // Comes after the join because close() resets the descriptor that the waker's handler uses
        // on the io thread without a lock.
        if (state_ && state_->waker)
            state_->waker->close();
        // After this only the io context's own handlers hold connections, and they go with it.
        if (hub_)
            hub_->end_uses();
    }

private:
    // Accepted sockets are close-on-exec from the start too, so they are taken with accept4
    // once the listener is readable rather than by the acceptor's own accept.
    void accept_next() {
        // The handler captures a bare this, which holds because stop() joins the io thread before
        // the members go. Each async_wait fires once, so the handler arms the next one itself.
        acceptor_.async_wait(tcp::acceptor::wait_read, [this](boost::system::error_code error) {
            if (error == asio::error::operation_aborted || !acceptor_.is_open())
                return;
            // One wake may stand for several waiting connections, so the loop accepts until
            // accept4 has no more to give. The listener is non-blocking, so that last try returns
            // instead of stalling every other socket on this thread.
            while (!error) {
                const int fd = ::accept4(acceptor_.native_handle(), nullptr, nullptr,
                                         SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0) {
                    // An interrupted call or a peer that gave up while queued says nothing about
                    // the next connection, so the loop tries again.
                    if (errno == EINTR || errno == ECONNABORTED)
                        continue;
                    break;  // nothing more waiting, or out of descriptors: wait again
                }
                tcp::socket socket(io_);
                boost::system::error_code assigned;
                socket.assign(tcp::v4(), fd, assigned);
                // The socket owns fd only after a successful assign; on failure it must be closed
                // here or it would leak.
                if (assigned) {
                    ::close(fd);
                    continue;
                }
                // Small frames (replies, events) go out at once rather than after an ACK.
                boost::system::error_code ignored;
                socket.set_option(tcp::no_delay(true), ignored);
                // This temporary is the only reference made here, so the session lives on through
                // whatever references run() leaves behind.
                std::make_shared<HttpSession>(std::move(socket), state_)->run();
            }
            accept_next();
        });
    }

    // Declared first and so destroyed last: the acceptor, and the state whose objects hold
    // sockets, must go before the context they belong to. The 1 tells asio to expect a single
    // thread running it.
    asio::io_context io_{1};
    tcp::acceptor acceptor_;
    std::thread io_thread_;
    std::shared_ptr<ListenerState> state_;
    std::shared_ptr<EventHub> hub_;
    std::shared_ptr<CallDelivery> delivery_;
    std::string page_api_script_;
    std::atomic<bool> stopped_{false};
};

}  // namespace

common::Result<std::unique_ptr<IpcServer>> IpcServer::start(IpcServerOptions options) {
    // If open() fails halfway, the server is destroyed on return and its destructor's stop()
    // undoes the steps already taken, so callers only ever receive a fully opened server.
    auto server = std::make_unique<BeastIpcServer>();
    if (auto opened = server->open(std::move(options)); !opened)
        return common::fail(opened.error());
    return std::unique_ptr<IpcServer>(std::move(server));
}

}  // namespace corvane::shell

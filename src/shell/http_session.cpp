/*
 * Takes a TCP connection from its first request to a plain HTTP answer or an open WebSocket.
 * read_request() leads to on_request(), which chooses between refuse(), answer() and upgrade();
 * answer() goes back to read_request() when the connection is kept alive. Each asynchronous step
 * holds a shared pointer to the session, so a handler that starts no further step lets it go. The
 * pending list is shared by the listener's sessions and holds them weakly.
 */
#include "shell/http_session.hpp"

#include <chrono>

#include <fmt/format.h>
#include <boost/beast/websocket.hpp>

#include "common/log.hpp"
#include "shell/http_road.hpp"
#include "shell/ipc_server.hpp"
#include "shell/page_connection.hpp"
#include "shell/upgrade_checks.hpp"

namespace corvane::shell {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

// Writing an answer, and the upgrade's handshake after its request was read.
constexpr std::chrono::seconds kRequestTime{10};
// The frame around a call's arguments: id, command name, keys.
constexpr std::uint64_t kFrameRoom = 64 * 1024;

// Cuts off the query: "/ipc?x=1" gives "/ipc". Without a question mark find() returns npos and the
// whole target stays.
std::string_view path_of(std::string_view target) {
    return target.substr(0, target.find('?'));
}

}  // namespace

HttpSession::HttpSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<ListenerState> state)
    : stream_(std::move(socket)), state_(std::move(state)) {}

HttpSession::~HttpSession() {
    leave_pending();
}

void HttpSession::run() {
    auto& pending = state_->pending;
    // evict() takes the front entry off the list itself, so either branch shortens it by one. With
    // 32 pending, one goes and the list is back at 32 once this session is added.
    while (pending.size() >= kMaxPendingUpgrades) {
        auto oldest = pending.front().lock();
        if (oldest)
            oldest->evict();
        else
            pending.pop_front();
    }
    // A list iterator stays valid while other entries come and go, so leave_pending() can erase
    // through it later. weak_from_this() needs a shared_ptr that already owns the session, so
    // run() cannot be called from the constructor.
    pending_at_ = pending.insert(pending.end(), weak_from_this());
    read_request();
}

// May be called repeatedly, as evict(), upgrade() and the destructor do: resetting the iterator
// makes sure the entry is erased once.
void HttpSession::leave_pending() {
    if (pending_at_) {
        state_->pending.erase(*pending_at_);
        pending_at_.reset();
    }
}

void HttpSession::evict() {
    leave_pending();
    beast::error_code ignored;
    // Closing cancels the operation in progress; its handler then gets an error and drops the
    // session.
    stream_.socket().close(ignored);
}

void HttpSession::read_request() {
    // A Beast parser takes one message only, so each request gets a new one. buffer_ is kept,
    // since it may already hold bytes of the next request.
    parser_.emplace();
    parser_->header_limit(kMaxRequestHeadBytes);
    parser_->body_limit(64 * 1024);
    stream_.expires_after(kRequestHeadTime);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                         if (error) {
                             beast::error_code ignored;
                             self->stream_.socket().shutdown(
                                 boost::asio::ip::tcp::socket::shutdown_both, ignored);
                             return;
                         }
                         self->on_request();
                     });
}

// The reason goes to the log only; the peer sees a bare 403, and the connection is not kept.
void HttpSession::refuse(std::string_view reason) {
    common::logger("app_lib::shell")->warn("Refused an IPC connection: {}", reason);
    auto response = std::make_shared<HttpResponse>(
        http_plain_response(parser_->get(), http::status::forbidden));
    response->keep_alive(false);
    answer(std::move(response));
}

void HttpSession::on_request() {
    Request& request = parser_->get();
    auto hosts = request.equal_range(http::field::host);
    // operator[] returns the first Host alone, so a second one has to be ruled out before the
    // value is checked.
    bool one_host = hosts.first != hosts.second && std::next(hosts.first) == hosts.second;
    if (!one_host || !host_allowed(std_view(request[http::field::host]), state_->port)) {
        refuse("wrong Host");
        return;
    }
    std::string_view path = path_of(std_view(request.target()));
    if (path == "/ipc") {
        if (!websocket::is_upgrade(request)) {
            answer(std::make_shared<HttpResponse>(
                http_plain_response(request, http::status::bad_request)));
            return;
        }
        std::optional<std::string_view> origin;
        if (auto it = request.find(http::field::origin); it != request.end())
            origin = std_view(it->value());
        std::vector<std::string_view> protocols;
        for (auto [it, end] = request.equal_range(http::field::sec_websocket_protocol); it != end;
             ++it)
            protocols.push_back(std_view(it->value()));
        if (auto refusal =
                upgrade_refusal(origin, state_->allowed_origins, protocols, state_->secret)) {
            refuse(*refusal);
            return;
        }
        // origin, protocols and path are views into the parser's request, so it is released only
        // after the checks and they must not be used from here on.
        upgrade(parser_->release());
        return;
    }
    // An upgrade anywhere but /ipc gets 404, as does every other path while http_assets is off.
    if (websocket::is_upgrade(request) || !state_->http_assets) {
        answer(
            std::make_shared<HttpResponse>(http_plain_response(request, http::status::not_found)));
        return;
    }
    answer(std::make_shared<HttpResponse>(
        http_asset_response(*state_->context, state_->port, request)));
}

void HttpSession::answer(std::shared_ptr<HttpResponse> response) {
    stream_.expires_after(kRequestTime);
    // async_write() only refers to the response, so the handler's copy of the pointer has to keep
    // it alive until it is written.
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code error, std::size_t) {
                          if (error || !response->keep_alive()) {
                              beast::error_code ignored;
                              self->stream_.socket().shutdown(
                                  boost::asio::ip::tcp::socket::shutdown_send, ignored);
                              return;
                          }
                          self->read_request();
                      });
}

void HttpSession::upgrade(Request request) {
    // The request carried the secret: what is left is this side's handshake, under its own
    // deadline, and it no longer counts against the connections that have not said who they are.
    leave_pending();
    auto socket = std::make_shared<PageConnection::Socket>(std::move(stream_));
    // Room for kMaxCallArgumentBytes of arguments and 64 KiB around them; a longer message makes
    // the read fail.
    socket->read_message_max(kMaxCallArgumentBytes + kFrameRoom);
    socket->auto_fragment(false);
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = kRequestTime;
    // An open page may stay silent as long as it likes: there is no idle limit and no ping.
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    socket->set_option(timeouts);
    // The answer names kIpcProtocol alone and echoes nothing else the client offered in that
    // header.
    socket->set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
        response.set(http::field::sec_websocket_protocol, kIpcProtocol);
    }));
    // The upgrade's deadline still runs on the TCP stream; the WebSocket keeps its own from here.
    auto request_holder = std::make_shared<Request>(std::move(request));
    socket->async_accept(*request_holder, [self = shared_from_this(), socket,
                                           request_holder](beast::error_code error) {
        if (error)
            return;
        // A deadline left on the TCP stream would cut off an open page.
        beast::get_lowest_layer(*socket).expires_never();
        auto connection = std::make_shared<PageConnection>(
            std::move(*socket), self->state_->next_connection.fetch_add(1), self->state_->delivery,
            self->state_->hub, self->state_->waker);
        connection->run();
    });
}

}  // namespace corvane::shell

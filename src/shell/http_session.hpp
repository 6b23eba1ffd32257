#pragma once
// One accepted TCP connection before (or instead of) its WebSocket upgrade: reads a request head
// of at most 8 KiB within 3 s, checks Host on every request, answers the http road's GET and HEAD
// when it is on, and hands a granted upgrade at /ipc to a PageConnection. Until its upgrade is
// granted a session is pending; a new connection that finds kMaxPendingUpgrades pending closes the
// oldest, so connections that never finish their request cannot keep the page out.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "app_context/app_context.hpp"

namespace corvane::shell {

class CallDelivery;
class EventHub;
class HttpSession;
class IoWaker;

// What every session of one listener shares.
struct ListenerState {
    std::shared_ptr<const app_context::AppContext> context;
    std::uint16_t port = 0;
    std::string secret;
    std::vector<std::string> allowed_origins;
    bool http_assets = false;
    std::shared_ptr<CallDelivery> delivery;
    std::shared_ptr<EventHub> hub;
    std::shared_ptr<IoWaker> waker;
    // Sessions whose upgrade was not granted yet, oldest first; touched on "ipc-io" only.
    std::list<std::weak_ptr<HttpSession>> pending;
    std::atomic<std::uint64_t> next_connection{1};
};

inline constexpr std::size_t kMaxPendingUpgrades = 32;
inline constexpr std::size_t kMaxRequestHeadBytes = 8 * 1024;
// From the connection (or the last answer) to the whole request head.
inline constexpr std::chrono::seconds kRequestHeadTime{3};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<ListenerState> state);
    ~HttpSession();

    // Counts the session as pending (closing the oldest pending one when the cap is reached)
    // and reads its first request. On "ipc-io".
    void run();

private:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;

    void read_request();
    void on_request();
    void refuse(std::string_view reason);
    void answer(
        std::shared_ptr<boost::beast::http::response<boost::beast::http::string_body>> response);
    void upgrade(Request request);
    void leave_pending();
    void evict();

    boost::beast::tcp_stream stream_;
    std::shared_ptr<ListenerState> state_;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    std::optional<std::list<std::weak_ptr<HttpSession>>::iterator> pending_at_;
};

}  // namespace corvane::shell

#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 at a port of its own choosing, for the tests of the
// program's HTTP clients, plain or over TLS with a certificate and key of the test's own. It serves
// one connection at a time on its own thread, answers each request with the next scripted answer
// (the last one repeats), records the raw bytes of every request head and its body (as long as
// its Content-Length says), and stops in its destructor, also in the middle of a slow answer.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corvane::test {

struct HttpAnswer {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::string> headers;  // "Name: value", after the status line
    std::string body;
    // Content-Length of the body; without it the body ends with the connection.
    bool content_length = true;
    bool endless_body = false;  // the body's bytes again and again until the client goes away
    std::chrono::milliseconds before_headers{0};
    std::chrono::milliseconds between_body_bytes{0};
    // Stops sending after this many body bytes and holds the connection open.
    std::optional<std::size_t> stall_after;
    bool close_without_answer = false;
};

// 200 with `body` and its length.
HttpAnswer ok_answer(std::string body);

// The PEM files a TLS server presents.
struct TlsIdentity {
    std::string certificate_file;  // the server's certificate, then any intermediates
    std::string key_file;
};

class LocalHttpServer {
public:
    LocalHttpServer();  // throws when it cannot listen
    // Speaks TLS with `identity`; a client that refuses the handshake is no request.
    explicit LocalHttpServer(const TlsIdentity& identity);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:{port}{path}", "https://…" in TLS mode
    std::string url(std::string_view path) const;

    // The answers to the next requests, in order.
    void answer(HttpAnswer answer);

    // The request heads received so far (request line and headers, up to the blank line).
    std::vector<std::string> requests() const;
    // The body of each request, in the same order (empty when it had none).
    std::vector<std::string> request_bodies() const;
    std::size_t connections() const;
    // Body bytes written to the client over all connections.
    std::size_t body_bytes_sent() const;
    // Waits until `count` connections were served to their end (the generous deadline of a test).
    bool wait_for_served(std::size_t count,
                         std::chrono::seconds deadline = std::chrono::seconds(30));

private:
    class Link;
    void listen_on_loopback();
    void run();
    void serve(Link& link);
    // Waits `duration` or until stopped; true when stopped.
    bool pause(std::chrono::milliseconds duration);
    bool send_all(Link& link, std::string_view bytes);
    // Waits for bytes from the client; false when stopped, closed or quiet for `quiet`.
    bool receive(Link& link, std::string& into, std::chrono::milliseconds quiet);

    void* tls_context_ = nullptr;  // SSL_CTX in TLS mode
    int listener_ = -1;
    int stop_pipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable served_changed_;
    std::deque<HttpAnswer> answers_;
    std::optional<HttpAnswer> last_;
    std::vector<std::string> requests_;
    std::vector<std::string> bodies_;
    std::size_t connections_ = 0;
    std::size_t served_ = 0;
    std::size_t body_bytes_ = 0;
    std::thread thread_;
};

}  // namespace corvane::test

/*
 * Plays scripted HTTP answers to test clients from one background thread. The constructors open a
 * loopback socket and start run, which accepts a client, wraps it in a Link that hides whether TLS
 * is in use, and passes it to serve. The test's thread queues answers and reads the records, with
 * mutex_ guarding what both threads change. The destructor writes one byte to the stop pipe, which
 * the server's poll calls watch; nobody reads it, so it stays visible to each later wait as well.
 */
#include "support/local_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace corvane::test {
namespace {

// serve stops looking for the blank line once the head is this long and goes on with what it has.
constexpr std::size_t kLongestHead = 64 * 1024;
// The longest silence allowed between two pieces of a request; each piece starts the wait anew.
constexpr std::chrono::milliseconds kQuietRequest{10000};

void close_fd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The Content-Length of a request head, 0 when it has none.
std::size_t content_length_of(std::string_view head) {
    // The leading line break ties the match to the start of a header line, so "X-Content-Length:"
    // does not count.
    const std::string_view name = "\r\ncontent-length:";
    for (std::size_t at = 0; at + name.size() <= head.size(); ++at) {
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = lower(head[at + i]) == name[i];
        // strtoull skips the blank after the colon and stops at the first non-digit: " 12" and a
        // line break give 12, text without a number gives 0.
        if (same)
            return std::strtoull(std::string(head.substr(at + name.size(), 24)).c_str(), nullptr,
                                 10);
    }
    return 0;
}

}  // namespace

// One accepted connection, plain or TLS.
class LocalHttpServer::Link {
public:
    Link(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
    // SSL_free leaves a descriptor set with SSL_set_fd open, so the socket is closed here in both
    // modes.
    ~Link() {
        if (ssl_ != nullptr)
            SSL_free(ssl_);
        ::close(fd_);
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    int fd() const { return fd_; }
    // Bytes that OpenSSL has already decrypted no longer show up in a poll on the socket.
    bool buffered() const { return ssl_ != nullptr && SSL_pending(ssl_) > 0; }
    long read(char* into, std::size_t size) {
        if (ssl_ != nullptr)
            return SSL_read(ssl_, into, static_cast<int>(size));
        return ::recv(fd_, into, size, 0);
    }
    long write(std::string_view bytes) {
        if (ssl_ != nullptr)
            return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
        // MSG_NOSIGNAL turns a vanished client into an error return instead of SIGPIPE.
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // The end of a whole answer: TLS says so before the connection closes.
    void finish() {
        if (ssl_ != nullptr)
            SSL_shutdown(ssl_);
    }

private:
    int fd_;
    SSL* ssl_;
};

HttpAnswer ok_answer(std::string body) {
    HttpAnswer answer;
    answer.body = std::move(body);
    return answer;
}

LocalHttpServer::LocalHttpServer() {
    listen_on_loopback();
}

LocalHttpServer::LocalHttpServer(const TlsIdentity& identity) {
    // A client that goes away mid-answer must not end the test process through SSL_write.
    std::signal(SIGPIPE, SIG_IGN);
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr)
        throw std::runtime_error("LocalHttpServer: no TLS context");
    tls_context_ = context;
    if (SSL_CTX_use_certificate_chain_file(context, identity.certificate_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, identity.key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
        // The destructor does not run for a constructor that throws, so the context is freed here.
        SSL_CTX_free(context);
        throw std::runtime_error("LocalHttpServer: cannot load " + identity.certificate_file);
    }
    listen_on_loopback();
}

void LocalHttpServer::listen_on_loopback() {
    if (::pipe(stop_pipe_) != 0)
        throw std::runtime_error("LocalHttpServer: pipe failed");
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        throw std::runtime_error("LocalHttpServer: socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname reads it back below.
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0)
        throw std::runtime_error("LocalHttpServer: cannot listen on 127.0.0.1");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, because run uses the listener and the stop pipe at once, and port_ no longer
    // changes from here on.
    thread_ = std::thread([this] { run(); });
}

LocalHttpServer::~LocalHttpServer() {
    // The order matters: wake the thread, join it, and only then close the descriptors it may
    // still be polling.
    const char stop = 's';
    (void)!::write(stop_pipe_[1], &stop, 1);
    if (thread_.joinable())
        thread_.join();
    close_fd(listener_);
    close_fd(stop_pipe_[0]);
    close_fd(stop_pipe_[1]);
    if (tls_context_ != nullptr)
        SSL_CTX_free(static_cast<SSL_CTX*>(tls_context_));
}

std::string LocalHttpServer::url(std::string_view path) const {
    return std::string(tls_context_ != nullptr ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LocalHttpServer::answer(HttpAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
}

std::vector<std::string> LocalHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> LocalHttpServer::request_bodies() const {
    std::lock_guard lock(mutex_);
    return bodies_;
}

std::size_t LocalHttpServer::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

std::size_t LocalHttpServer::body_bytes_sent() const {
    std::lock_guard lock(mutex_);
    return body_bytes_;
}

// Counts all connections since the start, including failed handshakes. Returns false when the
// deadline passes first.
bool LocalHttpServer::wait_for_served(std::size_t count, std::chrono::seconds deadline) {
    std::unique_lock lock(mutex_);
    return served_changed_.wait_for(lock, deadline, [&] { return served_ >= count; });
}

bool LocalHttpServer::pause(std::chrono::milliseconds duration) {
    // Polling the stop pipe alone makes a sleep that can be cut short: a timeout gives 0, a stop
    // gives 1.
    pollfd stop{stop_pipe_[0], POLLIN, 0};
    return ::poll(&stop, 1, static_cast<int>(duration.count())) > 0;
}

bool LocalHttpServer::send_all(Link& link, std::string_view bytes) {
    while (!bytes.empty()) {
        pollfd fds[2] = {{link.fd(), POLLOUT, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0)
            return false;
        const long sent = link.write(bytes);
        if (sent <= 0)
            return false;
        // One write may take only part of the bytes, so the rest goes round again.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool LocalHttpServer::receive(Link& link, std::string& into, std::chrono::milliseconds quiet) {
    char buffer[4096];
    // Polling while decrypted bytes wait could sleep although there is data to return.
    if (!link.buffered()) {
        pollfd fds[2] = {{link.fd(), POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        // A negative quiet means no limit, which poll expects as -1.
        const int timeout = quiet.count() < 0 ? -1 : static_cast<int>(quiet.count());
        if (::poll(fds, 2, timeout) <= 0 || (fds[1].revents & POLLIN) != 0)
            return false;
    }
    const long got = link.read(buffer, sizeof buffer);
    if (got <= 0)
        return false;
    into.append(buffer, static_cast<std::size_t>(got));
    return true;
}

void LocalHttpServer::run() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0)
            return;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        {
            std::lock_guard lock(mutex_);
            // Counted before the handshake, so a client that refuses the certificate raises
            // connections() but leaves no request.
            ++connections_;
        }
        // A client that stops talking mid-record cannot hold a blocking TLS read for ever.
        timeval guard{10, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
        ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &guard, sizeof guard);
        SSL* ssl = nullptr;
        if (tls_context_ != nullptr) {
            ssl = SSL_new(static_cast<SSL_CTX*>(tls_context_));
            if (ssl != nullptr && (SSL_set_fd(ssl, connection) != 1 || SSL_accept(ssl) != 1)) {
                SSL_free(ssl);
                ssl = nullptr;
            }
            ERR_clear_error();
        }
        if (tls_context_ == nullptr || ssl != nullptr) {
            // The Link closes the socket at the end of this block, before served_ goes up, so
            // wait_for_served returns only after the counted connections are closed.
            Link link(connection, ssl);
            serve(link);
        } else {
            ::close(connection);
        }
        {
            std::lock_guard lock(mutex_);
            ++served_;
        }
        served_changed_.notify_all();
    }
}

void LocalHttpServer::serve(Link& link) {
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kLongestHead) {
        // A client that falls silent or leaves before its head is complete is not recorded and
        // uses up no answer.
        if (!receive(link, head, kQuietRequest))
            return;
    }
    std::string body;
    if (const auto end = head.find("\r\n\r\n"); end != std::string::npos) {
        // The last read may have run past the blank line; those bytes are the start of the body
        // and are copied before the head is cut.
        body = head.substr(end + 4);
        head.resize(end + 4);
    }
    const std::size_t announced = content_length_of(head);
    while (body.size() < announced) {
        // A body that ends early is still recorded and answered.
        if (!receive(link, body, kQuietRequest))
            break;
    }
    HttpAnswer answer;
    {
        // One lock covers both records, so a request and its body share an index. The answer is
        // copied out so that the lock is free during slow sending. With A and B queued, three
        // requests get A, B and B.
        std::lock_guard lock(mutex_);
        requests_.push_back(head);
        bodies_.push_back(std::move(body));
        if (!answers_.empty()) {
            last_ = std::move(answers_.front());
            answers_.pop_front();
        }
        if (last_)
            answer = *last_;
        else {
            answer.status = 404;
            answer.reason = "Not Found";
        }
    }
    if (answer.close_without_answer)
        return;
    if (answer.before_headers.count() > 0 && pause(answer.before_headers))
        return;
    std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + answer.reason + "\r\n";
    for (const auto& header : answer.headers)
        out += header + "\r\n";
    if (answer.content_length && !answer.endless_body)
        out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (!send_all(link, out))
        return;

    // Counts each piece as it is sent, so a test can watch progress while the answer is still
    // running.
    auto count = [&](std::size_t bytes) {
        std::lock_guard lock(mutex_);
        body_bytes_ += bytes;
    };
    // Single bytes allow a pause after each one and a stall at an exact count: with stall_after 4,
    // a 10-byte body stops after 4.
    const bool bytewise = answer.between_body_bytes.count() > 0 || answer.stall_after;
    std::size_t sent = 0;
    // An endless body starts over while sent keeps counting, so a stall can fall in a later round.
    // The check for an empty body prevents a loop that sends nothing and never sees the stop.
    do {
        for (std::size_t at = 0; at < answer.body.size();) {
            if (answer.stall_after && sent >= *answer.stall_after) {
                // Hold the connection until the client gives up or the server stops.
                std::string ignored;
                while (receive(link, ignored, std::chrono::milliseconds(-1)))
                    ignored.clear();
                return;
            }
            const std::size_t take = bytewise ? 1 : answer.body.size() - at;
            if (!send_all(link, std::string_view(answer.body).substr(at, take)))
                return;
            at += take;
            sent += take;
            count(take);
            if (answer.between_body_bytes.count() > 0 && pause(answer.between_body_bytes))
                return;
        }
    } while (answer.endless_body && !answer.body.empty());
    // Reached only by complete answers; the early returns skip the TLS closing notice.
    link.finish();
}

}  // namespace corvane::test

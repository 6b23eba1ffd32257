#include "support/local_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace corvane::test {
namespace {

constexpr std::size_t kLongestHead = 64 * 1024;

void close_fd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

}  // namespace

HttpAnswer ok_answer(std::string body) {
    HttpAnswer answer;
    answer.body = std::move(body);
    return answer;
}

LocalHttpServer::LocalHttpServer() {
    if (::pipe(stop_pipe_) != 0)
        throw std::runtime_error("LocalHttpServer: pipe failed");
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        throw std::runtime_error("LocalHttpServer: socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0)
        throw std::runtime_error("LocalHttpServer: cannot listen on 127.0.0.1");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
}

LocalHttpServer::~LocalHttpServer() {
    const char stop = 's';
    (void)!::write(stop_pipe_[1], &stop, 1);
    if (thread_.joinable())
        thread_.join();
    close_fd(listener_);
    close_fd(stop_pipe_[0]);
    close_fd(stop_pipe_[1]);
}

std::string LocalHttpServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LocalHttpServer::answer(HttpAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
}

std::vector<std::string> LocalHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t LocalHttpServer::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

std::size_t LocalHttpServer::body_bytes_sent() const {
    std::lock_guard lock(mutex_);
    return body_bytes_;
}

bool LocalHttpServer::wait_for_served(std::size_t count, std::chrono::seconds deadline) {
    std::unique_lock lock(mutex_);
    return served_changed_.wait_for(lock, deadline, [&] { return served_ >= count; });
}

bool LocalHttpServer::pause(std::chrono::milliseconds duration) {
    pollfd stop{stop_pipe_[0], POLLIN, 0};
    return ::poll(&stop, 1, static_cast<int>(duration.count())) > 0;
}

bool LocalHttpServer::send_all(int connection, std::string_view bytes) {
    while (!bytes.empty()) {
        pollfd fds[2] = {{connection, POLLOUT, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0)
            return false;
        const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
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
            ++connections_;
        }
        serve(connection);
        ::close(connection);
        {
            std::lock_guard lock(mutex_);
            ++served_;
        }
        served_changed_.notify_all();
    }
}

void LocalHttpServer::serve(int connection) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kLongestHead) {
        pollfd fds[2] = {{connection, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, 10000) <= 0 || (fds[1].revents & POLLIN) != 0)
            return;
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0)
            return;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    HttpAnswer answer;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(head);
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
    if (!send_all(connection, out))
        return;

    auto count = [&](std::size_t bytes) {
        std::lock_guard lock(mutex_);
        body_bytes_ += bytes;
    };
    const bool bytewise = answer.between_body_bytes.count() > 0 || answer.stall_after;
    std::size_t sent = 0;
    do {
        for (std::size_t at = 0; at < answer.body.size();) {
            if (answer.stall_after && sent >= *answer.stall_after) {
                // Hold the connection until the client gives up or the server stops.
                pollfd fds[2] = {{connection, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
                while (::poll(fds, 2, -1) > 0 && (fds[1].revents & POLLIN) == 0 &&
                       ::recv(connection, buffer, sizeof buffer, 0) > 0) {
                }
                return;
            }
            const std::size_t take = bytewise ? 1 : answer.body.size() - at;
            if (!send_all(connection, std::string_view(answer.body).substr(at, take)))
                return;
            at += take;
            sent += take;
            count(take);
            if (answer.between_body_bytes.count() > 0 && pause(answer.between_body_bytes))
                return;
        }
    } while (answer.endless_body && !answer.body.empty());
}

}  // namespace corvane::test

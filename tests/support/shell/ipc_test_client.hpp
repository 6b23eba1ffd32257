#pragma once
// A raw C++ peer of the page bridge: plain HTTP requests written byte for byte, and a synchronous
// Beast WebSocket client that speaks the bridge's frames.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>

#include "common/result.hpp"

namespace corvane::shell_test {

// Sends `request` as it stands and returns everything up to the end of the response head ("" when
// the server closed without answering).
std::string raw_http_exchange(std::uint16_t port, const std::string& request);

struct UpgradeRequest {
    std::string host = "";  // "" → "127.0.0.1:{port}", "-" → no Host
    std::optional<std::string> origin = std::string("corvane://localhost");
    std::vector<std::string> protocols = {};  // empty → corvane.v1 and the secret; {"-"}: none
    std::string target = "/ipc";
};

// The upgrade request text for `port` and `secret`.
std::string upgrade_request_text(std::uint16_t port, const std::string& secret,
                                 const UpgradeRequest& request = {});

struct ClientMessage {
    bool binary = false;
    std::string data;
};

class IpcTestClient {
public:
    // Connects and upgrades with the right Host, Origin and protocols.
    static common::Result<std::unique_ptr<IpcTestClient>> connect(std::uint16_t port,
                                                                  const std::string& secret);

    void send_text(const std::string& text);
    void send_binary(const std::string& bytes);
    // The next message; nothing when the connection closed.
    std::optional<ClientMessage> read();
    // {"id":id,"invoke":command,"args":args}; returns the id.
    std::uint64_t invoke(const std::string& command, const std::string& args_json = "{}");
    std::uint64_t listen(const std::string& event, bool listen = true);
    // Reads until the reply with this id, keeping other messages for later reads.
    std::optional<std::string> reply(std::uint64_t id);
    // The close code the server sent, once read() returned nothing.
    int close_code() const;
    const std::string& negotiated_protocol() const { return protocol_; }

private:
    IpcTestClient();
    boost::asio::io_context io_;
    boost::beast::websocket::stream<boost::beast::tcp_stream> socket_;
    std::vector<ClientMessage> held_;
    std::uint64_t next_id_ = 1;
    std::string protocol_;
};

// A page on a plain socket: frames written and read by hand, so that one thread writes while
// another reads (the Beast client above does one thing at a time).
class RawPage {
public:
    // Connects and upgrades; upgraded() says whether the server granted it.
    RawPage(std::uint16_t port, const std::string& secret);
    bool upgraded() const { return upgraded_; }
    // One masked text frame (the mask all zeros, so the payload goes as it is).
    bool send_text(std::string_view payload);
    // The next frame's payload; none once the server closed.
    std::optional<std::string> read_text();

private:
    bool write_all(std::string_view bytes);
    bool read_exact(void* into, std::size_t size);

    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    bool upgraded_ = false;
};

// The peak resident size (VmHWM) of a process, in bytes; 0 when it cannot be read.
std::uint64_t peak_resident_bytes(int pid);
// Lets the process's VmHWM start again from its current resident size.
void reset_peak_resident(int pid);

}  // namespace corvane::shell_test

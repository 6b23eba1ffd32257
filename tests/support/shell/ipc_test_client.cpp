/*
 * Talks to the bridge on the loopback address at three levels: a plain HTTP exchange, a Beast
 * websocket client and a page that builds its websocket frames by hand on a bare socket. The
 * websocket client numbers its requests and matches replies by that id, keeping whatever else
 * arrives in held_ for later reads. RawPage upgrades with the text from upgrade_request_text, then
 * sends and receives through its two exact-length helpers. Calls block the calling thread until
 * the data or an error arrives. The last two functions measure a process's peak memory through
 * /proc.
 */
#include "support/shell/ipc_test_client.hpp"

#include <sys/socket.h>

#include <fstream>

#include <fmt/format.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>

namespace corvane::shell_test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

tcp::endpoint loopback(std::uint16_t port) {
    return {asio::ip::make_address_v4("127.0.0.1"), port};
}

// Looks only at the very start of the text: {"id":12,... gives 12, because the parse stops at the
// comma. Text that begins otherwise gives 0, so 0 stands for "no id".
std::uint64_t reply_id(const std::string& text) {
    constexpr std::string_view prefix = "{\"id\":";
    if (!std::string_view(text).starts_with(prefix))
        return 0;
    return std::strtoull(text.c_str() + prefix.size(), nullptr, 10);
}

}  // namespace

// Gives the response head with its closing blank line, or an empty string when the connection
// fails. If the peer closes before the blank line, what had arrived is returned.
std::string raw_http_exchange(std::uint16_t port, const std::string& request) {
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code error;
    socket.connect(loopback(port), error);
    if (error)
        return "";
    asio::write(socket, asio::buffer(request), error);
    asio::streambuf buffer;
    asio::read_until(socket, buffer, "\r\n\r\n", error);
    std::string head(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data()));
    // read_until may take in bytes beyond the delimiter, so the start of a body is cut off here.
    return head.substr(
        0, head.find("\r\n\r\n") == std::string::npos ? head.size() : head.find("\r\n\r\n") + 4);
}

// An empty host or protocol list means the valid default, while "-" leaves that header out. An
// origin is sent only when one is given.
std::string upgrade_request_text(std::uint16_t port, const std::string& secret,
                                 const UpgradeRequest& request) {
    std::string text = fmt::format("GET {} HTTP/1.1\r\n", request.target);
    if (request.host != "-")
        text += fmt::format("Host: {}\r\n", request.host.empty() ? fmt::format("127.0.0.1:{}", port)
                                                                 : request.host);
    text += "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n";
    text += "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    if (request.origin)
        text += fmt::format("Origin: {}\r\n", *request.origin);
    std::vector<std::string> protocols = request.protocols;
    if (protocols.empty())
        protocols = {"corvane.v1", "corvane.secret." + secret};
    if (protocols != std::vector<std::string>{"-"})
        text += fmt::format("Sec-WebSocket-Protocol: {}\r\n", fmt::join(protocols, ", "));
    text += "\r\n";
    return text;
}

IpcTestClient::IpcTestClient() : socket_(io_) {}

common::Result<std::unique_ptr<IpcTestClient>> IpcTestClient::connect(std::uint16_t port,
                                                                      const std::string& secret) {
    std::unique_ptr<IpcTestClient> client(new IpcTestClient());
    try {
        beast::get_lowest_layer(client->socket_).connect(loopback(port));
        // The decorator edits the upgrade request as the handshake builds it, so it has to be set
        // before that call.
        client->socket_.set_option(beast::websocket::stream_base::decorator(
            [secret](beast::websocket::request_type& request) {
                request.set(beast::http::field::origin, "corvane://localhost");
                request.set(beast::http::field::sec_websocket_protocol,
                            "corvane.v1, corvane.secret." + secret);
            }));
        // Raises the message limit to 2 GiB; the 64-bit operand keeps the shift from overflowing
        // an int.
        client->socket_.read_message_max(std::uint64_t{1} << 31);
        beast::websocket::response_type response;
        client->socket_.handshake(response, fmt::format("127.0.0.1:{}", port), "/ipc");
        client->protocol_ = std::string(response[beast::http::field::sec_websocket_protocol]);
    } catch (const std::exception& error) {
        return common::fail(error.what());
    }
    return client;
}

void IpcTestClient::send_text(const std::string& text) {
    socket_.text(true);
    socket_.write(asio::buffer(text));
}

void IpcTestClient::send_binary(const std::string& bytes) {
    socket_.binary(true);
    socket_.write(asio::buffer(bytes));
}

// Held messages come first, oldest first, so those that reply() passed over are not lost. Nothing
// is returned once the read fails, a closed connection included.
std::optional<ClientMessage> IpcTestClient::read() {
    if (!held_.empty()) {
        ClientMessage message = std::move(held_.front());
        held_.erase(held_.begin());
        return message;
    }
    beast::flat_buffer buffer;
    boost::system::error_code error;
    socket_.read(buffer, error);
    if (error)
        return std::nullopt;
    return ClientMessage{socket_.got_binary(), beast::buffers_to_string(buffer.data())};
}

// The arguments are inserted as they stand and must already be JSON text; the command is not
// escaped. The returned id is what reply() takes.
std::uint64_t IpcTestClient::invoke(const std::string& command, const std::string& args_json) {
    std::uint64_t id = next_id_++;
    send_text(fmt::format(R"({{"id":{},"invoke":"{}","args":{}}})", id, command, args_json));
    return id;
}

std::uint64_t IpcTestClient::listen(const std::string& event, bool listen) {
    std::uint64_t id = next_id_++;
    send_text(fmt::format(R"({{"id":{},"{}":"{}"}})", id, listen ? "listen" : "unlisten", event));
    return id;
}

// Replies may be collected in any order. If the replies to 4 and 5 arrive in that order, reply(5)
// reads and holds the first, and reply(4) then finds it without touching the socket. Without a
// matching reply it blocks until the connection ends.
std::optional<std::string> IpcTestClient::reply(std::uint64_t id) {
    for (std::size_t i = 0; i < held_.size(); ++i) {
        if (!held_[i].binary && reply_id(held_[i].data) == id) {
            std::string text = std::move(held_[i].data);
            held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(i));
            return text;
        }
    }
    for (;;) {
        beast::flat_buffer buffer;
        boost::system::error_code error;
        socket_.read(buffer, error);
        if (error)
            return std::nullopt;
        ClientMessage message{socket_.got_binary(), beast::buffers_to_string(buffer.data())};
        if (!message.binary && reply_id(message.data) == id)
            return message.data;
        held_.push_back(std::move(message));
    }
}

// The reason is filled in when a read meets the peer's close frame, so read until nothing is
// returned first.
int IpcTestClient::close_code() const {
    return static_cast<int>(socket_.reason().code);
}

RawPage::RawPage(std::uint16_t port, const std::string& secret) : socket_(io_) {
    boost::system::error_code error;
    socket_.connect(loopback(port), error);
    if (error)
        return;
    asio::write(socket_, asio::buffer(upgrade_request_text(port, secret)), error);
    std::string head;
    char byte = 0;
    // Reads byte by byte so that frames sent right behind the head stay in the socket for
    // read_text().
    while (!error && !head.ends_with("\r\n\r\n") && read_exact(&byte, 1))
        head += byte;
    upgraded_ = head.starts_with("HTTP/1.1 101");
}

bool RawPage::send_text(std::string_view payload) {
    std::string header = "\x81";
    if (payload.size() < 126) {
        // The high bit marks the frame as masked, as the protocol demands of a client; a payload
        // of 5 bytes gives 0x85.
        header += static_cast<char>(0x80 | payload.size());
    } else {
        header += static_cast<char>(0x80 | 127);
        // The length goes out with its highest byte first: 70000 is 0x11170 and ends in the bytes
        // 01 11 70.
        for (int shift = 56; shift >= 0; shift -= 8)
            header += static_cast<char>((payload.size() >> shift) & 0xFF);
    }
    header.append(4, '\0');
    return write_all(header) && write_all(payload);
}

std::optional<std::string> RawPage::read_text() {
    unsigned char head[2];
    if (!read_exact(head, 2))
        return std::nullopt;
    // The low seven bits hold the size itself up to 125; 126 announces a two-byte size and 127 an
    // eight-byte one. With 126, the bytes 01 00 mean 256.
    std::uint64_t size = head[1] & 0x7F;
    if (size >= 126) {
        unsigned char extended[8];
        const std::size_t bytes = size == 126 ? 2 : 8;
        if (!read_exact(extended, bytes))
            return std::nullopt;
        size = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            size = (size << 8) | extended[i];
    }
    std::string payload(size, '\0');
    // A close frame (opcode 8) counts as the end, and its payload is consumed before that is
    // decided.
    if (!read_exact(payload.data(), size) || (head[0] & 0x0F) == 0x8)
        return std::nullopt;
    return payload;
}

bool RawPage::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a broken
        // connection into an error return instead of a SIGPIPE that would end the test process.
        const ssize_t n = ::send(socket_.native_handle(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool RawPage::read_exact(void* into, std::size_t size) {
    auto* at = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t n = ::recv(socket_.native_handle(), at, size, 0);
        // Zero means the peer has closed, so a partly filled buffer is reported as failure.
        if (n <= 0)
            return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The kernel gives the figure in kB: a line with 2048 kB returns 2097152. The result is 0 if the
// file cannot be read or has no such line.
std::uint64_t peak_resident_bytes(int pid) {
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:"))
            return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// Writing 5 sets the peak back to the current resident size, so call this before the work to be
// measured and peak_resident_bytes() after it.
void reset_peak_resident(int pid) {
    std::ofstream(fmt::format("/proc/{}/clear_refs", pid)) << "5";
}

}  // namespace corvane::shell_test

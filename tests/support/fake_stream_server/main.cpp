// fake_stream_server: the screen-stream server of the simulated device. fake_adb becomes it (by
// exec) when the client starts the server through app_process; see README.md.
//
//   fake_stream_server SCENARIO PORT
//
// It listens on 127.0.0.1:PORT, closes the first `close_first` connections at once, gives the
// next one the dummy byte and then the `video` file's bytes (paced by pts or in a burst, `loop`
// times), and takes the one after that as the control socket. It exits when the client closes the
// video socket, after the video with `after` "close", or when killed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "scenario.hpp"
#include "scenario_error.hpp"

namespace {

using fake_adb::StreamScenario;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "fake stream server: %s\n", what.c_str());
    std::_Exit(3);
}

std::int64_t ns_of(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void write_all_fd(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            std::_Exit(0);  // the reader is gone: so is the client
        done += static_cast<std::size_t>(wrote);
    }
}

// false when the client has gone.
bool send_all(int socket, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t sent = ::send(socket, data + done, size - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

void append_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::uint64_t read_be(const std::string& bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

void write_be(std::string& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        bytes[at + width - 1 - i] = static_cast<char>(value >> (8 * i));
}

struct Packet {
    std::string header;  // 12 bytes
    std::string payload;
    bool config = false;
    std::uint64_t pts = 0;
};

// The video file: the codec header, packets, and any bytes that make no whole packet (sent as
// they stand, so a test can announce sizes no server would).
struct Video {
    std::string codec_header;
    std::vector<Packet> packets;
    std::string tail;
};

Video read_video(const std::optional<std::filesystem::path>& file) {
    Video video;
    if (!file)
        return video;
    std::ifstream in(*file, std::ios::binary);
    if (!in)
        die("cannot read " + file->string());
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12) {
        video.tail = bytes;
        return video;
    }
    video.codec_header = bytes.substr(0, 12);
    std::size_t at = 12;
    while (bytes.size() - at >= 12) {
        const std::uint64_t size = read_be(bytes, at + 8, 4);
        if (size == 0 || size > bytes.size() - at - 12)
            break;
        Packet packet;
        packet.header = bytes.substr(at, 12);
        packet.payload = bytes.substr(at + 12, size);
        const std::uint64_t flags = read_be(bytes, at, 8);
        packet.config = (flags >> 63) != 0;
        packet.pts = flags & ((std::uint64_t{1} << 62) - 1);
        video.packets.push_back(std::move(packet));
        at += 12 + size;
    }
    video.tail = bytes.substr(at);
    return video;
}

int listen_on(std::uint16_t port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0)
        die("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno));
    return listener;
}

int accept_one(int listener) {
    while (true) {
        const int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket >= 0)
            return socket;
        if (errno != EINTR)
            die(std::string("accept failed: ") + std::strerror(errno));
    }
}

// The control socket: the device's messages out, then every byte in kept with its arrival.
void serve_control(int socket, const StreamScenario& stream, const std::string& scenario) {
    if (!stream.device_messages.empty())
        send_all(socket, stream.device_messages.data(), stream.device_messages.size());
    char buffer[4096];
    while (true) {
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        append_file(scenario + ".control", std::string(buffer, static_cast<std::size_t>(got)));
        append_file(
            scenario + ".control.log",
            nlohmann::json{{"size", got}, {"real_ns", ns_of(CLOCK_REALTIME)}}.dump() + "\n");
    }
}

// Waits until the client closes the video socket (anything it sends is read and dropped).
void hold_until_closed(int socket) {
    char buffer[256];
    while (true) {
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
    }
}

void send_video(int socket, const Video& video, const StreamScenario& stream,
                const std::string& scenario) {
    if (!send_all(socket, video.codec_header.data(), video.codec_header.size()))
        std::_Exit(0);
    // A loop carries the clock on: each round's times follow the last round's.
    std::uint64_t last_pts = 0;
    std::uint64_t step = 0;
    for (const auto& packet : video.packets) {
        if (!packet.config && packet.pts > last_pts) {
            step = packet.pts - last_pts;
            last_pts = packet.pts;
        }
    }
    const std::uint64_t round_length = last_pts + step;
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::uint64_t> first_pts;
    std::uint64_t sequence = 0;
    for (long long round = 0; round < stream.loop; ++round) {
        for (const auto& packet : video.packets) {
            std::string header = packet.header;
            std::uint64_t pts = packet.pts;
            if (!packet.config) {
                pts += static_cast<std::uint64_t>(round) * round_length;
                const std::uint64_t flags = read_be(header, 0, 8) & ~((std::uint64_t{1} << 62) - 1);
                write_be(header, 0, flags | pts, 8);
                if (stream.pace_pts) {
                    if (!first_pts)
                        first_pts = pts;
                    std::this_thread::sleep_until(start +
                                                  std::chrono::microseconds(pts - *first_pts));
                }
            }
            // Recorded before the write: a client that has read the last packet may stop the
            // server before a record made after the write reached the file.
            sequence += 1;
            append_file(scenario + ".sent", nlohmann::json{{"seq", sequence},
                                                           {"pts", pts},
                                                           {"size", packet.payload.size()},
                                                           {"mono_ns", ns_of(CLOCK_MONOTONIC)},
                                                           {"real_ns", ns_of(CLOCK_REALTIME)}}
                                                    .dump() +
                                                "\n");
            if (!send_all(socket, header.data(), header.size()) ||
                !send_all(socket, packet.payload.data(), packet.payload.size()))
                std::_Exit(0);
        }
    }
    if (!video.tail.empty() && !send_all(socket, video.tail.data(), video.tail.size()))
        std::_Exit(0);
}

int run(const std::string& scenario_path, std::uint16_t port) {
    StreamScenario stream;
    try {
        auto scenario = fake_adb::load_scenario(scenario_path);
        if (!scenario.device || !scenario.device->stream)
            die("the scenario has no device.stream");
        stream = *scenario.device->stream;
    } catch (const fake_adb::ScenarioError& error) {
        die(std::string("bad scenario: ") + error.what());
    }
    const Video video = read_video(stream.video);

    std::this_thread::sleep_for(std::chrono::milliseconds(stream.start_delay_ms));
    const int listener = listen_on(port);
    for (long long i = 0; i < stream.close_first; ++i)
        ::close(accept_one(listener));
    const char dummy = static_cast<char>(stream.dummy_byte);
    // Something other than the server on the port: every connection gets the wrong byte.
    while (stream.dummy_byte != 0) {
        const int socket = accept_one(listener);
        send_all(socket, &dummy, 1);
        ::close(socket);
    }
    const int video_socket = accept_one(listener);
    // Closed before the dummy byte, so no control connection can be waiting in its backlog.
    if (stream.close_listener)
        ::close(listener);
    if (!send_all(video_socket, &dummy, 1))
        return 0;

    std::optional<std::thread> control;
    if (!stream.close_listener) {
        const int control_socket = accept_one(listener);
        control.emplace([control_socket, &stream, scenario_path] {
            serve_control(control_socket, stream, scenario_path);
        });
        control->detach();
    }

    for (const auto& line : stream.log)
        write_all_fd(line.to_stderr ? 2 : 1, line.bytes);

    send_video(video_socket, video, stream, scenario_path);
    if (!stream.close_after)
        hold_until_closed(video_socket);
    ::close(video_socket);
    // The control thread may still read; the process ends with it.
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        die("usage: fake_stream_server SCENARIO PORT");
    const long port = std::strtol(argv[2], nullptr, 10);
    if (port <= 0 || port > 65535)
        die(std::string("bad port ") + argv[2]);
    return run(argv[1], static_cast<std::uint16_t>(port));
}

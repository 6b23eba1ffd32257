#pragma once
// A session's video thread: it reads the server's codec header and packets from the video socket,
// keeps the status current, sends the page its events and framed packets within the delivery
// window, and ends the session's video (server killed, forward removed, last event, last status).

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/clock.hpp"
#include "platform/shell_channels.hpp"
#include "process/unique_fd.hpp"
#include "scrcpy/stream_state.hpp"

namespace corvane::scrcpy {

struct VideoThreadArgs {
    process::UniqueFd socket;  // the video socket, with its read time-out set
    std::shared_ptr<ScreenStreamState> state;
    std::shared_ptr<platform::MessageChannel> channel;
    std::shared_ptr<std::atomic<bool>> stop;
    // Set by the start once the session is stored; nothing is read before.
    std::shared_ptr<std::atomic<bool>> ready;
    std::shared_ptr<ServerHolder> server;
    std::string serial;
    std::uint16_t port = 0;
    common::MonoTime started;  // both sockets connected
    SharedVideoFlow flow;
};

// Waits for `ready` (or `stop`: then only closes the socket), then runs video_reader_loop.
void video_thread_main(VideoThreadArgs args);
void video_reader_loop(VideoThreadArgs& args);

// The page's acknowledgement of `sequence` of stream `stream_id`, for the stored session.
void release_video_window(ScreenStreamState& state, std::uint32_t stream_id,
                          std::uint64_t sequence);

// The last status of the session on `port` (another port: a newer session, left alone).
void finish_stream_status(ScreenStreamState& state, std::uint16_t port, std::uint64_t bytes_read,
                          std::uint64_t frames, const std::optional<std::string>& error);

}  // namespace corvane::scrcpy

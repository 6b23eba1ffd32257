/*
 * Carries one session's video from the wait for `ready` to the last status. The codec header is
 * read first, under a deadline; then read_packets repeats header, payload, window decision, send
 * and statistics for each packet. The way a stream ended comes back as a return value, a text for
 * an error and nothing for a stop, and video_reader_loop turns it into the closing steps. The
 * status and the delivery window each have their own lock, and where both are held the status lock
 * is taken first.
 */
#include "scrcpy/video_thread.hpp"

#include <chrono>
#include <vector>

#include "adb/input_coordinator.hpp"
#include "common/log.hpp"
#include "scrcpy/h264_sps.hpp"
#include "scrcpy/log_target.hpp"
#include "scrcpy/server_tunnel.hpp"
#include "scrcpy/stream_sockets.hpp"
#include "scrcpy/video_flow.hpp"

namespace corvane::scrcpy {

namespace {

constexpr std::string_view flow_lock_failed = "Video flow lock failed";

// Runs `update` on the status while the lock is held, and not at all when locking fails, so a
// caller must not count on it having run.
template <class Update>
void update_status(ScreenStreamState& state, Update&& update) {
    auto held = state.status_lock().lock();
    if (held)
        update(held.value()->status);
}

// The device side goes first, so the page hears of the end only once it is over.
void end_device_side(VideoThreadArgs& args) {
    kill_server_process(*args.server);
    remove_stream_forward(args.serial, args.port, args.state->timings());
}

void end_with_error(VideoThreadArgs& args, const std::string& message, std::uint64_t bytes_read,
                    std::uint64_t frames) {
    end_device_side(args);
    emit_stream_event(*args.channel, StreamError{message});
    finish_stream_status(*args.state, args.port, bytes_read, frames, message);
    // A touch held when the device went away would otherwise lock the automations out until
    // the user stops the viewer.
    adb::clear_manual_gesture();
}

// Running totals beside their values at the last published statistics. They belong to the reading
// thread alone, so no lock guards them.
struct Counters {
    std::uint64_t bytes_read = 0;
    std::uint64_t frames = 0;
    common::MonoTime stats_at;
    // The value of bytes_read when statistics last went out: 12 then and 250012 half a second
    // later make 500000 bytes per second.
    std::uint64_t stats_bytes_read = 0;
    std::uint64_t stats_dropped = 0;
    bool seen_media = false;
    bool h264 = false;
    PictureSize size;  // the picture's size as last announced
};

// A new configuration of an H.264 stream (the device turned, the encoder restarted) may bring a
// new picture size, which the status then reports.
void follow_picture_size(VideoThreadArgs& args, Counters& counters, PacketBuffer& packet) {
    // The payload is parsed as H.264, so for another codec the size from the codec header stands.
    if (!counters.h264)
        return;
    const auto size = h264_picture_size(packet.payload());
    // The known size starts as the codec header's, so a first configuration that agrees with it
    // touches neither status nor log.
    if (!size || *size == counters.size)
        return;
    counters.size = *size;
    update_status(*args.state, [&](StreamStatus& status) {
        status.video_width = size->width;
        status.video_height = size->height;
    });
    common::logger(log_target)->info("scrcpy video size is now {}x{}", size->width, size->height);
}

// At most one a statistics interval, but at once when frames were dropped since the last: a stream
// that goes quiet (a still screen) brings no later packet to carry them.
void publish_statistics(VideoThreadArgs& args, Counters& counters) {
    auto& clock = args.state->clock();
    const auto now = clock.now_mono();
    std::uint64_t dropped = 0;
    // The flow lock is let go at the end of this `if`, before update_status takes the status lock.
    // Holding it longer would reverse the order used in release_video_window and could deadlock.
    if (auto flow = args.flow->lock())
        dropped = flow.value()->dropped_frames;
    // Both conditions must hold to stay silent. Say the interval is 1000 ms and 300 ms have
    // passed: a packet with no new drop returns here, one that raised the count from 4 to 5 goes
    // on.
    if (now - counters.stats_at < args.state->timings().statistics &&
        dropped == counters.stats_dropped)
        return;
    const double seconds = std::chrono::duration<double>(now - counters.stats_at).count();
    const std::uint64_t rate =
        bytes_per_second(counters.bytes_read, counters.stats_bytes_read, seconds);
    update_status(*args.state, [&](StreamStatus& status) {
        status.bytes_read = counters.bytes_read;
        status.frames = counters.frames;
        status.bytes_per_second = rate;
    });
    update_status(*args.state, [&](StreamStatus& status) { status.dropped_frames = dropped; });
    emit_stream_event(*args.channel,
                      StreamStats{counters.bytes_read, counters.frames, rate, dropped});
    // The baselines move only when something was published, so packets that returned early above
    // still count in the next rate.
    counters.stats_at = now;
    counters.stats_bytes_read = counters.bytes_read;
    counters.stats_dropped = dropped;
}

// The packets until the stream ends; the error that ended it, none for an end by stop.
std::optional<std::string> read_packets(VideoThreadArgs& args, Counters& counters) {
    const auto log = common::logger(log_target);
    const int socket = args.socket.get();
    const auto& stop = *args.stop;
    // A closed socket counts as a stop only when the flag is set too. The same end without the
    // flag, or another kind of read failure, is reported as an error.
    const auto ended_by_stop = [&](const ReadError& error) {
        return error.kind == ReadError::Kind::end && stop.load();
    };
    while (true) {
        if (stop.load())
            return std::nullopt;
        std::array<std::uint8_t, packet_header_size> header_bytes{};
        if (auto read = read_exact_until_stopped(socket, header_bytes, stop); !read) {
            if (ended_by_stop(read.error()))
                return std::nullopt;
            return "scrcpy video header read failed: " + read.error().text;
        }
        const PacketHeader header = parse_packet_header(header_bytes);
        // Checked before the allocation below, so that no announced size above 32 MiB reaches
        // PacketBuffer. Only this size tells where the next header begins, so a bad one ends the
        // stream instead of being skipped.
        if (!valid_packet_size(header.size))
            return "Invalid scrcpy packet size: " + std::to_string(header.size);
        PacketBuffer packet(header.size);
        if (auto read = read_exact_until_stopped(socket, packet.payload(), stop); !read) {
            if (ended_by_stop(read.error()))
                return std::nullopt;
            return "scrcpy video packet read failed: " + read.error().text;
        }
        // Header and payload both count: a payload of 1000 bytes adds 1012.
        counters.bytes_read += packet_header_size + header.size;

        // Has to come before the packet is moved into decide_video_packet, because it reads the
        // payload.
        if (header.config)
            follow_picture_size(args, counters, packet);
        if (!header.config) {
            // Counts each media packet read, including one that decide_video_packet then drops.
            counters.frames += 1;
            // Runs once, at the first media packet; configurations before it do not set it off but
            // are in the byte count. A 30-byte configuration and a 1000-byte frame give 12 + 42 +
            // 1012 = 1066.
            if (!counters.seen_media) {
                counters.seen_media = true;
                const std::uint64_t elapsed =
                    common::age_ms(args.started, args.state->clock().now_mono());
                update_status(*args.state, [&](StreamStatus& status) {
                    status.running = true;
                    status.state = "streaming";
                    status.bytes_read = counters.bytes_read;
                    status.frames = 1;
                    status.first_frame_ms = elapsed;
                });
                emit_stream_event(*args.channel, StreamFirstFrame{counters.bytes_read, elapsed});
                log->info("scrcpy stream decoded first packet after {}ms", elapsed);
            }
        }
        std::vector<std::vector<std::uint8_t>> messages;
        {
            // Locked for the decision only. The sends run after the lock is released, so an
            // acknowledgement can shrink the window meanwhile instead of waiting for the channel.
            auto flow = args.flow->lock();
            if (!flow)
                return std::string(flow_lock_failed);
            messages = decide_video_packet(*flow.value(), header, std::move(packet));
        }
        // Sent in the order they were made: a stored configuration has to reach the page before
        // the key frame that needs it.
        for (const auto& message : messages) {
            if (!args.channel->send_binary(message))
                return std::string("scrcpy video channel closed");
        }
        publish_statistics(args, counters);
    }
}

}  // namespace

void video_thread_main(VideoThreadArgs args) {
    auto& clock = args.state->clock();
    // The flag is polled, so a stop during the wait is noticed after about one ready_poll. No
    // event is sent on that path and the status stays as it is.
    while (!args.ready->load()) {
        if (args.stop->load()) {
            args.socket.reset();
            return;
        }
        clock.sleep_for(args.state->timings().ready_poll);
    }
    video_reader_loop(args);
}

void video_reader_loop(VideoThreadArgs& args) {
    auto& state = *args.state;
    auto& clock = state.clock();
    emit_stream_event(*args.channel, StreamStarted{std::string(server_version), args.port, true});

    std::array<std::uint8_t, codec_header_size> codec_bytes{};
    // One point in time for the whole header, fixed before the read begins.
    const auto deadline = common::saturating_add(clock.now_mono(), state.timings().metadata);
    if (auto read =
            read_exact_with_deadline(args.socket.get(), codec_bytes, *args.stop, deadline, clock);
        !read) {
        if (read.error().kind == ReadError::Kind::end && args.stop->load())
            return;
        std::string message =
            read.error().kind == ReadError::Kind::timeout
                ? std::string(
                      "timed out waiting for scrcpy video metadata; Android server did "
                      "not write the codec header")
                : "scrcpy video codec metadata read failed: " + read.error().text;
        // Copied out under the lock, so the message can be built after the lock is released.
        std::optional<std::string> server_log;
        update_status(state, [&](StreamStatus& status) { server_log = status.last_server_log; });
        if (server_log && !server_log->empty())
            message += "; last server log: " + *server_log;
        // Both counts are zero because no complete codec header arrived; bytes of a partial one
        // are not reported.
        end_with_error(args, message, 0, 0);
        args.socket.reset();
        return;
    }
    const CodecHeader codec = parse_codec_header(codec_bytes);
    const std::string name(codec_name(codec.codec_id));
    update_status(state, [&](StreamStatus& status) {
        status.state = "waiting_first_frame";
        status.video_codec = name;
        status.video_width = codec.width;
        status.video_height = codec.height;
    });
    emit_stream_event(*args.channel, StreamVideoCodec{name, codec.width, codec.height});

    Counters counters;
    counters.h264 = name == "h264";
    counters.size = PictureSize{codec.width, codec.height};
    // The codec header's 12 bytes are in the total and also in the baseline, so the first rate
    // covers packets alone. The interval starts here as well, which keeps the wait for the header
    // out of it.
    counters.bytes_read = codec_header_size;
    counters.stats_at = clock.now_mono();
    counters.stats_bytes_read = codec_header_size;
    const std::optional<std::string> error = read_packets(args, counters);

    // Both branches close in the same order: device side, last event, last status, held gesture. A
    // new closing step belongs in both.
    if (error) {
        end_with_error(args, *error, counters.bytes_read, counters.frames);
    } else {
        end_device_side(args);
        emit_stream_event(*args.channel, StreamStopped{counters.bytes_read, counters.frames});
        finish_stream_status(state, args.port, counters.bytes_read, counters.frames, std::nullopt);
        adb::clear_manual_gesture();
    }
    args.socket.reset();
}

void release_video_window(ScreenStreamState& state, std::uint32_t stream_id,
                          std::uint64_t sequence) {
    auto held = state.status_lock().lock();
    if (!held || !held.value()->session)
        return;
    // This reference points into the stored session, so the status lock stays held until the
    // window is updated. Without a session or a flow the acknowledgement is ignored.
    const SharedVideoFlow& shared = held.value()->session->video_flow;
    if (!shared)
        return;
    auto flow = shared->lock();
    if (!flow)
        return;
    release_flow_window(*flow.value(), stream_id, sequence);
}

void finish_stream_status(ScreenStreamState& state, std::uint16_t port, std::uint64_t bytes_read,
                          std::uint64_t frames, const std::optional<std::string>& error) {
    auto held = state.status_lock().lock();
    if (!held)
        return;
    StreamStatus& status = held.value()->status;
    if (status.port != port)
        return;
    status.ok = !error.has_value();
    status.running = false;
    status.state = error ? "error" : "stopped";
    status.control_connected = false;
    // The final totals are written again because the last packets may have come after the last
    // published statistics.
    status.bytes_read = bytes_read;
    status.frames = frames;
    status.bytes_per_second = 0;
    // Empty after a stop, which also clears an error text left in the status.
    status.error = error;
    status.stopped_at_ms = unix_ms(state.clock().now_wall());
}

}  // namespace corvane::scrcpy

/*
 * Turns the stream's records into the JSON that the page reads. Status and quality become JSON
 * values for command answers, while events are written straight to compact text for the channel.
 * An event passes through stream_event_text, which takes its name from the variant's index and
 * lets EventWriter add the fields. The two status builders make fresh records and do not touch the
 * shared state, so they also work when its lock is broken.
 */
#include "scrcpy/stream_records.hpp"

#include <chrono>

#include "json/compact_text_builder.hpp"
#include "json/field_writers.hpp"
#include "scrcpy/log_target.hpp"

namespace corvane::scrcpy {

std::uint64_t unix_ms(common::WallTime time) {
    // The cast drops the fraction: 1234567 microseconds become 1234 ms.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    // A negative count cast to unsigned would wrap to a huge time far in the future.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

StreamStatus initial_stream_status(const common::Clock& clock) {
    StreamStatus status;
    status.version = std::string(server_version);
    status.stopped_at_ms = unix_ms(clock.now_wall());
    return status;
}

StreamStatus stream_lock_failed_status(const common::Clock& clock) {
    // Starts from the initial status, so version and stop time are filled in and only the failure
    // fields need setting.
    StreamStatus status = initial_stream_status(clock);
    status.ok = false;
    status.state = "error";
    status.error = std::string(stream_lock_failed_text);
    return status;
}

json::Value write_stream_config(const StreamConfig& config) {
    json::Value object = json::Value::object();
    json::write_json_field_u32(object, "maxSize", config.max_size);
    json::write_json_field_u32(object, "maxFps", config.max_fps);
    json::write_json_field_u32(object, "bitRateMbps", config.bit_rate_mbps);
    return object;
}

void ser_field_stream_config(json::Value& object, std::string_view key,
                             const StreamConfig& config) {
    json::write_json_field_value(object, key, write_stream_config(config));
}

// The quoted keys are what the page reads; renaming a member must leave them as they are.
json::Value write_stream_status(const StreamStatus& status) {
    json::Value object = json::Value::object();
    json::write_json_field_bool(object, "ok", status.ok);
    json::write_json_field_bool(object, "running", status.running);
    json::write_json_field_text(object, "state", status.state);
    json::write_json_field_text(object, "version", status.version);
    json::write_json_field_opt_u16(object, "port", status.port);
    json::write_json_field_bool(object, "controlConnected", status.control_connected);
    json::write_json_field_opt_text(object, "videoCodec", status.video_codec);
    json::write_json_field_opt_u32(object, "videoWidth", status.video_width);
    json::write_json_field_opt_u32(object, "videoHeight", status.video_height);
    json::write_json_field_u64(object, "bytesRead", status.bytes_read);
    json::write_json_field_u64(object, "frames", status.frames);
    json::write_json_field_u64(object, "bytesPerSecond", status.bytes_per_second);
    json::write_json_field_opt_u64(object, "firstFrameMs", status.first_frame_ms);
    json::write_json_field_opt_u64(object, "startedAtMs", status.started_at_ms);
    json::write_json_field_opt_u64(object, "stoppedAtMs", status.stopped_at_ms);
    json::write_json_field_opt_text(object, "error", status.error);
    json::write_json_field_opt_text(object, "lastServerLog", status.last_server_log);
    ser_field_stream_config(object, "requestedQuality", status.requested_quality);
    json::write_json_field_u64(object, "droppedFrames", status.dropped_frames);
    return object;
}

namespace {

// Visitor with one overload for each event type; a type added to the variant without one here does
// not compile. It holds the builder by reference and expects the "data" object to be open already.
struct EventWriter {
    json::CompactTextBuilder& out;

    void field(std::string_view key, std::uint64_t value) {
        out.key(key);
        out.write_u64(value);
    }
    // Pass a std::string or a string_view as the value. A bare literal would pick the bool
    // overload, because pointer to bool is a standard conversion and beats the one to string_view.
    void field(std::string_view key, std::string_view value) {
        out.key(key);
        out.write_text(value);
    }
    void field(std::string_view key, bool value) {
        out.key(key);
        out.write_bool(value);
    }

    // In these overloads the order of the calls is the order of the fields in the text sent.
    void operator()(const StreamStarting& e) {
        field("version", e.version);
        // Widened explicitly: a 16-bit value converts equally well to std::uint64_t and to bool,
        // so the call would otherwise be ambiguous.
        field("port", std::uint64_t{e.port});
    }
    void operator()(const StreamStarted& e) {
        field("version", e.version);
        field("port", std::uint64_t{e.port});
        field("control", e.control);
    }
    void operator()(const StreamVideoCodec& e) {
        field("codec", e.codec);
        field("width", std::uint64_t{e.width});
        field("height", std::uint64_t{e.height});
    }
    void operator()(const StreamFirstFrame& e) {
        field("bytesRead", e.bytes_read);
        field("elapsedMs", e.elapsed_ms);
    }
    void operator()(const StreamStats& e) {
        field("bytesRead", e.bytes_read);
        field("frames", e.frames);
        field("bytesPerSecond", e.bytes_per_second);
        field("droppedFrames", e.dropped_frames);
    }
    void operator()(const StreamError& e) { field("error", e.error); }
    void operator()(const StreamStopped& e) {
        field("bytesRead", e.bytes_read);
        field("frames", e.frames);
    }
};

// Indexed by the variant's position, so the names must stand in the order of the types in
// ScreenStreamEvent.
constexpr std::string_view event_names[] = {"starting", "started", "videoCodec", "firstFrame",
                                            "stats",    "error",   "stopped"};
// Compares the counts only. Swapping two types in the variant would still compile and send each
// under the other's name.
static_assert(std::size(event_names) == std::variant_size_v<ScreenStreamEvent>);

}  // namespace

std::string stream_event_text(const ScreenStreamEvent& event) {
    json::CompactTextBuilder out;
    out.begin_object();
    out.key("event");
    out.write_text(event_names[event.index()]);
    out.key("data");
    out.begin_object();
    // The alternative held picks the overload. A StreamStopped with 10 bytes and 2 frames gives
    // {"event":"stopped","data":{"bytesRead":10,"frames":2}}.
    std::visit(EventWriter{out}, event);
    out.end_object();
    out.end_object();
    // finish is called on an rvalue: the builder is used up and must not be written to afterwards.
    return std::move(out).finish();
}

void emit_stream_event(platform::MessageChannel& channel, const ScreenStreamEvent& event) {
    // The page may be gone; the stream goes on and the next status poll tells the rest.
    [[maybe_unused]] const auto sent = channel.send_json_text(stream_event_text(event));
}

}  // namespace corvane::scrcpy

/*
 * Turns touches and named keys into binary control messages and sends them over the running
 * session's control socket. An event looks up the connection under the status lock, lets go of
 * that lock, and hands the message to the input coordinator along with the connection as its
 * writer. If a send fails and has closed the connection, the status lock is taken again to record
 * that. A separate thread drains the receiving side of the socket until it is told to stop or the
 * socket ends.
 */
#include "scrcpy/manual_control.hpp"

#include <sys/socket.h>

#include <array>
#include <cerrno>

#include "adb/input_coordinator.hpp"
#include "common/log.hpp"
#include "common/unicode.hpp"
#include "scrcpy/log_target.hpp"
#include "scrcpy/stream_sockets.hpp"

namespace corvane::scrcpy {

namespace {

// Most significant byte first, as the messages need: 187 in 4 bytes is 00 00 00 bb. Bits above the
// given width are dropped.
void append_be(std::string& out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

struct KeyName {
    std::string_view name;
    std::uint32_t code;
};

// Names stand here without "KEYCODE_", which keycode_for_name strips before it searches.
// APP_SWITCH and RECENT are two names for one code.
constexpr std::array<KeyName, 20> key_table = {{
    {"HOME", 3},          {"BACK", 4},         {"DPAD_UP", 19},     {"DPAD_DOWN", 20},
    {"DPAD_LEFT", 21},    {"DPAD_RIGHT", 22},  {"DPAD_CENTER", 23}, {"VOLUME_UP", 24},
    {"VOLUME_DOWN", 25},  {"POWER", 26},       {"TAB", 61},         {"SPACE", 62},
    {"ENTER", 66},        {"DEL", 67},         {"MENU", 82},        {"ESCAPE", 111},
    {"VOLUME_MUTE", 164}, {"APP_SWITCH", 187}, {"RECENT", 187},     {"WAKEUP", 224},
}};

}  // namespace

// The mutex is held until the last byte is out, so the bytes of two messages can't mix. A short
// send just continues from where it stopped.
common::Result<void> ControlConnection::write_control_message(std::string_view message) {
    auto held = socket_.lock();
    if (!held)
        return common::fail("scrcpy control socket lock failed");
    process::UniqueFd& connection = *held.value();
    if (!connection.valid())
        return common::fail("scrcpy control socket is not connected");
    const int socket = connection.get();
    std::size_t written = 0;
    while (written < message.size()) {
        // MSG_NOSIGNAL makes a closed peer show up as an EPIPE error here instead of a SIGPIPE
        // that could end the process.
        const ssize_t sent =
            ::send(socket, message.data() + written, message.size() - written, MSG_NOSIGNAL);
        if (sent > 0) {
            written += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        // Kept before the calls below, which may change errno.
        const int error = sent == 0 ? EPIPE : errno;
        // With nothing written the server still stands at a message boundary, so the connection
        // stays open and a later message can be tried.
        if (written > 0) {
            // Shut down as well as closed: the control reader holds a duplicate of the socket.
            ::shutdown(socket, SHUT_RDWR);
            connection.reset();
            closed_.store(true);
            common::logger(log_target)
                ->warn(
                    "scrcpy control connection closed: a message was cut short after {} of {} "
                    "bytes ({})",
                    written, message.size(), system_error_text(error));
        }
        return common::fail("scrcpy control send failed: " + system_error_text(error));
    }
    return {};
}

std::optional<TouchAction> parse_touch_action(std::string_view text) {
    if (text == "down")
        return TouchAction::down;
    if (text == "move")
        return TouchAction::move;
    if (text == "up")
        return TouchAction::up;
    if (text == "cancel")
        return TouchAction::cancel;
    return std::nullopt;
}

std::string_view touch_action_name(TouchAction action) {
    switch (action) {
        case TouchAction::down:
            return "down";
        case TouchAction::move:
            return "move";
        case TouchAction::up:
            return "up";
        case TouchAction::cancel:
            return "cancel";
    }
    return "";
}

// The fields add up to 1 + 1 + 8 + 4 + 4 + 2 + 2 + 2 + 4 + 4 = 32 bytes. Their order and widths
// are the wire format, so a change to either shifts everything after it.
std::string touch_message(TouchAction action, std::int32_t x, std::int32_t y, std::uint16_t width,
                          std::uint16_t height) {
    // Android's motion-event actions, which differ from our order for move and up.
    std::uint8_t android_action = 0;
    switch (action) {
        case TouchAction::down:
            android_action = 0;
            break;
        case TouchAction::up:
            android_action = 1;
            break;
        case TouchAction::move:
            android_action = 2;
            break;
        case TouchAction::cancel:
            android_action = 3;
            break;
    }
    const bool pressed = action == TouchAction::down || action == TouchAction::move;
    const bool edge = action == TouchAction::down || action == TouchAction::up;
    std::string out;
    out.reserve(32);
    out.push_back(2);
    out.push_back(static_cast<char>(android_action));
    append_be(out, static_cast<std::uint64_t>(-2), 8);  // the primary pointer's id
    append_be(out, static_cast<std::uint32_t>(x), 4);
    append_be(out, static_cast<std::uint32_t>(y), 4);
    append_be(out, width, 2);
    append_be(out, height, 2);
    // Pressure is a 16-bit fraction, full while the finger is down and 0 for up and cancel.
    append_be(out, pressed ? 0xffff : 0, 2);
    // First the button that changes with this event, then the buttons still held: down sends 1 and
    // 1, move 0 and 1, up 1 and 0, cancel 0 and 0.
    append_be(out, edge ? 1 : 0, 4);
    append_be(out, pressed ? 1 : 0, 4);
    return out;
}

// Each message is 1 + 1 + 4 + 4 + 4 = 14 bytes, and the two differ only in the action byte, 0 for
// down and 1 for up.
std::pair<std::string, std::string> key_messages(std::uint32_t keycode) {
    const auto message = [keycode](std::uint8_t action) {
        std::string out;
        out.push_back(0);
        out.push_back(static_cast<char>(action));
        append_be(out, keycode, 4);
        append_be(out, 0, 4);  // repeat
        append_be(out, 0, 4);  // meta state
        return out;
    };
    return {message(0), message(1)};
}

// The match is case-sensitive: "KEYCODE_BACK" becomes "BACK" and gives 4, while "back" fails. A
// bare "KEYCODE_" is left as it is, and the error quotes the name as the caller gave it.
common::Result<std::uint32_t> keycode_for_name(std::string_view name) {
    constexpr std::string_view prefix = "KEYCODE_";
    std::string_view bare = name;
    if (bare.size() > prefix.size() && bare.starts_with(prefix))
        bare.remove_prefix(prefix.size());
    for (const auto& key : key_table) {
        if (key.name == bare)
            return key.code;
    }
    return common::fail("Unsupported keycode for scrcpy control: " + std::string(name));
}

// The status lock ends with this call, so a slow send doesn't hold it. The shared pointer keeps
// the connection alive for the sender even if the session goes away meanwhile.
common::Result<std::shared_ptr<ControlConnection>> control_socket_for_device(
    ScreenStreamState& state, std::string_view device) {
    auto held = state.status_lock().lock();
    if (!held)
        return common::fail(std::string(stream_lock_failed_text));
    const auto& session = held.value()->session;
    if (!session || !session->control)
        return common::fail("scrcpy control socket is not connected");
    if (common::trim_white_space(session->serial) != common::trim_white_space(device))
        return common::fail(
            "The screen stream belongs to a different device. Reopen the viewer for the selected "
            "device.");
    return session->control;
}

namespace {

// The failure of a send, after the stream status learnt of a connection closed by it.
common::Unexpected<std::string> note_failed_send(ScreenStreamState& state,
                                                 const ControlConnection& control,
                                                 std::string error) {
    // A send that failed before its first byte leaves the connection open, and then the status
    // stays as it was.
    if (control.closed()) {
        auto held = state.status_lock().lock();
        // The stream may have been restarted since the send began, so the status changes only if
        // the session still has this very connection. If the lock fails, the send's own error is
        // still returned.
        if (held && held.value()->session && held.value()->session->control.get() == &control) {
            StreamStatus& status = held.value()->status;
            status.control_connected = false;
            status.error = std::string(control_closed_text);
        }
    }
    return common::fail(std::move(error));
}

}  // namespace

common::Result<json::Value> send_touch_event(ScreenStreamState& state, std::string_view device,
                                             TouchAction action, std::int32_t x, std::int32_t y,
                                             std::uint16_t width, std::uint16_t height,
                                             bool dry_run) {
    json::Value reply = {{"action", touch_action_name(action)},
                         {"native", true},
                         {"ok", true},
                         {"x", json::json_signed(x)},
                         {"y", json::json_signed(y)}};
    // A dry run answers before the session is looked up, so it succeeds with no stream running.
    if (dry_run) {
        reply["dry_run"] = true;
        return reply;
    }
    auto control = control_socket_for_device(state, device);
    if (!control)
        return common::fail(control.error());
    // True while the finger stays on the screen after this event, so a move counts as well as a
    // down.
    const bool held = action == TouchAction::down || action == TouchAction::move;
    if (auto sent =
            adb::send_manual_control(**control, touch_message(action, x, y, width, height), held);
        !sent)
        return note_failed_send(state, **control, sent.error());
    return reply;
}

common::Result<json::Value> send_key_event(ScreenStreamState& state, std::string_view device,
                                           std::string_view keycode, bool dry_run) {
    // The name is resolved ahead of the dry-run answer, so an unknown key fails there too.
    const auto code = keycode_for_name(keycode);
    if (!code)
        return common::fail(code.error());
    json::Value reply = {{"keycode", keycode}, {"native", true}, {"ok", true}};
    if (dry_run) {
        reply["dry_run"] = true;
        return reply;
    }
    auto control = control_socket_for_device(state, device);
    if (!control)
        return common::fail(control.error());
    const auto [down, up] = key_messages(*code);
    // Down and up go to the coordinator in one call, not as two separate sends.
    if (auto sent = adb::send_manual_control_pair(**control, down, up, std::nullopt); !sent)
        return note_failed_send(state, **control, sent.error());
    return reply;
}

void control_reader_loop(process::UniqueFd socket, const std::atomic<bool>& stop) {
    std::array<char, 1024> buffer{};
    while (!stop.load()) {
        const ssize_t got = ::recv(socket.get(), buffer.data(), buffer.size(), 0);
        if (got > 0)
            continue;
        if (got == 0)
            return;
        // A receive time-out lands here as EAGAIN and only leads back to the stop test. Without a
        // time-out, a blocked read would notice the flag only after data arrives or the socket
        // ends.
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            continue;
        common::logger(log_target)
            ->debug("scrcpy control socket read stopped: {}", system_error_text(errno));
        return;
    }
}

common::Result<std::thread> spawn_control_reader(process::UniqueFd socket,
                                                 std::shared_ptr<std::atomic<bool>> stop,
                                                 const common::ThreadStarter& start_thread) {
    // Held through a shared pointer so that the lambda can be copied. The loop moves the
    // descriptor out, so the lambda must run only once; its share of the stop flag keeps the flag
    // alive while the loop reads it.
    auto fd = std::make_shared<process::UniqueFd>(std::move(socket));
    return start_thread(
        [fd, stop = std::move(stop)] { control_reader_loop(std::move(*fd), *stop); });
}

}  // namespace corvane::scrcpy

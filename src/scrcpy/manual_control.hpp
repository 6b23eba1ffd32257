#pragma once
// Touches and keys from the window, written as control messages to the running session's control
// socket under the input coordinator (so the automations see them), never as adb input; and the
// reader that drains what the server sends back on that socket.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "adb/control_writer.hpp"
#include "common/poison_mutex.hpp"
#include "common/result.hpp"
#include "common/thread_starter.hpp"
#include "json/value.hpp"
#include "process/unique_fd.hpp"
#include "scrcpy/stream_state.hpp"

namespace corvane::scrcpy {

// The control connection, written under its own mutex (the input coordinator's lock is taken
// before it), one whole message at a time.
class ControlConnection final : public adb::ControlWriter {
public:
    explicit ControlConnection(process::UniqueFd socket) : socket_(std::move(socket)) {}

    // Every byte of the message, or "scrcpy control send failed: {error}"; a poisoned mutex:
    // "scrcpy control socket lock failed". A message cut short (the write time-out after part of
    // it went out) would shift every later message on the server's side, so the connection is
    // then shut down and closed, and every later write fails with "scrcpy control socket is not
    // connected".
    common::Result<void> write_control_message(std::string_view message) override;
    // True once a message was cut short and the connection closed.
    bool closed() const { return closed_.load(); }

    common::PoisonMutex<process::UniqueFd>& mutex() { return socket_; }

private:
    common::PoisonMutex<process::UniqueFd> socket_;
    std::atomic<bool> closed_{false};
};

// The stream status's error once the control connection was closed after a message cut short.
inline constexpr std::string_view control_closed_text =
    "The control connection was closed after a touch or key was cut short; restart the screen "
    "stream to control the device";

enum class TouchAction { down, move, up, cancel };

// Exactly "down", "move", "up" or "cancel".
std::optional<TouchAction> parse_touch_action(std::string_view text);
std::string_view touch_action_name(TouchAction action);

// The 32-byte inject-touch message: the primary pointer at (x, y) of a frame of width × height.
std::string touch_message(TouchAction action, std::int32_t x, std::int32_t y, std::uint16_t width,
                          std::uint16_t height);
// The 14-byte inject-keycode messages: key down, then key up.
std::pair<std::string, std::string> key_messages(std::uint32_t keycode);

// The Android key code of a name of the table, with or without "KEYCODE_"; else
// "Unsupported keycode for scrcpy control: {name}".
common::Result<std::uint32_t> keycode_for_name(std::string_view name);

// The running session's control writer when it was started for `device` (both trimmed).
common::Result<std::shared_ptr<ControlConnection>> control_socket_for_device(
    ScreenStreamState& state, std::string_view device);

// The replies of the two events (keys ascending), or the failure text.
common::Result<json::Value> send_touch_event(ScreenStreamState& state, std::string_view device,
                                             TouchAction action, std::int32_t x, std::int32_t y,
                                             std::uint16_t width, std::uint16_t height,
                                             bool dry_run);
common::Result<json::Value> send_key_event(ScreenStreamState& state, std::string_view device,
                                           std::string_view keycode, bool dry_run);

// Reads and drops what the server writes on the control socket until `stop` is set or the
// socket ends or fails.
void control_reader_loop(process::UniqueFd socket, const std::atomic<bool>& stop);
common::Result<std::thread> spawn_control_reader(process::UniqueFd socket,
                                                 std::shared_ptr<std::atomic<bool>> stop,
                                                 const common::ThreadStarter& start_thread);

}  // namespace corvane::scrcpy

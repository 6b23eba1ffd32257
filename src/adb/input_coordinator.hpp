#pragma once
// The input coordinator: every input to the device passes it. It keeps the input epoch, which
// moves on with every input sent (so a frame taken before an input is known to be stale), and the
// flag of a touch held on the live stream, during which automated and command input is refused.
// "shell input" commands run while it is held, so inputs reach the device one at a time.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adb/control_writer.hpp"
#include "adb/input_action.hpp"
#include "adb/run_adb.hpp"
#include "common/clock.hpp"
#include "common/poison_mutex.hpp"
#include "common/result.hpp"
#include "json/value.hpp"

namespace corvane::adb {

// The epoch that stands for none: the coordinator is unusable or a manual gesture is active.
inline constexpr std::uint64_t no_input_epoch = std::numeric_limits<std::uint64_t>::max();

struct InputState {
    std::uint64_t input_epoch = 0;
    bool manual_gesture_active = false;
};

// One step of the epoch, taken with the coordinator held; it stays at the largest value once there.
void advance_input_epoch(InputState& state);

// A frame or a browser reading: when it was taken and the epoch it was stamped with.
struct Observation {
    common::MonoTime taken_at;
    std::uint64_t epoch = 0;
};

class InputCoordinator {
public:
    // The epoch, or no_input_epoch while poisoned or while a manual gesture is active.
    std::uint64_t current_input_epoch();

    // Taken at or before `now`, younger than 2 s (whole seconds elapsed at most 1) and stamped
    // with the current epoch. An observation stamped none is never current: it would otherwise
    // match whenever a manual gesture is active.
    bool observation_is_current(const Observation& observation, common::MonoTime now);
    // Judged at the clock's instant.
    bool observation_is_current(const Observation& observation, const common::Clock& clock);

    // An automation's tap or swipe for the frame of `expected_epoch`. Refused when any input was
    // sent since or a manual gesture is active; then checked, and in a dry run only described.
    // Otherwise the epoch moves on and "shell input ..." runs while the coordinator is held.
    json::Value execute_gesture(std::string_view serial, std::uint64_t expected_epoch,
                                const InputAction& action, bool dry_run);

    // run_adb, with the commands that change the device put under the coordinator: "shell input"
    // runs while it is held; "shell monkey", "shell am start", "shell am force-stop" and "reboot"
    // move the epoch on and run after it is released; anything else runs without it.
    AdbOutput run_adb_locked(std::string_view serial, std::vector<std::string> args,
                             std::uint64_t seconds);
    AdbOutput run_adb_locked(std::string_view serial, std::vector<std::string> args,
                             common::Duration limit);

    // One live-stream control message. gesture_state true: a touch is held (down, move); false:
    // the touch ended (up, cancel), cleared only when the write worked; none: not a touch (a key).
    common::Result<void> send_manual_control(ControlWriter& writer, std::string_view message,
                                             std::optional<bool> gesture_state);
    // Two messages for one epoch step (a key's down and up); the second only after the first.
    common::Result<void> send_manual_control_pair(ControlWriter& writer, std::string_view first,
                                                  std::string_view second,
                                                  std::optional<bool> gesture_state);

    // When the live stream stops: a held touch is over.
    void clear_manual_gesture();

    common::PoisonMutex<InputState>& mutex() { return state_; }

private:
    common::Result<void> send_manual(ControlWriter& writer,
                                     const std::vector<std::string_view>& messages,
                                     std::optional<bool> gesture_state);

    common::PoisonMutex<InputState> state_;
};

// The process's coordinator.
InputCoordinator& input_coordinator();

// The process coordinator's operations.
std::uint64_t current_input_epoch();
bool observation_is_current(const Observation& observation, const common::Clock& clock);
json::Value execute_gesture(std::string_view serial, std::uint64_t expected_epoch,
                            const InputAction& action, bool dry_run);
AdbOutput run_adb_locked(std::string_view serial, std::vector<std::string> args,
                         std::uint64_t seconds);
AdbOutput run_adb_locked(std::string_view serial, std::vector<std::string> args,
                         common::Duration limit);
common::Result<void> send_manual_control(ControlWriter& writer, std::string_view message,
                                         std::optional<bool> gesture_state);
common::Result<void> send_manual_control_pair(ControlWriter& writer, std::string_view first,
                                              std::string_view second,
                                              std::optional<bool> gesture_state);
void clear_manual_gesture();

namespace testing {
// A fresh process coordinator (epoch 0, no gesture, not poisoned). Not for use while another
// thread uses the coordinator.
void reset_input_coordinator();
// Sets the process coordinator's epoch.
void set_input_epoch(std::uint64_t epoch);
}  // namespace testing

}  // namespace corvane::adb

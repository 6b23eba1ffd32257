/*
 * Serialises input to the device around one locked state: an epoch counter and a manual gesture
 * flag. Automated gestures compare their expected epoch, advance it and run adb under a single
 * lock, so no other input can slip in between. Other adb commands are classified by their leading
 * words, which decides whether they hold the lock, take it briefly or skip it. Live-stream
 * messages advance the same epoch and set or clear the flag. The free functions at the end forward
 * to one process-wide coordinator.
 */
#include "adb/input_coordinator.hpp"

#include <array>
#include <chrono>
#include <memory>

namespace corvane::adb {

namespace {

constexpr const char* unavailable = "Input coordinator unavailable";
// The longest swipe that valid accepts is 2000 ms, so it fits within this limit.
constexpr std::uint64_t gesture_seconds = 5;

enum class InputKind { none, held, released };

// Matched on the leading arguments exactly as given.
InputKind classify(const std::vector<std::string>& args) {
    // The size is compared first, which keeps args[i] in range for a short list.
    const auto begins_with = [&](std::initializer_list<const char*> prefix) {
        if (args.size() < prefix.size())
            return false;
        std::size_t i = 0;
        for (const char* word : prefix) {
            if (args[i++] != word)
                return false;
        }
        return true;
    };
    if (begins_with({"shell", "input"}))
        return InputKind::held;
    // Words are compared one by one: {"shell", "am", "start", "-n"} matches, but {"shell", "am
    // start"} does not and would be classified as none.
    if (begins_with({"shell", "monkey"}) || begins_with({"shell", "am", "start"}) ||
        begins_with({"shell", "am", "force-stop"}) || begins_with({"reboot"})) {
        return InputKind::released;
    }
    return InputKind::none;
}

// Rejects negative coordinates, and swipes outside 50 to 2000 ms with both ends allowed. There is
// no upper bound on coordinates, since the screen size is not known here.
bool valid(const InputAction& action) {
    if (const auto* tap = std::get_if<Tap>(&action))
        return tap->x >= 0 && tap->y >= 0;
    const auto& s = std::get<Swipe>(action);
    return s.x1 >= 0 && s.y1 >= 0 && s.x2 >= 0 && s.y2 >= 0 && s.duration_ms >= 50 &&
           s.duration_ms <= 2000;
}

// Leaves out "shell input", so a dry run can report this list as it stands; the real run adds the
// prefix.
std::vector<std::string> input_args(const InputAction& action) {
    if (const auto* tap = std::get_if<Tap>(&action))
        return {"tap", std::to_string(tap->x), std::to_string(tap->y)};
    const auto& s = std::get<Swipe>(action);
    return {"swipe",
            std::to_string(s.x1),
            std::to_string(s.y1),
            std::to_string(s.x2),
            std::to_string(s.y2),
            std::to_string(s.duration_ms)};
}

// Gives a refusal the form of a failed command, so callers handle both the same way.
AdbOutput refusal(const char* text) {
    return AdbOutput{"", text, false};
}

}  // namespace

// Stopping at the largest value prevents a wrap to 0, after which old epochs could match again.
void advance_input_epoch(InputState& state) {
    if (state.input_epoch != no_input_epoch)
        ++state.input_epoch;
}

std::uint64_t InputCoordinator::current_input_epoch() {
    auto guard = state_.lock();
    // Reporting no epoch during a touch makes every observation count as stale until the touch
    // ends.
    if (!guard || (*guard)->manual_gesture_active)
        return no_input_epoch;
    return (*guard)->input_epoch;
}

bool InputCoordinator::observation_is_current(const Observation& observation,
                                              const common::Clock& clock) {
    const auto age = clock.now_mono() - observation.taken_at;
    // An instant after now is never fresh (a negative age would round to 0 s).
    if (age < common::Duration::zero())
        return false;
    // The cast drops fractions: an age of 1999 ms counts as 1 s and passes, while 2000 ms counts
    // as 2 s and fails.
    if (std::chrono::duration_cast<std::chrono::seconds>(age).count() > 1)
        return false;
    // The epoch is compared last because reading it takes the lock and may wait for a running
    // input command; a stale or unstamped observation is rejected without that wait.
    return observation.epoch != no_input_epoch && observation.epoch == current_input_epoch();
}

json::Value InputCoordinator::execute_gesture(std::string_view serial, std::uint64_t expected_epoch,
                                              const InputAction& action, bool dry_run) {
    auto guard = state_.lock();
    if (!guard)
        return json::Value{{"ok", false}, {"error", unavailable}};
    auto& state = **guard;
    // Checked under the lock that stays held until the command ends, so the epoch cannot move
    // between this comparison and the input.
    if (state.manual_gesture_active || state.input_epoch != expected_epoch) {
        return json::Value{{"ok", false},
                           {"error", "Screen changed after capture or a manual gesture is active"}};
    }
    if (!valid(action))
        return json::Value{{"ok", false}, {"error", "Invalid input coordinates or duration"}};
    auto args = input_args(action);
    // A dry run passes the same checks as a real one but returns before the advance, so it makes
    // no frame stale.
    if (dry_run)
        return json::Value{{"ok", true}, {"dry_run", true}, {"input", args}};

    // The advance stays whatever the command's outcome: the device may have seen the input.
    advance_input_epoch(state);
    args.insert(args.begin(), {"shell", "input"});
    // Uses run_adb directly because run_adb_locked would try to take the state again while this
    // guard still holds it.
    const auto out = run_adb(serial, std::move(args), gesture_seconds);
    // The epoch returned is the one after the advance: a gesture expected at 7 answers 8.
    return json::Value{{"ok", out.success},
                       {"error", out.success ? json::Value(nullptr) : json::Value(out.stderr)},
                       {"screen_epoch", state.input_epoch}};
}

AdbOutput InputCoordinator::run_adb_locked(std::string_view serial, std::vector<std::string> args,
                                           std::uint64_t seconds) {
    return run_adb_locked(serial, std::move(args), seconds_limit(seconds));
}

AdbOutput InputCoordinator::run_adb_locked(std::string_view serial, std::vector<std::string> args,
                                           common::Duration limit) {
    const auto kind = classify(args);
    // These commands do not touch the state, so a device listing still works during a manual
    // gesture or when the coordinator is unavailable.
    if (kind == InputKind::none)
        return run_adb(serial, std::move(args), limit);
    {
        auto guard = state_.lock();
        if (!guard)
            return refusal(unavailable);
        // Tested before the advance, so a refused command leaves the epoch as it was.
        if ((*guard)->manual_gesture_active)
            return refusal("Manual screen gesture is active");
        advance_input_epoch(**guard);
        // Returning from inside the block keeps the guard alive until adb has finished. For the
        // released kind the block ends first, and the lock is free while the command runs.
        if (kind == InputKind::held)
            return run_adb(serial, std::move(args), limit);
    }
    // App commands (monkey, am start, am force-stop, reboot) take long; they run without it.
    return run_adb(serial, std::move(args), limit);
}

// Unlike the adb paths, this one is not refused while a gesture is active, because the moves and
// the release of that gesture arrive here.
common::Result<void> InputCoordinator::send_manual(ControlWriter& writer,
                                                   const std::vector<std::string_view>& messages,
                                                   std::optional<bool> gesture_state) {
    auto guard = state_.lock();
    if (!guard)
        return common::fail(unavailable);
    auto& state = **guard;
    // Advances once per call, before any write, so a message that fails part-way still makes
    // earlier frames stale.
    advance_input_epoch(state);
    // An empty optional equals neither true nor false, so a key message leaves the flag alone. The
    // flag is raised before the write, so a failed touch message still blocks other input.
    if (gesture_state == true)
        state.manual_gesture_active = true;
    for (const auto message : messages) {
        // The first failure ends the call, which skips the rest of the messages and also the
        // clearing below. The touch then counts as held until a later end message succeeds or
        // clear_manual_gesture runs.
        auto written = writer.write_control_message(message);
        if (!written)
            return written;
    }
    if (gesture_state == false)
        state.manual_gesture_active = false;
    return {};
}

common::Result<void> InputCoordinator::send_manual_control(ControlWriter& writer,
                                                           std::string_view message,
                                                           std::optional<bool> gesture_state) {
    return send_manual(writer, {message}, gesture_state);
}

common::Result<void> InputCoordinator::send_manual_control_pair(ControlWriter& writer,
                                                                std::string_view first,
                                                                std::string_view second,
                                                                std::optional<bool> gesture_state) {
    return send_manual(writer, {first, second}, gesture_state);
}

void InputCoordinator::clear_manual_gesture() {
    auto guard = state_.lock();
    // Without a held touch nothing changes, so repeated calls do not make frames stale.
    if (!guard || !(*guard)->manual_gesture_active)
        return;
    advance_input_epoch(**guard);
    (*guard)->manual_gesture_active = false;
}

// Takes the instant from the caller instead of a clock and applies the same rules: 1.9 s old
// passes, 2.0 s old does not.
bool InputCoordinator::observation_is_current(const Observation& observation,
                                              common::MonoTime now) {
    // A negative age would truncate to 0 whole seconds and pass.
    if (observation.taken_at > now)
        return false;
    const auto whole_seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now - observation.taken_at);
    if (whole_seconds.count() > 1)
        return false;
    return observation.epoch != no_input_epoch && observation.epoch == current_input_epoch();
}

namespace {
// Returns the owning pointer by reference so that a test can replace the coordinator. The static
// is created on first use, and the language makes that initialisation thread-safe.
std::unique_ptr<InputCoordinator>& process_coordinator() {
    static std::unique_ptr<InputCoordinator> coordinator = std::make_unique<InputCoordinator>();
    return coordinator;
}
}  // namespace

// The reference is valid until reset_input_coordinator replaces the object, so it should not be
// kept across a reset.
InputCoordinator& input_coordinator() {
    return *process_coordinator();
}

std::uint64_t current_input_epoch() {
    return input_coordinator().current_input_epoch();
}
bool observation_is_current(const Observation& observation, const common::Clock& clock) {
    return input_coordinator().observation_is_current(observation, clock);
}
json::Value execute_gesture(std::string_view serial, std::uint64_t expected_epoch,
                            const InputAction& action, bool dry_run) {
    return input_coordinator().execute_gesture(serial, expected_epoch, action, dry_run);
}
AdbOutput run_adb_locked(std::string_view serial, std::vector<std::string> args,
                         std::uint64_t seconds) {
    return input_coordinator().run_adb_locked(serial, std::move(args), seconds);
}
AdbOutput run_adb_locked(std::string_view serial, std::vector<std::string> args,
                         common::Duration limit) {
    return input_coordinator().run_adb_locked(serial, std::move(args), limit);
}
common::Result<void> send_manual_control(ControlWriter& writer, std::string_view message,
                                         std::optional<bool> gesture_state) {
    return input_coordinator().send_manual_control(writer, message, gesture_state);
}
common::Result<void> send_manual_control_pair(ControlWriter& writer, std::string_view first,
                                              std::string_view second,
                                              std::optional<bool> gesture_state) {
    return input_coordinator().send_manual_control_pair(writer, first, second, gesture_state);
}
void clear_manual_gesture() {
    input_coordinator().clear_manual_gesture();
}

namespace testing {
// Assigning the new coordinator destroys the old one together with its mutex, so no guard on it
// may still be alive.
void reset_input_coordinator() {
    process_coordinator() = std::make_unique<InputCoordinator>();
}
void set_input_epoch(std::uint64_t epoch) {
    // When the lock cannot be had, the epoch is left unchanged and nothing is reported.
    if (auto guard = input_coordinator().mutex().lock())
        (*guard)->input_epoch = epoch;
}
}  // namespace testing

}  // namespace corvane::adb

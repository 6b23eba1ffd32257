/*
 * Records each gesture, answers it with the next scripted reply or a default, and moves the epoch
 * on after a live success. The expected epoch is recorded but not compared, so a refusal has to be
 * scripted.
 */
#include "support/automations/scripted_input_port.hpp"

#include <utility>

namespace corvane::test {

std::uint64_t ScriptedInputPort::current_input_epoch() {
    return epoch;
}

json::Value ScriptedInputPort::execute_gesture(std::string_view serial,
                                               std::uint64_t expected_epoch,
                                               const adb::InputAction& action, bool dry_run) {
    calls.push_back(PortCall{std::string(serial), expected_epoch, action, dry_run});
    if (log)
        log->push_back((dry_run ? "dry run " : "input ") + adb::input_action_text(action));
    json::Value answer;
    // Dry runs use up scripted replies too.
    if (!replies_.empty()) {
        answer = std::move(replies_.front());
        replies_.pop_front();
    } else if (dry_run) {
        answer = json::Value{{"dry_run", true}, {"ok", true}};
    } else {
        answer = json::Value{{"error", nullptr}, {"ok", true}};
    }
    const auto ok = answer.find("ok");
    // From epoch 4, a live ok moves to 5 and answers screen_epoch 5, replacing a scripted one.
    if (!dry_run && ok != answer.end() && ok->is_boolean() && ok->get<bool>()) {
        ++epoch;
        answer["screen_epoch"] = json::json_unsigned(epoch);
    }
    return answer;
}

}  // namespace corvane::test

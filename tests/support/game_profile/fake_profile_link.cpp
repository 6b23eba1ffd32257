/*
 * Answers device calls from scripted lists, through one State shared by the fake and the links it
 * hands out. Each linked function first passes through begin, which numbers and logs the call,
 * runs its action and may block at the latch; it then locks again and picks the answer by that
 * number. Answers scripted from an action or during a hold therefore still apply to the same call.
 * One mutex guards the whole State, and one condition variable serves both sides of the latch.
 */
#include "support/game_profile/fake_profile_link.hpp"

#include <algorithm>
#include <map>
#include <utility>

namespace corvane::test {

struct FakeProfileLink::State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Serial> resolve{Serial(std::string("SIM123"))};
    std::vector<Bytes> save{Bytes(common::fail("not scripted"))};
    std::vector<MaybeBytes> exported{MaybeBytes(common::fail("not scripted"))};
    std::vector<std::string> calls;
    std::map<std::string, int> counts;
    std::map<std::pair<std::string, int>, std::function<void()>> actions;
    std::optional<std::pair<std::string, int>> held;
    bool holding = false;
    bool released = false;

    // Logs the call; runs its action and waits at the latch (both without the mutex held).
    int begin(const std::string& operation, std::string_view argument) {
        std::function<void()> action;
        bool hold_here = false;
        int number = 0;
        {
            std::lock_guard lock(mutex);
            // A new map entry starts at 0, so the first call of an operation is number 1.
            number = ++counts[operation];
            calls.push_back(operation + "(" + std::string(argument) + ")");
            const auto found = actions.find({operation, number});
            if (found != actions.end())
                action = found->second;
            // An empty held compares unequal to every pair, so without hold() no call stops here.
            hold_here = held == std::pair<std::string, int>{operation, number};
        }
        if (action)
            action();
        if (hold_here) {
            std::unique_lock lock(mutex);
            holding = true;
            changed.notify_all();
            // The wait frees the mutex, so the test can still script answers or read the log
            // meanwhile. If release() came first, released is already true and the call passes
            // straight through.
            changed.wait(lock, [&] { return released; });
            holding = false;
        }
        return number;
    }

    template <class T>
    static T answer(const std::vector<T>& answers, int number) {
        // With two answers, calls 1, 2 and 3 take indexes 0, 1 and 1. The list must hold at least
        // one answer.
        return answers[std::min<std::size_t>(static_cast<std::size_t>(number - 1),
                                             answers.size() - 1)];
    }
};

FakeProfileLink::FakeProfileLink() : state_(std::make_shared<State>()) {}

void FakeProfileLink::script_resolve(std::vector<Serial> answers) {
    std::lock_guard lock(state_->mutex);
    state_->resolve = std::move(answers);
}

void FakeProfileLink::script_save(std::vector<Bytes> answers) {
    std::lock_guard lock(state_->mutex);
    state_->save = std::move(answers);
}

void FakeProfileLink::script_export(std::vector<MaybeBytes> answers) {
    std::lock_guard lock(state_->mutex);
    state_->exported = std::move(answers);
}

void FakeProfileLink::on_call(const std::string& operation, int call,
                              std::function<void()> action) {
    std::lock_guard lock(state_->mutex);
    state_->actions[{operation, call}] = std::move(action);
}

void FakeProfileLink::hold(const std::string& operation, int call) {
    std::lock_guard lock(state_->mutex);
    // There is one latch: a second hold replaces the first, and clearing released means each hold
    // needs its own release.
    state_->held = std::pair<std::string, int>{operation, call};
    state_->released = false;
}

bool FakeProfileLink::wait_held(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    // Returns false if the call has not reached the latch within the timeout.
    return state_->changed.wait_for(lock, timeout, [&] { return state_->holding; });
}

void FakeProfileLink::release() {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
}

std::vector<std::string> FakeProfileLink::calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
}

int FakeProfileLink::count(const std::string& operation) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->counts.find(operation);
    return found == state_->counts.end() ? 0 : found->second;
}

game_profile::ProfileDeviceLink FakeProfileLink::link() const {
    game_profile::ProfileDeviceLink link;
    const std::shared_ptr<State> state = state_;
    link.resolve = [state](std::string_view requested) {
        const int number = state->begin("resolve", requested);
        std::lock_guard lock(state->mutex);
        return State::answer(state->resolve, number);
    };
    link.pull_save = [state](std::string_view serial) {
        const int number = state->begin("pull_save", serial);
        std::lock_guard lock(state->mutex);
        return State::answer(state->save, number);
    };
    link.pull_export = [state](std::string_view serial) {
        const int number = state->begin("pull_export", serial);
        std::lock_guard lock(state->mutex);
        return State::answer(state->exported, number);
    };
    return link;
}

}  // namespace corvane::test

#pragma once
// A device link for the profile worker's tests: scripted answers per operation and call, a log of
// the calls, actions run at a chosen call (a reset inside resolve), and a latch that holds a
// chosen call until the test releases it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "game_profile/service.hpp"

namespace corvane::test {

class FakeProfileLink {
public:
    using Serial = common::Result<std::string>;
    using Bytes = common::Result<std::string>;
    using MaybeBytes = common::Result<std::optional<std::string>>;

    FakeProfileLink();

    // The answers of successive calls; the last one repeats. Unscripted: resolve gives "SIM123",
    // a pull fails with "not scripted".
    void script_resolve(std::vector<Serial> answers);
    void script_save(std::vector<Bytes> answers);
    void script_export(std::vector<MaybeBytes> answers);

    // Runs `action` when call number `call` (from 1) of the operation ("resolve", "pull_save",
    // "pull_export") begins, before it answers.
    void on_call(const std::string& operation, int call, std::function<void()> action);
    // Holds call number `call` of the operation until release(); wait_held() until it waits.
    void hold(const std::string& operation, int call);
    bool wait_held(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    void release();

    // "resolve(SIM123)", "pull_save(SIM123)", "pull_export(SIM123)" in call order.
    std::vector<std::string> calls() const;
    int count(const std::string& operation) const;

    // The link over this fake (which it keeps alive).
    game_profile::ProfileDeviceLink link() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace corvane::test

#pragma once
// The test dispatcher: every call it gets is recorded by name, and its bodies run on worker
// threads of their own (joined when it goes).
//   echo {…}                      → the arguments object itself
//   reject {message?}             → rejected with `message` ("rejected")
//   slow {ms, value?}             → `value` (null) after `ms` milliseconds
//   emit {count, event?}          → `count` × event ("engine-event") {"n": i}, then replies count
//   channel_burst {onEvent, count, binary_size?, until_closed?} (until_closed: stops at the first
//   failed send)
//                                 → replies {"count"} first, then on onEvent for i in 0..count-1:
//                                   every third (i % 3 == 2) binary: i as 4 bytes big-endian, then
//                                   binary_size (16) bytes of i & 0xFF; the others JSON {"seq": i}
//   drop_reply                    → the reply is dropped unanswered
//   drop_connection               → the drop hook runs (the server closes the page's connection)
//   block_ui {ms}                 → the block hook runs with ms, then replies null
//   any of the program's 48       → {"command": name}
// Any other name, and a name given to decline(), is not handled.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell_calls.hpp"
#include "platform/shell_events.hpp"

namespace corvane::shell_test {

class TestDispatcher : public platform::CommandDispatcher {
public:
    TestDispatcher();
    ~TestDispatcher() override;

    bool dispatch(platform::CommandCall call) override;

    void set_event_sink(std::shared_ptr<platform::AppEventSink> sink);
    void set_drop_hook(std::function<void()> drop);
    void set_block_hook(std::function<void(int ms)> block);
    // These names are left unhandled, as a back-end without them would (the shell: "not found").
    void decline(std::vector<std::string> names);

    // Names in the order they reached dispatch.
    std::vector<std::string> calls() const;
    // The thread names dispatch ran on, in order.
    std::vector<std::string> dispatch_threads() const;
    // The outcome of each channel send, false for a failed one.
    std::vector<bool> channel_send_results() const;

private:
    void on_worker(std::function<void()> body);

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<std::string> threads_;
    std::vector<bool> send_results_;
    std::vector<std::string> declined_;
    std::shared_ptr<platform::AppEventSink> sink_;
    std::function<void()> drop_;
    std::function<void(int)> block_;
    std::vector<std::thread> workers_;
};

}  // namespace corvane::shell_test

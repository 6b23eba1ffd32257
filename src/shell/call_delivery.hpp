#pragma once
// The one delivery thread "ipc-dispatch": every frame the pages send is parsed, checked against the
// context's permissions and handed to the dispatcher here, in arrival order, once calls are
// released. Never the socket thread and never the window's thread, so a slow inline command
// freezes neither. Idle, the thread first spins briefly for the next frame, then sleeps.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app_context/app_context.hpp"
#include "platform/shell_calls.hpp"

namespace corvane::shell {

class EventHub;
class PageConnection;

class CallDelivery {
public:
    CallDelivery(std::shared_ptr<const app_context::AppContext> context,
                 std::shared_ptr<platform::CommandDispatcher> dispatcher,
                 std::shared_ptr<EventHub> hub, bool released);
    ~CallDelivery();

    common::Result<void> start();
    void release();
    // Drops what waits and joins the thread (the call running now ends first).
    void stop();

    // `charge` counts the frame as a call in flight on its connection: it is dropped once the
    // frame was delivered, or for a call, with its reply.
    void push(std::shared_ptr<PageConnection> connection, std::string frame,
              std::shared_ptr<void> charge = nullptr);

private:
    struct Item {
        std::shared_ptr<PageConnection> connection;
        std::string frame;
        std::shared_ptr<void> charge;
    };

    void run();
    void deliver(Item item);

    std::shared_ptr<const app_context::AppContext> context_;
    std::shared_ptr<platform::CommandDispatcher> dispatcher_;
    std::shared_ptr<EventHub> hub_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Item> items_;
    bool released_;
    bool stopping_ = false;
    bool sleeping_ = false;  // waiting on `wake_`: a push must notify
    std::atomic<std::uint64_t> pushed_{0};
    std::thread thread_;
};

}  // namespace corvane::shell

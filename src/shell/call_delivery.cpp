#include "shell/call_delivery.hpp"

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "common/log.hpp"
#include "common/thread_name.hpp"
#include "shell/event_hub.hpp"
#include "shell/ipc_wire.hpp"
#include "shell/page_connection.hpp"

namespace corvane::shell {
namespace {

// How long the thread waits on the CPU for the next frame before it sleeps. A sleeping thread's
// wake-up costs a trip through the scheduler; a page's next call often follows the last reply
// within that time.
constexpr std::chrono::microseconds kSpinWindow{200};

void spin_until_pushed(const std::atomic<std::uint64_t>& pushed, std::uint64_t seen) {
    const auto until = std::chrono::steady_clock::now() + kSpinWindow;
    while (pushed.load(std::memory_order_acquire) == seen &&
           std::chrono::steady_clock::now() < until) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

// The page's window: the one window "main", with local content.
const app_context::Caller kPageCaller{"main", true};

// A reply goes back as one frame on the connection the call came on, if it is still open.
class ConnectionReply : public platform::ReplyTarget {
public:
    ConnectionReply(std::shared_ptr<EventHub> hub, std::weak_ptr<PageConnection> connection,
                    std::uint64_t id, std::shared_ptr<void> charge)
        : hub_(std::move(hub)),
          connection_(std::move(connection)),
          id_(id),
          charge_(std::move(charge)) {}

    void deliver(common::Result<nlohmann::json> reply) override {
        auto in_use = hub_->use();
        auto connection = in_use ? connection_.lock() : nullptr;
        // A closed connection's reply is not even made into its frame.
        if (!connection || !connection->is_open()) {
            charge_.reset();
            return;
        }
        connection->send_reply(std::make_shared<const std::string>(
            reply ? reply_value_frame(id_, *reply) : reply_error_frame(id_, reply.error())));
        // The reply now counts as queued toward the page rather than as the call.
        charge_.reset();
    }

private:
    std::shared_ptr<EventHub> hub_;
    std::weak_ptr<PageConnection> connection_;
    std::uint64_t id_;
    std::shared_ptr<void> charge_;  // the call is in flight until the last sender lets go
};

}  // namespace

CallDelivery::CallDelivery(std::shared_ptr<const app_context::AppContext> context,
                           std::shared_ptr<platform::CommandDispatcher> dispatcher,
                           std::shared_ptr<EventHub> hub, bool released)
    : context_(std::move(context)),
      dispatcher_(std::move(dispatcher)),
      hub_(std::move(hub)),
      released_(released) {}

CallDelivery::~CallDelivery() {
    stop();
}

common::Result<void> CallDelivery::start() {
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
        return common::fail(fmt::format("Cannot start the IPC delivery thread: {}", error.what()));
    }
    return {};
}

void CallDelivery::release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    wake_.notify_all();
}

void CallDelivery::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
    }
    if (thread_.joinable())
        thread_.join();
    std::deque<Item> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(items_);
    }
}

void CallDelivery::push(std::shared_ptr<PageConnection> connection, std::string frame,
                        std::shared_ptr<void> charge) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        items_.push_back(Item{std::move(connection), std::move(frame), std::move(charge)});
        pushed_.fetch_add(1, std::memory_order_release);
        wake = sleeping_;
    }
    // Outside the lock: woken, the thread would otherwise block at once on the lock still held.
    if (wake)
        wake_.notify_one();
}

void CallDelivery::run() {
    common::set_current_thread_name("ipc-dispatch");
    for (;;) {
        Item item;
        {
            std::unique_lock lock(mutex_);
            auto ready = [&] { return stopping_ || (released_ && !items_.empty()); };
            if (!ready()) {
                const std::uint64_t seen = pushed_.load(std::memory_order_relaxed);
                lock.unlock();
                spin_until_pushed(pushed_, seen);
                lock.lock();
                sleeping_ = true;
                wake_.wait(lock, ready);
                sleeping_ = false;
            }
            if (stopping_)
                return;
            item = std::move(items_.front());
            items_.pop_front();
        }
        deliver(std::move(item));
    }
}

void CallDelivery::deliver(Item item) {
    PageConnection& connection = *item.connection;
    if (!connection.is_open())
        return;
    auto parsed = parse_page_frame(item.frame);
    item.frame.clear();
    item.frame.shrink_to_fit();
    if (!parsed) {
        connection.close_for_policy();
        return;
    }
    const auto& table = context_->permissions;
    if (auto* listen = std::get_if<ListenFrame>(&*parsed)) {
        const std::string key = listen->listen ? "event:listen" : "event:unlisten";
        if (!app_context::is_allowed(table, key, kPageCaller)) {
            connection.send_text(std::make_shared<const std::string>(
                reply_error_frame(listen->id, fmt::format("Command {} not allowed by ACL", key))));
            return;
        }
        if (listen->listen)
            connection.add_listened(listen->event);
        else
            connection.remove_listened(listen->event);
        connection.send_text(
            std::make_shared<const std::string>(reply_value_frame(listen->id, nullptr)));
        return;
    }
    auto& invoke = std::get<InvokeFrame>(*parsed);
    if (!app_context::is_allowed(table, invoke.command, kPageCaller)) {
        connection.send_text(std::make_shared<const std::string>(reply_error_frame(
            invoke.id, fmt::format("Command {} not allowed by ACL", invoke.command))));
        return;
    }
    platform::ReplySender reply(
        invoke.command, std::make_shared<ConnectionReply>(hub_, item.connection->weak_from_this(),
                                                          invoke.id, std::move(item.charge)));
    if (!dispatcher_) {
        reply.reject(fmt::format("Command {} not found", invoke.command));
        return;
    }
    platform::CommandCall call{invoke.command, std::move(invoke.args), reply,
                               connection.channels()};
    bool handled = false;
    try {
        handled = dispatcher_->dispatch(std::move(call));
    } catch (const std::exception& error) {
        // The call then gets the no-reply rejection; what it carried is never logged.
        common::logger("app_lib::shell")
            ->error("The dispatcher failed on {}: {}", invoke.command, error.what());
        handled = true;
    }
    if (!handled && !reply.answered())
        reply.reject(fmt::format("Command {} not found", invoke.command));
}

}  // namespace corvane::shell

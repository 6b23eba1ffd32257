/*
 * Passes an event to the pages that listen to it and counts who may still be touching a
 * connection. The list holds weak pointers, so it keeps no page alive; emit() and connections()
 * turn them into strong ones under mutex_, and emit() sends only after that lock is released. A
 * separate lock, uses_mutex_, guards the count behind use() and end_uses().
 */
#include "shell/event_hub.hpp"

#include <algorithm>

#include "shell/ipc_wire.hpp"
#include "shell/page_connection.hpp"

namespace corvane::shell {

common::Result<void> EventHub::emit(std::string_view name, const nlohmann::json& payload) {
    // Taken before `listeners` exists, so the strong pointers are destroyed first and the use ends
    // last: end_uses() cannot return while this call still holds a page.
    auto in_use = use();
    if (stopped_.load() || !in_use)
        return common::fail("The shell has stopped");
    std::vector<std::shared_ptr<PageConnection>> listeners;
    {
        std::lock_guard lock(mutex_);
        const std::string key(name);
        for (const auto& weak : connections_)
            if (auto connection = weak.lock(); connection && connection->listens_to(key))
                listeners.push_back(std::move(connection));
    }
    if (listeners.empty())
        return {};
    auto frame = std::make_shared<const std::string>(event_frame(name, payload));
    for (const auto& connection : listeners)
        connection->send_text(frame);
    return {};
}

void EventHub::add(const std::shared_ptr<PageConnection>& connection) {
    std::lock_guard lock(mutex_);
    connections_.push_back(connection);
}

void EventHub::remove(const PageConnection* connection) {
    std::lock_guard lock(mutex_);
    // Entries whose connection is already gone are swept out along with the named one.
    std::erase_if(connections_, [&](const std::weak_ptr<PageConnection>& weak) {
        auto locked = weak.lock();
        return !locked || locked.get() == connection;
    });
}

std::vector<std::shared_ptr<PageConnection>> EventHub::connections() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<PageConnection>> out;
    for (const auto& weak : connections_)
        if (auto connection = weak.lock())
            out.push_back(std::move(connection));
    return out;
}

void EventHub::stop() {
    stopped_.store(true);
}

EventHub::Use EventHub::use() {
    std::lock_guard lock(uses_mutex_);
    if (uses_refused_)
        return Use();
    ++uses_;
    return Use(this);
}

void EventHub::end_use() {
    std::lock_guard lock(uses_mutex_);
    // Notified with the lock held, so end_uses() cannot return before notify_all() is done with
    // the condition variable.
    if (--uses_ == 0)
        uses_ended_.notify_all();
}

void EventHub::end_uses() {
    std::unique_lock lock(uses_mutex_);
    // Set under the lock that use() takes: once the count reaches 0, nothing can raise it again.
    uses_refused_ = true;
    uses_ended_.wait(lock, [this] { return uses_ == 0; });
}

}  // namespace corvane::shell

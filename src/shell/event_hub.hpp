#pragma once
// The application events' sink: every open page connection, and which event names each listens to.
// It also counts the threads that hold a connection off "ipc-io" (a reply, a channel's send, an
// event): the holder that lets go last destroys the connection's socket, which needs the server's
// io context, so the server's end waits for those uses and refuses new ones.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/shell_events.hpp"

namespace corvane::shell {

class PageConnection;

class EventHub : public platform::AppEventSink {
public:
    // One use of the connections; false once the server ended them. A connection taken under a
    // use is let go before the use ends.
    class Use {
    public:
        Use() = default;
        Use(Use&& other) noexcept : hub_(std::exchange(other.hub_, nullptr)) {}
        Use& operator=(Use&&) = delete;
        ~Use() {
            if (hub_)
                hub_->end_use();
        }
        explicit operator bool() const { return hub_ != nullptr; }

    private:
        friend class EventHub;
        explicit Use(EventHub* hub) : hub_(hub) {}
        EventHub* hub_ = nullptr;
    };

    common::Result<void> emit(std::string_view name, const nlohmann::json& payload) override;

    Use use();
    // Refuses later uses and waits for the ones taken; the server calls it before its io context
    // goes.
    void end_uses();

    void add(const std::shared_ptr<PageConnection>& connection);
    void remove(const PageConnection* connection);
    // The open connections, for closing them all.
    std::vector<std::shared_ptr<PageConnection>> connections() const;
    // Later emits fail with "The shell has stopped".
    void stop();

private:
    void end_use();

    std::atomic<bool> stopped_{false};
    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<PageConnection>> connections_;

    std::mutex uses_mutex_;
    std::condition_variable uses_ended_;
    std::size_t uses_ = 0;
    bool uses_refused_ = false;
};

}  // namespace corvane::shell

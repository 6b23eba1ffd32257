#pragma once
// The application events' sink: every open page connection, and which event names each listens to.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/shell_events.hpp"

namespace corvane::shell {

class PageConnection;

class EventHub : public platform::AppEventSink {
public:
    common::Result<void> emit(std::string_view name, const nlohmann::json& payload) override;

    void add(const std::shared_ptr<PageConnection>& connection);
    void remove(const PageConnection* connection);
    // The open connections, for closing them all.
    std::vector<std::shared_ptr<PageConnection>> connections() const;
    // Later emits fail with "The shell has stopped".
    void stop();

private:
    std::atomic<bool> stopped_{false};
    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<PageConnection>> connections_;
};

}  // namespace corvane::shell

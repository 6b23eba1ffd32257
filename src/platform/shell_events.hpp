#pragma once
// Application events to the page: `AppEventSink::emit("engine-event", payload)` reaches every
// listener the page registered for that name with `corvaneShell.listen`.

#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace corvane::platform {

class AppEventSink {
public:
    virtual ~AppEventSink() = default;

    // Queues the event to each connection listening to `name`; the compact text is made once.
    // Never blocks and never waits for the window's thread; with no listener nothing is sent.
    // After the shell stopped: "The shell has stopped".
    virtual common::Result<void> emit(std::string_view name, const nlohmann::json& payload) = 0;
};

}  // namespace corvane::platform

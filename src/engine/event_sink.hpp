#pragma once
// The engine's road to the page: the window shell's application handle as far as the engine uses
// it, emitting one application event.

#include <string_view>

#include "common/result.hpp"
#include "json/value.hpp"

namespace corvane::engine {

class EngineEventSink {
public:
    virtual ~EngineEventSink() = default;

    // Emits the application event `name` with `payload`, or answers the shell's error text. Called
    // from the engine lock's holders and from the engine thread; it never waits for the window's
    // thread.
    virtual common::Result<void> emit(std::string_view name, const json::Value& payload) = 0;
};

}  // namespace corvane::engine

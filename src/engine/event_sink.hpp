#pragma once
// The engine's road to the page is the shell's application-event sink: the engine emits
// "engine-event" through it, from the engine lock's holders and from the engine thread, and an
// emission never waits for the window's thread.

#include "platform/shell_events.hpp"

namespace corvane::engine {

using EngineEventSink = platform::AppEventSink;

}  // namespace corvane::engine

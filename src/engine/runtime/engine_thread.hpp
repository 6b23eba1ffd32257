#pragma once
// The body of the thread "engine": the connection check, the run counted in the health counters,
// and the main loop behind a barrier that turns any failure into a stopped engine with its reason
// instead of an ended process.

#include <functional>
#include <memory>
#include <optional>

#include "adb/input_coordinator.hpp"
#include "common/thread_starter.hpp"
#include "engine/automation_engine.hpp"
#include "engine/capture/capture_link.hpp"
#include "engine/runtime/loop.hpp"
#include "engine/runtime/scene_probe.hpp"

namespace corvane::engine::runtime {

// What a run is made of besides the handles; the program's own parts unless a test hands in
// others.
struct EngineThreadParts {
    std::function<void(EngineLoopContext)> run_loop = run_engine_loop;
    std::shared_ptr<capture::CaptureLink> capture_link;  // none: the process-wide device link
    std::optional<ProbeReaders> readers;                 // none: production_probe_readers()
    adb::InputCoordinator* coordinator = &adb::input_coordinator();
    ModelStart model_start;  // empty: production_model_start() reporting to the run's sink
    common::ThreadStarter thread_starter = common::default_thread_starter();
};

// The loop's context over the handles: the seven bodies of `parts` and the step results routed
// through handle_automation_event into the handles' store, application and health sink.
EngineLoopContext engine_loop_context(EngineThreadHandles handles, EngineThreadParts parts);

// One run of the engine thread with `parts`; returns normally whatever the loop did.
void run_engine_thread(EngineThreadHandles handles, EngineThreadParts parts);

// The program's engine thread body (run_engine_thread with the program's parts).
void engine_thread_main(EngineThreadHandles handles);

// An engine thread body over other parts, for build_engine.
EngineThreadBody engine_thread_body(EngineThreadParts parts);

}  // namespace corvane::engine::runtime

#pragma once
// The engine thread's main loop: passes of settings, capture request, results, jobs and turns,
// each at least 0.1 s long, while the running flag stays set.
//
// The engine/runtime unit is the engine thread's run: the recognition workers' jobs, results and
// bodies, the scene probe, this loop, the thread's body (engine_thread.hpp) and the routing of the
// automations' step results (step_routing.hpp). It links engine, never the reverse: the engine is
// handed this thread's body by its creator.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "adb/input_coordinator.hpp"
#include "common/clock.hpp"
#include "common/health_sink.hpp"
#include "common/result.hpp"
#include "common/thread_starter.hpp"
#include "detector/gem_detector.hpp"
#include "engine/automation_engine.hpp"
#include "engine/capture/capture_records.hpp"
#include "engine/runtime/pass_state.hpp"
#include "engine/runtime/records.hpp"
#include "engine/runtime/settings.hpp"
#include "engine/runtime/turn.hpp"
#include "engine/worker/worker_thread.hpp"
#include "json/value.hpp"
#include "model/model_lifecycle.hpp"

namespace corvane::engine::runtime {

using capture::CaptureRequest;
using capture::CaptureResult;

// The seven thread bodies of one run, each callable as Result(Job).
struct WorkerBodies {
    std::function<GemResult(GemJob)> static_gem;
    std::function<GemResult(GemJob)> moving_gem;
    std::function<CaptureResult(CaptureRequest)> capture;
    std::function<Observation(SceneJob)> scene;
    std::function<WaveResult(WaveJob)> wave;
    std::function<ScreenResult(ScreenJob)> workshop;
    std::function<ScreenResult(ScreenJob)> claims;
};

// Makes the bodies of one run from the clone of the engine's gem detector taken at the start (the
// maker clones it again for each gem worker and the scene worker).
using WorkerBodyMaker = std::function<WorkerBodies(const detector::GemDetector& detector)>;

// Where a step's returned value goes (handle_automation_event with the store and the application
// handle bound in).
using StepResultHandler = std::function<void(const json::Value& result)>;

// Loads the detector model and times it; slow, so the loop runs it on the "model-start" thread.
using ModelStart = std::function<common::Result<std::shared_ptr<model::DetectorModel>>()>;

// init_vision_model over the production services.
ModelStart production_model_start();

// What the engine thread hands the loop.
struct EngineLoopContext {
    EngineThreadHandles handles;
    WorkerBodyMaker make_bodies;
    StepResultHandler handle_step_result;
    adb::InputCoordinator* coordinator = &adb::input_coordinator();
    std::shared_ptr<common::HealthSink> health = common::shared_health_sink();
    ModelStart model_start = production_model_start();
    // Starts the worker threads and the model-start thread.
    common::ThreadStarter thread_starter = common::default_thread_starter();
};

template <class Job, class Res>
using Worker = std::optional<worker::WorkerHandle<Job, Res>>;

// The loop's seven workers; stopped claim first and static last, whichever were started.
struct LoopWorkers {
    LoopWorkers() = default;
    LoopWorkers(LoopWorkers&&) = default;
    LoopWorkers& operator=(LoopWorkers&&) = delete;
    ~LoopWorkers() { stop_all(); }

    // Closes each mailbox, drops its waiting job and joins its thread, in the stop order.
    void stop_all();

    Worker<GemJob, GemResult> static_gem;
    Worker<GemJob, GemResult> moving_gem;
    Worker<CaptureRequest, CaptureResult> capture;
    Worker<SceneJob, Observation> scene;
    Worker<WaveJob, WaveResult> wave;
    Worker<ScreenJob, ScreenResult> workshop;
    Worker<ScreenJob, ScreenResult> claims;
};

// Starts the seven workers in the start order over `bodies`; a refused start stops those already
// started and throws "Could not start recognition worker: {system text}".
LoopWorkers start_loop_workers(WorkerBodies bodies, const EngineLoopContext& context);

// The loop over given workers, one pass at a time (run_engine_loop drives it; tests play the
// workers' side of the mailboxes).
class EngineLoop {
public:
    EngineLoop(EngineLoopContext& context, LoopWorkers& workers);
    EngineLoop(const EngineLoop&) = delete;
    EngineLoop& operator=(const EngineLoop&) = delete;
    // Waits for a model start still in progress.
    ~EngineLoop();

    // Steps 1 to 13 of one pass; answers the pass start for the wait.
    common::MonoTime run_pass();

    PassState& state() { return state_; }
    const LoopSettings& settings() const { return settings_; }

private:
    void detect_changes(const json::Value& signature);
    void renew_input_context(common::MonoTime now);
    void request_capture(common::MonoTime now);
    std::shared_ptr<model::DetectorModel> model_for_request();
    void take_model_outcome();
    void take_results();
    void take_capture_result();
    void take_scene_result();
    void take_wave_result();
    void take_gem_and_screen_results();
    void hand_out_jobs();
    void step_automations();
    std::optional<StepObservation> workshop_observation(automations::Automation& automation,
                                                        const Observation& scene_obs);
    std::optional<StepObservation> gem_observation(automations::Automation& automation,
                                                   const std::optional<Observation>& scene_obs,
                                                   bool is_static);
    std::optional<StepObservation> claim_observation(automations::Automation& automation,
                                                     const std::optional<Observation>& scene_obs,
                                                     bool no_holds);
    void end_of_pass(common::MonoTime pass_start);
    void publish_statistics();

    bool frame_current(const automations::Frame& frame) const;
    bool observation_current(const Observation& observation) const;

    EngineLoopContext& context_;
    LoopWorkers& workers_;
    common::Clock& clock_;
    PassState state_;
    LoopSettings settings_;

    struct ModelStartSlot;
    std::shared_ptr<ModelStartSlot> model_slot_;
    std::thread model_thread_;
};

// The engine thread's body: starts the workers, runs passes while the running flag is set, and
// returns after every worker (and a model start in progress) is joined. A worker's failure or a
// poisoned lock throws, after the same joins.
void run_engine_loop(EngineLoopContext context);

// Sleeps until `interval_seconds` (not finite: 1 s; else clamped to 0.1 to 30 s) have passed since
// `pass_start`, in slices of at most 100 ms, returning after the slice in which `running` was
// cleared.
void wait_poll_interval(common::Clock& clock, common::MonoTime pass_start, double interval_seconds,
                        const std::atomic<bool>& running);

}  // namespace corvane::engine::runtime

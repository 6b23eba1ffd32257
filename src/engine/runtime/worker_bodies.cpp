/*
 * Builds the job functions that the worker threads of an engine run execute. The returned maker
 * keeps the parts, and each call with a detector creates fresh body objects, wraps them as
 * functions and hands back the set. A body's own state therefore starts anew with each call, while
 * the clock, health sink, capture link and wave tracker stay shared through their pointers.
 */
#include "engine/runtime/worker_bodies.hpp"

#include <utility>

#include "engine/capture/capture_worker.hpp"
#include "engine/runtime/gem_body.hpp"
#include "engine/runtime/scene_body.hpp"
#include "engine/runtime/screen_body.hpp"
#include "engine/runtime/wave_body.hpp"

namespace corvane::engine::runtime {
namespace {

// A body keeps state between jobs and need not be copyable; the worker's function shares it.
template <class Body, class Job>
auto shared_body(std::shared_ptr<Body> body) {
    // Copying this lambda copies only the pointer, so every copy runs the same body and meets the
    // state left by earlier jobs.
    return [body = std::move(body)](Job job) { return (*body)(std::move(job)); };
}

}  // namespace

WorkerBodyMaker worker_body_maker(WorkerBodyParts parts) {
    // Filled in before the lambda takes the parts, so one default link serves all later calls of
    // the maker.
    if (!parts.capture_link)
        parts.capture_link = std::make_shared<capture::DeviceCaptureLink>();
    return [parts = std::move(parts)](const detector::GemDetector& detector) {
        WorkerBodies bodies;
        bodies.static_gem = shared_body<GemWorkerBody, GemJob>(
            std::make_shared<GemWorkerBody>(detector, parts.clock));
        // A second object, not a second use of the first, so the two gem workers share no body
        // state across their threads.
        bodies.moving_gem = shared_body<GemWorkerBody, GemJob>(
            std::make_shared<GemWorkerBody>(detector, parts.clock));
        bodies.capture = shared_body<capture::CaptureBody, CaptureRequest>(
            std::make_shared<capture::CaptureBody>(parts.capture_link, parts.clock, parts.health));
        bodies.scene = shared_body<SceneWorkerBody, SceneJob>(std::make_shared<SceneWorkerBody>(
            SceneWorkerParts{detector, parts.readers, parts.waves, parts.clock}));
        bodies.wave = shared_body<WaveWorkerBody, WaveJob>(std::make_shared<WaveWorkerBody>());
        ScreenWorkerParts screen;
        screen.readers = parts.readers;
        screen.waves = parts.waves;
        screen.clock = parts.clock;
        bodies.workshop =
            shared_body<ScreenWorkerBody, ScreenJob>(std::make_shared<ScreenWorkerBody>(screen));
        bodies.claims =
            shared_body<ScreenWorkerBody, ScreenJob>(std::make_shared<ScreenWorkerBody>(screen));
        return bodies;
    };
}

}  // namespace corvane::engine::runtime

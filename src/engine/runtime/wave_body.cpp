/*
 * Runs one wave-recognition job: reads the wave line when the scene qualifies, otherwise passes
 * the scene on with a not-attempted reading.
 */
#include "engine/runtime/wave_body.hpp"

#include <utility>

#include "wave_tracker/wave_reader.hpp"

namespace corvane::engine::runtime {

WaveWorkerBody::WaveWorkerBody(Reader read) : read_(std::move(read)) {
    if (!read_)
        read_ = [](const cv::Mat& colour, double marker_y) {
            return wave_tracker::read_wave_tier(colour, marker_y);
        };
}

WaveResult WaveWorkerBody::operator()(WaveJob job) {
    WaveResult result{std::move(job.scene), wave_tracker::WaveReading::not_attempted()};
    const Observation& scene = result.scene;
    // The frame pointer is tested first because the call below dereferences it; hud.y is passed as
    // the marker only once the HUD counts as found.
    if (scene.frame && scene.snapshot.observed_scene == game_state::Scene::battle &&
        scene.snapshot.visibility == game_state::AppVisibility::foreground && scene.hud.found)
        result.reading = read_(scene.frame->colour, scene.hud.y);
    return result;
}

}  // namespace corvane::engine::runtime

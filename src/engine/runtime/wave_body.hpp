#pragma once
// The body of the wave-recognition worker: the battle HUD's wave line read only on a battle
// frame of the game in front whose HUD was found.

#include <functional>

#include <opencv2/core.hpp>

#include "engine/runtime/records.hpp"
#include "wave_tracker/wave_reading.hpp"

namespace corvane::engine::runtime {

class WaveWorkerBody {
public:
    using Reader = std::function<wave_tracker::WaveReading(const cv::Mat& colour, double marker_y)>;

    // read_wave_tier unless a test hands in another reader.
    explicit WaveWorkerBody(Reader read = {});

    WaveResult operator()(WaveJob job);

private:
    Reader read_;
};

}  // namespace corvane::engine::runtime

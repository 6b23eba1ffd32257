#pragma once
// Whether the detector model serves, decided at start-up and on every frame. init_vision_model runs
// the stages locate, verify, load, check and budget and ends active, standby or legacy;
// detect_with_model serves frames, watches speed and errors through the model's health, falls back
// to the legacy detectors and retries later. Every step logs (target "app_lib::vision::enabled"),
// counts in daily health, publishes the back-end report and hands fallback records to the hook.
//
// The model unit is the ONNX detector from its files and manifest to decoded boxes; the runtime's C
// API is declared in ort_api.hpp and its library loaded through platform::DynamicLibrary.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "common/clock.hpp"
#include "common/health_sink.hpp"
#include "common/poison_mutex.hpp"
#include "common/result.hpp"
#include "json/value.hpp"
#include "model/model_files.hpp"
#include "model/output_decoding.hpp"
#include "vision/model_detection.hpp"
#include "vision/model_health.hpp"

namespace corvane::model {

inline constexpr const char* model_log_target = "app_lib::vision::enabled";
inline constexpr int startup_runs = 7;
inline constexpr int startup_warmup_runs = 2;
inline constexpr int retry_runs = 3;
inline constexpr std::uint64_t report_every_calls = 600;

// Whatever runs the network on a frame: the runtime session in production, a script in tests.
class DetectorRunner {
public:
    virtual ~DetectorRunner() = default;
    virtual common::Result<std::vector<RawDetection>> run(const cv::Mat& frame) = 0;
};

// How the load stage brings the network up: the runtime of the folder first, then the session.
struct RunnerMaker {
    std::function<common::Result<void>(const std::filesystem::path& folder)> init_runtime;
    std::function<common::Result<std::unique_ptr<DetectorRunner>>(
        const std::filesystem::path& folder, int threads, std::vector<std::string> labels)>
        make_session;
};

// The ONNX Runtime of the model folder and a session over its model.onnx.
RunnerMaker onnx_runner_maker();

// Everything the lifecycle reads from the process, so tests can choose it.
struct VisionModelServices {
    std::shared_ptr<common::Clock> clock;  // monotonic and wall time
    ModelDirSources dir_sources;
    std::optional<unsigned> processor_count;
    std::shared_ptr<common::HealthSink> health;
    RunnerMaker runner;
};

VisionModelServices production_model_services();

// The start-up status, kept in the model and sent in fallback records.
struct ModelStatus {
    std::string stage = "locate";
    std::optional<std::string> version;
    std::optional<std::string> sha;
    std::optional<std::string> runtime;
    json::Value files = json::Value::object();
    std::uint64_t threads = 0;
    std::vector<double> check_ms;
    std::uint32_t attempt = 0;
};

// Keys attempt, check_ms, files, runtime, sha, stage, threads, version; a non-finite check_ms
// entry is null at its place.
json::Value model_status_json(const ModelStatus& status);

// Run counters while serving; never reset.
struct ModelCounters {
    std::uint64_t calls = 0;
    std::uint64_t errors = 0;
    std::uint64_t slow_frames = 0;
    std::uint64_t standbys = 0;
    double total_ms = 0.0;
    double longest_ms = 0.0;
    std::int32_t frame_width = 0;
    std::int32_t frame_height = 0;
};

class DetectorModel {
public:
    struct State {
        std::unique_ptr<DetectorRunner> runner;
        vision::ModelHealth health;
        ModelCounters counters;
    };

    DetectorModel(VisionModelServices services, double startup_median_ms, std::string model_id,
                  std::optional<std::string> version, common::MonoTime activated_at,
                  json::Value startup_status, State state);

    double startup_median_ms() const { return startup_median_ms_; }
    const std::string& model_id() const { return model_id_; }
    const std::optional<std::string>& version() const { return version_; }
    const json::Value& startup_status() const { return startup_status_; }

    // The model lock over the session, the health state and the counters.
    common::PoisonMutex<State>& state() { return state_; }
    const VisionModelServices& services() const { return services_; }
    common::MonoTime activated_at() const { return activated_at_; }

private:
    VisionModelServices services_;
    double startup_median_ms_;
    std::string model_id_;
    std::optional<std::string> version_;
    common::MonoTime activated_at_;
    json::Value startup_status_;
    common::PoisonMutex<State> state_;
};

// A model in mode active or standby, or the error text of a start-up that ended legacy.
common::Result<std::shared_ptr<DetectorModel>> init_vision_model(
    const VisionModelServices& services);

// The model lock can be taken and the model is not fallen back.
bool model_ready(DetectorModel& model);

// The frame's detections, or none: the caller uses the legacy detectors for this frame.
std::optional<std::vector<vision::ModelDetection>> detect_with_model(DetectorModel& model,
                                                                     const cv::Mat& frame);

// Builds and stores the back-end report from the model and its health state, keeping the stored
// report's outcome. Called with the model lock held.
void publish_backend_report(const DetectorModel& model, const vision::ModelHealth& health,
                            std::optional<double> mean_ms);

// The fallback record's runtime figures.
json::Value runtime_fallback_figures(const ModelCounters& counters,
                                     const vision::ModelHealth& health, double active_s);

}  // namespace corvane::model

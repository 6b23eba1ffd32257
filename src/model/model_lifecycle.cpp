/*
 * Starts the detector model, runs it on frames and moves between it and the legacy detector.
 * Start-up locates, verifies, loads and times the model: a failure in these steps returns an
 * error, while a model that is merely too slow is returned in standby with a retry scheduled.
 * Afterwards each detect_with_model call takes the model's lock and either runs the frame, retries
 * a model whose waiting time is over, or gives no result. The health record under that lock
 * decides between these, and its fallback reason being set is what standby means. Changes of state
 * are published as backend reports.
 */
#include "model/model_lifecycle.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>

#include <fmt/format.h>
#include <opencv2/core.hpp>

#include "common/geometry.hpp"
#include "common/log.hpp"
#include "common/total_order.hpp"
#include "model/detector_session.hpp"
#include "model/labels_file.hpp"
#include "model/ort_runtime.hpp"
#include "vision/backend_report.hpp"
#include "vision/fallback_hook.hpp"

namespace corvane::model {
namespace {

namespace fs = std::filesystem;
using std::chrono::duration;
using std::chrono::duration_cast;

// Shared by all starts in the process, so the attempt number tells repeated starts apart in the
// reports.
std::atomic<std::uint32_t> start_attempts{0};

std::shared_ptr<spdlog::logger> log() {
    return common::logger(model_log_target);
}

double elapsed_ms(common::MonoTime start, common::MonoTime end) {
    return duration<double, std::milli>(end - start).count();
}

double round_one_decimal(double value) {
    return std::round(value * 10.0) / 10.0;
}

std::string version_text(const std::optional<std::string>& version) {
    return version ? *version : std::string("?");
}

// Adapts a DetectorSession to the DetectorRunner interface and owns it, so the session lives as
// long as the model state that holds the runner.
class SessionRunner final : public DetectorRunner {
public:
    explicit SessionRunner(DetectorSession session) : session_(std::move(session)) {}
    common::Result<std::vector<RawDetection>> run(const cv::Mat& frame) override {
        return run_detector_model(session_, frame);
    }

private:
    DetectorSession session_;
};

// The common shape handed to the fallback hook for start-up and running failures alike; the
// running case adds its own "runtime" member afterwards.
json::Value fallback_record(std::string_view stage, const std::string& reason,
                            const json::Value& startup) {
    json::Value record = json::Value::object();
    record["stage"] = stage;
    record["reason"] = reason;
    record["budget_ms"] = json::json_double(vision::model_budget_ms);
    record["startup"] = startup;
    return record;
}

// Only the box is rounded to whole pixels; label and score pass through unchanged.
std::vector<vision::ModelDetection> to_model_detections(const std::vector<RawDetection>& raw) {
    std::vector<vision::ModelDetection> detections;
    detections.reserve(raw.size());
    for (const RawDetection& d : raw) {
        detections.push_back(vision::ModelDetection{
            d.label, d.score, common::round_to_pixel(d.x), common::round_to_pixel(d.y),
            common::round_to_pixel(d.w), common::round_to_pixel(d.h)});
    }
    return detections;
}

// The element at round(q x (n - 1)) of the sorted times, halves away from zero.
json::Value percentile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) {
        return nullptr;
    }
    // With ten times, q = 0.5 gives 4.5, rounded to index 5, and q = 0.95 gives 8.55, rounded to
    // index 9, the largest. The caller must have sorted the list.
    const auto index = static_cast<std::size_t>(std::round(q * double(sorted.size() - 1)));
    return json::json_double(sorted[std::min(index, sorted.size() - 1)]);
}

// The retry is kept in monotonic time, which means nothing outside the process, so the remaining
// time is added to the wall clock: 60 s left at wall time 1,000,000 ms gives 1,060,000. An overdue
// retry gives a moment already past, and the sum is held at 0 because the result is unsigned.
std::optional<std::uint64_t> retry_wall_ms(const common::Clock& clock,
                                           const vision::ModelHealth& health) {
    const auto wall_now =
        duration_cast<std::chrono::milliseconds>(clock.now_wall().time_since_epoch()).count();
    const auto left =
        duration_cast<std::chrono::milliseconds>(health.retry_at - clock.now_mono()).count();
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, wall_now + left));
}

// One legacy outcome: logged, counted, published with a cleared outcome, handed to the hook.
common::Result<std::shared_ptr<DetectorModel>> legacy_start(const VisionModelServices& services,
                                                            const ModelStatus& status,
                                                            const std::string& error) {
    // The return value is always a failure, which lets init_vision_model end any step by returning
    // this call. The report is stored before the hook runs.
    services.health->record_model_start("legacy", true, status.stage, status.version);
    log()->warn("[vision] Using the legacy detector: {}", error);
    vision::VisionBackendReport report;
    report.chosen = vision::Backend::model;
    report.active = vision::Backend::legacy;
    report.fallback = error;
    report.model = status.sha;
    report.version = status.version;
    report.check_ms = vision::median_ms(status.check_ms);
    vision::store_backend_report(report);
    vision::call_fallback_hook(fallback_record(status.stage, error, model_status_json(status)));
    return common::fail(error);
}

// A timed run for the serving and retry paths.
struct TimedRun {
    common::Result<std::vector<RawDetection>> outcome;
    double milliseconds;
};

// The clock is passed in, so the times follow the services' clock. A failed run is timed too, and
// an exception from the runner passes through to the caller.
TimedRun timed_run(DetectorRunner& runner, const common::Clock& clock, const cv::Mat& frame) {
    const common::MonoTime start = clock.now_mono();
    auto outcome = runner.run(frame);
    return TimedRun{std::move(outcome), elapsed_ms(start, clock.now_mono())};
}

}  // namespace

// Binds the start-up steps to ONNX Runtime; init_vision_model reaches the runtime through these
// two functions alone, so other makers can take their place.
RunnerMaker onnx_runner_maker() {
    RunnerMaker maker;
    maker.init_runtime = [](const fs::path& folder) -> common::Result<void> {
        auto runtime = init_onnx_runtime(folder);
        if (!runtime)
            return common::fail(runtime.error());
        return {};
    };
    maker.make_session =
        [](const fs::path& folder, int threads,
           std::vector<std::string> labels) -> common::Result<std::unique_ptr<DetectorRunner>> {
        // Asked for again because init_runtime reports only success or failure and hands no
        // runtime on to this function.
        auto runtime = init_onnx_runtime(folder);
        if (!runtime)
            return common::fail(runtime.error());
        auto session = create_detector_session(**runtime, folder, threads, std::move(labels));
        if (!session)
            return common::fail(session.error());
        return std::unique_ptr<DetectorRunner>(
            std::make_unique<SessionRunner>(std::move(*session)));
    };
    return maker;
}

VisionModelServices production_model_services() {
    VisionModelServices services;
    services.clock = common::system_clock();
    services.dir_sources = process_model_dir_sources();
    // The standard library returns 0 when the processor count is unknown; the default in
    // VisionModelServices then stands.
    if (const unsigned count = std::thread::hardware_concurrency(); count > 0) {
        services.processor_count = count;
    }
    services.health = common::shared_health_sink();
    services.runner = onnx_runner_maker();
    return services;
}

// Values not yet known are written as null, not left out, so the object has the same members
// whichever stage start-up reached.
json::Value model_status_json(const ModelStatus& status) {
    json::Value object = json::Value::object();
    object["stage"] = status.stage;
    object["version"] = status.version ? json::Value(*status.version) : json::Value(nullptr);
    object["sha"] = status.sha ? json::Value(*status.sha) : json::Value(nullptr);
    object["runtime"] = status.runtime ? json::Value(*status.runtime) : json::Value(nullptr);
    object["files"] = status.files;
    object["threads"] = json::json_unsigned(status.threads);
    json::Value samples = json::Value::array();
    for (double sample : status.check_ms) {
        samples.push_back(json::json_double(sample));  // a non-finite sample becomes null
    }
    object["check_ms"] = std::move(samples);
    object["attempt"] = json::json_unsigned(status.attempt);
    return object;
}

DetectorModel::DetectorModel(VisionModelServices services, double startup_median_ms,
                             std::string model_id, std::optional<std::string> version,
                             common::MonoTime activated_at, json::Value startup_status, State state)
    : services_(std::move(services)),
      startup_median_ms_(startup_median_ms),
      model_id_(std::move(model_id)),
      version_(std::move(version)),
      activated_at_(activated_at),
      startup_status_(std::move(startup_status)),
      state_(std::move(state)) {}

// The status is filled in step by step and its stage is set before the work it names, so a failure
// at any point reports the right stage with everything learnt until then. Steps run from cheap to
// costly: no library is loaded before the files have passed verification.
common::Result<std::shared_ptr<DetectorModel>> init_vision_model(
    const VisionModelServices& services) {
    ModelStatus status;
    status.attempt = start_attempts.fetch_add(1) + 1;

    auto folder = locate_model_dir(services.dir_sources);
    if (!folder) {
        return legacy_start(services, status, folder.error());
    }
    ModelInventory inventory = take_model_inventory(*folder);
    status.files = std::move(inventory.files);
    status.runtime = std::move(inventory.runtime_version);

    status.stage = "verify";
    ModelIdentity identity;
    auto verified = verify_model_files(*folder, identity);
    // Copied before the result is checked, because verification fills in the identity even when it
    // ends in an error.
    status.sha = identity.model_id;
    status.version = identity.version;
    if (!verified) {
        return legacy_start(services, status, verified.error());
    }

    status.stage = "load";
    const int threads = detector_threads(services.processor_count);
    status.threads = static_cast<std::uint64_t>(threads);
    // Runs before the labels are read, so when both are bad the error is the runtime's.
    if (auto runtime = services.runner.init_runtime(*folder); !runtime) {
        return legacy_start(services, status, "model failed to load: " + runtime.error());
    }
    auto labels = read_labels_file(*folder);
    if (!labels) {
        return legacy_start(services, status, "model failed to load: " + labels.error());
    }
    auto runner = services.runner.make_session(*folder, threads, std::move(*labels));
    if (!runner) {
        return legacy_start(services, status, "model failed to load: " + runner.error());
    }

    status.stage = "check";
    // Black and 2400 rows by 1080 columns; the timing therefore includes scaling a frame of this
    // size, not just the network.
    const cv::Mat sample(2400, 1080, CV_8UC3, cv::Scalar::all(0));
    for (int run = 1; run <= startup_runs; ++run) {
        const common::MonoTime start = services.clock->now_mono();
        auto outcome = (*runner)->run(sample);
        const double seconds = duration<double>(services.clock->now_mono() - start).count();
        if (!outcome) {
            return legacy_start(services, status, "model check failed: " + outcome.error());
        }
        // The first runs are left out of the samples, since they can carry one-time set-up costs;
        // an error in one of them still ends the start.
        if (run > startup_warmup_runs) {
            // Milliseconds to one decimal: 0.12346 s becomes 1234.6, rounds to 1235 and is stored
            // as 123.5.
            status.check_ms.push_back(std::round(seconds * 10000.0) / 10.0);
        }
    }
    const double median = vision::median_ms(status.check_ms).value_or(0.0);

    DetectorModel::State state;
    state.runner = std::move(*runner);
    // A median exactly on the budget passes. A slow model is kept, session and all, so that a
    // later retry needs no new load.
    if (median > vision::model_budget_ms) {
        status.stage = "budget";
        vision::schedule_model_retry(
            state.health,
            fmt::format("model too slow at start-up (median {:.0f} ms, budget {:.0f} ms)", median,
                        vision::model_budget_ms),
            services.clock->now_mono());
    } else {
        log()->info("[vision] Start-up check {:.0f} ms (median) with {} threads", median, threads);
    }
    // Read from the health record, not from the stage, so the logged mode agrees with what
    // detect_with_model will test.
    const bool standby = state.health.fallback_reason.has_value();
    const std::string mode = standby ? "standby" : "active";
    json::Value startup = model_status_json(status);
    // The id can be dereferenced because successful verification has set it. `state` is moved from
    // here, so the health is read back through the model's lock below.
    auto model =
        std::make_shared<DetectorModel>(services, median, *identity.model_id, identity.version,
                                        services.clock->now_mono(), startup, std::move(state));
    services.health->record_model_start(mode, false, status.stage, status.version);

    auto guard = model->state().lock();
    if (!guard) {
        return model;  // cannot happen for a fresh lock; nothing to publish under it
    }
    const vision::ModelHealth& health = (*guard)->health;
    if (standby) {
        log()->warn("[vision] Detector model v{} standing by: {}", version_text(identity.version),
                    *health.fallback_reason);
        // Published before the hook runs: the report thread it starts may write its outcome
        // into the stored report at once.
        publish_backend_report(*model, health, std::nullopt);
        vision::call_fallback_hook(fallback_record("budget", *health.fallback_reason, startup));
    } else {
        log()->info("[vision] Detector model v{} ({}) active", version_text(identity.version),
                    model->model_id());
        publish_backend_report(*model, health, std::nullopt);
    }
    return model;
}

// A model in standby is not ready, and neither is one whose lock yields no guard.
bool model_ready(DetectorModel& model) {
    auto guard = model.state().lock();
    return guard && !(*guard)->health.fallback_reason.has_value();
}

// Takes no lock itself: the health passed in belongs to the model's locked state, so callers hold
// the guard during the call. The mean is given for the periodic reports and left empty when the
// state changes.
void publish_backend_report(const DetectorModel& model, const vision::ModelHealth& health,
                            std::optional<double> mean_ms) {
    const common::Clock& clock = *model.services().clock;
    vision::VisionBackendReport report;
    report.chosen = vision::Backend::model;
    report.active = health.fallback_reason ? vision::Backend::legacy : vision::Backend::model;
    report.fallback = health.fallback_reason;
    report.model = model.model_id();
    report.version = model.version();
    report.mean_ms = mean_ms;
    report.check_ms = model.startup_median_ms();
    if (health.fallback_reason) {
        // Set in standby alone; for an active model the health's retry time has no meaning to a
        // reader.
        report.retry_at_ms = retry_wall_ms(clock, health);
    }
    // A report thread may already have added its outcome to the stored report, and a plain store
    // would wipe it.
    vision::store_backend_report_keeping_outcome(std::move(report));
}

// Must be called after the failing frame has been counted and the health updated, so that the
// totals include that frame and the delay is the new one.
json::Value runtime_fallback_figures(const ModelCounters& counters,
                                     const vision::ModelHealth& health, double active_s) {
    const std::vector<double> recent = vision::frame_time_window(health.frames);
    // Sorted as a copy because "recent_ms" below lists the times in their original order.
    std::vector<double> sorted = recent;
    // A plain < is no valid ordering for std::sort once a NaN is among the times; the key places
    // every value.
    std::sort(sorted.begin(), sorted.end(), [](double a, double b) {
        return common::total_order_key(a) < common::total_order_key(b);
    });
    json::Value figures = json::Value::object();
    // Held at 0 before the cast, as converting a negative double to an unsigned type is undefined.
    // Fractions are dropped, so 59.9 s is shown as 59.
    figures["active_s"] = json::json_unsigned(static_cast<std::uint64_t>(std::max(0.0, active_s)));
    figures["calls"] = json::json_unsigned(counters.calls);
    figures["errors"] = json::json_unsigned(counters.errors);
    figures["slow_frames"] = json::json_unsigned(counters.slow_frames);
    figures["standbys"] = json::json_unsigned(counters.standbys);
    figures["retry_in_s"] = json::json_unsigned(static_cast<std::uint64_t>(
        duration_cast<std::chrono::seconds>(health.retry_delay).count()));
    // Avoids dividing by zero when nothing has been counted.
    const double calls = counters.calls > 0 ? double(counters.calls) : 1.0;
    figures["mean_ms"] = json::json_double(round_one_decimal(counters.total_ms / calls));
    figures["max_ms"] = json::json_double(round_one_decimal(counters.longest_ms));
    figures["p50_ms"] = percentile(sorted, 0.5);
    figures["p95_ms"] = percentile(sorted, 0.95);
    json::Value recent_ms = json::Value::array();
    for (double ms : recent)
        recent_ms.push_back(json::json_double(ms));
    figures["recent_ms"] = std::move(recent_ms);
    figures["frame"] = fmt::format("{}x{}", counters.frame_width, counters.frame_height);
    return figures;
}

// An empty optional means the model gave no answer for this frame: standby, an error, a fallback
// or an exception. An empty list means that it ran and found nothing, so callers must keep the two
// apart.
std::optional<std::vector<vision::ModelDetection>> detect_with_model(DetectorModel& model,
                                                                     const cv::Mat& frame) {
    const common::Clock& clock = *model.services().clock;
    common::HealthSink& health_calls = *model.services().health;
    try {
        std::optional<json::Value> record;
        std::optional<std::vector<vision::ModelDetection>> result;
        {
            // Held while the model runs, so calls on the same model take turns and the counters
            // and health change together.
            auto guard = model.state().lock();
            if (!guard) {
                return std::nullopt;
            }
            DetectorModel::State& state = **guard;
            vision::ModelHealth& health = state.health;

            if (!health.fallback_reason) {
                TimedRun run = timed_run(*state.runner, clock, frame);
                ModelCounters& counters = state.counters;
                // Failed runs count here as well, so the mean covers every active call, not just
                // the good ones.
                counters.calls += 1;
                counters.total_ms += run.milliseconds;
                counters.longest_ms = std::max(counters.longest_ms, run.milliseconds);
                counters.frame_width = frame.cols;
                counters.frame_height = frame.rows;
                // Holds either the time or the error text; the health logic judges slow frames and
                // failed frames through this one value.
                vision::ModelRunOutcome outcome = run.milliseconds;
                if (!run.outcome) {
                    counters.errors += 1;
                    outcome = run.outcome.error();
                } else {
                    if (run.milliseconds > vision::model_budget_ms) {
                        // Counts successful runs over the budget; a slow run that failed is
                        // counted as an error instead.
                        counters.slow_frames += 1;
                    }
                    health_calls.record_detect_time(run.milliseconds);
                }
                const vision::FrameVerdict verdict =
                    vision::record_model_frame(health, outcome, clock.now_mono());
                if (verdict.kind == vision::FrameVerdict::Kind::warning) {
                    log()->warn("[vision] {}", verdict.text);
                } else if (verdict.kind == vision::FrameVerdict::Kind::fallback) {
                    // Raised before the figures are built, so the record includes the standby it
                    // reports.
                    counters.standbys += 1;
                    health_calls.record_detector_standby();
                    json::Value fallback =
                        fallback_record("runtime", verdict.text, model.startup_status());
                    fallback["runtime"] = runtime_fallback_figures(
                        counters, health,
                        duration<double>(clock.now_mono() - model.activated_at()).count());
                    // Whole minutes, rounded down: a delay of 90 s is logged as 1.
                    const auto minutes =
                        duration_cast<std::chrono::seconds>(health.retry_delay).count() / 60;
                    log()->warn("[vision] Legacy detector until the model is retried in {} min: {}",
                                minutes, verdict.text);
                    publish_backend_report(model, health, std::nullopt);
                    // A filled record marks this frame as the one that caused the fallback. It
                    // suppresses the periodic report, which would repeat the one just published,
                    // and the detections, even if this run succeeded.
                    record = std::move(fallback);
                }
                // Counted in active calls; standby frames and retries do not bring the next report
                // nearer.
                if (!record && counters.calls % report_every_calls == 0) {
                    publish_backend_report(model, health,
                                           counters.total_ms / double(counters.calls));
                }
                if (!record && run.outcome) {
                    result = to_model_detections(*run.outcome);
                }
            } else if (clock.now_mono() >= health.retry_at) {
                std::vector<double> times;
                std::optional<std::string> failure;
                std::vector<RawDetection> kept;
                // The retry runs on the caller's own frame several times, so this one call takes
                // much longer than usual. The runs stay out of the counters, and the first error
                // ends the series.
                for (int attempt = 0; attempt < retry_runs; ++attempt) {
                    TimedRun run = timed_run(*state.runner, clock, frame);
                    if (!run.outcome) {
                        failure = run.outcome.error();
                        break;
                    }
                    times.push_back(run.milliseconds);
                    // Each run sees the same frame, so the last detections can serve as this
                    // call's answer if the model is accepted.
                    kept = std::move(*run.outcome);
                }
                // With no completed run the median is 0; that is harmless for the decision,
                // because a failure passes its error text instead, but the log line shows it.
                const double median = vision::median_ms(times).value_or(0.0);
                const vision::ModelRunOutcome retry =
                    failure ? vision::ModelRunOutcome(*failure) : vision::ModelRunOutcome(median);
                // Updates the health as well as answering: the code below relies on a refusal
                // leaving a fallback reason in place and the next delay set.
                if (vision::finish_model_retry(health, retry, clock.now_mono())) {
                    log()->info("[vision] Detector model back after a retry ({:.0f} ms median)",
                                median);
                    publish_backend_report(model, health, std::nullopt);
                    // The frame that brought the model back is answered by the model itself, with
                    // no further run.
                    result = to_model_detections(kept);
                } else {
                    log()->info(
                        "[vision] Model retry failed ({:.0f} ms median); next try in {} "
                        "min: {}",
                        median,
                        duration_cast<std::chrono::seconds>(health.retry_delay).count() / 60,
                        *health.fallback_reason);
                    publish_backend_report(model, health, std::nullopt);
                }
            }
        }
        // The model lock is released: the hook may take as long as it likes.
        if (record) {
            vision::call_fallback_hook(*record);
        }
        return result;
    } catch (const std::exception& error) {
        // Exceptions stop here, those from the hook included, so the caller sees the same empty
        // result as for a model in standby.
        log()->error("[vision] Detector model failed: {}", error.what());
    } catch (...) {
        log()->error("[vision] Detector model failed with an unknown exception");
    }
    return std::nullopt;
}

}  // namespace corvane::model

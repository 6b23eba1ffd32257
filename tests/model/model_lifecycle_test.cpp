/*
 * Takes the detector model through start-up, serving, fallback and retry under a fake clock. The
 * fixture puts that clock and a runner that plays scripted steps into the services;
 * init_vision_model runs its check against them, and detect_with_model then serves, fails or
 * retries as the script says. Results are read from the return value, the health sink, the
 * fallback hook, the back-end report and the captured log. Hook and report are shared by the whole
 * process, so the fixture resets them before and after its tests. A few tests swap in the real
 * runtime.
 */
#include "model/model_lifecycle.hpp"

#include <cmath>
#include <fstream>
#include <future>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "json/value.hpp"
#include "support/model_folders.hpp"
#include "support/scripted_runner.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"
#include "vision/backend_report.hpp"
#include "vision/fallback_hook.hpp"

namespace corvane::model {
namespace {

namespace fs = std::filesystem;
using common::LogLevel;
using std::chrono::milliseconds;

constexpr const char* target = "app_lib::vision::enabled";

struct RecordingHealth final : common::HealthSink {
    struct Start {
        std::string mode;
        bool failed;
        std::string stage;
        std::optional<std::string> version;
    };
    void record_model_start(std::string_view mode, bool failed, std::string_view stage,
                            const std::optional<std::string>& version) override {
        starts.push_back({std::string(mode), failed, std::string(stage), version});
    }
    void record_detect_time(double ms) override { detect_times.push_back(ms); }
    void record_detector_standby() override { ++standbys; }

    std::vector<Start> starts;
    std::vector<double> detect_times;
    int standbys = 0;
};

void write_file(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

using test::ScriptedRunner;
using test::Step;
using test::Throw;

// The hook adds one entry to each vector per call, so equal indexes belong to the same call unless
// only one vector is cleared. probe tells whether the model's lock is free at that moment; its
// default answers yes because a fallback during start-up comes before start() has a model to ask.
struct HookCapture {
    std::vector<json::Value> records;
    std::vector<bool> lock_free;
    std::vector<bool> report_stored;  // whether a back-end report existed when the hook ran
    std::function<bool()> probe = [] { return true; };
};

std::vector<RawDetection> boxes(double x) {
    return {RawDetection{"moving_gem", 0.9f, x, 10.5, 30.0, 40.0}};
}

class ModelLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        vision::reset_vision_backend_report_for_test();
        vision::reset_fallback_hook_for_test();
        // The hook shares ownership of the capture and looks up probe at each call, so start() can
        // still replace probe after the hook is installed.
        vision::install_fallback_hook([capture = capture_](const json::Value& record) {
            capture->records.push_back(record);
            capture->lock_free.push_back(capture->probe());
            capture->report_stored.push_back(!vision::vision_backend_report().is_null());
        });
        services_.clock = clock_;
        services_.health = health_;
        services_.processor_count = 8;
        services_.runner.init_runtime = [](const fs::path&) -> common::Result<void> { return {}; };
        // Each runner gets the shared script_ and calls_, not a copy of the steps. That is how
        // script() changes what an already started model does next.
        services_.runner.make_session =
            [this](const fs::path&, int,
                   std::vector<std::string>) -> common::Result<std::unique_ptr<DetectorRunner>> {
            return std::unique_ptr<DetectorRunner>(
                std::make_unique<ScriptedRunner>(clock_, script_, calls_));
        };
    }
    void TearDown() override {
        vision::reset_fallback_hook_for_test();
        vision::reset_vision_backend_report_for_test();
    }

    // A folder with a dummy network and a labels file, without a manifest unless asked.
    fs::path scripted_folder(bool manifest = false) {
        test::ModelFolderSpec spec;
        spec.manifest = manifest ? test::ManifestKind::matching : test::ManifestKind::none;
        spec.runtime = false;
        // The counter gives each folder of a test its own name, so a case that damages its files
        // doesn't affect the next one.
        const fs::path folder = test::make_model_folder(dir_, spec, "m" + std::to_string(++n_));
        services_.dir_sources.model_dir_variable = folder.string();
        return folder;
    }

    // Replaces the steps inside the shared vector and sets the run count back to 0, so the next
    // run plays the first new step. When there are more runs than steps the last step repeats:
    // {{900, ...}} alone covers a whole start-up.
    void script(std::vector<Step> steps) {
        *script_ = std::move(steps);
        *calls_ = 0;
    }

    // ASSERT can't be used in a function that returns a value, so a failed start is recorded by
    // EXPECT and comes back as null; callers must check the pointer before using it. A model that
    // starts in standby is a success here.
    std::shared_ptr<DetectorModel> start(std::vector<Step> steps) {
        scripted_folder(true);
        script(std::move(steps));
        auto model = init_vision_model(services_);
        EXPECT_TRUE(model.has_value()) << (model ? "" : model.error());
        if (model) {
            // The lock is tried from a second thread because the hook may run on the very thread
            // that holds it, where trying a plain mutex again is undefined. get() waits for that
            // thread, which keeps the captured references valid, and the guard is released before
            // it returns.
            capture_->probe = [model = *model] {
                return std::async(std::launch::async,
                                  [&] {
                                      auto tried = model->state().try_lock();
                                      return tried.has_value() && tried->has_value();
                                  })
                    .get();
            };
        }
        return model.value_or(nullptr);
    }

    std::shared_ptr<common::FakeClock> clock_ = std::make_shared<common::FakeClock>();
    std::shared_ptr<RecordingHealth> health_ = std::make_shared<RecordingHealth>();
    std::shared_ptr<HookCapture> capture_ = std::make_shared<HookCapture>();
    std::shared_ptr<std::vector<Step>> script_ = std::make_shared<std::vector<Step>>();
    std::shared_ptr<int> calls_ = std::make_shared<int>(0);
    VisionModelServices services_;
    common::LogCapture log_;
    test::TempDir dir_;
    int n_ = 0;
    const cv::Mat frame_ = cv::Mat(2400, 1080, CV_8UC3, cv::Scalar::all(0));
};

// One failure has to reach the health sink, the report, the hook and the log with the same reason.
// In the report "chosen" stays "model" while "active" is "legacy", which keeps the choice apart
// from what runs. Comparing budget_ms as text also pins that it is written as a floating-point
// number.
TEST_F(ModelLifecycleTest, NoModelFolderStartsLegacy) {
    auto outcome = init_vision_model(services_);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), "no model directory");
    ASSERT_EQ(health_->starts.size(), 1u);
    EXPECT_EQ(health_->starts[0].mode, "legacy");
    EXPECT_TRUE(health_->starts[0].failed);
    EXPECT_EQ(health_->starts[0].stage, "locate");
    EXPECT_FALSE(health_->starts[0].version.has_value());
    EXPECT_EQ(json::to_compact_text(vision::vision_backend_report()),
              R"({"active":"legacy","check_ms":null,"chosen":"model",)"
              R"("fallback":"no model directory","mean_ms":null,"model":null,"report":null,)"
              R"("retry_at_ms":null,"version":null})");
    ASSERT_EQ(capture_->records.size(), 1u);
    const json::Value& record = capture_->records[0];
    EXPECT_EQ(record["stage"], "locate");
    EXPECT_EQ(record["reason"], "no model directory");
    EXPECT_EQ(json::to_compact_text(record["budget_ms"]), "800.0");
    EXPECT_EQ(record["startup"]["files"], json::Value::object());
    EXPECT_EQ(record["startup"]["stage"], "locate");
    EXPECT_TRUE(log_.contains(LogLevel::warn, target,
                              "[vision] Using the legacy detector: no model directory"));
}

// The stages follow one another, verify, load, check, and each case breaks one of them. In the
// check case runs 1 and 2 are warm-up and leave no sample, run 3 adds 100 ms and run 4 fails, so
// the samples are [100.0] and the report shows 100.
TEST_F(ModelLifecycleTest, StartUpFailuresNameTheirStage) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> change;
        std::vector<Step> steps;
        std::string error;
        std::string stage;
        json::Value check_ms;  // in the report
    };
    const std::vector<Case> cases = {
        {"digest mismatch",
         [](const fs::path& m) { write_file(m / "model.onnx", "x"); },
         {},
         "model.onnx does not match detector v1.0",
         "verify",
         nullptr},
        {"bad labels",
         [](const fs::path& m) {
             // model.json is removed so that this case gets past verify and fails on loading. Two
             // labels allow the ids 0 and 1, which puts 2 out of range.
             fs::remove(m / "model.json");
             write_file(m / "model.labels.json",
                        R"({"labels":{"0":"a","2":"b"},"input_h":1024,"input_w":512})");
         },
         {},
         "model failed to load: label id 2 out of range",
         "load",
         nullptr},
        {"run 4 fails after run 3 took 100 ms",
         [](const fs::path&) {},
         {{0, boxes(1)}, {0, boxes(1)}, {100, boxes(1)}, {5, std::string("boom")}},
         "model check failed: boom",
         "check",
         100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capture_->records.clear();
        c.change(scripted_folder(true));
        // Cases without steps fail before the first run. The good step they get here would let the
        // start succeed if their fault went unnoticed.
        script(c.steps.empty() ? std::vector<Step>{{0, boxes(1)}} : c.steps);
        auto outcome = init_vision_model(services_);
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error(), c.error);
        const json::Value report = vision::vision_backend_report();
        EXPECT_EQ(report["fallback"], c.error);
        EXPECT_EQ(report["check_ms"], c.check_ms);
        ASSERT_EQ(capture_->records.size(), 1u);
        const json::Value& startup = capture_->records[0]["startup"];
        EXPECT_EQ(startup["stage"], c.stage);
        // The thread count is settled after verify: a start that stops there still shows 0, later
        // stages show the 4 chosen for a processor_count of 8.
        EXPECT_EQ(startup["threads"], c.stage == "verify" ? 0u : 4u);
        EXPECT_EQ(health_->starts.back().stage, c.stage);
        if (c.stage == "check") {
            EXPECT_EQ(json::to_compact_text(startup["check_ms"]), "[100.0]");
        }
        if (c.stage == "verify") {
            EXPECT_EQ(startup["version"], "1.0");  // known from the manifest before the failure
            EXPECT_TRUE(startup["sha"].is_string());
        }
    }
}

TEST_F(ModelLifecycleTest, RealRuntimeBringsTheConstantBoxModelUp) {
    // Real sessions run here, but time still comes from the fake clock, which they don't move. The
    // samples are therefore exactly 0.0 on a machine of any speed.
    services_.runner = onnx_runner_maker();
    test::ModelFolderSpec spec;
    const fs::path folder = test::make_model_folder(dir_, spec, "real");
    services_.dir_sources.model_dir_variable = folder.string();
    auto model = init_vision_model(services_);
    ASSERT_TRUE(model.has_value()) << model.error();
    const json::Value& status = (*model)->startup_status();
    EXPECT_EQ(status["stage"], "check");
    EXPECT_EQ(json::to_compact_text(status["check_ms"]), "[0.0,0.0,0.0,0.0,0.0]");
    EXPECT_EQ(status["runtime"], "1.30.0");
    EXPECT_TRUE(log_.contains(LogLevel::info, target,
                              "[vision] Start-up check 0 ms (median) with 4 threads"));
    EXPECT_TRUE(
        log_.contains(LogLevel::info, target,
                      "[vision] Detector model v1.0 (" + (*model)->model_id() + ") active"));
    ASSERT_EQ(health_->starts.size(), 1u);
    EXPECT_EQ(health_->starts[0].mode, "active");
    EXPECT_FALSE(health_->starts[0].failed);
    EXPECT_EQ(health_->starts[0].version, "1.0");
    const json::Value report = vision::vision_backend_report();
    EXPECT_EQ(report["active"], "model");
    EXPECT_EQ(report["model"], (*model)->model_id());
    EXPECT_EQ(json::to_compact_text(report["check_ms"]), "0.0");
    EXPECT_TRUE(model_ready(**model));
    auto detections = detect_with_model(**model, frame_);
    ASSERT_TRUE(detections.has_value());
    ASSERT_EQ(detections->size(), 1u);
    // Boxes come back in frame pixels. The frame is scaled by 1024 / 2400, so y 900 and width 600
    // are 384 and 256 in the model's input.
    EXPECT_EQ((*detections)[0].y, 900);
    EXPECT_EQ((*detections)[0].w, 600);
}

// The mismatch is found before the first timed run, so the report has no median.
TEST_F(ModelLifecycleTest, ClassCountMismatchFailsTheCheck) {
    services_.runner = onnx_runner_maker();
    test::ModelFolderSpec spec;
    spec.model = "five_classes";
    services_.dir_sources.model_dir_variable = test::make_model_folder(dir_, spec, "five").string();
    auto outcome = init_vision_model(services_);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), "model check failed: model has 5 classes, labels list 4");
    EXPECT_TRUE(vision::vision_backend_report()["check_ms"].is_null());
}

// Too slow is not a failed start: init_vision_model still returns the model, but in standby, and
// the legacy detector is active meanwhile. The start makes seven runs, two for warm-up and the
// five timed ones in check_ms, and their median of 900 ms is over the budget of 800 ms.
TEST_F(ModelLifecycleTest, SlowStartUpStandsByUntilTheRetry) {
    auto model = start({{900, boxes(1)}});
    ASSERT_TRUE(model);
    EXPECT_EQ(*calls_, 7);
    EXPECT_EQ(json::to_compact_text(model->startup_status()["check_ms"]),
              "[900.0,900.0,900.0,900.0,900.0]");
    EXPECT_EQ(model->startup_status()["stage"], "budget");
    EXPECT_EQ(health_->starts.back().mode, "standby");
    EXPECT_EQ(health_->starts.back().stage, "budget");
    EXPECT_TRUE(log_.contains(LogLevel::warn, target,
                              "[vision] Detector model v1.0 standing by: model too slow at "
                              "start-up (median 900 ms, budget 800 ms)"));
    ASSERT_EQ(capture_->records.size(), 1u);
    EXPECT_EQ(capture_->records[0]["stage"], "budget");
    EXPECT_TRUE(capture_->report_stored[0]) << "the report is published before the hook runs";
    const json::Value report = vision::vision_backend_report();
    EXPECT_EQ(report["active"], "legacy");
    const auto wall_ms =
        std::chrono::duration_cast<milliseconds>(clock_->now_wall().time_since_epoch()).count();
    EXPECT_EQ(report["retry_at_ms"], std::uint64_t(wall_ms + 600000));
    EXPECT_FALSE(model_ready(*model));

    clock_->advance(std::chrono::seconds(599));
    EXPECT_FALSE(detect_with_model(*model, frame_).has_value());
    EXPECT_EQ(*calls_, 7) << "no run before the retry is due";
}

// A median of exactly 800 ms is still within the budget; only more than that means standby. The
// attempt numbers are compared with each other, so the test doesn't depend on how many starts came
// before it.
TEST_F(ModelLifecycleTest, MedianAtTheBudgetIsActiveAndAttemptsCount) {
    auto first = start({{800, boxes(1)}});
    auto second = start({{10, boxes(1)}});
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(model_ready(*first));
    EXPECT_EQ(second->startup_status()["attempt"].get<std::uint64_t>(),
              first->startup_status()["attempt"].get<std::uint64_t>() + 1);
}

// Box values become integers with the odd cases settled: -20.48 gives -20, 10.5 gives 11, NaN
// gives 0, and 3e9 stops at the largest 32-bit value. The counters hold the two served runs, 20 +
// 5 = 25 ms, and none of the start-up runs.
TEST_F(ModelLifecycleTest, ServedRunsAreCountedAndRounded) {
    auto model = start({{10, boxes(1)}});
    ASSERT_TRUE(model);
    script({{20, {std::vector<RawDetection>{{"moving_gem", 0.5f, -20.48, 10.5, NAN, 3e9}}}},
            {5, std::vector<RawDetection>{}}});
    auto first = detect_with_model(*model, frame_);
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ((*first)[0].x, -20);
    EXPECT_EQ((*first)[0].y, 11);
    EXPECT_EQ((*first)[0].w, 0);
    EXPECT_EQ((*first)[0].h, 2147483647);
    auto second = detect_with_model(*model, frame_);
    ASSERT_TRUE(second.has_value()) << "a run without boxes is an empty list, not nothing";
    EXPECT_TRUE(second->empty());
    EXPECT_EQ(health_->detect_times, (std::vector<double>{20.0, 5.0}));
    // Taken after the last detect call: detect_with_model needs the same lock, so a guard held
    // across such a call would block it.
    auto guard = model->state().lock();
    ASSERT_TRUE(guard.has_value());
    EXPECT_EQ((*guard)->counters.calls, 2u);
    EXPECT_EQ((*guard)->counters.total_ms, 25.0);
    EXPECT_EQ((*guard)->counters.longest_ms, 20.0);
    EXPECT_EQ((*guard)->counters.frame_width, 1080);
}

TEST_F(ModelLifecycleTest, FiveFailuresFallBackWithTheRuntimeFigures) {
    auto model = start({{10, boxes(1)}});
    ASSERT_TRUE(model);
    capture_->records.clear();
    script({{100, std::string("boom")}});
    for (int failure = 1; failure <= 5; ++failure) {
        EXPECT_FALSE(detect_with_model(*model, frame_).has_value());
    }
    for (int failure = 1; failure <= 4; ++failure) {
        EXPECT_TRUE(
            log_.contains(LogLevel::warn, target,
                          "[vision] model error: boom (" + std::to_string(failure) + "/5)"));
    }
    EXPECT_TRUE(log_.contains(LogLevel::warn, target,
                              "[vision] Legacy detector until the model is retried in 10 min: "
                              "model error: boom"));
    EXPECT_EQ(health_->standbys, 1);
    ASSERT_EQ(capture_->records.size(), 1u);
    // The clear() above emptied records only. Index 0 still matches, since a start that ends
    // active calls no hook and so left lock_free empty.
    EXPECT_TRUE(capture_->lock_free[0]) << "the hook runs after the model lock is released";
    const json::Value& record = capture_->records[0];
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items())
        keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"budget_ms", "reason", "runtime", "stage", "startup"}));
    EXPECT_EQ(record["startup"], model->startup_status());
    EXPECT_EQ(record["stage"], "runtime");
    EXPECT_EQ(record["reason"], "model error: boom");
    // Failed runs count as calls and their time enters the mean, five runs of 100 ms. They add no
    // sample to the recent frames, so there is no median to report and p50_ms is null.
    const json::Value& runtime = record["runtime"];
    EXPECT_EQ(runtime["calls"], 5u);
    EXPECT_EQ(runtime["errors"], 5u);
    EXPECT_EQ(runtime["standbys"], 1u);
    EXPECT_EQ(runtime["retry_in_s"], 600u);
    EXPECT_EQ(runtime["frame"], "1080x2400");
    EXPECT_EQ(runtime["mean_ms"], 100.0);
    EXPECT_TRUE(runtime["p50_ms"].is_null());
    EXPECT_EQ(vision::vision_backend_report()["active"], "legacy");
    EXPECT_FALSE(model_ready(*model));
}

// A slow frame alone doesn't end the model. The median is judged once 20 samples are there, so
// frames 1 to 19 return their boxes with a warning. The 20th, with a median of 900 ms against 800,
// falls back and returns nothing although its run succeeded.
TEST_F(ModelLifecycleTest, SlowServingFallsBackOnTheTwentiethFrame) {
    auto model = start({{10, boxes(1)}});
    ASSERT_TRUE(model);
    script({{900, boxes(2)}});
    for (int frame = 1; frame <= 19; ++frame) {
        ASSERT_TRUE(detect_with_model(*model, frame_).has_value());
    }
    EXPECT_EQ(log_.count(LogLevel::warn, target, "[vision] slow frame (900 ms, median 900 ms)"),
              19u);
    EXPECT_FALSE(detect_with_model(*model, frame_).has_value());
    ASSERT_EQ(capture_->records.size(), 1u);
    const json::Value& runtime = capture_->records[0]["runtime"];
    EXPECT_EQ(runtime["slow_frames"], 20u);
    EXPECT_EQ(runtime["p50_ms"], 900.0);
    EXPECT_EQ(runtime["recent_ms"].size(), 20u);
}

// JSON has no number for infinity, so that sample becomes null and keeps its place in the list
// instead of being dropped. Texts that were not set are null too, and the keys come in
// alphabetical order.
TEST(ModelStatusJson, WritesEveryKeyAndNullForANonFiniteSample) {
    ModelStatus status;
    status.stage = "check";
    status.threads = 2;
    status.attempt = 3;
    status.check_ms = {1.5, std::numeric_limits<double>::infinity(), 2.0};
    EXPECT_EQ(json::to_compact_text(model_status_json(status)),
              R"({"attempt":3,"check_ms":[1.5,null,2.0],"files":{},"runtime":null,"sha":null,)"
              R"("stage":"check","threads":2,"version":null})");
}

// Sorted, the samples are 100, 200, 300 and 400: p50 takes the upper of the two middle ones and
// p95 the last. The mean comes from the counters, 1000 / 3 kept to one decimal, not from the
// samples, whose mean is 250. recent_ms stays in order of arrival, and 12.7 s is cut to 12.
TEST(RuntimeFallbackFigures, PercentilesAndMean) {
    ModelCounters counters;
    counters.calls = 3;
    counters.total_ms = 1000.0;
    vision::ModelHealth health;
    for (double ms : {400.0, 100.0, 300.0, 200.0})
        health.frames.push(ms);
    const json::Value figures = runtime_fallback_figures(counters, health, 12.7);
    EXPECT_EQ(figures["p50_ms"], 300.0);
    EXPECT_EQ(figures["p95_ms"], 400.0);
    EXPECT_EQ(figures["mean_ms"], 333.3);
    EXPECT_EQ(figures["active_s"], 12u);
    EXPECT_EQ(json::to_compact_text(figures["recent_ms"]), "[400.0,100.0,300.0,200.0]");
}

// The 600th served call puts the mean into the report. The 10 ms runs of the start-up don't enter
// it, or it would be above 2.0. Five errors then switch the model to standby, which clears the
// mean again.
TEST_F(ModelLifecycleTest, EverySixHundredthCallPublishesTheMean) {
    auto model = start({{10, boxes(1)}});
    ASSERT_TRUE(model);
    script({{2, boxes(1)}});
    for (int call = 1; call <= 600; ++call) {
        detect_with_model(*model, frame_);
    }
    EXPECT_EQ(vision::vision_backend_report()["mean_ms"], 2.0);
    script({{5, std::string("boom")}});
    for (int call = 1; call <= 5; ++call) {
        detect_with_model(*model, frame_);
    }
    EXPECT_TRUE(vision::vision_backend_report()["mean_ms"].is_null());
}

TEST_F(ModelLifecycleTest, DueRetryOfThreeGoodRunsBringsTheModelBack) {
    auto model = start({{900, boxes(1)}});
    ASSERT_TRUE(model);
    vision::set_vision_report_outcome("Report sent");
    clock_->advance(std::chrono::seconds(600));
    // The retry takes place inside the detect call once the 600 seconds are over. Three runs
    // without an error and a median of 500 ms, within the budget, bring the model back, and the
    // caller gets the boxes of the last run.
    script({{500, boxes(1)}, {500, boxes(2)}, {500, boxes(3)}});
    auto detections = detect_with_model(*model, frame_);
    ASSERT_TRUE(detections.has_value());
    ASSERT_EQ(detections->size(), 1u);
    EXPECT_EQ((*detections)[0].x, 3) << "the third run's boxes";
    EXPECT_TRUE(log_.contains(LogLevel::info, target,
                              "[vision] Detector model back after a retry (500 ms median)"));
    const json::Value report = vision::vision_backend_report();
    EXPECT_EQ(report["active"], "model");
    EXPECT_TRUE(report["fallback"].is_null());
    EXPECT_TRUE(report["retry_at_ms"].is_null());
    EXPECT_EQ(report["report"], "Report sent");
    EXPECT_TRUE(model_ready(*model));
    EXPECT_TRUE(health_->detect_times.empty()) << "retry runs are not served runs";
    auto guard = model->state().lock();
    EXPECT_EQ((*guard)->counters.calls, 0u);
    EXPECT_EQ((*guard)->health.frames.size(), 0u);
}

TEST_F(ModelLifecycleTest, FailedRetriesKeepTheLegacyDetectors) {
    auto model = start({{900, boxes(1)}});
    ASSERT_TRUE(model);
    clock_->advance(std::chrono::seconds(600));
    // An error in the second run fails the whole retry. Each failed retry doubles the wait, from
    // 10 minutes to 20 and then 40, so the clock must move 1200 seconds before the next one.
    script({{500, boxes(1)}, {500, std::string("boom")}});
    EXPECT_FALSE(detect_with_model(*model, frame_).has_value());
    EXPECT_TRUE(log_.contains(LogLevel::info, target,
                              "[vision] Model retry failed (500 ms median); next try in 20 min: "
                              "model error: boom"));
    clock_->advance(std::chrono::seconds(1200));
    script({{900, boxes(1)}});
    EXPECT_FALSE(detect_with_model(*model, frame_).has_value());
    // A slow run doesn't cut the retry short: all three take place before their median is judged.
    EXPECT_EQ(*calls_, 3);
    EXPECT_TRUE(log_.contains(LogLevel::info, target,
                              "[vision] Model retry failed (900 ms median); next try in 40 min: "
                              "model error: boom"));
}

TEST_F(ModelLifecycleTest, ExceptionInARunPoisonsTheModel) {
    auto model = start({{10, boxes(1)}});
    ASSERT_TRUE(model);
    // The second step would succeed if it were played. The count of 1 below therefore shows that
    // the model refuses the next call without running, because the exception left its state
    // poisoned.
    script({{1, Throw{}}, {1, boxes(1)}});
    EXPECT_FALSE(detect_with_model(*model, frame_).has_value());
    EXPECT_TRUE(log_.contains(LogLevel::error, target, "scripted throw"));
    EXPECT_FALSE(detect_with_model(*model, frame_).has_value());
    EXPECT_EQ(*calls_, 1);
    EXPECT_FALSE(model_ready(*model));
}

TEST_F(ModelLifecycleTest, BuiltModelFolderHoldsTheRuntimeAndStartsLegacyWithoutAModel) {
    const fs::path built = CORVANE_BUILT_MODEL_DIR;
    const ModelInventory inventory = take_model_inventory(built);
    EXPECT_EQ(inventory.files.at("libonnxruntime.so.1"),
              fs::file_size(test::onnx_runtime_library()));
    EXPECT_EQ(inventory.runtime_version, "1.30.0");
    // What follows expects a missing model file, so the test stops here when the folder has one.
    // The checks of the runtime library have been made by then.
    if (fs::exists(built / "model.onnx")) {
        GTEST_SKIP() << "the checkout ships a model";
    }
    services_.runner = onnx_runner_maker();
    services_.dir_sources.model_dir_variable = built.string();
    auto outcome = init_vision_model(services_);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), "model file missing: " + (built / "model.onnx").string() +
                                   ": No such file or directory");
}

TEST_F(ModelLifecycleTest, WithoutAHookEverythingElseStillHappens) {
    // Removes the hook that SetUp installed. The health sink and the report must get the failure
    // without it.
    vision::reset_fallback_hook_for_test();
    auto outcome = init_vision_model(services_);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(health_->starts.size(), 1u);
    EXPECT_FALSE(vision::vision_backend_report().is_null());
    EXPECT_TRUE(capture_->records.empty());
}

}  // namespace
}  // namespace corvane::model

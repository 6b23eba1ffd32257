#pragma once
// A detector-model runner that answers from a script and counts its runs, and a model handle over
// it, for tests of the model's lifecycle and of the frames' once-only detections.

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/clock.hpp"
#include "common/health_sink.hpp"
#include "json/value.hpp"
#include "model/model_lifecycle.hpp"
#include "model/output_decoding.hpp"

namespace corvane::test {

struct Throw {};

// One scripted run: how long it takes on the fake clock and what it gives.
struct Step {
    double ms;
    std::variant<std::vector<model::RawDetection>, std::string, Throw> result;
};

class ScriptedRunner final : public model::DetectorRunner {
public:
    ScriptedRunner(std::shared_ptr<common::FakeClock> clock,
                   std::shared_ptr<std::vector<Step>> script, std::shared_ptr<int> calls)
        : clock_(std::move(clock)), script_(std::move(script)), calls_(std::move(calls)) {}

    common::Result<std::vector<model::RawDetection>> run(const cv::Mat&) override {
        // Past the end the last step repeats.
        const Step& step = (*script_)[std::min<std::size_t>(*calls_, script_->size() - 1)];
        ++*calls_;
        clock_->advance(std::chrono::duration_cast<common::Duration>(
            std::chrono::duration<double, std::milli>(step.ms)));
        if (std::holds_alternative<Throw>(step.result)) {
            throw std::runtime_error("scripted throw");
        }
        if (const auto* error = std::get_if<std::string>(&step.result)) {
            return common::fail(*error);
        }
        return std::get<std::vector<model::RawDetection>>(step.result);
    }

private:
    std::shared_ptr<common::FakeClock> clock_;
    std::shared_ptr<std::vector<Step>> script_;
    std::shared_ptr<int> calls_;
};

// An active model over a ScriptedRunner; `calls` counts its runs.
inline std::shared_ptr<model::DetectorModel> scripted_model(std::vector<Step> script,
                                                            std::shared_ptr<int> calls) {
    auto clock = std::make_shared<common::FakeClock>();
    model::VisionModelServices services;
    services.clock = clock;
    services.health = std::make_shared<common::HealthSink>();
    model::DetectorModel::State state;
    state.runner = std::make_unique<ScriptedRunner>(
        clock, std::make_shared<std::vector<Step>>(std::move(script)), std::move(calls));
    return std::make_shared<model::DetectorModel>(std::move(services), 10.0, "scripted",
                                                  std::nullopt, clock->now_mono(),
                                                  json::Value::object(), std::move(state));
}

}  // namespace corvane::test

#pragma once
// The daily-health calls the detector lifecycle makes. The health subsystem sits above the model
// and implements this interface; start-up installs its implementation. Until then the installed
// default ignores every call.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::model {

class ModelHealthCalls {
public:
    virtual ~ModelHealthCalls() = default;
    // One start-up: its mode ("active", "standby", "legacy"), whether it failed, its stage and
    // the model version.
    virtual void record_model_start(std::string_view mode, bool failed, std::string_view stage,
                                    const std::optional<std::string>& version) = 0;
    // One successful run's time.
    virtual void record_detect_time(double milliseconds) = 0;
    // One run-time fallback.
    virtual void record_detector_standby() = 0;
};

// The implementation the process uses (the ignoring default until one is installed).
std::shared_ptr<ModelHealthCalls> installed_health_calls();
void install_health_calls(std::shared_ptr<ModelHealthCalls> calls);

}  // namespace corvane::model

#include "lib/self_check.hpp"

#include <cstdio>

#include "json/value.hpp"
#include "lib/version.hpp"
#include "resources/resource_paths.hpp"
#include "system_info/system_report.hpp"
#include "vision/backend_report.hpp"

namespace corvane::lib {

SelfCheckOutcome self_check(const model::VisionModelServices& services) {
    resources::resolve_resources();
    const auto model = model::init_vision_model(services);
    json::Value report = json::Value::object();
    report["app"] = json::json_string_from_str(app_version);
    report["vision"] = vision::vision_backend_report();
    report["system"] = system_info::system_info_report();
    SelfCheckOutcome outcome;
    outcome.text = json::to_pretty_text(report) + "\n";
    outcome.exit_code = model.has_value() && *model && model::model_ready(**model) ? 0 : 1;
    return outcome;
}

int run_self_check() {
    // The production services read the model folder that the resource lookup recorded when they are
    // made, so the lookup runs first: otherwise they fall back to <executable
    // folder>/model-runtime, which is not the folder the build makes or the application reads.
    resources::resolve_resources();
    const SelfCheckOutcome outcome = self_check(model::production_model_services());
    std::fwrite(outcome.text.data(), 1, outcome.text.size(), stdout);
    std::fflush(stdout);
    return outcome.exit_code;
}

}  // namespace corvane::lib

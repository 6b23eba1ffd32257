#pragma once
// The one-shot self check ("--self-check"): the detector back-end and the machine as indented
// JSON on standard output, and whether the detector model is ready as the exit code. It opens no
// window, logger, database or settings.

#include <string>

#include "model/model_lifecycle.hpp"

namespace corvane::lib {

struct SelfCheckOutcome {
    std::string text;   // the indented report and one line feed
    int exit_code = 1;  // 0 when the model is ready
};

// Resolves the resource folders (so the model folder is the one the application would use),
// starts the model through `services`, and builds {"app","system","vision"}.
SelfCheckOutcome self_check(const model::VisionModelServices& services);

// self_check over the production services (made once the resource folders are resolved, so they
// read the recorded model folder), printed to standard output; gives the exit code.
int run_self_check();

}  // namespace corvane::lib

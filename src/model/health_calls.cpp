/*
 * Holds the process-wide receiver of health calls in a mutex-guarded slot, which starts with an
 * implementation that does nothing.
 */
#include "model/health_calls.hpp"

#include <mutex>

namespace corvane::model {
namespace {

class IgnoredHealthCalls final : public ModelHealthCalls {
public:
    void record_model_start(std::string_view, bool, std::string_view,
                            const std::optional<std::string>&) override {}
    void record_detect_time(double) override {}
    void record_detector_standby() override {}
};

struct Installed {
    std::mutex mutex;
    std::shared_ptr<ModelHealthCalls> calls = std::make_shared<IgnoredHealthCalls>();
};

Installed& installed() {
    static Installed slot;
    return slot;
}

}  // namespace

std::shared_ptr<ModelHealthCalls> installed_health_calls() {
    std::lock_guard lock(installed().mutex);
    // The copy taken under the lock keeps this implementation alive for the caller even if another
    // is installed meanwhile.
    return installed().calls;
}

void install_health_calls(std::shared_ptr<ModelHealthCalls> calls) {
    // Ignoring null keeps the slot filled, so callers need no test.
    if (!calls)
        return;
    std::lock_guard lock(installed().mutex);
    installed().calls = std::move(calls);
}

}  // namespace corvane::model

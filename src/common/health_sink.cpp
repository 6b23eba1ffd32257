#include "common/health_sink.hpp"

#include <atomic>

namespace corvane::common {
namespace {

class IgnoringSink final : public HealthSink {
public:
    void record_ui_scale(double) override {}
};

IgnoringSink g_ignoring_sink;
std::atomic<HealthSink*> g_sink{nullptr};

}  // namespace

bool install_health_sink(HealthSink* sink) {
    if (sink == nullptr)
        return false;
    HealthSink* expected = nullptr;
    return g_sink.compare_exchange_strong(expected, sink, std::memory_order_acq_rel);
}

HealthSink& health_sink() {
    HealthSink* sink = g_sink.load(std::memory_order_acquire);
    return sink != nullptr ? *sink : g_ignoring_sink;
}

}  // namespace corvane::common

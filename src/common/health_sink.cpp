#include "common/health_sink.hpp"

#include <atomic>
#include <mutex>

namespace corvane::common {
namespace {

std::once_flag installed;
std::shared_ptr<HealthSink> kept;  // keeps the installed sink alive for the process
std::atomic<HealthSink*> current{nullptr};

const std::shared_ptr<HealthSink>& ignoring_sink() {
    static const auto sink = std::make_shared<HealthSink>();
    return sink;
}

}  // namespace

bool install_health_sink(std::shared_ptr<HealthSink> sink) {
    if (!sink)
        return false;
    bool stored = false;
    std::call_once(installed, [&] {
        kept = std::move(sink);
        current.store(kept.get(), std::memory_order_release);
        stored = true;
    });
    return stored;
}

HealthSink& health_sink() {
    HealthSink* sink = current.load(std::memory_order_acquire);
    return sink != nullptr ? *sink : *ignoring_sink();
}

std::shared_ptr<HealthSink> shared_health_sink() {
    // `kept` is written once, before `current`; reading it after `current` is safe.
    if (current.load(std::memory_order_acquire) != nullptr)
        return kept;
    return ignoring_sink();
}

}  // namespace corvane::common

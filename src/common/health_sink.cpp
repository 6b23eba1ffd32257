#include "common/health_sink.hpp"

#include <atomic>
#include <mutex>
#include <vector>

namespace corvane::common {
namespace {

std::mutex install_mutex;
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
    std::lock_guard held(install_mutex);
    if (kept)
        return false;
    kept = std::move(sink);
    current.store(kept.get(), std::memory_order_release);
    return true;
}

HealthSink& health_sink() {
    HealthSink* sink = current.load(std::memory_order_acquire);
    return sink != nullptr ? *sink : *ignoring_sink();
}

std::shared_ptr<HealthSink> shared_health_sink() {
    std::lock_guard held(install_mutex);
    return kept ? kept : ignoring_sink();
}

void reset_health_sink_for_test() {
    std::lock_guard held(install_mutex);
    current.store(nullptr, std::memory_order_release);
    // Callers may still hold a reference from health_sink(): the old sink is kept, never freed.
    static std::vector<std::shared_ptr<HealthSink>> retired;
    if (kept)
        retired.push_back(std::move(kept));
    kept.reset();
}

}  // namespace corvane::common

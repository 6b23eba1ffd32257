#include "common/vision_health.hpp"

#include <atomic>
#include <mutex>

namespace corvane::common {

namespace {

class NoHealthSink final : public VisionHealthSink {
public:
    void record_ocr_read(OcrReadOutcome) override {}
};

std::once_flag installed;
std::shared_ptr<VisionHealthSink> kept;  // keeps the installed sink alive for the process
std::atomic<VisionHealthSink*> current{nullptr};

}  // namespace

bool install_vision_health_sink(std::shared_ptr<VisionHealthSink> sink) {
    // Refused before call_once, so a null sink does not use up the single installation.
    if (!sink)
        return false;
    bool stored = false;
    std::call_once(installed, [&] {
        kept = std::move(sink);
        // Published after kept owns the sink; the release pairs with the reader's acquire.
        current.store(kept.get(), std::memory_order_release);
        stored = true;
    });
    return stored;
}

VisionHealthSink& vision_health_sink() {
    static NoHealthSink nothing;
    VisionHealthSink* sink = current.load(std::memory_order_acquire);
    return sink != nullptr ? *sink : nothing;
}

}  // namespace corvane::common

#pragma once
// How vision code reports to the health counters, which live in a higher layer: a small sink
// interface that start-up installs once. Until then (and in tests that install nothing) the
// reports go nowhere.

#include <memory>

namespace corvane::common {

// One OCR request's outcome as the health counters count it.
enum class OcrReadOutcome {
    text,      // the helper answered with text
    failed,    // the helper timed out
    not_used,  // the helper was not used; the caller falls back to the command line
};

class VisionHealthSink {
public:
    virtual ~VisionHealthSink() = default;
    virtual void record_ocr_read(OcrReadOutcome outcome) = 0;
};

// Installs the process-wide sink; only the first call takes effect. True when this one did.
bool install_vision_health_sink(std::shared_ptr<VisionHealthSink> sink);

// The installed sink, or one that does nothing.
VisionHealthSink& vision_health_sink();

}  // namespace corvane::common

#pragma once
// How lower layers (vision, the detector model) report to the health subsystem that sits above
// them: one process-wide sink, installed once at start-up. Until then reports go nowhere.

namespace corvane::common {

class HealthSink {
public:
    virtual ~HealthSink() = default;
    // The battle HUD's scale relative to its template, rounded to hundredths.
    virtual void record_ui_scale(double scale) = 0;
};

// Installs the sink for the rest of the process; the first call wins and later ones answer false.
// The sink must outlive every report (start-up passes an object that lives until exit).
bool install_health_sink(HealthSink* sink);

// The installed sink, or one that ignores every report.
HealthSink& health_sink();

}  // namespace corvane::common

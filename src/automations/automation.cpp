/*
 * Supplies neutral bodies for the optional operations of Automation, so a subclass overrides just
 * those it needs, and assembles the descriptor from the subclass's own answers.
 */
#include "automations/automation.hpp"

#include "automations/descriptors.hpp"

namespace corvane::automations {

bool answer_false() {
    return false;
}
bool answer_true() {
    return true;
}
StepEvent no_event() {
    return std::nullopt;
}
std::optional<RecognitionRequest> no_recognition_request() {
    return std::nullopt;
}
std::optional<common::Duration> no_frame_interval() {
    return std::nullopt;
}

void Automation::observe(GemObservation) {}

void Automation::discard_evidence(const Frame&, std::string_view) {}

StepEvent Automation::step_on_image(const cv::Mat&, const std::string&, bool) {
    return no_event();
}

StepEvent Automation::step_on_frame(const Frame&, const std::string&, bool) {
    return no_event();
}

void Automation::set_ocr_status(const std::optional<std::string>&) {}

StepEvent Automation::on_capture_lost(const std::string&, bool) {
    return no_event();
}

// Each answer goes into a local first because C++ leaves the evaluation order of function
// arguments open, and the virtual calls must keep their fixed order. The two views must stay valid
// until the descriptor is built.
json::Value Automation::describe() {
    const std::string_view name = id();
    const std::string_view text = description();
    const bool on = enabled();
    json::Value status = status_snapshot();
    json::Value settings = settings_schema();
    return automation_descriptor(name, text, on, std::move(status), std::move(settings));
}

}  // namespace corvane::automations

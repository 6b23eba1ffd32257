/*
 * Holds the latest capture outcome of the process in a single slot and logs a warning when the
 * outcome is news. Each new status is compared with the one held by device, "ok" and "error", and
 * then replaces it whether or not it differed.
 */
#include "adb/capture_status.hpp"

#include "adb/log_target.hpp"
#include "common/log.hpp"

namespace corvane::adb {

namespace {

const json::Value& member_or_null(const json::Value& object, const char* key) {
    // Static so that a reference to it can be returned. A missing member and an explicit null
    // therefore compare equal.
    static const json::Value null_value;
    if (!object.is_object())
        return null_value;
    const auto found = object.find(key);
    return found == object.end() ? null_value : *found;
}

bool unchanged(const std::optional<CaptureStatusEntry>& previous, const std::string& device,
               const json::Value& status) {
    // bytes, width and method change from frame to frame; they are not news.
    return previous && previous->device == device &&
           member_or_null(previous->status, "ok") == member_or_null(status, "ok") &&
           member_or_null(previous->status, "error") == member_or_null(status, "error");
}

}  // namespace

void CaptureStatusSlot::record(std::string device, json::Value status,
                               const std::optional<std::string>& message) {
    // When the lock cannot be had, the status is dropped without a word; read() reports the same
    // condition as an error.
    auto guard = slot_.lock();
    if (!guard)
        return;
    auto& entry = **guard;
    // The comparison must come before the assignment below, which overwrites the old entry and
    // moves the arguments away. An empty slot counts as changed, and so does a switch to another
    // device.
    if (!unchanged(entry, device, status) && message)
        common::logger(log_target)->warn("{}", *message);
    entry = CaptureStatusEntry{std::move(device), std::move(status)};
}

common::Result<std::optional<CaptureStatusEntry>> CaptureStatusSlot::read() {
    auto guard = slot_.lock();
    if (!guard)
        return common::fail(guard.error().what());
    return **guard;
}

CaptureStatusSlot& process_capture_status() {
    static CaptureStatusSlot slot;
    return slot;
}

void record_capture_status(std::string device, json::Value status,
                           const std::optional<std::string>& message) {
    process_capture_status().record(std::move(device), std::move(status), message);
}

common::Result<std::optional<CaptureStatusEntry>> last_capture_status() {
    return process_capture_status().read();
}

}  // namespace corvane::adb

#pragma once
// The last screen-capture status of the process: one slot (not one per device), written after
// every capture and read by the device status. A warning is logged only when the status changes,
// so a capture problem is reported once when it starts or changes, not on every frame.

#include <optional>
#include <string>

#include "common/poison_mutex.hpp"
#include "common/result.hpp"
#include "json/value.hpp"

namespace corvane::adb {

struct CaptureStatusEntry {
    std::string device;
    json::Value status;  // {ok, method, bytes, width, height} or {ok: false, error}
};

class CaptureStatusSlot {
public:
    // Stores (device, status), replacing what was there. When the slot held another device, or
    // a status whose "ok" or "error" differs (a missing member counts as null), and a message is
    // given, the message is logged at Warn. A poisoned slot keeps its old entry and logs nothing.
    void record(std::string device, json::Value status, const std::optional<std::string>& message);

    // A copy of the entry (none before the first capture), or the poisoning message.
    common::Result<std::optional<CaptureStatusEntry>> read();

    common::PoisonMutex<std::optional<CaptureStatusEntry>>& mutex() { return slot_; }

private:
    common::PoisonMutex<std::optional<CaptureStatusEntry>> slot_;
};

// The process's slot and the two operations over it.
CaptureStatusSlot& process_capture_status();
void record_capture_status(std::string device, json::Value status,
                           const std::optional<std::string>& message);
common::Result<std::optional<CaptureStatusEntry>> last_capture_status();

}  // namespace corvane::adb

#pragma once
// The UI hierarchy of the device's active window as XML: first through the program's own snapshot
// helper (pushed, run with app_process, removed), then through "uiautomator dump". One capture
// at a time in the whole process; a second one fails at once instead of waiting.

#include <functional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace corvane::adb {

// Helper and dump output is used only up to this size.
inline constexpr std::size_t max_ui_hierarchy_bytes = 2u * 1024u * 1024u;

// The accepted XML, or "Android accessibility did not become idle" / "Android accessibility
// snapshot failed or timed out".
common::Result<std::string> capture_ui_hierarchy(std::string_view serial);

namespace testing {
// Called inside the capture's guarded section; a hook that throws shows what an unexpected
// failure there does (the snapshot lock stays poisoned). Empty to remove.
void set_snapshot_fault_hook(std::function<void()> hook);
}  // namespace testing

}  // namespace corvane::adb

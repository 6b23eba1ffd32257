#pragma once
// The UI hierarchy of the device's active window as XML: first through the program's own snapshot
// helper (pushed, run with app_process, removed), then through "uiautomator dump". One capture
// at a time in the whole process; a second one fails at once instead of waiting.

#include <filesystem>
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

// Writes SNAPSHOT_HELPER_DEX to a new owner-only (0600) file at `path`. An existing name, or a
// link planted there, is refused rather than followed or overwritten; a failed write removes the
// file. False on any failure.
bool stage_snapshot_helper(const std::filesystem::path& path);

namespace testing {
// Called inside the capture's guarded section; a hook that throws shows what an unexpected
// failure there does (the snapshot lock stays poisoned). Empty to remove.
void set_snapshot_fault_hook(std::function<void()> hook);
}  // namespace testing

}  // namespace corvane::adb

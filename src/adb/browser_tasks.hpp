#pragma once
// The device's visible freeform (floating) windows, the browser's popup record, and removing a
// task under the input coordinator.

#include <cstdint>
#include <string_view>
#include <vector>

#include "adb/browser_tasks_parse.hpp"
#include "json/value.hpp"

namespace corvane::adb {

// "shell am stack list" (5 s), read by parse_freeform_tasks; empty when the command fails.
std::vector<FreeformTask> freeform_window_bounds(std::string_view serial);

// The task's popup record, with the maximize point when the display density can be read.
BrowserTask browser_popup_task(std::string_view serial, const FreeformTask& task);

// "shell am stack remove {id}" (5 s), run while the input coordinator is held, after its epoch
// moved on: {ok, error (null or the stderr text), screen_epoch}. {ok false, error "Invalid task"}
// for an id below 1, without waiting for the coordinator; a dry run sends nothing. A manual
// gesture does not hold it back.
json::Value close_browser_task(std::string_view serial, std::int32_t task_id, bool dry_run);

}  // namespace corvane::adb

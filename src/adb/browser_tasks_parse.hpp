#pragma once
// Reader of "am stack list": the visible freeform (floating) tasks, in output order. Pure text
// functions, tested alone and fuzzed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.hpp"

namespace corvane::adb {

// One visible freeform task of the activity manager.
struct FreeformTask {
    std::string package;  // the package of the task's top activity
    double scale = 1.0;   // the window scale, 0.1 to 1.0
    std::int32_t root_task = 0;
    std::int32_t left = 0;  // the top-left corner of the task bounds, screen pixels
    std::int32_t top = 0;

    bool operator==(const FreeformTask&) const = default;
};

// The browser's popup window as an observation reports it.
struct BrowserTask {
    std::string package;
    std::int32_t root_task = 0;
    // The screen point to tap to enlarge the window; none when the display density is unknown.
    std::optional<std::pair<std::int32_t, std::int32_t>> maximize;

    bool operator==(const BrowserTask&) const = default;
};

// The popup record of a freeform task: package and root task copied, and the point 80 dp right of
// and 20 dp below the window's corner, shrunk by its scale, when the density factor (dpi / 160) is
// known. The offsets round half away from zero and every sum saturates at the i32 limits.
BrowserTask popup_task_for_density(const FreeformTask& task, std::optional<double> density);

// {"maximize": [x, y] or null, "package": ..., "root_task": ...}
json::Value browser_task_json(const BrowserTask& task);

// The first task whose package is exactly the given one.
std::optional<FreeformTask> find_task_for_package(const std::vector<FreeformTask>& tasks,
                                                  std::string_view package);

// Each "RootTask id=" piece of the listing gives at most one task: a freeform root with a bounds
// corner, a window scale from 0.1 to 1.0 (1.0 when not stated) and a visible task line naming a
// plain package. Malformed pieces are skipped one by one.
std::vector<FreeformTask> parse_freeform_tasks(std::string_view listing);

}  // namespace corvane::adb

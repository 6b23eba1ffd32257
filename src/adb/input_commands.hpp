#pragma once
// The direct input commands: one "shell input ..." command each, through the input coordinator
// (so they move the epoch and wait for a held touch to end) but without an expected epoch. A dry
// run only logs "[dry run] Would ...". Each answers {"ok", "dry_run", its own keys[, "error"]}.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "json/value.hpp"

namespace corvane::adb {

// The shared step: a dry run logs the label; otherwise "shell input" + `input_args` under
// `deadline` (input_deadline).
json::Value send_input(std::string_view serial, std::vector<std::string> input_args, bool dry_run,
                       std::string_view label, common::Duration deadline);

json::Value adb_tap(std::string_view serial, std::int32_t x, std::int32_t y, bool dry_run);
json::Value adb_swipe(std::string_view serial, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                      std::int32_t y2, std::int32_t duration_ms, bool dry_run);
// The key code goes to the device's shell quoted, so "3; reboot" stays one argument.
json::Value adb_keyevent(std::string_view serial, std::string_view keycode, bool dry_run);
json::Value adb_touch_down(std::string_view serial, std::int32_t x, std::int32_t y, bool dry_run);
json::Value adb_touch_up(std::string_view serial, std::int32_t x, std::int32_t y, bool dry_run);
// Drags from (x, y) to the pixel beside it (x - 1, or x + 1 at the left edge) for `duration_ms`.
json::Value adb_long_press(std::string_view serial, std::int32_t x, std::int32_t y,
                           std::int32_t duration_ms, bool dry_run);

}  // namespace corvane::adb

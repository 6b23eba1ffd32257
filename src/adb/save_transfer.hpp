#pragma once
// Copying the game's save and tool export off the device into memory: "adb pull" into a fresh
// owner-only folder in the temporary folder, a size-capped read, and the folder's removal
// whatever happened. What the bytes mean is the game profile's business.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "adb/pull_outcome.hpp"
#include "common/clock.hpp"
#include "common/result.hpp"

namespace corvane::adb {

inline constexpr common::Duration pull_time_limit = std::chrono::seconds(30);

// A transferred file may hold at most 16 MiB.
inline constexpr std::size_t max_transfer_bytes = 16u * 1024u * 1024u;

inline constexpr std::string_view player_save_device_path =
    "/sdcard/Android/data/com.TechTreeGames.TheTower/files/playerInfo.dat";
inline constexpr std::string_view tool_export_device_path =
    "/sdcard/Android/data/com.TechTreeGames.TheTower/files/tool_export.json";

using FileBytes = std::vector<std::uint8_t>;

// "[-s SERIAL] pull DEVICE_PATH LOCAL_PATH" without standard input; an empty serial is adb's own
// default device. Fails with "Save transfer failed: {error}" when adb could not run or finish.
common::Result<PullOutcome> pull_file(std::string_view serial, std::string_view device_path,
                                      std::string_view local_path,
                                      common::Duration limit = pull_time_limit);

// The save's bytes; a missing save is a failure.
common::Result<FileBytes> pull_player_save(std::string_view serial,
                                           common::Duration limit = pull_time_limit);

// The tool export's bytes, or nothing when the game has not written one.
common::Result<std::optional<FileBytes>> pull_tool_export(std::string_view serial,
                                                          common::Duration limit = pull_time_limit);

}  // namespace corvane::adb

#pragma once
// One pass of the "game-profile" worker: nothing due (a bounded wait), or one refresh: the device
// chosen, the cached snapshot shown while nothing is in memory, the save or tool export copied
// off the device and read (unchanged bytes reuse the snapshot), the tool export beside a save,
// the store, and the outcome published for the device and generation the pass began with.

#include <chrono>
#include <string_view>

#include "game_profile/service.hpp"

namespace corvane::game_profile {

// Published when the save is not gzip data and the game wrote no tool export.
inline constexpr std::string_view ENCRYPTED_SAVE_NOTICE =
    "This game version encrypts its save, and the game\xE2\x80\x99s tool export is not turned on "
    "yet. In the game, open Settings and tap your Player ID five times.";

inline constexpr std::string_view kSelectedDeviceChanged =
    "Selected device changed during save refresh";
inline constexpr std::string_view kAutomaticDeviceChanged =
    "Automatic ADB device changed during save refresh";
inline constexpr std::string_view kIncompleteSave = "Could not read a complete game save: ";
inline constexpr std::string_view kPreviousSnapshotRetained = " The previous snapshot is retained.";
inline constexpr std::string_view kInvalidCacheIgnored =
    "Ignoring an invalid local Game Profile cache";

// The pause between two attempts to read the device's data.
inline constexpr std::chrono::milliseconds kRetryPause{250};

// At least two bytes, beginning 1F 8B.
bool is_gzip_data(std::string_view bytes);

void refresh_profile_step(GameProfileService& service);

}  // namespace corvane::game_profile

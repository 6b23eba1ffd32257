#pragma once
// Collected save fields (or the fields mapped out of a tool export) into a GameProfile, and the
// reader that builds a profile from the save's bytes.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "game_profile/export/profile_lists.hpp"
#include "game_profile/export/profile_record.hpp"

namespace corvane::game_profile {

inline constexpr std::string_view kNoPlayerIdWarning =
    "Player ID is absent; this snapshot is isolated by device.";
inline constexpr std::string_view kNoCardOwnershipWarning =
    "Card ownership flags are missing; ownership is unknown.";
inline constexpr std::string_view kDataVersionWarning =
    "This save uses a different data version from the original mapping sample. Unknown fields and "
    "IDs are "
    "preserved.";
// The data version the mapping was made from.
inline constexpr std::int64_t kMappedDataVersion = 28;

// The fields each pass-through group copies (raw dates made text).
inline constexpr std::array<std::string_view, 4> kCardPresetFields = {
    "currentPreset", "presetName", "slotPresetCardAssignedBool", "slotPresetCardInt"};
inline constexpr std::array<std::string_view, 8> kProgressionFields = {"coins",
                                                                       "gems",
                                                                       "stones",
                                                                       "medals",
                                                                       "highestWaveThisTier",
                                                                       "highestCoinsEarnedThisTier",
                                                                       "highestCellsEarnedThisTier",
                                                                       "roundsStartedThisTier"};
inline constexpr std::array<std::string_view, 13> kSavedRunFields = {"currentTier",
                                                                     "currentWave",
                                                                     "cash",
                                                                     "upgradeLevel",
                                                                     "upgradeDefenseLevel",
                                                                     "upgradeUtilityLevel",
                                                                     "demonModeUsedThisRound",
                                                                     "demonModeOffCooldown",
                                                                     "demonModeWavesUntilRefresh",
                                                                     "demonTimer",
                                                                     "nukeUsedThisRound",
                                                                     "nukeOffCooldown",
                                                                     "nukeWavesUntilRefresh"};
inline constexpr std::array<std::string_view, 5> kClaimFields = {
    "completedMissionsThisWeek", "completedMissionsTotal", "boxClaimed", "weekMonday",
    "guildChestClaimedWeek"};
inline constexpr std::array<std::string_view, 8> kModuleFields = {
    "moduleEquipped",        "slotLevels",       "moduleCannonShards",   "moduleArmorShards",
    "moduleGeneratorShards", "moduleCoreShards", "moduleRerollCurrency", "currentModulePreset"};
inline constexpr std::array<std::string_view, 4> kUltimateWeaponFields = {
    "ultimateWeaponUnlocked", "ultimateWeaponLevel", "ultimateWeaponPlusUnlocked",
    "ultimateWeaponPlusLevel"};

// The profile of the fields: the caller's warnings first, then the mapping's; provenance from the
// source bytes (their SHA-256 and length), the serial and the acquisition time. Cannot fail.
GameProfile map_save_fields(const SaveFields& fields, const Identity& identity,
                            std::vector<std::string> warnings, std::string_view source_bytes,
                            std::string_view serial, std::string_view acquired_at);

// The profile of playerInfo.dat's bytes; the decoder's or the collection's text on failure.
common::Result<GameProfile> read_save_profile(std::string_view bytes, std::string_view serial,
                                              std::string_view acquired_at);

}  // namespace corvane::game_profile

#pragma once
// The decoded save's root fields as plain JSON: references followed (a reference back into the
// path marked as {"$cycle": id}), arrays with their dimensions, class objects with their type,
// generic lists as JSON arrays.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "game_profile/nrbf/save_value.hpp"
#include "json/value.hpp"

namespace corvane::game_profile::nrbf {

inline constexpr std::uint64_t max_expansion_steps = 1'000'000;
inline constexpr std::uint32_t max_expansion_depth = 100;
// Text one collection may produce: string values, class names under "type" and member names under
// "fields", each counted every time it is written. The steps count values, not bytes: without this,
// a few hundred thousand references to one long string would ask for terabytes.
inline constexpr std::uint64_t max_expansion_text_bytes = 67'108'864;
inline constexpr std::string_view generic_list_class_prefix = "System.Collections.Generic.List`1";

// The object ids whose expansion through a reference is in progress (at most the depth limit).
using SavePath = std::vector<std::int32_t>;

// The root member names the profile reads, in this order.
inline constexpr std::array<std::string_view, 72> SAVE_FIELD_NAMES = {
    "playfabID",
    "userName",
    "versionNumber",
    "dataVersion",
    "saveRevision",
    "lastCloudSaveTime",
    "cardLevel",
    "cardCount",
    "cardUnlocked",
    "cardActive",
    "cardMasteryUnlocked",
    "slotsUnlocked",
    "currentPreset",
    "presetName",
    "slotPresetCardAssignedBool",
    "slotPresetCardInt",
    "researchLevel",
    "researchPercentComplete",
    "researchCompleteDate",
    "labResearchInt",
    "labActiveBool",
    "labLevel",
    "labsUnlocked",
    "labSpeedUpSpeed",
    "labSpeedUpRemainingSeconds",
    "completedLabs",
    "upgradeWorkshopLevel",
    "upgradeWorkshopDefenseLevel",
    "upgradeWorkshopUtilityLevel",
    "upgradeTierUnlocked",
    "upgradeDefenseTierUnlocked",
    "upgradeUtilityTierUnlocked",
    "currentWorkshopPreset",
    "workshopPresetName",
    "coins",
    "gems",
    "stones",
    "medals",
    "highestWaveThisTier",
    "highestCoinsEarnedThisTier",
    "highestCellsEarnedThisTier",
    "roundsStartedThisTier",
    "ultimateWeaponUnlocked",
    "ultimateWeaponLevel",
    "ultimateWeaponPlusUnlocked",
    "ultimateWeaponPlusLevel",
    "completedMissionsThisWeek",
    "completedMissionsTotal",
    "boxClaimed",
    "weekMonday",
    "guildChestClaimedWeek",
    "currentTier",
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
    "nukeWavesUntilRefresh",
    "moduleEquipped",
    "slotLevels",
    "moduleCannonShards",
    "moduleArmorShards",
    "moduleGeneratorShards",
    "moduleCoreShards",
    "moduleRerollCurrency",
    "currentModulePreset",
};

// The JSON form of one value at `depth`, counting its steps and text in `save`; fails with "Save
// graph expansion limit exceeded", "Missing reference" or a list's text.
common::Result<json::Value> expand_save_value(DecodedSave& save, const SaveValue& value,
                                              SavePath& path, std::uint32_t depth);

// The JSON forms of an array's elements, each at `depth` + 1; the first failure is the result.
common::Result<json::Value> collect_save_array(DecodedSave& save, const SaveArray& array,
                                               SavePath& path, std::uint32_t depth);

// One object of the root members named in `names` (absent ones left out), each expanded at depth 0
// with a path holding the root id; the first failure ends the collection.
common::Result<json::Value> collect_save_fields(DecodedSave& save,
                                                std::span<const std::string_view> names);

}  // namespace corvane::game_profile::nrbf

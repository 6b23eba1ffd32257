// Corvane's reference data: the game-data kit the profile and upgrade path pages load as /vendor/towersdk.js.
// It is Corvane's own stand-in: every table below is invented for Corvane and is not the game's data. This
// module assembles the frozen `TowerSDK` (main.js publishes it) from the decoder, tables and save
// readers and the planner half the upgrade path pages call. Every member is a pure function of its
// arguments or a frozen table: no timers, no fetch, no storage, no evaluated code.
//
// Save-root keys: `decodeInflatedSave` lower-cases the first letter of every key of the game's tool export,
// so the readers read the camelCase form of the export's keys. Where the back-end's tool-export reader names
// a field, the readers read that one: cardLevel, cardCount, cardUnlocked, cardActive, cardMasteryUnlocked,
// researchLevel, researchPercentComplete, labResearchInt, labActiveBool, labSpeedUpSpeed,
// labSpeedUpRemainingSeconds, upgradeWorkshopLevel, upgradeWorkshopDefenseLevel, upgradeWorkshopUtilityLevel,
// ultimateWeaponUnlocked, ultimateWeaponLevel, ultimateWeaponPlusUnlocked, ultimateWeaponPlusLevel,
// moduleEquipped, moduleCannonShards, moduleArmorShards, moduleGeneratorShards, moduleCoreShards. The others
// are this kit's own choice, because that list has no field for what they hold:
// - labs: labRemainingSeconds (seconds left per lab slot), researchesComplete, totalCoinsSpentOnResearch;
// - modules: inventory (the module records), each module record {guid, infoIndex, level, currentRarity,
//   effects, coinsSpent, shardsSpent, favorite, isNew}; moduleEquipped lists the primary slots in slot order;
// - ultimate weapons: ultimateWeaponLevel holds one list of stat levels per weapon slot;
// - workshop: totalCoinsSpentWorkshop, totalCoinsSpentEnhancements, totalWorkshopUpgradesBought, and the live
//   enhancement lists enhancementLevel, enhancementDefenseLevel, enhancementUtilityLevel (two per category);
// - the planner half (planner-*.js, planners.js): assistModuleSlots [{type, equippedModule}], battleHistory runs
//   {realTime, coinsEarned, isTournament}, autoPickPerk, autoPickOrder, bannedPerksIndex;
// - guardian: guardianUnlocked, guardianChipType, guardianChipUnlocked, guardianChipLevels (three per chip),
//   guardianEquippedChips, guardianSlotsUnlocked, guardianSkinUnlocked, guardianSkinIndex, guardianTotalDamage,
//   guardianTotalCoins, guardianTotalCatches;
// - bots: botUnlocked, botActive, botLevels (one list per bot in its stat order), botPlusUnlocked, botPlusLevel,
//   currentBotPreset, botPresetName, the bot presets <bot name without blanks>Presets (the first three),
//   botSynchronicityUnlocked, botSynchronicityLevel, botSynchronicitySlots, botSynchronicityBots,
//   totalMedalsSpent, botTotalCoins, botTotalDamage, botTotalStuns;
// - vault: vault {upgrades [{vaultId, level}], unlockedGroups [group names]}, keys, totalKeysEarned.
import { SDK_NAME, SDK_VERSION, SDK_COMMIT, SDK_PROJECT_URL, SDK_LICENSE_URL, deepFreeze } from './base.js';
import { decodeInflatedSave } from './decode.js';
import { listPerkCatalogRows, findPerkNameByIndex, findToolLabBySlug, TIER_COIN_BONUS_ROWS, TIER_UNLOCK_REQUIREMENT_ROWS, TOURNAMENT_LEAGUE_LIST, TOURNAMENT_LEAGUE_TIER_BASES, MILESTONE_WAVES, MILESTONE_TIER_TRACKS, getKilledByFromSave, readDurationSecondsFromSave } from './tables-progress.js';
import { CARD_LEVELS, CARD_MASTERY_LEVELS, CARD_SAVE_LEVEL_COPY_REQUIREMENTS, CARD_TEMPLATES, MODULE_INFO_CATALOG, findModuleInfoCatalogRow, MODULE_RARITY_LEVEL_CAPS, findRarityLabel, UNIQUE_MODULE_TEMPLATES, MODULE_SUBSTAT_CANONICAL_DATA, findModuleEffect, uwStoneChartData, RELIC_ENUM, RELIC_TEMPLATES, THEME_CATEGORY_DEFINITIONS, listThemeCatalogRowsByCategory, computeThemePassiveCoinBonus } from './tables-collections.js';
import { getWorkshopStatDefinitions, getWorkshopEnhancementDefinitions, guardianUpgrades, BOT_UPGRADES_DATA, VAULT_V29_POWER, VAULT_V29_HARMONY, VAULT_V29_ENEMY, vaultV29RowKey } from './tables-builds.js';
import { readLabsFromSaveRoot, readCardsFromSaveRoot, readModulesFromSaveRoot, readUltimateWeaponsFromSaveRoot, buildUltimateWeaponSaveRows, readWorkshopFromSaveRoot, readGuardiansFromSaveRoot, readBotsFromSaveRoot, readVaultFromSaveRoot } from './readers.js';
import { EFFECTIVE_ECONOMY_UPGRADES, DISCOUNT_LAB_NAME_BY_KEY, ZERO_EFFECTIVE_HEALTH_LEVELS, ZERO_EFFECTIVE_REGEN_LEVELS, ZERO_EFFECTIVE_DAMAGE_LEVELS, zeroEffectiveHealthConfig, zeroEffectiveRegenConfigSource, zeroEffectiveDamageConfig, UNLOCKED_BY_ULTIMATE, LAB_UNLOCKS, MODULE_SHARD_COSTS, SHEET_DEFAULT_COINS_PER_HOUR, SHEET_DEFAULT_ECONOMY_ESTIMATES, MODULE_SUBSTATS_MISSING_FROM_CHART, EFFECTIVE_PATHS_ATTRIBUTION_WITH_SUPPORT, EFFECTIVE_PATHS_SOURCE } from './planner-tables.js';
import { buildEffectiveEconomyInputsFromSave, readPerkChoicesFromSaveRoot, computeCoinsPerHourFromSaveRoot } from './planner-readers.js';
import { labDurationDaysToReachLevel, planEffectiveEconomyPath, planEffectiveEconomyDiscountPath, planEffectiveDamagePath, planEffectiveHealthPath, planEffectiveRegenPath } from './planners.js';
import { workshopStatValue, coinsPerKillWorkshopValue, getLevelCapForRarity, labCoinsRemainingDetailed, workshopEnhancementCoinsInvested, moduleCoinsInvested } from './planner-values.js';

// Every table is frozen with everything below it; the global holds the same frozen object.
const kit = {
  SDK_NAME,
  SDK_VERSION,
  SDK_COMMIT,
  SDK_PROJECT_URL,
  SDK_LICENSE_URL,
  decodeInflatedSave,
  listPerkCatalogRows,
  findPerkNameByIndex,
  findToolLabBySlug,
  TIER_COIN_BONUS_ROWS,
  TIER_UNLOCK_REQUIREMENT_ROWS,
  TOURNAMENT_LEAGUE_LIST,
  TOURNAMENT_LEAGUE_TIER_BASES,
  MILESTONE_WAVES,
  MILESTONE_TIER_TRACKS,
  getKilledByFromSave,
  readDurationSecondsFromSave,
  CARD_LEVELS,
  CARD_MASTERY_LEVELS,
  CARD_SAVE_LEVEL_COPY_REQUIREMENTS,
  CARD_TEMPLATES,
  MODULE_INFO_CATALOG,
  findModuleInfoCatalogRow,
  MODULE_RARITY_LEVEL_CAPS,
  findRarityLabel,
  UNIQUE_MODULE_TEMPLATES,
  MODULE_SUBSTAT_CANONICAL_DATA,
  findModuleEffect,
  uwStoneChartData,
  RELIC_ENUM,
  RELIC_TEMPLATES,
  THEME_CATEGORY_DEFINITIONS,
  listThemeCatalogRowsByCategory,
  computeThemePassiveCoinBonus,
  getWorkshopStatDefinitions,
  getWorkshopEnhancementDefinitions,
  guardianUpgrades,
  BOT_UPGRADES_DATA,
  VAULT_V29_POWER,
  VAULT_V29_HARMONY,
  VAULT_V29_ENEMY,
  vaultV29RowKey,
  readLabsFromSaveRoot,
  readCardsFromSaveRoot,
  readModulesFromSaveRoot,
  readUltimateWeaponsFromSaveRoot,
  buildUltimateWeaponSaveRows,
  readWorkshopFromSaveRoot,
  readGuardiansFromSaveRoot,
  readBotsFromSaveRoot,
  readVaultFromSaveRoot,
  EFFECTIVE_ECONOMY_UPGRADES,
  DISCOUNT_LAB_NAME_BY_KEY,
  ZERO_EFFECTIVE_HEALTH_LEVELS,
  ZERO_EFFECTIVE_REGEN_LEVELS,
  ZERO_EFFECTIVE_DAMAGE_LEVELS,
  zeroEffectiveHealthConfig,
  zeroEffectiveRegenConfigSource,
  zeroEffectiveDamageConfig,
  UNLOCKED_BY_ULTIMATE,
  LAB_UNLOCKS,
  MODULE_SHARD_COSTS,
  SHEET_DEFAULT_COINS_PER_HOUR,
  SHEET_DEFAULT_ECONOMY_ESTIMATES,
  MODULE_SUBSTATS_MISSING_FROM_CHART,
  EFFECTIVE_PATHS_ATTRIBUTION_WITH_SUPPORT,
  EFFECTIVE_PATHS_SOURCE,
  buildEffectiveEconomyInputsFromSave,
  readPerkChoicesFromSaveRoot,
  computeCoinsPerHourFromSaveRoot,
  labDurationDaysToReachLevel,
  planEffectiveEconomyPath,
  planEffectiveEconomyDiscountPath,
  planEffectiveDamagePath,
  planEffectiveHealthPath,
  planEffectiveRegenPath,
  workshopStatValue,
  coinsPerKillWorkshopValue,
  getLevelCapForRarity,
  labCoinsRemainingDetailed,
  workshopEnhancementCoinsInvested,
  moduleCoinsInvested,
};
for (const key of Object.keys(kit)) deepFreeze(kit[key]);
export const TowerSDK = Object.freeze(kit);

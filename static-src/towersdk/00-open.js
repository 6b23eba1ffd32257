// Corvane's reference data: the game-data kit the profile and upgrade path pages load as /vendor/towersdk.js.
// It is Corvane's own stand-in: every table below is invented for Corvane and is not the game's data. The
// files of static-src/towersdk/ are joined in name order into one strict function (10- to 35-: decoder, tables
// and save readers; 40- to 70-: the planner half the upgrade path pages call); 99-close.js publishes the
// frozen global `TowerSDK`. Every member is a pure function of its arguments or a frozen table: no timers,
// no fetch, no storage, no evaluated code.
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
// - the planner half (40- to 70-): assistModuleSlots [{type, equippedModule}], battleHistory runs
//   {realTime, coinsEarned, isTournament}, autoPickPerk, autoPickOrder, bannedPerksIndex;
// - guardian: guardianUnlocked, guardianChipType, guardianChipUnlocked, guardianChipLevels (three per chip),
//   guardianEquippedChips, guardianSlotsUnlocked, guardianSkinUnlocked, guardianSkinIndex, guardianTotalDamage,
//   guardianTotalCoins, guardianTotalCatches;
// - bots: botUnlocked, botActive, botLevels (one list per bot in its stat order), botPlusUnlocked, botPlusLevel,
//   currentBotPreset, botPresetName, the bot presets <bot name without blanks>Presets (the first three),
//   botSynchronicityUnlocked, botSynchronicityLevel, botSynchronicitySlots, botSynchronicityBots,
//   totalMedalsSpent, botTotalCoins, botTotalDamage, botTotalStuns;
// - vault: vault {upgrades [{vaultId, level}], unlockedGroups [group names]}, keys, totalKeysEarned.
(function (global) {
  'use strict';
  const kit = {};

// The save readers: each reads its keys of the save root (see api.js) and gives an empty reading for a
// root without them. None writes to the root.

import { isObject, asList, asNumber, own, isIndex, slugOf, truthy } from './base.js';
import { ULTIMATE_WEAPON_NAMES, LAB_BY_INDEX, LAB_BY_SLUG } from './tables-progress.js';
import { CARD_SLUG_BY_NAME, CARD_SAVE_NAMES, MODULE_TYPE_NAMES, MODULE_ROW_BY_INDEX, findRarityLabel, weaponStatNames, uwStoneChartData, THEME_ROWS } from './tables-collections.js';
import { WORKSHOP_STATS, WORKSHOP_ENHANCEMENTS, GUARDIAN_CHIPS, BOT_UPGRADES_DATA, VAULT_V29_POWER, VAULT_V29_HARMONY, VAULT_V29_ENEMY, vaultV29RowKey } from './tables-builds.js';

export const listAt = (root, key) => asList(own(root, key));
const numberOrNull = (root, key) => {
  const value = own(root, key);
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
};
const maxLength = (...lists) => lists.reduce((longest, list) => Math.max(longest, list.length), 0);

export const readLabsFromSaveRoot = (root) => {
  if (!isObject(root)) return null;
  const levels = listAt(root, 'researchLevel');
  const percents = listAt(root, 'researchPercentComplete');
  const researches = [];
  for (let index = 0; index < Math.max(levels.length, percents.length); index += 1) {
    const lab = LAB_BY_INDEX.get(index);
    researches.push({
      index,
      displayName: lab ? lab.name : null,
      slug: lab ? lab.slug : null,
      category: lab ? lab.category : null,
      level: asNumber(levels[index]),
      percentComplete: asNumber(percents[index]),
    });
  }
  const slots = listAt(root, 'labResearchInt');
  const active = listAt(root, 'labActiveBool');
  const speeds = listAt(root, 'labSpeedUpSpeed');
  const speedSeconds = listAt(root, 'labSpeedUpRemainingSeconds');
  const remaining = listAt(root, 'labRemainingSeconds');
  const activeQueue = slots.map((value, slotIndex) => {
    const index = typeof value === 'number' ? value : -1;
    const running = active[slotIndex] === true && Number.isInteger(index) && index >= 0;
    const lab = LAB_BY_INDEX.get(index);
    return {
      slotIndex,
      active: running,
      speedUp: asNumber(speeds[slotIndex]),
      speedUpRemainingSeconds: asNumber(speedSeconds[slotIndex]),
      research: running
        ? {
            index,
            displayName: lab ? lab.name : null,
            level: asNumber(levels[index]),
            percentComplete: asNumber(percents[index]),
            remainingSeconds: asNumber(remaining[slotIndex]),
          }
        : null,
    };
  });
  return {
    researches,
    activeQueue,
    researchesComplete: asNumber(own(root, 'researchesComplete')),
    totalCoinsSpentOnResearch: asNumber(own(root, 'totalCoinsSpentOnResearch')),
  };
};

export const readCardsFromSaveRoot = (root) => {
  const levels = listAt(root, 'cardLevel');
  const counts = listAt(root, 'cardCount');
  const unlocked = listAt(root, 'cardUnlocked');
  const active = listAt(root, 'cardActive');
  const mastery = listAt(root, 'cardMasteryUnlocked');
  const cards = [];
  for (let index = 0; index < maxLength(levels, counts, unlocked, active, mastery); index += 1) {
    cards.push({
      index,
      name: index < CARD_SAVE_NAMES.length ? CARD_SAVE_NAMES[index] : null,
      slug: index < CARD_SAVE_NAMES.length && CARD_SAVE_NAMES[index] ? CARD_SLUG_BY_NAME.get(CARD_SAVE_NAMES[index]) : null,
      level: asNumber(levels[index]),
      count: asNumber(counts[index]),
      unlocked: truthy(unlocked[index]),
      active: truthy(active[index]),
      masteryUnlocked: truthy(mastery[index]),
    });
  }
  return { cards };
};

// One module record of the save; `category` falls back to the slot's type for the equipped list.
const moduleReading = (record, slotType) => {
  const entry = isObject(record) ? record : {};
  const guid = typeof entry.guid === 'string' ? entry.guid : '';
  const infoIndex = typeof entry.infoIndex === 'number' && Number.isInteger(entry.infoIndex) ? entry.infoIndex : null;
  const row = infoIndex === null ? null : MODULE_ROW_BY_INDEX.get(infoIndex);
  return {
    guid,
    infoIndex,
    category: row && row.category ? row.category : slotType || '',
    role: 'primary',
    level: asNumber(entry.level),
    rarityLabel: findRarityLabel(entry.currentRarity),
    effects: asList(entry.effects).map(asNumber),
    coinsSpent: asNumber(entry.coinsSpent),
    shardsSpent: asNumber(entry.shardsSpent),
    favorite: entry.favorite === true,
    isNew: entry.isNew === true,
    mappedName: row && row.name ? row.name : null,
    mappedInitials: row && row.initials ? row.initials : null,
  };
};
export const readModulesFromSaveRoot = (root) => ({
  equipped: listAt(root, 'moduleEquipped').map((record, slot) => moduleReading(record, MODULE_TYPE_NAMES[slot])),
  inventory: listAt(root, 'inventory').map((record, recordIndex) => Object.assign(moduleReading(record, ''), { recordIndex })),
  shards: {
    cannon: numberOrNull(root, 'moduleCannonShards'),
    armor: numberOrNull(root, 'moduleArmorShards'),
    generator: numberOrNull(root, 'moduleGeneratorShards'),
    core: numberOrNull(root, 'moduleCoreShards'),
  },
});

export const readUltimateWeaponsFromSaveRoot = (root) => {
  const unlocked = listAt(root, 'ultimateWeaponUnlocked');
  const levels = listAt(root, 'ultimateWeaponLevel');
  const plusUnlocked = listAt(root, 'ultimateWeaponPlusUnlocked');
  const plusLevels = listAt(root, 'ultimateWeaponPlusLevel');
  const count = Math.max(ULTIMATE_WEAPON_NAMES.length, maxLength(unlocked, levels, plusUnlocked, plusLevels));
  const slots = [];
  for (let slotIndex = 0; slotIndex < count; slotIndex += 1) {
    slots.push({
      slotIndex,
      unlocked: truthy(unlocked[slotIndex]),
      levels: asList(levels[slotIndex]).map(asNumber),
      plusUnlocked: truthy(plusUnlocked[slotIndex]),
      plusLevel: asNumber(plusLevels[slotIndex]),
    });
  }
  return { slots };
};

const chartValue = (chartStat, level) => {
  const row = chartStat ? chartStat.levels.find((entry) => entry.level === level) : null;
  return row ? String(row.value) : '—';
};
export const buildUltimateWeaponSaveRows = (reading) =>
  asList(own(reading, 'slots')).map((slot) => {
    const name = isIndex(slot.slotIndex, ULTIMATE_WEAPON_NAMES.length) ? ULTIMATE_WEAPON_NAMES[slot.slotIndex] : null;
    const chart = name ? uwStoneChartData[slugOf(name)] : null;
    const statNames = name ? weaponStatNames(name) : [];
    const levels = asList(slot.levels);
    const stats = [];
    const baseCount = name ? statNames.length - 1 : levels.length;
    for (let i = 0; i < baseCount; i += 1) {
      const statName = statNames[i] || 'Stat ' + (i + 1);
      const level = asNumber(levels[i]);
      stats.push({ name: statName, level, displayValue: chartValue(chart && chart.stats[i], level), isPlus: false, advancedLocked: false });
    }
    if (name) {
      stats.push({
        name: statNames[statNames.length - 1],
        level: slot.plusLevel,
        displayValue: chartValue(chart.stats[statNames.length - 1], slot.plusLevel),
        isPlus: true,
        advancedLocked: !slot.plusUnlocked,
      });
    }
    return { slotIndex: slot.slotIndex, name, label: name, unlocked: slot.unlocked, advancedUnlocked: slot.plusUnlocked, stats };
  });

// The live workshop: stat label → level from the live level lists (one per category, in the catalog's
// order) and enhancement WSP_ code → level from the live enhancement lists.
const WORKSHOP_LIVE_LISTS = {
  attack: ['upgradeWorkshopLevel', 'enhancementLevel'],
  defense: ['upgradeWorkshopDefenseLevel', 'enhancementDefenseLevel'],
  utility: ['upgradeWorkshopUtilityLevel', 'enhancementUtilityLevel'],
};
export const enhancementCode = (key) => 'WSP_' + key.replace(/[A-Z]/g, (letter) => '_' + letter).toUpperCase();
export const readWorkshopFromSaveRoot = (root) => {
  const levels = Object.create(null);
  const enhancementLevels = Object.create(null);
  for (const category of ['attack', 'defense', 'utility']) {
    const [statList, enhancementList] = WORKSHOP_LIVE_LISTS[category];
    const statLevels = listAt(root, statList);
    WORKSHOP_STATS.filter((stat) => stat.category === category).forEach((stat, i) => {
      levels[stat.label] = Math.max(0, Math.floor(asNumber(statLevels[i])));
    });
    const liveEnhancements = listAt(root, enhancementList);
    WORKSHOP_ENHANCEMENTS.filter((enhancement) => enhancement.category === category).forEach((enhancement, i) => {
      enhancementLevels[enhancementCode(enhancement.key)] = Math.max(0, Math.floor(asNumber(liveEnhancements[i])));
    });
  }
  return {
    meta: {
      totalCoinsSpentWorkshop: numberOrNull(root, 'totalCoinsSpentWorkshop'),
      totalCoinsSpentEnhancements: numberOrNull(root, 'totalCoinsSpentEnhancements'),
      totalUpgradesBought: numberOrNull(root, 'totalWorkshopUpgradesBought'),
    },
    active: { levels, enhancementLevels },
  };
};

export const readGuardiansFromSaveRoot = (root) => {
  const types = listAt(root, 'guardianChipType');
  const unlocked = listAt(root, 'guardianChipUnlocked');
  const levels = listAt(root, 'guardianChipLevels');
  const equipped = listAt(root, 'guardianEquippedChips').map((value) => (typeof value === 'number' ? value : -1));
  const chips = [];
  for (let slotIndex = 0; slotIndex < Math.max(types.length, unlocked.length); slotIndex += 1) {
    const type = types[slotIndex];
    const known = isIndex(type, GUARDIAN_CHIPS.length) ? GUARDIAN_CHIPS[type] : null;
    const chipType = known ? known[1] : typeof type === 'number' && type >= 0 ? 'Type ' + type : '';
    chips.push({
      slotIndex,
      chipType,
      targetKey: known ? known[0] : null,
      label: known ? known[1] + ' chip' : null,
      unlocked: truthy(unlocked[slotIndex]),
      statLevels: [0, 1, 2].map((s) => asNumber(levels[slotIndex * 3 + s])),
      equippedSlot: equipped.indexOf(slotIndex),
    });
  }
  const skinFlags = listAt(root, 'guardianSkinUnlocked');
  const skinRows = THEME_ROWS.get('guardian');
  const skinIndex = asNumber(own(root, 'guardianSkinIndex'));
  const skins = [];
  for (let index = 0; index < Math.max(skinFlags.length, skinRows.length); index += 1) {
    skins.push({ index, label: skinRows[index] ? skinRows[index].label : null, unlocked: truthy(skinFlags[index]), selected: index === skinIndex });
  }
  return {
    guardianUnlocked: own(root, 'guardianUnlocked') === true,
    chips,
    equippedChips: equipped,
    slotsUnlocked: asNumber(own(root, 'guardianSlotsUnlocked')),
    skins,
    skinIndex,
    totalDamage: asNumber(own(root, 'guardianTotalDamage')),
    totalCoins: asNumber(own(root, 'guardianTotalCoins')),
    totalCatches: asNumber(own(root, 'guardianTotalCatches')),
  };
};

// Save order of a bot preset's levels: [secondary, range, cooldown, primary]; the data's order is
// [primary, cooldown, secondary, range].
const BOT_SAVE_ORDER_TO_STAT_ORDER = [3, 2, 0, 1];
const botPresetKey = (name) => name.replace(/\s+/g, '').replace(/^[A-Z]/, (letter) => letter.toLowerCase()) + 'Presets';
export const readBotsFromSaveRoot = (root) => {
  const unlocked = listAt(root, 'botUnlocked');
  const active = listAt(root, 'botActive');
  const levels = listAt(root, 'botLevels');
  const plusUnlocked = listAt(root, 'botPlusUnlocked');
  const plusLevels = listAt(root, 'botPlusLevel');
  const researchLevels = listAt(root, 'researchLevel');
  const count = maxLength(unlocked, active, levels);
  const botName = (index) => (index < BOT_UPGRADES_DATA.length ? BOT_UPGRADES_DATA[index].name : null);
  const bots = [];
  for (let index = 0; index < count; index += 1) {
    bots.push({
      index,
      name: botName(index),
      unlocked: truthy(unlocked[index]),
      active: truthy(active[index]),
      statLevels: asList(levels[index]).map(asNumber),
      plusUnlocked: truthy(plusUnlocked[index]),
      plusLevel: asNumber(plusLevels[index]),
    });
  }
  const presets = [0, 1, 2].map((p) => ({
    bots: BOT_UPGRADES_DATA.map((data, index) => {
      const record = asList(own(root, botPresetKey(data.name)))[p];
      const entry = isObject(record) ? record : {};
      const saved = asList(entry.levels);
      return {
        index,
        name: data.name,
        unlocked: entry.unlocked === true,
        active: entry.active === true,
        statLevels: BOT_SAVE_ORDER_TO_STAT_ORDER.map((position) => asNumber(saved[position])),
        plusUnlocked: entry.plusUnlocked === true,
        plusLevel: asNumber(entry.plusLevel),
      };
    }),
  }));
  const labLevels = {};
  for (const data of BOT_UPGRADES_DATA) {
    const lab = LAB_BY_SLUG.get(slugOf(data.labInfo.name));
    labLevels[data.name] = { [data.statOrder[0]]: lab ? asNumber(researchLevels[lab.index]) : 0 };
  }
  return {
    currentPreset: asNumber(own(root, 'currentBotPreset')),
    presetNames: listAt(root, 'botPresetName').map((name) => (typeof name === 'string' ? name : '')),
    bots,
    presets,
    labLevels,
    synchronicity: {
      unlocked: own(root, 'botSynchronicityUnlocked') === true,
      level: asNumber(own(root, 'botSynchronicityLevel')),
      slots: asNumber(own(root, 'botSynchronicitySlots')),
      bots: listAt(root, 'botSynchronicityBots').filter((name) => typeof name === 'string'),
    },
    totalMedalsSpent: numberOrNull(root, 'totalMedalsSpent'),
    totalCoins: asNumber(own(root, 'botTotalCoins')),
    totalDamage: asNumber(own(root, 'botTotalDamage')),
    totalStuns: asNumber(own(root, 'botTotalStuns')),
  };
};

const VAULT_TREES = [
  ['power', VAULT_V29_POWER],
  ['harmony', VAULT_V29_HARMONY],
  ['enemy', VAULT_V29_ENEMY],
];
const VAULT_UPGRADE_BY_ID = new Map();
const VAULT_GROUP_BY_NAME = new Map();
for (const [kind, tree] of VAULT_TREES) {
  for (const category of tree.categories) VAULT_GROUP_BY_NAME.set(category.name, kind);
  for (const upgrade of tree.upgrades) {
    const name = upgrade.enemy ? upgrade.enemy + ':' + upgrade.stat : upgrade.name;
    VAULT_UPGRADE_BY_ID.set(upgrade.vaultId, vaultV29RowKey(kind, upgrade.category, name));
  }
}
export const readVaultFromSaveRoot = (root) => {
  const vault = isObject(own(root, 'vault')) ? root.vault : {};
  const levels = Object.create(null);
  const unknownVaultIds = [];
  const unknownGroups = [];
  let upgradeCount = 0;
  for (const entry of asList(vault.upgrades)) {
    if (!isObject(entry)) continue;
    const id = entry.vaultId;
    if (VAULT_UPGRADE_BY_ID.has(id)) {
      const level = asNumber(entry.level);
      levels[VAULT_UPGRADE_BY_ID.get(id)] = level;
      if (level > 0) upgradeCount += 1;
    } else if (!unknownVaultIds.includes(id)) {
      unknownVaultIds.push(id);
    }
  }
  for (const group of asList(vault.unlockedGroups)) {
    if (VAULT_GROUP_BY_NAME.has(group)) levels[vaultV29RowKey(VAULT_GROUP_BY_NAME.get(group), group, '__unlock__')] = 1;
    else if (!unknownGroups.includes(group)) unknownGroups.push(group);
  }
  return {
    keys: numberOrNull(root, 'keys'),
    totalKeysEarned: numberOrNull(root, 'totalKeysEarned'),
    v29: { levels, unknownVaultIds, unknownGroups, upgradeCount },
  };
};

// The workshop: live levels, presets, stats and enhancements against the kit's definitions.

import { isPlainRecord, num, isNumber, arr, obj, sum, text, presetName, max } from './format.js';
import { presetBlock } from './readers.js';

const WORKSHOP_CATEGORIES = [
  ['attack', 'Attack', 'UpgradeWorkshopLevel', 'PresetUpgradeWorkshopLevel', 'EnhancementLevel', 'PresetEnhancementLevel', 'TotalCoinsSpentAttackEnhancements'],
  ['defense', 'Defense', 'UpgradeWorkshopDefenseLevel', 'PresetUpgradeWorkshopDefenseLevel', 'EnhancementDefenseLevel', 'PresetEnhancementDefenseLevel', 'TotalCoinsSpentDefenseEnhancements'],
  ['utility', 'Utility', 'UpgradeWorkshopUtilityLevel', 'PresetUpgradeWorkshopUtilityLevel', 'EnhancementUtilityLevel', 'PresetEnhancementUtilityLevel', 'TotalCoinsSpentUtilityEnhancements'],
].map(([key, name, live, preset, liveEnhancements, presetEnhancements, enhancementCoins]) => ({
  key,
  name,
  live,
  preset,
  liveEnhancements,
  presetEnhancements,
  enhancementCoins,
}));

function workshopStatRow(ctx, definition, level) {
  const levels = arr(definition.levels).filter(isPlainRecord);
  const maximum = isNumber(definition.maxLevel) ? definition.maxLevel : levels.length - 1;
  const rowAt = (at) => levels.find((row) => num(row.level) === at);
  const nowRow = rowAt(level) || levels[levels.length - 1];
  const nextRow = level < maximum ? rowAt(level + 1) : undefined;
  let toMax = 0;
  for (const row of levels) if (num(row.level) > level && num(row.level) <= maximum) toMax += num(row.coins);
  const name = text(definition.label);
  if (level > maximum) ctx.unknown('Workshop level', name, 'level ' + level + ' is above the catalog max ' + maximum);
  return {
    name,
    level,
    maxLevel: maximum,
    value: nowRow && nowRow.value !== undefined ? nowRow.value : null,
    next: nextRow && nextRow.value !== undefined ? nextRow.value : null,
    nextCost: nextRow ? num(nextRow.coins) : null,
    toMax,
    levelsLeft: max(0, maximum - level),
    atMax: level >= maximum,
    overMax: level > maximum,
  };
}

export function buildWorkshop(ctx) {
  const sdk = ctx.sdk;
  const json = ctx.json;
  const reading = obj(sdk.readWorkshopFromSaveRoot(ctx.root));
  const meta = obj(reading.meta);
  const statDefinitions = arr(sdk.getWorkshopStatDefinitions()).filter(isPlainRecord);
  const enhancementDefinitions = arr(sdk.getWorkshopEnhancementDefinitions()).filter(isPlainRecord);
  const presetCount = arr(json.WorkshopPresetName).length || 5;
  const currentPreset = num(json.CurrentWorkshopPreset);
  const presetsSaved = WORKSHOP_CATEGORIES.some(
    (category) => arr(json[category.preset]).some((level) => num(level) > 0) || arr(json[category.presetEnhancements]).some((level) => num(level) > 0)
  );
  const blocksOf = (index) =>
    WORKSHOP_CATEGORIES.map((category) => ({
      levels: presetBlock(json[category.preset], index, presetCount),
      enhancements: presetBlock(json[category.presetEnhancements], index, presetCount),
    }));
  const presets = [];
  for (let index = 0; index < presetCount; index += 1) {
    const blocks = blocksOf(index);
    const blocksZero = blocks.every((block) => block.levels.concat(block.enhancements).every((level) => level === 0));
    const useLive = index === currentPreset && (!presetsSaved || blocksZero);
    const categories = WORKSHOP_CATEGORIES.map((category, c) => {
      const levels = useLive ? arr(json[category.live]).map(num) : blocks[c].levels;
      const enhancementLevels = useLive ? arr(json[category.liveEnhancements]).map(num) : blocks[c].enhancements;
      const stats = statDefinitions
        .filter((definition) => definition.category === category.key)
        .map((definition, i) => workshopStatRow(ctx, definition, num(levels[i])));
      const enhancements = enhancementDefinitions
        .filter((definition) => definition.category === category.key)
        .map((definition, i) => {
          const level = num(enhancementLevels[i]);
          return { key: definition.key, name: text(definition.label), level, maxLevel: num(definition.maxLevel), atMax: level >= num(definition.maxLevel) };
        });
      return {
        key: category.key,
        name: category.name,
        stats,
        enhancements,
        maxed: stats.filter((stat) => stat.atMax).length,
        total: stats.length,
        levels: sum(stats, (stat) => stat.level),
        maxLevels: sum(stats, (stat) => stat.maxLevel),
        levelsLeft: sum(stats, (stat) => stat.levelsLeft),
        coinsToMax: sum(stats, (stat) => stat.toMax),
        allZero: levels.every((level) => level === 0) && enhancementLevels.every((level) => level === 0),
      };
    });
    const empty = !useLive && categories.every((category) => category.allZero);
    for (const category of categories) delete category.allZero;
    presets.push({
      index,
      name: presetName(json.WorkshopPresetName, index),
      current: index === currentPreset,
      empty,
      source: empty ? null : useLive ? 'live' : 'preset',
      categories,
      maxed: sum(categories, (category) => category.maxed),
      total: sum(categories, (category) => category.total),
      levelsLeft: sum(categories, (category) => category.levelsLeft),
      enhancementLevels: sum(categories, (category) => sum(category.enhancements, (enhancement) => enhancement.level)),
    });
  }
  const currentRow = presets.find((preset) => preset.current && !preset.empty);
  const live = currentRow || presets.find((preset) => !preset.empty) || null;
  const unlockGroups = arr(json.UpgradeTierUnlocked);
  return {
    presets,
    currentPreset,
    live,
    statTotal: statDefinitions.length,
    enhancementTotal: enhancementDefinitions.length,
    maxed: live ? live.maxed : 0,
    levelsLeft: live ? live.levelsLeft : 0,
    coinsSpent: isNumber(meta.totalCoinsSpentWorkshop) ? meta.totalCoinsSpentWorkshop : num(json.TotalCoinsSpentWorkshop),
    enhancementCoinsSpent: isNumber(meta.totalCoinsSpentEnhancements) ? meta.totalCoinsSpentEnhancements : num(json.TotalCoinsSpentEnhancements),
    enhancementSpentByCategory: WORKSHOP_CATEGORIES.map((category) => ({ key: category.key, name: category.name, coins: num(json[category.enhancementCoins]) })),
    upgradesBought: isNumber(meta.totalUpgradesBought) ? meta.totalUpgradesBought : num(json.TotalWorkshopUpgradesBought),
    unlockGroups: unlockGroups.filter((flag) => flag === true).length,
    unlockGroupsTotal: unlockGroups.length,
    presetsSaved,
  };
}

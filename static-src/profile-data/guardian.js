// The guardian's chips and presets, and the bots.

import { keysOf, isPlainRecord, num, isNumber, arr, obj, sum, text, own, presetName, titleCase, max, round } from './format.js';
import { costSums } from './readers.js';

const GUARDIAN_STAT_LABELS = new Map([
  ['percentage', 'Damage'],
  ['cooldown', 'Cooldown'],
  ['targets', 'Targets'],
  ['multiplier', 'Multiplier'],
  ['recoveryAmount', 'Recovery amount'],
  ['maxRecovery', 'Max recovery'],
  ['findChance', 'Find chance'],
  ['doubleFindChance', 'Double find chance'],
  ['duration', 'Duration'],
  ['cashBonus', 'Cash bonus'],
  ['rangeBonus', 'Range bonus'],
]);
const guardianCostColumn = (stat) => (stat === 'percentage' ? 'attackCost' : stat === 'recoveryAmount' ? 'recoveryCost' : stat + 'Cost');

function guardianDefinitions(tables) {
  const definitions = new Map();
  if (!tables || typeof tables !== 'object') return definitions;
  for (const key of keysOf(tables)) {
    const rows = arr(tables[key]);
    const first = obj(rows[0]);
    const stats = keysOf(first)
      .filter((stat) => stat !== 'level' && !stat.endsWith('Cost'))
      .map((stat) => {
        let maxLevel = 0;
        rows.forEach((row, i) => {
          if (isPlainRecord(row) && row[stat] !== undefined && row[stat] !== null) maxLevel = i;
        });
        return { key: stat, name: GUARDIAN_STAT_LABELS.get(stat) || titleCase(stat), cost: guardianCostColumn(stat), maxLevel };
      });
    definitions.set(key, { rows, stats });
  }
  return definitions;
}

function guardianStat(definition, stat, level) {
  const rows = definition.rows;
  const atMax = level >= stat.maxLevel;
  const now = obj(rows[level])[stat.key];
  const next = atMax ? undefined : obj(rows[level + 1])[stat.key];
  const costs = rows.map((row) => obj(row)[stat.cost]);
  const sums = costSums(costs, level, stat.maxLevel);
  return {
    key: stat.key,
    name: stat.name,
    level,
    maxLevel: stat.maxLevel,
    atMax,
    value: now === undefined || now === null ? '' : String(now),
    next: next === undefined || next === null ? '' : String(next),
    nextCost: atMax ? null : num(costs[level + 1]),
    toMax: sums.toMax,
    spent: sums.spent,
  };
}

export function buildGuardian(ctx) {
  const sdk = ctx.sdk;
  const json = ctx.json;
  const reading = obj(sdk.readGuardiansFromSaveRoot(ctx.root));
  const definitions = guardianDefinitions(sdk.guardianUpgrades);
  const chips = arr(reading.chips)
    .filter((chip) => isPlainRecord(chip) && (chip.chipType || chip.unlocked))
    .map((chip) => {
      const definition = typeof chip.targetKey === 'string' && definitions.has(chip.targetKey) ? definitions.get(chip.targetKey) : null;
      const levels = arr(chip.statLevels).map(num);
      if (!definition && chip.unlocked) ctx.unknown('Guardian chip', chip.slotIndex, chip.chipType ? chip.chipType + ' has no upgrade table' : 'unlocked');
      const stats = definition
        ? definition.stats.map((stat, i) => guardianStat(definition, stat, num(levels[i])))
        : levels.map((level, i) => ({ key: 'stat' + (i + 1), name: 'Stat ' + (i + 1), level }));
      return {
        index: chip.slotIndex,
        type: text(chip.chipType),
        name: chip.label || chip.chipType || 'Chip #' + chip.slotIndex,
        unlocked: chip.unlocked === true,
        known: Boolean(definition),
        stats,
        maxed: definition ? stats.every((stat) => stat.atMax) : false,
        toMax: sum(stats, (stat) => stat.toMax),
        spent: sum(stats, (stat) => stat.spent),
        equippedSlot: isNumber(chip.equippedSlot) ? chip.equippedSlot : -1,
      };
    });
  const chipByIndex = new Map(chips.map((chip) => [chip.index, chip]));
  const skins = arr(reading.skins)
    .filter(isPlainRecord)
    .map((skin) => ({ index: skin.index, name: skin.label || 'Skin #' + skin.index, owned: skin.unlocked === true, selected: skin.selected === true }));
  const skinName = (index) => {
    const skin = skins.find((entry) => entry.index === index);
    return skin ? skin.name : null;
  };
  const currentPreset = num(json.CurrentGuardianPreset);
  const presets = arr(json.GuardianPresets).map((preset, index) => {
    const record = obj(preset);
    const slotsUnlocked = num(record.SlotsUnlocked);
    const levels = arr(record.ChipLevel);
    return {
      index,
      name: typeof record.PresetName === 'string' && record.PresetName.trim() ? record.PresetName.trim() : 'Preset ' + (index + 1),
      current: index === currentPreset,
      unlocked: record.Unlocked === true,
      slotsUnlocked,
      slots: arr(record.ChipSlot)
        .slice(0, slotsUnlocked)
        .map((chipIndex) => {
          const chip = chipByIndex.get(chipIndex);
          return chip ? { index: chip.index, name: chip.name, type: chip.type, levels: [0, 1, 2].map((s) => num(levels[chipIndex * 3 + s])) } : null;
        }),
      skin: skinName(record.SkinIndex),
    };
  });
  const unlockedChips = chips.filter((chip) => chip.unlocked);
  return {
    unlocked: reading.guardianUnlocked === true,
    chips,
    chipsUnlocked: unlockedChips.length,
    chipsTotal: chips.length,
    statsMaxed: sum(unlockedChips, (chip) => chip.stats.filter((stat) => stat.atMax).length),
    statsTotal: sum(unlockedChips, (chip) => chip.stats.length),
    equipped: arr(reading.equippedChips).filter((index) => isNumber(index) && index >= 0),
    slotsUnlocked: num(reading.slotsUnlocked),
    skins,
    skinsOwned: skins.filter((skin) => skin.owned).length,
    skin: skinName(reading.skinIndex),
    presets,
    currentPreset,
    bits: num(json.Bits),
    bitsEarned: num(json.TotalBitsEarned),
    bitsSpent: num(json.TotalBitsSpent),
    totalDamage: num(reading.totalDamage),
    totalCoins: num(reading.totalCoins),
    totalCatches: num(reading.totalCatches),
  };
}

// Save order of a bot preset's levels: [secondary, range, cooldown, primary]; the data's [primary, cooldown,
// secondary, range].
const BOT_SAVE_ORDER = [3, 2, 0, 1];
function botStatText(value, unit) {
  if (unit === 'x') return '×' + value;
  if (unit === 'M') return value + 'm';
  return value + (unit || '');
}
function botStatRow(name, stat, level, costs, labLevel) {
  const definition = obj(stat);
  const maxLevel = num(definition.maxLevel);
  const valueAt = (at) => round((num(definition.base) + num(definition.perLevel) * at) * 1000) / 1000;
  const atMax = level >= maxLevel;
  const sums = costSums(costs, level, maxLevel);
  return {
    name,
    level,
    maxLevel,
    atMax,
    unit: text(definition.unit),
    base: botStatText(valueAt(0), definition.unit),
    value: botStatText(valueAt(level), definition.unit),
    next: atMax ? '' : botStatText(valueAt(level + 1), definition.unit),
    nextCost: atMax ? null : num(arr(costs)[level + 1]),
    toMax: sums.toMax,
    spent: sums.spent,
    labLevel,
  };
}

function botRow(ctx, bot, dataByName, dataList, labLevels) {
  const data = (bot.name && dataByName.get(bot.name)) || dataList[bot.index] || null;
  if (!data) {
    if (bot.unlocked) ctx.unknown('Bot', bot.index, bot.name || 'unlocked');
    return {
      index: bot.index,
      name: bot.name || 'Bot #' + bot.index,
      known: false,
      unlocked: bot.unlocked === true,
      active: bot.active === true,
      stats: [],
      plus: null,
      labs: [],
      spent: 0,
      toMax: 0,
      maxed: 0,
      statCount: 0,
    };
  }
  const labs = obj(own(labLevels, data.name));
  const levels = arr(bot.statLevels);
  const stats = arr(data.statOrder).map((name, i) => botStatRow(name, own(data.stats, name), num(levels[i]), data.costs, num(own(labs, name))));
  let plus = null;
  if (isPlainRecord(data.plus)) {
    const plusStats = arr(data.plus.statOrder).map((name) => botStatRow(name, own(data.plus.stats, name), num(bot.plusLevel), data.plus.costs, 0));
    plus = { label: text(data.plus.label), unlocked: bot.plusUnlocked === true, unlockStoneCost: num(data.plus.unlockStoneCost), stats: plusStats };
  }
  const counted = stats.concat(plus && plus.unlocked ? plus.stats : []);
  const labInfo = obj(data.labInfo);
  return {
    index: bot.index,
    name: data.label || data.name,
    known: true,
    unlocked: bot.unlocked === true,
    active: bot.active === true,
    stats,
    plus,
    labs: labInfo.name ? [{ name: labInfo.name, level: num(own(labs, data.statOrder[0])), maxLevel: num(labInfo.maxLevel), maxValue: labInfo.maxValue }] : [],
    spent: sum(counted, (stat) => stat.spent),
    toMax: sum(counted, (stat) => stat.toMax),
    maxed: counted.filter((stat) => stat.atMax).length,
    statCount: counted.length,
  };
}

export function buildBots(ctx) {
  const sdk = ctx.sdk;
  const json = ctx.json;
  const reading = obj(sdk.readBotsFromSaveRoot(ctx.root));
  const dataList = arr(sdk.BOT_UPGRADES_DATA).filter(isPlainRecord);
  const dataByName = new Map(dataList.map((data) => [data.name, data]));
  const labLevels = reading.labLevels;
  const rowOf = (bot) => botRow(ctx, obj(bot), dataByName, dataList, labLevels);
  const bots = arr(reading.bots).filter(isPlainRecord).map(rowOf);
  const exportLists = dataList.map((data) => arr(json[String(data.name).replace(/\s+/g, '') + 'Presets']));
  const fromExport = exportLists.some((list) => list.length > 0);
  const readerPresets = arr(reading.presets);
  const count = max(readerPresets.length, ...exportLists.map((list) => list.length));
  const names = arr(json.BotPresetName).length ? json.BotPresetName : reading.presetNames;
  const currentPreset = isNumber(reading.currentPreset) ? reading.currentPreset : num(json.CurrentBotPreset);
  const presets = [];
  for (let index = 0; index < count; index += 1) {
    const presetBots = fromExport
      ? dataList.map((data, b) => {
          const record = obj(exportLists[b][index]);
          const saved = arr(record.Levels);
          return rowOf({
            index: b,
            name: data.name,
            unlocked: record.Unlocked === true,
            active: record.Active === true,
            statLevels: BOT_SAVE_ORDER.map((position) => num(saved[position])),
            plusUnlocked: record.PlusUnlocked === true,
            plusLevel: num(record.PlusLevel),
          });
        })
      : arr(obj(readerPresets[index]).bots).filter(isPlainRecord).map(rowOf);
    const unlocked = presetBots.filter((bot) => bot.unlocked);
    presets.push({
      index,
      name: presetName(names, index),
      current: index === currentPreset,
      bots: presetBots,
      active: presetBots.filter((bot) => bot.active).map((bot) => bot.name),
      medalsSpent: sum(unlocked, (bot) => bot.spent),
      empty: unlocked.length === 0,
    });
  }
  const synchronicity = obj(reading.synchronicity);
  return {
    bots,
    unlocked: bots.filter((bot) => bot.unlocked).length,
    active: bots.filter((bot) => bot.active).length,
    total: bots.length,
    presets,
    currentPreset,
    medals: num(json.Medals),
    medalsEarned: num(json.TotalMedalsEarned),
    medalsSpent: isNumber(reading.totalMedalsSpent) ? reading.totalMedalsSpent : num(json.TotalMedalsSpent),
    totalCoins: num(reading.totalCoins),
    totalDamage: num(reading.totalDamage),
    totalStuns: num(reading.totalStuns),
    synchronicity: {
      unlocked: synchronicity.unlocked === true,
      level: num(synchronicity.level),
      slots: num(synchronicity.slots),
      bots: arr(synchronicity.bots).slice(),
    },
  };
}

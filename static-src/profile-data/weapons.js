// Ultimate weapons, relics and themes.

import { isPlainRecord, num, isNumber, arr, obj, sum, text, valueOrNull, own, titleCase, max, round } from './format.js';
import { slugOf, normalisedName } from './readers.js';

export function buildUltimateWeapons(ctx) {
  const sdk = ctx.sdk;
  const json = ctx.json;
  const rows = arr(sdk.buildUltimateWeaponSaveRows(sdk.readUltimateWeaponsFromSaveRoot(ctx.root)));
  const charts = sdk.uwStoneChartData;
  const weapons = rows.filter(isPlainRecord).map((slot) => {
    const chart = slot.name ? own(charts, slugOf(slot.name)) : undefined;
    if (!isPlainRecord(chart)) ctx.unknown('Ultimate weapon', slot.slotIndex, slot.name || 'slot');
    const chartStats = isPlainRecord(chart) ? arr(chart.stats) : [];
    const stats = arr(slot.stats).map((stat, i) => {
      const chartStat = chartStats.find((entry) => isPlainRecord(entry) && entry.name === stat.name) || chartStats[i] || null;
      const levels = chartStat ? arr(chartStat.levels).filter(isPlainRecord) : [];
      const maxLevel = levels.length ? num(levels[levels.length - 1].level) : 0;
      const level = num(stat.level);
      const nowRow = level > maxLevel && levels.length ? levels[levels.length - 1] : levels.find((row) => num(row.level) === level);
      const nextRow = levels.find((row) => num(row.level) === level + 1);
      let spent = 0;
      let toMax = 0;
      for (const row of levels) {
        if (!isNumber(row.cost)) continue;
        if (num(row.level) > level) toMax += row.cost;
        else spent += row.cost;
      }
      const display = typeof stat.displayValue === 'string' && stat.displayValue !== '—' ? stat.displayValue : '';
      return {
        name: text(stat.name),
        level,
        maxLevel,
        atMax: maxLevel > 0 && level >= maxLevel,
        isPlus: stat.isPlus === true,
        locked: stat.advancedLocked === true,
        now: nowRow && nowRow.value !== undefined ? String(nowRow.value) : display,
        next: nextRow && nextRow.value !== undefined ? String(nextRow.value) : '',
        nextCost: nextRow && isNumber(nextRow.cost) ? nextRow.cost : null,
        toMax,
        spent,
        known: Boolean(chartStat),
      };
    });
    const base = stats.filter((stat) => !stat.isPlus);
    return {
      slotIndex: slot.slotIndex,
      name: slot.label || slot.name || 'Slot ' + slot.slotIndex,
      unlocked: slot.unlocked === true,
      plusUnlocked: slot.advancedUnlocked === true,
      stats,
      spent: sum(stats, (stat) => stat.spent),
      toMax: sum(stats, (stat) => stat.toMax),
      maxed: base.filter((stat) => stat.atMax).length,
      statCount: base.length,
    };
  });
  const unlocked = weapons.filter((weapon) => weapon.unlocked);
  return {
    weapons,
    unlocked: unlocked.length,
    total: weapons.length,
    plusUnlocked: weapons.filter((weapon) => weapon.plusUnlocked).length,
    statsMaxed: sum(unlocked, (weapon) => weapon.maxed),
    statsTotal: sum(unlocked, (weapon) => weapon.statCount),
    stonesSpentEstimate: sum(weapons, (weapon) => weapon.spent),
    stones: num(json.Stones),
    stonesEarned: num(json.TotalStonesEarned),
    stonesSpent: num(json.TotalStonesSpent),
  };
}

const RELIC_VALUE = /^(-?[0-9.]+)\s*(%|s|m)?$/;
export function buildRelics(ctx) {
  const sdk = ctx.sdk;
  const json = ctx.json;
  const states = arr(json.RelicsUnlocked);
  const showcased = new Set(arr(json.ProfileRelics).filter((index) => isNumber(index) && index >= 0));
  const enumByValue = new Map();
  for (const row of arr(sdk.RELIC_ENUM)) if (isPlainRecord(row) && !enumByValue.has(row.value)) enumByValue.set(row.value, row);
  const templateByName = new Map();
  for (const template of arr(sdk.RELIC_TEMPLATES)) {
    if (isPlainRecord(template) && !templateByName.has(normalisedName(template.name))) templateByName.set(normalisedName(template.name), template);
  }
  const indexes = new Set();
  states.forEach((state, index) => indexes.add(index));
  for (const value of enumByValue.keys()) if (Number.isInteger(value) && value >= 0) indexes.add(value);
  const relics = Array.from(indexes)
    .sort((a, b) => a - b)
    .map((index) => {
      const row = enumByValue.get(index);
      const template = row ? templateByName.get(normalisedName(row.label)) || templateByName.get(normalisedName(row.relic)) : undefined;
      const state = states[index];
      const owned = state === true || (isNumber(state) && state >= 1);
      if (owned && !row) ctx.unknown('Relic', index, 'owned');
      return {
        index,
        name: row && row.label ? row.label : 'Relic #' + index,
        known: Boolean(row),
        owned,
        bonus: template ? template.bonusType : null,
        value: template ? template.value : null,
        rarity: template && typeof template.rarity === 'string' ? template.rarity.replace(/^\d-/, '') : null,
        source: template ? template.type : null,
        event: template ? template.event : null,
        requirement: template ? template.requirement : null,
        onProfile: showcased.has(index),
      };
    });
  const bonuses = new Map();
  for (const relic of relics) {
    if (!relic.bonus) continue;
    if (!bonuses.has(relic.bonus)) bonuses.set(relic.bonus, { name: relic.bonus, amount: 0, unit: null, count: 0, total: 0 });
    const entry = bonuses.get(relic.bonus);
    entry.total += 1;
    if (!relic.owned) continue;
    const match = RELIC_VALUE.exec(String(relic.value === null ? '' : relic.value).trim());
    const unit = match ? match[2] || '' : '';
    if (entry.unit === null) entry.unit = unit;
    entry.count += 1;
    if (match && unit === entry.unit) entry.amount += Number(match[1]);
  }
  const bonusList = Array.from(bonuses.values())
    .filter((entry) => entry.count > 0)
    .map((entry) => {
      const amount = round(entry.amount * 100) / 100;
      const unit = entry.unit || '';
      return { name: entry.name, amount, unit, count: entry.count, total: entry.total, label: '+' + amount + unit };
    })
    .sort((a, b) => (a.unit === '%' ? 0 : 1) - (b.unit === '%' ? 0 : 1) || b.amount - a.amount);
  const coins = bonusList.find((entry) => entry.name === 'Coins');
  return {
    relics,
    total: relics.length,
    catalogTotal: arr(sdk.RELIC_ENUM).length,
    owned: relics.filter((relic) => relic.owned).length,
    unknownOwned: relics.filter((relic) => relic.owned && !relic.known).length,
    bonuses: bonusList,
    biggest: bonusList.find((entry) => entry.unit === '%') || null,
    coinBonus: coins ? coins.amount : 0,
    showcase: relics.filter((relic) => relic.onProfile),
    sources: Array.from(new Set(relics.map((relic) => relic.source).filter(Boolean))),
  };
}

const THEME_SAVE_KEYS = [
  ['tower', ['towerUnlocked', 'diceTowers'], null],
  ['background', ['backgroundUnlocked', 'diceBackgrounds'], null],
  ['menu', ['menuUnlocked'], null],
  ['profileBanner', ['profileBannerUnlocked'], 'Profile banner'],
  ['guardian', ['guardianSkinUnlocked'], 'Guardian skins'],
  ['song', ['trackAvailable'], 'Songs'],
];
const flagSet = (value) => value === true || (isNumber(value) && value > 0);

export function buildThemes(ctx) {
  const sdk = ctx.sdk;
  const json = ctx.json;
  const root = obj(ctx.root);
  const definitions = new Map(arr(sdk.THEME_CATEGORY_DEFINITIONS).filter(isPlainRecord).map((row) => [row.key, row]));
  const categories = THEME_SAVE_KEYS.map(([key, flagKeys, fixedName]) => {
    const definition = definitions.get(key) || {};
    let rows = [];
    try {
      rows = arr(sdk.listThemeCatalogRowsByCategory(key)).filter(isPlainRecord);
    } catch (error) {
      rows = [];
    }
    const flags = flagKeys.map((flagKey) => arr(own(root, flagKey)));
    const ownedAt = (index) => flags.some((list) => flagSet(list[index]));
    const flagCount = flags.reduce((top, list) => max(top, list.filter(flagSet).length), 0);
    const ownedRows = rows.filter((row) => ownedAt(num(row.catalogIndex)));
    const owned = rows.length ? ownedRows.length : flagCount;
    return {
      key,
      name: fixedName || text(definition.label) || titleCase(key),
      total: rows.length,
      owned,
      unknownOwned: max(0, flagCount - ownedRows.length),
      each: num(definition.passiveCoinBonusPerOwnedPercent),
      names: ownedRows.map((row) => row.label || row.name),
      missing: rows.filter((row) => !ownedAt(num(row.catalogIndex))).map((row) => row.label || row.name),
      hasNames: key !== 'song',
    };
  });
  const counts = (pick) => Object.fromEntries(categories.map((category) => [category.key, pick(category)]));
  const multiplierOf = (pick) => {
    try {
      const result = sdk.computeThemePassiveCoinBonus(counts(pick));
      return isNumber(result) && result !== 0 ? result : 1;
    } catch (error) {
      return 1 + categories.reduce((total, category) => total + (category.each / 100) * pick(category), 0);
    }
  };
  const bonusCategories = categories.filter((category) => category.each > 0);
  return {
    categories,
    multiplier: multiplierOf((category) => category.owned),
    maxMultiplier: multiplierOf((category) => category.total),
    owned: sum(bonusCategories, (category) => category.owned),
    total: sum(bonusCategories, (category) => category.total),
    selected: {
      tower: valueOrNull(json.SelectedTower),
      background: valueOrNull(json.SelectedBackground),
      menu: valueOrNull(json.SelectedMenu),
      banner: valueOrNull(json.SelectedProfileBanner),
    },
    skinsBought: num(json.TotalSkinsBought),
  };
}

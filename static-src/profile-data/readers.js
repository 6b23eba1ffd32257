// The small readers the section builders share: shares of a total, medians, durations, causes of death,
// leagues, names, rarities and the preset blocks.

import { keysOf, LAST, hasOwn, num, isNumber, arr, obj, RARITY_ORDER, max, floor } from './format.js';

// Rows of a total split by source, largest first with "Other" last (definitions: {name, color, keys}).
export function shareRows(source, definitions, total) {
  const record = obj(source);
  const rows = [];
  definitions.forEach((definition, order) => {
    let value = 0;
    for (const key of definition.keys) if (hasOwn(record, key)) value += num(record[key]);
    if (value > 0) rows.push({ name: definition.name, color: definition.color || '', value, order });
  });
  const known = rows.reduce((total_, row) => total_ + row.value, 0);
  const grand = max(num(total), known);
  if (grand > known && known > 0 && (grand - known) / grand > 0.001) {
    rows.push({ name: 'Other', color: '#5b6380', value: grand - known, other: true, order: LAST });
  }
  rows.sort((a, b) => (a.other ? 1 : 0) - (b.other ? 1 : 0) || b.value - a.value || a.order - b.order);
  const largest = rows.reduce((top, row) => max(top, row.value), 0);
  return rows.map((row) => {
    const shaped = { name: row.name, color: row.color, value: row.value, share: grand > 0 ? row.value / grand : 0, rel: largest > 0 ? row.value / largest : 0 };
    if (row.other) shaped.other = true;
    return shaped;
  });
}

export function median(values) {
  const sorted = values.filter(Number.isFinite).sort((a, b) => a - b);
  if (sorted.length === 0) return 0;
  const middle = floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

export function durationSeconds(ctx, raw) {
  try {
    const seconds = ctx.sdk.readDurationSecondsFromSave(raw);
    if (isNumber(seconds)) return seconds;
  } catch (error) {
    // The plain number below stands in.
  }
  return num(raw);
}

export function causeOfDeath(ctx, raw) {
  try {
    const name = ctx.sdk.getKilledByFromSave(raw, 'Unknown');
    if (typeof name === 'string' && name !== '') return name;
    if (name === null || name === undefined) {
      return raw === null || raw === undefined || raw === '' ? 'Unknown' : 'Enemy type ' + raw;
    }
  } catch (error) {
    // Named by its raw value below.
  }
  return raw === null || raw === undefined || raw === '' ? 'Unknown' : 'Enemy type ' + raw;
}

// The league whose base tier is the highest not above the tier (the first on equal bases).
export function leagueOfTier(ctx, tier) {
  const bases = ctx.sdk.TOURNAMENT_LEAGUE_TIER_BASES;
  let best = null;
  let bestBase = -Infinity;
  if (bases && typeof bases === 'object') {
    for (const name of keysOf(bases)) {
      const base = num(bases[name]);
      if (base <= tier && base > bestBase) {
        best = name;
        bestBase = base;
      }
    }
  }
  return best;
}

export function leagueName(ctx, id) {
  const list = arr(ctx.sdk.TOURNAMENT_LEAGUE_LIST);
  if (Number.isInteger(id) && id >= 0 && id < list.length && typeof list[id] === 'string') return list[id];
  return 'League ' + (num(id) + 1);
}

export const exportYear = (ctx) => (ctx.exportedAt ? ctx.exportedAt.getFullYear() : null);
export const slugOf = (name) =>
  String(name)
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '_')
    .replace(/^_+|_+$/g, '');
export const normalisedName = (name) => String(name).toLowerCase().replace(/[^a-z0-9]/g, '');
export const rarityIndex = (name) => RARITY_ORDER.indexOf(name);
export const rarityBaseOf = (label) => RARITY_ORDER.find((name) => String(label).startsWith(name)) || 'Common';
export const starsOf = (label) => {
  const match = /^Ancestral (\d)/.exec(String(label));
  return match ? Number(match[1]) : 0;
};
// Costs indexed by level (cost[l] buys level l): what was spent up to the level and what is left to the max.
export function costSums(costs, level, maxLevel) {
  const list = arr(costs);
  let spent = 0;
  let toMax = 0;
  for (let l = 1; l <= level && l < list.length; l += 1) spent += num(list[l]);
  for (let l = level + 1; l <= maxLevel && l < list.length; l += 1) toMax += num(list[l]);
  return { spent, toMax };
}
// A preset matrix: a list of lists, or one flat list cut into presetCount rows; a slot holds its number
// only when its flag is set.
export function flatPresetMatrix(values, assigned, presetCount) {
  const list = arr(values);
  const flags = arr(assigned);
  if (list.length > 0 && list.every(Array.isArray)) {
    return list.map((row, p) => row.map((value, s) => (arr(flags[p])[s] === true ? num(value) : null)));
  }
  const count = max(1, num(presetCount));
  const size = floor(list.length / count);
  const rows = [];
  for (let p = 0; p < count; p += 1) {
    const row = [];
    for (let s = 0; s < size; s += 1) row.push(flags[p * size + s] === true ? num(list[p * size + s]) : null);
    rows.push(row);
  }
  return rows;
}
export function presetBlock(values, preset, presetCount) {
  const list = arr(values);
  const size = floor(list.length / max(1, num(presetCount)));
  if (size === 0) return [];
  return list.slice(preset * size, preset * size + size).map(num);
}

// The builder: the context every section gets, the sections in build order and the small readers they share.

import { keysOf, LAST, isPlainRecord, hasOwn, num, isNumber, arr, obj, messageOf, RARITY_ORDER, isDate, parseDate, labelFromKey, FORMAT, max, floor } from './format.js';
import { counterGroup, buildMeta, buildBattle, buildCurrentRun } from './runs.js';
import { buildTiers, buildTournaments } from './tiers.js';
import { buildYear, buildLifetime } from './year.js';
import { buildWallet, buildOverview } from './wallet.js';
import { buildCards } from './cards.js';
import { buildModules } from './modules.js';
import { buildUltimateWeapons, buildRelics, buildThemes } from './weapons.js';
import { buildWorkshop } from './workshop.js';
import { buildLabs } from './labs.js';
import { buildGuardian, buildBots } from './guardian.js';
import { buildPerks, buildVault, buildMilestones } from './perks.js';
import { buildPresets } from './presets.js';

export const SECTIONS = Object.freeze([
  'meta',
  'labs',
  'battle',
  'currentRun',
  'tiers',
  'tournaments',
  'cards',
  'modules',
  'ultimateWeapons',
  'relics',
  'themes',
  'workshop',
  'guardian',
  'bots',
  'perks',
  'vault',
  'milestones',
  'presets',
  'year',
  'lifetime',
  'wallet',
  'overview',
]);
const SECTION_BUILDERS = new Map([
  ['meta', buildMeta],
  ['labs', buildLabs],
  ['battle', buildBattle],
  ['currentRun', buildCurrentRun],
  ['tiers', buildTiers],
  ['tournaments', buildTournaments],
  ['cards', buildCards],
  ['modules', buildModules],
  ['ultimateWeapons', buildUltimateWeapons],
  ['relics', buildRelics],
  ['themes', buildThemes],
  ['workshop', buildWorkshop],
  ['guardian', buildGuardian],
  ['bots', buildBots],
  ['perks', buildPerks],
  ['vault', buildVault],
  ['milestones', buildMilestones],
  ['presets', buildPresets],
  ['year', buildYear],
  ['lifetime', buildLifetime],
  ['wallet', buildWallet],
  ['overview', buildOverview],
]);

export function build(sdk, root, json, options) {
  const settings = obj(options);
  const model = { format: FORMAT, errors: [], unknowns: [] };
  const seenUnknowns = new Set();
  const exportedAt = isDate(settings.exportedAt) ? settings.exportedAt : parseDate(settings.exportedAt);
  const ctx = {
    sdk: sdk || {},
    root,
    json: obj(json),
    model,
    now: isNumber(settings.now) ? settings.now : Date.now(),
    exportedAt,
    perkCatalog: new Map(),
    labsRead: null,
    // Battle histories repeat the same counter keys in every run: their labels and groups are made once per build.
    labelOf: memo(labelFromKey),
    groupOf: memo(counterGroup),
    unknown(kind, id, note) {
      const key = kind + '\u0000' + String(id);
      if (seenUnknowns.has(key)) return;
      seenUnknowns.add(key);
      model.unknowns.push({ kind, id, note: note || '' });
    },
  };
  try {
    for (const row of arr(ctx.sdk.listPerkCatalogRows())) {
      if (isPlainRecord(row)) ctx.perkCatalog.set(row.index, row);
    }
  } catch (error) {
    model.errors.push({ section: 'perks', message: messageOf(error) });
    ctx.perkCatalog = new Map();
  }
  try {
    ctx.labsRead = ctx.sdk.readLabsFromSaveRoot(root) || null;
  } catch (error) {
    model.errors.push({ section: 'labs', message: messageOf(error) });
    ctx.labsRead = null;
  }
  for (const key of SECTIONS) {
    try {
      model[key] = SECTION_BUILDERS.get(key)(ctx, model);
    } catch (error) {
      model[key] = null;
      model.errors.push({ section: key, message: messageOf(error) });
    }
  }
  return model;
}

function memo(fn) {
  const cache = new Map();
  return (key) => {
    let value = cache.get(key);
    if (value === undefined) {
      value = fn(key);
      cache.set(key, value);
    }
    return value;
  };
}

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

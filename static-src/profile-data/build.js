// The builder: the context every section gets and the sections in build order.

import { isPlainRecord, isNumber, arr, obj, messageOf, isDate, parseDate, labelFromKey, FORMAT } from './format.js';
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

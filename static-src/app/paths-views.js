// Upgrade paths: the plan views. Everything here is drawn from the page state on each draw and returns markup;
// nothing is stored. Every text from the save, the kit, the inputs or the preferences goes through escapeHtml or
// escapeAttr.
import { dataAttrs, escapeAttr, escapeHtml } from './helpers.js';
import { pathsInputLabel, pathsModuleBar, pathsSetupBar, pathsSetupTag } from './paths-panels.js';
import {
  PATHS_DEFAULT_STEPS,
  PATHS_DEFENSE_VARIANTS,
  PATHS_FARM_HOURS_PER_DAY,
  PATHS_MAX_STEPS,
  PATHS_METRICS,
  PATHS_STEPS_SHOWN,
  PATHS_STEP_PRESETS,
  PATHS_TIME_WINDOW_DAYS,
  PATHS_VARIANTS,
  pathsCategoryFilter,
  pathsDefenseVariant,
  pathsMetric,
  pathsShowAll,
  pathsVariant,
} from './paths.js';
import { gameProfileBanner } from './profile.js';

// The page functions this module calls through a seam, so a test can replace one (main.js's test road).
export const deps = { pathsInputLabel, pathsModuleBar, pathsSetupBar, pathsSetupTag };

export const PATHS_SUFFIXES = ['', 'K', 'M', 'B', 'T', 'q', 'Q', 's', 'S', 'O', 'N', 'D', 'aa', 'ab', 'ac', 'ad', 'ae', 'af', 'ag'];
const PATHS_CHART = { width: 960, height: 260, left: 52, right: 12, top: 12, bottom: 30 };

// Shared with the page: step keys, the planned loadout's marks and the export time.
export function pathsStepKey(id) {
  return String(id).replace(/^stone:/, '').split('.').slice(0, 2).join('.');
}

export function pathsMarkKey(step) {
  return String(step.id) + '@' + step.level;
}

export function pathsMarksOf(prefs, marksKey) {
  const isMap = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
  if (!isMap(prefs)) return {};
  if (!marksKey || marksKey === 'game') return isMap(prefs.bought) ? prefs.bought : {};
  const entry = isMap(prefs.setupBought) && Object.prototype.hasOwnProperty.call(prefs.setupBought, marksKey) ? prefs.setupBought[marksKey] : null;
  return isMap(entry) ? entry : {};
}

export function pathsExportTime(meta) {
  return meta && typeof meta.exported_at === 'string' ? Date.parse(meta.exported_at) : NaN;
}

export function pathsSelection() {
  return {
    metric: pathsMetric,
    variant: pathsVariant,
    dvariant: pathsDefenseVariant && pathsDefenseVariant[pathsMetric],
    cat: pathsCategoryFilter,
    all: pathsShowAll === true,
  };
}

export const pathsFinite = (value) => typeof value === 'number' && Number.isFinite(value);
const pathsOwn = (value, key) =>
  value !== null && typeof value === 'object' && Object.prototype.hasOwnProperty.call(value, key) ? value[key] : undefined;
const pathsList = (value) => (Array.isArray(value) ? value : []);
const pathsPlural = (count, word) => count + ' ' + word + (count === 1 ? '' : 's');

// Number formats. A formatter is made once per locale and digits: making one per number would cost a long plan's
// table more than the rest of its draw.
const pathsFormatters = new Map();

function pathsFormat(value, locale, digits) {
  const key = (locale || '') + '|' + digits;
  let formatter = pathsFormatters.get(key);
  if (!formatter) {
    formatter = new Intl.NumberFormat(locale, digits ? { maximumSignificantDigits: digits } : { maximumFractionDigits: 0 });
    pathsFormatters.set(key, formatter);
  }
  return formatter.format(value);
}

function pathsSignificant(value, digits) {
  return pathsFormat(value, 'en-US', digits);
}

export function pathsShort(value) {
  if (!pathsFinite(value)) return '—';
  const magnitude = Math.abs(value);
  if (magnitude < 1e6) return pathsFormat(Math.round(value) || 0, 'en-US', 0);
  let scaled = magnitude;
  let index = 0;
  while (scaled >= 1000 && index < PATHS_SUFFIXES.length - 1) {
    scaled /= 1000;
    index += 1;
  }
  return (value < 0 ? '-' : '') + scaled.toFixed(2) + PATHS_SUFFIXES[index];
}

export function pathsNumber(value, digits = 4) {
  if (!pathsFinite(value)) return '—';
  const magnitude = Math.abs(value);
  if (magnitude >= 1e6) return pathsShort(value);
  if (magnitude > 0 && magnitude < 0.001) return value.toExponential(2);
  return pathsFormat(value, undefined, digits);
}

export function pathsHours(hours) {
  if (!pathsFinite(hours)) return '—';
  if (hours < 1 / 60) return '< 1 min';
  if (hours < 1) return Math.round(hours * 60) + ' min';
  if (hours < 24) return pathsSignificant(hours, 3) + ' h';
  return pathsSignificant(hours / 24, 3) + ' d';
}

export function pathsAmount(amount, variant) {
  if (variant === 'stone') return pathsShort(amount) + ' stones';
  if (variant === 'time') return pathsHours(amount * 24);
  return pathsShort(amount);
}

export function pathsDefenseAmount(amount, view) {
  if (view === 'lab-time') return pathsHours(amount * 24);
  if (view === 'stone') return pathsShort(amount) + ' stones';
  if (view === 'keys') return pathsShort(amount) + ' keys';
  return pathsShort(amount);
}

export function pathsDuration(seconds) {
  if (!pathsFinite(seconds)) return '—';
  const total = Math.max(0, Math.floor(seconds));
  const days = Math.floor(total / 86400);
  const hours = Math.floor((total % 86400) / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const unit = (count, word) => count + ' ' + word + (count === 1 ? '' : 's');
  if (days > 0) return unit(days, 'day') + ' ' + unit(hours, 'hour');
  if (hours > 0) return unit(hours, 'hour') + ' ' + minutes + ' min';
  return Math.max(1, minutes) + ' min';
}

export function pathsWhen(days) {
  if (!pathsFinite(days)) return '—';
  return days <= 1 / 1440 ? 'now' : 'in ' + pathsHours(days * 24);
}

// Categories of steps.
export function pathsCategory(id) {
  const [band, key = ''] = pathsStepKey(id).split('.');
  if (key.startsWith('enhancement')) return 'Workshop';
  if (key.endsWith('ModuleGenerator')) return 'Modules';
  if (key.endsWith('Mastery')) return String(id).startsWith('stone:') ? 'Card mastery' : 'Labs';
  if (band === 'stone') return key.startsWith('assist') ? 'Modules' : 'Ultimate Weapons';
  return 'Labs';
}

const PATHS_DEFENSE_MODULE_KEYS = new Set([
  'primaryModuleArmor',
  'primaryModuleGenerator',
  'assistModuleArmor',
  'assistModuleGenerator',
  'assistSubstatArmor',
  'assistSubstatGenerator',
  'assistBonusArmor',
  'assistBonusGenerator',
]);

export function pathsDefenseCategory(id) {
  const text = String(id);
  const dot = text.indexOf('.');
  const band = dot > 0 ? text.slice(0, dot) : '';
  if (['lab', 'coin', 'stone', 'keys'].includes(band)) {
    const rest = text.slice(dot + 1);
    if (band === 'keys') return 'Vault';
    if (rest.startsWith('enhancement')) return 'Workshop';
    if (rest.includes('Module') || rest.startsWith('assist')) return 'Modules';
    if (band === 'stone') return 'Ultimate weapons';
    return 'Labs';
  }
  if (text.startsWith('enhancement')) return 'Workshop';
  if (PATHS_DEFENSE_MODULE_KEYS.has(text)) return 'Modules';
  return 'Labs';
}

// The reason an excluded upgrade is shown with. A module slot held at its max says why its max is where it is;
// the planner's "longest cooldown" reason marks upgrades at their maximum on every row but UW CD.
const PATHS_COOLDOWN_REASON = 'longest cooldown is under 110 seconds';

export function pathsHeldSlot(item, modules) {
  const reason = String(item && item.reason);
  if (!reason.includes(PATHS_COOLDOWN_REASON) && !/already at its cap of \d+/.test(reason)) return null;
  const name = String(item.sheetName);
  return (
    pathsList(modules).find(
      (slot) =>
        slot &&
        (name === (slot.role === 'assist' ? 'Assist' : 'Primary') + ' Module - ' + slot.category || (item.id !== undefined && item.id === slot.id)) &&
        slot.level >= slot.max
    ) || null
  );
}

export function pathsExcludedReason(item, modules) {
  const reason = item && item.reason !== undefined && item.reason !== null ? String(item.reason) : '';
  const slot = pathsHeldSlot(item, modules);
  if (slot) {
    if (!slot.rarityKnown) return 'rarity not in the export';
    if (slot.level >= slot.rarityCap) return 'already at max level';
    if (slot.custom !== null && slot.custom !== undefined) return 'at the max you set, L' + slot.max;
    return 'your shards reach no further than L' + slot.max;
  }
  if (reason === PATHS_COOLDOWN_REASON && item.sheetName !== 'UW CD') return 'already at max level';
  return reason;
}

// Rows: the plan's steps with their key, level before, metric before and after, and the mark.
function pathsStepRows(steps, start, levelOf, marks) {
  const lastLevel = new Map();
  let before = pathsFinite(start) ? start : 0;
  return pathsList(steps).map((step) => {
    const key = pathsMarkKey(step);
    const known = lastLevel.has(step.id) ? lastLevel.get(step.id) : levelOf(step.id);
    const gain = pathsFinite(step.gain) ? step.gain : 0;
    const after = pathsFinite(step.value) ? step.value : before + gain;
    const row = Object.assign({}, step, {
      key,
      from: pathsFinite(known) ? known : null,
      spend: step.cost,
      cumulative: step.cumulativeCost,
      before,
      after,
      // The share the metric grew by, from the values around the step (the kit's gain is that rise itself
      // when it is consistent; the stand-in's is a ratio, so the values are the sounder measure).
      pct: before > 0 ? (after - before) / before : null,
      bought: Object.prototype.hasOwnProperty.call(marks || {}, key),
    });
    lastLevel.set(step.id, step.level);
    before = after;
    return row;
  });
}

function pathsBandLevel(levels, id) {
  const [band, key] = pathsStepKey(id).split('.');
  return pathsOwn(pathsOwn(levels, band), key);
}

export function pathsRows(s, plan, variant, marks) {
  const wallet = (s && s.wallet) || {};
  const options = (s && s.built && s.built.options) || {};
  const rate = pathsFinite(options.coinsPerHour) && options.coinsPerHour > 0 ? options.coinsPerHour : null;
  let budget = null;
  if (variant === 'time') budget = PATHS_TIME_WINDOW_DAYS;
  else if (variant === 'stone') budget = wallet.stones;
  else if (variant === 'coin') budget = pathsFinite(wallet.coins) ? wallet.coins : 0;
  const levels = s && s.built && s.built.levels;
  const rows = pathsStepRows(plan && plan.steps, plan && plan.startingEffectiveEconomy, (id) => pathsBandLevel(levels, id), marks);
  return rows.map((row) => {
    let hours = null;
    if (variant === 'coin') hours = rate && pathsFinite(row.cost) ? row.cost / rate : null;
    else if (variant === 'time') hours = pathsFinite(row.cost) ? row.cost * 24 : null;
    const gain = pathsFinite(row.gain) ? row.gain : 0;
    return Object.assign(row, {
      category: pathsCategory(row.id),
      unlock: String(row.id).startsWith('stone:') && pathsStepKey(row.id).endsWith('Mastery'),
      hours,
      perHour: hours > 0 ? gain / hours : null,
      affordable: pathsFinite(budget) && pathsFinite(row.cumulativeCost) && row.cumulativeCost <= budget,
    });
  });
}

export function pathsDefenseRows(s, plan, metric, view) {
  const defense = (s && s.defense) || {};
  const wallet = (s && s.wallet) || {};
  const levelOf = (id) => (metric === 'damage' ? pathsBandLevel(defense.levels, id) : pathsOwn(defense.levels, id));
  const balance = view === 'stone' ? wallet.stones : view === 'keys' ? wallet.keys : view === 'lab-time' ? null : wallet.coins;
  return pathsStepRows(plan && plan.steps, plan && plan.start, levelOf, {}).map((row) =>
    Object.assign(row, {
      category: pathsDefenseCategory(row.id),
      affordable: pathsFinite(balance) && pathsFinite(row.cumulativeCost) && row.cumulativeCost <= balance,
      week: pathsFinite(row.cumulativeCost) && row.cumulativeCost <= PATHS_TIME_WINDOW_DAYS,
    })
  );
}

export function pathsDiscountRows(s, plan, marks) {
  const discountLevels = s && s.built && s.built.discount ? s.built.discount.levels : null;
  const rows = pathsStepRows(plan && plan.steps, 0, (id) => pathsOwn(discountLevels, String(id).replace(/^discount\./, '')), marks);
  return rows.map((row) => {
    const lab = String(row.id).replace(/^discount\./, '');
    return Object.assign(row, {
      lab,
      category: 'Labs',
      multiplier: lab === 'workshopUtilityDiscount',
      affordable: pathsFinite(row.cumulativeCost) && row.cumulativeCost <= PATHS_TIME_WINDOW_DAYS,
    });
  });
}

// The time path over the lab slots and the coins: days from now for each step's start and end.
export function pathsSchedule(sdk, built, plan, labs, coins, elapsedDays) {
  const options = (built && built.options) || {};
  const rate = pathsFinite(options.coinsPerHour) && options.coinsPerHour > 0 ? options.coinsPerHour : 0;
  const perDay = rate * PATHS_FARM_HOURS_PER_DAY;
  const have = pathsFinite(coins) ? coins : 0;
  const elapsed = pathsFinite(elapsedDays) && elapsedDays > 0 ? elapsedDays : 0;
  const queue = labs && Array.isArray(labs.running) && labs.running.length ? labs.running : [null];
  const slots = queue.map((entry, slot) => ({
    slot,
    free: entry && pathsFinite(entry.remaining) ? Math.max(0, entry.remaining / 86400 - elapsed) : 0,
  }));
  const running = new Map();
  const labEnd = new Map();
  queue.forEach((entry, slot) => {
    if (!entry || typeof entry.name !== 'string') return;
    const name = entry.name.toLowerCase();
    running.set(name, { level: entry.level, slot, free: slots[slot].free });
    labEnd.set(name, slots[slot].free);
  });
  let spent = 0;
  return pathsList(plan && plan.steps).map((step) => {
    const name = String(step.name).toLowerCase();
    let research = 0;
    if (pathsCategory(step.id) === 'Labs' && sdk && typeof sdk.labDurationDaysToReachLevel === 'function') {
      const days = Number(sdk.labDurationDaysToReachLevel(step.name, step.level, options.labModifiers));
      research = Number.isFinite(days) && days > 0 ? days : 0;
    }
    const current = running.get(name);
    if (research > 0 && current && current.level === step.level) {
      return Object.assign({}, step, { research, coins: 0, slot: current.slot, start: null, end: current.free, running: true });
    }
    const cost = pathsFinite(step.cost) ? step.cost : 0;
    const stepCoins = Math.max(0, cost - research) * perDay;
    spent += stepCoins;
    let start = Math.max(perDay > 0 ? Math.max(0, (spent - have) / perDay) : 0, labEnd.get(name) || 0);
    let slot = null;
    if (research > 0) {
      const first = slots.reduce((best, entry) => (entry.free < best.free ? entry : best), slots[0]);
      start = Math.max(start, first.free);
      first.free = start + research;
      labEnd.set(name, start + research);
      slot = first.slot;
    }
    return Object.assign({}, step, { research, coins: stepCoins, slot, start, end: start + research, running: false });
  });
}

// Pieces shared by the views.
export function pathsSeg(k, options, current) {
  const buttons = pathsList(options).map((option) => {
    const on = String(option.value) === String(current);
    return (
      '<button type="button" class="gp-seg-btn' + (on ? ' on' : '') + '" aria-pressed="' + (on ? 'true' : 'false') + '" ' +
      dataAttrs({ action: 'paths-set', k, v: String(option.value) }) +
      (option.hint ? ' title="' + escapeAttr(option.hint) + '"' : '') + '>' + escapeHtml(option.label) + '</button>'
    );
  });
  return '<div class="gp-seg" role="group">' + buttons.join('') + '</div>';
}

function pathsStepsControl(steps) {
  const presets = PATHS_STEP_PRESETS.map((count) => ({ value: count, label: count === PATHS_MAX_STEPS ? 'All ' + count : String(count) }));
  return (
    '<div class="paths-steps-control"><label>Steps to plan ' +
    '<input type="number" min="1" max="' + PATHS_MAX_STEPS + '" step="1" value="' + escapeAttr(steps) + '" data-action="paths-steps"></label>' +
    pathsSeg('steps', presets, steps) + '</div>'
  );
}

function pathsBanner(tone, content, actions) {
  return gameProfileBanner(tone, content, '', actions);
}

function pathsMarksBar(marks) {
  const count = Object.keys(marks || {}).length;
  if (!count) return '';
  return pathsBanner(
    'info',
    '<b>' + escapeHtml(pathsPlural(count, 'step') + ' marked bought.') + '</b> They stay on the path, dimmed, until Refresh save reads the new levels from the game and re-plans.',
    '<button type="button" class="btn" data-action="paths-undo-bought">Undo last mark</button>' +
      '<button type="button" class="btn" data-action="paths-clear-bought">Clear marks</button>'
  );
}

function pathsBoughtButton(row) {
  const what = row.unlock ? 'unlock' : String(row.level);
  const label = row.bought ? 'Unmark ' + row.name + ' ' + what : 'Mark ' + row.name + ' ' + what + ' bought';
  return (
    '<button type="button" class="paths-mark' + (row.bought ? ' on' : '') + '" aria-pressed="' + (row.bought ? 'true' : 'false') + '" aria-label="' +
    escapeAttr(label) + '" ' + dataAttrs({ action: 'paths-bought', key: row.key }) + '>' + (row.bought ? '✓ Bought' : 'Mark bought') + '</button>'
  );
}

function pathsLevelText(row) {
  if (row.unlock) return '<b>Unlock</b>';
  if (row.from === null || row.from === undefined) return '→ <b>' + escapeHtml(row.level) + '</b>';
  return escapeHtml(row.from) + ' → <b>' + escapeHtml(row.level) + '</b>';
}

function pathsLowerPanels(excluded, notes) {
  const items = pathsList(excluded);
  const list = items.length
    ? '<div class="gp-rows">' +
      items
        .map((item) => {
          const reason = String(item.shown !== undefined ? item.shown : item.reason);
          const badge = reason === 'already at max level' ? '<span class="gp-max-tag">✓ Maxed</span>' : '<span class="gp-badge">' + escapeHtml(reason) + '</span>';
          return '<div class="gp-row"><span class="gp-row-name">' + escapeHtml(item.sheetName) + '</span><span class="gp-row-val">' + badge + '</span></div>';
        })
        .join('') +
      '</div>'
    : '<div class="gp-empty">Every upgrade the reference data tracks is on this path.</div>';
  const noteList = pathsList(notes);
  const noteText = noteList.length ? noteList.join('') : '<div class="gp-empty">Nothing to flag.</div>';
  return (
    '<div class="gp-grid-2 paths-lower">' +
    '<section class="gp-panel"><div class="gp-panel-head"><div><h3 class="gp-panel-title">Not on this path · ' + items.length + '</h3></div></div>' + list + '</section>' +
    '<section class="gp-panel"><div class="gp-panel-head"><div><h3 class="gp-panel-title">Notes on this plan · ' + noteList.length + '</h3></div></div>' + noteText + '</section>' +
    '</div>'
  );
}

function pathsShownExcluded(excluded, modules) {
  return pathsList(excluded).map((item) => Object.assign({}, item, { shown: pathsExcludedReason(item, modules) }));
}

// Notes on what a plan assumes.
function pathsIssueNote(issue) {
  let text;
  if (typeof issue === 'string') text = issue;
  else if (issue && typeof issue.message === 'string') text = issue.message;
  else text = JSON.stringify(issue);
  return pathsBanner('warn', escapeHtml(text));
}

function pathsSdkName(s) {
  const sdk = s && s.engine && s.engine.sdk;
  return sdk && typeof sdk.SDK_NAME === 'string' && sdk.SDK_NAME ? sdk.SDK_NAME : 'The reference data';
}

function pathsElapsedSeconds(s) {
  const at = pathsExportTime(s && s.meta);
  return Number.isFinite(at) ? Math.max(0, (Date.now() - at) / 1000) : 0;
}

function pathsVaultNote(s, nodes, provenance) {
  const open = pathsList(nodes).filter((node) => node && !(pathsOwn(pathsOwn(provenance, node.path), 'source') === 'user'));
  if (!open.length) return '';
  const list = open.map((node) => escapeHtml(node.name) + ' L' + escapeHtml(node.level)).join(', ');
  const name = pathsSdkName(s);
  return pathsBanner(
    'warn',
    '<b>' + (open.length === 1 ? 'Your vault node isn’t counted yet.' : 'Your vault nodes aren’t counted yet.') + '</b> ' + list + ': ' +
      escapeHtml(name.charAt(0).toUpperCase() + name.slice(1)) +
      ' has no checked value per level for game 29, so the plan uses 0. Enter the bonus the game shows under Inputs (as a fraction, 5% = 0.05).'
  );
}

export function pathsNotes(s, rows, options = {}) {
  const notes = [];
  const labs = s && s.labs;
  const list = pathsList(rows);
  if (labs && pathsFinite(labs.slots) && labs.slots > 0 && labs.busy >= labs.slots && list.some((row) => row.category === 'Labs')) {
    const left = pathsFinite(labs.nextFree) ? labs.nextFree - pathsElapsedSeconds(s) : 0;
    notes.push(
      pathsBanner(
        'warn',
        '<b>All ' + labs.slots + ' labs are busy.</b> Lab steps can start when a slot frees up' +
          (left > 0 ? ', the first in about ' + escapeHtml(pathsDuration(left)) : '; one may have finished since the export') + '. ' +
          (list.some((row) => row.category !== 'Labs') ? 'Other steps can be bought now.' : '')
      )
    );
  }
  const provenance = (s && s.built && s.built.provenance) || {};
  const mine = Object.keys(provenance).filter((path) => pathsOwn(provenance[path], 'source') === 'user');
  if (mine.length) {
    const labels = mine.slice(0, 3).map((path) => escapeHtml(deps.pathsInputLabel(path))).join(', ') + (mine.length > 3 ? '…' : '');
    notes.push(
      pathsBanner(
        'info',
        '<b>' + (mine.length === 1 ? 'One input is yours.' : mine.length + ' inputs are yours.') + '</b> ' + labels + ' ' +
          (mine.length === 1 ? 'replaces' : 'replace') + ' the save or reference data value. Reset under Inputs if that was a test.'
      )
    );
  }
  if (options.vault !== false) notes.push(pathsVaultNote(s, s && s.built && s.built.vault, provenance));
  for (const issue of pathsList(s && s.plan && s.plan.issues)) notes.push(pathsIssueNote(issue));
  return notes.filter(Boolean);
}

export function pathsDamageNotes(s, view) {
  const defense = (s && s.defense) || {};
  const config = defense.config || {};
  const options = defense.options || {};
  const notes = [
    pathsBanner(
      'info',
      'Planned against the reference data’s default wave: 4.48 enemies spawning a second on a 35-second wave. Ultimate weapon and Amplifying Strike shares of kills use the reference data’s defaults.'
    ),
  ];
  const vault = pathsList(defense.vault).filter((node) => node && node.level > 0);
  if (vault.length) {
    notes.push(
      pathsBanner('warn', 'Your vault has ' + vault.map((node) => '<b>' + escapeHtml(node.name) + '</b> L' + escapeHtml(node.level)).join(', ') + '. Its bonus is not counted yet.')
    );
  }
  if (pathsOwn(config.dissonance, 'attack') > 0) notes.push(pathsBanner('info', 'Includes the Dissonance attack boost for your tier’s best wave.'));
  if (pathsList(s && s.modules).some((slot) => slot && slot.role === 'assist')) {
    notes.push(pathsBanner('info', 'Unique effects on assist modules count for nothing here; only the primary module’s unique is read.'));
  }
  if (view === 'keys') {
    notes.push(pathsBanner('info', 'Keys buy vault attack nodes at the reference data’s prices and per-level bonuses, which are from before game 29’s vault.'));
  }
  if (view === 'stone' && options.uwPlusOwnedCount > 0) {
    notes.push(pathsBanner('info', 'Ultimate weapon + stats are ranked at their level; their value is the reference data’s.'));
  }
  if (view === 'coin' && options.workshopEnhancementsUnlocked !== true) {
    notes.push(pathsBanner('info', 'Workshop enhancements open with the Workshop Enhancements lab, so this path has only module levels until then.'));
  }
  for (const issue of pathsList(s && s.plan && s.plan.issues)) notes.push(pathsIssueNote(issue));
  return notes;
}

export function pathsDefenseNotes(s, metric, view) {
  const defense = (s && s.defense) || {};
  const config = defense.config || {};
  const notes = [];
  if (pathsOwn(config.chainThunder, 'has') === true) {
    notes.push(
      pathsBanner(
        'info',
        'Chain Thunder counts for nothing here: how much of the damage you take it blocks depends on your run, and the reference data has no figure for it. Its lab is ranked as if it blocked none.'
      )
    );
  }
  notes.push(pathsBanner('info', 'Planned for one enemy hitting the tower at a time, the reference data’s default.'));
  notes.push(pathsVaultNote(s, defense.vault, defense.provenance));
  if (config.dissonance > 0) notes.push(pathsBanner('info', 'Includes the Dissonance defense boost for your tier’s best wave.'));
  if (metric === 'regen' && !(pathsOwn(defense.levels, 'wallRegen') > 0)) {
    notes.push(pathsBanner('warn', 'eRegen counts the wall’s regeneration, so it stays at 0 until the Wall Regen lab has a level.'));
  }
  if (view === 'stone' && !pathsList(s && s.modules).some((slot) => slot && slot.role === 'assist' && slot.category === 'Armor')) {
    notes.push(pathsBanner('info', 'Stones buy assist module capacity, and this account has no assist module slot open.'));
  }
  for (const issue of pathsList(s && s.plan && s.plan.issues)) notes.push(pathsIssueNote(issue));
  return notes.filter(Boolean);
}

// The hero: a row of blocks, each a kicker, a figure and a line under it (all markup built by the callers).
function pathsHeroBlock(kicker, figure, sub, extra) {
  return '<div><div class="paths-kicker">' + kicker + '</div><div class="paths-big">' + figure + '</div><div class="muted">' + sub + '</div>' + (extra || '') + '</div>';
}

function pathsMetricBlock(name, tag, start, end, steps, blurb) {
  const ratio = start > 0 && pathsFinite(end) ? ' <span class="gp-badge gp-up">×' + escapeHtml(pathsSignificant(end / start, 3)) + '</span>' : '';
  return (
    '<div><div class="paths-kicker">' + escapeHtml(name) + ' ' + tag + '</div><div class="paths-econ">' + escapeHtml(pathsNumber(start)) + ' → <b>' +
    escapeHtml(pathsNumber(end)) + '</b>' + ratio + '</div><div class="muted">' + escapeHtml(name + ' now → after ' + pathsPlural(steps, 'step') + ' · ' + blurb) + '</div></div>'
  );
}

function pathsHero(blocks) {
  return '<section class="gp-panel gp-neon paths-hero">' + blocks.join('') + '</section>';
}

function pathsMarkedBlock(rows) {
  const marked = rows.filter((row) => row.bought).length;
  return pathsHeroBlock('Marked bought', marked + ' / ' + rows.length, 'Until Refresh save reads the new levels');
}

function pathsSetupBadge(s) {
  return deps.pathsSetupTag(s) || '';
}

// The step table with its category chips, the first rows and the show-all foot.
function pathsTable(options) {
  const { rows, sel, columns, cells, label, title, right, foot, emptyText, chips } = options;
  let listed = rows;
  let chipBar = '';
  if (chips) {
    const categories = [];
    for (const row of rows) if (!categories.includes(row.category)) categories.push(row.category);
    const current = categories.includes(sel.cat) ? sel.cat : 'all';
    if (categories.length > 1) {
      const chipOptions = [{ value: 'all', label: 'All', count: rows.length }].concat(
        categories.map((category) => ({ value: category, label: category, count: rows.filter((row) => row.category === category).length }))
      );
      chipBar =
        '<div class="gp-chips" role="group" aria-label="Categories">' +
        chipOptions
          .map((chip) => {
            const on = chip.value === current;
            return (
              '<button type="button" class="gp-chip' + (on ? ' on' : '') + '" aria-pressed="' + (on ? 'true' : 'false') + '" ' +
              dataAttrs({ action: 'paths-set', k: 'cat', v: chip.value }) + '>' + escapeHtml(chip.label) + ' <span class="gp-chip-count">' + chip.count + '</span></button>'
            );
          })
          .join('') +
        '</div>';
    }
    if (current !== 'all') listed = rows.filter((row) => row.category === current);
  }
  const shown = sel.all ? listed : listed.slice(0, PATHS_STEPS_SHOWN);
  let body;
  if (!rows.length) body = '<div class="gp-empty">' + escapeHtml(emptyText) + '</div>';
  else {
    const head = columns.map((column) => (column === '' ? '<th><span class="sr-only">Bought</span></th>' : '<th>' + escapeHtml(column) + '</th>')).join('');
    const lines = shown
      .map((row) => {
        const cls = [row.gold ? 'paths-row-afford' : '', row.bought ? 'paths-row-bought' : ''].filter(Boolean).join(' ');
        return '<tr' + (cls ? ' class="' + cls + '"' : '') + '>' + cells(row).join('') + '</tr>';
      })
      .join('');
    body =
      '<div class="gp-table-wrap"><table class="paths-table" aria-label="' + escapeAttr(label) + '"><thead><tr>' + head + '</tr></thead><tbody>' + lines +
      '</tbody></table></div>';
    if (listed.length > PATHS_STEPS_SHOWN) {
      body +=
        '<div class="gp-pager"><span class="gp-pager-text">' + escapeHtml(shown.length + ' of ' + listed.length + ' steps shown' + (foot ? ' · ' + foot : '')) + '</span>' +
        '<button type="button" class="btn" ' + dataAttrs({ action: 'paths-set', k: 'all', v: sel.all ? '0' : '1' }) + '>' +
        escapeHtml(sel.all ? 'Show the first ' + PATHS_STEPS_SHOWN : 'Show all ' + listed.length + ' steps') + '</button></div>';
    }
  }
  return (
    '<section class="gp-panel"><div class="gp-panel-head"><div><h3 class="gp-panel-title">' + escapeHtml(title) + '</h3></div>' +
    (right ? '<div class="gp-panel-right">' + right + '</div>' : '') + '</div>' + chipBar + body + '</section>'
  );
}

const pathsCell = (html, numeric) => '<td' + (numeric ? ' class="num"' : '') + '>' + html + '</td>';
const pathsStepCell = (row) => '<td class="paths-step">' + escapeHtml(row.step) + '</td>';
const pathsNameCell = (row) => '<td><b>' + escapeHtml(row.name) + '</b><br><small class="muted">' + escapeHtml(row.category) + '</small></td>';

function pathsEmptyText(unlockable) {
  return unlockable ? 'Nothing on this path is open to this account yet. Not on this path says what unlocks each one.' : 'Nothing left to buy on this path.';
}

// The chart: the metric after each step against the cumulative cost, as a step line with one dot per step.
function renderPathsChart(rows, start, variant) {
  if (!Array.isArray(rows) || rows.length < 2) return '';
  const c = PATHS_CHART;
  const plotW = c.width - c.left - c.right;
  const plotH = c.height - c.top - c.bottom;
  const base = pathsFinite(start) ? start : 0;
  const last = rows[rows.length - 1];
  const xMax = pathsFinite(last.cumulative) && last.cumulative > 0 ? last.cumulative : 1;
  const top = Math.max(base, pathsFinite(last.after) ? last.after : base);
  const span = top - base || 1;
  const x = (value) => c.left + ((pathsFinite(value) ? value : 0) / xMax) * plotW;
  const y = (value) => c.top + plotH - (((pathsFinite(value) ? value : base) - base) / span) * plotH;
  const n = (value) => Math.round(value * 100) / 100;
  let line = 'M' + n(x(0)) + ' ' + n(y(base));
  for (const row of rows) line += ' H' + n(x(row.cumulative)) + ' V' + n(y(row.after));
  const area = line + ' V' + n(y(base)) + ' H' + n(x(0)) + ' Z';
  const affordable = rows.filter((row) => row.affordable);
  let shade = '';
  if (affordable.length) {
    const edge = Math.max(c.left + 1, x(affordable[affordable.length - 1].cumulative));
    shade =
      '<rect class="afford" x="' + c.left + '" y="' + c.top + '" width="' + n(edge - c.left) + '" height="' + plotH + '"></rect>' +
      '<line class="afford-line" x1="' + n(edge) + '" y1="' + c.top + '" x2="' + n(edge) + '" y2="' + (c.top + plotH) + '"></line>';
  }
  const radius = rows.length > 60 ? 2 : rows.length > 30 ? 3 : 4;
  const dots = rows
    .map(
      (row) =>
        '<circle class="point' + (row.affordable ? ' gold' : '') + '" cx="' + n(x(row.cumulative)) + '" cy="' + n(y(row.after)) + '" r="' + radius + '"><title>' +
        escapeHtml('#' + row.step + ' ' + row.name + ' ' + (row.unlock ? 'unlock' : row.level) + ' · eEcon ' + pathsNumber(row.after)) + '</title></circle>'
    )
    .join('');
  const grid = [base, base + (top - base) / 2, top]
    .map(
      (value) =>
        '<line class="grid" x1="' + c.left + '" y1="' + n(y(value)) + '" x2="' + (c.width - c.right) + '" y2="' + n(y(value)) + '"></line>' +
        '<text x="' + (c.left - 6) + '" y="' + n(y(value) + 4) + '" text-anchor="end">' + escapeHtml(pathsNumber(value, 3)) + '</text>'
    )
    .join('');
  const xLabel = (value) => (value === 0 ? '0' : variant === 'time' ? pathsHours(value * 24) : pathsShort(value));
  const ticks = [0, 0.25, 0.5, 0.75, 1]
    .map((share, index) => {
      const anchor = index === 0 ? 'start' : index === 4 ? 'end' : 'middle';
      const value = share * (pathsFinite(last.cumulative) ? last.cumulative : 0);
      return '<text x="' + n(c.left + share * plotW) + '" y="' + (c.height - 10) + '" text-anchor="' + anchor + '">' + escapeHtml(xLabel(value)) + '</text>';
    })
    .join('');
  const shadeText = !affordable.length
    ? ''
    : variant === 'time'
      ? ' The shaded part is the next 7 days.'
      : variant === 'stone'
        ? ' The shaded part is what your stones already cover.'
        : ' The shaded part is what your coins already cover.';
  const axis = variant === 'stone' ? 'stones' : variant === 'time' ? 'days of research and farming' : 'coins';
  return (
    '<section class="gp-panel"><div class="gp-panel-head"><div><h3 class="gp-panel-title">eEcon against what you spend</h3><div class="gp-panel-sub">Each dot is one step.' +
    shadeText + '</div></div></div>' +
    '<svg class="paths-svg" viewBox="0 0 ' + c.width + ' ' + c.height + '" role="img" aria-label="eEcon after each step against cumulative cost">' + grid + shade +
    '<path class="area" d="' + area + '"></path><path class="curve" d="' + line + '"></path>' + dots + ticks + '</svg>' +
    '<div class="gp-legend"><span><i class="paths-legend-line"></i> eEcon after each step</span>' +
    (affordable.length ? '<span><i class="paths-legend-afford"></i> ' + (variant === 'time' ? 'This week' : 'Affordable now') + '</span>' : '') +
    '<span class="muted">Cumulative cost in ' + axis + '</span></div></section>'
  );
}

// The "bought since" banner: what the newest export changed against the one before.
function pathsSinceBanner(s) {
  const diff = s && s.prefs && s.prefs.lastDiff;
  if (!diff || typeof diff !== 'object' || !pathsFinite(diff.to) || diff.to !== pathsExportTime(s.meta)) return '';
  const gap = pathsHours(pathsFinite(diff.from) ? (diff.to - diff.from) / 3600000 : NaN);
  const items = pathsList(diff.items);
  if (!items.length) return pathsBanner('info', '<b>Nothing on these paths changed</b> since the export ' + escapeHtml(gap) + ' earlier.');
  const shown = items
    .slice(0, 12)
    .map((item) => '<b>' + escapeHtml(item.name) + '</b> ' + escapeHtml(item.from) + ' → ' + escapeHtml(item.to))
    .join(' · ');
  return pathsBanner(
    'info',
    '<b>Bought since the last export</b> (' + escapeHtml(gap) + ' earlier): ' + shown + (items.length > 12 ? ' · and ' + (items.length - 12) + ' more' : '') +
      '. The path is re-planned from these levels.'
  );
}

// The toolbar: loadout bar, metric tabs, spending views, module bar and, on eEcon, the "bought since" banner.
function pathsToolbar(s, sel) {
  const tabs = PATHS_METRICS.map((metric) => {
    const on = metric.value === sel.metric;
    return (
      '<button type="button" role="tab" class="gp-tab' + (on ? ' on' : '') + '" aria-selected="' + (on ? 'true' : 'false') + '" ' +
      dataAttrs({ action: 'paths-set', k: 'metric', v: metric.value }) + '>' + escapeHtml(metric.label) + '</button>'
    );
  }).join('');
  const econ = sel.metric === 'econ';
  const views = econ ? pathsSeg('variant', PATHS_VARIANTS, sel.variant) : pathsSeg('dvariant', pathsOwn(PATHS_DEFENSE_VARIANTS, sel.metric), sel.dvariant);
  return (
    (deps.pathsSetupBar(s) || '') +
    '<div class="paths-toolbar"><nav class="gp-tabs" role="tablist" aria-label="What to plan">' + tabs + '</nav>' +
    '<div class="paths-spend">Spend ' + views + '</div></div>' + (deps.pathsModuleBar(s) || '') + (econ ? pathsSinceBanner(s) : '')
  );
}

export function renderPathsPlan(s, sel = pathsSelection()) {
  const plan = (s && s.plan) || {};
  let view;
  if (plan.defense) view = renderPathsDefense(s, sel);
  else if (plan.discount) view = renderPathsDiscount(s, sel);
  else if (plan.schedule) view = renderPathsSchedule(s, sel);
  else view = renderPathsEcon(s, sel);
  return pathsToolbar(s, sel) + view;
}

// The eEcon plan view: the time, coin and stone paths.
function renderPathsEcon(s, sel) {
  const plan = s.plan;
  const variant = ['time', 'coin', 'stone'].includes(plan.variant) ? plan.variant : sel.variant;
  const marks = pathsMarksOf(s.prefs, s.marksKey);
  const rows = pathsRows(s, plan, variant, marks).map((row) => Object.assign(row, { gold: row.affordable }));
  const wallet = s.wallet || {};
  const rate = s.built && s.built.options && pathsFinite(s.built.options.coinsPerHour) && s.built.options.coinsPerHour > 0 ? s.built.options.coinsPerHour : null;
  const last = rows[rows.length - 1];
  const affordable = rows.filter((row) => row.affordable);
  const lastAffordable = affordable.length ? affordable[affordable.length - 1].cumulative : 0;
  const start = plan.startingEffectiveEconomy;
  const end = pathsFinite(plan.finalEffectiveEconomy) ? plan.finalEffectiveEconomy : last ? last.after : start;
  const steps = pathsPlural(rows.length, 'step');

  let totalSub;
  if (variant === 'stone') totalSub = 'stones for the next ' + steps;
  else if (variant === 'time') totalSub = 'of research and farming for the next ' + steps;
  else if (rate) totalSub = '≈ ' + pathsHours(last ? last.cumulative / rate : 0) + ' of farming at ' + pathsShort(rate) + '/h';
  else totalSub = 'coins for the whole plan';

  let third;
  if (variant === 'time') {
    third = pathsHeroBlock(
      'This week',
      '<span class="gp-tone-gold">' + escapeHtml(pathsPlural(affordable.length, 'step')) + '</span>',
      escapeHtml('fit in the next 7 days' + (affordable.length ? ', ' + pathsAmount(lastAffordable, variant) + ' in all' : ''))
    );
  } else {
    const balance = variant === 'stone' ? wallet.stones : wallet.coins;
    const sub = pathsFinite(balance)
      ? 'cost ' + pathsAmount(lastAffordable, variant) + ' of the ' + pathsShort(balance) + (variant === 'stone' ? ' stones' : ' coins you have')
      : 'The export has no wallet balance.';
    const total = last && pathsFinite(last.cumulative) && last.cumulative > 0 ? last.cumulative : 0;
    const width = total > 0 ? Math.min(100, (lastAffordable / total) * 100) : 0;
    third = pathsHeroBlock(
      'Buy now',
      escapeHtml(pathsPlural(affordable.length, 'step')),
      escapeHtml(sub),
      '<div class="gp-bar gp-bar-max"><i style="width:' + Math.round(width * 10) / 10 + '%"></i></div>'
    );
  }
  const hero = pathsHero([
    pathsMetricBlock('eEcon', pathsSetupBadge(s), start, end, rows.length, 'coin income multiplier'),
    pathsHeroBlock('Total cost', escapeHtml(last ? pathsAmount(last.cumulative, variant) : '—'), escapeHtml(totalSub)),
    third,
    pathsMarkedBlock(rows),
  ]);

  const thirdColumn = variant === 'stone' ? 'Gain per 1K stones' : variant === 'coin' ? 'Time to earn' : 'Gain per day';
  const thirdCell = (row) => {
    if (variant === 'stone') return row.cost > 0 ? '+' + pathsSignificant((row.gain / row.cost) * 1000, 3) : '—';
    if (variant === 'coin') return pathsHours(row.hours);
    return row.cost > 0 ? '+' + pathsSignificant(row.gain / row.cost, 3) + '/d' : '—';
  };
  const cumulative = (value) => (variant === 'time' ? pathsHours(value * 24) : pathsShort(value));
  const table = pathsTable({
    rows,
    sel,
    chips: true,
    title: 'The plan · ' + steps,
    right: pathsStepsControl(pathsStepCount(s)),
    label: 'eEcon path steps',
    columns: ['#', 'Upgrade', 'Level', 'Cost', thirdColumn, 'eEcon gain', 'Cumulative', ''],
    cells: (row) => [
      pathsStepCell(row),
      pathsNameCell(row),
      pathsCell(pathsLevelText(row)),
      pathsCell(escapeHtml(pathsAmount(row.cost, variant)), true),
      pathsCell(escapeHtml(thirdCell(row)), true),
      pathsCell(escapeHtml('+' + pathsSignificant(pathsFinite(row.gain) ? row.gain : 0, 3)), true),
      pathsCell(escapeHtml(cumulative(row.cumulative)), true),
      pathsCell(pathsBoughtButton(row)),
    ],
    foot: variant === 'time' ? 'gold numbers are within a week' : 'gold numbers are affordable now',
    emptyText: pathsEmptyText(pathsList(plan.excluded).some((item) => String(item.reason).includes('unlock'))),
  });
  return (
    '<div class="paths-view">' + hero + pathsMarksBar(marks) + renderPathsChart(rows, start, variant) + table +
    pathsLowerPanels(pathsShownExcluded(plan.excluded, s.modules), pathsNotes(s, rows)) + '</div>'
  );
}

function pathsStepCount(s) {
  const steps = s && s.prefs && s.prefs.steps;
  return Number.isInteger(steps) ? steps : PATHS_DEFAULT_STEPS;
}

// The schedule: the time path over the lab slots and coins, with what stones buy now.
export function renderPathsSchedule(s, sel) {
  const plan = s.plan;
  const marks = pathsMarksOf(s.prefs, s.marksKey);
  const wallet = s.wallet || {};
  const at = pathsExportTime(s.meta);
  const elapsedDays = Number.isFinite(at) ? Math.max(0, (Date.now() - at) / 86400000) : 0;
  const sdk = s.engine && s.engine.sdk;
  const timed = pathsSchedule(sdk, s.built, plan, s.labs, wallet.coins, elapsedDays);
  const base = pathsRows(s, plan, 'time', marks);
  const rows = timed.map((entry, index) =>
    Object.assign({}, entry, {
      key: base[index].key,
      category: base[index].category,
      bought: base[index].bought,
      from: base[index].from,
      unlock: base[index].unlock,
      gold: !entry.running && entry.start <= PATHS_TIME_WINDOW_DAYS,
    })
  );
  const waiting = rows.filter((row) => !row.running);
  const now = waiting.filter((row) => row.start <= 1 / 1440);
  const week = waiting.filter((row) => row.start <= PATHS_TIME_WINDOW_DAYS);
  const busyRows = rows.filter((row) => row.running);
  const labs = s.labs;
  const slots = labs && pathsFinite(labs.slots) && labs.slots > 0 ? labs.slots : 1;
  const busy = labs && pathsFinite(labs.busy) ? labs.busy : 0;
  const stones = pathsFinite(wallet.stones) ? wallet.stones : null;
  const stoneRows = stones === null ? [] : pathsRows(s, plan.stone || {}, 'stone', marks).filter((row) => pathsFinite(row.cumulativeCost) && row.cumulativeCost <= stones);
  const levelName = (row) => row.name + ' ' + (row.unlock ? 'unlock' : row.level);

  const hero = pathsHero([
    pathsHeroBlock(
      'Start now ' + pathsSetupBadge(s),
      escapeHtml(pathsPlural(now.length, 'step')),
      escapeHtml(now.length ? now.slice(0, 3).map(levelName).join(' · ') : 'Nothing fits your coins and free labs yet')
    ),
    pathsHeroBlock(
      'Lab slots',
      escapeHtml(busy + ' / ' + slots + ' busy'),
      escapeHtml(busyRows.length ? busyRows.length + ' already on this path' : 'none researching this path')
    ),
    pathsHeroBlock('This week', '<span class="gp-tone-gold">' + escapeHtml(pathsPlural(week.length, 'step')) + '</span>', 'start in the next 7 days'),
    pathsHeroBlock(
      'Stones now',
      escapeHtml(pathsPlural(stoneRows.length, 'step')),
      escapeHtml(stones === null ? 'no stone balance in the export' : 'with your ' + pathsShort(stones) + ' stones')
    ),
  ]);
  const table = pathsTable({
    rows,
    sel,
    chips: false,
    title: 'Schedule · ' + pathsPlural(rows.length, 'step'),
    right: pathsStepsControl(pathsStepCount(s)),
    label: 'Schedule steps',
    columns: ['#', 'Upgrade', 'Level', 'Where', 'Starts', 'Done', 'Coins', ''],
    cells: (row) => [
      pathsStepCell(row),
      pathsNameCell(row),
      pathsCell(pathsLevelText(row)),
      pathsCell(
        row.running
          ? '<span class="gp-badge">' + escapeHtml('Lab ' + (row.slot + 1) + ' · researching') + '</span>'
          : escapeHtml(row.slot !== null ? 'Lab ' + (row.slot + 1) : row.category)
      ),
      pathsCell(escapeHtml(row.running ? 'started' : pathsWhen(row.start)), true),
      pathsCell(escapeHtml(row.research > 0 ? pathsWhen(row.end) : '—'), true),
      pathsCell(escapeHtml(row.running ? '—' : pathsShort(row.coins)), true),
      pathsCell(row.running ? '' : pathsBoughtButton(row)),
    ],
    foot: 'gold rows start within a week',
    emptyText: 'Nothing left on the time path.',
  });
  const stonePanel =
    '<section class="gp-panel"><div class="gp-panel-head"><div><h3 class="gp-panel-title">With stones now · ' + stoneRows.length + '</h3>' +
    '<div class="gp-panel-sub">The stone path’s next steps that your stones cover. Stones don’t compete with coins or lab time.</div></div></div>' +
    (stoneRows.length
      ? '<div class="gp-rows">' +
        stoneRows
          .map(
            (row) =>
              '<div class="gp-row' + (row.bought ? ' paths-row-bought' : '') + '"><span class="gp-row-name"><span><b>' + escapeHtml(row.name) + '</b> ' +
              (row.unlock ? 'unlock' : '→ ' + escapeHtml(row.level)) + '</span></span><span class="gp-row-val"><span class="gp-badge">' +
              escapeHtml(pathsShort(row.cost) + ' stones') + '</span> ' + pathsBoughtButton(row) + '</span></div>'
          )
          .join('') +
        '</div>'
      : '<div class="gp-empty">Your stones don’t cover the stone path’s next step yet.</div>') +
    '</section>';
  const rate = s.built && s.built.options ? s.built.options.coinsPerHour : null;
  const howNote = pathsBanner(
    'info',
    '<b>How the schedule counts.</b> Steps keep the time path’s order. Coins are your ' + escapeHtml(pathsShort(pathsFinite(wallet.coins) ? wallet.coins : 0)) +
      ' at export plus ' + escapeHtml(pathsShort(pathsFinite(rate) ? rate : 0)) +
      ' an hour of farming, 23 hours a day, from now; a lab step takes the slot that frees first. Refresh save after you spend to re-plan.'
  );
  return (
    '<div class="paths-view">' + hero + pathsMarksBar(marks) + table + stonePanel +
    pathsLowerPanels(pathsShownExcluded(plan.excluded, s.modules), [howNote].concat(pathsNotes(s, rows))) + '</div>'
  );
}

// The discount path: discount labs ranked by coins saved per day of research.
function renderPathsDiscount(s, sel) {
  const plan = s.plan;
  const marks = pathsMarksOf(s.prefs, s.marksKey);
  const rows = pathsDiscountRows(s, plan, marks).map((row) => Object.assign(row, { gold: row.affordable }));
  const retro = Boolean(s.prefs && s.prefs.discountRetro === true);
  const last = rows[rows.length - 1];
  const multipliers = rows.filter((row) => row.multiplier);
  const steps = pathsPlural(rows.length, 'step');
  const week = rows.filter((row) => row.affordable);
  const hero = pathsHero([
    pathsHeroBlock(
      'Coins saved ' + pathsSetupBadge(s),
      escapeHtml(pathsShort(plan.totalCoinsSaved)),
      escapeHtml(
        'over the research still to buy, after ' + steps +
          (multipliers.length ? ' · workshop cost ×' + pathsSignificant(Number(multipliers[multipliers.length - 1].value), 4) : '')
      )
    ),
    pathsHeroBlock('Lab time', escapeHtml(pathsHours(last ? last.cumulative * 24 : 0)), 'of research for the whole plan'),
    pathsHeroBlock('This week', '<span class="gp-tone-gold">' + escapeHtml(pathsPlural(week.length, 'step')) + '</span>', 'fit in the next 7 days'),
    pathsMarkedBlock(rows),
  ]);
  const retroBox =
    '<label class="paths-retro"><input type="checkbox" data-action="paths-discount-retro"' + (retro ? ' checked' : '') + '> Include discounts on coins already spent</label>';
  const table = pathsTable({
    rows,
    sel,
    chips: false,
    title: 'Discount labs · ' + steps,
    right: pathsStepsControl(pathsStepCount(s)) + retroBox,
    label: 'Discount lab steps',
    columns: ['#', 'Lab', 'Level', 'Lab time', 'Saves', 'Cumulative', ''],
    cells: (row) => [
      pathsStepCell(row),
      '<td><b>' + escapeHtml(row.name) + '</b></td>',
      pathsCell(pathsLevelText(row)),
      pathsCell(escapeHtml(pathsHours(row.cost * 24)), true),
      pathsCell(escapeHtml(row.multiplier ? 'cost ×' + pathsSignificant(Number(row.value), 4) : pathsShort(row.coinsSaved) + ' coins'), true),
      pathsCell(escapeHtml(pathsHours(row.cumulative * 24)), true),
      pathsCell(pathsBoughtButton(row)),
    ],
    foot: 'gold numbers are within a week',
    emptyText: 'No discount lab is left to buy' + (retro ? '.' : '. Include discounts on coins already spent to see the other five.'),
  });
  const discount = (s.built && s.built.discount) || {};
  const totals = discount.totals || {};
  const omitted = pathsList(discount.omittedLabs).length;
  const labStep = rows.find((row) => row.lab === 'labsCoinDiscount' && pathsFinite(row.coinsSaved));
  const share = labStep && totals.labCoins > 0 ? (labStep.coinsSaved / totals.labCoins) * 100 : null;
  const countText =
    'Labs Coin Discount saves ' + (share !== null ? pathsSignificant(share, 3) + '% a level' : 'a share a level') + ' on the ' + pathsShort(totals.labCoins) +
    ' coins of research you haven’t bought, at today’s lab costs' +
    (omitted ? ' (' + omitted + ' enemy and fleet labs left out, as the reference data does)' : '') + '. ' +
    (retro
      ? 'Enhancement discounts count what you’ve spent on enhancements (attack ' + pathsShort(totals.enhancementAttackCoins) + ', defense ' +
        pathsShort(totals.enhancementDefenseCoins) + ', utility ' + pathsShort(totals.enhancementUtilityCoins) + ') and Module Coin Cost your equipped modules (' +
        pathsShort(totals.moduleCoins) + ').'
      : 'By default the plan leaves out the five discounts that only pay back coins already spent; tick the box to rank them too.');
  const notes = pathsNotes(s, rows, { vault: false }).concat([pathsBanner('info', '<b>What the savings count.</b> ' + escapeHtml(countText))]);
  return (
    '<div class="paths-view">' + hero + pathsMarksBar(marks) + table + pathsLowerPanels(pathsShownExcluded(plan.excluded, s.modules), notes) + '</div>'
  );
}

// The eDamage, eHP and eRegen plans.
const PATHS_DEFENSE_NAMES = { damage: 'eDamage', ehp: 'eHP', regen: 'eRegen' };
const PATHS_DEFENSE_BLURBS = {
  damage: 'damage per second against the reference data’s enemy wave, all sources',
  regen: 'health regen per second, times the wall’s share',
  ehp: 'health, after defense and damage reduction',
};

function renderPathsDefense(s, sel) {
  const plan = s.plan;
  const metric = pathsOwn(PATHS_DEFENSE_NAMES, plan.defense) ? plan.defense : 'damage';
  const view = plan.variant || sel.dvariant;
  const name = PATHS_DEFENSE_NAMES[metric];
  const defense = s.defense || {};
  const rows = pathsDefenseRows(s, plan, metric, view).map((row) => Object.assign(row, { gold: row.affordable }));
  const last = rows[rows.length - 1];
  const total = last && pathsFinite(last.cumulative) ? last.cumulative : 0;
  const steps = pathsPlural(rows.length, 'step');
  const wallet = s.wallet || {};
  const unit = view === 'lab-time' ? 'of research' : view === 'stone' ? 'stones' : view === 'keys' ? 'keys' : 'coins';
  const options = defense.options || (s.built && s.built.options) || {};
  const rate = pathsFinite(options.coinsPerHour) && options.coinsPerHour > 0 ? options.coinsPerHour : null;
  const farming = view === 'farm-time' && rate ? ' · about ' + pathsHours((total / (rate * PATHS_FARM_HOURS_PER_DAY)) * 24) + ' of farming' : '';
  let third;
  if (view === 'lab-time') {
    const week = rows.filter((row) => row.week).length;
    third = pathsHeroBlock('Lab slots', escapeHtml(pathsPlural(week, 'step')), escapeHtml((week === 1 ? 'step' : 'steps') + ' in the next 7 days of one slot'));
  } else {
    const balance = view === 'stone' ? wallet.stones : view === 'keys' ? wallet.keys : wallet.coins;
    third = pathsHeroBlock(
      'Buy now',
      escapeHtml(pathsPlural(rows.filter((row) => row.affordable).length, 'step')),
      escapeHtml(pathsFinite(balance) ? 'of the ' + pathsDefenseAmount(balance, view) + ' you have' : 'The export has no wallet balance.')
    );
  }
  const hero = pathsHero([
    pathsMetricBlock(name, pathsSetupBadge(s), plan.start, plan.final, rows.length, PATHS_DEFENSE_BLURBS[metric]),
    pathsHeroBlock('Total cost', escapeHtml(last ? pathsDefenseAmount(total, view) : '—'), escapeHtml(unit + ' for the next ' + steps + farming)),
    third,
  ]);
  const reasonsByName = defense.reasonsByName || {};
  const reasonOf = (item) => {
    const own = pathsOwn(reasonsByName, item.sheetName);
    return typeof own === 'string' ? own : String(item.reason);
  };
  const kept = pathsList(plan.excluded)
    .filter((item) => !String(item.reason).startsWith('not bought with '))
    .map((item) => Object.assign({}, item, { reason: reasonOf(item) }));
  const unlockable = pathsList(plan.excluded).some((item) => /unlock|needs|no /.test(reasonOf(item)));
  const table = pathsTable({
    rows,
    sel,
    chips: true,
    title: name + ' plan · ' + steps,
    right: pathsStepsControl(pathsStepCount(s)),
    label: name + ' path steps',
    columns: ['#', 'Upgrade', 'Level', 'Cost', name + ' gain', 'Cumulative'],
    cells: (row) => [
      pathsStepCell(row),
      pathsNameCell(row),
      pathsCell(pathsLevelText(row)),
      pathsCell(escapeHtml(pathsDefenseAmount(row.cost, view)), true),
      pathsCell(escapeHtml(row.pct !== null ? '+' + pathsSignificant(row.pct * 100, 3) + '%' : '+' + pathsSignificant(pathsFinite(row.gain) ? row.gain : 0, 3)), true),
      pathsCell(escapeHtml(pathsDefenseAmount(row.cumulative, view)), true),
    ],
    foot: '',
    emptyText: pathsEmptyText(unlockable),
  });
  const notes = metric === 'damage' ? pathsDamageNotes(s, view) : pathsDefenseNotes(s, metric, view);
  return '<div class="paths-view">' + hero + table + pathsLowerPanels(pathsShownExcluded(kept, s.modules), notes) + '</div>';
}

// The attribution of the plans and of the kit: its own text and a link for each address it gives.
const PATHS_ATTRIBUTION_TEXT =
  'Plans come from Corvane’s own planner over its reference data. They are estimates to compare options, not the game’s figures.';

function pathsKitAddress(value) {
  return typeof value === 'string' && /^https?:\/\/[^\s]+$/i.test(value) ? value : '';
}

export function renderPathsAttribution(sdk) {
  const kit = sdk && typeof sdk === 'object' ? sdk : null;
  const text = kit && typeof kit.EFFECTIVE_PATHS_ATTRIBUTION_WITH_SUPPORT === 'string' ? kit.EFFECTIVE_PATHS_ATTRIBUTION_WITH_SUPPORT : PATHS_ATTRIBUTION_TEXT;
  const links = [];
  const link = (label, url) => {
    if (url) links.push('<button type="button" class="gp-link" ' + dataAttrs({ action: 'open-url', url }) + '>' + escapeHtml(label) + '</button>');
  };
  if (kit) {
    const commit = typeof kit.SDK_COMMIT === 'string' ? kit.SDK_COMMIT.slice(0, 7) : '';
    link((typeof kit.SDK_NAME === 'string' && kit.SDK_NAME ? kit.SDK_NAME : 'Reference data') + (commit ? ' ' + commit : ''), pathsKitAddress(kit.SDK_PROJECT_URL));
    link('MIT license and notices', pathsKitAddress(kit.SDK_LICENSE_URL));
    const source = kit.EFFECTIVE_PATHS_SOURCE;
    link('Formula reference', pathsKitAddress(source && typeof source === 'object' ? source.spreadsheetUrl : null));
  }
  return '<p class="muted">' + escapeHtml(text) + '</p>' + (links.length ? '<div class="paths-links">' + links.join(' · ') + '</div>' : '');
}

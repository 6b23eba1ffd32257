// Upgrade paths: the plan views. Everything here is drawn from the page state on each draw and returns markup;
// nothing is stored. Every text from the save, the kit, the inputs or the preferences goes through escapeHtml or
// escapeAttr.
import { dataAttrs, escapeAttr, escapeHtml } from './helpers.js';
import { inputLabel, moduleBar, setupBar, setupTag } from './paths-panels.js';
import {
  DEFAULT_STEPS,
  DEFENSE_VARIANTS,
  FARM_HOURS_PER_DAY,
  MAX_STEPS,
  METRICS,
  STEPS_SHOWN,
  STEP_PRESETS,
  TIME_WINDOW_DAYS,
  VARIANTS,
  categoryFilter,
  defenseVariant,
  metric,
  showAll,
  variant,
} from './paths.js';
import { gameProfileBanner } from './profile.js';

// The page functions this module calls through a seam, so a test can replace one (main.js's test road).
export const deps = { inputLabel, moduleBar, setupBar, setupTag };

export const SUFFIXES = ['', 'K', 'M', 'B', 'T', 'q', 'Q', 's', 'S', 'O', 'N', 'D', 'aa', 'ab', 'ac', 'ad', 'ae', 'af', 'ag'];
const CHART = { width: 960, height: 260, left: 52, right: 12, top: 12, bottom: 30 };

// Shared with the page: step keys, the planned loadout's marks and the export time.
export function stepKey(id) {
  return String(id).replace(/^stone:/, '').split('.').slice(0, 2).join('.');
}

export function markKey(step) {
  return String(step.id) + '@' + step.level;
}

export function marksOf(prefs, marksKey) {
  const isMap = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
  if (!isMap(prefs)) return {};
  if (!marksKey || marksKey === 'game') return isMap(prefs.bought) ? prefs.bought : {};
  const entry = isMap(prefs.setupBought) && Object.prototype.hasOwnProperty.call(prefs.setupBought, marksKey) ? prefs.setupBought[marksKey] : null;
  return isMap(entry) ? entry : {};
}

export function exportTime(meta) {
  return meta && typeof meta.exported_at === 'string' ? Date.parse(meta.exported_at) : NaN;
}

export function selection() {
  return {
    metric,
    variant,
    dvariant: defenseVariant && defenseVariant[metric],
    cat: categoryFilter,
    all: showAll === true,
  };
}

export const isFiniteNumber = (value) => typeof value === 'number' && Number.isFinite(value);
const ownValue = (value, key) =>
  value !== null && typeof value === 'object' && Object.prototype.hasOwnProperty.call(value, key) ? value[key] : undefined;
const listOf = (value) => (Array.isArray(value) ? value : []);
const plural = (count, word) => count + ' ' + word + (count === 1 ? '' : 's');

// Number formats. A formatter is made once per locale and digits: making one per number would cost a long plan's
// table more than the rest of its draw.
const formatters = new Map();

function localeFormat(value, locale, digits) {
  const key = (locale || '') + '|' + digits;
  let formatter = formatters.get(key);
  if (!formatter) {
    formatter = new Intl.NumberFormat(locale, digits ? { maximumSignificantDigits: digits } : { maximumFractionDigits: 0 });
    formatters.set(key, formatter);
  }
  return formatter.format(value);
}

function significant(value, digits) {
  return localeFormat(value, 'en-US', digits);
}

export function shortNumber(value) {
  if (!isFiniteNumber(value)) return '—';
  const magnitude = Math.abs(value);
  if (magnitude < 1e6) return localeFormat(Math.round(value) || 0, 'en-US', 0);
  let scaled = magnitude;
  let index = 0;
  while (scaled >= 1000 && index < SUFFIXES.length - 1) {
    scaled /= 1000;
    index += 1;
  }
  return (value < 0 ? '-' : '') + scaled.toFixed(2) + SUFFIXES[index];
}

export function numberText(value, digits = 4) {
  if (!isFiniteNumber(value)) return '—';
  const magnitude = Math.abs(value);
  if (magnitude >= 1e6) return shortNumber(value);
  if (magnitude > 0 && magnitude < 0.001) return value.toExponential(2);
  return localeFormat(value, undefined, digits);
}

export function hoursText(hours) {
  if (!isFiniteNumber(hours)) return '—';
  if (hours < 1 / 60) return '< 1 min';
  if (hours < 1) return Math.round(hours * 60) + ' min';
  if (hours < 24) return significant(hours, 3) + ' h';
  return significant(hours / 24, 3) + ' d';
}

export function amountText(amount, variant) {
  if (variant === 'stone') return shortNumber(amount) + ' stones';
  if (variant === 'time') return hoursText(amount * 24);
  return shortNumber(amount);
}

export function defenseAmountText(amount, view) {
  if (view === 'lab-time') return hoursText(amount * 24);
  if (view === 'stone') return shortNumber(amount) + ' stones';
  if (view === 'keys') return shortNumber(amount) + ' keys';
  return shortNumber(amount);
}

export function durationText(seconds) {
  if (!isFiniteNumber(seconds)) return '—';
  const total = Math.max(0, Math.floor(seconds));
  const days = Math.floor(total / 86400);
  const hours = Math.floor((total % 86400) / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const unit = (count, word) => count + ' ' + word + (count === 1 ? '' : 's');
  if (days > 0) return unit(days, 'day') + ' ' + unit(hours, 'hour');
  if (hours > 0) return unit(hours, 'hour') + ' ' + minutes + ' min';
  return Math.max(1, minutes) + ' min';
}

export function whenText(days) {
  if (!isFiniteNumber(days)) return '—';
  return days <= 1 / 1440 ? 'now' : 'in ' + hoursText(days * 24);
}

// Categories of steps.
export function categoryOf(id) {
  const [band, key = ''] = stepKey(id).split('.');
  if (key.startsWith('enhancement')) return 'Workshop';
  if (key.endsWith('ModuleGenerator')) return 'Modules';
  if (key.endsWith('Mastery')) return String(id).startsWith('stone:') ? 'Card mastery' : 'Labs';
  if (band === 'stone') return key.startsWith('assist') ? 'Modules' : 'Ultimate Weapons';
  return 'Labs';
}

const DEFENSE_MODULE_KEYS = new Set([
  'primaryModuleArmor',
  'primaryModuleGenerator',
  'assistModuleArmor',
  'assistModuleGenerator',
  'assistSubstatArmor',
  'assistSubstatGenerator',
  'assistBonusArmor',
  'assistBonusGenerator',
]);

export function defenseCategoryOf(id) {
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
  if (DEFENSE_MODULE_KEYS.has(text)) return 'Modules';
  return 'Labs';
}

// The reason an excluded upgrade is shown with. A module slot held at its max says why its max is where it is;
// the planner's "longest cooldown" reason marks upgrades at their maximum on every row but UW CD.
const COOLDOWN_REASON = 'longest cooldown is under 110 seconds';

export function heldSlot(item, modules) {
  const reason = String(item && item.reason);
  if (!reason.includes(COOLDOWN_REASON) && !/already at its cap of \d+/.test(reason)) return null;
  const name = String(item.sheetName);
  return (
    listOf(modules).find(
      (slot) =>
        slot &&
        (name === (slot.role === 'assist' ? 'Assist' : 'Primary') + ' Module - ' + slot.category || (item.id !== undefined && item.id === slot.id)) &&
        slot.level >= slot.max
    ) || null
  );
}

export function excludedReason(item, modules) {
  const reason = item && item.reason !== undefined && item.reason !== null ? String(item.reason) : '';
  const slot = heldSlot(item, modules);
  if (slot) {
    if (!slot.rarityKnown) return 'rarity not in the export';
    if (slot.level >= slot.rarityCap) return 'already at max level';
    if (slot.custom !== null && slot.custom !== undefined) return 'at the max you set, L' + slot.max;
    return 'your shards reach no further than L' + slot.max;
  }
  if (reason === COOLDOWN_REASON && item.sheetName !== 'UW CD') return 'already at max level';
  return reason;
}

// Rows: the plan's steps with their key, level before, metric before and after, and the mark.
function stepRows(steps, start, levelOf, marks) {
  const lastLevel = new Map();
  let before = isFiniteNumber(start) ? start : 0;
  return listOf(steps).map((step) => {
    const key = markKey(step);
    const known = lastLevel.has(step.id) ? lastLevel.get(step.id) : levelOf(step.id);
    const gain = isFiniteNumber(step.gain) ? step.gain : 0;
    const after = isFiniteNumber(step.value) ? step.value : before + gain;
    const row = Object.assign({}, step, {
      key,
      from: isFiniteNumber(known) ? known : null,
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

function bandLevel(levels, id) {
  const [band, key] = stepKey(id).split('.');
  return ownValue(ownValue(levels, band), key);
}

export function planRows(s, plan, variant, marks) {
  const wallet = (s && s.wallet) || {};
  const options = (s && s.built && s.built.options) || {};
  const rate = isFiniteNumber(options.coinsPerHour) && options.coinsPerHour > 0 ? options.coinsPerHour : null;
  let budget = null;
  if (variant === 'time') budget = TIME_WINDOW_DAYS;
  else if (variant === 'stone') budget = wallet.stones;
  else if (variant === 'coin') budget = isFiniteNumber(wallet.coins) ? wallet.coins : 0;
  const levels = s && s.built && s.built.levels;
  const rows = stepRows(plan && plan.steps, plan && plan.startingEffectiveEconomy, (id) => bandLevel(levels, id), marks);
  return rows.map((row) => {
    let hours = null;
    if (variant === 'coin') hours = rate && isFiniteNumber(row.cost) ? row.cost / rate : null;
    else if (variant === 'time') hours = isFiniteNumber(row.cost) ? row.cost * 24 : null;
    const gain = isFiniteNumber(row.gain) ? row.gain : 0;
    return Object.assign(row, {
      category: categoryOf(row.id),
      unlock: String(row.id).startsWith('stone:') && stepKey(row.id).endsWith('Mastery'),
      hours,
      perHour: hours > 0 ? gain / hours : null,
      affordable: isFiniteNumber(budget) && isFiniteNumber(row.cumulativeCost) && row.cumulativeCost <= budget,
    });
  });
}

export function defenseRows(s, plan, metric, view) {
  const defense = (s && s.defense) || {};
  const wallet = (s && s.wallet) || {};
  const levelOf = (id) => (metric === 'damage' ? bandLevel(defense.levels, id) : ownValue(defense.levels, id));
  const balance = view === 'stone' ? wallet.stones : view === 'keys' ? wallet.keys : view === 'lab-time' ? null : wallet.coins;
  return stepRows(plan && plan.steps, plan && plan.start, levelOf, {}).map((row) =>
    Object.assign(row, {
      category: defenseCategoryOf(row.id),
      affordable: isFiniteNumber(balance) && isFiniteNumber(row.cumulativeCost) && row.cumulativeCost <= balance,
      week: isFiniteNumber(row.cumulativeCost) && row.cumulativeCost <= TIME_WINDOW_DAYS,
    })
  );
}

export function discountRows(s, plan, marks) {
  const discountLevels = s && s.built && s.built.discount ? s.built.discount.levels : null;
  const rows = stepRows(plan && plan.steps, 0, (id) => ownValue(discountLevels, String(id).replace(/^discount\./, '')), marks);
  return rows.map((row) => {
    const lab = String(row.id).replace(/^discount\./, '');
    return Object.assign(row, {
      lab,
      category: 'Labs',
      multiplier: lab === 'workshopUtilityDiscount',
      affordable: isFiniteNumber(row.cumulativeCost) && row.cumulativeCost <= TIME_WINDOW_DAYS,
    });
  });
}

// The time path over the lab slots and the coins: days from now for each step's start and end.
export function schedule(sdk, built, plan, labs, coins, elapsedDays) {
  const options = (built && built.options) || {};
  const rate = isFiniteNumber(options.coinsPerHour) && options.coinsPerHour > 0 ? options.coinsPerHour : 0;
  const perDay = rate * FARM_HOURS_PER_DAY;
  const have = isFiniteNumber(coins) ? coins : 0;
  const elapsed = isFiniteNumber(elapsedDays) && elapsedDays > 0 ? elapsedDays : 0;
  const queue = labs && Array.isArray(labs.running) && labs.running.length ? labs.running : [null];
  const slots = queue.map((entry, slot) => ({
    slot,
    free: entry && isFiniteNumber(entry.remaining) ? Math.max(0, entry.remaining / 86400 - elapsed) : 0,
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
  return listOf(plan && plan.steps).map((step) => {
    const name = String(step.name).toLowerCase();
    let research = 0;
    if (categoryOf(step.id) === 'Labs' && sdk && typeof sdk.labDurationDaysToReachLevel === 'function') {
      const days = Number(sdk.labDurationDaysToReachLevel(step.name, step.level, options.labModifiers));
      research = Number.isFinite(days) && days > 0 ? days : 0;
    }
    const current = running.get(name);
    if (research > 0 && current && current.level === step.level) {
      return Object.assign({}, step, { research, coins: 0, slot: current.slot, start: null, end: current.free, running: true });
    }
    const cost = isFiniteNumber(step.cost) ? step.cost : 0;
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
export function segmented(k, options, current) {
  const buttons = listOf(options).map((option) => {
    const on = String(option.value) === String(current);
    return (
      '<button type="button" class="gp-seg-btn' + (on ? ' on' : '') + '" aria-pressed="' + (on ? 'true' : 'false') + '" ' +
      dataAttrs({ action: 'paths-set', k, v: String(option.value) }) +
      (option.hint ? ' title="' + escapeAttr(option.hint) + '"' : '') + '>' + escapeHtml(option.label) + '</button>'
    );
  });
  return '<div class="gp-seg" role="group">' + buttons.join('') + '</div>';
}

function stepsControl(steps) {
  const presets = STEP_PRESETS.map((count) => ({ value: count, label: count === MAX_STEPS ? 'All ' + count : String(count) }));
  return (
    '<div class="paths-steps-control"><label>Steps to plan ' +
    '<input type="number" min="1" max="' + MAX_STEPS + '" step="1" value="' + escapeAttr(steps) + '" data-action="paths-steps"></label>' +
    segmented('steps', presets, steps) + '</div>'
  );
}

function banner(tone, content, actions) {
  return gameProfileBanner(tone, content, '', actions);
}

function marksBar(marks) {
  const count = Object.keys(marks || {}).length;
  if (!count) return '';
  return banner(
    'info',
    '<b>' + escapeHtml(plural(count, 'step') + ' marked bought.') + '</b> They stay on the path, dimmed, until Refresh save reads the new levels from the game and re-plans.',
    '<button type="button" class="btn" data-action="paths-undo-bought">Undo last mark</button>' +
      '<button type="button" class="btn" data-action="paths-clear-bought">Clear marks</button>'
  );
}

function boughtButton(row) {
  const what = row.unlock ? 'unlock' : String(row.level);
  const label = row.bought ? 'Unmark ' + row.name + ' ' + what : 'Mark ' + row.name + ' ' + what + ' bought';
  return (
    '<button type="button" class="paths-mark' + (row.bought ? ' on' : '') + '" aria-pressed="' + (row.bought ? 'true' : 'false') + '" aria-label="' +
    escapeAttr(label) + '" ' + dataAttrs({ action: 'paths-bought', key: row.key }) + '>' + (row.bought ? '✓ Bought' : 'Mark bought') + '</button>'
  );
}

function levelText(row) {
  if (row.unlock) return '<b>Unlock</b>';
  if (row.from === null || row.from === undefined) return '→ <b>' + escapeHtml(row.level) + '</b>';
  return escapeHtml(row.from) + ' → <b>' + escapeHtml(row.level) + '</b>';
}

function lowerPanels(excluded, notes) {
  const items = listOf(excluded);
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
  const noteList = listOf(notes);
  const noteText = noteList.length ? noteList.join('') : '<div class="gp-empty">Nothing to flag.</div>';
  return (
    '<div class="gp-grid-2 paths-lower">' +
    '<section class="gp-panel"><div class="gp-panel-head"><div><h3 class="gp-panel-title">Not on this path · ' + items.length + '</h3></div></div>' + list + '</section>' +
    '<section class="gp-panel"><div class="gp-panel-head"><div><h3 class="gp-panel-title">Notes on this plan · ' + noteList.length + '</h3></div></div>' + noteText + '</section>' +
    '</div>'
  );
}

function shownExcluded(excluded, modules) {
  return listOf(excluded).map((item) => Object.assign({}, item, { shown: excludedReason(item, modules) }));
}

// Notes on what a plan assumes.
function issueNote(issue) {
  let text;
  if (typeof issue === 'string') text = issue;
  else if (issue && typeof issue.message === 'string') text = issue.message;
  else text = JSON.stringify(issue);
  return banner('warn', escapeHtml(text));
}

function sdkName(s) {
  const sdk = s && s.engine && s.engine.sdk;
  return sdk && typeof sdk.SDK_NAME === 'string' && sdk.SDK_NAME ? sdk.SDK_NAME : 'The reference data';
}

function elapsedSeconds(s) {
  const at = exportTime(s && s.meta);
  return Number.isFinite(at) ? Math.max(0, (Date.now() - at) / 1000) : 0;
}

function vaultNote(s, nodes, provenance) {
  const open = listOf(nodes).filter((node) => node && !(ownValue(ownValue(provenance, node.path), 'source') === 'user'));
  if (!open.length) return '';
  const list = open.map((node) => escapeHtml(node.name) + ' L' + escapeHtml(node.level)).join(', ');
  const name = sdkName(s);
  return banner(
    'warn',
    '<b>' + (open.length === 1 ? 'Your vault node isn’t counted yet.' : 'Your vault nodes aren’t counted yet.') + '</b> ' + list + ': ' +
      escapeHtml(name.charAt(0).toUpperCase() + name.slice(1)) +
      ' has no checked value per level for game 29, so the plan uses 0. Enter the bonus the game shows under Inputs (as a fraction, 5% = 0.05).'
  );
}

export function planNotes(s, rows, options = {}) {
  const notes = [];
  const labs = s && s.labs;
  const list = listOf(rows);
  if (labs && isFiniteNumber(labs.slots) && labs.slots > 0 && labs.busy >= labs.slots && list.some((row) => row.category === 'Labs')) {
    const left = isFiniteNumber(labs.nextFree) ? labs.nextFree - elapsedSeconds(s) : 0;
    notes.push(
      banner(
        'warn',
        '<b>All ' + labs.slots + ' labs are busy.</b> Lab steps can start when a slot frees up' +
          (left > 0 ? ', the first in about ' + escapeHtml(durationText(left)) : '; one may have finished since the export') + '. ' +
          (list.some((row) => row.category !== 'Labs') ? 'Other steps can be bought now.' : '')
      )
    );
  }
  const provenance = (s && s.built && s.built.provenance) || {};
  const mine = Object.keys(provenance).filter((path) => ownValue(provenance[path], 'source') === 'user');
  if (mine.length) {
    const labels = mine.slice(0, 3).map((path) => escapeHtml(deps.inputLabel(path))).join(', ') + (mine.length > 3 ? '…' : '');
    notes.push(
      banner(
        'info',
        '<b>' + (mine.length === 1 ? 'One input is yours.' : mine.length + ' inputs are yours.') + '</b> ' + labels + ' ' +
          (mine.length === 1 ? 'replaces' : 'replace') + ' the save or reference data value. Reset under Inputs if that was a test.'
      )
    );
  }
  if (options.vault !== false) notes.push(vaultNote(s, s && s.built && s.built.vault, provenance));
  for (const issue of listOf(s && s.plan && s.plan.issues)) notes.push(issueNote(issue));
  return notes.filter(Boolean);
}

export function damageNotes(s, view) {
  const defense = (s && s.defense) || {};
  const config = defense.config || {};
  const options = defense.options || {};
  const notes = [
    banner(
      'info',
      'Planned against the reference data’s default wave: 4.48 enemies spawning a second on a 35-second wave. Ultimate weapon and Amplifying Strike shares of kills use the reference data’s defaults.'
    ),
  ];
  const vault = listOf(defense.vault).filter((node) => node && node.level > 0);
  if (vault.length) {
    notes.push(
      banner('warn', 'Your vault has ' + vault.map((node) => '<b>' + escapeHtml(node.name) + '</b> L' + escapeHtml(node.level)).join(', ') + '. Its bonus is not counted yet.')
    );
  }
  if (ownValue(config.dissonance, 'attack') > 0) notes.push(banner('info', 'Includes the Dissonance attack boost for your tier’s best wave.'));
  if (listOf(s && s.modules).some((slot) => slot && slot.role === 'assist')) {
    notes.push(banner('info', 'Unique effects on assist modules count for nothing here; only the primary module’s unique is read.'));
  }
  if (view === 'keys') {
    notes.push(banner('info', 'Keys buy vault attack nodes at the reference data’s prices and per-level bonuses, which are from before game 29’s vault.'));
  }
  if (view === 'stone' && options.uwPlusOwnedCount > 0) {
    notes.push(banner('info', 'Ultimate weapon + stats are ranked at their level; their value is the reference data’s.'));
  }
  if (view === 'coin' && options.workshopEnhancementsUnlocked !== true) {
    notes.push(banner('info', 'Workshop enhancements open with the Workshop Enhancements lab, so this path has only module levels until then.'));
  }
  for (const issue of listOf(s && s.plan && s.plan.issues)) notes.push(issueNote(issue));
  return notes;
}

export function defenseNotes(s, metric, view) {
  const defense = (s && s.defense) || {};
  const config = defense.config || {};
  const notes = [];
  if (ownValue(config.chainThunder, 'has') === true) {
    notes.push(
      banner(
        'info',
        'Chain Thunder counts for nothing here: how much of the damage you take it blocks depends on your run, and the reference data has no figure for it. Its lab is ranked as if it blocked none.'
      )
    );
  }
  notes.push(banner('info', 'Planned for one enemy hitting the tower at a time, the reference data’s default.'));
  notes.push(vaultNote(s, defense.vault, defense.provenance));
  if (config.dissonance > 0) notes.push(banner('info', 'Includes the Dissonance defense boost for your tier’s best wave.'));
  if (metric === 'regen' && !(ownValue(defense.levels, 'wallRegen') > 0)) {
    notes.push(banner('warn', 'eRegen counts the wall’s regeneration, so it stays at 0 until the Wall Regen lab has a level.'));
  }
  if (view === 'stone' && !listOf(s && s.modules).some((slot) => slot && slot.role === 'assist' && slot.category === 'Armor')) {
    notes.push(banner('info', 'Stones buy assist module capacity, and this account has no assist module slot open.'));
  }
  for (const issue of listOf(s && s.plan && s.plan.issues)) notes.push(issueNote(issue));
  return notes.filter(Boolean);
}

// The hero: a row of blocks, each a kicker, a figure and a line under it (all markup built by the callers).
function heroBlock(kicker, figure, sub, extra) {
  return '<div><div class="paths-kicker">' + kicker + '</div><div class="paths-big">' + figure + '</div><div class="muted">' + sub + '</div>' + (extra || '') + '</div>';
}

function metricBlock(name, tag, start, end, steps, blurb) {
  const ratio = start > 0 && isFiniteNumber(end) ? ' <span class="gp-badge gp-up">×' + escapeHtml(significant(end / start, 3)) + '</span>' : '';
  return (
    '<div><div class="paths-kicker">' + escapeHtml(name) + ' ' + tag + '</div><div class="paths-econ">' + escapeHtml(numberText(start)) + ' → <b>' +
    escapeHtml(numberText(end)) + '</b>' + ratio + '</div><div class="muted">' + escapeHtml(name + ' now → after ' + plural(steps, 'step') + ' · ' + blurb) + '</div></div>'
  );
}

function heroMarkup(blocks) {
  return '<section class="gp-panel gp-neon paths-hero">' + blocks.join('') + '</section>';
}

function markedBlock(rows) {
  const marked = rows.filter((row) => row.bought).length;
  return heroBlock('Marked bought', marked + ' / ' + rows.length, 'Until Refresh save reads the new levels');
}

function setupBadge(s) {
  return deps.setupTag(s) || '';
}

// The step table with its category chips, the first rows and the show-all foot.
function planTable(options) {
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
  const shown = sel.all ? listed : listed.slice(0, STEPS_SHOWN);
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
    if (listed.length > STEPS_SHOWN) {
      body +=
        '<div class="gp-pager"><span class="gp-pager-text">' + escapeHtml(shown.length + ' of ' + listed.length + ' steps shown' + (foot ? ' · ' + foot : '')) + '</span>' +
        '<button type="button" class="btn" ' + dataAttrs({ action: 'paths-set', k: 'all', v: sel.all ? '0' : '1' }) + '>' +
        escapeHtml(sel.all ? 'Show the first ' + STEPS_SHOWN : 'Show all ' + listed.length + ' steps') + '</button></div>';
    }
  }
  return (
    '<section class="gp-panel"><div class="gp-panel-head"><div><h3 class="gp-panel-title">' + escapeHtml(title) + '</h3></div>' +
    (right ? '<div class="gp-panel-right">' + right + '</div>' : '') + '</div>' + chipBar + body + '</section>'
  );
}

const cell = (html, numeric) => '<td' + (numeric ? ' class="num"' : '') + '>' + html + '</td>';
const stepCell = (row) => '<td class="paths-step">' + escapeHtml(row.step) + '</td>';
const nameCell = (row) => '<td><b>' + escapeHtml(row.name) + '</b><br><small class="muted">' + escapeHtml(row.category) + '</small></td>';

function emptyText(unlockable) {
  return unlockable ? 'Nothing on this path is open to this account yet. Not on this path says what unlocks each one.' : 'Nothing left to buy on this path.';
}

// The chart: the metric after each step against the cumulative cost, as a step line with one dot per step.
function renderPathsChart(rows, start, variant) {
  if (!Array.isArray(rows) || rows.length < 2) return '';
  const c = CHART;
  const plotW = c.width - c.left - c.right;
  const plotH = c.height - c.top - c.bottom;
  const base = isFiniteNumber(start) ? start : 0;
  const last = rows[rows.length - 1];
  const xMax = isFiniteNumber(last.cumulative) && last.cumulative > 0 ? last.cumulative : 1;
  const top = Math.max(base, isFiniteNumber(last.after) ? last.after : base);
  const span = top - base || 1;
  const x = (value) => c.left + ((isFiniteNumber(value) ? value : 0) / xMax) * plotW;
  const y = (value) => c.top + plotH - (((isFiniteNumber(value) ? value : base) - base) / span) * plotH;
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
        escapeHtml('#' + row.step + ' ' + row.name + ' ' + (row.unlock ? 'unlock' : row.level) + ' · eEcon ' + numberText(row.after)) + '</title></circle>'
    )
    .join('');
  const grid = [base, base + (top - base) / 2, top]
    .map(
      (value) =>
        '<line class="grid" x1="' + c.left + '" y1="' + n(y(value)) + '" x2="' + (c.width - c.right) + '" y2="' + n(y(value)) + '"></line>' +
        '<text x="' + (c.left - 6) + '" y="' + n(y(value) + 4) + '" text-anchor="end">' + escapeHtml(numberText(value, 3)) + '</text>'
    )
    .join('');
  const xLabel = (value) => (value === 0 ? '0' : variant === 'time' ? hoursText(value * 24) : shortNumber(value));
  const ticks = [0, 0.25, 0.5, 0.75, 1]
    .map((share, index) => {
      const anchor = index === 0 ? 'start' : index === 4 ? 'end' : 'middle';
      const value = share * (isFiniteNumber(last.cumulative) ? last.cumulative : 0);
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
function sinceBanner(s) {
  const diff = s && s.prefs && s.prefs.lastDiff;
  if (!diff || typeof diff !== 'object' || !isFiniteNumber(diff.to) || diff.to !== exportTime(s.meta)) return '';
  const gap = hoursText(isFiniteNumber(diff.from) ? (diff.to - diff.from) / 3600000 : NaN);
  const items = listOf(diff.items);
  if (!items.length) return banner('info', '<b>Nothing on these paths changed</b> since the export ' + escapeHtml(gap) + ' earlier.');
  const shown = items
    .slice(0, 12)
    .map((item) => '<b>' + escapeHtml(item.name) + '</b> ' + escapeHtml(item.from) + ' → ' + escapeHtml(item.to))
    .join(' · ');
  return banner(
    'info',
    '<b>Bought since the last export</b> (' + escapeHtml(gap) + ' earlier): ' + shown + (items.length > 12 ? ' · and ' + (items.length - 12) + ' more' : '') +
      '. The path is re-planned from these levels.'
  );
}

// The toolbar: loadout bar, metric tabs, spending views, module bar and, on eEcon, the "bought since" banner.
function toolbar(s, sel) {
  const tabs = METRICS.map((metric) => {
    const on = metric.value === sel.metric;
    return (
      '<button type="button" role="tab" class="gp-tab' + (on ? ' on' : '') + '" aria-selected="' + (on ? 'true' : 'false') + '" ' +
      dataAttrs({ action: 'paths-set', k: 'metric', v: metric.value }) + '>' + escapeHtml(metric.label) + '</button>'
    );
  }).join('');
  const econ = sel.metric === 'econ';
  const views = econ ? segmented('variant', VARIANTS, sel.variant) : segmented('dvariant', ownValue(DEFENSE_VARIANTS, sel.metric), sel.dvariant);
  return (
    (deps.setupBar(s) || '') +
    '<div class="paths-toolbar"><nav class="gp-tabs" role="tablist" aria-label="What to plan">' + tabs + '</nav>' +
    '<div class="paths-spend">Spend ' + views + '</div></div>' + (deps.moduleBar(s) || '') + (econ ? sinceBanner(s) : '')
  );
}

export function renderPathsPlan(s, sel = selection()) {
  const plan = (s && s.plan) || {};
  let view;
  if (plan.defense) view = renderPathsDefense(s, sel);
  else if (plan.discount) view = renderPathsDiscount(s, sel);
  else if (plan.schedule) view = renderPathsSchedule(s, sel);
  else view = renderPathsEcon(s, sel);
  return toolbar(s, sel) + view;
}

// The eEcon plan view: the time, coin and stone paths.
function renderPathsEcon(s, sel) {
  const plan = s.plan;
  const variant = ['time', 'coin', 'stone'].includes(plan.variant) ? plan.variant : sel.variant;
  const marks = marksOf(s.prefs, s.marksKey);
  const rows = planRows(s, plan, variant, marks).map((row) => Object.assign(row, { gold: row.affordable }));
  const wallet = s.wallet || {};
  const rate = s.built && s.built.options && isFiniteNumber(s.built.options.coinsPerHour) && s.built.options.coinsPerHour > 0 ? s.built.options.coinsPerHour : null;
  const last = rows[rows.length - 1];
  const affordable = rows.filter((row) => row.affordable);
  const lastAffordable = affordable.length ? affordable[affordable.length - 1].cumulative : 0;
  const start = plan.startingEffectiveEconomy;
  const end = isFiniteNumber(plan.finalEffectiveEconomy) ? plan.finalEffectiveEconomy : last ? last.after : start;
  const steps = plural(rows.length, 'step');

  let totalSub;
  if (variant === 'stone') totalSub = 'stones for the next ' + steps;
  else if (variant === 'time') totalSub = 'of research and farming for the next ' + steps;
  else if (rate) totalSub = '≈ ' + hoursText(last ? last.cumulative / rate : 0) + ' of farming at ' + shortNumber(rate) + '/h';
  else totalSub = 'coins for the whole plan';

  let third;
  if (variant === 'time') {
    third = heroBlock(
      'This week',
      '<span class="gp-tone-gold">' + escapeHtml(plural(affordable.length, 'step')) + '</span>',
      escapeHtml('fit in the next 7 days' + (affordable.length ? ', ' + amountText(lastAffordable, variant) + ' in all' : ''))
    );
  } else {
    const balance = variant === 'stone' ? wallet.stones : wallet.coins;
    const sub = isFiniteNumber(balance)
      ? 'cost ' + amountText(lastAffordable, variant) + ' of the ' + shortNumber(balance) + (variant === 'stone' ? ' stones' : ' coins you have')
      : 'The export has no wallet balance.';
    const total = last && isFiniteNumber(last.cumulative) && last.cumulative > 0 ? last.cumulative : 0;
    const width = total > 0 ? Math.min(100, (lastAffordable / total) * 100) : 0;
    third = heroBlock(
      'Buy now',
      escapeHtml(plural(affordable.length, 'step')),
      escapeHtml(sub),
      '<div class="gp-bar gp-bar-max"><i style="width:' + Math.round(width * 10) / 10 + '%"></i></div>'
    );
  }
  const hero = heroMarkup([
    metricBlock('eEcon', setupBadge(s), start, end, rows.length, 'coin income multiplier'),
    heroBlock('Total cost', escapeHtml(last ? amountText(last.cumulative, variant) : '—'), escapeHtml(totalSub)),
    third,
    markedBlock(rows),
  ]);

  const thirdColumn = variant === 'stone' ? 'Gain per 1K stones' : variant === 'coin' ? 'Time to earn' : 'Gain per day';
  const thirdCell = (row) => {
    if (variant === 'stone') return row.cost > 0 ? '+' + significant((row.gain / row.cost) * 1000, 3) : '—';
    if (variant === 'coin') return hoursText(row.hours);
    return row.cost > 0 ? '+' + significant(row.gain / row.cost, 3) + '/d' : '—';
  };
  const cumulative = (value) => (variant === 'time' ? hoursText(value * 24) : shortNumber(value));
  const table = planTable({
    rows,
    sel,
    chips: true,
    title: 'The plan · ' + steps,
    right: stepsControl(stepCount(s)),
    label: 'eEcon path steps',
    columns: ['#', 'Upgrade', 'Level', 'Cost', thirdColumn, 'eEcon gain', 'Cumulative', ''],
    cells: (row) => [
      stepCell(row),
      nameCell(row),
      cell(levelText(row)),
      cell(escapeHtml(amountText(row.cost, variant)), true),
      cell(escapeHtml(thirdCell(row)), true),
      cell(escapeHtml('+' + significant(isFiniteNumber(row.gain) ? row.gain : 0, 3)), true),
      cell(escapeHtml(cumulative(row.cumulative)), true),
      cell(boughtButton(row)),
    ],
    foot: variant === 'time' ? 'gold numbers are within a week' : 'gold numbers are affordable now',
    emptyText: emptyText(listOf(plan.excluded).some((item) => String(item.reason).includes('unlock'))),
  });
  return (
    '<div class="paths-view">' + hero + marksBar(marks) + renderPathsChart(rows, start, variant) + table +
    lowerPanels(shownExcluded(plan.excluded, s.modules), planNotes(s, rows)) + '</div>'
  );
}

function stepCount(s) {
  const steps = s && s.prefs && s.prefs.steps;
  return Number.isInteger(steps) ? steps : DEFAULT_STEPS;
}

// The schedule: the time path over the lab slots and coins, with what stones buy now.
export function renderPathsSchedule(s, sel) {
  const plan = s.plan;
  const marks = marksOf(s.prefs, s.marksKey);
  const wallet = s.wallet || {};
  const at = exportTime(s.meta);
  const elapsedDays = Number.isFinite(at) ? Math.max(0, (Date.now() - at) / 86400000) : 0;
  const sdk = s.engine && s.engine.sdk;
  const timed = schedule(sdk, s.built, plan, s.labs, wallet.coins, elapsedDays);
  const base = planRows(s, plan, 'time', marks);
  const rows = timed.map((entry, index) =>
    Object.assign({}, entry, {
      key: base[index].key,
      category: base[index].category,
      bought: base[index].bought,
      from: base[index].from,
      unlock: base[index].unlock,
      gold: !entry.running && entry.start <= TIME_WINDOW_DAYS,
    })
  );
  const waiting = rows.filter((row) => !row.running);
  const now = waiting.filter((row) => row.start <= 1 / 1440);
  const week = waiting.filter((row) => row.start <= TIME_WINDOW_DAYS);
  const busyRows = rows.filter((row) => row.running);
  const labs = s.labs;
  const slots = labs && isFiniteNumber(labs.slots) && labs.slots > 0 ? labs.slots : 1;
  const busy = labs && isFiniteNumber(labs.busy) ? labs.busy : 0;
  const stones = isFiniteNumber(wallet.stones) ? wallet.stones : null;
  const stoneRows = stones === null ? [] : planRows(s, plan.stone || {}, 'stone', marks).filter((row) => isFiniteNumber(row.cumulativeCost) && row.cumulativeCost <= stones);
  const levelName = (row) => row.name + ' ' + (row.unlock ? 'unlock' : row.level);

  const hero = heroMarkup([
    heroBlock(
      'Start now ' + setupBadge(s),
      escapeHtml(plural(now.length, 'step')),
      escapeHtml(now.length ? now.slice(0, 3).map(levelName).join(' · ') : 'Nothing fits your coins and free labs yet')
    ),
    heroBlock(
      'Lab slots',
      escapeHtml(busy + ' / ' + slots + ' busy'),
      escapeHtml(busyRows.length ? busyRows.length + ' already on this path' : 'none researching this path')
    ),
    heroBlock('This week', '<span class="gp-tone-gold">' + escapeHtml(plural(week.length, 'step')) + '</span>', 'start in the next 7 days'),
    heroBlock(
      'Stones now',
      escapeHtml(plural(stoneRows.length, 'step')),
      escapeHtml(stones === null ? 'no stone balance in the export' : 'with your ' + shortNumber(stones) + ' stones')
    ),
  ]);
  const table = planTable({
    rows,
    sel,
    chips: false,
    title: 'Schedule · ' + plural(rows.length, 'step'),
    right: stepsControl(stepCount(s)),
    label: 'Schedule steps',
    columns: ['#', 'Upgrade', 'Level', 'Where', 'Starts', 'Done', 'Coins', ''],
    cells: (row) => [
      stepCell(row),
      nameCell(row),
      cell(levelText(row)),
      cell(
        row.running
          ? '<span class="gp-badge">' + escapeHtml('Lab ' + (row.slot + 1) + ' · researching') + '</span>'
          : escapeHtml(row.slot !== null ? 'Lab ' + (row.slot + 1) : row.category)
      ),
      cell(escapeHtml(row.running ? 'started' : whenText(row.start)), true),
      cell(escapeHtml(row.research > 0 ? whenText(row.end) : '—'), true),
      cell(escapeHtml(row.running ? '—' : shortNumber(row.coins)), true),
      cell(row.running ? '' : boughtButton(row)),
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
              escapeHtml(shortNumber(row.cost) + ' stones') + '</span> ' + boughtButton(row) + '</span></div>'
          )
          .join('') +
        '</div>'
      : '<div class="gp-empty">Your stones don’t cover the stone path’s next step yet.</div>') +
    '</section>';
  const rate = s.built && s.built.options ? s.built.options.coinsPerHour : null;
  const howNote = banner(
    'info',
    '<b>How the schedule counts.</b> Steps keep the time path’s order. Coins are your ' + escapeHtml(shortNumber(isFiniteNumber(wallet.coins) ? wallet.coins : 0)) +
      ' at export plus ' + escapeHtml(shortNumber(isFiniteNumber(rate) ? rate : 0)) +
      ' an hour of farming, 23 hours a day, from now; a lab step takes the slot that frees first. Refresh save after you spend to re-plan.'
  );
  return (
    '<div class="paths-view">' + hero + marksBar(marks) + table + stonePanel +
    lowerPanels(shownExcluded(plan.excluded, s.modules), [howNote].concat(planNotes(s, rows))) + '</div>'
  );
}

// The discount path: discount labs ranked by coins saved per day of research.
function renderPathsDiscount(s, sel) {
  const plan = s.plan;
  const marks = marksOf(s.prefs, s.marksKey);
  const rows = discountRows(s, plan, marks).map((row) => Object.assign(row, { gold: row.affordable }));
  const retro = Boolean(s.prefs && s.prefs.discountRetro === true);
  const last = rows[rows.length - 1];
  const multipliers = rows.filter((row) => row.multiplier);
  const steps = plural(rows.length, 'step');
  const week = rows.filter((row) => row.affordable);
  const hero = heroMarkup([
    heroBlock(
      'Coins saved ' + setupBadge(s),
      escapeHtml(shortNumber(plan.totalCoinsSaved)),
      escapeHtml(
        'over the research still to buy, after ' + steps +
          (multipliers.length ? ' · workshop cost ×' + significant(Number(multipliers[multipliers.length - 1].value), 4) : '')
      )
    ),
    heroBlock('Lab time', escapeHtml(hoursText(last ? last.cumulative * 24 : 0)), 'of research for the whole plan'),
    heroBlock('This week', '<span class="gp-tone-gold">' + escapeHtml(plural(week.length, 'step')) + '</span>', 'fit in the next 7 days'),
    markedBlock(rows),
  ]);
  const retroBox =
    '<label class="paths-retro"><input type="checkbox" data-action="paths-discount-retro"' + (retro ? ' checked' : '') + '> Include discounts on coins already spent</label>';
  const table = planTable({
    rows,
    sel,
    chips: false,
    title: 'Discount labs · ' + steps,
    right: stepsControl(stepCount(s)) + retroBox,
    label: 'Discount lab steps',
    columns: ['#', 'Lab', 'Level', 'Lab time', 'Saves', 'Cumulative', ''],
    cells: (row) => [
      stepCell(row),
      '<td><b>' + escapeHtml(row.name) + '</b></td>',
      cell(levelText(row)),
      cell(escapeHtml(hoursText(row.cost * 24)), true),
      cell(escapeHtml(row.multiplier ? 'cost ×' + significant(Number(row.value), 4) : shortNumber(row.coinsSaved) + ' coins'), true),
      cell(escapeHtml(hoursText(row.cumulative * 24)), true),
      cell(boughtButton(row)),
    ],
    foot: 'gold numbers are within a week',
    emptyText: 'No discount lab is left to buy' + (retro ? '.' : '. Include discounts on coins already spent to see the other five.'),
  });
  const discount = (s.built && s.built.discount) || {};
  const totals = discount.totals || {};
  const omitted = listOf(discount.omittedLabs).length;
  const labStep = rows.find((row) => row.lab === 'labsCoinDiscount' && isFiniteNumber(row.coinsSaved));
  const share = labStep && totals.labCoins > 0 ? (labStep.coinsSaved / totals.labCoins) * 100 : null;
  const countText =
    'Labs Coin Discount saves ' + (share !== null ? significant(share, 3) + '% a level' : 'a share a level') + ' on the ' + shortNumber(totals.labCoins) +
    ' coins of research you haven’t bought, at today’s lab costs' +
    (omitted ? ' (' + omitted + ' enemy and fleet labs left out, as the reference data does)' : '') + '. ' +
    (retro
      ? 'Enhancement discounts count what you’ve spent on enhancements (attack ' + shortNumber(totals.enhancementAttackCoins) + ', defense ' +
        shortNumber(totals.enhancementDefenseCoins) + ', utility ' + shortNumber(totals.enhancementUtilityCoins) + ') and Module Coin Cost your equipped modules (' +
        shortNumber(totals.moduleCoins) + ').'
      : 'By default the plan leaves out the five discounts that only pay back coins already spent; tick the box to rank them too.');
  const notes = planNotes(s, rows, { vault: false }).concat([banner('info', '<b>What the savings count.</b> ' + escapeHtml(countText))]);
  return (
    '<div class="paths-view">' + hero + marksBar(marks) + table + lowerPanels(shownExcluded(plan.excluded, s.modules), notes) + '</div>'
  );
}

// The eDamage, eHP and eRegen plans.
const DEFENSE_NAMES = { damage: 'eDamage', ehp: 'eHP', regen: 'eRegen' };
const DEFENSE_BLURBS = {
  damage: 'damage per second against the reference data’s enemy wave, all sources',
  regen: 'health regen per second, times the wall’s share',
  ehp: 'health, after defense and damage reduction',
};

function renderPathsDefense(s, sel) {
  const plan = s.plan;
  const metric = ownValue(DEFENSE_NAMES, plan.defense) ? plan.defense : 'damage';
  const view = plan.variant || sel.dvariant;
  const name = DEFENSE_NAMES[metric];
  const defense = s.defense || {};
  const rows = defenseRows(s, plan, metric, view).map((row) => Object.assign(row, { gold: row.affordable }));
  const last = rows[rows.length - 1];
  const total = last && isFiniteNumber(last.cumulative) ? last.cumulative : 0;
  const steps = plural(rows.length, 'step');
  const wallet = s.wallet || {};
  const unit = view === 'lab-time' ? 'of research' : view === 'stone' ? 'stones' : view === 'keys' ? 'keys' : 'coins';
  const options = defense.options || (s.built && s.built.options) || {};
  const rate = isFiniteNumber(options.coinsPerHour) && options.coinsPerHour > 0 ? options.coinsPerHour : null;
  const farming = view === 'farm-time' && rate ? ' · about ' + hoursText((total / (rate * FARM_HOURS_PER_DAY)) * 24) + ' of farming' : '';
  let third;
  if (view === 'lab-time') {
    const week = rows.filter((row) => row.week).length;
    third = heroBlock('Lab slots', escapeHtml(plural(week, 'step')), escapeHtml((week === 1 ? 'step' : 'steps') + ' in the next 7 days of one slot'));
  } else {
    const balance = view === 'stone' ? wallet.stones : view === 'keys' ? wallet.keys : wallet.coins;
    third = heroBlock(
      'Buy now',
      escapeHtml(plural(rows.filter((row) => row.affordable).length, 'step')),
      escapeHtml(isFiniteNumber(balance) ? 'of the ' + defenseAmountText(balance, view) + ' you have' : 'The export has no wallet balance.')
    );
  }
  const hero = heroMarkup([
    metricBlock(name, setupBadge(s), plan.start, plan.final, rows.length, DEFENSE_BLURBS[metric]),
    heroBlock('Total cost', escapeHtml(last ? defenseAmountText(total, view) : '—'), escapeHtml(unit + ' for the next ' + steps + farming)),
    third,
  ]);
  const reasonsByName = defense.reasonsByName || {};
  const reasonOf = (item) => {
    const own = ownValue(reasonsByName, item.sheetName);
    return typeof own === 'string' ? own : String(item.reason);
  };
  const kept = listOf(plan.excluded)
    .filter((item) => !String(item.reason).startsWith('not bought with '))
    .map((item) => Object.assign({}, item, { reason: reasonOf(item) }));
  const unlockable = listOf(plan.excluded).some((item) => /unlock|needs|no /.test(reasonOf(item)));
  const table = planTable({
    rows,
    sel,
    chips: true,
    title: name + ' plan · ' + steps,
    right: stepsControl(stepCount(s)),
    label: name + ' path steps',
    columns: ['#', 'Upgrade', 'Level', 'Cost', name + ' gain', 'Cumulative'],
    cells: (row) => [
      stepCell(row),
      nameCell(row),
      cell(levelText(row)),
      cell(escapeHtml(defenseAmountText(row.cost, view)), true),
      cell(escapeHtml(row.pct !== null ? '+' + significant(row.pct * 100, 3) + '%' : '+' + significant(isFiniteNumber(row.gain) ? row.gain : 0, 3)), true),
      cell(escapeHtml(defenseAmountText(row.cumulative, view)), true),
    ],
    foot: '',
    emptyText: emptyText(unlockable),
  });
  const notes = metric === 'damage' ? damageNotes(s, view) : defenseNotes(s, metric, view);
  return '<div class="paths-view">' + hero + table + lowerPanels(shownExcluded(kept, s.modules), notes) + '</div>';
}

// The attribution of the plans and of the kit: its own text and a link for each address it gives.
const ATTRIBUTION_TEXT =
  'Plans come from Corvane’s own planner over its reference data. They are estimates to compare options, not the game’s figures.';

function kitAddress(value) {
  return typeof value === 'string' && /^https?:\/\/[^\s]+$/i.test(value) ? value : '';
}

export function renderPathsAttribution(sdk) {
  const kit = sdk && typeof sdk === 'object' ? sdk : null;
  const text = kit && typeof kit.EFFECTIVE_PATHS_ATTRIBUTION_WITH_SUPPORT === 'string' ? kit.EFFECTIVE_PATHS_ATTRIBUTION_WITH_SUPPORT : ATTRIBUTION_TEXT;
  const links = [];
  const link = (label, url) => {
    if (url) links.push('<button type="button" class="gp-link" ' + dataAttrs({ action: 'open-url', url }) + '>' + escapeHtml(label) + '</button>');
  };
  if (kit) {
    const commit = typeof kit.SDK_COMMIT === 'string' ? kit.SDK_COMMIT.slice(0, 7) : '';
    link((typeof kit.SDK_NAME === 'string' && kit.SDK_NAME ? kit.SDK_NAME : 'Reference data') + (commit ? ' ' + commit : ''), kitAddress(kit.SDK_PROJECT_URL));
    link('MIT license and notices', kitAddress(kit.SDK_LICENSE_URL));
    const source = kit.EFFECTIVE_PATHS_SOURCE;
    link('Formula reference', kitAddress(source && typeof source === 'object' ? source.spreadsheetUrl : null));
  }
  return '<p class="muted">' + escapeHtml(text) + '</p>' + (links.length ? '<div class="paths-links">' + links.join(' · ') + '</div>' : '');
}

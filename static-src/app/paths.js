// The Upgrade Paths page: its state, the per-account preferences, loading the planner scripts and the export,
// the planning pipeline, marks and export tracking, the status line and focus keeping. The plan views are
// paths-views.js; the loadout, module and inputs panels paths-panels.js.
import { escapeHtml, formatDateTime, icon, invokeErrorText, loadScriptOnce } from './helpers.js';
import { renderUpgradePathsInputs, setInputsFilter, setPathsSetup } from './paths-panels.js';
import {
  exportTime,
  isFiniteNumber,
  markKey,
  marksOf,
  renderPathsAttribution,
  renderPathsPlan,
  stepKey,
} from './paths-views.js';
import { TOOL_EXPORT_NOTICE_HEADING, invalidateGameProfile, toolExportSteps } from './profile.js';
import { activeRoute } from './shell.js';

// The page functions this module calls through a seam, so a test can replace one (main.js's test road).
export const deps = { computeUpgradePaths, invalidateGameProfile, loadScriptOnce, renderUpgradePaths };

export const STORAGE_PREFIX = 'corvane.paths.';
export const MAX_STEPS = 145;
export const DEFAULT_STEPS = 24;
export const STEP_PRESETS = [10, 24, 145];
export const FARM_HOURS_PER_DAY = 23;
export const TIME_WINDOW_DAYS = 7;
export const STEPS_SHOWN = 10;
const STONE_MASTERIES = ['coinsMastery', 'extraOrbMastery', 'waveSkipMastery', 'introSprintMastery', 'waveAcceleratorMastery'];
const PLANNER_SCRIPTS = ['/vendor/towersdk.js', '/upgrade-paths-inputs.js', '/upgrade-paths-setup.js'];
const REFRESH_POLL_MS = 1500;
const REFRESH_POLLS = 60;

export const METRICS = [
  { value: 'econ', label: 'eEcon · coin income' },
  { value: 'damage', label: 'eDamage · damage' },
  { value: 'ehp', label: 'eHP · health' },
  { value: 'regen', label: 'eRegen · regeneration' },
];

export const VARIANTS = [
  { value: 'time', label: 'Time', hint: 'Ranked by eEcon per day of research and farming' },
  { value: 'coin', label: 'Coins', hint: 'Ranked by eEcon per coin spent' },
  { value: 'stone', label: 'Stones', hint: 'Ranked by eEcon per stone' },
  { value: 'discount', label: 'Discounts', hint: 'Discount labs ranked by coins saved per day of research' },
  { value: 'schedule', label: 'Schedule', hint: 'The time path across your lab slots and coins, with what stones buy now' },
];

export const DEFENSE_VARIANTS = {
  damage: [
    { value: 'lab-time', label: 'Lab time', hint: 'Labs ranked by eDamage per day of research' },
    { value: 'lab-coins', label: 'Lab coins', hint: 'Labs ranked by eDamage per coin' },
    { value: 'farm-time', label: 'Farming', hint: 'Labs, enhancements and module levels ranked by eDamage per day of farming their coins' },
    { value: 'stone', label: 'Stones', hint: 'Ultimate weapon and assist module stats ranked by eDamage per stone' },
    { value: 'coin', label: 'Coins', hint: 'Workshop enhancements and module levels ranked by eDamage per coin' },
    { value: 'keys', label: 'Keys', hint: 'Vault attack nodes ranked by eDamage per key' },
  ],
  ehp: [
    { value: 'lab-time', label: 'Lab time', hint: 'Labs ranked by eHP per day of research' },
    { value: 'lab-coins', label: 'Lab coins', hint: 'Labs ranked by eHP per coin' },
    { value: 'stone', label: 'Stones', hint: 'Assist module capacity ranked by eHP per stone' },
    { value: 'coin', label: 'Coins', hint: 'Workshop enhancements and module levels ranked by eHP per coin' },
  ],
  regen: [
    { value: 'lab-time', label: 'Lab time', hint: 'Labs ranked by eRegen per day of research' },
    { value: 'lab-coins', label: 'Lab coins', hint: 'Labs ranked by eRegen per coin' },
  ],
};

export let state = { status: 'idle' };
export function setState(value) {
  state = value;
}

export let metric = 'econ';
export function setMetric(value) {
  metric = value;
}

export let variant = 'time';
export function setVariant(value) {
  variant = value;
}

export let defenseVariant = { damage: 'lab-time', ehp: 'lab-time', regen: 'lab-time' };
export function setDefenseVariant(value) {
  defenseVariant = value;
}

export let categoryFilter = 'all';
export let showAll = false;
export function setShowAll(value) {
  showAll = value;
}

export let setupOpen = false;
export function setSetupOpen(value) {
  setupOpen = value;
}

let latestRequest = 0;
export let upgradePathsLoading = false;

export const hasOwn = (value, key) => value !== null && typeof value === 'object' && Object.prototype.hasOwnProperty.call(value, key);
export const isMap = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

// A fresh copy of a stored map with the entries `keep` accepts; "__proto__" is never copied as a key.
function copyMap(value, keep) {
  const copy = {};
  if (!isMap(value)) return copy;
  for (const key of Object.keys(value)) {
    if (key === '__proto__' || (keep && !keep(value[key]))) continue;
    copy[key] = value[key];
  }
  return copy;
}

// ---- Preferences ------------------------------------------------------------------------------------------

function storageKey(account) {
  return STORAGE_PREFIX + (account || 'default');
}

// The step count: rounded; below 1 or not a number gives the default, above the longest plan the longest.
export function stepRule(value) {
  const number = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  if (!Number.isFinite(number)) return DEFAULT_STEPS;
  const steps = Math.round(number);
  if (steps < 1) return DEFAULT_STEPS;
  return Math.min(MAX_STEPS, steps);
}

const isOrderNumber = (value) => isFiniteNumber(value);
const isOverrideValue = (value) => isFiniteNumber(value) || typeof value === 'boolean';

// A loadout's stored marks. Marks made before the stone path's ids carried "stone:" were stored as
// "stone.{key}@{level}"; only the stone path buys that band, so they are read as its marks (a mark stored
// under both forms keeps the newer one).
function storedMarks(value) {
  const marks = copyMap(value, isOrderNumber);
  for (const key of Object.keys(marks)) {
    if (!key.startsWith('stone.')) continue;
    if (!hasOwn(marks, 'stone:' + key)) marks['stone:' + key] = marks[key];
    delete marks[key];
  }
  return marks;
}

function defaultPrefs() {
  return { overrides: {}, bought: {}, setupBought: {}, steps: DEFAULT_STEPS, discountRetro: false, snapshot: null, lastDiff: null, setup: {}, moduleMax: {} };
}

// Reads one account's preferences from `storage`; every field is kept only with the right type.
export function readPrefs(storage, account) {
  const prefs = defaultPrefs();
  let stored = null;
  try {
    const text = storage && typeof storage.getItem === 'function' ? storage.getItem(storageKey(account)) : null;
    stored = typeof text === 'string' ? JSON.parse(text) : null;
  } catch (error) {
    stored = null;
  }
  if (!isMap(stored)) return prefs;
  prefs.overrides = copyMap(stored.overrides, isOverrideValue);
  prefs.bought = storedMarks(stored.bought);
  const setupBought = copyMap(stored.setupBought, isMap);
  for (const key of Object.keys(setupBought)) setupBought[key] = storedMarks(setupBought[key]);
  prefs.setupBought = setupBought;
  prefs.steps = stepRule(stored.steps);
  prefs.discountRetro = stored.discountRetro === true;
  prefs.snapshot = isMap(stored.snapshot) ? stored.snapshot : null;
  prefs.lastDiff = isMap(stored.lastDiff) ? stored.lastDiff : null;
  prefs.setup = copyMap(stored.setup);
  prefs.moduleMax = copyMap(stored.moduleMax, (value) => isFiniteNumber(value));
  return prefs;
}

function prefsStorage() {
  try {
    return typeof localStorage !== 'undefined' ? localStorage : null;
  } catch (error) {
    return null;
  }
}

// Stores the whole object; a storage that refuses leaves the change in memory until the page reloads.
function writePrefs(storage, account, prefs) {
  try {
    if (storage && typeof storage.setItem === 'function') storage.setItem(storageKey(account), JSON.stringify(prefs));
  } catch (error) {
    // Unwritable storage: the preferences last until the page reloads.
  }
}

// Replaces the page's preferences, stores them and, unless told otherwise, re-plans.
export function savePrefs(prefs, replan = true) {
  state = Object.assign({}, state, { prefs });
  writePrefs(prefsStorage(), state.account, prefs);
  if (replan) deps.computeUpgradePaths();
  else deps.renderUpgradePaths();
}

// ---- Marks ------------------------------------------------------------------------------------------------

const markId = (key) => {
  const text = String(key);
  const at = text.lastIndexOf('@');
  return at < 0 ? text : text.slice(0, at);
};
const markLevel = (key) => {
  const text = String(key);
  const at = text.lastIndexOf('@');
  return at < 0 ? NaN : Number(text.slice(at + 1));
};
export function markFamily(id) {
  const text = String(id);
  if (text.startsWith('stone:')) return 'stone';
  if (text.startsWith('discount.')) return 'discount';
  return 'coin';
}
// New preferences with the marks under `marksKey` replaced; an empty set drops the loadout's entry.
function withMarks(prefs, marksKey, marks) {
  const next = Object.assign({}, prefs);
  if (!marksKey || marksKey === 'game') {
    next.bought = marks;
    return next;
  }
  const setupBought = Object.assign({}, prefs.setupBought);
  if (Object.keys(marks).length) setupBought[marksKey] = marks;
  else delete setupBought[marksKey];
  next.setupBought = setupBought;
  return next;
}

// Toggles one mark; then drops the marks of the plan's family that are no longer steps of the plan.
export function withMarkToggled(prefs, marksKey, key, plan) {
  const marks = Object.assign({}, marksOf(prefs, marksKey));
  if (hasOwn(marks, key)) delete marks[key];
  else {
    const highest = Object.values(marks).reduce((top, value) => Math.max(top, value), 0);
    marks[key] = highest + 1;
  }
  const steps = plan && Array.isArray(plan.steps) ? plan.steps : [];
  if (steps.length) {
    const family = markFamily(steps[0].id);
    const current = new Set(steps.map(markKey));
    for (const mark of Object.keys(marks)) {
      if (markFamily(markId(mark)) === family && !current.has(mark)) delete marks[mark];
    }
  }
  return withMarks(prefs, marksKey, marks);
}

// Removes the mark with the highest order number; of equal numbers, the later one.
export function withLastMarkUndone(prefs, marksKey) {
  const marks = Object.assign({}, marksOf(prefs, marksKey));
  let latest = null;
  for (const key of Object.keys(marks)) if (latest === null || marks[key] >= marks[latest]) latest = key;
  if (latest !== null) delete marks[latest];
  return withMarks(prefs, marksKey, marks);
}

export function withMarksCleared(prefs, marksKey) {
  return withMarks(prefs, marksKey, {});
}

// ---- Export tracking --------------------------------------------------------------------------------------

// "band.key" → level of a planner level map (finite levels only).
function flatLevels(levels) {
  const flat = {};
  if (!isMap(levels)) return flat;
  for (const band of Object.keys(levels)) {
    const entries = levels[band];
    if (!isMap(entries)) continue;
    for (const key of Object.keys(entries)) if (isFiniteNumber(entries[key])) flat[band + '.' + key] = entries[key];
  }
  return flat;
}

function pruneMarks(marks, flat) {
  const kept = {};
  let dropped = false;
  for (const key of Object.keys(marks)) {
    const have = flat[stepKey(markId(key))];
    if (isFiniteNumber(have) && have >= markLevel(key)) dropped = true;
    else kept[key] = marks[key];
  }
  return { kept, dropped };
}

// The tracking step over plain data: `track` holds `at` (export time, ms), `levels` (the measured planner
// levels), `workshop` (in-game workshop preset or null), `names` (the kit's upgrade list), `marksKey`, `worn`
// (the planned loadout wore without warnings) and `setupLevels` (the planned loadout's levels). Gives the new
// preferences and whether anything changed.
export function trackStep(prefs, track) {
  let next = prefs;
  let changed = false;
  const at = track.at;
  if (!isFiniteNumber(at)) return { prefs, changed };
  const flat = flatLevels(track.levels);
  const snapshot = isMap(prefs.snapshot) ? prefs.snapshot : null;
  if (!snapshot || !isFiniteNumber(snapshot.at) || at > snapshot.at) {
    next = Object.assign({}, next);
    if (snapshot && isMap(snapshot.levels)) {
      const workshop = track.workshop;
      const switched = workshop !== null && workshop !== undefined && snapshot.workshop !== workshop;
      const names = new Map();
      for (const row of Array.isArray(track.names) ? track.names : []) if (row) names.set(row.band + '.' + row.key, row.sheetName);
      const items = [];
      for (const key of Object.keys(flat)) {
        const from = snapshot.levels[key];
        if (!isFiniteNumber(from) || !(flat[key] > from)) continue;
        const [band, rest] = [key.slice(0, key.indexOf('.')), key.slice(key.indexOf('.') + 1)];
        if (switched && (band === 'time' || band === 'stone') && rest.startsWith('enhancement')) continue;
        items.push({ key, name: names.get(key) || rest, from, to: flat[key] });
      }
      items.sort((a, b) => String(a.name).localeCompare(String(b.name)));
      next.lastDiff = { from: snapshot.at, to: at, items };
    }
    next.snapshot = { at, levels: flat, workshop: track.workshop === undefined ? null : track.workshop };
    changed = true;
  }
  const inGame = pruneMarks(next.bought || {}, flat);
  if (inGame.dropped) {
    next = Object.assign({}, next, { bought: inGame.kept });
    changed = true;
  }
  const marksKey = track.marksKey;
  if (marksKey && marksKey !== 'game' && track.worn) {
    const marks = marksOf(next, marksKey);
    if (Object.keys(marks).length) {
      const setup = pruneMarks(marks, flatLevels(track.setupLevels));
      if (setup.dropped) {
        next = withMarks(next, marksKey, setup.kept);
        changed = true;
      }
    }
  }
  return { prefs: next, changed };
}

// After a plan: keeps the export snapshot, the "bought since" list and prunes covered marks; stores only
// when something changed.
function trackExport(s) {
  if (!s.prefs) return s;
  const measured = s.savedLevels || s.gameLevels || (s.built && s.built.levels);
  const sdk = s.engine && s.engine.sdk;
  const result = trackStep(s.prefs, {
    at: exportTime(s.meta),
    levels: measured,
    workshop: s.workshopPreset,
    names: sdk && Array.isArray(sdk.EFFECTIVE_ECONOMY_UPGRADES) ? sdk.EFFECTIVE_ECONOMY_UPGRADES : [],
    marksKey: s.marksKey,
    worn: !(s.setupWarnings && s.setupWarnings.length),
    setupLevels: (s.base || s.built || {}).levels,
  });
  if (!result.changed) return s;
  writePrefs(prefsStorage(), s.account, result.prefs);
  return Object.assign({}, s, { prefs: result.prefs });
}

// ---- Loading ----------------------------------------------------------------------------------------------

function pageGlobal(name) {
  if (typeof window !== 'undefined' && window && window[name]) return window[name];
  if (typeof globalThis !== 'undefined' && globalThis[name]) return globalThis[name];
  return null;
}

// Each script after the previous one, through the page's load-once loader (a failed load is retried later).
export function ensurePathsEngine() {
  return PLANNER_SCRIPTS.reduce((chain, src) => chain.then(() => deps.loadScriptOnce(src)), Promise.resolve()).then(() => {
    const sdk = pageGlobal('TowerSDK');
    const inputs = pageGlobal('UpgradePathsInputs');
    const setup = pageGlobal('UpgradePathsSetup');
    if (!sdk || !inputs || !setup) throw new Error('The planner did not load');
    return { sdk, inputs, setup };
  });
}

function errorText(error) {
  const text = invokeErrorText(error);
  return text ? text : 'Command failed';
}

const replyBody = (response) => (response && typeof response.json === 'function' ? response.json() : response);

export function wallet(root) {
  const read = (key) => (hasOwn(root, key) && isFiniteNumber(root[key]) ? root[key] : null);
  return { coins: read('coins'), stones: read('stones'), keys: read('keys') };
}

// The lab slots from the kit's lab reader; null when the kit has no reader or the queue is unreadable.
export function labSlots(sdk, root) {
  if (!sdk || typeof sdk.readLabsFromSaveRoot !== 'function') return null;
  let queue;
  try {
    const labs = sdk.readLabsFromSaveRoot(root);
    queue = labs && Array.isArray(labs.activeQueue) ? labs.activeQueue : null;
  } catch (error) {
    queue = null;
  }
  if (!queue) return null;
  let nextFree = null;
  const running = queue.map((slot) => {
    const research = slot && slot.active && slot.research ? slot.research : null;
    if (!research) return null;
    const remaining = isFiniteNumber(research.remainingSeconds) ? Math.max(0, research.remainingSeconds) : 0;
    nextFree = nextFree === null ? remaining : Math.min(nextFree, remaining);
    return { name: research.displayName, level: (Number(research.level) || 0) + 1, remaining };
  });
  return { slots: queue.length, busy: running.filter(Boolean).length, nextFree, running };
}

function accountOf(profileStatus) {
  const profile = profileStatus && isMap(profileStatus.profile) ? profileStatus.profile : null;
  const identity = profile && isMap(profile.identity) ? profile.identity : null;
  const key = identity && typeof identity.account_key === 'string' ? identity.account_key : '';
  return key || 'default';
}

export function fetchUpgradePaths(refreshError) {
  latestRequest += 1;
  const request = latestRequest;
  const refreshText = refreshError || null;
  upgradePathsLoading = true;
  state = Object.assign({}, state, { status: 'loading', refreshing: false, error: null, refreshError: refreshText });
  deps.renderUpgradePaths();
  const stale = () => request !== latestRequest;
  const finish = () => {
    if (!stale()) upgradePathsLoading = false;
  };
  return Promise.all([window.transport.get('/api/game/profile'), window.transport.get('/api/game/tool-export')])
    .then(([profile, exported]) => {
      if (stale()) return undefined;
      const account = accountOf(profile);
      const text = exported && typeof exported.export === 'string' && exported.export ? exported.export : null;
      if (!text) {
        const profileRecord = profile && isMap(profile.profile) ? profile.profile : null;
        const exportError = refreshText || (profileRecord && profileRecord.tool_export_error) || null;
        state = { status: 'missing', account, profile, exportError, refreshError: refreshText };
        deps.renderUpgradePaths();
        return undefined;
      }
      return ensurePathsEngine().then((engine) => {
        if (stale()) return;
        const root = engine.sdk.decodeInflatedSave(new TextEncoder().encode(text));
        let presets = null;
        try {
          presets = engine.setup.presets(root);
        } catch (error) {
          presets = null;
        }
        state = {
          status: 'ready',
          account,
          profile,
          meta: exported && isMap(exported.meta) ? exported.meta : {},
          engine,
          root,
          prefs: readPrefs(prefsStorage(), account),
          refreshError: refreshText,
          error: null,
          wallet: wallet(root),
          labs: labSlots(engine.sdk, root),
          presets,
        };
        deps.computeUpgradePaths();
      });
    })
    .catch((error) => {
      if (stale()) return;
      state = { status: 'error', refreshing: false, error: errorText(error), refreshError: refreshText, account: state.account };
      deps.renderUpgradePaths();
    })
    .finally(finish);
}

const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function refreshUpgradePathsSave() {
  latestRequest += 1;
  const request = latestRequest;
  upgradePathsLoading = true;
  state = Object.assign({}, state, { status: 'loading', refreshing: true, error: null });
  deps.renderUpgradePaths();
  const stale = () => request !== latestRequest;
  const poll = (status, count) => {
    if (stale()) return undefined;
    if (!(status && status.refreshing) || count >= REFRESH_POLLS) return status;
    return delay(REFRESH_POLL_MS)
      .then(() => (stale() ? undefined : window.transport.get('/api/game/profile')))
      .then((next) => (stale() ? undefined : poll(next, count + 1)));
  };
  return Promise.resolve(window.transport.post('/api/game/profile/refresh'))
    .then(replyBody)
    .then((status) => poll(status, 0))
    .then(
      (status) => (status && typeof status.error === 'string' && status.error ? status.error : null),
      (error) => errorText(error)
    )
    .then((refreshError) => {
      if (stale()) return undefined;
      deps.invalidateGameProfile();
      return fetchUpgradePaths(refreshError);
    });
}

// ---- Planning ---------------------------------------------------------------------------------------------

// The planner's "may this id be levelled now": two equipped slots of one module type draw on one shard pool,
// so neither is offered a level the pool cannot pay for together with the other's planned levels.
export function shardPool(sdk, inputs, modules, base) {
  const shardCost = inputs && typeof inputs.moduleShardCost === 'function' ? inputs.moduleShardCost : null;
  const shared = Array.isArray(modules) ? modules.filter((slot) => slot && slot.sharedPool) : [];
  if (!sdk || !shardCost || !shared.length) return base;
  const byId = new Map(shared.map((slot) => [slot.id, slot]));
  const plannedLevel = (planned, slot) => {
    const value = planned && typeof planned.get === 'function' ? planned.get(slot.id) : hasOwn(planned, slot.id) ? planned[slot.id] : undefined;
    return isFiniteNumber(value) ? value : slot.level;
  };
  return (step, id, planned) => {
    if (typeof base === 'function' && !base(step, id, planned)) return false;
    const slot = byId.get(id);
    if (!slot || (slot.custom !== null && slot.custom !== undefined)) return true;
    const other = shared.find((entry) => entry !== slot && entry.category === slot.category);
    const next = plannedLevel(planned, slot) + 1;
    let shards = shardCost(sdk, slot.level, next, slot.shardDiscount);
    if (other) shards += shardCost(sdk, other.level, plannedLevel(planned, other), other.shardDiscount);
    return shards <= slot.shards;
  };
}

function moduleMaxLevels(maxLevels, modules) {
  const merged = Object.assign({}, isMap(maxLevels) ? maxLevels : {});
  for (const slot of modules || []) merged[slot.id] = slot.max;
  return merged;
}

export function planOptions(ctx, variant) {
  const { sdk, inputs } = ctx.engine;
  const options = Object.assign({}, ctx.built.options);
  const maxLevels = moduleMaxLevels(options.maxLevels, ctx.modules);
  if (variant === 'stone') {
    // The unlock is the only stone purchase; the mastery's levels are research on the coin and time paths.
    const timeLevels = (ctx.built.levels && ctx.built.levels.time) || {};
    for (const mastery of STONE_MASTERIES) {
      const level = hasOwn(timeLevels, mastery) && isFiniteNumber(timeLevels[mastery]) ? timeLevels[mastery] : 0;
      maxLevels['stone:time.' + mastery] = level + 1;
    }
  }
  options.maxLevels = maxLevels;
  options.available = shardPool(sdk, inputs, ctx.modules, ctx.built.options.available);
  return options;
}

function econPlan(ctx, variant) {
  return ctx.engine.sdk.planEffectiveEconomyPath(
    Object.assign(planOptions(ctx, variant), { config: ctx.built.config, levels: ctx.built.levels, variant, steps: ctx.steps })
  );
}

function discountPlan(ctx) {
  const { sdk } = ctx.engine;
  const discount = ctx.built.discount || {};
  const result = sdk.planEffectiveEconomyDiscountPath({
    totals: discount.totals,
    levels: discount.levels,
    excludeKeys: discount.excludeKeys,
    steps: ctx.steps,
    labModifiers: ctx.built.options.labModifiers,
    hideRetroactiveDiscountLabs: !ctx.prefs.discountRetro,
  });
  const names = sdk.DISCOUNT_LAB_NAME_BY_KEY || {};
  const reasons = ctx.built.options.excludeReasons || {};
  const excluded = (result.excluded || []).map((entry) => {
    const key = Object.keys(names).find((name) => names[name] === entry.sheetName);
    return key && hasOwn(reasons, 'discount.' + key) ? Object.assign({}, entry, { reason: reasons['discount.' + key] }) : entry;
  });
  return Object.assign({}, result, { excluded, issues: [], discount: true });
}

function defensePlan(ctx, metric, variant) {
  const { sdk, inputs } = ctx.engine;
  const defense = ctx.defense;
  const options = Object.assign({}, defense.options, {
    levels: defense.levels,
    variant,
    steps: ctx.steps,
    maxLevels: moduleMaxLevels(defense.options && defense.options.maxLevels, ctx.modules),
    available: shardPool(sdk, inputs, ctx.modules, defense.options && defense.options.available),
  });
  let result;
  let start;
  let final;
  if (metric === 'damage') {
    result = sdk.planEffectiveDamagePath(Object.assign(options, { config: defense.config }));
    start = result.startingEffectiveDamage;
    final = result.finalEffectiveDamage;
  } else if (metric === 'regen') {
    result = sdk.planEffectiveRegenPath(Object.assign(options, { config: defense.regen, eHealth: defense.config }));
    start = result.startingEffectiveRegen;
    final = result.finalEffectiveRegen;
  } else {
    result = sdk.planEffectiveHealthPath(Object.assign(options, { config: defense.config }));
    start = result.startingEffectiveHealth;
    final = result.finalEffectiveHealth;
  }
  return Object.assign({}, result, { defense: metric, variant, start, final });
}

const PLAN_FIELDS = ['built', 'base', 'defense', 'plan', 'gameLevels', 'savedLevels', 'modules', 'setupKey', 'marksKey', 'setupWarnings', 'workshopPreset'];

export function computeUpgradePaths() {
  const s = state;
  if (!s.engine || !s.root) return;
  const { sdk, inputs, setup } = s.engine;
  try {
    const cleared = Object.assign({}, s);
    for (const field of PLAN_FIELDS) delete cleared[field];
    const prefs = s.prefs || defaultPrefs();
    const overrides = prefs.overrides || {};
    const hasOverrides = Object.keys(overrides).length > 0;
    let worn = { root: s.root, setup: {}, warnings: [] };
    let setupKey = 'game';
    let marksKey = 'game';
    if (s.presets) {
      worn = setup.apply(s.root, prefs.setup, s.presets);
      setupKey = setup.key(worn.setup);
      marksKey = setup.marksKey(prefs.setup);
    }
    const inGame = setupKey === 'game';
    const built = inputs.build(sdk, worn.root, overrides);
    const base = hasOverrides ? inputs.build(sdk, worn.root, {}) : built;
    // Bought steps are measured on the in-game loadout, and the export comparison on the save's own levels.
    const game = inGame ? built : inputs.build(sdk, s.root, overrides);
    const saved = !hasOverrides ? game : inGame ? base : inputs.build(sdk, s.root, {});
    const modules = inputs.moduleLimits(sdk, worn.root, prefs.moduleMax || {});
    const workshopPreset = s.presets && s.presets.current && Number.isInteger(s.presets.current.workshop) ? s.presets.current.workshop : null;
    const ctx = { engine: s.engine, built, modules, prefs, steps: prefs.steps || DEFAULT_STEPS };
    const next = Object.assign(cleared, {
      status: 'ready',
      error: null,
      prefs,
      built,
      base,
      gameLevels: game.levels,
      savedLevels: saved.levels,
      modules,
      setupKey,
      marksKey,
      setupWarnings: worn.warnings || [],
      workshopPreset,
    });
    if (metric !== 'econ') {
      ctx.defense = metric === 'damage' ? inputs.buildDamage(sdk, worn.root, {}, built) : inputs.buildDefense(sdk, worn.root, {}, built);
      next.defense = ctx.defense;
      next.plan = defensePlan(ctx, metric, defenseVariant[metric]);
    } else if (variant === 'discount') {
      next.plan = discountPlan(ctx);
    } else if (variant === 'schedule') {
      next.plan = Object.assign({}, econPlan(ctx, 'time'), { schedule: true, stone: econPlan(ctx, 'stone') });
    } else {
      next.plan = econPlan(ctx, variant);
    }
    state = trackExport(next);
  } catch (error) {
    console.warn('Upgrade paths planning failed:', error);
    const failed = Object.assign({}, s, { status: 'error', error: errorText(error) });
    for (const field of PLAN_FIELDS) delete failed[field];
    state = failed;
  }
  deps.renderUpgradePaths();
}

// ---- Controls ---------------------------------------------------------------------------------------------

function currentMarksKey() {
  return state.marksKey || 'game';
}

export function markPathsStep(key) {
  if (!key || !state.prefs) return;
  savePrefs(withMarkToggled(state.prefs, currentMarksKey(), key, state.plan), false);
}

export function undoPathsMark() {
  if (!state.prefs) return;
  savePrefs(withLastMarkUndone(state.prefs, currentMarksKey()), false);
}

export function clearPathsMarks() {
  if (!state.prefs) return;
  savePrefs(withMarksCleared(state.prefs, currentMarksKey()), false);
}

export function setPathsSteps(element) {
  if (!state.prefs || !element) return;
  savePrefs(Object.assign({}, state.prefs, { steps: stepRule(element.value) }));
}

export function setPathsDiscountRetro(checked) {
  if (!state.prefs) return;
  savePrefs(Object.assign({}, state.prefs, { discountRetro: checked === true }));
}

const tableHas = (list, value) => list.some((entry) => entry.value === value);

// The segmented controls: a value not in its table is ignored.
export function selectPathsOption(element) {
  const k = element && element.getAttribute('data-k');
  const v = element ? element.getAttribute('data-v') : null;
  if (!k || v === null) return;
  if (k === 'variant') {
    if (!tableHas(VARIANTS, v)) return;
    variant = v;
    deps.computeUpgradePaths();
  } else if (k === 'metric') {
    if (!tableHas(METRICS, v)) return;
    metric = v;
    categoryFilter = 'all';
    deps.computeUpgradePaths();
  } else if (k === 'dvariant') {
    const views = hasOwn(DEFENSE_VARIANTS, metric) ? DEFENSE_VARIANTS[metric] : null;
    if (!views || !tableHas(views, v)) return;
    defenseVariant = Object.assign({}, defenseVariant, { [metric]: v });
    deps.computeUpgradePaths();
  } else if (k === 'inputs') {
    setInputsFilter(v);
  } else if (k === 'setup') {
    setPathsSetup('global', v);
  } else if (k === 'cat') {
    categoryFilter = v;
    deps.renderUpgradePaths();
  } else if (k === 'all') {
    showAll = v === '1';
    deps.renderUpgradePaths();
  } else if (k === 'steps') {
    if (!state.prefs) return;
    savePrefs(Object.assign({}, state.prefs, { steps: stepRule(v) }));
  } else if (k === 'retro') {
    setPathsDiscountRetro(v === '1');
  }
}

// ---- Status line, body and focus --------------------------------------------------------------------------

function ageText(minutes) {
  if (minutes < 1) return 'just now';
  if (minutes < 60) return Math.floor(minutes) + ' min ago';
  if (minutes < 2880) return Math.floor(minutes / 60) + ' h ago';
  return Math.floor(minutes / 1440) + ' days ago';
}

export function freshness(meta, now = Date.now()) {
  const exported = meta && typeof meta.exported_at === 'string' ? Date.parse(meta.exported_at) : NaN;
  const acquired = meta && typeof meta.acquired_at === 'string' ? Date.parse(meta.acquired_at) : NaN;
  const known = Number.isFinite(exported);
  const at = known ? exported : acquired;
  if (!Number.isFinite(at)) return 'Planned from your last tool export';
  const minutes = Math.max(0, (now - at) / 60000);
  return 'Planned from the game’s tool export, ' + (known ? 'exported ' : 'read ') + ageText(minutes) + ' · ' + formatDateTime(new Date(at).toISOString());
}

export function statusLine(s) {
  if (s.status === 'loading') return { text: s.refreshing ? 'Reading your game save…' : 'Planning…', tone: '' };
  if (s.status === 'error') return { text: 'Couldn’t plan your upgrades. ' + (s.error || ''), tone: 'error' };
  if (s.status === 'ready') {
    const prefix = s.refreshError ? 'Couldn’t refresh: ' + s.refreshError + ' ' : '';
    return { text: prefix + freshness(s.meta), tone: s.refreshError ? 'error' : 'fresh' };
  }
  return { text: '', tone: '' };
}

export function byId(id) {
  return typeof document !== 'undefined' && document ? document.getElementById(id) : null;
}

export function renderUpgradePathsView() {
  return (
    '<div class="scroll-area paths-view gp-root"><div class="paths-root">' +
    '<header class="page-head"><div><h1 class="page-title">Upgrade Paths</h1>' +
    '<p class="page-subtitle">The upgrades that grow your coin income most for what they cost.</p>' +
    '<div class="gp-fresh"><span id="paths-status" class="profile-status paths-status" role="status" aria-live="polite"></span></div></div>' +
    '<div class="page-actions"><button type="button" class="btn" id="paths-refresh" data-action="refresh-upgrade-paths">' + icon('refresh') + '<span>Refresh save</span></button></div></header>' +
    '<div id="paths-body" class="paths-body"></div>' +
    '<section id="paths-inputs-card" class="gp-panel paths-inputs-card" hidden><div id="paths-inputs"></div></section>' +
    '<footer id="paths-attribution" class="paths-attribution"></footer>' +
    '</div></div>'
  );
}

function missingCard(s) {
  return (
    '<section class="gp-panel paths-setup"><h2 class="card-title">' + escapeHtml(TOOL_EXPORT_NOTICE_HEADING) + '</h2>' +
    '<p>Upgrade Paths reads the External Tools Export that the game writes for community tools.</p>' +
    toolExportSteps() +
    (s.exportError ? '<p class="muted">Last attempt: ' + escapeHtml(s.exportError) + '</p>' : '') +
    '</section>'
  );
}

function errorBanner(s) {
  return (
    '<div class="gp-banner gp-banner-err" role="alert"><div class="gp-banner-text"><p><strong>Couldn’t plan your upgrades.</strong> ' +
    escapeHtml(s.error || '') + ' Refresh the save to try again.</p></div></div>'
  );
}

function bodyMarkup(s) {
  if (s.status === 'missing') return missingCard(s);
  if (s.status === 'error') return errorBanner(s);
  if (s.plan) return renderPathsPlan(s);
  return '';
}

export function renderUpgradePaths() {
  if (typeof activeRoute !== 'undefined' && activeRoute !== 'paths') return;
  const body = byId('paths-body');
  if (!body) return;
  const s = state;
  const focus = focusKey(body);
  const status = byId('paths-status');
  if (status) {
    const line = statusLine(s);
    status.textContent = line.text;
    status.className = 'profile-status paths-status' + (line.tone === 'error' ? ' profile-error' : line.tone === 'fresh' ? ' gp-fresh-ok' : '');
  }
  const refresh = byId('paths-refresh');
  if (refresh) refresh.disabled = s.status === 'loading';
  const markup = bodyMarkup(s);
  body.innerHTML = markup;
  body.hidden = !markup;
  const card = byId('paths-inputs-card');
  if (card) card.hidden = !(s.built && s.status === 'ready');
  renderUpgradePathsInputs();
  const attribution = byId('paths-attribution');
  if (attribution) attribution.innerHTML = renderPathsAttribution(s.engine ? s.engine.sdk : pageGlobal('TowerSDK'));
  restoreFocus(focus);
}

const FOCUS_ATTRS = ['data-action', 'data-kind', 'data-k', 'data-v', 'data-key'];

// The focused control inside the body or the inputs card, remembered by its action and keys.
export function focusKey(body) {
  if (typeof document === 'undefined' || !document) return null;
  const active = document.activeElement;
  const inputs = byId('paths-inputs');
  if (!active || !active.getAttribute || !((body && body.contains(active)) || (inputs && inputs.contains(active)))) return null;
  const key = {};
  for (const name of FOCUS_ATTRS) key[name] = active.getAttribute(name);
  if (!key['data-action']) return null;
  key['data-path'] = active.getAttribute('data-path');
  return key;
}

const cssValue = (value) => (typeof CSS !== 'undefined' && CSS && typeof CSS.escape === 'function' ? CSS.escape(value) : String(value).replace(/["\\]/g, '\\$&'));
const attrSelector = (name, value) => '[' + name + '="' + cssValue(value) + '"]';

function queryOne(selector) {
  try {
    return document.querySelector(selector);
  } catch (error) {
    return null;
  }
}

function focusOn(element) {
  if (element && typeof element.focus === 'function') {
    element.focus({ preventScroll: true });
    return true;
  }
  return false;
}

export function restoreFocus(key) {
  if (!key || typeof document === 'undefined' || !document) return;
  const action = attrSelector('data-action', key['data-action']);
  if (key['data-path']) {
    if (focusOn(queryOne(action + attrSelector('data-path', key['data-path'])))) return;
  }
  if (key['data-key']) {
    if (focusOn(queryOne(action + attrSelector('data-key', key['data-key']) + ':not([disabled])'))) return;
    if (key['data-action'].startsWith('paths-module')) {
      if (focusOn(queryOne('[data-action="paths-module-max"]' + attrSelector('data-key', key['data-key']) + ':not([disabled])'))) return;
      focusOn(queryOne('.paths-modules'));
      return;
    }
    focusOn(queryOne('[data-action="paths-undo-bought"]'));
    return;
  }
  let selector = action;
  if (key['data-kind']) selector += attrSelector('data-kind', key['data-kind']);
  if (key['data-k']) {
    const byKind = selector + attrSelector('data-k', key['data-k']);
    if (key['data-v'] !== null && focusOn(queryOne(byKind + attrSelector('data-v', key['data-v'])))) return;
    if (focusOn(queryOne(byKind + '.on'))) return;
    focusOn(queryOne(byKind));
    return;
  }
  focusOn(queryOne(selector));
}

// The Upgrade Paths page's control panels: the loadout bar (which saved presets to plan for), the module-levels
// bar (how far the plan may level each module slot) and the inputs panel (every planner input, its source and
// the player's replacements). Each change is stored in the account's preferences and re-plans.
import { escapeAttr, escapeHtml } from './helpers.js';
import { pathsHeldSlot, pathsNumber, pathsSeg } from './paths-views.js';
import {
  pathsDefenseVariant,
  pathsElement,
  pathsFocusKey,
  pathsHas,
  pathsIsMap,
  pathsMetric,
  pathsRestoreFocus,
  pathsSavePrefs,
  pathsSetupOpen,
  pathsState,
  pathsVariant,
  renderUpgradePaths,
  setPathsSetupOpen,
} from './paths.js';
import { gameDataKit } from './profile.js';

// The page functions this module calls through a seam, so a test can replace one (main.js's test road).
export const deps = { pathsInputLabel, renderUpgradePaths };

const PATHS_MODULE_MIN_LEVEL = 160;
const PATHS_MODULE_VARIANTS = { econ: ['time', 'coin', 'schedule'], damage: ['coin', 'farm-time'], ehp: ['coin'] };
const PATHS_SETUP_KINDS = [
  { kind: 'workshop', label: 'Workshop', hint: 'Workshop and enhancement levels' },
  { kind: 'cards', label: 'Cards', hint: 'Which cards are in play' },
  { kind: 'modules', label: 'Modules', hint: 'Equipped primary and assist modules' },
  { kind: 'bots', label: 'Bots', hint: 'Golden Bot (eEcon) and Amplify Bot (eDamage)' },
];
export const PATHS_LABELS = {
  'options.coinsPerHour': 'Coins per hour',
  'config.estimates.killsPerSecond': 'Kills per second',
  'config.estimates.blackHoleKillShare': 'Share of kills inside Black Hole',
  'config.estimates.goldBotKillShare': 'Share of kills during Golden Bot',
  'config.estimates.goldBotSyncRatio': 'Golden Bot sync ratio',
  'config.estimates.bossWaveInterval': 'Waves between bosses',
  'config.estimates.extraOrbTagShare': 'Share of enemies hit by extra orbs',
  'config.baseCoinsPerKill': 'Base coins per kill',
  'config.waveDurationSeconds': 'Wave duration (seconds)',
  'config.timeMultiplier': 'Game speed multiplier',
  'config.dissonance.active': 'Dissonance active',
  'options.enhancementDiscounts.globalDiscountPct': 'Vault enhancement discount (%)',
};
const PATHS_SOURCE_LABELS = { save: 'Save', default: 'Default', user: 'You' };

// ---- Loadout bar ------------------------------------------------------------------------------------------

function pathsSetupApi(s) {
  return s && s.engine && s.engine.setup ? s.engine.setup : null;
}

// The stored setup normalised, each kind left null replaced by the in-game preset number.
function pathsFilledSetup(setupApi, stored, presets) {
  const normal = setupApi.normalize(stored || {}, presets);
  const filled = {};
  for (const { kind } of PATHS_SETUP_KINDS) {
    filled[kind] = Number.isInteger(normal[kind]) ? normal[kind] : presets.current[kind];
  }
  return filled;
}

// "game" for the explicit in-game choice, else the number of the global it stands for, else "custom".
export function pathsSetupChoice(setupApi, stored, presets) {
  if (setupApi.isStoredInGame(stored || {})) return 'game';
  const global = setupApi.matchGlobal(stored || {}, presets);
  return global ? global.index : 'custom';
}

const pathsReadablePresets = (presets, kind) => (presets.kinds[kind] || []).filter((entry) => !entry.unread);
const pathsKindOffersChoice = (presets, kind) => pathsReadablePresets(presets, kind).length > 1;

function pathsPresetName(presets, kind, index) {
  const found = (presets.kinds[kind] || []).find((entry) => entry.index === index);
  if (!found) return 'Preset ' + (index + 1);
  if (kind === 'cards' && Number.isInteger(found.count)) return found.name + ' · ' + found.count + (found.count === 1 ? ' card' : ' cards');
  return found.name;
}

const pathsBotsUnused = (metric) => metric === 'ehp' || metric === 'regen';

function pathsWarningBanners(warnings) {
  return (warnings || [])
    .map((text) => '<div class="gp-banner gp-banner-warn" role="status"><div class="gp-banner-text"><p>' + escapeHtml(text) + '</p></div></div>')
    .join('');
}

function pathsSetupButtons(presets, choice, anyChoice) {
  const inGame = presets.globals.find((entry) => entry.inGame);
  const options = [{ value: 'game', label: inGame ? 'In game · ' + inGame.name : 'In game', hint: 'What is equipped in the game now' }];
  for (const entry of presets.globals) {
    if (entry.inGame && choice !== entry.index) continue;
    options.push({ value: String(entry.index), label: entry.name, hint: 'The game’s “' + entry.name + '” global preset' });
  }
  if (anyChoice) options.push({ value: 'custom', label: 'Custom', hint: 'Pick one preset of each kind' });
  return pathsSeg('setup', options, String(choice));
}

function pathsSetupSummary(presets, filled) {
  return PATHS_SETUP_KINDS.map(({ kind, label }) => {
    const unused = kind === 'bots' && pathsBotsUnused(pathsMetric);
    const changed = filled[kind] !== presets.current[kind];
    const classes = 'paths-loadout-part' + (changed ? ' changed' : '') + (unused ? ' unused' : '');
    return (
      '<span class="' + classes + '"' + (unused ? ' title="Bots don’t change this path"' : '') + '>' + escapeHtml(label) + '&nbsp;<strong>' +
      escapeHtml(pathsPresetName(presets, kind, filled[kind])) + '</strong></span>'
    );
  }).join(' ');
}

function pathsSetupFields(presets, filled) {
  return (
    '<div class="paths-loadout-fields">' +
    PATHS_SETUP_KINDS.map(({ kind, label, hint }) => {
      const current = presets.current[kind];
      const indices = pathsReadablePresets(presets, kind).map((entry) => entry.index);
      if (!indices.includes(current)) indices.unshift(current);
      indices.sort((a, b) => a - b);
      const options = indices
        .map((index) => {
          const name = pathsPresetName(presets, kind, index) + (index === current ? ' (in game)' : '');
          return '<option value="' + escapeAttr(index) + '"' + (index === filled[kind] ? ' selected' : '') + '>' + escapeHtml(name) + '</option>';
        })
        .join('');
      const unused = kind === 'bots' && pathsBotsUnused(pathsMetric);
      return (
        '<label class="field" title="' + escapeAttr(hint) + '"><span>' + escapeHtml(label) + '</span>' +
        '<select data-action="paths-setup" data-kind="' + escapeAttr(kind) + '"' + (indices.length < 2 ? ' disabled' : '') + '>' + options + '</select>' +
        (unused ? '<small class="muted">Not used by this path</small>' : '') + '</label>'
      );
    }).join('') +
    '</div>'
  );
}

// The loadout bar above the metric tabs; only the wear warnings when the save offers no choice.
export function pathsSetupBar(s) {
  const setupApi = pathsSetupApi(s);
  const presets = s && s.presets;
  if (!setupApi || !presets) return '';
  const warnings = pathsWarningBanners(s.setupWarnings);
  const anyChoice = PATHS_SETUP_KINDS.some(({ kind }) => pathsKindOffersChoice(presets, kind));
  if (!anyChoice && presets.globals.length < 2) return warnings;
  const stored = s.prefs ? s.prefs.setup : {};
  const filled = pathsFilledSetup(setupApi, stored, presets);
  const choice = pathsSetupChoice(setupApi, stored, presets);
  const offGame = s.setupKey && s.setupKey !== 'game';
  return (
    '<section class="paths-loadout' + (offGame ? ' off-game' : '') + '" aria-label="Loadout to plan for">' +
    '<div class="paths-loadout-head">' + pathsSetupButtons(presets, choice, anyChoice) +
    (anyChoice
      ? '<button type="button" class="btn btn-sm" data-action="paths-setup-toggle" aria-expanded="' + (pathsSetupOpen ? 'true' : 'false') + '">' +
        (pathsSetupOpen ? 'Hide presets' : 'Customize') + '</button>'
      : '') +
    '</div><div class="paths-loadout-summary">' + pathsSetupSummary(presets, filled) + '</div>' +
    (pathsSetupOpen && anyChoice ? pathsSetupFields(presets, filled) : '') +
    (offGame
      ? '<p class="muted">Planned for presets you don’t have equipped. Highlighted parts come from them; labs, relics, perks, the vault and your coins are the account’s own. Marks you make here stay with this setup.</p>'
      : '') +
    warnings +
    '</section>'
  );
}

// The badge of the plan heroes when the planned loadout is not the in-game one.
export function pathsSetupTag(s) {
  const setupApi = pathsSetupApi(s);
  if (!setupApi || !s.presets || !s.setupKey || s.setupKey === 'game') return '';
  const global = setupApi.matchGlobal((s.prefs && s.prefs.setup) || {}, s.presets);
  return '<span class="pill paths-setup-tag" title="Planned for presets that are not equipped in game">' + escapeHtml(global ? global.name : 'Custom setup') + '</span>';
}

// The setup a pick stores, or null when the pick is ignored; {open: true} asks only to open the fields.
export function pathsSetupStep(setupApi, stored, presets, kind, value) {
  if (kind === 'global') {
    if (value === 'game') return {};
    if (value === 'custom') return { open: true };
    const number = Number(value);
    if (!Number.isInteger(number) || String(value).trim() === '') return null;
    const global = presets.globals.find((entry) => entry.index === number);
    if (!global) return null;
    return Object.assign({}, global.indices, { global: number });
  }
  if (!PATHS_SETUP_KINDS.some((entry) => entry.kind === kind)) return null;
  const number = Number(value);
  if (!Number.isInteger(number) || String(value).trim() === '') return null;
  const next = Object.assign(pathsFilledSetup(setupApi, stored, presets), { [kind]: number });
  return setupApi.isInGame(setupApi.normalize(next, presets)) ? {} : next;
}

export function setPathsSetup(kind, value) {
  const s = pathsState;
  const setupApi = pathsSetupApi(s);
  if (!setupApi || !s.presets || !s.prefs) return;
  const next = pathsSetupStep(setupApi, s.prefs.setup, s.presets, kind, value);
  if (!next) return;
  if (next.open) {
    setPathsSetupOpen(true);
    deps.renderUpgradePaths();
    return;
  }
  pathsSavePrefs(Object.assign({}, s.prefs, { setup: next }));
}

export function togglePathsSetup() {
  setPathsSetupOpen(!pathsSetupOpen);
  deps.renderUpgradePaths();
}

// ---- Module levels bar ------------------------------------------------------------------------------------

const pathsRoleName = (role) => (role === 'assist' ? 'Assist' : 'Primary');

// Whether a plan row or excluded entry names this slot ("Primary Module - Generator", or its planner id).
function pathsNamesSlot(entry, slot) {
  if (!entry) return false;
  if (entry.id === slot.id) return true;
  const name = entry.sheetName || entry.name;
  return name === pathsRoleName(slot.role) + ' Module - ' + slot.category;
}

function pathsModuleSlots(s) {
  const modules = Array.isArray(s.modules) ? s.modules : [];
  if (pathsMetric === 'econ' && pathsVariant === 'discount') return [];
  const view = pathsMetric === 'econ' ? pathsVariant : pathsDefenseVariant[pathsMetric];
  const buying = pathsHas(PATHS_MODULE_VARIANTS, pathsMetric) && PATHS_MODULE_VARIANTS[pathsMetric].includes(view);
  const plan = s.plan || {};
  const rows = (plan.steps || []).concat(plan.stone && plan.stone.steps ? plan.stone.steps : []);
  const excluded = plan.excluded || [];
  return modules.filter(
    (slot) =>
      slot.metric === pathsMetric &&
      ((buying && slot.level >= PATHS_MODULE_MIN_LEVEL) ||
        rows.some((row) => pathsNamesSlot(row, slot)) ||
        excluded.some((item) => pathsHeldSlot(item, [slot])))
  );
}

const pathsGrouped = (value) => Number(value).toLocaleString();

export function pathsModuleReason(slot) {
  const off = slot.shardDiscount > 0 ? ' with ' + pathsGrouped(slot.shardDiscount) + '% off' : '';
  const rarity = slot.rarity || '';
  if (!slot.rarityKnown) return 'The export doesn’t say this module’s rarity, so its level cap is unknown; it stays at L' + pathsGrouped(slot.level);
  if (slot.level >= slot.rarityCap) return rarity + ' caps at L' + pathsGrouped(slot.rarityCap);
  if (slot.custom !== null && slot.custom !== undefined) return 'Your shards reach L' + pathsGrouped(slot.shardMax) + ' · ' + rarity + ' caps at L' + pathsGrouped(slot.rarityCap);
  if (slot.limitedBy === 'rarity') {
    return rarity + ' caps at L' + pathsGrouped(slot.rarityCap) + '; it takes ' + pathsGrouped(slot.shardsToMax) + ' of your ' + pathsGrouped(slot.shards) + ' shards' + off;
  }
  if (slot.shardMax <= slot.level) return pathsGrouped(slot.shards) + ' ' + slot.category + ' shards don’t buy L' + pathsGrouped(slot.level + 1) + off;
  return pathsGrouped(slot.shards) + ' ' + slot.category + ' shards reach L' + pathsGrouped(slot.shardMax) + off;
}

function pathsModuleRow(slot, slots) {
  const custom = slot.custom !== null && slot.custom !== undefined;
  const twin = slot.sharedPool ? slots.find((other) => other !== slot && other.category === slot.category) : null;
  const twinRole = twin ? twin.role : slot.role === 'assist' ? 'primary' : 'assist';
  const shared = slot.sharedPool ? ' · shared with the ' + twinRole + ' ' + slot.category : '';
  const atCap = slot.level >= slot.rarityCap;
  return (
    '<div class="paths-module' + (custom ? ' custom' : '') + '">' +
    '<div class="paths-module-name"><strong>' + escapeHtml(pathsRoleName(slot.role) + ' ' + slot.category) + '</strong><br>' +
    '<small class="muted">' + escapeHtml((slot.rarity || 'Unknown rarity') + ' · now L' + slot.level) + '</small></div>' +
    '<label class="paths-module-max"><span>Max</span><input type="number" step="1" min="' + escapeAttr(slot.level) + '" max="' + escapeAttr(slot.rarityCap) + '" value="' +
    escapeAttr(slot.max) + '" data-action="paths-module-max" data-key="' + escapeAttr(slot.key) + '"' + (custom ? ' class="changed"' : '') + (atCap ? ' disabled' : '') + '></label>' +
    '<p class="paths-module-reason">' + escapeHtml(pathsModuleReason(slot) + shared) + '</p>' +
    (custom
      ? '<button type="button" class="btn btn-sm" data-action="paths-module-reset" data-key="' + escapeAttr(slot.key) + '">Use shards · L' + escapeHtml(slot.shardMax) + '</button>'
      : '<span></span>') +
    '</div>'
  );
}

// The module-levels bar under the toolbar: the slots this view levels, names or holds at their max.
export function pathsModuleBar(s) {
  const slots = pathsModuleSlots(s || {});
  if (!slots.length) return '';
  const all = Array.isArray(s.modules) ? s.modules : [];
  return (
    '<section class="paths-modules" tabindex="-1" aria-label="Module levels"><h3>Module levels</h3>' +
    '<p class="muted">The path levels each module up to its max. It starts at the level your shards reach; lower it if coins run short.</p>' +
    slots.map((slot) => pathsModuleRow(slot, all)).join('') +
    '</section>'
  );
}

// The module maxima after setting one slot: floored and clamped to [level, cap]; empty, not a number, or the
// level the shards reach removes the player's max.
export function pathsModuleMaxStep(moduleMax, slot, value) {
  const next = Object.assign({}, moduleMax);
  delete next[slot.key];
  const number = value === null || value === undefined || String(value).trim() === '' ? NaN : Number(value);
  if (!Number.isFinite(number)) return next;
  const level = Math.min(slot.rarityCap, Math.max(slot.level, Math.floor(number)));
  if (level !== slot.shardMax) next[slot.key] = level;
  return next;
}

export function setPathsModuleMax(key, value) {
  const s = pathsState;
  if (!s.prefs || !Array.isArray(s.modules)) return;
  const slot = s.modules.find((entry) => entry.key === key);
  if (!slot) return;
  pathsSavePrefs(Object.assign({}, s.prefs, { moduleMax: pathsModuleMaxStep(s.prefs.moduleMax, slot, value) }));
}

// ---- Inputs panel -----------------------------------------------------------------------------------------

const pathsSplitWords = (segment) => {
  const words = String(segment).replace(/([a-z0-9])([A-Z])/g, '$1 $2').replace(/([A-Z]+)([A-Z][a-z])/g, '$1 $2');
  return words.charAt(0).toUpperCase() + words.slice(1);
};

// An input's label: the table's, else its path's segments without the first, "config" and "weapons".
export function pathsInputLabel(path) {
  if (pathsHas(PATHS_LABELS, path)) return PATHS_LABELS[path];
  const segments = String(path).split('.').slice(1).filter((segment) => segment !== 'config' && segment !== 'weapons');
  return segments.map(pathsSplitWords).join(' · ');
}

function pathsValueAt(inputs, path) {
  let value = inputs;
  for (const segment of String(path).split('.')) {
    if (!pathsHas(value, segment)) return undefined;
    value = value[segment];
  }
  return value;
}

// One row per number or boolean input, in provenance order: a plain object gives a row per leaf (with the
// object's provenance unless the leaf has its own), an array none; the first row of a path wins.
export function pathsInputRows(inputs) {
  const rows = [];
  if (!inputs || !pathsIsMap(inputs.provenance)) return rows;
  const provenance = inputs.provenance;
  const seen = new Set();
  const source = { config: inputs.config, levels: inputs.levels, options: inputs.options };
  const add = (path, value, record) => {
    if (seen.has(path)) return;
    if (typeof value === 'number' || typeof value === 'boolean') {
      seen.add(path);
      const own = pathsHas(provenance, path) ? provenance[path] : record;
      rows.push({ path, value, source: own && own.source, note: own && own.note, saved: own && own.saved });
    } else if (pathsIsMap(value)) {
      for (const key of Object.keys(value)) add(path + '.' + key, value[key], pathsHas(provenance, path + '.' + key) ? provenance[path + '.' + key] : record);
    }
  };
  for (const path of Object.keys(provenance)) add(path, pathsValueAt(source, path), provenance[path]);
  return rows;
}

function pathsValueText(value) {
  if (typeof value === 'boolean') return value ? 'yes' : 'no';
  if (typeof value === 'number') return pathsNumber(value);
  return '—';
}

function pathsSourceTag(source) {
  const label = pathsHas(PATHS_SOURCE_LABELS, source) ? PATHS_SOURCE_LABELS[source] : String(source || '');
  return '<span class="paths-src paths-src-' + escapeAttr(source || 'none') + '">' + escapeHtml(label) + '</span>';
}

function pathsInputControl(row) {
  const path = escapeAttr(row.path);
  const label = escapeAttr(deps.pathsInputLabel(row.path));
  if (typeof row.value === 'boolean') {
    return (
      '<label class="paths-input-check"><input type="checkbox" data-action="paths-override" data-path="' + path + '" aria-label="' + label + '"' +
      (row.value ? ' checked' : '') + '> <span>' + (row.value ? 'yes' : 'no') + '</span></label>'
    );
  }
  return (
    '<input type="number" step="any" class="paths-input-field' + (row.source === 'user' ? ' changed' : '') + '" data-action="paths-override" data-path="' + path +
    '" aria-label="' + label + '" value="' + escapeAttr(row.value) + '">'
  );
}

function pathsInputRowMarkup(row, base) {
  let replaced = '';
  if (row.source === 'user') {
    const before = pathsValueAt(base ? { config: base.config, levels: base.levels, options: base.options } : {}, row.path);
    const prefix = row.saved && row.saved.source === 'save' ? 'save: ' : 'reference data: ';
    replaced =
      '<small class="muted">' + escapeHtml(prefix + pathsValueText(before)) + '</small>' +
      '<button type="button" class="btn btn-sm" data-action="reset-paths-input" data-path="' + escapeAttr(row.path) + '">Reset</button>';
  }
  const note = row.source === 'user' && row.saved ? row.saved.note : row.note;
  return (
    '<div class="paths-input-row' + (row.source === 'user' ? ' user' : '') + '">' +
    '<div><strong>' + escapeHtml(deps.pathsInputLabel(row.path)) + '</strong>' + (note ? '<br><small class="muted">' + escapeHtml(note) + '</small>' : '') + '</div>' +
    '<div>' + pathsInputControl(row) + '</div><div>' + pathsSourceTag(row.source) + '</div><div>' + replaced + '</div></div>'
  );
}

export function pathsInputsMarkup(s) {
  const rows = pathsInputRows(s.built);
  const shown = pathsInputsFilter === 'all' ? rows : rows.filter((row) => row.source !== 'save');
  const changes = Object.keys((s.prefs && s.prefs.overrides) || {}).length;
  const kitName = gameDataKit().name;
  return (
    '<div class="paths-inputs-head"><div><h2>Inputs</h2><p class="muted">Values read from your save, ' + escapeHtml(kitName) +
    ' defaults the save can’t answer, and your changes.</p></div>' +
    pathsSeg(
      'inputs',
      [
        { value: 'all', label: 'All inputs', hint: 'Every planner input' },
        { value: 'review', label: 'Defaults and your changes', hint: 'Inputs the save does not answer, and the ones you changed' },
      ],
      pathsInputsFilter
    ) +
    (changes ? '<button type="button" class="btn btn-sm" data-action="reset-paths-input">Reset ' + changes + (changes === 1 ? ' change' : ' changes') + '</button>' : '') +
    '</div><p class="paths-inputs-legend">' + pathsSourceTag('save') + ' read from your game export ' + pathsSourceTag('default') + ' Reference data value ' +
    pathsSourceTag('user') + ' changed by you</p>' +
    (shown.length
      ? shown.map((row) => pathsInputRowMarkup(row, s.base)).join('')
      : '<p class="muted">Every input comes from your save. Choose “All inputs” to see them.</p>')
  );
}

export function renderUpgradePathsInputs() {
  const target = pathsElement('paths-inputs');
  if (!target) return;
  const s = pathsState;
  const show = s.status === 'ready' && Boolean(s.built);
  target.hidden = !show;
  target.innerHTML = show ? pathsInputsMarkup(s) : '';
}

export let pathsInputsFilter = 'review';

export function setPathsInputsFilter(value) {
  pathsInputsFilter = value === 'all' ? 'all' : 'review';
  const focus = pathsFocusKey(pathsElement('paths-body'));
  renderUpgradePathsInputs();
  pathsRestoreFocus(focus);
}

// The overrides after one field changed, or null when the change is ignored: a checkbox stores its state,
// an empty field resets the input, a value that is not a finite number is ignored.
export function pathsOverrideStep(overrides, path, field) {
  const next = Object.assign({}, overrides);
  if (field && field.type === 'checkbox') {
    next[path] = field.checked === true;
    return next;
  }
  const text = field && field.value !== undefined && field.value !== null ? String(field.value) : '';
  if (text.trim() === '') {
    delete next[path];
    return next;
  }
  const number = Number(text);
  if (!Number.isFinite(number)) return null;
  next[path] = number;
  return next;
}

export function overridePathsInput(path, element) {
  const s = pathsState;
  if (!s.prefs || !path || !pathsInputRows(s.built).some((row) => row.path === path)) return;
  const next = pathsOverrideStep(s.prefs.overrides, path, element);
  if (!next) return;
  pathsSavePrefs(Object.assign({}, s.prefs, { overrides: next }));
}

export function resetPathsInput(path) {
  const s = pathsState;
  if (!s.prefs) return;
  const next = Object.assign({}, s.prefs.overrides);
  if (path) delete next[path];
  pathsSavePrefs(Object.assign({}, s.prefs, { overrides: path ? next : {} }));
}

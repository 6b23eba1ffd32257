// The Upgrade Paths page's control panels: the loadout bar (which saved presets to plan for), the module-levels
// bar (how far the plan may level each module slot) and the inputs panel (every planner input, its source and
// the player's replacements). Each change is stored in the account's preferences and re-plans.
import { escapeAttr, escapeHtml } from './helpers.js';
import { heldSlot, numberText, segmented } from './paths-views.js';
import {
  byId,
  defenseVariant,
  focusKey,
  hasOwn,
  isMap,
  metric,
  renderUpgradePaths,
  restoreFocus,
  savePrefs,
  setSetupOpen,
  setupOpen,
  state,
  variant,
} from './paths.js';
import { gameDataKit } from './profile.js';

// The page functions this module calls through a seam, so a test can replace one (main.js's test road).
export const deps = { inputLabel, renderUpgradePaths };

const MODULE_MIN_LEVEL = 160;
const MODULE_VARIANTS = { econ: ['time', 'coin', 'schedule'], damage: ['coin', 'farm-time'], ehp: ['coin'] };
const SETUP_KINDS = [
  { kind: 'workshop', label: 'Workshop', hint: 'Workshop and enhancement levels' },
  { kind: 'cards', label: 'Cards', hint: 'Which cards are in play' },
  { kind: 'modules', label: 'Modules', hint: 'Equipped primary and assist modules' },
  { kind: 'bots', label: 'Bots', hint: 'Golden Bot (eEcon) and Amplify Bot (eDamage)' },
];
export const INPUT_LABELS = {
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
const SOURCE_LABELS = { save: 'Save', default: 'Default', user: 'You' };

// ---- Loadout bar ------------------------------------------------------------------------------------------

function setupApiOf(s) {
  return s && s.engine && s.engine.setup ? s.engine.setup : null;
}

// The stored setup normalised, each kind left null replaced by the in-game preset number.
function filledSetup(setupApi, stored, presets) {
  const normal = setupApi.normalize(stored || {}, presets);
  const filled = {};
  for (const { kind } of SETUP_KINDS) {
    filled[kind] = Number.isInteger(normal[kind]) ? normal[kind] : presets.current[kind];
  }
  return filled;
}

// "game" for the explicit in-game choice, else the number of the global it stands for, else "custom".
export function setupChoice(setupApi, stored, presets) {
  if (setupApi.isStoredInGame(stored || {})) return 'game';
  const global = setupApi.matchGlobal(stored || {}, presets);
  return global ? global.index : 'custom';
}

const readablePresets = (presets, kind) => (presets.kinds[kind] || []).filter((entry) => !entry.unread);
const kindOffersChoice = (presets, kind) => readablePresets(presets, kind).length > 1;

function presetName(presets, kind, index) {
  const found = (presets.kinds[kind] || []).find((entry) => entry.index === index);
  if (!found) return 'Preset ' + (index + 1);
  if (kind === 'cards' && Number.isInteger(found.count)) return found.name + ' · ' + found.count + (found.count === 1 ? ' card' : ' cards');
  return found.name;
}

const botsUnused = (metric) => metric === 'ehp' || metric === 'regen';

function warningBanners(warnings) {
  return (warnings || [])
    .map((text) => '<div class="gp-banner gp-banner-warn" role="status"><div class="gp-banner-text"><p>' + escapeHtml(text) + '</p></div></div>')
    .join('');
}

function setupButtons(presets, choice, anyChoice) {
  const inGame = presets.globals.find((entry) => entry.inGame);
  const options = [{ value: 'game', label: inGame ? 'In game · ' + inGame.name : 'In game', hint: 'What is equipped in the game now' }];
  for (const entry of presets.globals) {
    if (entry.inGame && choice !== entry.index) continue;
    options.push({ value: String(entry.index), label: entry.name, hint: 'The game’s “' + entry.name + '” global preset' });
  }
  if (anyChoice) options.push({ value: 'custom', label: 'Custom', hint: 'Pick one preset of each kind' });
  return segmented('setup', options, String(choice));
}

function setupSummary(presets, filled) {
  return SETUP_KINDS.map(({ kind, label }) => {
    const unused = kind === 'bots' && botsUnused(metric);
    const changed = filled[kind] !== presets.current[kind];
    const classes = 'paths-loadout-part' + (changed ? ' changed' : '') + (unused ? ' unused' : '');
    return (
      '<span class="' + classes + '"' + (unused ? ' title="Bots don’t change this path"' : '') + '>' + escapeHtml(label) + '&nbsp;<strong>' +
      escapeHtml(presetName(presets, kind, filled[kind])) + '</strong></span>'
    );
  }).join(' ');
}

function setupFields(presets, filled) {
  return (
    '<div class="paths-loadout-fields">' +
    SETUP_KINDS.map(({ kind, label, hint }) => {
      const current = presets.current[kind];
      const indices = readablePresets(presets, kind).map((entry) => entry.index);
      if (!indices.includes(current)) indices.unshift(current);
      indices.sort((a, b) => a - b);
      const options = indices
        .map((index) => {
          const name = presetName(presets, kind, index) + (index === current ? ' (in game)' : '');
          return '<option value="' + escapeAttr(index) + '"' + (index === filled[kind] ? ' selected' : '') + '>' + escapeHtml(name) + '</option>';
        })
        .join('');
      const unused = kind === 'bots' && botsUnused(metric);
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
export function setupBar(s) {
  const setupApi = setupApiOf(s);
  const presets = s && s.presets;
  if (!setupApi || !presets) return '';
  const warnings = warningBanners(s.setupWarnings);
  const anyChoice = SETUP_KINDS.some(({ kind }) => kindOffersChoice(presets, kind));
  if (!anyChoice && presets.globals.length < 2) return warnings;
  const stored = s.prefs ? s.prefs.setup : {};
  const filled = filledSetup(setupApi, stored, presets);
  const choice = setupChoice(setupApi, stored, presets);
  const offGame = s.setupKey && s.setupKey !== 'game';
  return (
    '<section class="paths-loadout' + (offGame ? ' off-game' : '') + '" aria-label="Loadout to plan for">' +
    '<div class="paths-loadout-head">' + setupButtons(presets, choice, anyChoice) +
    (anyChoice
      ? '<button type="button" class="btn btn-sm" data-action="paths-setup-toggle" aria-expanded="' + (setupOpen ? 'true' : 'false') + '">' +
        (setupOpen ? 'Hide presets' : 'Customize') + '</button>'
      : '') +
    '</div><div class="paths-loadout-summary">' + setupSummary(presets, filled) + '</div>' +
    (setupOpen && anyChoice ? setupFields(presets, filled) : '') +
    (offGame
      ? '<p class="muted">Planned for presets you don’t have equipped. Highlighted parts come from them; labs, relics, perks, the vault and your coins are the account’s own. Marks you make here stay with this setup.</p>'
      : '') +
    warnings +
    '</section>'
  );
}

// The badge of the plan heroes when the planned loadout is not the in-game one.
export function setupTag(s) {
  const setupApi = setupApiOf(s);
  if (!setupApi || !s.presets || !s.setupKey || s.setupKey === 'game') return '';
  const global = setupApi.matchGlobal((s.prefs && s.prefs.setup) || {}, s.presets);
  return '<span class="pill paths-setup-tag" title="Planned for presets that are not equipped in game">' + escapeHtml(global ? global.name : 'Custom setup') + '</span>';
}

// The setup a pick stores, or null when the pick is ignored; {open: true} asks only to open the fields.
export function setupStep(setupApi, stored, presets, kind, value) {
  if (kind === 'global') {
    if (value === 'game') return {};
    if (value === 'custom') return { open: true };
    const number = Number(value);
    if (!Number.isInteger(number) || String(value).trim() === '') return null;
    const global = presets.globals.find((entry) => entry.index === number);
    if (!global) return null;
    return Object.assign({}, global.indices, { global: number });
  }
  if (!SETUP_KINDS.some((entry) => entry.kind === kind)) return null;
  const number = Number(value);
  if (!Number.isInteger(number) || String(value).trim() === '') return null;
  const next = Object.assign(filledSetup(setupApi, stored, presets), { [kind]: number });
  return setupApi.isInGame(setupApi.normalize(next, presets)) ? {} : next;
}

export function setPathsSetup(kind, value) {
  const s = state;
  const setupApi = setupApiOf(s);
  if (!setupApi || !s.presets || !s.prefs) return;
  const next = setupStep(setupApi, s.prefs.setup, s.presets, kind, value);
  if (!next) return;
  if (next.open) {
    setSetupOpen(true);
    deps.renderUpgradePaths();
    return;
  }
  savePrefs(Object.assign({}, s.prefs, { setup: next }));
}

export function togglePathsSetup() {
  setSetupOpen(!setupOpen);
  deps.renderUpgradePaths();
}

// ---- Module levels bar ------------------------------------------------------------------------------------

const roleName = (role) => (role === 'assist' ? 'Assist' : 'Primary');

// Whether a plan row or excluded entry names this slot ("Primary Module - Generator", or its planner id).
function namesSlot(entry, slot) {
  if (!entry) return false;
  if (entry.id === slot.id) return true;
  const name = entry.sheetName || entry.name;
  return name === roleName(slot.role) + ' Module - ' + slot.category;
}

function moduleSlots(s) {
  const modules = Array.isArray(s.modules) ? s.modules : [];
  if (metric === 'econ' && variant === 'discount') return [];
  const view = metric === 'econ' ? variant : defenseVariant[metric];
  const buying = hasOwn(MODULE_VARIANTS, metric) && MODULE_VARIANTS[metric].includes(view);
  const plan = s.plan || {};
  const rows = (plan.steps || []).concat(plan.stone && plan.stone.steps ? plan.stone.steps : []);
  const excluded = plan.excluded || [];
  return modules.filter(
    (slot) =>
      slot.metric === metric &&
      ((buying && slot.level >= MODULE_MIN_LEVEL) ||
        rows.some((row) => namesSlot(row, slot)) ||
        excluded.some((item) => heldSlot(item, [slot])))
  );
}

const grouped = (value) => Number(value).toLocaleString();

export function moduleReason(slot) {
  const off = slot.shardDiscount > 0 ? ' with ' + grouped(slot.shardDiscount) + '% off' : '';
  const rarity = slot.rarity || '';
  if (!slot.rarityKnown) return 'The export doesn’t say this module’s rarity, so its level cap is unknown; it stays at L' + grouped(slot.level);
  if (slot.level >= slot.rarityCap) return rarity + ' caps at L' + grouped(slot.rarityCap);
  if (slot.custom !== null && slot.custom !== undefined) return 'Your shards reach L' + grouped(slot.shardMax) + ' · ' + rarity + ' caps at L' + grouped(slot.rarityCap);
  if (slot.limitedBy === 'rarity') {
    return rarity + ' caps at L' + grouped(slot.rarityCap) + '; it takes ' + grouped(slot.shardsToMax) + ' of your ' + grouped(slot.shards) + ' shards' + off;
  }
  if (slot.shardMax <= slot.level) return grouped(slot.shards) + ' ' + slot.category + ' shards don’t buy L' + grouped(slot.level + 1) + off;
  return grouped(slot.shards) + ' ' + slot.category + ' shards reach L' + grouped(slot.shardMax) + off;
}

function moduleRow(slot, slots) {
  const custom = slot.custom !== null && slot.custom !== undefined;
  const twin = slot.sharedPool ? slots.find((other) => other !== slot && other.category === slot.category) : null;
  const twinRole = twin ? twin.role : slot.role === 'assist' ? 'primary' : 'assist';
  const shared = slot.sharedPool ? ' · shared with the ' + twinRole + ' ' + slot.category : '';
  const atCap = slot.level >= slot.rarityCap;
  return (
    '<div class="paths-module' + (custom ? ' custom' : '') + '">' +
    '<div class="paths-module-name"><strong>' + escapeHtml(roleName(slot.role) + ' ' + slot.category) + '</strong><br>' +
    '<small class="muted">' + escapeHtml((slot.rarity || 'Unknown rarity') + ' · now L' + slot.level) + '</small></div>' +
    '<label class="paths-module-max"><span>Max</span><input type="number" step="1" min="' + escapeAttr(slot.level) + '" max="' + escapeAttr(slot.rarityCap) + '" value="' +
    escapeAttr(slot.max) + '" data-action="paths-module-max" data-key="' + escapeAttr(slot.key) + '"' + (custom ? ' class="changed"' : '') + (atCap ? ' disabled' : '') + '></label>' +
    '<p class="paths-module-reason">' + escapeHtml(moduleReason(slot) + shared) + '</p>' +
    (custom
      ? '<button type="button" class="btn btn-sm" data-action="paths-module-reset" data-key="' + escapeAttr(slot.key) + '">Use shards · L' + escapeHtml(slot.shardMax) + '</button>'
      : '<span></span>') +
    '</div>'
  );
}

// The module-levels bar under the toolbar: the slots this view levels, names or holds at their max.
export function moduleBar(s) {
  const slots = moduleSlots(s || {});
  if (!slots.length) return '';
  const all = Array.isArray(s.modules) ? s.modules : [];
  return (
    '<section class="paths-modules" tabindex="-1" aria-label="Module levels"><h3>Module levels</h3>' +
    '<p class="muted">The path levels each module up to its max. It starts at the level your shards reach; lower it if coins run short.</p>' +
    slots.map((slot) => moduleRow(slot, all)).join('') +
    '</section>'
  );
}

// The module maxima after setting one slot: floored and clamped to [level, cap]; empty, not a number, or the
// level the shards reach removes the player's max.
export function moduleMaxStep(moduleMax, slot, value) {
  const next = Object.assign({}, moduleMax);
  delete next[slot.key];
  const number = value === null || value === undefined || String(value).trim() === '' ? NaN : Number(value);
  if (!Number.isFinite(number)) return next;
  const level = Math.min(slot.rarityCap, Math.max(slot.level, Math.floor(number)));
  if (level !== slot.shardMax) next[slot.key] = level;
  return next;
}

export function setPathsModuleMax(key, value) {
  const s = state;
  if (!s.prefs || !Array.isArray(s.modules)) return;
  const slot = s.modules.find((entry) => entry.key === key);
  if (!slot) return;
  savePrefs(Object.assign({}, s.prefs, { moduleMax: moduleMaxStep(s.prefs.moduleMax, slot, value) }));
}

// ---- Inputs panel -----------------------------------------------------------------------------------------

const splitWords = (segment) => {
  const words = String(segment).replace(/([a-z0-9])([A-Z])/g, '$1 $2').replace(/([A-Z]+)([A-Z][a-z])/g, '$1 $2');
  return words.charAt(0).toUpperCase() + words.slice(1);
};

// An input's label: the table's, else its path's segments without the first, "config" and "weapons".
export function inputLabel(path) {
  if (hasOwn(INPUT_LABELS, path)) return INPUT_LABELS[path];
  const segments = String(path).split('.').slice(1).filter((segment) => segment !== 'config' && segment !== 'weapons');
  return segments.map(splitWords).join(' · ');
}

function valueAt(inputs, path) {
  let value = inputs;
  for (const segment of String(path).split('.')) {
    if (!hasOwn(value, segment)) return undefined;
    value = value[segment];
  }
  return value;
}

// One row per number or boolean input, in provenance order: a plain object gives a row per leaf (with the
// object's provenance unless the leaf has its own), an array none; the first row of a path wins.
export function inputRows(inputs) {
  const rows = [];
  if (!inputs || !isMap(inputs.provenance)) return rows;
  const provenance = inputs.provenance;
  const seen = new Set();
  const source = { config: inputs.config, levels: inputs.levels, options: inputs.options };
  const add = (path, value, record) => {
    if (seen.has(path)) return;
    if (typeof value === 'number' || typeof value === 'boolean') {
      seen.add(path);
      const own = hasOwn(provenance, path) ? provenance[path] : record;
      rows.push({ path, value, source: own && own.source, note: own && own.note, saved: own && own.saved });
    } else if (isMap(value)) {
      for (const key of Object.keys(value)) add(path + '.' + key, value[key], hasOwn(provenance, path + '.' + key) ? provenance[path + '.' + key] : record);
    }
  };
  for (const path of Object.keys(provenance)) add(path, valueAt(source, path), provenance[path]);
  return rows;
}

function valueText(value) {
  if (typeof value === 'boolean') return value ? 'yes' : 'no';
  if (typeof value === 'number') return numberText(value);
  return '—';
}

function sourceTag(source) {
  const label = hasOwn(SOURCE_LABELS, source) ? SOURCE_LABELS[source] : String(source || '');
  return '<span class="paths-src paths-src-' + escapeAttr(source || 'none') + '">' + escapeHtml(label) + '</span>';
}

function inputControl(row) {
  const path = escapeAttr(row.path);
  const label = escapeAttr(deps.inputLabel(row.path));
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

function inputRowMarkup(row, base) {
  let replaced = '';
  if (row.source === 'user') {
    const before = valueAt(base ? { config: base.config, levels: base.levels, options: base.options } : {}, row.path);
    const prefix = row.saved && row.saved.source === 'save' ? 'save: ' : 'reference data: ';
    replaced =
      '<small class="muted">' + escapeHtml(prefix + valueText(before)) + '</small>' +
      '<button type="button" class="btn btn-sm" data-action="reset-paths-input" data-path="' + escapeAttr(row.path) + '">Reset</button>';
  }
  const note = row.source === 'user' && row.saved ? row.saved.note : row.note;
  return (
    '<div class="paths-input-row' + (row.source === 'user' ? ' user' : '') + '">' +
    '<div><strong>' + escapeHtml(deps.inputLabel(row.path)) + '</strong>' + (note ? '<br><small class="muted">' + escapeHtml(note) + '</small>' : '') + '</div>' +
    '<div>' + inputControl(row) + '</div><div>' + sourceTag(row.source) + '</div><div>' + replaced + '</div></div>'
  );
}

export function inputsMarkup(s) {
  const rows = inputRows(s.built);
  const shown = inputsFilter === 'all' ? rows : rows.filter((row) => row.source !== 'save');
  const changes = Object.keys((s.prefs && s.prefs.overrides) || {}).length;
  const kitName = gameDataKit().name;
  return (
    '<div class="paths-inputs-head"><div><h2>Inputs</h2><p class="muted">Values read from your save, ' + escapeHtml(kitName) +
    ' defaults the save can’t answer, and your changes.</p></div>' +
    segmented(
      'inputs',
      [
        { value: 'all', label: 'All inputs', hint: 'Every planner input' },
        { value: 'review', label: 'Defaults and your changes', hint: 'Inputs the save does not answer, and the ones you changed' },
      ],
      inputsFilter
    ) +
    (changes ? '<button type="button" class="btn btn-sm" data-action="reset-paths-input">Reset ' + changes + (changes === 1 ? ' change' : ' changes') + '</button>' : '') +
    '</div><p class="paths-inputs-legend">' + sourceTag('save') + ' read from your game export ' + sourceTag('default') + ' Reference data value ' +
    sourceTag('user') + ' changed by you</p>' +
    (shown.length
      ? shown.map((row) => inputRowMarkup(row, s.base)).join('')
      : '<p class="muted">Every input comes from your save. Choose “All inputs” to see them.</p>')
  );
}

export function renderUpgradePathsInputs() {
  const target = byId('paths-inputs');
  if (!target) return;
  const s = state;
  const show = s.status === 'ready' && Boolean(s.built);
  target.hidden = !show;
  target.innerHTML = show ? inputsMarkup(s) : '';
}

export let inputsFilter = 'review';

export function setInputsFilter(value) {
  inputsFilter = value === 'all' ? 'all' : 'review';
  const focus = focusKey(byId('paths-body'));
  renderUpgradePathsInputs();
  restoreFocus(focus);
}

// The overrides after one field changed, or null when the change is ignored: a checkbox stores its state,
// an empty field resets the input, a value that is not a finite number is ignored.
export function overrideStep(overrides, path, field) {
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
  const s = state;
  if (!s.prefs || !path || !inputRows(s.built).some((row) => row.path === path)) return;
  const next = overrideStep(s.prefs.overrides, path, element);
  if (!next) return;
  savePrefs(Object.assign({}, s.prefs, { overrides: next }));
}

export function resetPathsInput(path) {
  const s = state;
  if (!s.prefs) return;
  const next = Object.assign({}, s.prefs.overrides);
  if (path) delete next[path];
  savePrefs(Object.assign({}, s.prefs, { overrides: path ? next : {} }));
}

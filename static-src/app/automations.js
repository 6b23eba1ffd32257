// The automations page: the four routes automations, upgrades, claims and quests show one card per
// automation (switch, description, status pill in plain words, counter, note) and a settings dialog built
// from the automation's own schema, whose fields save themselves one key per call. Status refreshes touch
// only the cards' status parts, never an input or the open dialog.
import { engineRunning } from './dashboard.js';
import {
  dataAttrs,
  emptyState,
  escapeAttr,
  escapeHtml,
  formatNumber,
  icon,
  invokeErrorText,
  safeId,
  setText,
  titleize,
  toggleMarkup,
} from './helpers.js';
import { addLogEntry } from './log.js';
import {
  AUTOMATION_SECTIONS,
  automationSectionEntries,
  automationsSnapshot,
  backendConnected,
  fetchAutomations,
  setAutomationsSnapshot,
  statsSnapshot,
} from './shell.js';

// The page functions this module calls through a seam, so a test can replace one (main.js's test road).
export const deps = { addLogEntry, fetchAutomations, updateAutomationSetting };

// The pill text of each status state.
export const AUTOMATION_STATUS_LABELS = {
  waiting_for_purchase_retry: 'Waiting for next purchase check',
  running: 'Running',
  active: 'Watching',
  healthy: 'Game running',
  idle: 'Ready',
  disabled: 'Off',
  not_running: 'Game not running',
  out_of_focus: 'Returning to game',
  waiting_for_game_focus: 'Returning to game',
  restoring_game_focus: 'Returning to game',
  returning_to_game: 'Returning to game',
  selected_upgrades_maxed: 'Selected upgrades maxed',
  waiting_next_category: 'Waiting for next category',
  delay: 'Waiting before claim',
  clicking: 'Claiming gems',
  cooldown: 'Waiting for next check',
  waiting: 'Waiting',
  paused_unconfirmed_input: 'Needs attention',
  waiting_for_review: 'Needs attention',
  input_failed: 'Retrying input',
  scan_limit_reached: 'Checking again',
  waiting_for_template: 'Needs setup',
  waiting_for_resume_template: 'Needs setup',
  waiting_for_battle: 'Waiting for battle',
  confirming_battle: 'Checking battle',
  waiting_for_fresh_screen: 'Waiting for screen',
  waiting_for_capture: 'Waiting for screen',
  waiting_for_ocr: 'OCR unavailable',
  waiting_for_workshop_panel: 'Waiting for upgrades',
  waiting_for_readable_upgrades: 'Reading upgrades',
  waiting_for_cash: 'Waiting for cash',
  waiting_for_scroll: 'Scrolling upgrades',
  opening_workshop_panel: 'Opening upgrades',
  switching_category: 'Switching category',
  browsing_upgrades: 'Checking upgrades',
  buying_visible_upgrades: 'Buying upgrades',
  purchase_confirmed: 'Purchase confirmed',
  verifying_purchase: 'Confirming purchase',
  waiting_for_notification: 'Watching for rewards',
  confirming_notification: 'Checking notification',
  confirming_menu_notification: 'Checking notification',
  checking_event_notification: 'Checking notification',
  checking_free_offer: 'Checking daily gems',
  awaiting_daily_reward: 'Waiting for reward',
  awaiting_game_reward: 'Waiting for reward',
  verifying_daily_reward: 'Confirming daily gems',
  claimed_this_week: 'Waiting for weekly reset',
  opening_store: 'Opening store',
  finding_website_gift: 'Finding weekly gift',
  waiting_for_gift_card: 'Waiting for weekly gift',
  waiting_for_verified_website: 'Checking gift website',
  waiting_for_reward_period: 'Checking weekly reset',
  navigating_website: 'Opening weekly gift',
  verifying_weekly_reward: 'Confirming weekly gift',
  finishing_game_reward: 'Collecting reward',
  preview_ready: 'Preview ready',
  dry_run: 'Preview',
  opening_daily_missions: 'Opening missions',
  claiming_daily_missions: 'Claiming missions',
  claiming_weekly_milestone: 'Claiming weekly reward',
  verifying_daily_mission: 'Confirming mission',
  skipping_weekly_reward_splashes: 'Collecting weekly reward',
  waiting_for_mission_progress: 'Checking mission progress',
  waiting_for_readable_weekly_rewards: 'Reading weekly rewards',
  waiting_for_reward_context: 'Checking reward',
  opening_event_missions: 'Opening event missions',
  selecting_event_missions: 'Opening event missions',
  checking_event_quests: 'Checking event missions',
  waiting_for_event_missions: 'Waiting for event missions',
  claiming_event_medals: 'Claiming medals',
  verifying_event_medals: 'Confirming medals',
  opening_guild: 'Opening guild',
  opening_guild_members: 'Opening guild rewards',
  claiming_guild_chest: 'Claiming guild reward',
  waiting_for_readable_guild_chests: 'Reading guild rewards',
  waiting_for_tier: 'Waiting for tier',
  waiting_for_wave: 'Waiting for fleet wave',
  waiting_for_nuke: 'Waiting for Nuke',
  check_menu_open: 'Opening run menu',
  check_menu_closed: 'Opening run menu',
  opening_run_menu: 'Opening run menu',
  find_nuke: 'Finding nuke',
  nuke_delay: 'Waiting to use nuke',
  click_nuke: 'Using nuke',
  confirming_nuke: 'Confirming nuke',
  closing_run_menu: 'Closing run menu',
  find_end_battle: 'Exiting battle',
  exiting_battle: 'Exiting battle',
  find_surrender: 'Surrendering run',
  surrendering_run: 'Surrendering run',
  find_restart: 'Restarting run',
  restarting_run: 'Restarting run',
  activating_demon_mode: 'Activating Demon Mode',
  confirming_demon_mode: 'Confirming Demon Mode',
  waiting_for_demon_mode: 'Waiting for Demon Mode',
  waiting_for_demon_mode_to_end: 'Demon Mode active',
  confirming_new_run: 'Checking new run',
  recovering_screen: 'Recovering',
  boot_grace: 'Waiting for device startup',
  keyguard_recovered: 'Lock screen dismissed',
  waiting_for_resume: 'Resuming run',
};

// A label and a help text per setting key, whatever the automation.
export const AUTOMATION_SETTING_GUIDANCE = {
  match_threshold: { label: 'Detection confidence', help: 'Higher values require a closer visual match.' },
  claim_delay_min: { label: 'Minimum claim delay (seconds)', help: 'Shortest wait before claiming a Static Gem.' },
  claim_delay_max: { label: 'Maximum claim delay (seconds)', help: 'Longest wait before claiming a Static Gem.' },
  post_claim_cooldown: { label: 'Pause after claiming (seconds)', help: 'Wait before looking for another gem.' },
  click_jitter_px: { label: 'Tap variation (pixels)', help: 'Small random offset applied to each tap.' },
  confirm_frames: { label: 'Frames to confirm', help: 'Matching captures required before tapping a Moving Gem.' },
  tap_lead_secs: { label: 'Motion prediction (seconds)', help: 'Compensates for movement while the tap reaches the device.' },
  post_click_cooldown: { label: 'Pause after activation (seconds)', help: 'Wait before checking Demon Mode again.' },
  action_interval_secs: { label: 'Action delay (seconds)', help: 'Time to let the screen settle between actions.' },
  check_interval_secs: { label: 'Check interval (seconds)', help: 'Minimum time between checks after a completed visit.' },
  mode: { label: 'Schedule', help: 'Use a predefined fleet schedule or choose your own waves.' },
  first_wave: { label: 'First wave', help: 'First wave on which to use Nuke.' },
  interval_waves: { label: 'Waves between activations', help: 'Continue using Nuke at this interval.' },
  tier: { label: 'Fleet tier', help: 'Automatic reads the tier from the game. Presets cover tiers 14–24 and Legends.' },
  include_bonus: { label: 'Include bonus fleets', help: 'Also use Nuke on the bonus fleet waves in the predefined schedule.' },
  post_tap_cooldown: { label: 'Pause after Nuke (seconds)', help: 'Wait before checking the Nuke button again.' },
  nuke_delay_secs: { label: 'Wait before Nuke (seconds)', help: 'Time to wait after finding the Nuke button in each farming run.' },
  click_delay_secs: { label: 'Action delay (seconds)', help: 'Time to let the screen settle between taps.' },
  menu_check_cooldown: { label: 'Menu retry interval (seconds)', help: 'Wait between attempts to open the run menu.' },
  delay_secs: { label: 'Wait before restart (seconds)', help: 'Time to wait after the run ends before restarting.' },
  cooldown_secs: { label: 'Pause after restart (seconds)', help: 'Give the new run time to load before checking again.' },
  switch_interval_secs: { label: 'Switch category every (seconds)', help: 'Time spent in each enabled upgrade category.' },
  swipe_duration_ms: { label: 'Swipe duration (milliseconds)', help: 'Time taken by each scroll gesture.' },
  preview_only: { label: 'Preview without claiming', help: 'Opens the weekly gift but leaves it unclaimed. Turn off to collect it.' },
  claim_weekly: { label: 'Claim weekly mission rewards', help: 'Also collect unlocked milestones on the Daily Missions screen.' },
  recover_when_out_of_focus: { label: 'Bring the game back into view', help: 'Return to the game if another app is in front.' },
  resume_after_restart_enabled: { label: 'Resume interrupted runs', help: 'Use the game’s Resume button after reopening it.' },
  offline_dialog_recovery_enabled: { label: 'Dismiss offline messages', help: 'Close the game’s offline notification when it appears.' },
  keyguard_recovery_enabled: { label: 'Dismiss the lock screen', help: 'For devices that can unlock without a PIN or password.' },
  keyguard_recovery_cooldown_secs: { label: 'Lock screen retry interval (seconds)', help: 'Wait between attempts to dismiss the lock screen.' },
  post_boot_grace_secs: { label: 'Wait after device reboot (seconds)', help: 'Allow Android to finish starting before recovering the game.' },
  resume_prompt_tap_cooldown_secs: { label: 'Resume retry interval (seconds)', help: 'Wait between taps on the Resume button.' },
  offline_dialog_match_threshold: { label: 'Offline message confidence', help: 'Visual match required to recognize the offline message.' },
  offline_dialog_tap_cooldown_secs: { label: 'Offline message retry interval (seconds)', help: 'Wait between attempts to dismiss the message.' },
  bad_check_threshold: { label: 'Checks before recovery', help: 'Consecutive failed checks needed before recovering the game.' },
  recovery_cooldown_secs: { label: 'Recovery retry interval (seconds)', help: 'Wait between attempts to recover the game.' },
  hard_restart_after_failed_launches: { label: 'Failed launches before restart', help: 'Reopen the game after this many unsuccessful launch attempts.' },
  resume_after_restart_timeout_secs: { label: 'Resume search timeout (seconds)', help: 'How long to look for the Resume button after reopening the game.' },
  resume_after_restart_match_threshold: { label: 'Resume button confidence', help: 'Visual match required to recognize the Resume button.' },
};

// Automation and key pairs whose guidance differs from the table's.
const AUTOMATION_SETTING_OVERRIDES = {
  'moving_gem.match_threshold': {
    help:
      'Higher values require a closer visual match. With AI model detection on, matches below 0.80 are always ignored; values above 0.80 make it stricter.',
  },
  'farm_nuke.menu_check_cooldown': {
    label: 'Recovery retry interval (seconds)',
    help: 'Wait before trying again after an interrupted or unconfirmed farming cycle.',
  },
  'app_watchdog.check_interval_secs': { help: 'How often to check that the game is running.' },
  'claim_daily_gems.check_interval_secs': {
    help: 'When the store’s reset timer is known, the next check waits for that reset.',
  },
};

// Each automation's everyday keys, shown at once in its dialog; every other key goes under Advanced.
export const AUTOMATION_BASIC_SETTINGS = {
  static_gem: [],
  moving_gem: [],
  demon_mode: [],
  farm_demon_mode: [],
  claim_daily_gems: [],
  claim_event_medals: [],
  claim_guild_rewards: [],
  app_watchdog: [
    'recover_when_out_of_focus',
    'resume_after_restart_enabled',
    'offline_dialog_recovery_enabled',
    'keyguard_recovery_enabled',
    'check_interval_secs',
  ],
  restart_run: ['delay_secs'],
  nuke_fleet: ['mode', 'tier', 'include_bonus', 'first_wave', 'interval_waves'],
  farm_nuke: ['nuke_delay_secs'],
  workshop_upgrades: ['switch_interval_secs'],
  claim_weekly_gems: ['preview_only'],
  claim_daily_missions: ['claim_weekly'],
};

const WORKSHOP_CATEGORIES = ['attack', 'defense', 'utility'];
const AUTOMATION_MUTED_STATES = new Set(['cooldown', 'delay', 'nuke_delay', 'boot_grace']);
const AUTOMATION_WARN_STATES = new Set([
  'waiting_for_review',
  'waiting_for_template',
  'waiting_for_resume_template',
  'input_failed',
  'scan_limit_reached',
  'recovering_screen',
]);
// The counters in the order the card prefers them, with their unit (plural, singular).
const AUTOMATION_COUNTERS = [
  ['medals_claimed', 'medals', 'medal'],
  ['purchases', 'purchases', 'purchase'],
  ['rewards', 'rewards', 'reward'],
  ['claims', 'claims', 'claim'],
  ['fires', 'activations', 'activation'],
  ['cycles', 'cycles', 'cycle'],
  ['activations', 'activations', 'activation'],
  ['restarts', 'restarts', 'restart'],
  ['recoveries', 'recoveries', 'recovery'],
];
// Fields that follow a parent switch: hidden only while the parent is exactly false.
const AUTOMATION_DEPENDENT_SETTINGS = {
  app_watchdog: {
    keyguard_recovery_cooldown_secs: 'keyguard_recovery_enabled',
    offline_dialog_match_threshold: 'offline_dialog_recovery_enabled',
    offline_dialog_tap_cooldown_secs: 'offline_dialog_recovery_enabled',
    resume_prompt_tap_cooldown_secs: 'resume_after_restart_enabled',
    resume_after_restart_timeout_secs: 'resume_after_restart_enabled',
    resume_after_restart_match_threshold: 'resume_after_restart_enabled',
  },
};
const WORKSHOP_PRIORITY_HINT =
  'Priority balances price: a 2× upgrade costing $200 ranks like a 1× upgrade costing $100. 1× is normal. Buys affordable selections, including offscreen upgrades, in short batches. Locked, absent and maxed upgrades are skipped.';

// The edit state, keyed by the draft key: the automation name, a point and the setting key.
export const automationSettingsDraft = new Map();
const automationSaveSequence = new Map();
export const automationSaveQueue = new Map();
export const automationSaveFeedback = new Map();
let activeAutomationSettingsName = null;
// Counts the dialog's openings, so that a body filled after a paint lands only in the opening that asked for it.
let automationSettingsOpening = 0;

function automationDraftKey(name, key) {
  return String(name) + '.' + String(key);
}

function automationTitle(name) {
  return titleize(name);
}

function automationByName(name) {
  const list = Array.isArray(automationsSnapshot) ? automationsSnapshot : [];
  return list.find((entry) => entry && entry.name === name) || null;
}

function automationSchema(automation) {
  return automation && Array.isArray(automation.settings) ? automation.settings : [];
}

function automationSettingEntry(name, key) {
  return automationSchema(automationByName(name)).find((entry) => entry && entry.key === key) || null;
}

// The value a field shows and a rule reads: the draft, else the snapshot's.
function automationSettingValue(name, key) {
  const draftKey = automationDraftKey(name, key);
  if (automationSettingsDraft.has(draftKey)) return automationSettingsDraft.get(draftKey);
  const entry = automationSettingEntry(name, key);
  return entry ? entry.value : undefined;
}

export function automationSettingGuidance(name, setting) {
  const key = setting && setting.key !== undefined ? String(setting.key) : '';
  const own = Object.prototype.hasOwnProperty.call(AUTOMATION_SETTING_GUIDANCE, key)
    ? AUTOMATION_SETTING_GUIDANCE[key]
    : null;
  const override = AUTOMATION_SETTING_OVERRIDES[String(name) + '.' + key] || {};
  const fallback = setting && setting.label ? String(setting.label) : titleize(key);
  return {
    label: override.label || (own ? own.label : fallback),
    help: override.help || (own ? own.help : ''),
  };
}

function automationStateText(state) {
  if (Object.prototype.hasOwnProperty.call(AUTOMATION_STATUS_LABELS, state)) return AUTOMATION_STATUS_LABELS[state];
  return titleize(state);
}

function automationSectionOf(name) {
  for (const key of Object.keys(AUTOMATION_SECTIONS)) {
    if (key !== 'automations' && AUTOMATION_SECTIONS[key].order.includes(name)) return key;
  }
  return 'automations';
}

export function present(value) {
  return value !== undefined && value !== null;
}

export function automationSummary(a) {
  const automation = a || {};
  const status = automation.status && typeof automation.status === 'object' ? automation.status : {};
  const name = automation.name;
  const raw = status.state ? String(status.state) : automation.enabled ? 'running' : 'idle';
  let state = automationStateText(raw);
  let detail = '';
  let tone = AUTOMATION_MUTED_STATES.has(raw) || raw.startsWith('waiting_') ? 'pill-muted' : 'pill-ok';
  if (raw === 'scanning') {
    if (automationSectionOf(name) === 'claims') state = 'Watching for rewards';
    else if (name === 'static_gem' || name === 'moving_gem') state = 'Watching for gems';
    else state = 'Watching';
  }
  if (raw === 'waiting_for_notification') tone = 'pill-ok';
  if (raw === 'claimed_this_week') tone = 'pill-muted';
  if (name === 'nuke_fleet' && raw === 'waiting_for_wave' && present(status.next_wave)) {
    detail = 'Next Nuke: wave ' + formatNumber(status.next_wave);
  }
  if (name === 'claim_daily_gems' && raw === 'cooldown' && status.checkpoint === 'consumed') {
    const at = Number(status.next_available_at) * 1000;
    if (Number.isFinite(at) && at > Date.now()) {
      state = 'Waiting for daily reset';
      detail =
        'Checks again ' +
        new Date(at).toLocaleString(undefined, { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' });
    }
  }
  if (name === 'claim_weekly_gems' && status.preview_only === true) {
    detail = 'Preview mode leaves the weekly gift unclaimed.';
    if (raw === 'scanning' || raw === 'cooldown' || raw === 'waiting_for_gift_card') state = 'Preview mode';
  }
  if (
    status.paused === true ||
    AUTOMATION_WARN_STATES.has(raw) ||
    raw.includes('error') ||
    raw.includes('failed') ||
    raw.includes('blocked')
  ) {
    tone = 'pill-warn';
  }
  if (automation.enabled === false) {
    state = 'Off';
    tone = 'pill-muted';
    detail = '';
  } else if (backendConnected && !engineRunning) {
    state = 'Automation stopped';
    tone = 'pill-muted';
    detail = '';
  }
  const perAutomation = statsSnapshot && statsSnapshot.per_automation;
  const claims =
    present(status.claims) && perAutomation && typeof perAutomation === 'object'
      ? present(perAutomation[name])
        ? perAutomation[name]
        : 0
      : status.claims;
  const valueOf = (field) => (field === 'claims' ? claims : status[field]);
  const counted = AUTOMATION_COUNTERS.find(([field]) => present(valueOf(field)));
  const count = counted ? Number(valueOf(counted[0])) || 0 : 0;
  const named = AUTOMATION_COUNTERS.find(([field]) => status[field] !== undefined);
  const unit = named ? (count === 1 ? named[2] : named[1]) : count === 1 ? 'claim' : 'claims';
  return { state, detail, count, unit, tone, countLabel: formatNumber(count) + ' ' + unit };
}

export function renderAutomationsView(section) {
  const route = Object.prototype.hasOwnProperty.call(AUTOMATION_SECTIONS, section) ? section : 'automations';
  const definition = AUTOMATION_SECTIONS[route];
  const enabled = automationSectionEntries(route).filter((entry) => entry.enabled).length;
  return (
    '<div class="scroll-area automation-view"><div class="page-head"><div><h1 class="page-title">' +
    escapeHtml(definition.label) +
    '</h1><p class="page-subtitle">' +
    escapeHtml(definition.subtitle) +
    '</p></div><span class="pill pill-ok" id="' +
    route +
    '-enabled-count"><span class="pill-dot"></span>' +
    enabled +
    ' enabled</span></div><div class="grid-2" id="' +
    route +
    '-panel"></div></div>'
  );
}

// States whose note the card replaces by a pointer to Support; Support's diagnostics carry the note itself.
const AUTOMATION_SUPPORT_NOTES = {
  waiting_for_template: 'Restart detection is unavailable. Check Support for details.',
  waiting_for_resume_template: 'Resume detection is unavailable. Check Support for details.',
};

// The note of an automation whose card sends the user to Support for it, else null.
export function automationSupportNote(a) {
  const status = a && a.status && typeof a.status === 'object' ? a.status : {};
  if (!status.note || !Object.prototype.hasOwnProperty.call(AUTOMATION_SUPPORT_NOTES, status.state)) return null;
  return String(status.note);
}

export function automationNoteHtml(a) {
  const status = a && a.status && typeof a.status === 'object' ? a.status : {};
  if (!status.note) return '';
  const text = automationSupportNote(a) ? AUTOMATION_SUPPORT_NOTES[status.state] : String(status.note);
  return (
    '<span class="automation-note-text" tabindex="0" title="' + escapeAttr(status.note) + '">' + escapeHtml(text) + '</span>'
  );
}

function lastPurchaseText(status) {
  return 'Last purchase: ' + (present(status.last_purchase) && status.last_purchase !== '' ? status.last_purchase : '—');
}

function automationCardHtml(a) {
  const name = String(a.name);
  const id = safeId(name);
  const title = automationTitle(name);
  const status = a.status && typeof a.status === 'object' ? a.status : {};
  const summary = automationSummary(a);
  const settingsButton =
    automationSchema(a).length > 0
      ? '<button type="button" class="btn btn-subtle btn-sm" id="automation-settings-btn-' +
        id +
        '" aria-haspopup="dialog" aria-label="' +
        escapeAttr(title + ' settings') +
        '" data-action="toggle-settings" ' +
        dataAttrs({ automation: name }) +
        '>' +
        icon('gear') +
        ' Settings</button>'
      : '';
  return (
    '<article class="card automation-card" id="automation-' +
    id +
    '"><div class="automation-top"><h2 class="automation-name">' +
    escapeHtml(title) +
    '</h2>' +
    toggleMarkup('toggle-' + id, Boolean(a.enabled), false, { action: 'toggle-automation', automation: name }, 'Enable ' + title) +
    '</div><div class="automation-body"><p class="automation-desc">' +
    escapeHtml(a.description) +
    '</p>' +
    (present(status.purchases)
      ? '<p class="automation-last-purchase" id="automation-last-purchase-' + id + '">' + escapeHtml(lastPurchaseText(status)) + '</p>'
      : '') +
    '<p class="automation-status-detail" id="automation-status-detail-' +
    id +
    '"' +
    (summary.detail ? '' : ' hidden') +
    '>' +
    escapeHtml(summary.detail) +
    '</p><div class="automation-note-slot" id="automation-note-' +
    id +
    '" role="status" aria-live="polite" aria-atomic="true">' +
    automationNoteHtml(a) +
    '</div></div><div class="automation-footer"><span class="pill ' +
    summary.tone +
    '" id="automation-status-' +
    id +
    '" title="' +
    escapeAttr(summary.detail || summary.state) +
    '">' +
    escapeHtml(summary.state) +
    '</span><span class="automation-count"><span id="automation-count-' +
    id +
    '">' +
    escapeHtml(formatNumber(summary.count)) +
    '</span> <span id="automation-count-label-' +
    id +
    '">' +
    escapeHtml(summary.unit) +
    '</span></span>' +
    settingsButton +
    '</div></article>'
  );
}

export function renderAutomations(automations) {
  if (automations !== undefined) setAutomationsSnapshot(Array.isArray(automations) ? automations : []);
  for (const section of Object.keys(AUTOMATION_SECTIONS)) {
    const panel = document.getElementById(section + '-panel');
    if (!panel) continue;
    const entries = automationSectionEntries(section);
    const pill = document.getElementById(section + '-enabled-count');
    if (pill) pill.innerHTML = '<span class="pill-dot"></span>' + entries.filter((entry) => entry.enabled).length + ' enabled';
    const markup =
      entries.length === 0
        ? emptyState(AUTOMATION_SECTIONS[section].icon, 'No ' + AUTOMATION_SECTIONS[section].label.toLowerCase() + ' registered')
        : entries.map(automationCardHtml).join('');
    if (panel.innerHTML !== markup) panel.innerHTML = markup;
  }
}

export function renderAutomationStatuses() {
  const list = Array.isArray(automationsSnapshot) ? automationsSnapshot : [];
  for (const a of list) {
    if (!a || a.name === undefined) continue;
    const id = safeId(String(a.name));
    const summary = automationSummary(a);
    const status = a.status && typeof a.status === 'object' ? a.status : {};
    const pill = document.getElementById('automation-status-' + id);
    if (pill) {
      pill.textContent = summary.state;
      pill.className = 'pill ' + summary.tone;
      pill.title = summary.detail || summary.state;
    }
    setText('automation-count-' + id, formatNumber(summary.count));
    setText('automation-count-label-' + id, summary.unit);
    const detail = document.getElementById('automation-status-detail-' + id);
    if (detail) {
      detail.textContent = summary.detail;
      detail.hidden = !summary.detail;
    }
    const note = document.getElementById('automation-note-' + id);
    if (note) {
      const markup = automationNoteHtml(a);
      if (note.innerHTML !== markup) note.innerHTML = markup;
    }
    if (present(status.purchases)) setText('automation-last-purchase-' + id, lastPurchaseText(status));
  }
}

// The upgrade names of a list value: split at line breaks and commas, trimmed, duplicates by normal form
// dropped (the first spelling kept).
function upgradeNormalForm(name) {
  return String(name === null || name === undefined ? '' : name)
    .toLowerCase()
    .replace(/[^a-z0-9%]/g, '');
}

export function parseUpgradeList(value) {
  const seen = new Set();
  const names = [];
  for (const piece of String(value === null || value === undefined ? '' : value).split(/[\n,]/)) {
    const name = piece.trim();
    if (!name) continue;
    const normal = upgradeNormalForm(name);
    if (seen.has(normal)) continue;
    seen.add(normal);
    names.push(name);
  }
  return names;
}

export function automationSettingVisible(name, key) {
  if (name === 'nuke_fleet') {
    const custom = automationSettingValue(name, 'mode') === 'custom';
    if (key === 'first_wave' || key === 'interval_waves') return custom;
    if (key === 'tier' || key === 'include_bonus') return !custom;
    return true;
  }
  const parents = AUTOMATION_DEPENDENT_SETTINGS[name];
  if (parents && Object.prototype.hasOwnProperty.call(parents, key)) {
    return automationSettingValue(name, parents[key]) !== false;
  }
  return true;
}

function syncAutomationSettingVisibility(name) {
  const dialog = document.getElementById('automation-settings-dialog');
  if (!dialog) return;
  for (const element of dialog.querySelectorAll('[data-setting-key]')) {
    element.hidden = !automationSettingVisible(name, element.getAttribute('data-setting-key'));
  }
}

function settingFieldId(name, key) {
  return 'setting-' + safeId(String(name)) + '-' + safeId(String(key));
}

function feedbackLine(fieldId, draftKey) {
  return (
    '<div class="field-hint" id="feedback-' +
    fieldId +
    '" aria-live="polite">' +
    escapeHtml(automationSaveFeedback.get(draftKey) || '') +
    '</div>'
  );
}

function rangeAttributes(setting) {
  let text = '';
  for (const attribute of ['min', 'max', 'step']) {
    if (present(setting[attribute])) text += ' ' + attribute + '="' + escapeAttr(setting[attribute]) + '"';
  }
  return text;
}

function upgradeListHtml(name, setting, prioritySetting, fieldId, label, draftKey) {
  const selected = parseUpgradeList(automationSettingValue(name, setting.key));
  const selectedForms = new Set(selected.map(upgradeNormalForm));
  const schemaOptions = (Array.isArray(setting.options) ? setting.options : [])
    .filter((option) => option && present(option.value))
    .map((option) => ({ value: String(option.value), label: present(option.label) ? String(option.label) : String(option.value), known: true }));
  const knownForms = new Set(schemaOptions.map((option) => upgradeNormalForm(option.value)));
  const options = schemaOptions.concat(
    selected
      .filter((upgrade) => !knownForms.has(upgradeNormalForm(upgrade)))
      .map((upgrade) => ({ value: upgrade, label: upgrade, known: false })),
  );
  const priorities = prioritySetting ? automationSettingValue(name, prioritySetting.key) : null;
  const weights = new Map();
  if (priorities && typeof priorities === 'object') {
    for (const [upgrade, weight] of Object.entries(priorities)) weights.set(upgradeNormalForm(upgrade), weight);
  }
  const rows = options
    .map((option, index) => {
      const boxId = fieldId + '-' + index;
      let priority = '';
      if (prioritySetting && option.known) {
        const weight = weights.has(upgradeNormalForm(option.value)) ? Number(weights.get(upgradeNormalForm(option.value))) : 1;
        const choices = [];
        for (let n = 1; n <= 10; n += 1) {
          choices.push('<option value="' + n + '"' + (n === weight ? ' selected' : '') + '>' + n + '×</option>');
        }
        priority =
          '<select class="upgrade-priority" aria-label="' +
          escapeAttr(option.label + ' priority') +
          '" title="Higher weight favors this upgrade relative to its price" ' +
          dataAttrs({
            action: 'update-upgrade-priority',
            automation: name,
            setting: prioritySetting.key,
            upgrade: option.value,
          }) +
          '>' +
          choices.join('') +
          '</select>';
      }
      return (
        '<div class="upgrade-row"><label for="' +
        escapeAttr(boxId) +
        '"><input type="checkbox" id="' +
        escapeAttr(boxId) +
        '" value="' +
        escapeAttr(option.value) +
        '"' +
        (selectedForms.has(upgradeNormalForm(option.value)) ? ' checked' : '') +
        ' ' +
        dataAttrs({ action: 'update-upgrade-selection', automation: name, setting: setting.key }) +
        '> ' +
        escapeHtml(option.label) +
        '</label>' +
        priority +
        '</div>'
      );
    })
    .join('');
  return (
    '<fieldset class="field upgrade-selection" id="' +
    escapeAttr(fieldId) +
    '"><legend>' +
    escapeHtml(label || 'Upgrades to buy') +
    (prioritySetting ? '<span class="upgrade-priority-heading">Priority</span>' : '') +
    '</legend>' +
    rows +
    feedbackLine(fieldId, draftKey) +
    (prioritySetting
      ? feedbackLine(settingFieldId(name, prioritySetting.key), automationDraftKey(name, prioritySetting.key))
      : '') +
    '</fieldset>'
  );
}

function automationSettingField(name, setting, prioritySetting) {
  const key = String(setting.key);
  const fieldId = settingFieldId(name, key);
  const draftKey = automationDraftKey(name, key);
  const guidance = automationSettingGuidance(name, setting);
  const value = automationSettingValue(name, key);
  const hidden = automationSettingVisible(name, key) ? '' : ' hidden';
  const helpId = 'help-' + fieldId;
  const help = guidance.help ? '<div class="field-help" id="' + helpId + '">' + escapeHtml(guidance.help) + '</div>' : '';
  const describedBy = (guidance.help ? helpId + ' ' : '') + 'feedback-' + fieldId;
  const wrapper = (classes, inner) =>
    '<div class="' + classes + '" ' + dataAttrs({ settingKey: key }) + hidden + '>' + inner + '</div>';
  const type = String(setting.type || '');
  if (type === 'text_list') {
    return wrapper('field-wrap', upgradeListHtml(name, setting, prioritySetting, fieldId, guidance.label, draftKey));
  }
  const data = { automation: name, setting: key };
  if (type === 'select') {
    const current = present(value) ? String(value) : '';
    const options = (Array.isArray(setting.options) ? setting.options : [])
      .filter((option) => option && present(option.value))
      .map(
        (option) =>
          '<option value="' +
          escapeAttr(option.value) +
          '"' +
          (String(option.value) === current ? ' selected' : '') +
          '>' +
          escapeHtml(present(option.label) ? option.label : option.value) +
          '</option>',
      )
      .join('');
    return wrapper(
      'field',
      '<label for="' +
        fieldId +
        '">' +
        escapeHtml(guidance.label) +
        '</label><select id="' +
        fieldId +
        '" aria-describedby="' +
        describedBy +
        '" ' +
        dataAttrs(Object.assign({ action: 'update-automation-setting' }, data)) +
        '>' +
        options +
        '</select>' +
        help +
        feedbackLine(fieldId, draftKey),
    );
  }
  if (type === 'checkbox' || type === 'bool') {
    return wrapper(
      'field field-check',
      '<div><span class="field-label">' +
        escapeHtml(guidance.label) +
        '</span>' +
        help +
        feedbackLine(fieldId, draftKey) +
        '</div>' +
        toggleMarkup(fieldId, Boolean(value), false, Object.assign({ action: 'update-automation-setting' }, data), guidance.label, describedBy),
    );
  }
  const inputType = type === 'number' ? 'number' : 'text';
  return wrapper(
    'field',
    '<label for="' +
      fieldId +
      '">' +
      escapeHtml(guidance.label) +
      '</label><input type="' +
      inputType +
      '" class="mono" id="' +
      fieldId +
      '" value="' +
      escapeAttr(present(value) ? value : '') +
      '"' +
      rangeAttributes(setting) +
      ' aria-describedby="' +
      describedBy +
      '" ' +
      dataAttrs(Object.assign({ action: 'automation-setting-input' }, data)) +
      '>' +
      help +
      feedbackLine(fieldId, draftKey),
  );
}

function advancedHtml(name, entries) {
  if (entries.length === 0) return '';
  return (
    '<details class="automation-advanced"><summary>Advanced <span class="field-hint">Detection and timing</span>' +
    icon('chevron') +
    '</summary><div class="settings-grid">' +
    entries.map((entry) => automationSettingField(name, entry)).join('') +
    '</div></details>'
  );
}

function workshopSettingsHtml(a) {
  const name = String(a.name);
  const schema = automationSchema(a).filter((entry) => entry && present(entry.key));
  const everyday = AUTOMATION_BASIC_SETTINGS.workshop_upgrades;
  const general = schema.filter((entry) => !WORKSHOP_CATEGORIES.some((category) => String(entry.key).startsWith(category + '_')));
  const find = (key) => schema.find((entry) => entry.key === key) || null;
  const basic = general.filter((entry) => everyday.includes(entry.key));
  let html = basic.length
    ? '<div class="settings-grid">' + basic.map((entry) => automationSettingField(name, entry)).join('') + '</div>'
    : '';
  html += '<div class="workshop-categories">';
  for (const category of WORKSHOP_CATEGORIES) {
    const title = titleize(category);
    const enabled = find(category + '_enabled');
    const list = find(category + '_upgrades');
    let head = '<h3>' + escapeHtml(title) + '</h3>';
    if (enabled) {
      // The visible word beside the switch; its accessible name stays the aria-label.
      head += '<span class="workshop-category-switch"><span aria-hidden="true">Enabled</span>';
      head += toggleMarkup(
        settingFieldId(name, enabled.key),
        Boolean(automationSettingValue(name, enabled.key)),
        false,
        { action: 'update-automation-setting', automation: name, setting: enabled.key },
        'Enable ' + title + ' upgrades',
      );
      head += '</span>';
    }
    html +=
      '<section class="workshop-category" aria-label="' +
      escapeAttr(title + ' upgrades') +
      '"><div class="workshop-category-head">' +
      head +
      '</div>' +
      (list ? automationSettingField(name, list, find(category + '_priorities')) : '') +
      '</section>';
  }
  html += '</div>';
  html += advancedHtml(
    name,
    general.filter((entry) => !everyday.includes(entry.key)),
  );
  html += '<p class="field-hint workshop-priority-help">' + escapeHtml(WORKSHOP_PRIORITY_HINT) + '</p>';
  return html;
}

function automationSettingsHtml(a) {
  if (a.name === 'workshop_upgrades') return workshopSettingsHtml(a);
  const name = String(a.name);
  const everyday = AUTOMATION_BASIC_SETTINGS[name] || [];
  const schema = automationSchema(a).filter((entry) => entry && present(entry.key));
  const basic = schema.filter((entry) => everyday.includes(entry.key));
  const rest = schema.filter((entry) => !everyday.includes(entry.key));
  return (
    (basic.length
      ? '<div class="settings-grid">' + basic.map((entry) => automationSettingField(name, entry)).join('') + '</div>'
      : '<p class="automation-settings-intro">Ready to use. Detection and timing can be adjusted under Advanced.</p>') +
    advancedHtml(name, rest)
  );
}

const DIALOG_FOCUSABLE = 'button, input, select, textarea, summary, [tabindex]';

function dialogFocusables(dialog) {
  return Array.from(dialog.querySelectorAll(DIALOG_FOCUSABLE)).filter(
    (element) => !element.disabled && element.tabIndex >= 0 && element.getClientRects().length > 0,
  );
}

function automationSettingsDialog() {
  let dialog = document.getElementById('automation-settings-dialog');
  if (dialog) return dialog;
  dialog = document.createElement('dialog');
  dialog.id = 'automation-settings-dialog';
  dialog.setAttribute('aria-labelledby', 'automation-settings-title');
  dialog.addEventListener('close', () => {
    const shown = activeAutomationSettingsName;
    activeAutomationSettingsName = null;
    if (shown === null) return;
    const button = document.getElementById('automation-settings-btn-' + safeId(shown));
    if (button) button.focus({ preventScroll: true });
  });
  dialog.addEventListener('click', (event) => {
    if (event.target !== dialog) return;
    const box = dialog.getBoundingClientRect();
    const inside =
      event.clientX >= box.left && event.clientX <= box.right && event.clientY >= box.top && event.clientY <= box.bottom;
    if (!inside) dialog.close();
  });
  dialog.addEventListener('keydown', (event) => {
    if (event.key !== 'Tab') return;
    const items = dialogFocusables(dialog);
    if (items.length === 0) return;
    const first = items[0];
    const last = items[items.length - 1];
    if (event.shiftKey && (document.activeElement === first || !dialog.contains(document.activeElement))) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  });
  document.body.appendChild(dialog);
  return dialog;
}

export function toggleSettings(name) {
  const existing = document.getElementById('automation-settings-dialog');
  if (existing && existing.open && activeAutomationSettingsName === name) {
    existing.close();
    return;
  }
  const automation = automationByName(name);
  if (!automation) return;
  const dialog = automationSettingsDialog();
  activeAutomationSettingsName = name;
  const workshop = name === 'workshop_upgrades';
  automationSettingsOpening += 1;
  dialog.className = 'automation-settings-dialog' + (workshop ? ' automation-settings-dialog-workshop' : '');
  // The workshop's body (every upgrade of three categories, each with its check box and priority select) takes
  // the window's web view a second or more to build and lay out: the dialog opens at once with a loading line
  // and gets its body after that first paint.
  dialog.innerHTML =
    '<div class="automation-settings-head"><div><h2 id="automation-settings-title">' +
    escapeHtml(automationTitle(name) + ' settings') +
    '</h2><p>Changes save automatically.</p></div><button type="button" class="btn icon-only" aria-label="Close settings" data-action="close-automation-settings">' +
    icon('x') +
    '</button></div><div class="automation-settings-body">' +
    (workshop
      ? '<p class="automation-settings-loading" role="status">Loading upgrades…</p>'
      : automationSettingsHtml(automation)) +
    '</div>';
  if (!dialog.open) {
    if (typeof dialog.showModal === 'function') dialog.showModal();
    else dialog.setAttribute('open', '');
  }
  const close = dialog.querySelector('[data-action="close-automation-settings"]');
  if (close) close.focus({ preventScroll: true });
  if (workshop) fillAutomationSettingsAfterPaint(dialog, name, automationSettingsOpening);
}

function fillAutomationSettingsAfterPaint(dialog, name, opening) {
  const fill = () => {
    if (!dialog.open || activeAutomationSettingsName !== name || automationSettingsOpening !== opening) return;
    const automation = automationByName(name);
    const body = dialog.querySelector('.automation-settings-body');
    if (automation && body) body.innerHTML = automationSettingsHtml(automation);
  };
  // The frame callback runs before that frame's paint; the task it posts runs after it.
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(fill, 0));
  else setTimeout(fill, 0);
}

export function toggleAutomation(name, enabled) {
  return window.transport
    .patch('/api/automations/' + encodeURIComponent(name), { enabled: Boolean(enabled) })
    .then(
      () => deps.fetchAutomations(),
      (error) => {
        console.warn('Automation toggle failed:', error);
        deps.addLogEntry('Automation toggle failed: ' + invokeErrorText(error), 'event-engine');
        return deps.fetchAutomations();
      },
    );
}

function setAutomationFeedback(draftKey, fieldId, text) {
  automationSaveFeedback.set(draftKey, text);
  setText('feedback-' + fieldId, text);
}

function sameSettingValue(a, b) {
  if (a !== null && b !== null && typeof a === 'object' && typeof b === 'object') {
    return JSON.stringify(a) === JSON.stringify(b);
  }
  return a === b;
}

// Saves one setting. `inputEl` is the field, or a stand-in {id, type, value} for the upgrade editors.
export function updateAutomationSetting(automationName, key, inputEl) {
  const input = inputEl || {};
  const isElement = typeof input.checkValidity === 'function';
  if (isElement && !input.checkValidity()) {
    if (typeof input.reportValidity === 'function') input.reportValidity();
    return Promise.resolve();
  }
  let value;
  if (input.type === 'checkbox') value = Boolean(input.checked);
  else if (input.type === 'number') {
    const text = String(input.value === undefined ? '' : input.value).trim();
    const number = Number(text);
    if (text === '' || !Number.isFinite(number)) {
      if (isElement && typeof input.reportValidity === 'function') input.reportValidity();
      return Promise.resolve();
    }
    value = number;
  } else value = input.value;

  const name = String(automationName);
  const draftKey = automationDraftKey(name, key);
  const fieldId = input.id || settingFieldId(name, key);
  automationSettingsDraft.set(draftKey, value);
  syncAutomationSettingVisibility(name);
  const sequence = (automationSaveSequence.get(draftKey) || 0) + 1;
  automationSaveSequence.set(draftKey, sequence);
  setAutomationFeedback(draftKey, fieldId, 'Saving…');
  const newest = () => automationSaveSequence.get(draftKey) === sequence;

  const previous = automationSaveQueue.get(draftKey) || Promise.resolve();
  const save = previous
    .catch(() => undefined)
    .then(() => {
      if (!newest()) return undefined;
      return window.transport
        .patch('/api/automations/' + encodeURIComponent(name), { settings: { [key]: value } })
        .then((response) => (response && typeof response.json === 'function' ? response.json() : response))
        .then(
          (reply) => {
            if (!reply || reply.ok === false || reply.error) {
              return { failed: (reply && reply.error) || 'Setting update failed' };
            }
            return { failed: null };
          },
          (error) => ({ failed: invokeErrorText(error) }),
        )
        .then((outcome) => {
          if (!newest()) return undefined;
          if (outcome.failed !== null) {
            setAutomationFeedback(draftKey, fieldId, 'Save failed: ' + outcome.failed);
            deps.addLogEntry('Setting update failed: ' + outcome.failed, 'event-engine');
            return undefined;
          }
          const confirmed = automationSettingsDraft.has(draftKey) && sameSettingValue(automationSettingsDraft.get(draftKey), value);
          if (confirmed) {
            const entry = automationSettingEntry(name, key);
            if (entry) entry.value = value;
          }
          setAutomationFeedback(draftKey, fieldId, confirmed ? 'Saved' : 'Unsaved changes');
          return Promise.resolve(deps.fetchAutomations({ statusOnly: true })).then(() => {
            if (newest() && automationSettingsDraft.has(draftKey) && sameSettingValue(automationSettingsDraft.get(draftKey), value)) {
              automationSettingsDraft.delete(draftKey);
            }
          });
        });
    })
    .finally(() => {
      if (automationSaveQueue.get(draftKey) === save) automationSaveQueue.delete(draftKey);
    });
  automationSaveQueue.set(draftKey, save);
  return save;
}

export function rememberAutomationDraft(name, key, input) {
  const element = input || {};
  let value = element.value;
  if (element.type === 'number') {
    const text = String(value === undefined ? '' : value).trim();
    value = text === '' ? '' : Number(text);
  }
  const draftKey = automationDraftKey(name, key);
  automationSettingsDraft.set(draftKey, value);
  automationSaveFeedback.set(draftKey, 'Unsaved changes');
}

export function updateUpgradeSelection(name, key, input) {
  const box = input || {};
  const names = parseUpgradeList(automationSettingValue(name, key));
  const form = upgradeNormalForm(box.value);
  const kept = names.filter((upgrade) => upgradeNormalForm(upgrade) !== form);
  if (box.checked) kept.push(String(box.value));
  return deps.updateAutomationSetting(name, key, { id: settingFieldId(name, key), type: 'text', value: kept.join('\n') });
}

export function updateUpgradePriority(name, key, upgrade, input) {
  const current = automationSettingValue(name, key);
  const form = upgradeNormalForm(upgrade);
  const priorities = {};
  if (current && typeof current === 'object') {
    for (const [item, weight] of Object.entries(current)) {
      if (upgradeNormalForm(item) !== form) priorities[item] = weight;
    }
  }
  const weight = Number(input && input.value);
  if (!Number.isInteger(weight) || weight < 1 || weight > 10) return Promise.resolve();
  if (weight > 1) priorities[upgrade] = weight;
  return deps.updateAutomationSetting(name, key, { id: settingFieldId(name, key), type: 'json', value: priorities });
}

// The Settings page: the user settings drawn from their metadata into four cards and edited as a draft that
// "Save settings" sends whole, the device list with its scans and one-click selection, wireless pairing, the
// detector line, the data actions (game save export, backup, restore, duplicate clean-up) and the read-only
// view of the daily health summaries.
import {
  controlsOpen,
  deviceSubtitle,
  renderDeviceDiagnostics,
  setDeviceDiagnostics,
  setDeviceStatusSnapshot,
} from './controls.js';
import { engineRunning, engineStatusSnapshot } from './dashboard.js';
import {
  actionButtonId,
  confirmDialog,
  escapeAttr,
  escapeHtml,
  icon,
  invokeErrorText,
  safeId,
  setButtonBusy,
  setText,
  titleize,
  toggleMarkup,
} from './helpers.js';
import { addLogEntry } from './log.js';
import { invalidateGameProfile } from './profile.js';
import { resetScreenSurface, setScreenTouchStatus, startScreenStreamProbe, stopScreenStreamProbe } from './screen.js';
import {
  clearSetupDeviceResults,
  invalidateSetupChecks,
  observeSetupDeviceStatus,
  readDeviceStatus,
  setupContextKey,
} from './setup.js';
import {
  fetchAutomations,
  fetchClaims,
  fetchSettings,
  fetchStats,
  setSettingsSnapshot,
  settingsSnapshot,
  textOf,
} from './shell.js';

// The page functions this module calls through a seam, so a test can replace one (main.js's test road).
export const deps = {
  addLogEntry,
  fetchAutomations,
  fetchClaims,
  fetchSettings,
  fetchStats,
  invalidateGameProfile,
  observeSetupDeviceStatus,
  readDeviceStatus,
  renderAdbDiscovery,
  resetScreenSurface,
};

export const DEFAULT_GAME_PACKAGE = 'com.TechTreeGames.TheTower';

export const SETTINGS_META = {
  adb_device: {
    label: 'Device address or USB serial',
    type: 'text',
    hint: 'Leave blank to use a single connected device automatically.',
  },
  app_package: {
    label: 'Game package',
    type: 'text',
    hint: 'Android package to open and monitor. Usually com.TechTreeGames.TheTower.',
  },
  // Any number from 0.1 to 30 is a valid interval (config.yaml seeds it as written), so the field checks
  // the range only: a step of 0.1 would refuse a stored 0.25 and block every save.
  poll_interval: {
    label: 'Detection interval (seconds)',
    type: 'number',
    min: 0.1,
    max: 30,
    step: 'any',
    hint:
      'Time between routine gem, upgrade and claim checks. Shorter intervals use more resources. Capture, wave ' +
      'tracking and pending action confirmations use their own schedules.',
  },
  click_jitter_px: {
    label: 'Tap variation (pixels)',
    type: 'number',
    min: 0,
    max: 100,
    step: 1,
    hint: 'Small random offset applied to automation taps.',
  },
  log_level: { label: 'Log Level', type: 'text' },
  dry_run: {
    label: 'Preview game actions',
    type: 'checkbox',
    hint:
      'Preview mode logs intended game actions instead of sending them. Applies to automations and manual game ' +
      'controls.',
  },
  stream_max_size: {
    label: 'Maximum video size (pixels)',
    type: 'number',
    min: 0,
    max: 8192,
    step: 1,
    hint: 'Longest edge of the video. Set 0 for the device’s native resolution.',
  },
  stream_max_fps: {
    label: 'Frame rate limit (FPS)',
    type: 'number',
    min: 0,
    max: 240,
    step: 1,
    hint: 'Set 0 to follow the device’s display cadence.',
  },
  stream_bit_rate_mbps: {
    label: 'Video bitrate (Mbps)',
    type: 'number',
    min: 1,
    max: 256,
    step: 1,
    hint: 'Higher values preserve more detail. 64 Mbps is the default.',
  },
  detector_backend: {
    label: 'AI model detection',
    type: 'checkbox',
    on: 'model',
    off: 'legacy',
    hint:
      'An on-device neural network reads each screenshot once and helps read some battle controls, the static and ' +
      'moving gems, lobby and event navigation, and reward buttons. Some steps still check templates or text ' +
      'before acting. Workshop upgrades and wave reading keep their own detectors. Turn it off to use the legacy ' +
      'detectors everywhere. Applies on the next capture; no restart needed.',
  },
  detector_auto_report: {
    label: 'Report detection problems automatically',
    type: 'checkbox',
    hint:
      'If the AI model fails on this computer and Corvane switches to the legacy detectors, send a report with ' +
      'the error, the model timings, your CPU, memory and operating system, and the detector log lines. No ' +
      'screenshot, no contact details. At most one report a week per problem.',
  },
  health_daily_enabled: {
    label: 'Send daily health summaries',
    type: 'checkbox',
    hint:
      'Once a day, send counts that show how well Corvane works on this computer: model speed and failures, ' +
      'which automations got stuck, memory use, device type and app and game versions. No screenshots, logs, ' +
      'account names or file paths. Use Show what is sent below to see every field.',
  },
  game_graphics_backend: {
    label: 'Game renderer',
    type: 'select',
    options: [
      { value: 'auto', label: 'Android default (recommended)' },
      { value: 'gles', label: 'OpenGL ES 3.0' },
    ],
    hint:
      'Graphics API requested when Corvane launches The Tower, including App Watchdog recovery. Leave Android ' +
      'default unless troubleshooting. Applies on the next game launch; does not change viewer quality.',
  },
};

export const GLOBAL_SETTINGS_ORDER = [
  'detector_backend',
  'detector_auto_report',
  'health_daily_enabled',
  'dry_run',
  'adb_device',
  'app_package',
  'poll_interval',
  'click_jitter_px',
  'game_graphics_backend',
  'stream_max_size',
  'stream_max_fps',
  'stream_bit_rate_mbps',
];
const HIDDEN_GLOBAL_SETTINGS = new Set(['log_level']);
// Program state kept in the settings store, never a user setting.
const PROGRAM_SETTING_PREFIXES = ['automation.', 'engine.', 'onboarding.', 'updates.'];
const PROGRAM_STATE_SETTINGS = new Set(['health_running', 'health_install_id', 'detector_reports_sent']);
// Each shown key's card; every other key is an advanced one.
const SETTINGS_GROUP_KEYS = {
  device: ['adb_device'],
  detection: ['detector_backend', 'detector_auto_report', 'health_daily_enabled'],
  video: ['stream_max_size', 'stream_max_fps', 'stream_bit_rate_mbps'],
  behavior: ['dry_run'],
};
const SETTINGS_GROUPS = ['device', 'detection', 'video', 'behavior', 'advanced'];
const ADB_DISCOVERY_RENDER_MS = 250;
const SETTINGS_SAVE_HINT = 'Changes apply when you save.';
const ADB_TRANSPORT_LABELS = { usb: 'USB', tcp: 'Network', emulator: 'Emulator' };
const ADB_STATE_HINTS = {
  unauthorized: 'Unlock the phone and accept its USB debugging authorization prompt, then refresh.',
  offline: 'Check the cable or network connection, then refresh.',
  'no permissions': 'Check your Linux Android udev rules and reconnect the cable, then refresh.',
};
const ADB_NO_DEVICES_TEXT =
  'ADB reports no devices. If your phone is already connected with USB debugging enabled, try restarting the ADB ' +
  'server, then refresh. Otherwise, connect a data cable and enable USB debugging. You can also enter a network ' +
  'IP:port above.';

export let globalSettingsDraft = new Map(); // key → edited value that differs from the stored one
export let globalSettingsSaving = false; // a save, a device selection, a pairing or the setup completion writes settings
export function setGlobalSettingsSaving(value) {
  globalSettingsSaving = value;
}

export let deviceSelectionSaving = false; // a save that changes the device is under way
export function setDeviceSelectionSaving(value) {
  deviceSelectionSaving = value;
}

export let adbSelectingSerial = null;
export function setAdbSelectingSerial(value) {
  adbSelectingSerial = value;
}

// The last device discovery (the dashboard's session card reads it): a device-status reply, {ok: false,
// error} after a failed request, null before the first scan.
export let adbDiscoverySnapshot = null;
export function setAdbDiscoverySnapshot(value) {
  adbDiscoverySnapshot = value;
}

export let adbDiscoveryRunning = false;
export function setAdbDiscoveryRunning(value) {
  adbDiscoveryRunning = value;
}

let adbDiscoveryRescanDue = false;
let adbDiscoveryRenderTimer = null;
export let adbDiscoveryRenderedHtml = '';
export function setAdbDiscoveryRenderedHtml(value) {
  adbDiscoveryRenderedHtml = value;
}

function trimmedSetting(value) {
  return value === undefined || value === null ? '' : String(value).trim();
}

function isProgramSettingKey(key) {
  return PROGRAM_STATE_SETTINGS.has(key) || PROGRAM_SETTING_PREFIXES.some((prefix) => key.startsWith(prefix));
}

export function globalSettingSort(a, b) {
  const last = Number.MAX_SAFE_INTEGER;
  const left = GLOBAL_SETTINGS_ORDER.indexOf(a);
  const right = GLOBAL_SETTINGS_ORDER.indexOf(b);
  if (left >= 0 || right >= 0) return (left < 0 ? last : left) - (right < 0 ? last : right);
  return a.localeCompare(b);
}

export function visibleGlobalSettingKeys(settings) {
  const source = settings === undefined ? settingsSnapshot : settings;
  if (!source || typeof source !== 'object') return [];
  return Object.keys(source)
    .filter((key) => !isProgramSettingKey(key) && !HIDDEN_GLOBAL_SETTINGS.has(key))
    .sort(globalSettingSort);
}

// A key outside the table is shown by its name, as the kind of field its value asks for.
function settingMeta(key, value) {
  if (Object.prototype.hasOwnProperty.call(SETTINGS_META, key)) return SETTINGS_META[key];
  const type = typeof value === 'boolean' ? 'checkbox' : typeof value === 'number' ? 'number' : 'text';
  return { label: titleize(key), type };
}

function settingGroup(key) {
  for (const group of Object.keys(SETTINGS_GROUP_KEYS)) {
    if (SETTINGS_GROUP_KEYS[group].includes(key)) return group;
  }
  return 'advanced';
}

export function checkboxValue(meta, checked) {
  if (!meta || meta.on === undefined) return Boolean(checked);
  return checked ? meta.on : meta.off;
}

function checkboxChecked(meta, value) {
  if (meta.on !== undefined) return value !== meta.off;
  return Boolean(value);
}

function sameGlobalSettingValue(a, b) {
  return typeof a === typeof b && a === b;
}

function globalSettingValue(key) {
  if (globalSettingsDraft.has(key)) return globalSettingsDraft.get(key);
  return settingsSnapshot ? settingsSnapshot[key] : undefined;
}

function settingControlId(key) {
  return 'gs-' + safeId(key);
}

function adbDiscoveryBlock() {
  return (
    '<div class="adb-discovery"><div class="adb-discovery-head"><h3>Detected devices</h3>' +
    // Drawn idle: renderAdbDiscovery sets the scan state, so the field's markup never depends on it.
    '<button type="button" class="btn btn-subtle btn-sm" id="adb-discovery-refresh" data-action="refresh-adb-devices">' +
    icon('refresh') +
    '<span class="adb-discovery-refresh-label">Refresh devices</span></button></div>' +
    '<div id="adb-discovery-results" role="status" aria-live="polite"></div>' +
    '<p class="field-hint">Select connects immediately. A typed address applies with Save settings.</p></div>'
  );
}

function globalSettingField(key, value) {
  const meta = settingMeta(key, value);
  const id = settingControlId(key);
  const helpId = id + '-help';
  const hint = meta.hint ? '<div class="field-hint" id="' + escapeAttr(helpId) + '">' + escapeHtml(meta.hint) + '</div>' : '';
  const describedBy = meta.hint ? ' aria-describedby="' + escapeAttr(helpId) + '"' : '';
  const label = escapeHtml(meta.label);
  if (meta.type === 'select') {
    const options = (meta.options || [])
      .map(
        (option) =>
          '<option value="' +
          escapeAttr(option.value) +
          '"' +
          (option.value === value ? ' selected' : '') +
          '>' +
          escapeHtml(option.label) +
          '</option>'
      )
      .join('');
    return (
      '<div class="field"><label for="' +
      escapeAttr(id) +
      '">' +
      label +
      '</label><select id="' +
      escapeAttr(id) +
      '" data-key="' +
      escapeAttr(key) +
      '"' +
      describedBy +
      '>' +
      options +
      '</select>' +
      hint +
      '</div>'
    );
  }
  if (meta.type === 'checkbox') {
    // The switch carries no key: the hidden proxy stands for it, so the save reads the setting's own values.
    return (
      '<div class="field field-check"><div><span class="field-label">' +
      label +
      '</span>' +
      hint +
      '</div>' +
      toggleMarkup(id, checkboxChecked(meta, value), false, null, meta.label, meta.hint ? helpId : '') +
      '<input type="hidden" data-key="' +
      escapeAttr(key) +
      '" data-checkbox-proxy="' +
      escapeAttr(id) +
      '"></div>'
    );
  }
  const device = key === 'adb_device';
  const attrs = [
    'type="' + (meta.type === 'number' ? 'number' : 'text') + '"',
    'id="' + escapeAttr(id) + '"',
    'data-key="' + escapeAttr(key) + '"',
    'value="' + escapeAttr(value === null || value === undefined ? '' : value) + '"',
  ];
  if (meta.type === 'number' || key === 'app_package') attrs.push('required');
  for (const limit of ['min', 'max', 'step']) {
    if (meta[limit] !== undefined) attrs.push(limit + '="' + escapeAttr(meta[limit]) + '"');
  }
  if (device) {
    attrs.push(
      'data-action="adb-device-input"',
      'autocomplete="off"',
      'autocapitalize="off"',
      'spellcheck="false"',
      'placeholder="USB serial or 192.168.1.50:5555"'
    );
  }
  return (
    '<div class="field' +
    (device ? ' settings-device-field' : '') +
    '"><label for="' +
    escapeAttr(id) +
    '">' +
    label +
    '</label><input ' +
    attrs.join(' ') +
    describedBy +
    '>' +
    hint +
    (device ? adbDiscoveryBlock() : '') +
    '</div>'
  );
}

function settingsCard(className, title, subtitle, body, headerExtra) {
  return (
    '<section class="card ' +
    className +
    '"><div class="card-header"><div><h2 class="card-title">' +
    escapeHtml(title) +
    '</h2><p class="card-subtitle">' +
    escapeHtml(subtitle) +
    '</p></div>' +
    (headerExtra || '') +
    '</div><div class="card-body">' +
    body +
    '</div></section>'
  );
}

function settingsDisclosure(id, summary, note, body) {
  return (
    '<details class="settings-disclosure" id="' +
    id +
    '"><summary><span>' +
    escapeHtml(summary) +
    ' <small>' +
    escapeHtml(note) +
    '</small></span>' +
    icon('chevron') +
    '</summary>' +
    body +
    '</details>'
  );
}

function pairingField(id, label, help, extra) {
  return (
    '<div class="field"><label for="' +
    id +
    '">' +
    escapeHtml(label) +
    '</label><input ' +
    extra +
    ' id="' +
    id +
    '" required autocomplete="off" autocapitalize="off" spellcheck="false" aria-describedby="' +
    id +
    '-help"><div class="field-hint" id="' +
    id +
    '-help">' +
    escapeHtml(help) +
    '</div></div>'
  );
}

function pairingForm() {
  // The code field carries no data-key: it never enters the draft, and it is emptied after every attempt.
  return (
    '<form id="settings-pairing" data-action="pair-wireless-device" novalidate>' +
    '<p class="settings-pairing-hint">On your phone, open Developer options → Wireless debugging → Pair device with ' +
    'pairing code. The pairing port and connection port are different.</p>' +
    pairingField('pairing-address', 'Pairing address (IP:port)', 'Shown on the pairing-code screen.', 'type="text" placeholder="192.168.1.50:37123"') +
    pairingField(
      'pairing-device-address',
      'Connection address (IP:port)',
      'Shown on the main Wireless debugging screen.',
      'type="text" placeholder="192.168.1.50:39847"'
    ) +
    pairingField(
      'pairing-code',
      'Six-digit pairing code',
      'Use the current code displayed on your phone.',
      'type="password" inputmode="numeric" pattern="[0-9]{6}" maxlength="6"'
    ) +
    '<div class="settings-pairing-actions"><button type="submit" class="btn btn-primary" id="pair-wireless-btn">Pair and connect</button>' +
    '<div id="pairing-feedback" role="status" aria-live="polite"></div></div></form>'
  );
}

const SETTINGS_DATA_ROWS = [
  {
    icon: 'download',
    title: 'Export game save',
    text: 'Save the selected device’s game save as JSON (the game’s tool export) to a folder you choose.',
    label: 'Export save',
    action: 'export-game-save',
  },
  {
    icon: 'download',
    title: 'Back up Corvane',
    text: 'Export your claim history and app settings as a JSON backup.',
    label: 'Export backup',
    action: 'export-database',
  },
  {
    icon: 'upload',
    title: 'Restore Corvane backup',
    text: 'Replace current claim history and app settings.',
    label: 'Import backup',
    action: 'import-database',
    destructive: true,
  },
  {
    icon: 'trash',
    title: 'Remove duplicate Moving Gems',
    text: 'Keep the last detection in each cluster recorded less than three minutes apart.',
    label: 'Remove duplicates',
    action: 'cleanup-moving-gems',
  },
];

function dataActionRow(iconName, title, text, label, action, destructive) {
  return (
    '<div class="data-row"><span class="data-icon">' +
    icon(iconName) +
    '</span><div class="row-main"><div class="row-title">' +
    escapeHtml(title) +
    '</div><div class="row-subtitle">' +
    escapeHtml(text) +
    '</div></div><button type="button" class="btn' +
    (destructive ? ' btn-danger' : '') +
    '" id="' +
    escapeAttr(actionButtonId(action)) +
    '" data-action="' +
    escapeAttr(action) +
    '">' +
    escapeHtml(label) +
    '</button></div>'
  );
}

function dataRowMarkup(row) {
  return dataActionRow(row.icon, row.title, row.text, row.label, row.action, Boolean(row.destructive));
}

export function renderSettingsView() {
  const detection =
    '<div id="settings-detection-fields"></div>' +
    '<div class="settings-health-preview" id="settings-health-preview">' +
    '<button type="button" class="btn btn-subtle btn-sm" data-action="show-health-preview">Show what is sent</button>' +
    '<p class="field-hint">The daily health summaries stored on this computer, exactly as they would be sent.</p></div>';
  return (
    '<div class="scroll-area settings-view"><div class="page-head settings-page-head"><div>' +
    '<h1 class="page-title">Settings</h1><p class="page-subtitle">Connect a device and manage your preferences.</p></div>' +
    '<div class="settings-save"><div id="global-settings-feedback" role="status" aria-live="polite">' +
    SETTINGS_SAVE_HINT +
    '</div><button type="button" class="btn btn-primary" id="global-settings-save-btn" data-action="save-global-settings">' +
    icon('check') +
    '<span>Save settings</span></button></div></div>' +
    '<div id="global-settings" data-action="global-settings-draft">' +
    settingsCard(
      'settings-device-card',
      'Device connection',
      'Use a USB phone, a network device or an emulator.',
      '<div id="settings-device-fields"></div>' +
        settingsDisclosure('settings-wireless-pairing', 'Pair over Wi-Fi', 'Android wireless debugging', pairingForm())
    ) +
    settingsCard(
      'settings-detection-card',
      'Detection',
      'How Corvane reads the game screen.',
      detection,
      '<div id="settings-detection-status" role="status" aria-live="polite"></div>'
    ) +
    '<div class="settings-columns">' +
    settingsCard(
      'settings-video-card',
      'Viewer quality',
      'Changes apply when you stop and start the viewer.',
      '<div id="settings-video-fields"></div>'
    ) +
    settingsCard(
      'settings-behavior-card',
      'Game actions',
      'Preview actions or adjust advanced preferences.',
      '<div id="settings-behavior-fields"></div>' +
        settingsDisclosure(
          'settings-advanced',
          'Advanced',
          'Screen checks and game launch options',
          '<div id="settings-advanced-fields"></div>'
        )
    ) +
    '</div></div>' +
    settingsCard(
      'settings-data-card',
      'Saves & backups',
      'Keep a copy of your game save or Corvane data.',
      SETTINGS_DATA_ROWS.slice(0, 3).map(dataRowMarkup).join('') +
        settingsDisclosure('settings-maintenance', 'Maintenance', 'Clean up claim history', dataRowMarkup(SETTINGS_DATA_ROWS[3])) +
        '<div id="settings-data-feedback" class="settings-data-feedback" role="status" aria-live="polite"></div>'
    ) +
    '</div>'
  );
}

// Writes markup into an element only when it differs from what was last written there, so an unchanged
// redraw keeps the element's nodes (focus, caret, screen readers) as they are.
function writeMarkupOnce(element, markup) {
  if (!element || element.__writtenMarkup === markup) return false;
  element.innerHTML = markup;
  element.__writtenMarkup = markup;
  return true;
}

// Unchanged markup can still sit under a control whose live value was set apart from it (a selection put a
// serial into the device field, then failed): such a control shows its value again, unless it has the focus.
function syncFieldValues(container) {
  for (const field of container.querySelectorAll('input[data-key], select[data-key]')) {
    const key = field.getAttribute('data-key');
    const value = globalSettingValue(key);
    const proxyFor = field.getAttribute('data-checkbox-proxy');
    if (proxyFor !== null) {
      const checkbox = document.getElementById(proxyFor);
      const checked = checkboxChecked(settingMeta(key, value), value);
      if (checkbox && checkbox !== document.activeElement && checkbox.checked !== checked) checkbox.checked = checked;
      continue;
    }
    const text = value === null || value === undefined ? '' : String(value);
    if (field !== document.activeElement && field.value !== text && field.tagName === 'INPUT') field.value = text;
  }
}

export function renderGlobalSettings(settings) {
  if (settings !== undefined && settings !== null) setSettingsSnapshot(settings);
  const container = document.getElementById('global-settings');
  if (!container) return;
  const focused = document.activeElement;
  let focusId = '';
  let selection = null;
  if (focused && focused !== container && container.contains(focused) && focused.id) {
    focusId = focused.id;
    if (focused.tagName === 'INPUT' && (focused.type === 'text' || focused.type === 'password')) {
      selection = [focused.selectionStart, focused.selectionEnd];
    }
  }
  const keys = visibleGlobalSettingKeys();
  const grouped = {};
  for (const group of SETTINGS_GROUPS) grouped[group] = [];
  for (const key of keys) grouped[settingGroup(key)].push(key);
  for (const group of SETTINGS_GROUPS) {
    let markup = grouped[group].map((key) => globalSettingField(key, globalSettingValue(key))).join('');
    if (group === 'device' && !keys.length) markup = '<p class="field-hint" role="status">Waiting for settings…</p>';
    const element = document.getElementById('settings-' + group + '-fields');
    if (!writeMarkupOnce(element, markup) && element) syncFieldValues(element);
  }
  if (focusId) {
    const target = document.getElementById(focusId);
    if (target && document.activeElement !== target) target.focus({ preventScroll: true });
    if (target && selection && typeof target.setSelectionRange === 'function') {
      try {
        target.setSelectionRange(selection[0], selection[1]);
      } catch (error) {
        // An input that takes no selection keeps its caret where the browser put it.
      }
    }
  }
  deps.renderAdbDiscovery();
  renderDetectorStatus();
  syncSettingsSaveState();
}

function unsavedChangesText() {
  const count = globalSettingsDraft.size;
  if (!count) return SETTINGS_SAVE_HINT;
  return count + (count === 1 ? ' unsaved change' : ' unsaved changes');
}

export function syncSettingsSaveState(message) {
  const save = document.getElementById('global-settings-save-btn');
  if (save) save.disabled = globalSettingsSaving || visibleGlobalSettingKeys().length === 0;
  const pair = document.getElementById('pair-wireless-btn');
  if (pair) pair.disabled = globalSettingsSaving;
  setText('global-settings-feedback', message ? message : unsavedChangesText());
}

function keepSettingsFeedback() {
  const feedback = document.getElementById('global-settings-feedback');
  syncSettingsSaveState(feedback ? feedback.textContent : undefined);
}

function checkboxProxyKey(checkbox) {
  const container = document.getElementById('global-settings');
  if (!container || !checkbox.id) return null;
  for (const proxy of container.querySelectorAll('[data-checkbox-proxy]')) {
    if (proxy.getAttribute('data-checkbox-proxy') === checkbox.id) return proxy.getAttribute('data-key');
  }
  return null;
}

export function rememberGlobalDraft(event) {
  const target = event && event.target;
  if (!target || typeof target.getAttribute !== 'function') return;
  let key = target.getAttribute('data-key');
  if (!key && target.type === 'checkbox') key = checkboxProxyKey(target);
  if (!key) return;
  const stored = settingsSnapshot ? settingsSnapshot[key] : undefined;
  const meta = settingMeta(key, stored);
  let value;
  if (target.type === 'checkbox') value = checkboxValue(meta, target.checked);
  else if (target.type === 'number') value = String(target.value).trim() === '' ? '' : Number(target.value);
  else value = target.value;
  if (sameGlobalSettingValue(value, stored)) globalSettingsDraft.delete(key);
  else globalSettingsDraft.set(key, value);
  syncSettingsSaveState();
}

// The fields as the save sends them, or null after showing the first field that fails its constraints.
function collectGlobalSettings(container) {
  const settings = {};
  for (const field of container.querySelectorAll('input[data-key], select[data-key]')) {
    const key = field.getAttribute('data-key');
    const proxyFor = field.getAttribute('data-checkbox-proxy');
    if (proxyFor !== null) {
      const checkbox = document.getElementById(proxyFor);
      settings[key] = checkboxValue(settingMeta(key, settingsSnapshot[key]), Boolean(checkbox && checkbox.checked));
      continue;
    }
    const number = field.type === 'number';
    if ((number && String(field.value).trim() === '') || !field.checkValidity()) {
      const disclosure = field.closest('details');
      if (disclosure) disclosure.open = true;
      field.reportValidity();
      return null;
    }
    settings[key] = number ? Number(field.value) : field.value;
  }
  return settings;
}

export async function saveGlobalSettings() {
  const container = document.getElementById('global-settings');
  if (!container || globalSettingsSaving) return;
  const settings = collectGlobalSettings(container);
  if (!settings) return;
  globalSettingsSaving = true;
  syncSettingsSaveState('Saving…');
  let feedback;
  try {
    await persistGlobalSettings(settings);
    deps.addLogEntry('Global settings saved', 'event-engine');
    renderGlobalSettings(settingsSnapshot);
    feedback = globalSettingsDraft.size ? 'Saved; newer edits are unsaved.' : 'Settings saved.';
  } catch (error) {
    const text = invokeErrorText(error);
    feedback = 'Save failed: ' + text;
    deps.addLogEntry('Settings save failed: ' + text, 'event-engine');
  } finally {
    globalSettingsSaving = false;
    syncSettingsSaveState(feedback);
    deps.renderAdbDiscovery();
  }
}

async function persistGlobalSettings(settings) {
  const keys = Object.keys(settings);
  const namesDevice = keys.includes('adb_device');
  const deviceChanged = namesDevice && trimmedSetting(settings.adb_device) !== trimmedSetting(settingsSnapshot.adb_device);
  const merged = Object.assign({}, settingsSnapshot, settings);
  if (setupContextKey(merged) !== setupContextKey(settingsSnapshot)) invalidateSetupChecks();
  try {
    if (deviceChanged) {
      deps.invalidateGameProfile();
      deviceSelectionSaving = true;
      deps.resetScreenSurface();
      setDeviceStatusSnapshot(null);
      setDeviceDiagnostics('');
      clearSetupDeviceResults();
      setScreenTouchStatus('Switching device…');
      // The old device's stream ends before the new device is stored.
      await stopScreenStreamProbe();
    }
    const response = await window.transport.patch('/api/settings', { settings });
    const reply = await response.json();
    for (const key of keys) {
      if (globalSettingsDraft.has(key) && sameGlobalSettingValue(globalSettingsDraft.get(key), settings[key])) {
        globalSettingsDraft.delete(key);
      }
    }
    setSettingsSnapshot(reply && typeof reply === 'object' && !Array.isArray(reply) ? reply : merged);
    setText('device-subtitle', deviceSubtitle());
    renderDeviceDiagnostics();
    return settingsSnapshot;
  } finally {
    deviceSelectionSaving = false;
    if (namesDevice) refreshAdbDevices();
    if (deviceChanged && controlsOpen) startScreenStreamProbe();
  }
}

export async function refreshAdbDevices() {
  if (adbDiscoveryRunning) return;
  const storedDevice = trimmedSetting(settingsSnapshot && settingsSnapshot.adb_device);
  adbDiscoveryRunning = true;
  adbDiscoveryRescanDue = false;
  deps.renderAdbDiscovery();
  let reply;
  try {
    reply = await deps.readDeviceStatus();
  } catch (error) {
    reply = { ok: false, error: invokeErrorText(error) };
  }
  // A reply for a device setting that has changed meanwhile belongs to the old device.
  if (deviceSelectionSaving || trimmedSetting(settingsSnapshot && settingsSnapshot.adb_device) !== storedDevice) {
    adbDiscoveryRescanDue = true;
  } else {
    adbDiscoverySnapshot = reply;
    setDeviceStatusSnapshot(reply);
    deps.observeSetupDeviceStatus(reply);
  }
  adbDiscoveryRunning = false;
  deps.renderAdbDiscovery();
  if (adbDiscoveryRescanDue && !deviceSelectionSaving) refreshAdbDevices();
}

function adbModelName(model) {
  return String(model).replace(/_/g, ' ');
}

function adbDiscoveryHint(text) {
  return '<p class="field-hint">' + escapeHtml(text) + '</p>';
}

function adbDiscoveryDevices() {
  return adbDiscoverySnapshot && Array.isArray(adbDiscoverySnapshot.devices) ? adbDiscoverySnapshot.devices : [];
}

function adbDeviceRow(device, index, storedDevice) {
  const entry = device && typeof device === 'object' ? device : {};
  const serial = entry.serial === undefined || entry.serial === null ? '' : String(entry.serial);
  const transport = Object.prototype.hasOwnProperty.call(ADB_TRANSPORT_LABELS, entry.transport)
    ? ADB_TRANSPORT_LABELS[entry.transport]
    : 'ADB';
  const state = entry.state === 'device' ? 'Ready' : String(entry.state === undefined || entry.state === null ? '' : entry.state);
  const hint = Object.prototype.hasOwnProperty.call(ADB_STATE_HINTS, entry.state) ? ADB_STATE_HINTS[entry.state] : '';
  const selected = serial !== '' && serial === storedDevice;
  const label = adbSelectingSerial !== null && adbSelectingSerial === serial ? 'Selecting…' : selected ? 'Selected' : 'Select';
  return (
    '<div class="adb-device-row"><div class="row-main">' +
    (entry.model ? '<div class="row-title">' + escapeHtml(adbModelName(entry.model)) + '</div>' : '') +
    '<div class="adb-device-serial">' +
    escapeHtml(serial) +
    '</div><div class="row-subtitle">' +
    escapeHtml(transport + ' · ' + state) +
    '</div>' +
    (hint ? '<div class="field-hint">' + escapeHtml(hint) + '</div>' : '') +
    '</div><button type="button" class="btn btn-sm' +
    (selected ? ' btn-subtle' : '') +
    '" data-action="use-adb-device" data-index="' +
    index +
    '"' +
    (selected || globalSettingsSaving ? ' disabled' : '') +
    '>' +
    label +
    '</button></div>'
  );
}

function adbDiscoveryMarkup() {
  if (adbDiscoveryRunning) return adbDiscoveryHint('Scanning for ADB devices…');
  if (!adbDiscoverySnapshot) return adbDiscoveryHint('Refresh to detect USB, network, and emulator devices.');
  if (adbDiscoverySnapshot.ok === false) {
    return adbDiscoveryHint('Device scan failed: ' + (adbDiscoverySnapshot.error ? invokeErrorText(adbDiscoverySnapshot.error) : 'ADB unavailable'));
  }
  const devices = adbDiscoveryDevices();
  if (!devices.length) return adbDiscoveryHint(ADB_NO_DEVICES_TEXT);
  const storedDevice = trimmedSetting(settingsSnapshot && settingsSnapshot.adb_device);
  return devices.map((device, index) => adbDeviceRow(device, index, storedDevice)).join('');
}

function setAdbDiscoveryResults(region, markup) {
  if (markup === adbDiscoveryRenderedHtml && region.__writtenMarkup === markup) return;
  region.innerHTML = markup;
  region.__writtenMarkup = markup;
  adbDiscoveryRenderedHtml = markup;
}

export function renderAdbDiscovery() {
  const refresh = document.getElementById('adb-discovery-refresh');
  if (refresh) {
    refresh.disabled = adbDiscoveryRunning;
    const label = refresh.querySelector('.adb-discovery-refresh-label');
    const text = adbDiscoveryRunning ? 'Scanning…' : 'Refresh devices';
    if (label && label.textContent !== text) label.textContent = text;
  }
  const region = document.getElementById('adb-discovery-results');
  if (region) setAdbDiscoveryResults(region, adbDiscoveryMarkup());
}

// A burst of typing in the device field redraws the list once, after the last keystroke.
export function scheduleAdbDiscoveryRender() {
  if (adbDiscoveryRenderTimer !== null) clearTimeout(adbDiscoveryRenderTimer);
  adbDiscoveryRenderTimer = setTimeout(() => {
    adbDiscoveryRenderTimer = null;
    deps.renderAdbDiscovery();
  }, ADB_DISCOVERY_RENDER_MS);
}

export async function useAdbDevice(index) {
  if (globalSettingsSaving || adbDiscoveryRunning || !adbDiscoverySnapshot || adbDiscoverySnapshot.ok === false) return;
  const device = adbDiscoveryDevices()[index];
  const input = document.getElementById(settingControlId('adb_device'));
  if (!device || !input) return;
  const serial = device.serial === undefined || device.serial === null ? '' : String(device.serial);
  input.value = serial;
  globalSettingsDraft.set('adb_device', serial);
  globalSettingsSaving = true;
  adbSelectingSerial = serial;
  deps.renderAdbDiscovery();
  let feedback;
  try {
    await persistGlobalSettings({ adb_device: serial });
    renderGlobalSettings();
    feedback = 'Device selected: ' + (device.model ? adbModelName(device.model) : serial);
    deps.addLogEntry('Device selected: ' + serial, 'event-engine');
  } catch (error) {
    if (globalSettingsDraft.get('adb_device') === serial) globalSettingsDraft.delete('adb_device');
    renderGlobalSettings();
    feedback = 'Device selection failed: ' + invokeErrorText(error);
  } finally {
    adbSelectingSerial = null;
    globalSettingsSaving = false;
    deps.renderAdbDiscovery();
    syncSettingsSaveState(feedback);
  }
}

function detectorRetryMinutes(retryAtMs) {
  return Math.max(1, Math.ceil((Number(retryAtMs) - Date.now()) / 60000));
}

function detectorStatusMarkup() {
  const chosen = settingsSnapshot && settingsSnapshot.detector_backend === 'legacy' ? 'legacy' : 'model';
  let tone = 'pill-muted';
  let text = chosen === 'model' ? 'Starts with the engine' : 'Legacy detectors';
  let detail = '';
  const status = engineStatusSnapshot || {};
  const vision = engineRunning && status.vision && typeof status.vision === 'object' ? status.vision : null;
  if (vision) {
    if (vision.active === 'model') {
      tone = 'pill-violet';
      text = vision.version ? 'AI model v' + vision.version + ' active' : 'AI model active';
      const mean = Number(vision.mean_ms);
      if (vision.mean_ms !== null && vision.mean_ms !== undefined && Number.isFinite(mean) && mean !== 0) {
        text += ' · ' + Math.round(mean) + ' ms per frame';
      }
    } else if (vision.fallback) {
      tone = 'pill-warn';
      const retry = vision.retry_at_ms;
      text =
        retry !== null && retry !== undefined && Number.isFinite(Number(retry))
          ? 'Using legacy detectors · model retry in ' + detectorRetryMinutes(retry) + ' min'
          : 'Using legacy detectors';
    } else {
      text = 'Legacy detectors';
    }
    if (vision.fallback) {
      detail = [vision.fallback, vision.report]
        .filter((part) => part !== null && part !== undefined && part !== '')
        .map(String)
        .join(' · ');
    }
  }
  return (
    '<div class="detector-status"><span class="pill ' +
    tone +
    '"><span class="pill-dot"></span>' +
    escapeHtml(text) +
    '</span>' +
    (detail ? '<div class="detector-fallback">' + escapeHtml(detail) + '</div>' : '') +
    '</div>'
  );
}

export function renderDetectorStatus() {
  writeMarkupOnce(document.getElementById('settings-detection-status'), detectorStatusMarkup());
}

function pairingValue(id) {
  const input = document.getElementById(id);
  return input ? String(input.value).trim() : '';
}

export async function pairWirelessDevice() {
  const form = document.getElementById('settings-pairing');
  const button = document.getElementById('pair-wireless-btn');
  if (globalSettingsSaving || !form || !button || button.disabled) return;
  if (!form.checkValidity()) {
    form.reportValidity();
    return;
  }
  const body = {
    pairing_address: pairingValue('pairing-address'),
    device_address: pairingValue('pairing-device-address'),
    pairing_code: pairingValue('pairing-code'),
  };
  const draftDevice = globalSettingsDraft.has('adb_device') ? globalSettingsDraft.get('adb_device') : undefined;
  globalSettingsSaving = true;
  syncSettingsSaveState();
  deps.renderAdbDiscovery();
  button.disabled = true;
  setText('pairing-feedback', 'Pairing…');
  let feedback = '';
  try {
    const response = await window.transport.post('/api/adb/pair', body);
    const reply = (await response.json()) || {};
    if (reply.paired) {
      deps.invalidateGameProfile();
      const configured = reply.configured_device === undefined || reply.configured_device === null ? '' : String(reply.configured_device);
      if (configured !== trimmedSetting(settingsSnapshot.adb_device)) invalidateSetupChecks();
      setSettingsSnapshot(Object.assign({}, settingsSnapshot, { adb_device: configured }));
      if (globalSettingsDraft.has('adb_device') && globalSettingsDraft.get('adb_device') === draftDevice) {
        globalSettingsDraft.delete('adb_device');
      }
      renderGlobalSettings();
      feedback = reply.ok === true ? 'Paired and connected. Device address saved.' : invokeErrorText(reply.error);
      refreshAdbDevices();
    } else {
      feedback = reply.error ? invokeErrorText(reply.error) : 'Pairing failed. Generate a new code and try again.';
    }
  } catch (error) {
    feedback = 'Pairing failed: ' + invokeErrorText(error);
  } finally {
    const code = document.getElementById('pairing-code');
    if (code) code.value = '';
    body.pairing_code = '';
    button.disabled = false;
    globalSettingsSaving = false;
    setText('pairing-feedback', feedback);
    syncSettingsSaveState();
    deps.renderAdbDiscovery();
  }
}

function setSettingsDataFeedback(message, error) {
  const line = document.getElementById('settings-data-feedback');
  if (!line) return;
  line.textContent = message === null || message === undefined ? '' : String(message);
  line.classList.toggle('settings-feedback-error', Boolean(error));
}

// Runs one data action on its button: nothing while the button is disabled, the busy label while it runs,
// the idle label back at the end.
async function runSettingsDataAction(action, busyLabel, progress, body) {
  const row = SETTINGS_DATA_ROWS.find((entry) => entry.action === action);
  const button = document.getElementById(actionButtonId(action));
  if (!button || button.disabled) return;
  setButtonBusy(button, true, busyLabel);
  setSettingsDataFeedback(progress);
  try {
    await body();
  } finally {
    setButtonBusy(button, false, row.label);
  }
}

export function exportGameSave() {
  const failed = 'Couldn’t export the game save. Check the device connection and Activity Log.';
  return runSettingsDataAction('export-game-save', 'Exporting…', 'Exporting game save…', async () => {
    let reply;
    try {
      reply = (await window.transport.get('/api/game/save/export')) || {};
    } catch (error) {
      setSettingsDataFeedback(failed, true);
      deps.addLogEntry('Game save export failed: ' + invokeErrorText(error), 'event-engine');
      return;
    }
    if (reply.cancelled) {
      setSettingsDataFeedback('Export cancelled.');
    } else if (reply.ok) {
      setSettingsDataFeedback('Game save exported from ' + textOf(reply.device) + '.');
      deps.addLogEntry('Game save exported from ' + textOf(reply.device) + ': ' + textOf(reply.path), 'event-engine');
    } else {
      const error = reply.error ? invokeErrorText(reply.error) : failed;
      setSettingsDataFeedback(error, true);
      deps.addLogEntry('Game save export failed: ' + error, 'event-engine');
    }
  });
}

export async function cleanupMovingGems() {
  const button = document.getElementById(actionButtonId('cleanup-moving-gems'));
  if (!button || button.disabled) return;
  const confirmed = await confirmDialog({
    title: 'Remove duplicate Moving Gems?',
    message: 'Detections recorded less than three minutes apart are merged, keeping the last one in each cluster.',
    confirmLabel: 'Remove duplicates',
    danger: true,
  });
  if (!confirmed) return;
  const failed = 'Couldn’t clean up claim history. See Activity Log for details.';
  await runSettingsDataAction('cleanup-moving-gems', 'Cleaning…', 'Removing duplicate Moving Gems…', async () => {
    let reply;
    try {
      const response = await window.transport.post('/api/database/cleanup-moving-gems');
      reply = (await response.json()) || {};
    } catch (error) {
      setSettingsDataFeedback(failed, true);
      deps.addLogEntry('Moving gem cleanup failed: ' + invokeErrorText(error), 'event-engine');
      return;
    }
    if (!reply.ok) {
      setSettingsDataFeedback(failed, true);
      deps.addLogEntry('Cleanup failed: ' + invokeErrorText(reply.error), 'event-engine');
      return;
    }
    const deleted = Number(reply.deleted) || 0;
    setSettingsDataFeedback('Removed ' + deleted + (deleted === 1 ? ' duplicate detection.' : ' duplicate detections.'));
    deps.addLogEntry('Moving gem cleanup deleted ' + deleted + ' duplicates; kept ' + (Number(reply.kept) || 0), 'event-claim');
    await Promise.all([deps.fetchStats(), deps.fetchClaims({ replace: true }), deps.fetchAutomations()]);
  });
}

export function exportDatabase() {
  const failed = 'Couldn’t export the backup. See Activity Log for details.';
  return runSettingsDataAction('export-database', 'Exporting…', 'Exporting Corvane backup…', async () => {
    let reply;
    try {
      reply = (await window.transport.get('/api/database/export')) || {};
    } catch (error) {
      setSettingsDataFeedback(failed, true);
      deps.addLogEntry('Database export failed: ' + invokeErrorText(error), 'event-engine');
      return;
    }
    if (reply.cancelled) {
      setSettingsDataFeedback('Export cancelled.');
    } else if (reply.ok) {
      setSettingsDataFeedback('Corvane backup exported.');
      deps.addLogEntry('Database exported to ' + textOf(reply.filename || reply.path), 'event-claim');
    } else {
      setSettingsDataFeedback(failed, true);
      deps.addLogEntry('Export failed: ' + (reply.error ? invokeErrorText(reply.error) : 'unknown error'), 'event-engine');
    }
  });
}

export async function importDatabase() {
  const button = document.getElementById(actionButtonId('import-database'));
  if (!button || button.disabled) return;
  const confirmed = await confirmDialog({
    title: 'Restore a Corvane backup?',
    message: 'Import replaces your existing claim history and app settings with the backup file.',
    confirmLabel: 'Import backup',
    danger: true,
  });
  if (!confirmed) return;
  const failed = 'Couldn’t restore the backup. See Activity Log for details.';
  await runSettingsDataAction('import-database', 'Importing…', 'Importing Corvane backup…', async () => {
    let reply;
    try {
      const response = await window.transport.post('/api/database/import');
      reply = (await response.json()) || {};
    } catch (error) {
      setSettingsDataFeedback(failed, true);
      deps.addLogEntry('Database import failed: ' + invokeErrorText(error), 'event-engine');
      return;
    }
    if (reply.cancelled) {
      setSettingsDataFeedback('Import cancelled.');
    } else if (reply.ok) {
      setSettingsDataFeedback('Backup restored. Claim history and app settings have been updated.');
      deps.addLogEntry(
        'Database imported: ' + (Number(reply.claims_imported) || 0) + ' claims, ' + (Number(reply.settings_imported) || 0) + ' settings',
        'event-claim'
      );
      // The settings fetch redraws this page and invalidates the setup checks when the device changed.
      deps.fetchStats();
      deps.fetchClaims({ replace: true });
      deps.fetchSettings();
      deps.fetchAutomations();
    } else {
      setSettingsDataFeedback(failed, true);
      deps.addLogEntry('Import failed: ' + (reply.error ? invokeErrorText(reply.error) : 'unknown error'), 'event-engine');
    }
  });
}

function healthPreviewMarkup(reply) {
  const days = reply && Array.isArray(reply.days) ? reply.days : [];
  const state =
    reply && reply.enabled === false
      ? 'Sending is off. Nothing is uploaded.'
      : 'Uploading is not switched on in this version yet. Nothing has been sent.';
  const body = days.length
    ? days
        .map((day) => {
          const entry = day && typeof day === 'object' ? day : {};
          const summary = JSON.stringify(entry.summary === undefined ? null : entry.summary, null, 2);
          return '<h3>' + escapeHtml(textOf(entry.day) + (entry.sent === true ? ' · sent' : '')) + '</h3><pre>' + escapeHtml(summary) + '</pre>';
        })
        .join('')
    : '<p>No summaries yet. Counting starts when Corvane runs.</p>';
  return (
    '<div class="confirm-dialog-body"><h2 id="health-preview-title">Daily health summaries</h2><p class="health-preview-state">' +
    escapeHtml(state) +
    '</p><div id="health-preview-days">' +
    body +
    '</div></div><div class="confirm-dialog-actions">' +
    '<button type="button" class="btn btn-primary" data-health-preview="close">Close</button></div>'
  );
}

export async function showHealthPreview() {
  let reply;
  try {
    reply = await window.transport.get('/api/health/preview');
  } catch (error) {
    deps.addLogEntry('Health summary preview failed: ' + invokeErrorText(error), 'event-engine');
    return;
  }
  const opener = document.activeElement;
  const dialog = document.createElement('dialog');
  dialog.className = 'confirm-dialog health-preview-dialog';
  dialog.setAttribute('aria-labelledby', 'health-preview-title');
  dialog.innerHTML = healthPreviewMarkup(reply);
  let closed = false;
  const finish = () => {
    if (closed) return;
    closed = true;
    if (dialog.open) dialog.close();
    dialog.remove();
    if (opener && typeof opener.focus === 'function') opener.focus({ preventScroll: true });
  };
  dialog.addEventListener('click', (event) => {
    const close = event.target && event.target.closest ? event.target.closest('[data-health-preview="close"]') : null;
    if ((close && dialog.contains(close)) || event.target === dialog) {
      event.stopPropagation();
      finish();
    }
  });
  dialog.addEventListener('close', finish);
  document.body.appendChild(dialog);
  dialog.showModal();
  const close = dialog.querySelector('[data-health-preview="close"]');
  if (close) close.focus();
}

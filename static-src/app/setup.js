// The Setup page: four checks (the device, the game installed on it, its screen size, a frame in the viewer)
// run against the current device and game, results that count only under the device and package they were
// taken with, and the finish or postpone flags stored in the settings.
import { deviceStatusSnapshot, setDeviceStatusSnapshot } from './controls.js';
import { dataAttrs, escapeHtml, icon, invokeErrorText } from './helpers.js';
import { addLogEntry } from './log.js';
import {
  DEFAULT_GAME_PACKAGE,
  globalSettingsSaving,
  setGlobalSettingsSaving,
  syncSettingsSaveState,
} from './settings.js';
import {
  activeRoute,
  backendConnected,
  onboardingAutoRoutePending,
  renderActiveView,
  setOnboardingAutoRoutePending,
  setRoute,
  setSettingsSnapshot,
  settingsLoaded,
  settingsSnapshot,
} from './shell.js';
import { renderSupportDiagnostics } from './support.js';

// The page functions this module calls through a seam, so a test can replace one (main.js's test road).
export const deps = {
  addLogEntry,
  readDeviceStatus,
  renderActiveView,
  renderOnboardingIfActive,
  renderSupportDiagnostics,
  setRoute,
  setupSelectedDevice,
};

const SETUP_DEFAULT_NOTICE = 'Device or game changed. Run the checks again.';
const SETUP_STATE_WORDS = {
  done: 'Ready',
  failed: 'Needs attention',
  checking: 'Checking',
  current: 'Next step',
  todo: 'Not checked',
};

// The results of the last run; after an invalidation only `notice`.
export let setupCheckSnapshot = {};
export function setSetupCheckSnapshot(value) {
  setupCheckSnapshot = value;
}

let setupCheckGeneration = 0; // each run and each invalidation takes the next value
export let setupViewerRevision = 0; // bumped by every invalidation: evidence from before it is not recorded
export function setSetupViewerRevision(value) {
  setupViewerRevision = value;
}

export let setupViewerEvidence = null; // {contextKey, serial, width, height} of the viewer's first frame
export function setSetupViewerEvidence(value) {
  setupViewerEvidence = value;
}

let screenViewerTestPassed = false;
export let setupCompletionSaving = false;
let setupCompletionError = '';
export let onboardingRouted = false;

// The device and the game the checks speak of, as one text: results count only while it stays the same.
export function setupContextKey(settings) {
  const source = (settings === undefined ? settingsSnapshot : settings) || {};
  const device = source.adb_device === undefined || source.adb_device === null ? '' : String(source.adb_device).trim();
  const gamePackage = source.app_package ? String(source.app_package) : DEFAULT_GAME_PACKAGE;
  return JSON.stringify([device, gamePackage]);
}

function setupPackageName() {
  const stored = settingsSnapshot && settingsSnapshot.app_package;
  return stored ? String(stored) : DEFAULT_GAME_PACKAGE;
}

// The serial a device status speaks of, or null when it names none or belongs to another device setting.
export function setupSelectedDevice(status) {
  if (!status || typeof status !== 'object' || status.ok === false || status.connected !== true) return null;
  const stored = settingsSnapshot && settingsSnapshot.adb_device ? String(settingsSnapshot.adb_device).trim() : '';
  if (status.configured_device !== undefined && status.configured_device !== null) {
    if (String(status.configured_device).trim() !== stored) return null;
  }
  if (status.selected_device) return String(status.selected_device);
  if (stored) return stored;
  const connected = Array.isArray(status.connected_devices) ? status.connected_devices : [];
  return connected.length === 1 ? String(connected[0]) : null;
}

function isPositiveWhole(value) {
  return typeof value === 'number' && Number.isInteger(value) && value > 0;
}

function setupPackageFound(reply, packageName) {
  return Boolean(
    reply &&
      reply.ok === true &&
      Array.isArray(reply.matches) &&
      reply.matches.includes(packageName) &&
      (reply.configured_package === undefined || reply.configured_package === null || reply.configured_package === packageName)
  );
}

function setupReadiness() {
  const snapshot = setupCheckSnapshot || {};
  const checked = snapshot.contextKey !== undefined && snapshot.contextKey === setupContextKey();
  const serial = checked ? deps.setupSelectedDevice(snapshot.device) : null;
  const device = Boolean(serial) && (deviceStatusSnapshot === null || deps.setupSelectedDevice(deviceStatusSnapshot) === serial);
  const packageName = setupPackageName();
  const game = device && setupPackageFound(snapshot.package, packageName);
  const reply = snapshot.screen;
  const screen = Boolean(device && reply && reply.ok === true && isPositiveWhole(reply.width) && isPositiveWhole(reply.height));
  const viewer = Boolean(
    device && setupViewerEvidence && setupViewerEvidence.contextKey === setupContextKey() && setupViewerEvidence.serial === serial
  );
  return { checked, serial, device, packageName, game, screen, size: screen ? reply : null, viewer };
}

function setupBusy() {
  return Boolean(setupCheckSnapshot.running) || setupCompletionSaving;
}

function isOnboardingComplete() {
  if (setupBusy()) return false;
  const ready = setupReadiness();
  return ready.device && ready.game && ready.screen && ready.viewer;
}

function setupCheckState(ready, errors, key, eligible) {
  if (ready[key]) return 'done';
  if (setupCheckSnapshot.running && setupCheckSnapshot.phase === key) return 'checking';
  if (ready.checked && errors[key]) return 'failed';
  return eligible ? 'current' : 'todo';
}

function setupDeviceText(ready, errors) {
  const record = ready.checked ? setupCheckSnapshot.device : null;
  const stored = settingsSnapshot && settingsSnapshot.adb_device ? String(settingsSnapshot.adb_device).trim() : '';
  const state = record && typeof record === 'object' ? record.device_state : undefined;
  const devices = record && Array.isArray(record.devices) ? record.devices : [];
  if (state === 'unauthorized') return 'Unlock your phone and accept the USB debugging prompt, then run the checks again.';
  if (state === 'no permissions') return 'Allow Android USB access on this computer, reconnect the cable, then try again.';
  if (state === 'offline') return 'The device is offline. Check its cable or network connection, then try again.';
  if (!ready.device && record && !stored && devices.filter((entry) => entry && entry.state === 'device').length > 1) {
    return 'More than one device is connected. Choose the one you want in Settings.';
  }
  if (ready.checked && errors.device) {
    return setupNetworkAddress(stored)
      ? 'The network device is unavailable. Check its address and connection, then choose Connect device.'
      : 'Couldn’t check the device. Review its connection in Settings, then try again.';
  }
  return ready.device ? 'Connected to ' + ready.serial + '.' : 'Connect a USB phone or select a network device or emulator in Settings.';
}

function setupNetworkAddress(serial) {
  return /:\d+$/.test(serial);
}

function onboardingChecks() {
  const ready = setupReadiness();
  const errors = ready.checked && setupCheckSnapshot.errors ? setupCheckSnapshot.errors : {};
  const busy = setupBusy();
  const stored = settingsSnapshot && settingsSnapshot.adb_device ? String(settingsSnapshot.adb_device).trim() : '';
  const packageReply = setupCheckSnapshot.package;

  const deviceAction =
    setupNetworkAddress(stored) && ready.checked && !ready.device
      ? { label: 'Connect device', data: { action: 'run-onboarding-checks', reconnect: 'true' }, disabled: busy || !backendConnected }
      : { label: 'Choose device', data: { action: 'set-route', route: 'settings' } };
  let gameText = 'Check that the configured game is installed on your selected device.';
  if (ready.game) gameText = 'The configured game is installed on this device.';
  else if (errors.game) {
    gameText =
      packageReply && packageReply.ok === true
        ? 'Couldn’t find the configured game. Install it or review the game package in Settings.'
        : 'Couldn’t check the installed game. Review the device connection and try again.';
  }
  let screenText = 'Check the size of your device’s display.';
  if (ready.screen) screenText = ready.size.width + ' × ' + ready.size.height + ' pixels. Screen size is available.';
  else if (errors.screen) screenText = 'Couldn’t read the screen size. Check the device connection and try again.';

  return [
    { key: 'device', title: 'Device connection', state: setupCheckState(ready, errors, 'device', true), text: setupDeviceText(ready, errors), action: deviceAction },
    {
      key: 'game',
      title: 'Game installed',
      state: setupCheckState(ready, errors, 'game', ready.device),
      text: gameText,
      action: ready.game ? null : { label: 'Game settings', data: { action: 'open-setup-game-settings' } },
    },
    { key: 'screen', title: 'Screen size', state: setupCheckState(ready, errors, 'screen', ready.device), text: screenText, action: null },
    {
      key: 'viewer',
      title: 'Screen viewer',
      state: setupCheckState(ready, errors, 'viewer', ready.device),
      text: ready.viewer
        ? 'A frame from this device was displayed successfully.'
        : 'Open Controls and start the viewer. This check passes when a frame appears.',
      action: { label: 'Open Controls', data: { action: 'set-route', route: 'controls' }, disabled: !ready.device },
    },
  ];
}

function onboardingRow(check, number) {
  const badge = check.state === 'done' ? icon('check') : check.state === 'failed' ? icon('warn') : String(number);
  const action = check.action
    ? '<button type="button" class="btn btn-subtle btn-sm" id="setup-step-' +
      number +
      '-action" ' +
      dataAttrs(check.action.data) +
      (check.action.disabled ? ' disabled' : '') +
      '>' +
      escapeHtml(check.action.label) +
      '</button>'
    : '';
  return (
    '<li class="setup-row setup-row-' +
    check.state +
    '"><span class="check-icon ' +
    check.state +
    '" aria-hidden="true">' +
    badge +
    '</span><div class="row-main"><h2>' +
    escapeHtml(check.title) +
    '<span class="sr-only"> — ' +
    SETUP_STATE_WORDS[check.state] +
    '</span></h2><p>' +
    escapeHtml(check.text) +
    '</p></div>' +
    action +
    '</li>'
  );
}

function setupFeedbackText(checks) {
  if (setupCompletionSaving) return 'Saving setup…';
  if (setupCompletionError) return setupCompletionError;
  if (!backendConnected) return 'Corvane is disconnected. Reconnect to run checks or save your progress.';
  if (setupCheckSnapshot.running) return 'Checking your setup…';
  if (setupCheckSnapshot.notice) return setupCheckSnapshot.notice;
  if (isOnboardingComplete()) return 'Your setup is ready. Choose your automations when you’re ready to play.';
  if (checks.some((check) => check.state === 'failed')) return 'Review the checks that need attention, then try again.';
  if (checks.slice(0, 3).every((check) => check.state === 'done')) {
    return 'Device checks passed. Open Controls and start the viewer, then return here to finish.';
  }
  return 'Run the checks to confirm your device and game are ready.';
}

export function renderOnboardingView() {
  const checks = onboardingChecks();
  const done = checks.filter((check) => check.state === 'done').length;
  const complete = isOnboardingComplete();
  const running = Boolean(setupCheckSnapshot.running);
  const blocked = setupBusy() || !backendConnected;
  const disabled = (flag) => (flag ? ' disabled' : '');
  return (
    '<div class="scroll-area setup-view"><div class="page-head"><div><h1 class="page-title">Setup</h1>' +
    '<p class="page-subtitle">Check your device and viewer before starting.</p></div>' +
    '<span class="pill ' +
    (complete ? 'pill-ok' : 'pill-muted') +
    '" id="setup-progress">' +
    done +
    ' of 4 ready</span></div>' +
    '<section class="card setup-checklist" aria-label="Setup checklist"><ol>' +
    checks.map((check, index) => onboardingRow(check, index + 1)).join('') +
    '</ol></section>' +
    '<div class="setup-feedback" id="setup-feedback" role="status" aria-live="polite">' +
    escapeHtml(setupFeedbackText(checks)) +
    '</div>' +
    '<div class="setup-footer" id="setup-footer"><div class="setup-footer-group">' +
    '<button type="button" class="btn" id="setup-run-btn" data-action="run-onboarding-checks"' +
    disabled(blocked) +
    '>' +
    icon('refresh') +
    '<span>' +
    (running ? 'Checking…' : 'Run checks') +
    '</span></button>' +
    '<button type="button" class="btn btn-subtle" id="setup-settings-btn" data-action="set-route" data-route="settings">' +
    icon('gear') +
    '<span>Settings</span></button>' +
    '<button type="button" class="btn btn-subtle" id="setup-support-btn" data-action="set-route" data-route="support">' +
    icon('help') +
    '<span>Support</span></button></div><div class="setup-footer-group">' +
    '<button type="button" class="btn btn-subtle" id="setup-later-btn" data-action="complete-onboarding" data-skip="true"' +
    disabled(blocked) +
    '>Set up later</button>' +
    '<button type="button" class="btn btn-primary" id="setup-finish-btn" data-action="complete-onboarding" data-skip="false"' +
    disabled(blocked || !complete) +
    '>' +
    icon('check') +
    '<span>Finish setup</span></button></div></div>' +
    '<p class="setup-note" id="setup-note">Checks won’t launch the game or start automation. You can return to Setup anytime.</p>' +
    '</div>'
  );
}

export function renderOnboardingIfActive() {
  if (activeRoute !== 'onboarding') return;
  const before = document.querySelector('.setup-view');
  const scrollTop = before ? before.scrollTop : 0;
  const focused = document.activeElement;
  const focusId = before && focused && before.contains(focused) && focused.id ? focused.id : '';
  deps.renderActiveView();
  // A new view starts at the top: only a scrolled one is moved back (the move costs a layout).
  const after = document.querySelector('.setup-view');
  if (after && scrollTop) after.scrollTop = scrollTop;
  if (focusId) {
    const target = document.getElementById(focusId);
    if (target) target.focus({ preventScroll: true });
  }
}

export function postJson(path, body) {
  return window.transport.post(path, body).then((response) => response.json());
}

export function readDeviceStatus() {
  return postJson('/api/device-controls/device_status');
}

export async function runOnboardingChecks(options) {
  const reconnect = Boolean(options && options.reconnect);
  if (setupBusy() || globalSettingsSaving) return;
  if (!backendConnected) {
    setupCompletionError = 'Corvane is disconnected. Reconnect, then run the checks again.';
    deps.renderOnboardingIfActive();
    return;
  }
  const contextKey = setupContextKey();
  setupCheckGeneration += 1;
  const generation = setupCheckGeneration;
  const current = () => generation === setupCheckGeneration && contextKey === setupContextKey();
  const snapshot = { contextKey, running: true, phase: 'device', errors: {} };
  setupCheckSnapshot = snapshot;
  setupCompletionError = '';
  deps.renderOnboardingIfActive();
  const failWith = (key, text) => {
    if (!snapshot.errors[key]) snapshot.errors[key] = text;
  };
  const step = async (key, request) => {
    if (!current()) return null;
    snapshot.phase = key;
    deps.renderOnboardingIfActive();
    try {
      return await request();
    } catch (error) {
      if (current()) {
        const text = invokeErrorText(error);
        snapshot.errors[key] = text;
        deps.addLogEntry('Setup ' + key + ' check failed: ' + text, 'event-engine');
      }
      return null;
    }
  };
  try {
    if (reconnect) {
      const reply = await step('device', () => postJson('/api/device-controls/adb_reconnect'));
      if (!current()) return;
      if (reply && reply.ok === false) snapshot.errors.device = reply.error ? invokeErrorText(reply.error) : 'Device connection failed';
    }
    const first = await step('device', deps.readDeviceStatus);
    if (!current()) return;
    snapshot.device = first;
    setDeviceStatusSnapshot(first);
    snapshot.selectedDevice = deps.setupSelectedDevice(first);
    if (setupViewerEvidence && setupViewerEvidence.serial !== snapshot.selectedDevice) {
      setupViewerEvidence = null;
      screenViewerTestPassed = false;
    }
    if (!snapshot.selectedDevice) {
      failWith('device', (first && (first.error || first.message)) || 'Device unavailable');
      return;
    }
    // A failed reconnect followed by a good reading passes.
    delete snapshot.errors.device;

    const found = await step('game', () => postJson('/api/device-controls/find_package'));
    if (!current()) return;
    snapshot.package = found;
    if (!setupPackageFound(found, setupPackageName())) failWith('game', 'Configured game not found');

    const screen = await step('screen', () => window.transport.get('/api/screen/info'));
    if (!current()) return;
    snapshot.screen = screen;
    if (!setupReadiness().screen) failWith('screen', 'Screen size unavailable');

    const second = await step('device', deps.readDeviceStatus);
    if (!current()) return;
    if (deps.setupSelectedDevice(second) !== snapshot.selectedDevice) {
      invalidateSetupChecks('The device connection changed during the checks. Run them again.');
      setDeviceStatusSnapshot(second);
      return;
    }
    snapshot.device = second;
    setDeviceStatusSnapshot(second);
    snapshot.checkedAt = new Date().toISOString();
    deps.addLogEntry(Object.keys(snapshot.errors).length ? 'Setup checks need attention' : 'Setup checks completed', 'event-engine');
  } finally {
    if (current()) {
      snapshot.running = false;
      snapshot.phase = null;
      deps.renderOnboardingIfActive();
      deps.renderSupportDiagnostics();
    }
  }
}

export function invalidateSetupChecks(message) {
  setupCheckGeneration += 1;
  setupViewerRevision += 1;
  setupCheckSnapshot = { notice: message || SETUP_DEFAULT_NOTICE };
  setupViewerEvidence = null;
  screenViewerTestPassed = false;
  setupCompletionError = '';
  deps.renderOnboardingIfActive();
}

// A device change on the settings page clears what the checks read of the old device.
export function clearSetupDeviceResults() {
  delete setupCheckSnapshot.device;
  delete setupCheckSnapshot.selectedDevice;
  delete setupCheckSnapshot.screen;
}

export function observeSetupDeviceStatus(status) {
  const previous = setupCheckSnapshot.selectedDevice || (setupViewerEvidence && setupViewerEvidence.serial) || null;
  if (previous && deps.setupSelectedDevice(status) !== previous) invalidateSetupChecks('The device connection changed. Run the checks again.');
}

export async function completeOnboarding(skip) {
  const skipping = Boolean(skip);
  if (setupBusy() || globalSettingsSaving) return;
  if (!backendConnected || (!skipping && !isOnboardingComplete())) {
    setupCompletionError = !backendConnected
      ? 'Corvane is disconnected. Reconnect, then try again.'
      : 'Complete the checks and viewer test before finishing setup.';
    deps.renderOnboardingIfActive();
    return;
  }
  const contextKey = setupContextKey();
  setupCompletionSaving = true;
  setGlobalSettingsSaving(true);
  setupCompletionError = '';
  deps.renderOnboardingIfActive();
  syncSettingsSaveState();
  try {
    const settings = { 'onboarding.completed': !skipping, 'onboarding.skipped': skipping };
    const response = await window.transport.patch('/api/settings', { settings });
    const reply = await response.json();
    if (!reply || reply['onboarding.completed'] !== !skipping || reply['onboarding.skipped'] !== skipping) {
      throw new Error('Setup preferences were not saved.');
    }
    setSettingsSnapshot(reply);
    deps.addLogEntry(skipping ? 'Setup postponed' : 'Setup completed', 'event-engine');
    if (activeRoute === 'onboarding' && contextKey === setupContextKey()) deps.setRoute('dashboard');
  } catch (error) {
    setupCompletionError = 'Couldn’t save your setup progress. Try again.';
    deps.addLogEntry('Setup progress save failed: ' + invokeErrorText(error), 'event-engine');
  } finally {
    setupCompletionSaving = false;
    setGlobalSettingsSaving(false);
    syncSettingsSaveState();
    deps.renderOnboardingIfActive();
  }
}

export function openSetupGameSettings() {
  deps.setRoute('settings');
  const advanced = document.getElementById('settings-advanced');
  if (advanced) advanced.open = true;
  const field = document.getElementById('gs-app_package');
  if (field) field.focus();
}

// Opens the Setup page once on a first start: after the first settings fetch, from the dashboard, unless the
// setup was finished or postponed or the user has gone elsewhere already.
export function maybeShowOnboarding() {
  if (!settingsLoaded || !onboardingAutoRoutePending || onboardingRouted) return;
  setOnboardingAutoRoutePending(false);
  const settings = settingsSnapshot || {};
  if (settings['onboarding.completed'] === true || settings['onboarding.skipped'] === true) return;
  if (activeRoute !== 'dashboard') return;
  deps.setRoute('onboarding');
  onboardingRouted = true;
}

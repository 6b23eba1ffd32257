// The Controls page: the live picture with touch and the three navigation keys, the viewer opened and closed
// as the user comes and goes, the overlay's friendly notice, and the device controls with their diagnostics
// line. The first live picture of a session is recorded as evidence for the setup checks.
import { emptyState, escapeAttr, escapeHtml, icon, invokeErrorText, setText } from './helpers.js';
import { addLogEntry } from './log.js';
import {
  resetScreenSurface,
  screenNativeControlActive,
  screenStatusKind,
  screenStatusMessage,
  screenVideoSessionGeneration,
  setScreenTouchStatus,
  startScreenStreamProbe,
  stopScreenStreamProbe,
} from './screen.js';
import { deviceSelectionSaving } from './settings.js';
import {
  observeSetupDeviceStatus,
  readDeviceStatus,
  renderOnboardingIfActive,
  setSetupViewerEvidence,
  setupContextKey,
  setupSelectedDevice,
  setupViewerEvidence,
  setupViewerRevision,
} from './setup.js';
import { activeRoute, settingsSnapshot } from './shell.js';
import { renderSupportDiagnostics } from './support.js';
import { cancelScreenInteraction, sendScreenNativeKey } from './touch.js';
import { clearActiveScreenMedia, screenVideoFirstFrameRendered, showScreenOffline } from './video.js';

// The page functions this module calls through a seam, so a test can replace one (main.js's test road).
export const deps = {
  addLogEntry,
  observeSetupDeviceStatus,
  readDeviceStatus,
  renderOnboardingIfActive,
  renderSupportDiagnostics,
  resetScreenSurface,
  setupSelectedDevice,
  toggleControls,
};

// Whether the Screen page is open, and the device controls the back-end listed.
export let controlsOpen = false;
export function setControlsOpen(value) {
  controlsOpen = value;
}

export let deviceControlsSnapshot = [];
export function setDeviceControlsSnapshot(value) {
  deviceControlsSnapshot = value;
}

const DEVICE_CONTROL_ICONS = {
  adb_reconnect: 'refresh',
  launch_app: 'play',
  force_stop_app: 'stop',
  device_status: 'device',
  find_package: 'search',
};
const SCREEN_KEYS = [
  { label: 'Back', title: 'Back', icon: 'back', keycode: 'KEYCODE_BACK' },
  { label: 'Home', title: 'Home', icon: 'home', keycode: 'KEYCODE_HOME' },
  { label: 'Recent', title: 'Recent apps', icon: 'recents', keycode: 'KEYCODE_APP_SWITCH' },
];
const DEVICE_CONTROL_RESULT_MS = 2000;

export let controlsResumeOnReturn = false;
export function setControlsResumeOnReturn(value) {
  controlsResumeOnReturn = value;
}

export let screenInputBusy = false;
export let deviceStatusSnapshot = null;
export function setDeviceStatusSnapshot(value) {
  deviceStatusSnapshot = value;
}

export let deviceDiagnosticsSnapshot = {};

function toggleButtonContent(open) {
  return open ? icon('stop') + '<span>Stop viewer</span>' : icon('play') + '<span>Start viewer</span>';
}

function screenInputReady() {
  return controlsOpen && screenNativeControlActive;
}

export function renderControlsView() {
  const keys = SCREEN_KEYS.map(
    (key) =>
      `<button type="button" class="btn screen-action-btn" data-action="send-screen-key" data-keycode="${escapeAttr(key.keycode)}" title="${escapeAttr(key.title)}"${screenInputReady() ? '' : ' disabled'}>${icon(key.icon)}<span>${escapeHtml(key.label)}</span></button>`
  ).join('');
  const diagnostics = deviceDiagnosticsText();
  return (
    '<div class="scroll-area controls-screen"><div class="controls-layout">' +
    '<section class="viewer-card" aria-label="Device screen"><div class="viewer-stage"><div class="screen-viewer" id="screen-viewer">' +
    '<div class="screen-stream-frame" id="screen-stream-frame">' +
    '<canvas class="screen-media" id="screen-canvas"></canvas>' +
    '<div class="screen-touch-marker" id="screen-touch-marker" aria-hidden="true"></div>' +
    '<div class="screen-offline" id="screen-offline">' +
    icon('device') +
    '<div>Your device screen</div><div>Start the viewer to tap and swipe on your device.</div></div>' +
    '</div></div></div></section>' +
    '<aside class="controls-side" aria-label="Screen and device controls">' +
    '<div class="card controls-rail-card"><h2 class="controls-title">Controls</h2>' +
    `<button type="button" class="btn controls-stream-toggle ${controlsOpen ? 'btn-subtle' : 'btn-primary'}" id="screen-stream-toggle-btn" data-action="toggle-controls" aria-pressed="${controlsOpen ? 'true' : 'false'}">${toggleButtonContent(controlsOpen)}</button>` +
    `<div class="screen-input-hint" id="screen-input-hint"${controlsOpen && screenVideoFirstFrameRendered && screenNativeControlActive ? '' : ' hidden'}>Click to tap · Drag to swipe</div>` +
    `<div class="screen-touch-status screen-touch-status-${escapeAttr(screenStatusKind)}" id="screen-touch-status" role="status" aria-live="polite"${shouldShowScreenStatusOverlay() ? '' : ' hidden'}>${escapeHtml(screenControlNotice())}</div>` +
    `<div class="screen-touch-actions" role="group" aria-label="Android navigation">${keys}</div>` +
    '</div>' +
    '<div class="card controls-rail-card"><div class="controls-device-head"><h2>Device</h2>' +
    `<button type="button" class="btn btn-subtle btn-sm" data-action="fetch-device-controls" title="Refresh device controls" aria-label="Refresh device controls">${icon('refresh')}</button></div>` +
    `<div class="device-subtitle" id="device-subtitle">${escapeHtml(deviceSubtitle())}</div>` +
    '<div class="device-controls-grid" id="device-controls-grid"></div>' +
    `<div class="${deviceDiagnosticsClass()}" id="device-diagnostics" role="status" aria-live="polite"${diagnostics ? '' : ' hidden'}>${escapeHtml(diagnostics)}</div>` +
    '</div></aside></div></div>'
  );
}

export function toggleControls(forceOpen = undefined, options = {}) {
  const open = typeof forceOpen === 'boolean' ? forceOpen : !controlsOpen;
  if (open === controlsOpen) {
    syncScreenControls();
    return;
  }
  controlsResumeOnReturn = open ? false : Boolean(options && options.resumeOnReturn);
  controlsOpen = open;
  syncScreenControls();
  if (open) {
    deps.resetScreenSurface();
    setScreenTouchStatus('Starting scrcpy stream...');
    showScreenOffline(false);
    startScreenStreamProbe();
    deps.addLogEntry('Screen viewer opened', 'event-engine');
    return;
  }
  cancelScreenInteraction();
  stopScreenStreamProbe();
  deps.resetScreenSurface();
  clearActiveScreenMedia();
  showScreenOffline(true);
  setScreenTouchStatus('Viewer closed');
  deps.addLogEntry('Screen viewer closed', 'event-engine');
}

export function restartControlsStreamOnReturn() {
  if (!controlsResumeOnReturn || controlsOpen) return;
  controlsResumeOnReturn = false;
  setTimeout(() => {
    if (activeRoute === 'controls' && !controlsOpen) deps.toggleControls(true);
  }, 0);
}

function screenControlNotice() {
  if (screenStatusKind === 'error') return 'The viewer encountered a problem. Stop and start it again. Details are in Support.';
  if (screenStatusKind === 'unsupported') return 'Live view is unavailable. Check Support for connection details.';
  if (screenStatusKind === 'stopped') return 'The stream stopped. Stop and start the viewer to reconnect.';
  if (screenVideoFirstFrameRendered && !screenNativeControlActive) return 'Video is live. Waiting for touch controls…';
  return 'Connecting to your device…';
}

function shouldShowScreenStatusOverlay() {
  if (!controlsOpen || !screenStatusMessage || screenStatusKind === 'closed') return false;
  if (['error', 'unsupported', 'stopped'].includes(screenStatusKind)) return true;
  return !(screenVideoFirstFrameRendered && screenNativeControlActive);
}

export function syncScreenControls() {
  const toggle = document.getElementById('screen-stream-toggle-btn');
  if (toggle) {
    toggle.className = 'btn controls-stream-toggle ' + (controlsOpen ? 'btn-subtle' : 'btn-primary');
    toggle.setAttribute('aria-pressed', controlsOpen ? 'true' : 'false');
    const content = toggleButtonContent(controlsOpen);
    if (toggle.innerHTML !== content) toggle.innerHTML = content;
  }
  const hint = document.getElementById('screen-input-hint');
  if (hint) hint.hidden = !(controlsOpen && screenVideoFirstFrameRendered && screenNativeControlActive);
  document.querySelectorAll('.screen-touch-actions button').forEach((button) => {
    button.disabled = !screenInputReady();
  });
  const overlay = document.getElementById('screen-touch-status');
  if (overlay) {
    const notice = screenControlNotice();
    if (overlay.textContent !== notice) overlay.textContent = notice;
    overlay.hidden = !shouldShowScreenStatusOverlay();
    overlay.className = 'screen-touch-status screen-touch-status-' + screenStatusKind;
  }
}

export async function markScreenViewerTestPassed(status = {}) {
  if (!screenVideoFirstFrameRendered || deviceSelectionSaving) return;
  const contextKey = setupContextKey(settingsSnapshot);
  const revision = setupViewerRevision;
  const session = screenVideoSessionGeneration;
  let serial = String((settingsSnapshot && settingsSnapshot.adb_device) || '').trim();
  if (!serial) {
    try {
      serial = deps.setupSelectedDevice(await deps.readDeviceStatus()) || '';
    } catch (error) {
      deps.addLogEntry('Setup viewer device check failed: ' + invokeErrorText(error), 'event-engine');
      return;
    }
  }
  if (!serial) return;
  if (revision !== setupViewerRevision || session !== screenVideoSessionGeneration || contextKey !== setupContextKey(settingsSnapshot)) return;
  const passedBefore = Boolean(setupViewerEvidence && setupViewerEvidence.contextKey === contextKey && setupViewerEvidence.serial === serial);
  setSetupViewerEvidence({ contextKey, serial, width: status.videoWidth, height: status.videoHeight });
  if (!passedBefore) {
    deps.renderOnboardingIfActive();
    deps.renderSupportDiagnostics();
  }
}

function screenKeyLabel(keycode) {
  return String(keycode || '').replace(/^KEYCODE_/, '').replace(/_/g, ' ');
}

// Only the page's own three keys are sent, whatever an element's data attribute says.
export async function sendScreenKey(keycode) {
  if (!SCREEN_KEYS.some((key) => key.keycode === keycode)) return;
  if (screenInputBusy) return;
  screenInputBusy = true;
  const label = screenKeyLabel(keycode);
  const failureKind = () => (screenNativeControlActive ? 'streaming' : 'waiting');
  try {
    if (!screenNativeControlActive) {
      setScreenTouchStatus('scrcpy native control is not ready', 'waiting');
      return;
    }
    setScreenTouchStatus('Sending ' + label + ' key via scrcpy...', 'streaming');
    let reply;
    try {
      reply = await sendScreenNativeKey(keycode);
    } catch (error) {
      console.error('Key request failed:', error);
      deps.addLogEntry('scrcpy key request failed', 'event-engine');
      setScreenTouchStatus('scrcpy key request failed', failureKind());
      return;
    }
    if (reply && reply.ok) {
      const preview = reply.dry_run === true ? ' [preview]' : '';
      deps.addLogEntry(label + ' via scrcpy' + preview, 'event-claim');
      setScreenTouchStatus(label + ' key sent via scrcpy' + preview, 'streaming');
      return;
    }
    const message = (reply && reply.error) || 'scrcpy key event failed';
    deps.addLogEntry(message, 'event-engine');
    setScreenTouchStatus(message, failureKind());
  } finally {
    screenInputBusy = false;
  }
}

export async function fetchDeviceControls() {
  try {
    const controls = await window.transport.get('/api/device-controls');
    deviceControlsSnapshot = Array.isArray(controls) ? controls : [];
    renderDeviceControls(deviceControlsSnapshot);
    deps.renderSupportDiagnostics();
  } catch (error) {
    console.error('Failed to fetch device controls:', error);
  }
}

function deviceControlIcon(actionKey) {
  return Object.prototype.hasOwnProperty.call(DEVICE_CONTROL_ICONS, actionKey) ? DEVICE_CONTROL_ICONS[actionKey] : 'device';
}

function deviceControlContent(control) {
  const key = String(control.key === undefined || control.key === null ? '' : control.key);
  return icon(deviceControlIcon(key)) + '<span>' + escapeHtml(control.label || key) + '</span>';
}

export function renderDeviceControls(controls) {
  if (controls !== undefined) deviceControlsSnapshot = Array.isArray(controls) ? controls : [];
  setText('device-subtitle', deviceSubtitle());
  renderDeviceDiagnostics();
  const grid = document.getElementById('device-controls-grid');
  if (!grid) return;
  if (!deviceControlsSnapshot.length) {
    grid.innerHTML = emptyState('gear', 'No device controls');
    return;
  }
  grid.innerHTML = deviceControlsSnapshot
    .map((control) => {
      const key = String((control && control.key) || '');
      return `<button type="button" class="btn device-control-btn" id="device-control-${escapeAttr(key)}" data-action="execute-device-control" data-control="${escapeAttr(key)}" title="${escapeAttr((control && control.description) || '')}">${deviceControlContent(control || {})}</button>`;
    })
    .join('');
}

export function deviceSubtitle() {
  const settings = settingsSnapshot || {};
  const device = String(settings.adb_device || '').trim() || 'auto device';
  return device + ' · ' + (settings.app_package || 'package not set');
}

function deviceDiagnosticsText() {
  if (deviceDiagnosticsSnapshot && deviceDiagnosticsSnapshot.message) return deviceDiagnosticsSnapshot.message;
  if (deviceStatusSnapshot && deviceStatusSnapshot.message) return String(deviceStatusSnapshot.message);
  if (deviceStatusSnapshot && deviceStatusSnapshot.error) return String(deviceStatusSnapshot.error);
  return '';
}

function deviceDiagnosticsClass() {
  return 'notice device-diagnostics' + (deviceDiagnosticsSnapshot && deviceDiagnosticsSnapshot.kind === 'error' ? ' notice-error' : '');
}

export function setDeviceDiagnostics(message, kind = 'info') {
  deviceDiagnosticsSnapshot = message ? { message: String(message), kind } : {};
  renderDeviceDiagnostics();
}

export function renderDeviceDiagnostics() {
  const line = document.getElementById('device-diagnostics');
  if (!line) return;
  const text = deviceDiagnosticsText();
  line.hidden = !text;
  line.className = deviceDiagnosticsClass();
  line.textContent = text;
}

function deviceControlMessage(actionKey, reply) {
  if (actionKey === 'device_status') {
    const devices = Array.isArray(reply.connected_devices) && reply.connected_devices.length ? reply.connected_devices.join(', ') : 'none';
    return (reply.message || 'Connected') + '; devices: ' + devices;
  }
  if (actionKey === 'find_package' && Array.isArray(reply.matches)) {
    return reply.matches.length ? 'Packages: ' + reply.matches.join(', ') : (reply.message || '') + '; adjust App Package in settings';
  }
  return reply.message || 'Success';
}

export async function executeDeviceControl(actionKey) {
  const button = document.getElementById('device-control-' + actionKey);
  if (!button || button.disabled) return;
  const content = button.innerHTML;
  button.disabled = true;
  button.classList.add('device-control-btn-loading');
  button.innerHTML = icon(deviceControlIcon(actionKey)) + '<span>Working</span>';
  try {
    let reply;
    try {
      const response = await window.transport.post('/api/device-controls/' + encodeURIComponent(actionKey));
      reply = (await response.json()) || {};
    } catch (error) {
      console.error('Device control failed:', error);
      setDeviceDiagnostics('Device control failed: ' + actionKey, 'error');
      deps.addLogEntry('Device control failed: ' + actionKey, 'event-engine');
      button.innerHTML = content;
      return;
    }
    if (actionKey === 'device_status') {
      deviceStatusSnapshot = reply;
      deps.observeSetupDeviceStatus(reply);
    } else if (actionKey === 'adb_reconnect') {
      try {
        deviceStatusSnapshot = await deps.readDeviceStatus();
        deps.observeSetupDeviceStatus(deviceStatusSnapshot);
      } catch (error) {
        console.error('Device status read failed:', error);
      }
    }
    const ok = reply.ok === true && (actionKey !== 'device_status' || reply.connected === true);
    if (ok) {
      const message = deviceControlMessage(actionKey, reply);
      setDeviceDiagnostics(message, 'info');
      deps.addLogEntry(message, 'event-claim');
      button.classList.add('device-control-btn-success');
      button.innerHTML = icon('check') + '<span>Done</span>';
    } else {
      const message = reply.error || reply.message || 'Device control failed';
      setDeviceDiagnostics(message, 'error');
      deps.addLogEntry(message, 'event-engine');
      button.classList.add('device-control-btn-error');
      button.innerHTML = icon('warn') + '<span>Failed</span>';
    }
    deps.renderSupportDiagnostics();
    deps.renderOnboardingIfActive();
    setTimeout(() => {
      button.classList.remove('device-control-btn-success', 'device-control-btn-error');
      button.innerHTML = content;
    }, DEVICE_CONTROL_RESULT_MS);
  } finally {
    button.disabled = false;
    button.classList.remove('device-control-btn-loading');
  }
}

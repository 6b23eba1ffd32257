// The page shell: shared state, application information, the rail and routes, start-up, the fetchers and
// polls, the connection status and the header.
import { renderAutomationStatuses, renderAutomations, renderAutomationsView } from './automations.js';
import {
  controlsOpen,
  deviceControlsSnapshot,
  deviceSubtitle,
  fetchDeviceControls,
  renderControlsView,
  renderDeviceControls,
  restartControlsStreamOnReturn,
  setControlsResumeOnReturn,
  syncScreenControls,
  toggleControls,
} from './controls.js';
import {
  engineRunning,
  engineStarting,
  renderClaims,
  renderDashboardAutomationPreview,
  renderDashboardHeaderStatus,
  renderDashboardUpdateNotice,
  renderDashboardView,
  renderStats,
  setEngineStatus,
} from './dashboard.js';
import { activityTimestamp, claimActivityKey, handleEvent } from './events.js';
import { escapeAttr, escapeHtml, icon, setText } from './helpers.js';
import { addLogEntry, renderLogEntries, renderLogView } from './log.js';
import { fetchUpgradePaths, renderUpgradePaths, renderUpgradePathsView, upgradePathsLoading } from './paths.js';
import {
  fetchGameProfile,
  invalidateGameProfile,
  renderGameProfileSnapshot,
  renderGameProfileView,
  setGameProfileSignature,
  setMainMode as setProfileMainMode,
} from './profile.js';
import { refreshAdbDevices, renderGlobalSettings, renderSettingsView } from './settings.js';
import {
  invalidateSetupChecks,
  maybeShowOnboarding,
  renderOnboardingIfActive,
  renderOnboardingView,
  setupCheckSnapshot,
  setupContextKey,
  setupViewerEvidence,
} from './setup.js';
import {
  checkForUpdates,
  fetchUpdateStatus,
  isUpdateNoticeVisible,
  renderSupportDiagnostics,
  renderSupportUpdates,
  renderSupportView,
  updateStatusSnapshot,
} from './support.js';
import { setupScreenTouch } from './touch.js';

// The page functions this module calls through a seam, so a test can replace one (main.js's test road).
export const deps = {
  addLogEntry,
  checkForUpdates,
  connectEvents,
  fetchAppInfo,
  fetchAutomations,
  fetchClaims,
  fetchDeviceControls,
  fetchEngineStatus,
  fetchGameProfile,
  fetchSettings,
  fetchStats,
  fetchUpdateStatus,
  installRailTip,
  invalidateGameProfile,
  isUpdateNoticeVisible,
  renderActiveView,
  renderAppVersion,
  renderAutomationStatuses,
  renderAutomations,
  renderClaims,
  renderDashboardHeaderStatus,
  renderDashboardUpdateNotice,
  renderGameProfileSnapshot,
  renderHeaderUpdateNotice,
  renderOnboardingIfActive,
  renderRail,
  renderStats,
  renderSupportDiagnostics,
  renderSupportUpdates,
  renderUpgradePaths,
  restartControlsStreamOnReturn,
  setEngineStatus,
  toggleControls,
  updateHeaderStatus,
};

export const MAX_LOG_ENTRIES = 200;
export const MAX_CLAIMS_SHOWN = 10;
const ROUTE_STORAGE_KEY = 'corvane.activeRoute';
const DEFAULT_ROUTE = 'dashboard';

const ENGINE_STATUS_POLL_MS = 5000;
const STATS_POLL_MS = 10000;
const GAME_PROFILE_POLL_MS = 3000;
const FIRST_UPDATE_CHECK_MS = 1200;
const UPDATE_CHECK_INTERVAL_MS = 21600000;
const EVENTS_RECONNECT_MS = 3000;

export const AUTOMATION_SECTIONS = {
  automations: {
    label: 'Automations',
    icon: 'bolt',
    order: ['static_gem', 'moving_gem', 'app_watchdog', 'restart_run', 'nuke_fleet', 'demon_mode'],
    subtitle: 'Keep your game running and collect gems as you play.',
  },
  upgrades: {
    label: 'Upgrades',
    icon: 'gear',
    order: ['workshop_upgrades'],
    subtitle: 'Choose which Workshop upgrades to buy during a run.',
  },
  claims: {
    label: 'Claims',
    icon: 'gem',
    order: ['claim_daily_gems', 'claim_weekly_gems', 'claim_daily_missions', 'claim_event_medals', 'claim_guild_rewards'],
    subtitle: 'Collect available rewards and return to the game.',
  },
  quests: {
    label: 'Quests',
    icon: 'flag',
    order: ['farm_nuke', 'farm_demon_mode'],
    subtitle: 'Repeat short runs to complete card quests. Enabling one farming mode replaces the other.',
  },
};

const RAIL_GROUPS = [
  {
    heading: 'Main',
    items: [
      { route: 'dashboard', label: 'Dashboard', icon: 'dash' },
      { route: 'controls', label: 'Controls', icon: 'device' },
      { route: 'automations', label: 'Automations', icon: 'bolt', section: 'automations' },
      { route: 'upgrades', label: 'Upgrades', icon: 'gear', section: 'upgrades' },
      { route: 'claims', label: 'Claims', icon: 'gem', section: 'claims' },
      { route: 'quests', label: 'Quests', icon: 'flag', section: 'quests' },
    ],
  },
  {
    heading: 'Account',
    items: [
      { route: 'profile', label: 'Game Profile', icon: 'log' },
      { route: 'paths', label: 'Upgrade Paths', icon: 'trend' },
    ],
  },
  {
    heading: 'System',
    items: [
      { route: 'onboarding', label: 'Setup', icon: 'setup' },
      { route: 'settings', label: 'Settings', icon: 'gear' },
      { route: 'log', label: 'Activity Log', icon: 'log' },
      { route: 'support', label: 'Support', icon: 'help' },
    ],
  },
];

function readStoredRoute() {
  try {
    const stored = window.localStorage.getItem(ROUTE_STORAGE_KEY);
    return stored ? stored : DEFAULT_ROUTE;
  } catch (error) {
    return DEFAULT_ROUTE;
  }
}

function storeRoute(route) {
  try {
    window.localStorage.setItem(ROUTE_STORAGE_KEY, route);
  } catch (error) {
    // A locked-down web view keeps no route; the page works without it.
  }
}

export const appInfo = { version: '', display: '', raw: '', name: 'Corvane' };

export let backendConnected = false;
export function setBackendConnected(value) {
  backendConnected = value;
}

export let activeRoute = readStoredRoute();
export function setActiveRoute(value) {
  activeRoute = value;
}

export let appInitialized = false;
export let automationsSnapshot = [];
export function setAutomationsSnapshot(value) {
  automationsSnapshot = value;
}

export let statsSnapshot = null;
export function setStatsSnapshot(value) {
  statsSnapshot = value;
}

export let statsFetchState = 'loading';
export let claimsSnapshot = [];
export function setClaimsSnapshot(value) {
  claimsSnapshot = value;
}

export let claimsFetchState = 'loading';
export let settingsSnapshot = {};
export function setSettingsSnapshot(value) {
  settingsSnapshot = value;
}

export let settingsLoaded = false;
export let onboardingAutoRoutePending = true;
export function setOnboardingAutoRoutePending(value) {
  onboardingAutoRoutePending = value;
}

let automationFetchSequence = 0;
let eventConnection = null;
// The rail's last markup: the element's own serialisation never equals the text written (SVG, entities).
let renderedRailMarkup = '';

export function automationSectionEntries(section) {
  const list = Array.isArray(automationsSnapshot) ? automationsSnapshot : [];
  let members;
  let order;
  if (section === 'automations') {
    const claimed = new Set();
    for (const key of Object.keys(AUTOMATION_SECTIONS)) {
      if (key !== 'automations') AUTOMATION_SECTIONS[key].order.forEach((name) => claimed.add(name));
    }
    members = list.filter((entry) => entry && !claimed.has(entry.name));
    order = AUTOMATION_SECTIONS.automations.order;
  } else {
    const definition = AUTOMATION_SECTIONS[section];
    if (!definition) return [];
    order = definition.order;
    members = list.filter((entry) => entry && order.includes(entry.name));
  }
  const position = (entry) => {
    const index = order.indexOf(entry.name);
    return index < 0 ? order.length : index;
  };
  return members
    .map((entry, index) => ({ entry, index }))
    .sort((a, b) => position(a.entry) - position(b.entry) || a.index - b.index)
    .map((item) => item.entry);
}

export function brandMark(size) {
  const id = 'qz-mark-' + size;
  return (
    '<svg width="' +
    size +
    '" height="' +
    size +
    '" viewBox="0 0 26 26" fill="none" aria-hidden="true" focusable="false">' +
    '<defs><linearGradient id="' +
    id +
    '" x1="0" y1="0" x2="1" y2="1"><stop offset="0%" stop-color="#6b8cff"/>' +
    '<stop offset="100%" stop-color="#a78bfa"/></linearGradient></defs>' +
    '<rect x="3" y="3" width="20" height="20" rx="6" fill="url(#' +
    id +
    ')" opacity="0.18"/>' +
    '<rect x="3.5" y="3.5" width="19" height="19" rx="5.5" stroke="url(#' +
    id +
    ')"/>' +
    '<rect x="9" y="8" width="8" height="2.4" rx="1" fill="url(#' +
    id +
    ')"/>' +
    '<rect x="8" y="11.5" width="10" height="2.4" rx="1" fill="url(#' +
    id +
    ')" opacity="0.85"/>' +
    '<rect x="7" y="15" width="12" height="2.4" rx="1" fill="url(#' +
    id +
    ')" opacity="0.65"/></svg>'
  );
}

export function textOf(value) {
  return value === null || value === undefined ? '' : String(value);
}

export function applyAppInfo(info) {
  if (!info || typeof info !== 'object' || Array.isArray(info)) return;
  appInfo.version = info.version !== undefined && info.version !== null ? String(info.version) : appInfo.version || '';
  appInfo.display = textOf(info.display);
  appInfo.raw = textOf(info.raw);
  appInfo.name = info.name ? String(info.name) : appInfo.name || 'Corvane';
  if (updateStatusSnapshot && !updateStatusSnapshot.current_version && appInfo.version) {
    updateStatusSnapshot.current_version = appInfo.version;
  }
  deps.renderAppVersion();
}

function appVersionLabel() {
  if (appInfo.display) return appInfo.display;
  return appInfo.version ? 'v' + appInfo.version : '';
}

export function appVersionText(fallback) {
  return appInfo.version || (fallback === undefined ? '…' : fallback);
}

export function renderAppVersion() {
  setText('app-version', appVersionLabel() || '…');
  setText('rail-build', 'build ' + appVersionText() + ' · local');
  if (activeRoute === 'support') deps.renderSupportUpdates();
  deps.renderSupportDiagnostics();
}

// A rail entry carries no title: the window's own tooltip for a title opens under the pointer, over the next
// entry, and takes the click meant for it. The page draws the label beside the rail instead (showRailTip).
function railItem(item, badge) {
  const active = item.route === activeRoute;
  const label = escapeAttr(item.label);
  return (
    '<button type="button" class="rail-item' +
    (active ? ' active' : '') +
    '" aria-label="' +
    label +
    '" data-action="set-route" data-route="' +
    escapeAttr(item.route) +
    '"' +
    (active ? ' aria-current="page"' : '') +
    '><span class="rail-icon">' +
    icon(item.icon) +
    '</span><span class="rail-text">' +
    escapeHtml(item.label) +
    '</span>' +
    (badge ? '<span class="rail-badge">' + escapeHtml(badge) + '</span>' : '') +
    '</button>'
  );
}

function enabledCount(entries) {
  return entries.filter((entry) => entry && entry.enabled === true).length;
}

export function renderRail() {
  const rail = document.getElementById('rail');
  if (!rail) return;
  const parts = [];
  for (const group of RAIL_GROUPS) {
    parts.push('<div class="rail-section">' + escapeHtml(group.heading) + '</div>');
    for (const item of group.items) {
      const count = item.section ? automationSectionEntries(item.section).length : 0;
      parts.push(railItem(item, count));
    }
  }
  const automationsEnabled = enabledCount(automationSectionEntries('automations'));
  const questsEnabled = enabledCount(automationSectionEntries('quests'));
  const allEnabled = enabledCount(Array.isArray(automationsSnapshot) ? automationsSnapshot : []);
  parts.push(
    '<div class="rail-footer"><div class="rail-build" id="rail-build">' +
      escapeHtml('build ' + appVersionText() + ' · local') +
      '</div><div>' +
      automationsEnabled +
      (automationsEnabled === 1 ? ' automation enabled' : ' automations enabled') +
      '</div><div>' +
      questsEnabled +
      (questsEnabled === 1 ? ' quest enabled' : ' quests enabled') +
      '</div><div>' +
      allEnabled +
      ' automations enabled</div></div>'
  );
  const markup = parts.join('');
  if (markup === renderedRailMarkup && rail.firstChild) return;
  // New markup replaces the entries: the focused one's successor takes the focus, or a keyboard user on
  // the rail would be sent back to the page's start whenever a snapshot changes a badge.
  const focused = document.activeElement;
  const focusedRoute = rail.contains(focused) ? focused.dataset.route : null;
  rail.innerHTML = markup;
  renderedRailMarkup = markup;
  if (!focusedRoute) return;
  const successor = [...rail.querySelectorAll('.rail-item')].find((item) => item.dataset.route === focusedRoute);
  if (successor) successor.focus({ preventScroll: true });
}

// The rail's tooltip: the label of the entry under the pointer, in one element outside the rail (whose own
// scrolling would clip it), fixed beside the rail's right edge at the entry's height and never a target of
// the pointer, so a click always reaches the entry under it.
const RAIL_TIP_GAP_PX = 8;

function railTipElement() {
  let tip = document.getElementById('rail-tip');
  if (!tip) {
    tip = document.createElement('div');
    tip.id = 'rail-tip';
    tip.className = 'rail-tip';
    tip.setAttribute('role', 'tooltip');
    tip.hidden = true;
    document.body.appendChild(tip);
  }
  return tip;
}

function showRailTip(item) {
  const rail = document.getElementById('rail');
  if (!rail || !item) return;
  const tip = railTipElement();
  tip.textContent = item.getAttribute('aria-label') || '';
  tip.hidden = false;
  const railBox = rail.getBoundingClientRect();
  const itemBox = item.getBoundingClientRect();
  tip.style.left = Math.round(railBox.right + RAIL_TIP_GAP_PX) + 'px';
  tip.style.top = Math.round(itemBox.top + (itemBox.height - tip.offsetHeight) / 2) + 'px';
}

function hideRailTip() {
  const tip = document.getElementById('rail-tip');
  if (tip) tip.hidden = true;
}

export function installRailTip() {
  const rail = document.getElementById('rail');
  if (!rail) return;
  rail.addEventListener('mouseover', (event) => {
    const target = event.target && event.target.nodeType === 1 ? event.target : event.target && event.target.parentElement;
    const item = target && target.closest ? target.closest('.rail-item') : null;
    if (item) showRailTip(item);
    else hideRailTip();
  });
  rail.addEventListener('mouseleave', hideRailTip);
  rail.addEventListener('scroll', hideRailTip);
}

export function setRoute(route) {
  if (!route) return;
  onboardingAutoRoutePending = false;
  if (activeRoute === 'controls' && route !== 'controls') {
    if (controlsOpen) deps.toggleControls(false, { resumeOnReturn: true });
    else setControlsResumeOnReturn(false);
  }
  activeRoute = route;
  storeRoute(route);
  deps.renderRail();
  deps.renderActiveView();
  const root = document.getElementById('view-root');
  if (root) root.focus({ preventScroll: true });
}

export function renderActiveView() {
  const root = document.getElementById('view-root');
  if (!root) return;
  switch (activeRoute) {
    case 'profile':
      root.innerHTML = renderGameProfileView();
      setGameProfileSignature('');
      setProfileMainMode('');
      deps.renderGameProfileSnapshot();
      deps.fetchGameProfile();
      return;
    case 'paths':
      root.innerHTML = renderUpgradePathsView();
      deps.renderUpgradePaths();
      if (!upgradePathsLoading) fetchUpgradePaths();
      return;
    case 'controls':
      root.innerHTML = renderControlsView();
      setupScreenTouch();
      renderDeviceControls(deviceControlsSnapshot);
      syncScreenControls();
      deps.restartControlsStreamOnReturn();
      return;
    case 'automations':
    case 'upgrades':
    case 'claims':
    case 'quests':
      root.innerHTML = renderAutomationsView(activeRoute);
      deps.renderAutomations(automationsSnapshot);
      return;
    case 'settings':
      root.innerHTML = renderSettingsView();
      renderGlobalSettings(settingsSnapshot);
      refreshAdbDevices();
      return;
    case 'log':
      root.innerHTML = renderLogView();
      renderLogEntries();
      return;
    case 'support':
      root.innerHTML = renderSupportView();
      deps.renderSupportDiagnostics();
      deps.renderSupportUpdates();
      return;
    case 'onboarding':
      root.innerHTML = renderOnboardingView();
      return;
    default:
      // An unknown route shows the dashboard; the stored value stays until the user navigates.
      activeRoute = 'dashboard';
      root.innerHTML = renderDashboardView();
      deps.renderStats(statsSnapshot);
      renderDashboardAutomationPreview();
      deps.renderClaims(claimsSnapshot);
      deps.renderDashboardHeaderStatus();
      deps.renderDashboardUpdateNotice();
  }
}

export function fetchAppInfo() {
  return window.transport
    .get('/api/app-info')
    .then((info) => applyAppInfo(info))
    .catch((error) => console.warn('Failed to fetch app info:', error));
}

export function fetchEngineStatus() {
  return window.transport
    .get('/api/engine/status')
    .then((status) => {
      deps.setEngineStatus(Boolean(status && status.running), status);
      if (automationsSnapshot.length > 0) return deps.fetchAutomations({ statusOnly: true });
      return undefined;
    })
    .catch((error) => console.warn('Failed to fetch engine status:', error));
}

export function fetchAutomations(options) {
  const statusOnly = Boolean(options && options.statusOnly);
  automationFetchSequence += 1;
  const sequence = automationFetchSequence;
  return window.transport
    .get('/api/automations')
    .then((list) => {
      if (sequence !== automationFetchSequence) return;
      automationsSnapshot = Array.isArray(list) ? list : [];
      deps.renderRail();
      renderDashboardAutomationPreview();
      if (statusOnly) deps.renderAutomationStatuses();
      else deps.renderAutomations(automationsSnapshot);
      deps.renderSupportDiagnostics();
      deps.renderOnboardingIfActive();
    })
    .catch((error) => console.warn('Failed to fetch automations:', error));
}

export function fetchStats() {
  return window.transport
    .get('/api/stats')
    .then((stats) => {
      statsSnapshot = stats || {};
      statsFetchState = 'ready';
      deps.renderStats(statsSnapshot);
      renderDashboardAutomationPreview();
      deps.renderSupportDiagnostics();
    })
    .catch((error) => {
      console.warn('Failed to fetch stats:', error);
      statsFetchState = 'error';
      deps.renderStats();
    });
}

// Newest first by timestamp, later duplicates dropped, at most MAX_CLAIMS_SHOWN. With `replace` the reply
// alone is the new snapshot: after a restore or a clean-up, claims missing from the reply are gone.
export function mergeClaims(reply, current, replace) {
  const incoming = Array.isArray(reply) ? reply : [];
  const combined = replace ? incoming.slice() : incoming.concat(Array.isArray(current) ? current : []);
  const sorted = combined
    .map((claim, index) => ({ claim, index, time: activityTimestamp(claim && claim.timestamp) }))
    .sort((a, b) => b.time - a.time || a.index - b.index)
    .map((item) => item.claim);
  const seen = new Set();
  const kept = [];
  for (const claim of sorted) {
    const key = claimActivityKey(claim);
    if (seen.has(key)) continue;
    seen.add(key);
    kept.push(claim);
    if (kept.length >= MAX_CLAIMS_SHOWN) break;
  }
  return kept;
}

export function fetchClaims(options) {
  const replace = Boolean(options && options.replace);
  return window.transport
    .get('/api/stats/claims?limit=' + MAX_CLAIMS_SHOWN)
    .then((reply) => {
      claimsSnapshot = mergeClaims(reply, claimsSnapshot, replace);
      claimsFetchState = 'ready';
      deps.renderClaims(claimsSnapshot);
    })
    .catch((error) => {
      console.warn('Failed to fetch claims:', error);
      claimsFetchState = 'error';
      deps.renderClaims();
    });
}

export function deviceSetting(settings) {
  const value = settings && settings.adb_device;
  return value === undefined || value === null ? '' : String(value);
}

export function fetchSettings() {
  return window.transport
    .get('/api/settings')
    .then((reply) => {
      const next = reply || {};
      if (deviceSetting(next) !== deviceSetting(settingsSnapshot)) deps.invalidateGameProfile();
      const setupRan = setupCheckSnapshot && Object.keys(setupCheckSnapshot).length > 0;
      if (setupContextKey(next) !== setupContextKey(settingsSnapshot) && (settingsLoaded || setupRan || setupViewerEvidence)) {
        invalidateSetupChecks();
      }
      settingsSnapshot = next;
      settingsLoaded = true;
      setText('device-subtitle', deviceSubtitle());
      renderGlobalSettings(settingsSnapshot);
      deps.renderSupportDiagnostics();
      maybeShowOnboarding();
      deps.renderOnboardingIfActive();
    })
    .catch((error) => console.warn('Failed to fetch settings:', error));
}

function setConnectionStatus(connected) {
  backendConnected = Boolean(connected);
  deps.updateHeaderStatus();
  deps.renderDashboardHeaderStatus();
  deps.renderSupportDiagnostics();
}

export function updateHeaderStatus() {
  const engineBadge = document.getElementById('engine-badge');
  if (engineBadge) {
    if (engineStarting) engineBadge.className = 'pill pill-warn';
    else if (engineRunning) engineBadge.className = 'pill pill-ok';
    else engineBadge.className = 'pill pill-muted';
  }
  setText('engine-badge-text', engineStarting ? 'Starting' : engineRunning ? 'Running' : 'Stopped');

  const indicator = document.getElementById('ws-indicator');
  if (indicator) indicator.className = backendConnected ? 'pill pill-ok' : 'pill pill-danger';
  const dot = document.getElementById('ws-dot');
  if (dot) dot.classList.toggle('connected', backendConnected);
  setText('ws-label', backendConnected ? 'Connected' : 'Offline');

  deps.renderHeaderUpdateNotice();

  const button = document.getElementById('engine-toggle-btn');
  if (button) {
    const stopping = engineRunning || engineStarting;
    const label = stopping ? 'Stop automation' : 'Start automation';
    button.className = stopping ? 'btn btn-danger' : 'btn btn-primary';
    button.innerHTML = icon(stopping ? 'stop' : 'play') + ' ' + escapeHtml(label);
    button.setAttribute('aria-label', label);
    button.removeAttribute('title');
    button.disabled = false;
  }
}

export function renderHeaderUpdateNotice() {
  const button = document.getElementById('update-header-btn');
  if (!button) return;
  if (deps.isUpdateNoticeVisible()) {
    button.hidden = false;
    button.style.display = '';
    button.removeAttribute('aria-hidden');
    button.tabIndex = 0;
    const latest = updateStatusSnapshot ? updateStatusSnapshot.latest_version : '';
    button.innerHTML = icon('download') + ' Update ' + escapeHtml(latest);
  } else {
    button.hidden = true;
    button.style.display = 'none';
    button.setAttribute('aria-hidden', 'true');
    button.tabIndex = -1;
    button.innerHTML = '';
  }
}

export function connectEvents() {
  eventConnection = window.transport.connectEvents({
    onOpen: () => {
      setConnectionStatus(true);
      deps.addLogEntry('Connected to backend', 'event-engine');
    },
    onClose: () => {
      setConnectionStatus(false);
      // Under the shell the listener never drops once registered; only the socket road reconnects.
      if (!window.transport.IS_SHELL) {
        deps.addLogEntry('Disconnected from backend; reconnecting in 3s', 'event-engine');
        setTimeout(deps.connectEvents, EVENTS_RECONNECT_MS);
      }
    },
    onError: () => setConnectionStatus(false),
    onMessage: (payload) => handleEvent(payload),
  });
  return eventConnection;
}

export function initCorvaneApp() {
  if (appInitialized) return;
  appInitialized = true;
  const mark = document.getElementById('brand-mark');
  if (mark) mark.innerHTML = brandMark(22);
  deps.renderAppVersion();
  deps.renderRail();
  deps.installRailTip();
  deps.renderActiveView();
  deps.updateHeaderStatus();
  deps.connectEvents();
  deps.fetchAppInfo();
  deps.fetchEngineStatus();
  deps.fetchAutomations();
  deps.fetchStats();
  deps.fetchClaims();
  deps.fetchSettings();
  deps.fetchDeviceControls();
  deps.fetchUpdateStatus();
  setTimeout(() => deps.checkForUpdates({ silent: true }), FIRST_UPDATE_CHECK_MS);
  setInterval(() => deps.fetchEngineStatus(), ENGINE_STATUS_POLL_MS);
  setInterval(() => deps.fetchStats(), STATS_POLL_MS);
  setInterval(() => {
    if (activeRoute === 'profile') deps.fetchGameProfile();
  }, GAME_PROFILE_POLL_MS);
  setInterval(() => deps.checkForUpdates({ silent: true }), UPDATE_CHECK_INTERVAL_MS);
}

// The page shell: shared state, application information, the rail and routes, start-up, the fetchers and
// polls, the connection status and the header.

const MAX_LOG_ENTRIES = 200;
const MAX_CLAIMS_SHOWN = 10;
const ROUTE_STORAGE_KEY = 'corvane.activeRoute';
const DEFAULT_ROUTE = 'dashboard';

const ENGINE_STATUS_POLL_MS = 5000;
const STATS_POLL_MS = 10000;
const GAME_PROFILE_POLL_MS = 3000;
const FIRST_UPDATE_CHECK_MS = 1200;
const UPDATE_CHECK_INTERVAL_MS = 21600000;
const EVENTS_RECONNECT_MS = 3000;

const AUTOMATION_SECTIONS = {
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

const appInfo = { version: '', display: '', raw: '', name: 'Corvane' };

let engineRunning = false;
let engineStarting = false;
let engineStatusSnapshot = { running: false, uptime_seconds: 0, tick_count: 0, last_tick_ms: 0 };
let backendConnected = false;
let activeRoute = readStoredRoute();
let appInitialized = false;
let automationsSnapshot = [];
let statsSnapshot = null;
let statsFetchState = 'loading';
let claimsSnapshot = [];
let claimsFetchState = 'loading';
let settingsSnapshot = {};
let settingsLoaded = false;
let deviceControlsSnapshot = [];
let updateStatusSnapshot = { ok: true, state: 'unknown', current_version: '' };
// The Support page's report form (its stages: editing, preparing, reviewing a draft, sending or saving, sent) and
// the diagnostics copy; both live for the page's lifetime.
function supportReportStart() {
  return {
    description: '',
    email: '',
    contact: false,
    screenshot: false,
    health: true,
    draft: null,
    busy: false,
    feedback: '',
    error: false,
    receipt: null,
  };
}
let supportReport = supportReportStart();
let supportCopyBusy = false;
let supportCopyFeedback = '';
let supportCopyError = false;
let dashboardActivityFilter = 'all';
let logEntries = [];
let logEntrySequence = 0;
let controlsOpen = false;
let onboardingAutoRoutePending = true;
let automationFetchSequence = 0;
let eventConnection = null;
// The rail's last markup: the element's own serialisation never equals the text written (SVG, entities).
let renderedRailMarkup = '';

function automationSectionEntries(section) {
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

function brandMark(size) {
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

function textOf(value) {
  return value === null || value === undefined ? '' : String(value);
}

function applyAppInfo(info) {
  if (!info || typeof info !== 'object' || Array.isArray(info)) return;
  appInfo.version = info.version !== undefined && info.version !== null ? String(info.version) : appInfo.version || '';
  appInfo.display = textOf(info.display);
  appInfo.raw = textOf(info.raw);
  appInfo.name = info.name ? String(info.name) : appInfo.name || 'Corvane';
  if (updateStatusSnapshot && !updateStatusSnapshot.current_version && appInfo.version) {
    updateStatusSnapshot.current_version = appInfo.version;
  }
  renderAppVersion();
}

function appVersionLabel() {
  if (appInfo.display) return appInfo.display;
  return appInfo.version ? 'v' + appInfo.version : '';
}

function appVersionText(fallback) {
  return appInfo.version || (fallback === undefined ? '…' : fallback);
}

function renderAppVersion() {
  setText('app-version', appVersionLabel() || '…');
  setText('rail-build', 'build ' + appVersionText() + ' · local');
  if (activeRoute === 'support') renderSupportUpdates();
  renderSupportDiagnostics();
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

function renderRail() {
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
  rail.innerHTML = markup;
  renderedRailMarkup = markup;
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

function installRailTip() {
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

function setRoute(route) {
  if (!route) return;
  onboardingAutoRoutePending = false;
  if (activeRoute === 'controls' && route !== 'controls') {
    if (controlsOpen) toggleControls(false, { resumeOnReturn: true });
    else controlsResumeOnReturn = false;
  }
  activeRoute = route;
  storeRoute(route);
  renderRail();
  renderActiveView();
  const root = document.getElementById('view-root');
  if (root) root.focus({ preventScroll: true });
}

function renderActiveView() {
  const root = document.getElementById('view-root');
  if (!root) return;
  switch (activeRoute) {
    case 'profile':
      root.innerHTML = renderGameProfileView();
      gameProfileSignature = '';
      gpMainMode = '';
      renderGameProfileSnapshot();
      fetchGameProfile();
      return;
    case 'paths':
      root.innerHTML = renderUpgradePathsView();
      renderUpgradePaths();
      if (!upgradePathsLoading) fetchUpgradePaths();
      return;
    case 'controls':
      root.innerHTML = renderControlsView();
      setupScreenTouch();
      renderDeviceControls(deviceControlsSnapshot);
      syncScreenControls();
      restartControlsStreamOnReturn();
      return;
    case 'automations':
    case 'upgrades':
    case 'claims':
    case 'quests':
      root.innerHTML = renderAutomationsView(activeRoute);
      renderAutomations(automationsSnapshot);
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
      renderSupportDiagnostics();
      renderSupportUpdates();
      return;
    case 'onboarding':
      root.innerHTML = renderOnboardingView();
      return;
    default:
      // An unknown route shows the dashboard; the stored value stays until the user navigates.
      activeRoute = 'dashboard';
      root.innerHTML = renderDashboardView();
      renderStats(statsSnapshot);
      renderDashboardAutomationPreview();
      renderClaims(claimsSnapshot);
      renderDashboardHeaderStatus();
      renderDashboardUpdateNotice();
  }
}

function fetchAppInfo() {
  return window.transport
    .get('/api/app-info')
    .then((info) => applyAppInfo(info))
    .catch((error) => console.warn('Failed to fetch app info:', error));
}

function fetchEngineStatus() {
  return window.transport
    .get('/api/engine/status')
    .then((status) => {
      setEngineStatus(Boolean(status && status.running), status);
      if (automationsSnapshot.length > 0) return fetchAutomations({ statusOnly: true });
      return undefined;
    })
    .catch((error) => console.warn('Failed to fetch engine status:', error));
}

function fetchAutomations(options) {
  const statusOnly = Boolean(options && options.statusOnly);
  automationFetchSequence += 1;
  const sequence = automationFetchSequence;
  return window.transport
    .get('/api/automations')
    .then((list) => {
      if (sequence !== automationFetchSequence) return;
      automationsSnapshot = Array.isArray(list) ? list : [];
      renderRail();
      renderDashboardAutomationPreview();
      if (statusOnly) renderAutomationStatuses();
      else renderAutomations(automationsSnapshot);
      renderSupportDiagnostics();
      renderOnboardingIfActive();
    })
    .catch((error) => console.warn('Failed to fetch automations:', error));
}

function fetchStats() {
  return window.transport
    .get('/api/stats')
    .then((stats) => {
      statsSnapshot = stats || {};
      statsFetchState = 'ready';
      renderStats(statsSnapshot);
      renderDashboardAutomationPreview();
      renderSupportDiagnostics();
    })
    .catch((error) => {
      console.warn('Failed to fetch stats:', error);
      statsFetchState = 'error';
      renderStats();
    });
}

// Newest first by timestamp, later duplicates dropped, at most MAX_CLAIMS_SHOWN. With `replace` the reply
// alone is the new snapshot: after a restore or a clean-up, claims missing from the reply are gone.
function mergeClaims(reply, current, replace) {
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

function fetchClaims(options) {
  const replace = Boolean(options && options.replace);
  return window.transport
    .get('/api/stats/claims?limit=' + MAX_CLAIMS_SHOWN)
    .then((reply) => {
      claimsSnapshot = mergeClaims(reply, claimsSnapshot, replace);
      claimsFetchState = 'ready';
      renderClaims(claimsSnapshot);
    })
    .catch((error) => {
      console.warn('Failed to fetch claims:', error);
      claimsFetchState = 'error';
      renderClaims();
    });
}

function deviceSetting(settings) {
  const value = settings && settings.adb_device;
  return value === undefined || value === null ? '' : String(value);
}

function fetchSettings() {
  return window.transport
    .get('/api/settings')
    .then((reply) => {
      const next = reply || {};
      if (deviceSetting(next) !== deviceSetting(settingsSnapshot)) invalidateGameProfile();
      const setupRan = setupCheckSnapshot && Object.keys(setupCheckSnapshot).length > 0;
      if (setupContextKey(next) !== setupContextKey(settingsSnapshot) && (settingsLoaded || setupRan || setupViewerEvidence)) {
        invalidateSetupChecks();
      }
      settingsSnapshot = next;
      settingsLoaded = true;
      setText('device-subtitle', deviceSubtitle());
      renderGlobalSettings(settingsSnapshot);
      renderSupportDiagnostics();
      maybeShowOnboarding();
      renderOnboardingIfActive();
    })
    .catch((error) => console.warn('Failed to fetch settings:', error));
}

function setConnectionStatus(connected) {
  backendConnected = Boolean(connected);
  updateHeaderStatus();
  renderDashboardHeaderStatus();
  renderSupportDiagnostics();
}

function updateHeaderStatus() {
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

  renderHeaderUpdateNotice();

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

function renderHeaderUpdateNotice() {
  const button = document.getElementById('update-header-btn');
  if (!button) return;
  if (isUpdateNoticeVisible()) {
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

function connectEvents() {
  eventConnection = window.transport.connectEvents({
    onOpen: () => {
      setConnectionStatus(true);
      addLogEntry('Connected to backend', 'event-engine');
    },
    onClose: () => {
      setConnectionStatus(false);
      // Under the shell the listener never drops once registered; only the socket road reconnects.
      if (!window.transport.IS_SHELL) {
        addLogEntry('Disconnected from backend; reconnecting in 3s', 'event-engine');
        setTimeout(connectEvents, EVENTS_RECONNECT_MS);
      }
    },
    onError: () => setConnectionStatus(false),
    onMessage: (payload) => handleEvent(payload),
  });
  return eventConnection;
}

function initCorvaneApp() {
  if (appInitialized) return;
  appInitialized = true;
  const mark = document.getElementById('brand-mark');
  if (mark) mark.innerHTML = brandMark(22);
  renderAppVersion();
  renderRail();
  installRailTip();
  renderActiveView();
  updateHeaderStatus();
  connectEvents();
  fetchAppInfo();
  fetchEngineStatus();
  fetchAutomations();
  fetchStats();
  fetchClaims();
  fetchSettings();
  fetchDeviceControls();
  fetchUpdateStatus();
  setTimeout(() => checkForUpdates({ silent: true }), FIRST_UPDATE_CHECK_MS);
  setInterval(() => fetchEngineStatus(), ENGINE_STATUS_POLL_MS);
  setInterval(() => fetchStats(), STATS_POLL_MS);
  setInterval(() => {
    if (activeRoute === 'profile') fetchGameProfile();
  }, GAME_PROFILE_POLL_MS);
  setInterval(() => checkForUpdates({ silent: true }), UPDATE_CHECK_INTERVAL_MS);
}

// The dashboard (the default route) and the page's engine control: setEngineStatus is the one place where
// the page's idea of the engine's running state changes, toggleEngine the header button's action.
import { activityRowHtml, claimActivityKey, dashboardActivityEntries, dashboardActivityFilter } from './events.js';
import { emptyState, escapeHtml, formatNumber, formatUptime, icon, invokeErrorText, setText } from './helpers.js';
import { addLogEntry } from './log.js';
import { adbDiscoverySnapshot, renderDetectorStatus } from './settings.js';
import {
  MAX_CLAIMS_SHOWN,
  automationsSnapshot,
  backendConnected,
  claimsFetchState,
  claimsSnapshot,
  deviceSetting,
  fetchClaims,
  fetchEngineStatus,
  fetchStats,
  setClaimsSnapshot,
  setStatsSnapshot,
  settingsSnapshot,
  statsFetchState,
  statsSnapshot,
  updateHeaderStatus,
} from './shell.js';
import { isUpdateNoticeVisible, renderSupportDiagnostics, updateStatusSnapshot } from './support.js';

// The page functions this module calls through a seam, so a test can replace one (main.js's test road).
export const deps = {
  addLogEntry,
  fetchClaims,
  fetchEngineStatus,
  fetchStats,
  isUpdateNoticeVisible,
  renderClaims,
  renderDashboardHeaderStatus,
  renderSupportDiagnostics,
  updateHeaderStatus,
};

// The engine's state as the page last heard it, and a start the page asked for and awaits.
export let engineRunning = false;
export function setEngineRunning(value) {
  engineRunning = value;
}

export let engineStarting = false;
export function setEngineStarting(value) {
  engineStarting = value;
}

export let engineStatusSnapshot = { running: false, uptime_seconds: 0, tick_count: 0, last_tick_ms: 0 };
export function setEngineStatusSnapshot(value) {
  engineStatusSnapshot = value;
}

const ENGINE_STATUS_AFTER_TOGGLE_MS = 350;

const DASHBOARD_STAT_CARDS = [
  { label: 'Gems · last 24 hours', id: 'stat-24h-gems', sub: 'Collected by your automations', primary: true },
  { label: 'Gems · all time', id: 'stat-total-gems', sub: '<span id="stat-total">—</span> total claims' },
  { label: 'Claims · last 24 hours', id: 'stat-24h', sub: 'Across your gem automations' },
  { label: 'Static gems', id: 'stat-static', sub: 'Claims · gems, all time' },
  { label: 'Moving gems', id: 'stat-moving', sub: 'Claims · gems, all time' },
];

const DASHBOARD_ACTIVITY_OPTIONS = [
  ['all', 'All activity'],
  ['rewards', 'Rewards'],
  ['automation', 'Automations'],
  ['attention', 'Needs attention'],
];

function dashboardStatCard(card) {
  return (
    '<div class="stat-card dashboard-stat' +
    (card.primary ? ' dashboard-stat-primary' : '') +
    '">' +
    (card.primary ? '<span class="dashboard-stat-icon" aria-hidden="true">' + icon('gem') + '</span>' : '') +
    '<div class="stat-label">' +
    escapeHtml(card.label) +
    '</div><div class="stat-value" id="' +
    card.id +
    '">—</div><div class="stat-sub">' +
    card.sub +
    '</div></div>'
  );
}

function dashboardSessionFigure(label, id, value) {
  return (
    '<div><div class="dashboard-session-label">' +
    label +
    '</div><div class="dashboard-session-value" id="' +
    id +
    '">' +
    value +
    '</div></div>'
  );
}

export function renderDashboardView() {
  const filters = DASHBOARD_ACTIVITY_OPTIONS.map(
    ([value, label]) =>
      '<option value="' + value + '"' + (value === dashboardActivityFilter ? ' selected' : '') + '>' + label + '</option>',
  ).join('');
  return (
    '<div class="scroll-area dashboard-view">' +
    '<div class="page-head dashboard-head"><div><h1 class="page-title">Dashboard</h1>' +
    '<p class="page-subtitle">Your tower, at a glance.</p></div>' +
    '<button type="button" id="dashboard-refresh" class="btn btn-subtle" data-action="refresh-dashboard">' +
    icon('refresh') +
    ' Refresh</button></div>' +
    '<div id="dashboard-update-notice"></div>' +
    '<section class="dashboard-stats" aria-label="Collection overview">' +
    DASHBOARD_STAT_CARDS.map(dashboardStatCard).join('') +
    '</section>' +
    '<p id="dashboard-stats-notice" class="notice notice-warn dashboard-data-notice" role="status" hidden></p>' +
    '<section class="card dashboard-session"><div class="card-header"><div><h2 class="card-title">Current session</h2>' +
    '<p class="card-subtitle" id="dashboard-device">No device selected</p></div>' +
    '<span id="dashboard-engine-pill" class="pill pill-muted"><span class="pill-dot"></span>Stopped</span></div>' +
    '<div class="dashboard-session-grid">' +
    dashboardSessionFigure('Wave', 'stat-wave', '—') +
    dashboardSessionFigure('Tier', 'stat-tier', '—') +
    dashboardSessionFigure('Uptime', 'dashboard-uptime', '00:00:00') +
    dashboardSessionFigure('Enabled automations', 'dashboard-helpers', '—') +
    '</div><p id="dashboard-session-foot" class="dashboard-session-foot" hidden></p>' +
    '<p id="wave-ocr-notice" class="notice notice-warn" role="status" hidden></p></section>' +
    '<div class="dashboard-columns"><section class="card activity-card"><div class="card-header"><div>' +
    '<h2 class="card-title">Recent activity</h2><p class="card-subtitle">Rewards, purchases and session updates</p></div>' +
    '<div class="card-actions"><label class="sr-only" for="dashboard-activity-filter">Filter recent activity</label>' +
    '<select id="dashboard-activity-filter" data-action="set-dashboard-activity-filter">' +
    filters +
    '</select><button type="button" class="btn btn-subtle btn-sm" data-action="set-route" data-route="log">Activity log ' +
    icon('arrow') +
    '</button></div></div>' +
    '<p id="dashboard-activity-notice" class="notice notice-warn dashboard-data-notice" role="status" hidden></p>' +
    '<div id="claims-feed"></div>' +
    '<p class="activity-footer">Recent claims are saved. Other activity is from this app session.</p>' +
    '</section></div></div>'
  );
}

// Shows `text` on a hidden-by-default line, or hides it when `text` is empty.
function setNoticeLine(id, text) {
  const element = document.getElementById(id);
  if (!element) return;
  element.textContent = text || '';
  element.hidden = !text;
}

export function renderStats(data) {
  if (data !== undefined && data !== null) setStatsSnapshot(data);
  setNoticeLine(
    'dashboard-stats-notice',
    statsFetchState === 'error' ? 'Could not refresh totals. Showing the last available values.' : '',
  );
  const stats = statsSnapshot;
  if (!stats) return;
  const count = (map, name) => (map && typeof map === 'object' ? map[name] : 0);
  setText('stat-total', formatNumber(stats.total_claims));
  setText('stat-total-gems', formatNumber(stats.total_gems));
  setText('stat-24h', formatNumber(stats.last_24h));
  setText('stat-24h-gems', formatNumber(stats.last_24h_gems));
  for (const [id, name] of [
    ['stat-static', 'static_gem'],
    ['stat-moving', 'moving_gem'],
  ]) {
    setText(
      id,
      formatNumber(count(stats.per_automation, name)) + ' · ' + formatNumber(count(stats.per_automation_gems, name)),
    );
  }
}

function dashboardDeviceText() {
  const serial = deviceSetting(settingsSnapshot);
  const devices = adbDiscoverySnapshot && Array.isArray(adbDiscoverySnapshot.devices) ? adbDiscoverySnapshot.devices : [];
  const found = serial ? devices.find((device) => device && device.serial === serial) : null;
  if (found && found.model) return String(found.model).replace(/_/g, ' ');
  return serial || 'No device selected';
}

function shownOrDash(value) {
  return value === undefined || value === null ? '—' : String(value);
}

export function renderDashboardHeaderStatus() {
  const status = engineStatusSnapshot || {};
  const battle = status.battle && typeof status.battle === 'object' ? status.battle : {};
  setText('stat-wave', shownOrDash(battle.current_wave));
  setText('stat-tier', shownOrDash(battle.current_tier));
  setText('dashboard-uptime', formatUptime(Number(status.uptime_seconds)));
  setText('dashboard-device', dashboardDeviceText());
  setNoticeLine(
    'wave-ocr-notice',
    battle.wave_ocr_error ? 'Wave and tier readings are temporarily unavailable. See Support for details.' : '',
  );
  const pill = document.getElementById('dashboard-engine-pill');
  if (pill) {
    const [tone, text] = !backendConnected
      ? ['pill-warn', 'Connecting']
      : engineRunning
        ? ['pill-ok', 'Running']
        : ['pill-muted', 'Stopped'];
    pill.className = 'pill ' + tone;
    pill.innerHTML = '<span class="pill-dot"></span>' + text;
  }
  renderDashboardAutomationPreview();
}

export function renderDashboardAutomationPreview() {
  const list = Array.isArray(automationsSnapshot) ? automationsSnapshot : [];
  setText('dashboard-helpers', list.length === 0 ? '—' : String(list.filter((item) => item && item.enabled).length));
  const fleet = list.find((item) => item && item.name === 'nuke_fleet');
  const wave = engineStatusSnapshot ? engineStatusSnapshot.next_nuke_wave : null;
  setNoticeLine(
    'dashboard-session-foot',
    fleet && fleet.enabled && wave !== undefined && wave !== null
      ? 'Next Nuke Fleet activation · Wave ' + formatNumber(wave)
      : '',
  );
}

function claimsEmptyState() {
  if (claimsFetchState === 'loading' && dashboardActivityFilter === 'all') {
    return emptyState('refresh', 'Loading recent activity…');
  }
  if (dashboardActivityFilter === 'all') return emptyState('log', 'Your next reward or session update will appear here.');
  if (dashboardActivityFilter === 'attention') return emptyState('check', 'All clear. No recent issues need your attention.');
  return emptyState('log', 'No recent activity in this category.');
}

export function renderClaims(claims) {
  if (claims !== undefined) setClaimsSnapshot(Array.isArray(claims) ? claims : []);
  setNoticeLine(
    'dashboard-activity-notice',
    claimsFetchState === 'error' ? 'Could not refresh saved claims. Showing the activity already available.' : '',
  );
  const feed = document.getElementById('claims-feed');
  if (!feed) return;
  const rows = dashboardActivityEntries();
  const markup =
    rows.length === 0
      ? claimsEmptyState()
      : '<ul class="activity-list" aria-label="Recent activity">' + rows.map(activityRowHtml).join('') + '</ul>';
  if (feed.innerHTML !== markup) feed.innerHTML = markup;
}

export function addClaimToFeed(data) {
  const claim = Object.assign({}, data);
  if (claim.timestamp === undefined || claim.timestamp === null || claim.timestamp === '') {
    claim.timestamp = new Date().toISOString();
  }
  const seen = new Set();
  const kept = [];
  for (const item of [claim].concat(claimsSnapshot)) {
    const key = claimActivityKey(item);
    if (seen.has(key)) continue;
    seen.add(key);
    kept.push(item);
    if (kept.length >= MAX_CLAIMS_SHOWN) break;
  }
  setClaimsSnapshot(kept);
  deps.renderClaims();
}

export function renderDashboardUpdateNotice() {
  const container = document.getElementById('dashboard-update-notice');
  if (!container) return;
  if (!deps.isUpdateNoticeVisible()) {
    container.innerHTML = '';
    return;
  }
  const latest = updateStatusSnapshot ? updateStatusSnapshot.latest_version : '';
  container.innerHTML =
    '<div class="notice notice-warn dashboard-update-notice"><span>Corvane ' +
    escapeHtml(latest) +
    ' is available.</span><div class="notice-actions">' +
    '<button type="button" class="btn btn-sm" data-action="open-update-download">' +
    icon('download') +
    ' Download</button><button type="button" class="btn btn-subtle btn-sm" data-action="dismiss-update">Dismiss</button>' +
    '</div></div>';
}

export function setEngineStatus(running, data) {
  const status = data && typeof data === 'object' ? data : {};
  engineRunning = Boolean(running);
  if (engineRunning || status.starting !== true) engineStarting = false;
  engineStatusSnapshot = Object.assign({}, engineStatusSnapshot, status, { running: engineRunning });
  deps.updateHeaderStatus();
  deps.renderDashboardHeaderStatus();
  deps.renderSupportDiagnostics();
  renderDetectorStatus();
}

export function toggleEngine() {
  // While a start is pending the header offers "Stop automation": the press stops.
  const stopping = engineRunning || engineStarting;
  if (!stopping) {
    engineStarting = true;
    deps.updateHeaderStatus();
  }
  return window.transport
    .post(stopping ? '/api/engine/stop' : '/api/engine/start')
    .then((response) => (response && typeof response.json === 'function' ? response.json() : response))
    .then(
      (reply) => {
        if (reply && reply.ok === false) {
          engineStarting = false;
          deps.addLogEntry('Automation blocked: ' + reply.error, 'event-engine');
          deps.updateHeaderStatus();
          return;
        }
        setTimeout(() => deps.fetchEngineStatus(), ENGINE_STATUS_AFTER_TOGGLE_MS);
      },
      (error) => {
        engineStarting = false;
        deps.updateHeaderStatus();
        console.warn('Engine command failed:', error);
        deps.addLogEntry('Automation command failed: ' + invokeErrorText(error), 'event-engine');
      },
    );
}

export function refreshDashboard() {
  const button = document.getElementById('dashboard-refresh');
  if (button) button.disabled = true;
  return Promise.allSettled([deps.fetchEngineStatus(), deps.fetchStats(), deps.fetchClaims()]).then(() => {
    const again = document.getElementById('dashboard-refresh');
    if (again) again.disabled = false;
  });
}

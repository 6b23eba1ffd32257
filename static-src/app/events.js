// Engine events and activity presentation: every "engine-event" payload, saved claim and plain log message
// becomes one activity entry (title, plain-language detail, tone, source), and the dashboard's "Recent
// activity" list is drawn from those entries and the saved claims.
import { automationSaveQueue } from './automations.js';
import { addClaimToFeed, engineStatusSnapshot, renderClaims, setEngineStatus } from './dashboard.js';
import { escapeAttr, escapeHtml, formatNumber, icon, titleize, twoDigits } from './helpers.js';
import { addLogEntry, logEntries } from './log.js';
import { claimsSnapshot, fetchAutomations, fetchStats } from './shell.js';
import { applyUpdateStatus } from './support.js';

// The page functions this module calls through a seam, so a test can replace one (main.js's test road).
export const deps = {
  addClaimToFeed,
  addLogEntry,
  applyUpdateStatus,
  fetchAutomations,
  fetchStats,
  renderClaims,
  setEngineStatus,
};

// The automation step events that report one input, and the automation their titles name.
export const ACTIVITY_ACTIONS = {
  workshop_action: 'Upgrade Buyer',
  daily_gems_action: 'Daily Gems',
  weekly_gems_action: 'Weekly Gems',
  missions_action: 'Daily Missions',
  event_medals_action: 'Event Medals',
  guild_rewards_action: 'Guild Rewards',
  demon_mode_action: 'Demon Mode',
  farm_nuke_action: 'Farm Nuke',
};

// The events that report a recovery in progress.
export const ACTIVITY_RECOVERIES = {
  workshop_recovery: 'Upgrade Buyer',
  daily_gems_recovery: 'Daily Gems',
  weekly_gems_recovery: 'Weekly Gems',
  missions_recovery: 'Daily Missions',
  event_medals_recovery: 'Event Medals',
  guild_rewards_recovery: 'Guild Rewards',
  demon_mode_recovery: 'Demon Mode',
  farm_nuke_recovery: 'Farm Nuke',
  restart_failed: 'Restart Run',
};

// Kinds whose arrival refreshes the automations' status lines.
const ACTIVITY_STATUS_KINDS = new Set([
  'workshop_purchase_confirmed',
  'guild_reward_confirmed',
  'event_medals_reward_confirmed',
  'missions_reward_confirmed',
  'weekly_gems_preview',
  'demon_mode_activation_confirmed',
  'demon_mode_cycle_confirmed',
  'farm_nuke_activation_confirmed',
  'farm_nuke_cycle_confirmed',
  'nuke_fleet_fired',
]);

const DASHBOARD_ACTIVITY_FILTERS = ['all', 'rewards', 'automation', 'attention'];
const MAX_DASHBOARD_ACTIVITY = 12;
const WORKSHOP_GROUP_WINDOW_MS = 30000;
const RUN_RELATED_CLAIMS = new Set(['restart_run', 'restart', 'farm_nuke', 'nuke_cycle', 'demon_mode']);
const ROUTINE_PURCHASE_REASONS = [
  'purchase not confirmed',
  'purchase could not be confirmed',
  'purchase was not confirmed',
  'no purchase change',
];

export function activityItem(title, detail, options) {
  return Object.assign(
    {
      title,
      detail: detail || '',
      icon: 'bolt',
      tone: 'info',
      category: 'automation',
      severity: 'info',
      source: 'automation',
      dashboard: true,
    },
    options || {},
  );
}

function rewardPreset(extra) {
  return Object.assign({ category: 'rewards', source: 'rewards', icon: 'gem', tone: 'success' }, extra || {});
}

function hasValue(value) {
  return value !== undefined && value !== null && value !== '';
}

export function activityRecoveryDetail(data) {
  const event = data || {};
  const raw = hasValue(event.reason) ? event.reason : hasValue(event.error) ? event.error : '';
  const text = String(raw).toLowerCase();
  const has = (...words) => words.some((word) => text.includes(word));
  if (has('login', 'log in', 'sign in')) return 'Sign in on the reward website to continue.';
  if (has('save', 'sqlite', 'checkpoint')) {
    return 'Progress could not be saved. The action was paused to avoid collecting a reward twice.';
  }
  const purchaseAt = text.indexOf('purchase');
  if ((purchaseAt >= 0 && text.indexOf('confirm', purchaseAt + 'purchase'.length) >= 0) || has('no purchase change')) {
    const retry = event.retry_after_secs;
    const retrying = hasValue(retry) && Number(retry) !== 0;
    return (
      'The purchase could not be confirmed. Buying will continue' +
      (retrying ? ' and retry this upgrade in ' + retry + ' seconds' : '') +
      '.'
    );
  }
  if (has('disconnect', 'offline', 'transport', 'no device')) {
    return 'Check the device connection. Corvane will try to reconnect.';
  }
  if (has('unconfirmed', 'ambiguous', 'reply', 'timed out', 'timeout')) {
    return 'The device did not confirm the action. Corvane will check the screen before continuing.';
  }
  return 'Waiting for the game screen to settle before continuing.';
}

function claimName(data) {
  for (const field of ['automation', 'automation_name', 'gem_type']) {
    if (hasValue(data[field])) return String(data[field]);
  }
  return '';
}

const CLAIM_TITLES = {
  static_gem: 'Static Gem Claimed',
  moving_gem: 'Moving Gem Claimed',
  claim_daily_gems: 'Daily Gems Claimed',
  daily_gems: 'Daily Gems Claimed',
  claim_weekly_gems: 'Weekly Gems Claimed',
  weekly_gems: 'Weekly Gems Claimed',
  restart_run: 'Run Restart Requested',
  restart: 'Run Restart Requested',
  farm_nuke: 'Farm Nuke cycle completed',
  nuke_cycle: 'Farm Nuke cycle completed',
  demon_mode: 'Demon Mode Activation Requested',
};

function describeClaim(data) {
  const name = claimName(data);
  const runRelated = RUN_RELATED_CLAIMS.has(name);
  const amount = Number(data.gem_amount);
  const gems = data.gem_amount !== null && Number.isFinite(amount) && amount > 0 ? amount : null;
  let detail;
  if (name === 'demon_mode') detail = 'Demon Mode activation was requested.';
  else if (runRelated) detail = 'Starting the next run.';
  else if (gems !== null) detail = formatNumber(gems) + (gems === 1 ? ' gem collected' : ' gems collected');
  else detail = 'Reward collected';
  const options = runRelated
    ? { category: 'automation', source: 'quests', icon: 'refresh', tone: 'info' }
    : rewardPreset(gems !== null ? { amount: gems } : {});
  options.key = claimActivityKey(data);
  return activityItem(Object.prototype.hasOwnProperty.call(CLAIM_TITLES, name) ? CLAIM_TITLES[name] : 'Reward Claimed', detail, options);
}

function cyclesDetail(cycles) {
  if (!hasValue(cycles)) return '';
  const n = Number(cycles);
  return formatNumber(cycles) + (n === 1 ? ' cycle completed this session' : ' cycles completed this session');
}

// The app watchdog's events: failed ones ask for attention.
function watchdogItem(data, failedTitle, okTitle, failedDetail, okDetail, extra) {
  const failed = data.ok === false;
  return activityItem(
    failed ? failedTitle : okTitle,
    failed ? failedDetail : okDetail,
    Object.assign(
      { source: 'device', icon: 'device' },
      failed ? { tone: 'warning', severity: 'warn' } : { tone: 'info', severity: 'info' },
      extra || {},
    ),
  );
}

function describeKind(kind, data) {
  if (kind === 'claim') return describeClaim(data);
  if (Object.prototype.hasOwnProperty.call(ACTIVITY_ACTIONS, kind)) {
    if (data.ok !== false && data.dry_run !== true) return null;
    return activityItem(ACTIVITY_ACTIONS[kind] + ' Needs Attention', activityRecoveryDetail(data), {
      tone: 'warning',
      severity: 'warn',
      icon: 'warn',
    });
  }
  if (Object.prototype.hasOwnProperty.call(ACTIVITY_RECOVERIES, kind)) {
    if (kind === 'workshop_recovery') {
      const reason = String(hasValue(data.reason) ? data.reason : '').toLowerCase();
      if (data.routine === true || ROUTINE_PURCHASE_REASONS.some((start) => reason.startsWith(start))) return null;
    }
    return activityItem(ACTIVITY_RECOVERIES[kind] + ' Is Recovering', activityRecoveryDetail(data), {
      tone: 'warning',
      severity: 'warn',
      icon: 'refresh',
    });
  }
  switch (kind) {
    case 'engine_started':
      return activityItem('Automation started', 'Your enabled automations are watching the game.', {
        source: 'engine',
        icon: 'play',
        category: 'session',
      });
    case 'engine_stopped':
      return activityItem('Automation stopped', 'Your settings are saved for the next session.', {
        source: 'engine',
        icon: 'stop',
        category: 'session',
      });
    case 'automation_toggled':
      return activityItem(titleize(data.name) + (data.enabled ? ' Enabled' : ' Disabled'), '', { source: 'settings' });
    case 'automation_settings_updated':
      return activityItem(titleize(data.name) + ' Settings Saved', '', { source: 'settings', icon: 'gear' });
    case 'workshop_purchase_confirmed':
      return activityItem(
        hasValue(data.upgrade) ? data.upgrade + ' Purchased' : 'Workshop Upgrade Purchased',
        hasValue(data.category) ? titleize(data.category) + ' upgrades' : 'Workshop upgrades',
        { icon: 'gear', tone: 'success', source: 'upgrades', group: 'workshop', upgradeCategory: data.category },
      );
    case 'guild_reward_confirmed':
      return activityItem(
        'Guild Reward Claimed',
        hasValue(data.milestone) ? data.milestone + '-point contribution chest' : 'Contribution chest',
        rewardPreset(),
      );
    case 'event_medals_reward_confirmed':
      return activityItem(
        'Event Medals Claimed',
        formatNumber(data.medals) + ' medals' + (hasValue(data.tier) ? ' · Tier ' + data.tier + ' reward' : ''),
        rewardPreset({ icon: 'flag' }),
      );
    case 'missions_reward_confirmed':
      if (data.kind === 'weekly') {
        return activityItem(
          'Weekly Mission Reward Claimed',
          hasValue(data.milestone) ? data.milestone + '-mission milestone' : 'Weekly milestone',
          rewardPreset(),
        );
      }
      return activityItem(
        'Daily Mission Claimed',
        hasValue(data.completed) ? data.completed + ' of 35 missions completed this week' : 'Mission reward collected',
        rewardPreset(),
      );
    case 'weekly_gems_preview':
      return activityItem('Weekly Gift Preview Ready', 'The free gift is available and has been left unclaimed.', {
        icon: 'gem',
        dashboard: false,
      });
    case 'demon_mode_activation_confirmed':
      return activityItem('Demon Mode Activated', '', { icon: 'bolt', tone: 'success' });
    case 'demon_mode_cycle_confirmed':
      return activityItem('Demon Mode Quest Cycle Completed', cyclesDetail(data.cycles), {
        icon: 'flag',
        tone: 'success',
        source: 'quests',
      });
    case 'farm_nuke_activation_confirmed':
      return activityItem('Nuke Activated', '', { icon: 'bolt', tone: 'success', source: 'quests' });
    case 'farm_nuke_cycle_confirmed':
      return activityItem('Farm Nuke cycle completed', cyclesDetail(data.cycles), {
        icon: 'flag',
        tone: 'success',
        source: 'quests',
      });
    case 'nuke_fleet_fired':
      return activityItem('Nuke Fleet Activated', hasValue(data.wave) ? 'Wave ' + formatNumber(data.wave) : '', {
        icon: 'bolt',
        tone: 'success',
      });
    case 'app_recovery':
      return watchdogItem(
        data,
        'Game Recovery Needs Attention',
        'Game Recovery Requested',
        activityRecoveryDetail(data),
        'App Watchdog is bringing the game back into view.',
      );
    case 'app_keyguard_recovery':
      return watchdogItem(
        data,
        'Device Unlock Needs Attention',
        'Device Unlock Requested',
        'Unlock the device to let automation continue.',
        'App Watchdog is restoring access to the game.',
      );
    case 'app_offline_dialog_recovery':
      return watchdogItem(
        data,
        'Offline Reward Dialog Needs Attention',
        'Offline Reward Dialog Dismissed',
        activityRecoveryDetail(data),
        'Returning to the game.',
      );
    case 'app_resume_after_restart':
      return watchdogItem(
        data,
        'Game Resume Needs Attention',
        'Game Resume Requested',
        activityRecoveryDetail(data),
        'Continuing the game after restart.',
        { icon: 'play' },
      );
    case 'app_resume_after_restart_timeout':
      return activityItem(
        'Waiting to Resume the Game',
        'Open the game on your device if the resume screen is still visible.',
        { source: 'device', icon: 'warn', tone: 'warning', severity: 'warn' },
      );
    case 'update_status_changed':
    case 'workshop_events':
      return null;
    default:
      return activityItem('Background Activity', 'Additional information is available in the activity log.', {
        source: 'app',
        severity: 'debug',
        dashboard: false,
      });
  }
}

function eventKind(data) {
  return data && hasValue(data.event) ? String(data.event) : 'unknown';
}

export function describeActivityEvent(data) {
  const event = data && typeof data === 'object' ? data : {};
  const entry = describeKind(eventKind(event), event);
  if (!entry) return null;
  if (event.dry_run === true) {
    entry.title = entry.source === 'rewards' ? 'Reward Preview' : 'Automation Preview';
    entry.detail = 'Preview mode is on. No input was sent to the game.';
    entry.tone = 'info';
    entry.severity = 'info';
    entry.dashboard = false;
    delete entry.amount;
  }
  return entry;
}

export function localActivitySummary(message, severity, source) {
  const text = String(message === null || message === undefined ? '' : message);
  const lower = text.toLowerCase();
  const base = { source, category: 'session', icon: 'log' };
  const make = (title, detail, extra) => activityItem(title, detail, Object.assign({}, base, extra || {}));
  if (text === 'Connected to backend') return make('Corvane Connected', 'Ready to receive live activity.', { icon: 'check' });
  if (text.startsWith('Disconnected') && lower.indexOf('reconnecting', 'disconnected'.length) >= 0) {
    return make('Reconnecting to Corvane', 'Live activity will resume when the connection returns.', {
      tone: 'warning',
      severity: 'warn',
    });
  }
  if (text.startsWith('Update available:')) {
    return make('Corvane Update Available', 'A new version is ready to download.', { icon: 'download' });
  }
  if (lower.startsWith('device selected:')) {
    return make('Device Selection Saved', 'Your automations will use the newly selected device.', {
      source: 'device',
      icon: 'device',
    });
  }
  if (lower.startsWith('settings saved') || lower.startsWith('global settings saved')) {
    return make('Settings Saved', '', { source: 'settings', icon: 'gear' });
  }
  if (lower.startsWith('database imported:')) {
    return make('Activity Data Imported', 'Saved settings and claim history were restored.', { icon: 'upload' });
  }
  if (lower.startsWith('database exported to')) {
    return make('Activity Data Exported', 'Settings and claim history were saved to your selected file.', {
      icon: 'download',
    });
  }
  if (lower.startsWith('game save exported')) {
    return make('Game Save Exported', 'The game save JSON was saved locally.', { icon: 'download' });
  }
  if (lower.startsWith('moving gem cleanup deleted')) {
    return make('Claim History Cleaned Up', 'Duplicate moving gem records were removed.');
  }
  if (severity === 'error' || severity === 'warn') {
    const areas = { screen: 'Screen Viewer', adb: 'Device Connection', engine: 'Automation' };
    const area = Object.prototype.hasOwnProperty.call(areas, source) ? areas[source] : 'Corvane';
    return make(area + ' Needs Attention', 'Open the activity log for details.', { tone: 'warning', severity });
  }
  return null;
}

// Older database rows hold UTC without an offset.
const ZONELESS_TIMESTAMP = /^\d{4}-\d{2}-\d{2}[ T]\d{2}:\d{2}(:\d{2}(\.\d+)?)?$/;

export function activityTimestamp(value) {
  if (value === null || value === undefined || value === '') return 0;
  let text = String(value);
  if (ZONELESS_TIMESTAMP.test(text)) text = text.replace(' ', 'T') + 'Z';
  const time = Date.parse(text);
  return Number.isFinite(time) ? time : 0;
}

export function claimActivityKey(data) {
  const claim = data || {};
  if (hasValue(claim.claim_id)) return 'claim:' + claim.claim_id;
  if (hasValue(claim.id)) return 'claim:' + claim.id;
  return 'claim:' + activityTimestamp(claim.timestamp) + ':' + (claimName(claim) || 'reward');
}

function activityMatchesFilter(entry, filter) {
  if (filter === 'attention') return entry.tone === 'warning' || entry.tone === 'danger';
  if (filter === 'rewards' || filter === 'automation') return entry.category === filter;
  return true;
}

export function dashboardActivityEntries() {
  const entries = [];
  for (const logEntry of logEntries) {
    const activity = logEntry.activity;
    if (!activity || !activity.dashboard) continue;
    entries.push(
      Object.assign({}, activity, { time: logEntry.iso, key: activity.key || 'log:' + logEntry.id }),
    );
  }
  for (const claim of claimsSnapshot) {
    const activity = describeActivityEvent(Object.assign({}, claim, { event: 'claim' }));
    if (!activity || !activity.dashboard) continue;
    entries.push(Object.assign({}, activity, { time: claim && claim.timestamp }));
  }
  const sorted = entries
    .map((entry, index) => ({ entry, index, ms: activityTimestamp(entry.time) }))
    .sort((a, b) => b.ms - a.ms || a.index - b.index);
  const seen = new Set();
  const grouped = [];
  const windows = new Map();
  for (const { entry, ms } of sorted) {
    if (seen.has(entry.key)) continue;
    seen.add(entry.key);
    if (entry.group !== 'workshop') {
      grouped.push(entry);
      continue;
    }
    const window = Math.floor(ms / WORKSHOP_GROUP_WINDOW_MS);
    const category = hasValue(entry.upgradeCategory) ? titleize(entry.upgradeCategory) : '';
    const standing = windows.get(window);
    if (!standing) {
      const first = Object.assign({}, entry);
      windows.set(window, { entry: first, count: 1, categories: category ? [category] : [] });
      grouped.push(first);
      continue;
    }
    standing.count += 1;
    if (category && !standing.categories.includes(category)) standing.categories.push(category);
    standing.entry.title = 'Workshop Upgrades Purchased';
    standing.entry.detail =
      standing.count + ' purchases' + (standing.categories.length ? ' · ' + standing.categories.join(' / ') : '');
  }
  return grouped.filter((entry) => activityMatchesFilter(entry, dashboardActivityFilter)).slice(0, MAX_DASHBOARD_ACTIVITY);
}

function activityTimeText(time) {
  const ms = activityTimestamp(time);
  if (!ms) return null;
  const date = new Date(ms);
  const now = new Date();
  const clock = twoDigits(date.getHours()) + ':' + twoDigits(date.getMinutes());
  if (date.toDateString() === now.toDateString()) return clock;
  const options = { month: 'short', day: 'numeric' };
  if (date.getFullYear() !== now.getFullYear()) options.year = 'numeric';
  return date.toLocaleDateString(undefined, options) + ' · ' + clock;
}

export function activityRowHtml(entry) {
  const tone = ['info', 'success', 'warning', 'danger'].includes(entry.tone) ? entry.tone : 'info';
  const shown = activityTimeText(entry.time);
  const time =
    shown === null
      ? '<time>Time unavailable</time>'
      : '<time datetime="' +
        escapeAttr(new Date(activityTimestamp(entry.time)).toISOString()) +
        '" title="' +
        escapeAttr(new Date(activityTimestamp(entry.time)).toLocaleString()) +
        '">' +
        escapeHtml(shown) +
        '</time>';
  const amount = hasValue(entry.amount)
    ? '<span class="activity-amount">+' +
      escapeHtml(formatNumber(entry.amount)) +
      icon('gem') +
      '<span class="sr-only"> gems</span></span>'
    : '';
  return (
    '<li class="activity-item"><span class="activity-icon activity-' +
    tone +
    '" aria-hidden="true">' +
    icon(entry.icon || 'bolt') +
    '</span><div class="activity-copy"><div class="activity-title">' +
    escapeHtml(entry.title) +
    '</div>' +
    (entry.detail ? '<div class="activity-detail">' + escapeHtml(entry.detail) + '</div>' : '') +
    '</div><div class="activity-meta">' +
    amount +
    time +
    '</div></li>'
  );
}

export let dashboardActivityFilter = 'all';

export function setDashboardActivityFilter(value) {
  dashboardActivityFilter = DASHBOARD_ACTIVITY_FILTERS.includes(value) ? value : 'all';
  deps.renderClaims();
}

// A save of one of the automation's settings still queued on the page.
function automationSaveQueued(name) {
  const prefix = String(name) + '.';
  for (const key of automationSaveQueue.keys()) {
    if (key.startsWith(prefix)) return true;
  }
  return false;
}

export function handleEvent(payload) {
  const data = payload && typeof payload === 'object' ? payload : {};
  const kind = eventKind(data);
  if (kind === 'workshop_events') {
    const events = Array.isArray(data.events) ? data.events : [];
    for (const event of events.slice(0, 2)) handleEvent(event);
    return;
  }
  switch (kind) {
    case 'claim':
      if (!hasValue(data.timestamp)) data.timestamp = new Date().toISOString();
      if (data.dry_run !== true) deps.addClaimToFeed(data);
      deps.fetchStats();
      break;
    case 'engine_started':
      deps.setEngineStatus(true, Object.assign({}, engineStatusSnapshot, { running: true }));
      break;
    case 'engine_stopped':
      deps.setEngineStatus(false, Object.assign({}, engineStatusSnapshot, { running: false, uptime_seconds: 0 }));
      break;
    case 'automation_toggled':
      deps.fetchAutomations();
      break;
    case 'automation_settings_updated':
      if (!automationSaveQueued(data.name)) deps.fetchAutomations();
      break;
    case 'update_status_changed':
      deps.applyUpdateStatus(data.status, { fromEvent: true });
      break;
    default:
      if (
        Object.prototype.hasOwnProperty.call(ACTIVITY_ACTIONS, kind) ||
        Object.prototype.hasOwnProperty.call(ACTIVITY_RECOVERIES, kind) ||
        ACTIVITY_STATUS_KINDS.has(kind) ||
        kind.startsWith('app_')
      ) {
        deps.fetchAutomations({ statusOnly: true });
      }
  }
  const entry = describeActivityEvent(data);
  if (!entry) return;
  entry.diagnostics = data;
  deps.addLogEntry(entry.title, entry.tone === 'success' ? 'event-claim' : 'event-engine', entry);
}

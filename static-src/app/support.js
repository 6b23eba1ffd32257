// The Support page and the update notices: the one update status (fetched at start, refreshed by silent checks,
// the user's checks and the back-end's events), the Updates card, the bug report form (prepare, review, send or
// save, nothing uploaded before "Send report"), the app status list and the copyable diagnostics summary.
// Every text from the back end is escaped before it enters the page.
import { automationSupportNote } from './automations.js';
import { deviceControlsSnapshot } from './controls.js';
import { engineRunning, engineStarting, engineStatusSnapshot, renderDashboardUpdateNotice } from './dashboard.js';
import {
  copyText,
  escapeAttr,
  escapeHtml,
  formatBytes,
  formatDateTime,
  formatUptime,
  icon,
  invokeErrorText,
  setText,
} from './helpers.js';
import { addLogEntry, compactJson, formatLogEntries, lastErrorSummary, logEntries } from './log.js';
import {
  screenNativeControlActive,
  screenScrcpyVideoCodec,
  screenStatusLabel,
  screenStatusMessage,
  screenVideoAckError,
  screenVideoPaintFps,
  screenVideoRate,
  screenVideoTransportDrops,
} from './screen.js';
import { postJson } from './setup.js';
import {
  appInfo,
  automationsSnapshot,
  backendConnected,
  renderHeaderUpdateNotice,
  settingsSnapshot,
  statsSnapshot,
} from './shell.js';
import {
  screenVideoDecoder,
  screenVideoDecoderConfigLabel,
  screenVideoDecoderState,
  screenVideoDisplayDrops,
  screenVideoInputQueue,
  screenVideoOverloadResets,
} from './video.js';

// The page functions this module calls through a seam, so a test can replace one (main.js's test road).
export const deps = {
  addLogEntry,
  applyUpdateStatus,
  copyText,
  isUpdateNoticeVisible,
  refreshSupportReport,
  renderDashboardUpdateNotice,
  renderHeaderUpdateNotice,
  renderSupportDiagnostics,
  renderSupportUpdates,
};

// The newest update check the page knows.
export let updateStatusSnapshot = { ok: true, state: 'unknown', current_version: '' };
export function setUpdateStatusSnapshot(value) {
  updateStatusSnapshot = value;
}

// The Support page's report form (its stages: editing, preparing, reviewing a draft, sending or saving, sent) and
// the diagnostics copy; both live for the page's lifetime.
export function supportReportStart() {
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
export let supportReport = supportReportStart();
export function setSupportReport(value) {
  supportReport = value;
}

export let supportCopyBusy = false;
export let supportCopyFeedback = '';
export let supportCopyError = false;

const SUPPORT_DESCRIPTION_MAX = 4000;
const SUPPORT_EMAIL_MAX = 254;
const SUPPORT_FIELDS = ['description', 'contact', 'email', 'screenshot', 'health'];
const SUPPORT_CHECK_FIELDS = ['contact', 'screenshot', 'health'];
const DIAGNOSTICS_LABEL_WIDTH = 13;

const SUPPORT_ATTACHMENT_LABELS = {
  activity_log: 'Activity Log',
  app_log: 'Application log',
  settings: 'Settings',
  screenshot: 'Game screenshot',
  health: 'Daily health summaries',
};

const UPDATE_STATES = {
  unknown: ['Unknown', 'pill-muted'],
  checking: ['Checking', 'pill-muted'],
  up_to_date: ['Up to date', 'pill-ok'],
  available: ['Available', 'pill-warn'],
  unavailable: ['Unavailable', 'pill-muted'],
  error: ['Error', 'pill-danger'],
};

const SUPPORT_REPORT_ERRORS = {
  validation_failed: 'Check the description and email address, then review the report again.',
  capture_failed: 'Couldn’t capture the selected device. Reconnect it or turn off the screenshot option.',
  screenshot_too_large: 'The screenshot exceeds the upload limit. Turn off the screenshot option to continue.',
  network:
    'Couldn’t confirm delivery. Retry Send report with this same draft to avoid duplicates, or save the report file.',
  response_invalid: 'The server response could not be confirmed. Retry this same draft or save the report file.',
  reports_disabled: 'Report submission is temporarily unavailable. Save the report file or try again later.',
  payload_too_large: 'The report exceeds the upload limit. Edit it to remove the screenshot, or save the report file.',
  rate_limited: 'The server is temporarily limiting requests. Wait before retrying, or save the report file.',
  draft_missing: 'This report draft is no longer available. Choose Edit report and prepare it again.',
  draft_expired: 'This draft is too old to retry safely. Save it, then prepare a new report.',
  busy: 'Another report operation is still running. Please wait.',
  save_failed: 'Couldn’t save the report. Try another location.',
};
const SUPPORT_REPORT_ERROR_FALLBACK = 'Couldn’t complete the request. Retry this draft or save the report file.';

const SUPPORT_INVALID_INPUT = 'Enter a description and a valid reply email, if provided.';
const SUPPORT_DRAFT_READY =
  'Review the attachments, then send your report. Nothing has been uploaded yet. This draft is kept until you edit it or close Corvane.';
const SUPPORT_NOTE =
  'Includes app and device details, recent Activity Log, the application log when available, and redacted settings. ' +
  'Health summaries are counts only, as shown under Settings → Show what is sent. ' +
  'Personal file paths, your account name and e-mail or network addresses found in logs are removed. ' +
  'A screenshot may show your player name or chat; you can review it before sending.';

function hasOwn(object, key) {
  return Object.prototype.hasOwnProperty.call(object, key);
}

function textOrEmpty(value) {
  return value === null || value === undefined ? '' : String(value);
}

// ---- update status

export function updateStateLabel(state) {
  return hasOwn(UPDATE_STATES, state) ? UPDATE_STATES[state][0] : 'Unknown';
}

export function updatePillClass(state) {
  return hasOwn(UPDATE_STATES, state) ? UPDATE_STATES[state][1] : 'pill-muted';
}

export function isUpdateNoticeVisible(status = updateStatusSnapshot) {
  if (!status || status.state !== 'available') return false;
  const latest = textOrEmpty(status.latest_version);
  return latest !== '' && textOrEmpty(status.dismissed_version) !== latest;
}

function updateErrorMessage(status) {
  return status && status.error && status.error.message ? String(status.error.message) : '';
}

export function updateStatusLogText(status = updateStatusSnapshot) {
  const state = status ? status.state : '';
  const message = updateErrorMessage(status);
  if (state === 'available') return 'Update available: ' + textOrEmpty(status.latest_version);
  if (state === 'up_to_date') return 'Corvane is up to date';
  if (state === 'unavailable') return message || 'Latest update is not available yet';
  if (state === 'error') return 'Update check failed: ' + (message || 'unknown error');
  return 'Update status refreshed';
}

export function updateStatusDetail(status = updateStatusSnapshot) {
  const linux = status && status.platform === 'linux';
  const artifact = linux ? 'Linux AppImage' : 'Windows installer';
  const state = status ? status.state : '';
  const latest = textOrEmpty(status && status.latest_version);
  const message = updateErrorMessage(status);
  if (state === 'checking') return 'Looking for the latest release…';
  if (state === 'available') {
    if (textOrEmpty(status.dismissed_version) === latest && latest !== '')
      return 'Corvane ' + latest + ' is available. The update reminder is hidden for now.';
    return 'Corvane ' + latest + ' is available. Download the ' + artifact + ' when you’re ready.';
  }
  if (state === 'up_to_date') return 'This build is up to date with the latest ' + (linux ? 'Linux' : 'Windows') + ' release.';
  if (state === 'unavailable') return message || 'The latest ' + artifact + ' is not published yet.';
  if (state === 'error') return message || 'Couldn’t check for updates. Try again when you’re online.';
  return 'No update check has run yet.';
}

export function releaseSizeText(bytes) {
  return formatBytes(bytes);
}

function errorUpdateStatus(message) {
  return { ok: false, state: 'error', current_version: appInfo.version, error: { message } };
}

export function applyUpdateStatus(status, options = {}) {
  if (!status || typeof status !== 'object' || Object.keys(status).length === 0) return;
  const wasVisible = deps.isUpdateNoticeVisible();
  const previous = updateStatusSnapshot || {};
  const next = Object.assign({}, previous, status);
  next.current_version = status.current_version || previous.current_version || appInfo.version;
  updateStatusSnapshot = next;
  deps.renderHeaderUpdateNotice();
  deps.renderDashboardUpdateNotice();
  deps.renderSupportUpdates();
  deps.renderSupportDiagnostics();
  if (options.fromEvent && !wasVisible && deps.isUpdateNoticeVisible()) {
    deps.addLogEntry('Update available: ' + textOrEmpty(updateStatusSnapshot.latest_version), 'event-engine');
  }
}

export function fetchUpdateStatus(options = {}) {
  return window.transport
    .get('/api/updates/status')
    .then((status) => deps.applyUpdateStatus(status, options))
    .catch((error) => {
      console.warn('Update status unavailable', error);
      if (!options.silent) deps.applyUpdateStatus(errorUpdateStatus('Update status unavailable'), options);
    });
}

export function checkForUpdates(options = {}) {
  if (!options.silent) deps.applyUpdateStatus(Object.assign({}, updateStatusSnapshot, { ok: true, state: 'checking' }));
  return postJson('/api/updates/check')
    .then((status) => {
      deps.applyUpdateStatus(status, options);
      if (!options.silent) deps.addLogEntry(updateStatusLogText(), 'event-engine');
    })
    .catch((error) => {
      console.warn('Update check failed', error);
      const text = invokeErrorText(error);
      deps.applyUpdateStatus(errorUpdateStatus(text), options);
      if (!options.silent) deps.addLogEntry('Update check failed: ' + text, 'event-engine');
    });
}

export function dismissUpdate() {
  return postJson('/api/updates/dismiss')
    .then((status) => {
      deps.applyUpdateStatus(status);
      const version = (status && (status.dismissed_version || status.latest_version)) || '';
      deps.addLogEntry(('Update ' + version + ' dismissed').replace(/\s+/g, ' ').trim(), 'event-engine');
    })
    .catch((error) => deps.addLogEntry('Update dismiss failed: ' + invokeErrorText(error), 'event-engine'));
}

function downloadReplyError(reply) {
  if (!reply || reply.ok !== false) return '';
  const error = reply.error;
  const message = error && typeof error === 'object' ? error.message : error;
  return message ? String(message) : 'unknown error';
}

export function openUpdateDownload() {
  return postJson('/api/updates/open-download')
    .then((reply) => {
      const failed = downloadReplyError(reply);
      deps.addLogEntry(failed ? 'Update download link failed: ' + failed : 'Opened update download page', 'event-engine');
    })
    .catch((error) => deps.addLogEntry('Update download link failed: ' + invokeErrorText(error), 'event-engine'));
}

function setSupportDownloadFeedback(text, error) {
  const line = document.getElementById('support-download-feedback');
  if (!line) return;
  line.textContent = text;
  line.classList.toggle('support-text-error', Boolean(error));
}

export function supportOpenUpdateDownload() {
  const button = document.getElementById('support-update-download');
  if (!button || button.disabled) return Promise.resolve();
  button.disabled = true;
  setSupportDownloadFeedback('Opening download…', false);
  const failed = () => setSupportDownloadFeedback('Couldn’t open the download. Try again or contact support.', true);
  return postJson('/api/updates/open-download')
    .then((reply) => {
      if (reply && reply.ok === false) failed();
      else setSupportDownloadFeedback('Download opened in your browser.', false);
    })
    .catch(() => failed())
    .finally(() => {
      const again = document.getElementById('support-update-download');
      if (again) again.disabled = false;
    });
}

function updatesCardBody(status) {
  const state = status.state;
  const latest = textOrEmpty(status.latest_version);
  const available = state === 'available';
  const dismissed = available && latest !== '' && textOrEmpty(status.dismissed_version) === latest;
  const checking = state === 'checking';
  const rows = [['Installed', status.current_version || appInfo.version]];
  if (latest) rows.push(['Latest release', latest]);
  rows.push(['Last checked', status.checked_at ? formatDateTime(status.checked_at) : 'Not checked yet']);
  const list = rows.map(([label, value]) => '<dt>' + label + '</dt><dd>' + escapeHtml(value) + '</dd>').join('');
  const buttons = [];
  if (available) {
    buttons.push(
      '<button type="button" id="support-update-download" class="btn btn-primary" data-action="support-open-update-download">' +
        icon('download') +
        ' Download update</button>',
    );
  }
  buttons.push(
    '<button type="button" id="support-update-check" class="btn" data-action="check-for-updates"' +
      (checking ? ' disabled' : '') +
      '>' +
      icon('refresh') +
      (checking ? ' Checking…' : ' Check for updates') +
      '</button>',
  );
  if (available && !dismissed) {
    buttons.push(
      '<button type="button" id="support-update-dismiss" class="btn btn-subtle" data-action="dismiss-update">Hide reminder</button>',
    );
  }
  let details = '';
  const hasSize = status.size_bytes !== undefined && status.size_bytes !== null;
  if (status.released_at || hasSize || status.sha256) {
    const lines = [];
    if (status.released_at) lines.push('<p>Released ' + escapeHtml(formatDateTime(status.released_at)) + '</p>');
    if (hasSize) lines.push('<p>Download size: ' + escapeHtml(releaseSizeText(status.size_bytes)) + '</p>');
    if (status.sha256) lines.push('<p class="support-checksum">SHA-256<br>' + escapeHtml(status.sha256) + '</p>');
    details =
      '<details class="support-release-details" id="support-release-details"><summary id="support-release-summary">Release details</summary>' +
      lines.join('') +
      '</details>';
  }
  return (
    '<div class="card-header"><div><h2 class="card-title">Updates</h2></div><span class="pill ' +
    updatePillClass(state) +
    '"><span class="pill-dot"></span>' +
    updateStateLabel(state) +
    '</span></div><div class="card-body"><dl class="support-version-list">' +
    list +
    '</dl><p class="support-update-detail' +
    (state === 'error' ? ' support-text-error' : '') +
    '" role="status">' +
    escapeHtml(updateStatusDetail(status)) +
    '</p><div class="support-actions">' +
    buttons.join('') +
    '</div><p id="support-download-feedback" class="support-feedback" role="status" aria-live="polite"></p>' +
    details +
    '</div>'
  );
}

export function renderSupportUpdates() {
  const card = document.getElementById('updates-card');
  if (!card) return;
  const status = updateStatusSnapshot || {};
  const signature = JSON.stringify(status);
  if (card.dataset && card.dataset.signature === signature) return;
  const openDetails = card.querySelector('.support-release-details');
  const wasOpen = Boolean(openDetails && openDetails.open);
  const focused = document.activeElement && card.contains(document.activeElement) ? document.activeElement.id : '';
  card.innerHTML = updatesCardBody(status);
  card.dataset.signature = signature;
  if (wasOpen) {
    const details = card.querySelector('.support-release-details');
    if (details) details.open = true;
  }
  if (focused) {
    const again = document.getElementById(focused);
    if (again && typeof again.focus === 'function') again.focus({ preventScroll: true });
  }
}

// ---- diagnostics

function diagnosticsLine(label, content) {
  return label.padEnd(DIAGNOSTICS_LABEL_WIDTH, ' ') + content;
}

function orText(value, fallback) {
  return value === null || value === undefined || value === '' ? fallback : String(value);
}

function jsonOr(value, fallback) {
  return compactJson(value === null || value === undefined ? fallback : value);
}

export function buildDiagnosticsSummary() {
  const settings = settingsSnapshot || {};
  const engine = engineStatusSnapshot || {};
  const control = Array.isArray(deviceControlsSnapshot) && deviceControlsSnapshot[0] ? deviceControlsSnapshot[0] : {};
  const status = updateStatusSnapshot || {};
  const stats = statsSnapshot || {};
  const automations = Array.isArray(automationsSnapshot) ? automationsSnapshot : [];
  const device = orText(settings.adb_device, orText(control.configured_device, 'auto'));
  const packageName = orText(settings.app_package, orText(control.app_package, 'n/a'));
  const decodeQueue = screenVideoDecoder && Number.isFinite(screenVideoDecoder.decodeQueueSize) ? screenVideoDecoder.decodeQueueSize : 0;
  const lines = [
    diagnosticsLine('app', 'Corvane ' + orText(appInfo.version, 'unknown') + ' raw=' + orText(appInfo.raw, 'n/a')),
    diagnosticsLine('backend', backendConnected ? 'CONNECTED' : 'OFFLINE'),
    diagnosticsLine(
      'engine',
      'running=' +
        Boolean(engineRunning) +
        ' uptime=' +
        formatUptime(engine.uptime_seconds) +
        ' ticks=' +
        orText(engine.tick_count, '0'),
    ),
    diagnosticsLine('device', device + ' package=' + packageName),
    diagnosticsLine('screen', 'state=' + screenStatusLabel() + ' message=' + orText(screenStatusMessage, 'n/a')),
    diagnosticsLine(
      'scrcpy',
      'codec=' +
        orText(screenScrcpyVideoCodec, 'n/a') +
        ' decoder=' +
        orText(screenVideoDecoderState, 'idle') +
        ' native_control=' +
        Boolean(screenNativeControlActive),
    ),
    diagnosticsLine(
      'video',
      'paint_fps=' +
        (Number(screenVideoPaintFps) || 0).toFixed(1) +
        ' mbps=' +
        (Number(screenVideoRate) || 0).toFixed(1) +
        ' transport_dropped=' +
        (screenVideoTransportDrops || 0) +
        ' display_coalesced=' +
        (screenVideoDisplayDrops || 0) +
        ' decoder_resets=' +
        (screenVideoOverloadResets || 0) +
        ' input_queue=' +
        (Array.isArray(screenVideoInputQueue) ? screenVideoInputQueue.length : 0) +
        ' decode_queue=' +
        decodeQueue,
    ),
    diagnosticsLine('decoder', 'preference=' + orText(screenVideoDecoderConfigLabel, 'n/a')),
    diagnosticsLine('delivery', 'acknowledgment_error=' + orText(screenVideoAckError, 'none')),
    diagnosticsLine(
      'updates',
      'state=' +
        orText(status.state, 'unknown') +
        ' current=' +
        orText(status.current_version, orText(appInfo.version, 'n/a')) +
        ' latest=' +
        orText(status.latest_version, 'n/a') +
        ' checked=' +
        orText(status.checked_at, 'n/a') +
        ' error=' +
        orText(status.error && status.error.code, 'none'),
    ),
    diagnosticsLine(
      'settings',
      'poll_interval=' +
        orText(settings.poll_interval, 'n/a') +
        ' dry_run=' +
        orText(settings.dry_run, 'n/a') +
        ' log_level=' +
        orText(settings.log_level, 'n/a'),
    ),
    diagnosticsLine('stats', 'total_claims=' + orText(stats.total_claims, '0') + ' last_24h=' + orText(stats.last_24h, '0')),
    diagnosticsLine(
      'automations',
      automations.length
        ? automations.map((entry) => entry.name + '=' + (entry.enabled ? 'on' : 'off')).join(' ')
        : 'none',
    ),
    diagnosticsLine('wave_ocr', jsonOr(engine.battle, {})),
    diagnosticsLine('perception', jsonOr(engine.perception, {})),
  ];
  for (const entry of automations) {
    if (entry && (entry.name === 'moving_gem' || entry.name === 'workshop_upgrades')) {
      lines.push(entry.name + ' ' + jsonOr(entry.status, null));
    }
  }
  for (const entry of automations) {
    const note = automationSupportNote(entry);
    if (note) lines.push(diagnosticsLine('note', entry.name + ': ' + note));
  }
  lines.push(diagnosticsLine('last_error', lastErrorSummary()));
  return lines.join('\n');
}

function renderSupportCopyButton() {
  const button = document.getElementById('support-copy-btn');
  if (button) {
    button.disabled = supportCopyBusy;
    button.setAttribute('aria-busy', supportCopyBusy ? 'true' : 'false');
    button.innerHTML = icon('copy') + (supportCopyBusy ? ' Copying…' : ' Copy diagnostics');
  }
  const line = document.getElementById('support-copy-feedback');
  if (line) {
    line.textContent = supportCopyFeedback;
    line.classList.toggle('support-text-error', supportCopyError);
  }
}

export function renderSupportDiagnostics() {
  if (!document.getElementById('diagnostics-summary') && !document.getElementById('support-connection')) return;
  setText('support-connection', backendConnected ? 'Connected' : 'Offline');
  let engine = 'Stopped';
  if (!backendConnected) engine = 'Unavailable while offline';
  else if (engineStarting) engine = 'Starting…';
  else if (engineRunning) engine = 'Running';
  setText('support-engine', engine);
  setText('support-device', orText((settingsSnapshot || {}).adb_device, 'Automatic selection'));
  renderSupportCopyButton();
  setDiagnosticsBlock(buildDiagnosticsSummary());
}

// The summary shown as it is copied (its text is the copied text), one block per line: the label column
// muted, wrapped lines indented under the value, and JSON and dotted names free to wrap after their commas,
// colons and dots rather than inside a word.
function setDiagnosticsBlock(text) {
  const block = document.getElementById('diagnostics-summary');
  if (!block) return;
  const lines = String(text).split('\n');
  block.innerHTML = lines
    .map((line, index) => {
      // The label is the first word and the spaces after it (a status line's name may pass the label width).
      const label = (/^\S+ +/.exec(line) || [''])[0];
      const value = line.slice(label.length) + (index < lines.length - 1 ? '\n' : '');
      return (
        '<span class="diagnostics-line"><span class="diagnostics-key">' +
        escapeHtml(label) +
        '</span>' +
        escapeHtml(value)
          .replace(/([,:])/g, '$1<wbr>')
          .replace(/\.(?=[A-Za-z])/g, '.<wbr>') +
        '</span>'
      );
    })
    .join('');
}

export function copyDiagnosticsSummary() {
  if (supportCopyBusy) return Promise.resolve();
  const text = buildDiagnosticsSummary();
  supportCopyBusy = true;
  supportCopyError = false;
  supportCopyFeedback = 'Copying diagnostics…';
  renderSupportCopyButton();
  return Promise.resolve()
    .then(() => deps.copyText(text))
    .then(
      () => {
        supportCopyFeedback = 'Diagnostics copied. Paste them into your support message.';
        supportCopyError = false;
      },
      () => {
        supportCopyFeedback = 'Couldn’t copy diagnostics. Expand Technical diagnostics to select and copy the text.';
        supportCopyError = true;
      },
    )
    .finally(() => {
      supportCopyBusy = false;
      renderSupportCopyButton();
    });
}

// ---- the report form

export function supportAttachmentLabel(name) {
  return hasOwn(SUPPORT_ATTACHMENT_LABELS, name) ? SUPPORT_ATTACHMENT_LABELS[name] : String(name);
}

export function supportReportError(code) {
  return typeof code === 'string' && hasOwn(SUPPORT_REPORT_ERRORS, code)
    ? SUPPORT_REPORT_ERRORS[code]
    : SUPPORT_REPORT_ERROR_FALLBACK;
}

function supportFormLocked() {
  return Boolean(supportReport.busy || supportReport.draft || supportReport.receipt);
}

function supportEmailValid(text) {
  return /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(text);
}

export function supportReportInput() {
  const email = String(supportReport.email || '').trim();
  const entries = Array.isArray(logEntries) ? logEntries : [];
  const activity = [
    'Corvane ' + orText(appInfo.version, 'unknown') + ' — Activity log',
    'Exported: ' + new Date().toISOString(),
    'Session log: ' + entries.length + ' events; newest first; all filters ignored.',
    '',
    formatLogEntries(entries),
  ].join('\n');
  let locale = '';
  if (typeof navigator !== 'undefined' && navigator && navigator.language) locale = String(navigator.language);
  return {
    description: String(supportReport.description || '').trim(),
    contact_email: supportReport.contact && email ? email : null,
    contact: Boolean(supportReport.contact),
    screenshot: Boolean(supportReport.screenshot),
    health: Boolean(supportReport.health),
    locale,
    diagnostics_summary: buildDiagnosticsSummary(),
    activity_log: activity,
  };
}

export function rememberSupportReport(element) {
  if (!element || supportFormLocked()) return;
  const field = element.getAttribute('data-field');
  if (!SUPPORT_FIELDS.includes(field)) return;
  if (SUPPORT_CHECK_FIELDS.includes(field)) supportReport[field] = Boolean(element.checked);
  else supportReport[field] = String(element.value === undefined || element.value === null ? '' : element.value);
  if (field === 'contact') {
    const email = document.getElementById('support-report-email');
    if (email) email.disabled = !supportReport.contact;
  }
}

function supportCheckbox(field, label) {
  const locked = supportFormLocked();
  return (
    '<div class="field field-check"><label><input type="checkbox" id="support-report-' +
    field +
    '" data-action="support-report-field" data-field="' +
    field +
    '"' +
    (supportReport[field] ? ' checked' : '') +
    (locked ? ' disabled' : '') +
    '> ' +
    label +
    '</label></div>'
  );
}

export function supportReviewHtml(draft) {
  const attachments = (Array.isArray(draft.attachments) ? draft.attachments : [])
    .map(
      (item) =>
        '<li>' +
        escapeHtml(supportAttachmentLabel(item && item.name)) +
        ' · ' +
        Math.ceil((Number(item && item.bytes) || 0) / 1024) +
        ' KB</li>',
    )
    .join('');
  const warnings = (Array.isArray(draft.warnings) ? draft.warnings : [])
    .map((warning) => '<p class="support-note">' + escapeHtml(warning) + '</p>')
    .join('');
  const screenshot = draft.screenshot
    ? '<details class="support-review-screenshot"><summary>Review screenshot</summary><img src="data:image/png;base64,' +
      escapeAttr(draft.screenshot) +
      '" alt="Game screenshot attached to this report"></details>'
    : '';
  let reportText = '';
  try {
    reportText = JSON.stringify(draft.report === undefined ? null : draft.report, null, 2);
  } catch (error) {
    reportText = String(draft.report);
  }
  return (
    '<div class="support-review"><h3 class="card-title">Ready to send</h3><ul class="support-attachments">' +
    attachments +
    '</ul>' +
    warnings +
    screenshot +
    '<details class="support-review-report"><summary>Review report details</summary><pre class="diagnostics-pre">' +
    escapeHtml(reportText) +
    '</pre></details></div>'
  );
}

function supportReceiptHtml(receipt) {
  const names = Array.isArray(receipt.attachments) ? receipt.attachments : [];
  const labels = names.length ? names.map((name) => supportAttachmentLabel(name)).join(', ') : 'none';
  const retained = receipt.retention_until ? ' Retained until ' + String(receipt.retention_until).slice(0, 10) + '.' : '';
  return (
    '<div class="support-receipt"><p>Report sent. Your reference is <strong>' +
    escapeHtml(receipt.report_id) +
    '</strong>.</p><p class="support-note">Received attachments: ' +
    escapeHtml(labels) +
    '.' +
    escapeHtml(retained) +
    '</p></div>'
  );
}

function supportButton(action, label, options) {
  const classes = 'btn' + (options.primary ? ' btn-primary' : '') + (options.subtle ? ' btn-subtle' : '');
  return (
    '<button type="button" class="' +
    classes +
    '" data-action="' +
    action +
    '"' +
    (options.disabled ? ' disabled' : '') +
    '>' +
    label +
    '</button>'
  );
}

function renderSupportReport() {
  const state = supportReport;
  const locked = supportFormLocked();
  const buttons = [];
  if (!state.draft && !state.receipt) {
    buttons.push(
      supportButton('prepare-support-report', state.busy ? 'Preparing…' : 'Review report', {
        primary: true,
        disabled: state.busy,
      }),
    );
  }
  if (state.draft && !state.receipt) {
    buttons.push(
      supportButton('send-support-report', state.busy ? 'Working…' : 'Send report', { primary: true, disabled: state.busy }),
    );
    buttons.push(supportButton('save-support-report', 'Save report file', { disabled: state.busy }));
  }
  if (state.draft || state.receipt) {
    buttons.push(
      supportButton('edit-support-report', state.receipt ? 'New report' : 'Edit report', {
        subtle: true,
        disabled: state.busy,
      }),
    );
  }
  return (
    '<div class="card-header"><div><h2 class="card-title">Report a bug</h2>' +
    '<p class="card-subtitle">Describe the problem. We’ll gather the troubleshooting details for you.</p></div></div>' +
    // A plain block, not a form: Enter in the address field must not submit and reload the page.
    '<div class="card-body support-report-form">' +
    '<div class="field"><label for="support-report-description">What happened?</label>' +
    '<textarea id="support-report-description" rows="5" maxlength="' +
    SUPPORT_DESCRIPTION_MAX +
    '" placeholder="What were you trying to do, what happened, and what did you expect?" data-action="support-report-field" data-field="description"' +
    (locked ? ' disabled' : '') +
    '>' +
    escapeHtml(state.description) +
    '</textarea></div>' +
    supportCheckbox('contact', 'Allow support to contact me about this report') +
    '<div class="field"><label for="support-report-email">Reply email (optional)</label>' +
    '<input type="email" id="support-report-email" maxlength="' +
    SUPPORT_EMAIL_MAX +
    '" autocomplete="email" data-action="support-report-field" data-field="email" value="' +
    escapeAttr(state.email) +
    '"' +
    (locked || !state.contact ? ' disabled' : '') +
    '></div>' +
    supportCheckbox('screenshot', 'Include a current game screenshot') +
    supportCheckbox('health', 'Include daily health summaries from the last 7 days') +
    '<p class="support-note">' +
    escapeHtml(SUPPORT_NOTE) +
    '</p>' +
    (state.draft && !state.receipt ? supportReviewHtml(state.draft) : '') +
    (state.receipt ? supportReceiptHtml(state.receipt) : '') +
    '<div class="support-actions">' +
    buttons.join('') +
    '</div><p id="support-report-feedback" class="support-feedback' +
    (state.error ? ' support-text-error' : '') +
    '" role="status" aria-live="polite">' +
    escapeHtml(state.feedback) +
    '</p></div>'
  );
}

export function refreshSupportReport() {
  const card = document.getElementById('support-report-card');
  if (!card) return;
  const active = document.activeElement;
  const hadFocus = Boolean(active && card.contains(active));
  const previousAction = hadFocus && active.getAttribute ? active.getAttribute('data-action') : '';
  card.innerHTML = renderSupportReport();
  if (!hadFocus) return;
  const enabled = Array.from(card.querySelectorAll('button')).filter((button) => !button.disabled);
  const target = enabled.find((button) => button.getAttribute('data-action') === previousAction) || enabled[0];
  if (target) target.focus({ preventScroll: true });
}

function supportFailure(text) {
  supportReport.error = true;
  supportReport.feedback = text;
}

export function prepareSupportReport() {
  if (supportFormLocked()) return Promise.resolve();
  const description = String(supportReport.description || '').trim();
  const email = String(supportReport.email || '').trim();
  const emailBad = supportReport.contact && email !== '' && !supportEmailValid(email);
  if (!description || Array.from(description).length > SUPPORT_DESCRIPTION_MAX || emailBad) {
    supportFailure(SUPPORT_INVALID_INPUT);
    deps.refreshSupportReport();
    return Promise.resolve();
  }
  const input = supportReportInput();
  supportReport.busy = true;
  supportReport.error = false;
  supportReport.feedback = 'Collecting diagnostics…';
  deps.refreshSupportReport();
  return postJson('/api/support/prepare', input)
    .then((reply) => {
      if (!reply || reply.ok !== true) {
        supportFailure(supportReportError(reply && reply.error && reply.error.code));
        return;
      }
      supportReport.draft = reply;
      supportReport.error = false;
      supportReport.feedback = SUPPORT_DRAFT_READY;
    })
    .catch(() => supportFailure('Couldn’t prepare the report. Check the app connection and try again.'))
    .finally(() => {
      supportReport.busy = false;
      deps.refreshSupportReport();
    });
}

function runSupportReportAction(action) {
  if (supportReport.busy || !supportReport.draft || supportReport.receipt) return Promise.resolve();
  const send = action === 'send';
  supportReport.busy = true;
  supportReport.error = false;
  supportReport.feedback = send ? 'Sending report…' : 'Choose where to save the report…';
  deps.refreshSupportReport();
  const body = { draft_id: supportReport.draft.draft_id };
  return postJson(send ? '/api/support/send' : '/api/support/save', body)
    .then((reply) => {
      if (reply && reply.cancelled === true) {
        supportReport.error = false;
        supportReport.feedback = 'Save cancelled. Your draft is still ready.';
        return;
      }
      if (!reply || reply.ok !== true) {
        const error = (reply && reply.error) || {};
        let text = supportReportError(error.code);
        if (error.retry_after_seconds !== undefined && error.retry_after_seconds !== null) {
          text += ' Try again in ' + error.retry_after_seconds + ' seconds.';
        }
        supportFailure(text);
        return;
      }
      supportReport.error = false;
      if (send) {
        supportReport.receipt = reply.receipt || {};
        supportReport.feedback = 'Thank you. Keep the report reference for follow-up.';
      } else {
        supportReport.feedback = 'Report saved. You can attach the file when contacting support.';
      }
    })
    .catch(() => supportFailure(supportReportError(send ? 'network' : 'save_failed')))
    .finally(() => {
      supportReport.busy = false;
      deps.refreshSupportReport();
    });
}

export function sendSupportReport() {
  return runSupportReportAction('send');
}

export function saveSupportReport() {
  return runSupportReportAction('save');
}

export function editSupportReport() {
  if (supportReport.busy) return;
  if (supportReport.receipt) {
    Object.assign(supportReport, supportReportStart());
  } else {
    supportReport.draft = null;
    supportReport.feedback = '';
    supportReport.error = false;
  }
  deps.refreshSupportReport();
  const description = document.getElementById('support-report-description');
  if (description && typeof description.focus === 'function') description.focus();
}

// ---- the page

export function renderSupportView() {
  const tool = (route, iconName, title, text) =>
    '<button type="button" class="support-tool" data-action="set-route" data-route="' +
    route +
    '"><span class="support-tool-icon">' +
    icon(iconName) +
    '</span><span><span class="support-tool-title">' +
    title +
    '</span><span class="support-tool-text">' +
    text +
    '</span></span><span aria-hidden="true">→</span></button>';
  return (
    '<div class="scroll-area support-view"><div class="page-head"><div><h1 class="page-title">Support</h1>' +
    '<p class="page-subtitle">Get help, check for updates, and share details about a problem.</p></div></div>' +
    '<div class="support-layout"><div class="support-column">' +
    '<section class="card" id="support-report-card" aria-label="Report a bug">' +
    renderSupportReport() +
    '</section>' +
    '<section class="card support-help"><div class="card-header"><div><h2 class="card-title">How can we help?</h2>' +
    '<p class="card-subtitle">Tell us what happened and what you expected.</p></div></div><div class="card-body">' +
    '<button type="button" id="support-copy-btn" class="btn" data-action="copy-diagnostics-summary">' +
    icon('copy') +
    ' Copy diagnostics</button><p id="support-copy-feedback" class="support-feedback" role="status" aria-live="polite"></p></div></section>' +
    '<section class="card"><div class="card-header"><div><h2 class="card-title">App status</h2></div></div>' +
    '<div class="card-body"><dl class="support-status-list"><dt>App connection</dt><dd id="support-connection"></dd>' +
    '<dt>Automation</dt><dd id="support-engine"></dd><dt>Selected device</dt><dd id="support-device"></dd></dl></div></section>' +
    '</div><div class="support-column" aria-label="Updates, troubleshooting, and diagnostics">' +
    '<section class="card" id="updates-card" aria-label="Updates"></section>' +
    '<section class="card"><div class="card-header"><div><h2 class="card-title">Troubleshooting</h2></div></div>' +
    '<div class="support-tools">' +
    tool('log', 'log', 'Activity Log', 'Review events and download a log to attach.') +
    tool('onboarding', 'setup', 'Run setup checks', 'Check your device, game, and live viewer.') +
    '</div></section>' +
    '<details class="card support-diagnostics" id="support-diagnostics"><summary>Technical diagnostics</summary>' +
    '<div class="card-body"><p class="card-subtitle">The details included in Copy diagnostics</p>' +
    '<pre id="diagnostics-summary" class="diagnostics-pre" tabindex="0" aria-label="Technical diagnostics"></pre></div></details>' +
    '</div></div></div>'
  );
}

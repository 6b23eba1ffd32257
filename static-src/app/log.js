// The activity log: the session's newest 200 entries, newest first, with a search and a level filter; the
// matching entries are copied to the clipboard or saved as a text file through the back-end. Rows are
// reused by their id, so an open "Technical details" and the reading position survive new entries.
import { renderClaims } from './dashboard.js';
import { localActivitySummary } from './events.js';
import { copyText, emptyState, escapeAttr, escapeHtml, icon, setText, titleize, twoDigits } from './helpers.js';
import { MAX_LOG_ENTRIES, activeRoute, appVersionText } from './shell.js';
import { renderSupportDiagnostics } from './support.js';

// The page functions this module calls through a seam, so a test can replace one (main.js's test road).
export const deps = { copyText, renderClaims, renderSupportDiagnostics };

// The session log, newest first, and the id of its latest entry.
export let logEntries = [];
export function setLogEntries(value) {
  logEntries = value;
}

export let logEntrySequence = 0;

const LOG_SEVERITIES = ['info', 'debug', 'warn', 'error'];
const LOG_LEVEL_LABELS = { info: 'Info', debug: 'Debug', warn: 'Warning', error: 'Error' };
const LOG_FILTER_LEVELS = [
  ['all', 'All levels'],
  ['info', 'Info'],
  ['debug', 'Debug'],
  ['warn', 'Warnings'],
  ['error', 'Errors'],
];
const LOG_SOURCE_LABELS = { app: 'Corvane', adb: 'ADB', claim: 'Rewards', screen: 'Viewer' };

export let logFilterText = '';
export function setLogFilterText(value) {
  logFilterText = value;
}

export let logFilterSeverity = 'all';
export function setLogFilterSeverity(value) {
  logFilterSeverity = value;
}

let logCopyBusy = false;
export let logExportBusy = false;
export let logActionFeedback = '';
export let logActionError = false;
// The reading position the last redraw kept: {scrollTop, id, offset}.
let logScrollAnchor = null;

export function inferLogSeverity(message, className) {
  const text = String(message === null || message === undefined ? '' : message).toLowerCase();
  if (text.includes('error') || text.includes('failed') || text.includes('blocked')) return 'error';
  if (text.includes('warn') || text.includes('unavailable') || text.includes('locked')) return 'warn';
  if (className === 'event-claim' || className === 'event-engine') return 'info';
  return 'debug';
}

export function inferLogSource(message, className) {
  const text = String(message === null || message === undefined ? '' : message).toLowerCase();
  if (text.includes('scrcpy') || text.includes('screen') || text.includes('stream')) return 'screen';
  if (text.includes('device') || text.includes('adb') || text.includes('package')) return 'adb';
  if (className === 'event-claim' || text.includes('claim')) return 'claim';
  if (className === 'event-engine') return 'engine';
  return 'app';
}

function logClockText(date) {
  return twoDigits(date.getHours()) + ':' + twoDigits(date.getMinutes()) + ':' + twoDigits(date.getSeconds());
}

export function addLogEntry(message, className, meta) {
  const text = String(message === null || message === undefined ? '' : message);
  const kind = className || '';
  const metadata = meta || null;
  const source = metadata && metadata.source ? metadata.source : inferLogSource(text, kind);
  const activity = metadata || localActivitySummary(text, inferLogSeverity(text, kind), source);
  const severity = activity && activity.severity ? activity.severity : inferLogSeverity(text, kind);
  const now = new Date();
  logEntrySequence += 1;
  logEntries.unshift({
    id: logEntrySequence,
    time: logClockText(now),
    iso: now.toISOString(),
    message: text,
    className: kind,
    severity,
    source,
    activity: activity || null,
    diagnostics: metadata && metadata.diagnostics !== undefined ? metadata.diagnostics : null,
  });
  if (logEntries.length > MAX_LOG_ENTRIES) logEntries.length = MAX_LOG_ENTRIES;
  renderLogEntries();
  if (activeRoute === 'dashboard') deps.renderClaims();
  deps.renderSupportDiagnostics();
}

export function lastErrorSummary() {
  const entry = logEntries.find((item) => item.severity === 'error' || item.severity === 'warn');
  return entry ? entry.iso + ' ' + entry.message : 'none';
}

export function compactJson(value) {
  try {
    const text = JSON.stringify(value);
    return typeof text === 'string' ? text : '';
  } catch (error) {
    return String(value);
  }
}

export function formatLogEntries(entries) {
  return (entries || [])
    .map((entry) => {
      const activity = entry.activity || null;
      const lines = [
        (entry.iso || entry.time) + ' ' + String(entry.severity).toUpperCase() + ' ' + entry.source + ': ' + entry.message,
      ];
      if (activity && activity.title && activity.title !== entry.message) lines.push('  ' + activity.title);
      if (activity && activity.detail) lines.push('  ' + activity.detail);
      if (entry.diagnostics !== null && entry.diagnostics !== undefined) lines.push('  ' + compactJson(entry.diagnostics));
      return lines.join('\n');
    })
    .join('\n\n');
}

function logSearchText(entry) {
  const activity = entry.activity || {};
  const diagnostics =
    entry.diagnostics === null || entry.diagnostics === undefined ? '' : compactJson(entry.diagnostics);
  return [entry.time, entry.iso, entry.source, entry.severity, entry.message, activity.title, activity.detail, diagnostics]
    .map((part) => (part === null || part === undefined ? '' : String(part)))
    .join(' ')
    .toLowerCase();
}

export function getVisibleLogEntries() {
  const search = logFilterText.trim().toLowerCase();
  return logEntries.filter((entry) => {
    if (logFilterSeverity !== 'all' && entry.severity !== logFilterSeverity) return false;
    return !search || logSearchText(entry).includes(search);
  });
}

function logSourceLabel(source) {
  const key = source || 'app';
  return Object.prototype.hasOwnProperty.call(LOG_SOURCE_LABELS, key) ? LOG_SOURCE_LABELS[key] : titleize(key);
}

function logTitle(entry) {
  const activity = entry.activity;
  return activity && activity.title && activity.title !== 'Background Activity' ? activity.title : entry.message;
}

function logTechnicalDetails(entry) {
  const parts = [];
  if (logTitle(entry) !== entry.message) parts.push(entry.message);
  if (entry.diagnostics !== null && entry.diagnostics !== undefined) {
    let text;
    try {
      text = JSON.stringify(entry.diagnostics, null, 2);
    } catch (error) {
      text = String(entry.diagnostics);
    }
    if (typeof text === 'string') parts.push(text);
  }
  return parts.join('\n\n');
}

function logTimeHtml(entry) {
  const date = new Date(entry.iso);
  if (!Number.isFinite(date.getTime())) return '<time class="log-time">' + escapeHtml(entry.time) + '</time>';
  const today = date.toDateString() === new Date().toDateString();
  const shown = today
    ? entry.time
    : date.toLocaleDateString(undefined, { month: 'short', day: 'numeric' }) + ' ' + entry.time;
  return (
    '<time class="log-time" datetime="' +
    escapeAttr(entry.iso) +
    '" title="' +
    escapeAttr(date.toLocaleString()) +
    '">' +
    escapeHtml(shown) +
    '</time>'
  );
}

// The row's inside; the row element itself carries data-log-id and is kept across redraws.
function logEntryInnerHtml(entry) {
  const severity = LOG_SEVERITIES.includes(entry.severity) ? entry.severity : 'debug';
  const title = logTitle(entry);
  const activity = entry.activity || null;
  const detail = activity && activity.detail && activity.detail !== title ? activity.detail : '';
  const technical = logTechnicalDetails(entry);
  return (
    logTimeHtml(entry) +
    '<span class="log-level log-lvl-' +
    severity +
    '">' +
    LOG_LEVEL_LABELS[severity] +
    '</span><div class="log-msg"><div class="log-message-head"><span class="log-title">' +
    escapeHtml(title) +
    '</span><span class="log-src">' +
    escapeHtml(logSourceLabel(entry.source)) +
    '</span></div>' +
    (detail ? '<div class="log-detail">' + escapeHtml(detail) + '</div>' : '') +
    (technical
      ? '<details class="log-diagnostics"><summary>Technical details</summary><pre>' + escapeHtml(technical) + '</pre></details>'
      : '') +
    '</div>'
  );
}

export function logEntryHtml(entry) {
  return '<div class="log-row" data-log-id="' + escapeAttr(entry.id) + '">' + logEntryInnerHtml(entry) + '</div>';
}

export function renderLogView() {
  const levels = LOG_FILTER_LEVELS.map(
    ([value, label]) =>
      '<option value="' + value + '"' + (value === logFilterSeverity ? ' selected' : '') + '>' + label + '</option>',
  ).join('');
  return (
    '<div class="scroll-area activity-log-view"><div class="page-head"><div><h1 class="page-title">Activity log</h1>' +
    '<p class="page-subtitle">Engine, automation and connection events from this session.</p></div>' +
    '<div class="page-actions">' +
    '<button type="button" id="log-copy-btn" class="btn btn-subtle" data-action="copy-visible-logs" title="Copy entries matching the current filters">' +
    icon('copy') +
    ' Copy</button>' +
    '<button type="button" id="log-download-btn" class="btn" data-action="download-visible-logs" title="Save entries matching the current filters as a text file">' +
    icon('download') +
    ' Download log</button></div></div>' +
    '<section class="card activity-log-card" aria-label="Session events"><div class="log-toolbar">' +
    '<div class="search-wrap">' +
    icon('search') +
    '<label class="sr-only" for="log-filter-text">Search activity log</label>' +
    '<input id="log-filter-text" type="search" placeholder="Search messages or details…" data-action="log-filter-text" value="' +
    escapeAttr(logFilterText) +
    '"></div>' +
    '<label class="sr-only" for="log-filter-severity">Event level</label>' +
    '<select id="log-filter-severity" data-action="log-filter-severity">' +
    levels +
    '</select></div>' +
    '<div class="log-results-head"><span id="log-result-count"></span>' +
    '<button type="button" id="log-reset-btn" class="btn btn-subtle btn-sm" data-action="reset-log-filters" hidden>Reset filters</button></div>' +
    '<div id="activity-log" class="log-table" tabindex="0" role="region" aria-label="Activity entries, newest first"></div>' +
    '<div class="log-card-footer"><span>Newest first · Latest 200 events · This session</span>' +
    '<button type="button" id="log-clear-btn" class="btn btn-subtle btn-sm" data-action="clear-log">' +
    icon('trash') +
    ' Clear session</button></div></section>' +
    '<p id="log-action-feedback" class="log-action-feedback" role="status" aria-live="polite"></p>' +
    '<p class="log-note">Copy and download include the current filters and original technical details. Clearing this session keeps saved reward history.</p>' +
    '</div>'
  );
}

function eventsCountText(count) {
  return count + (count === 1 ? ' event' : ' events');
}

export function renderLogEntries(options) {
  const list = document.getElementById('activity-log');
  if (!list) return;
  const resetScroll = Boolean(options && options.resetScroll);
  const visible = getVisibleLogEntries();
  syncLogActions(visible.length);

  const filtered = logFilterText.trim() !== '' || logFilterSeverity !== 'all';
  setText(
    'log-result-count',
    visible.length === logEntries.length
      ? eventsCountText(logEntries.length)
      : visible.length + ' of ' + eventsCountText(logEntries.length),
  );
  const reset = document.getElementById('log-reset-btn');
  if (reset) reset.hidden = !filtered;

  if (visible.length === 0) {
    list.innerHTML =
      logEntries.length > 0
        ? emptyState('search', 'No matching events. Try another search or reset the filters.')
        : emptyState('log', 'No events yet. New activity will appear here.');
    list.scrollTop = 0;
    return;
  }

  // The anchor: the first row whose bottom lies below the scroll top keeps its distance from the top. While
  // the list has not been scrolled since the last redraw, the distance wanted then is kept, so the whole
  // pixels a scroll position holds cannot add up to a drift over many redraws.
  let anchor = null;
  let anchorOffset = 0;
  if (!resetScroll && list.scrollTop > 0) {
    const top = list.getBoundingClientRect().top;
    for (const row of list.querySelectorAll('.log-row')) {
      const box = row.getBoundingClientRect();
      if (box.bottom - top > 0) {
        anchor = row;
        anchorOffset = box.top - top;
        break;
      }
    }
    const remembered = logScrollAnchor;
    if (anchor && remembered && remembered.scrollTop === list.scrollTop && remembered.id === anchor.getAttribute('data-log-id')) {
      anchorOffset = remembered.offset;
    }
  }

  const existing = new Map();
  for (const row of list.querySelectorAll('.log-row')) existing.set(row.getAttribute('data-log-id'), row);
  for (const child of Array.from(list.children)) {
    if (!child.classList.contains('log-row')) child.remove();
  }
  const wanted = new Set(visible.map((entry) => String(entry.id)));
  for (const [id, row] of existing) {
    if (!wanted.has(id)) {
      row.remove();
      existing.delete(id);
    }
  }
  let previous = null;
  for (const entry of visible) {
    const id = String(entry.id);
    let row = existing.get(id);
    if (!row) {
      const holder = document.createElement('div');
      holder.innerHTML = logEntryHtml(entry);
      row = holder.firstElementChild;
    }
    const next = previous ? previous.nextSibling : list.firstChild;
    if (next !== row) list.insertBefore(row, next);
    previous = row;
  }

  logScrollAnchor = null;
  if (resetScroll) list.scrollTop = 0;
  else if (anchor && anchor.isConnected) {
    const top = list.getBoundingClientRect().top;
    list.scrollTop += anchor.getBoundingClientRect().top - top - anchorOffset;
    logScrollAnchor = { scrollTop: list.scrollTop, id: anchor.getAttribute('data-log-id'), offset: anchorOffset };
  }
}

export function setLogFilter(text, severity) {
  if (text !== null && text !== undefined) logFilterText = String(text);
  if (severity !== null && severity !== undefined) logFilterSeverity = String(severity);
  const box = document.getElementById('log-filter-text');
  if (box && box.value !== logFilterText) box.value = logFilterText;
  const select = document.getElementById('log-filter-severity');
  if (select && select.value !== logFilterSeverity) select.value = logFilterSeverity;
  renderLogEntries({ resetScroll: true });
}

function syncLogActions(visibleCount) {
  const count = visibleCount === undefined ? getVisibleLogEntries().length : visibleCount;
  const download = document.getElementById('log-download-btn');
  if (download) {
    download.disabled = logExportBusy || count === 0;
    download.innerHTML = icon('download') + (logExportBusy ? ' Saving…' : ' Download log');
  }
  const copy = document.getElementById('log-copy-btn');
  if (copy) {
    copy.disabled = logCopyBusy || count === 0;
    copy.innerHTML = icon('copy') + (logCopyBusy ? ' Copying…' : ' Copy');
  }
  const clear = document.getElementById('log-clear-btn');
  if (clear) clear.disabled = logEntries.length === 0;
  const feedback = document.getElementById('log-action-feedback');
  if (feedback) {
    feedback.textContent = logActionFeedback;
    feedback.classList.toggle('log-action-error', logActionError);
  }
}

function setLogFeedback(text, error) {
  logActionFeedback = text;
  logActionError = Boolean(error);
  syncLogActions();
}

export function copyVisibleLogs() {
  const entries = getVisibleLogEntries();
  if (entries.length === 0 || logCopyBusy) return Promise.resolve();
  logCopyBusy = true;
  setLogFeedback('Copying matching events…', false);
  return Promise.resolve()
    .then(() => deps.copyText(formatLogEntries(entries)))
    .then(
      () => {
        logCopyBusy = false;
        setLogFeedback('Copied ' + eventsCountText(entries.length) + '.', false);
      },
      () => {
        logCopyBusy = false;
        setLogFeedback('Couldn’t copy the log. Try Download log instead.', true);
      },
    );
}

function activityLogFileText(entries, now) {
  return [
    'Corvane ' + appVersionText('unknown version') + ' — Activity log',
    'Exported: ' + now.toISOString(),
    'Session log: latest 200 events; ' + entries.length + ' exported; newest first.',
    'Filters: level=' + logFilterSeverity + '; search=' + JSON.stringify(logFilterText.trim()),
    '',
    formatLogEntries(entries),
    '',
  ].join('\n');
}

export function downloadVisibleLogs() {
  const entries = getVisibleLogEntries();
  if (entries.length === 0 || logExportBusy) return Promise.resolve();
  logExportBusy = true;
  setLogFeedback('Choose where to save your log…', false);
  const failed = 'Couldn’t save the log. Try another location or use Copy.';
  return window.transport
    .post('/api/log/export', { text: activityLogFileText(entries, new Date()) })
    .then((response) => (response && typeof response.json === 'function' ? response.json() : response))
    .then(
      (reply) => {
        logExportBusy = false;
        if (reply && reply.cancelled) setLogFeedback('Download cancelled.', false);
        else if (reply && reply.ok) {
          setLogFeedback(
            'Saved ' + eventsCountText(entries.length) + ' to ' + (reply.filename || 'your log file') + '.',
            false,
          );
        } else setLogFeedback(failed, true);
      },
      () => {
        logExportBusy = false;
        setLogFeedback(failed, true);
      },
    );
}

export function clearLog() {
  logEntries = [];
  setLogFeedback('Session log cleared. Saved reward history is unchanged.', false);
  renderLogEntries();
  deps.renderClaims();
}

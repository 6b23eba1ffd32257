// The Support page's and the update notices' logic (the app's modules, imported as they are, a fresh
// instance of them per page): the tables of labels and texts, the update status and its checks with their log
// lines and timers, the diagnostics summary, and the report form's local check and input.
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const test = require('node:test');
const assert = require('node:assert/strict');
const { importAppModules, pageExports, pageSession, setPageState } = require('./support/page_modules.js');

const sessions = [];
test.afterEach(() => {
  while (sessions.length) sessions.pop().reset();
});

// A page as it starts, without a page: every element lookup finds nothing. `exports` reads every exported
// name live, `set` sets state through its owner, `spy` replaces a function in the seams its callers use.
async function supportPage(globals) {
  const modules = await importAppModules({ fresh: true });
  const session = pageSession(modules);
  sessions.push(session);
  session.globals(Object.assign({ document: { getElementById: () => null } }, globals || {}));
  const exports = pageExports(modules);
  return { exports, modules, spy: session.spy, globals: session.globals, set: (values) => setPageState(modules, values) };
}

// A transport whose replies the test scripts: a value answers, an Error rejects.
function scriptedTransport(replies) {
  const calls = [];
  const answer = (method, route, body) => {
    calls.push([method, route, body === undefined ? null : JSON.parse(JSON.stringify(body))]);
    const reply = replies[method + ' ' + route];
    return reply instanceof Error ? Promise.reject(reply) : Promise.resolve(reply);
  };
  return {
    calls,
    get: (route) => answer('GET', route),
    // As the shell's transport answers a POST: a response whose json() gives the reply.
    post: (route, body) => answer('POST', route, body).then((reply) => ({ json: () => Promise.resolve(reply) })),
  };
}

// The app with a transport, its renderers and log replaced by spies.
async function updatesPage(replies) {
  const transport = scriptedTransport(replies || {});
  const app = await supportPage({ window: { transport } });
  Object.assign(app.exports.appInfo, { version: '1.31.0', raw: '1.31.0+0' });
  const spies = {
    header: app.spy('renderHeaderUpdateNotice'),
    dashboard: app.spy('renderDashboardUpdateNotice'),
    card: app.spy('renderSupportUpdates'),
    diagnostics: app.spy('renderSupportDiagnostics'),
    log: app.spy('addLogEntry'),
    warn: [],
  };
  app.globals({ console: { warn: (...args) => spies.warn.push(args), log() {}, error() {} } });
  const snapshot = () => JSON.parse(JSON.stringify(app.exports.updateStatusSnapshot));
  return { app, transport, spies, snapshot };
}

const available = { ok: true, state: 'available', current_version: '1.31.0', latest_version: '1.32.0' };

test('update states have their labels and pill classes', async () => {
  const { updateStateLabel, updatePillClass } = (await supportPage()).exports;
  const rows = [
    ['unknown', 'Unknown', 'pill-muted'],
    ['checking', 'Checking', 'pill-muted'],
    ['up_to_date', 'Up to date', 'pill-ok'],
    ['available', 'Available', 'pill-warn'],
    ['unavailable', 'Unavailable', 'pill-muted'],
    ['error', 'Error', 'pill-danger'],
    ['bogus', 'Unknown', 'pill-muted'],
  ];
  for (const [state, label, pill] of rows) {
    assert.equal(updateStateLabel(state), label, state);
    assert.equal(updatePillClass(state), pill, state);
  }
});

test('attachment labels and report error texts', async () => {
  const { supportAttachmentLabel, supportReportError } = (await supportPage()).exports;
  assert.deepEqual(
    ['activity_log', 'app_log', 'settings', 'screenshot', 'health', 'other'].map(supportAttachmentLabel),
    ['Activity Log', 'Application log', 'Settings', 'Game screenshot', 'Daily health summaries', 'other'],
  );
  const texts = {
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
  for (const [code, text] of Object.entries(texts)) assert.equal(supportReportError(code), text, code);
  const fallback = 'Couldn’t complete the request. Retry this draft or save the report file.';
  for (const code of ['unavailable', 'server_error', undefined, 'toString']) assert.equal(supportReportError(code), fallback);
});

test('the log text of a finished check', async () => {
  const { updateStatusLogText } = (await supportPage()).exports;
  const rows = [
    [available, 'Update available: 1.32.0'],
    [{ state: 'up_to_date' }, 'Corvane is up to date'],
    [{ state: 'unavailable', error: { message: 'Not published' } }, 'Not published'],
    [{ state: 'unavailable' }, 'Latest update is not available yet'],
    [{ state: 'error', error: { message: 'offline' } }, 'Update check failed: offline'],
    [{ state: 'error' }, 'Update check failed: unknown error'],
    [{ state: 'unknown' }, 'Update status refreshed'],
  ];
  for (const [status, text] of rows) assert.equal(updateStatusLogText(status), text, JSON.stringify(status));
});

test('the detail line, on Windows and on Linux', async () => {
  const { updateStatusDetail } = (await supportPage()).exports;
  for (const [platform, artifact, system] of [
    ['windows', 'Windows installer', 'Windows'],
    ['linux', 'Linux AppImage', 'Linux'],
  ]) {
    const detail = (status) => updateStatusDetail(Object.assign({ platform }, status));
    assert.equal(detail({ state: 'checking' }), 'Looking for the latest release…');
    assert.equal(
      detail(Object.assign({}, available, { dismissed_version: '1.32.0' })),
      'Corvane 1.32.0 is available. The update reminder is hidden for now.',
    );
    assert.equal(detail(available), 'Corvane 1.32.0 is available. Download the ' + artifact + ' when you’re ready.');
    assert.equal(detail({ state: 'up_to_date' }), 'This build is up to date with the latest ' + system + ' release.');
    assert.equal(detail({ state: 'unavailable' }), 'The latest ' + artifact + ' is not published yet.');
    assert.equal(detail({ state: 'unavailable', error: { message: 'Soon' } }), 'Soon');
    assert.equal(detail({ state: 'error' }), 'Couldn’t check for updates. Try again when you’re online.');
    assert.equal(detail({ state: 'unknown' }), 'No update check has run yet.');
  }
});

test('the notice shows for an available version not dismissed', async () => {
  const { isUpdateNoticeVisible } = (await supportPage()).exports;
  assert.equal(isUpdateNoticeVisible(available), true);
  assert.equal(isUpdateNoticeVisible(Object.assign({}, available, { dismissed_version: '1.32.0' })), false);
  assert.equal(isUpdateNoticeVisible(Object.assign({}, available, { dismissed_version: '1.31.9' })), true);
  assert.equal(isUpdateNoticeVisible(Object.assign({}, available, { latest_version: '' })), false);
  assert.equal(isUpdateNoticeVisible({ state: 'up_to_date', latest_version: '1.32.0' }), false);
});

test('a status is overlaid on the old one and re-rendered everywhere', async () => {
  const { app, spies, snapshot } = await updatesPage();
  app.exports.applyUpdateStatus({});
  assert.equal(spies.card.length, 0);
  app.exports.applyUpdateStatus({ state: 'up_to_date', checked_at: '2026-03-07T14:05:09Z' });
  assert.deepEqual(snapshot(), {
    ok: true,
    state: 'up_to_date',
    current_version: '1.31.0',
    checked_at: '2026-03-07T14:05:09Z',
  });
  app.exports.applyUpdateStatus({ state: 'available', latest_version: '1.32.0', current_version: '1.31.1' });
  assert.equal(snapshot().current_version, '1.31.1');
  assert.equal(snapshot().checked_at, '2026-03-07T14:05:09Z');
  for (const spy of [spies.header, spies.dashboard, spies.card, spies.diagnostics]) assert.equal(spy.length, 2);
  // Not from an event: no entry.
  assert.equal(spies.log.length, 0);
});

test('an event that makes the notice visible logs it once', async () => {
  const { app, spies } = await updatesPage();
  const status = () => JSON.parse(JSON.stringify(available));
  app.exports.applyUpdateStatus(status(), { fromEvent: true });
  app.exports.applyUpdateStatus(status(), { fromEvent: true });
  assert.deepEqual(JSON.parse(JSON.stringify(spies.log)), [['Update available: 1.32.0', 'event-engine']]);
});

test('a check shows checking first, then the reply and its log line', async () => {
  const { app, spies, snapshot, transport } = await updatesPage({ 'POST /api/updates/check': available });
  const states = [];
  app.spy('renderSupportUpdates', () => states.push(app.exports.updateStatusSnapshot.state));
  await app.exports.checkForUpdates();
  assert.deepEqual(states, ['checking', 'available']);
  assert.deepEqual(JSON.parse(JSON.stringify(spies.log)), [['Update available: 1.32.0', 'event-engine']]);
  assert.equal(snapshot().state, 'available');
  assert.deepEqual(transport.calls, [['POST', '/api/updates/check', null]]);
});

test('a failed check applies an error status; a silent one logs nothing', async () => {
  const failed = await updatesPage({ 'POST /api/updates/check': new Error('offline') });
  await failed.app.exports.checkForUpdates();
  assert.deepEqual(failed.snapshot(), {
    ok: false,
    state: 'error',
    current_version: '1.31.0',
    error: { message: 'offline' },
  });
  assert.deepEqual(JSON.parse(JSON.stringify(failed.spies.log)), [['Update check failed: offline', 'event-engine']]);
  assert.equal(failed.spies.warn.length, 1);

  const silent = await updatesPage({ 'POST /api/updates/check': new Error('offline') });
  const states = [];
  silent.app.spy('renderSupportUpdates', () => states.push(silent.app.exports.updateStatusSnapshot.state));
  await silent.app.exports.checkForUpdates({ silent: true });
  assert.deepEqual(states, ['error']);
  assert.equal(silent.spies.log.length, 0);

  const quiet = await updatesPage({ 'POST /api/updates/check': available });
  await quiet.app.exports.checkForUpdates({ silent: true });
  assert.equal(quiet.snapshot().state, 'available');
  assert.equal(quiet.spies.log.length, 0);
});

test('an unreadable stored status reads as an error unless silent', async () => {
  const loud = await updatesPage({ 'GET /api/updates/status': new Error('no') });
  await loud.app.exports.fetchUpdateStatus();
  assert.equal(loud.snapshot().state, 'error');
  assert.equal(loud.snapshot().error.message, 'Update status unavailable');
  const silent = await updatesPage({ 'GET /api/updates/status': new Error('no') });
  await silent.app.exports.fetchUpdateStatus({ silent: true });
  assert.equal(silent.snapshot().state, 'unknown');
  const read = await updatesPage({ 'GET /api/updates/status': available });
  await read.app.exports.fetchUpdateStatus();
  assert.equal(read.snapshot().latest_version, '1.32.0');
});

test('dismissing and opening the download write their log lines', async () => {
  const rows = [
    [{ 'POST /api/updates/dismiss': Object.assign({}, available, { dismissed_version: ' 1.32.0 ' }) }, 'dismissUpdate', 'Update 1.32.0 dismissed'],
    [{ 'POST /api/updates/dismiss': available }, 'dismissUpdate', 'Update 1.32.0 dismissed'],
    [{ 'POST /api/updates/dismiss': { state: 'up_to_date' } }, 'dismissUpdate', 'Update dismissed'],
    [{ 'POST /api/updates/dismiss': new Error('locked') }, 'dismissUpdate', 'Update dismiss failed: locked'],
    [{ 'POST /api/updates/open-download': { ok: true } }, 'openUpdateDownload', 'Opened update download page'],
    [
      { 'POST /api/updates/open-download': { ok: false, error: { message: 'No link' } } },
      'openUpdateDownload',
      'Update download link failed: No link',
    ],
    [{ 'POST /api/updates/open-download': { ok: false } }, 'openUpdateDownload', 'Update download link failed: unknown error'],
    [{ 'POST /api/updates/open-download': new Error('gone') }, 'openUpdateDownload', 'Update download link failed: gone'],
  ];
  for (const [replies, call, line] of rows) {
    const { app, spies } = await updatesPage(replies);
    await app.exports[call]();
    assert.deepEqual(JSON.parse(JSON.stringify(spies.log)), [[line, 'event-engine']], call + ' ' + line);
  }
});

test('the start-up checks run silently at 1.2 s and then every 6 hours', async (t) => {
  const app = await supportPage();
  t.mock.timers.enable({ apis: ['setTimeout', 'setInterval'] });
  for (const name of [
    'renderAppVersion', 'renderRail', 'installRailTip', 'renderActiveView', 'updateHeaderStatus', 'connectEvents',
    'fetchAppInfo', 'fetchEngineStatus', 'fetchAutomations', 'fetchStats', 'fetchClaims', 'fetchSettings',
    'fetchDeviceControls',
  ])
    app.spy(name);
  const fetches = app.spy('fetchUpdateStatus');
  const checks = app.spy('checkForUpdates');
  app.exports.initCorvaneApp();
  assert.equal(fetches.length, 1);
  t.mock.timers.tick(1199);
  assert.equal(checks.length, 0);
  t.mock.timers.tick(1);
  assert.equal(checks.length, 1);
  assert.deepEqual(JSON.parse(JSON.stringify(checks[0])), [{ silent: true }]);
  t.mock.timers.tick(21600000 - 1200);
  assert.equal(checks.length, 2);
  t.mock.timers.tick(21600000);
  assert.equal(checks.length, 3);
  assert.ok(checks.every((args) => args[0] && args[0].silent === true));
});

// One fixed page state for the summary.
async function diagnosticsPage() {
  const app = await supportPage();
  Object.assign(app.exports.appInfo, { version: '1.31.0', raw: '1.31.0+0' });
  app.set({
    backendConnected: true,
    engineRunning: true,
    engineStatusSnapshot: { running: true, uptime_seconds: 3725, tick_count: 42, battle: { wave: 12 }, perception: { scene: 'battle' } },
    settingsSnapshot: { adb_device: '127.0.0.1:5555', app_package: 'com.example.game', poll_interval: 1.5, dry_run: false, log_level: 'info' },
    statsSnapshot: { total_claims: 7, last_24h: 2 },
    automationsSnapshot: [
      { name: 'static_gem', enabled: true },
      { name: 'moving_gem', enabled: false, status: { tracked: 1 } },
    ],
    updateStatusSnapshot: { ok: true, state: 'up_to_date', current_version: '1.31.0', checked_at: '2026-03-07T14:05:09Z' },
  });
  return app;
}

test('the diagnostics summary of one page state, whole', async () => {
  const app = await diagnosticsPage();
  assert.equal(
    app.exports.buildDiagnosticsSummary(),
    [
      'app          Corvane 1.31.0 raw=1.31.0+0',
      'backend      CONNECTED',
      'engine       running=true uptime=01:02:05 ticks=42',
      'device       127.0.0.1:5555 package=com.example.game',
      'screen       state=closed message=Viewer closed',
      'scrcpy       codec=n/a decoder=idle native_control=false',
      'video        paint_fps=0.0 mbps=0.0 transport_dropped=0 display_coalesced=0 decoder_resets=0 input_queue=0 decode_queue=0',
      'decoder      preference=n/a',
      'delivery     acknowledgment_error=none',
      'updates      state=up_to_date current=1.31.0 latest=n/a checked=2026-03-07T14:05:09Z error=none',
      'settings     poll_interval=1.5 dry_run=false log_level=info',
      'stats        total_claims=7 last_24h=2',
      'automations  static_gem=on moving_gem=off',
      'wave_ocr     {"wave":12}',
      'perception   {"scene":"battle"}',
      'moving_gem {"tracked":1}',
      'last_error   none',
    ].join('\n'),
  );
});

test('diagnostics lines fall back where nothing is known', async () => {
  const line = (app, label) =>
    app.exports
      .buildDiagnosticsSummary()
      .split('\n')
      .find((text) => text.startsWith(label));
  const app = await supportPage();
  assert.equal(line(app, 'device '), 'device       auto package=n/a');
  assert.equal(line(app, 'updates '), 'updates      state=unknown current=n/a latest=n/a checked=n/a error=none');
  assert.equal(line(app, 'automations '), 'automations  none');
  assert.equal(line(app, 'stats '), 'stats        total_claims=0 last_24h=0');
  assert.equal(line(app, 'settings '), 'settings     poll_interval=n/a dry_run=n/a log_level=n/a');
  assert.equal(line(app, 'app '), 'app          Corvane unknown raw=n/a');
  assert.equal(line(app, 'moving_gem'), undefined);
  app.set({ deviceControlsSnapshot: [{ configured_device: 'R58M123ABC', app_package: 'com.other' }] });
  assert.equal(line(app, 'device '), 'device       R58M123ABC package=com.other');
  app.set({ updateStatusSnapshot: { state: 'error', error: { code: 'network' } } });
  app.exports.appInfo.version = '1.31.0';
  assert.equal(line(app, 'updates '), 'updates      state=error current=1.31.0 latest=n/a checked=n/a error=network');
  app.set({ automationsSnapshot: [{ name: 'workshop_upgrades', enabled: true, status: null }] });
  assert.equal(line(app, 'workshop_upgrades '), 'workshop_upgrades null');
  app.set({ logEntries: [{ iso: '2026-03-07T14:05:09.000Z', message: 'Capture failed', severity: 'error' }] });
  assert.equal(line(app, 'last_error'), 'last_error   2026-03-07T14:05:09.000Z Capture failed');
});

test('a note that sends the user to Support is in the diagnostics, with the card pointing there', async () => {
  const resume = 'Resume template not found -- place resume_after_restart.png in templates/';
  // [name, automation, diagnostics note line or null, the card's note text]
  const rows = [
    [
      'the watchdog without its resume template',
      { name: 'app_watchdog', enabled: true, status: { state: 'waiting_for_resume_template', note: resume } },
      'note         app_watchdog: ' + resume,
      'Resume detection is unavailable. Check Support for details.',
    ],
    [
      'a restart template missing',
      { name: 'restart_game', enabled: true, status: { state: 'waiting_for_template', note: 'Template missing: restart.png' } },
      'note         restart_game: Template missing: restart.png',
      'Restart detection is unavailable. Check Support for details.',
    ],
    ['a healthy watchdog', { name: 'app_watchdog', enabled: true, status: { state: 'healthy', note: '' } }, null, ''],
    ['a note the card shows itself', { name: 'daily_gems', enabled: true, status: { state: 'idle', note: 'Claimed today' } }, null, 'Claimed today'],
  ];
  for (const [name, automation, expected, card] of rows) {
    const app = await supportPage();
    app.set({ automationsSnapshot: [automation] });
    const notes = app.exports
      .buildDiagnosticsSummary()
      .split('\n')
      .filter((text) => text.startsWith('note '));
    assert.deepEqual(notes, expected ? [expected] : [], name);
    const html = app.exports.automationNoteHtml(automation);
    const shown = html.replace(/<[^>]*>/g, '');
    assert.equal(shown, card, name);
  }
});

test('the local check stops a bad request before any call', async () => {
  const transport = scriptedTransport({});
  const app = await supportPage({ window: { transport } });
  app.spy('refreshSupportReport');
  const feedback = () => JSON.parse(JSON.stringify({ feedback: app.exports.supportReport.feedback, error: app.exports.supportReport.error }));
  const invalid = { feedback: 'Enter a description and a valid reply email, if provided.', error: true };
  for (const setup of [
    { description: '   ' },
    { description: 'é'.repeat(4001) },
    { description: 'x', contact: true, email: 'a b@x.y' },
    { description: 'x', contact: true, email: 'a@b' },
  ]) {
    app.set({ supportReport: Object.assign(app.exports.supportReportStart(), setup) });
    await app.exports.prepareSupportReport();
    assert.deepEqual(feedback(), invalid, JSON.stringify(setup));
  }
  assert.equal(transport.calls.length, 0);

  // 4000 code points pass, astral ones counted once.
  app.set({ supportReport: Object.assign(app.exports.supportReportStart(), { description: '😀'.repeat(4000) }) });
  await app.exports.prepareSupportReport();
  assert.equal(transport.calls.length, 1);
});

test('the report input: trimmed texts, the address only with consent, the activity log', async () => {
  const app = await supportPage({ navigator: { language: 'de-DE' } });
  app.exports.appInfo.version = '1.31.0';
  app.exports.supportReport.description = '  The gems stay.  ';
  app.exports.supportReport.email = ' ana@example.com ';
  app.set({
    logEntries: [
      { iso: '2026-03-07T14:05:11.000Z', severity: 'info', source: 'engine', message: 'third' },
      { iso: '2026-03-07T14:05:10.000Z', severity: 'warn', source: 'adb', message: 'second' },
      { iso: '2026-03-07T14:05:09.000Z', severity: 'debug', source: 'app', message: 'first' },
    ],
  });
  const input = JSON.parse(JSON.stringify(app.exports.supportReportInput()));
  assert.equal(input.description, 'The gems stay.');
  assert.equal(input.contact_email, null);
  assert.equal(input.contact, false);
  assert.equal(input.screenshot, false);
  assert.equal(input.health, true);
  assert.equal(input.locale, 'de-DE');
  assert.equal(input.diagnostics_summary, app.exports.buildDiagnosticsSummary());
  const lines = input.activity_log.split('\n');
  assert.equal(lines[0], 'Corvane 1.31.0 — Activity log');
  assert.match(lines[1], /^Exported: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.equal(lines[2], 'Session log: 3 events; newest first; all filters ignored.');
  assert.equal(lines[3], '');
  assert.equal(
    lines.slice(4).join('\n'),
    '2026-03-07T14:05:11.000Z INFO engine: third\n\n2026-03-07T14:05:10.000Z WARN adb: second\n\n' +
      '2026-03-07T14:05:09.000Z DEBUG app: first',
  );
  app.exports.supportReport.contact = true;
  assert.equal(app.exports.supportReportInput().contact_email, 'ana@example.com');
  app.exports.supportReport.email = '  ';
  assert.equal(app.exports.supportReportInput().contact_email, null);
});

test('sizes: attachments in whole kilobytes rounded up, releases in B, KB and MB', async () => {
  const app = await supportPage();
  const { releaseSizeText } = app.exports;
  assert.equal(releaseSizeText(1023), '1023 B');
  assert.equal(releaseSizeText(1536), '1.5 KB');
  assert.equal(releaseSizeText(1572864), '1.5 MB');
  app.exports.supportReport.draft = { draft_id: 'd', attachments: [{ name: 'activity_log', bytes: 1500 }], report: {} };
  assert.match(app.exports.supportReviewHtml(app.exports.supportReport.draft), /Activity Log · 2 KB/);
});

// The activity log's logic (static-src/app/log.js, imported as it is, a fresh instance per case): severity and
// source rules, the 200-entry cap, the filters, the text form, the last error and the saved file's exact text.
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const test = require('node:test');
const assert = require('node:assert/strict');
const { importAppModules, importFreshPageModule, pageSession } = require('./support/page_modules.js');

const modules = await importAppModules();
const { describeActivityEvent } = modules['events.js'];
const shell = modules['shell.js'];
const session = pageSession(modules);
test.afterEach(() => session.reset());

const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

// The log as the page starts, without a page: every element lookup finds nothing.
async function logPage(globals) {
  session.reset();
  session.globals(Object.assign({ document: { getElementById: () => null } }, globals || {}));
  const log = await importFreshPageModule('app', 'log.js');
  return { log, exports: log };
}

test('severity and source follow the first rule that applies', async () => {
  const { inferLogSeverity, inferLogSource } = (await logPage()).exports;
  const severities = [
    ['Capture failed: screen unavailable', '', 'error'],
    ['Automation blocked: Engine lock failed', 'event-engine', 'error'],
    ['Stream unavailable', '', 'warn'],
    ['Device locked', 'event-claim', 'warn'],
    ['Static Gem Claimed', 'event-claim', 'info'],
    ['Automation started', 'event-engine', 'info'],
    ['Something happened', '', 'debug'],
  ];
  for (const [message, className, severity] of severities) {
    assert.equal(inferLogSeverity(message, className), severity, message);
  }
  const sources = [
    ['screen of the device', '', 'screen'],
    ['scrcpy ended', '', 'screen'],
    ['Package not found', '', 'adb'],
    ['ADB restarted', 'event-engine', 'adb'],
    ['Reward', 'event-claim', 'claim'],
    ['claim stored', '', 'claim'],
    ['Automation started', 'event-engine', 'engine'],
    ['Hello', '', 'app'],
  ];
  for (const [message, className, source] of sources) {
    assert.equal(inferLogSource(message, className), source, message);
  }
});

test('the 201st entry drops the oldest and ids keep rising after a clear', async () => {
  const { log } = await logPage();
  for (let i = 1; i <= 201; i += 1) log.addLogEntry('entry ' + i);
  const entries = plain(log.logEntries);
  assert.equal(entries.length, 200);
  assert.equal(entries[0].message, 'entry 201');
  assert.equal(entries[199].message, 'entry 2');
  assert.equal(entries[0].id, 201);
  log.clearLog();
  assert.equal(log.logEntries.length, 0);
  assert.equal(log.logActionFeedback, 'Session log cleared. Saved reward history is unchanged.');
  log.addLogEntry('after');
  assert.equal(log.logEntries[0].id, 202);
});

test('an entry takes its source and severity from its activity', async () => {
  const { log } = await logPage();
  log.addLogEntry('Connected to backend', 'event-engine');
  log.addLogEntry(
    'Demon Mode Needs Attention',
    'event-engine',
    Object.assign(describeActivityEvent({ event: 'demon_mode_action', ok: false }), { diagnostics: { event: 'demon_mode_action', ok: false } }),
  );
  log.addLogEntry('stream unavailable');
  const [warned, eventEntry, connected] = plain(log.logEntries);
  assert.deepEqual(
    [connected.source, connected.severity, connected.activity.title, connected.diagnostics],
    ['engine', 'info', 'Corvane Connected', null],
  );
  assert.deepEqual([eventEntry.source, eventEntry.severity], ['automation', 'warn']);
  assert.deepEqual(eventEntry.diagnostics, { event: 'demon_mode_action', ok: false });
  assert.deepEqual([warned.source, warned.severity, warned.activity.title], ['screen', 'warn', 'Screen Viewer Needs Attention']);
  assert.match(connected.time, /^\d{2}:\d{2}:\d{2}$/);
  assert.match(connected.iso, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
});

test('the level filter is exact and the search is a literal substring over every part', async () => {
  const { log } = await logPage();
  log.addLogEntry('adb restarted');
  log.addLogEntry('Package list read (3 found)');
  log.addLogEntry('Capture failed');
  log.addLogEntry('Stream unavailable');
  log.addLogEntry('Nuke Fleet Activated', 'event-claim', {
    title: 'Nuke Fleet Activated',
    source: 'automation',
    severity: 'info',
    diagnostics: { event: 'nuke_fleet_fired', note: 'pressed adb key' },
  });
  const visible = (text, level) => {
    log.setLogFilterText(text);
    log.setLogFilterSeverity(level);
    return plain(log.getVisibleLogEntries()).map((entry) => entry.message);
  };
  assert.deepEqual(visible('', 'warn'), ['Stream unavailable']);
  assert.deepEqual(visible('', 'error'), ['Capture failed']);
  assert.deepEqual(visible('  ADB ', 'all'), ['Nuke Fleet Activated', 'Package list read (3 found)', 'adb restarted']);
  assert.deepEqual(visible('(', 'all'), ['Package list read (3 found)']);
  assert.deepEqual(visible('.*', 'all'), []);
  assert.deepEqual(visible('warn', 'all'), ['Stream unavailable']);
  assert.deepEqual(visible('adb', 'debug'), ['Package list read (3 found)', 'adb restarted']);
});

test('the text form and the last error', async () => {
  const { log } = await logPage();
  assert.equal(log.lastErrorSummary(), 'none');
  const entries = [
    {
      iso: '2026-03-01T09:15:02.000Z',
      time: '09:15:02',
      severity: 'info',
      source: 'automation',
      message: 'Damage Purchased',
      activity: { title: 'Damage Purchased', detail: 'Attack upgrades' },
      diagnostics: { event: 'workshop_purchase_confirmed', upgrade: 'Damage' },
    },
    { iso: '', time: '09:15:01', severity: 'warn', source: 'app', message: 'stream gone', activity: { title: 'Screen Viewer Needs Attention', detail: '' }, diagnostics: null },
  ];
  assert.equal(
    log.formatLogEntries(entries),
    '2026-03-01T09:15:02.000Z INFO automation: Damage Purchased\n' +
      '  Attack upgrades\n' +
      '  {"event":"workshop_purchase_confirmed","upgrade":"Damage"}\n' +
      '\n' +
      '09:15:01 WARN app: stream gone\n' +
      '  Screen Viewer Needs Attention',
  );
  log.addLogEntry('first failed');
  log.addLogEntry('fine');
  assert.equal(log.lastErrorSummary(), log.logEntries[1].iso + ' first failed');
});

// Date without arguments is the given instant; with arguments the real one.
function fixedDate(iso) {
  const RealDate = Date;
  return class extends RealDate {
    constructor(...args) {
      super(...(args.length ? args : [iso]));
    }
    static now() {
      return new RealDate(iso).getTime();
    }
  };
}

test('the saved file holds the header, the filters and the visible entries, and the reply sets the feedback', async () => {
  const sent = [];
  let reply = { ok: true, filename: 'a.txt' };
  const transport = {
    post: (route, body) => {
      sent.push([route, body]);
      if (reply instanceof Error) return Promise.reject(reply);
      return Promise.resolve({ json: () => Promise.resolve(reply) });
    },
  };
  const { log } = await logPage({ window: { transport } });
  const earlierInfo = Object.assign({}, shell.appInfo);
  Object.assign(shell.appInfo, { version: '1.31.0.0', display: '1.31.0.0' });
  test.after(() => Object.assign(shell.appInfo, earlierInfo));
  log.addLogEntry('x failed');
  log.addLogEntry('"x" unavailable');
  log.addLogEntry('a quiet "x" note');
  log.setLogFilterText(' "x" ');
  log.setLogFilterSeverity('warn');
  session.globals({ Date: fixedDate('2026-03-01T09:15:02.000Z') });
  const entries = plain(log.getVisibleLogEntries());
  assert.equal(entries.length, 1);
  await log.downloadVisibleLogs();
  assert.equal(sent.length, 1);
  assert.equal(sent[0][0], '/api/log/export');
  assert.deepEqual(Object.keys(sent[0][1]), ['text']);
  assert.equal(
    sent[0][1].text,
    [
      'Corvane 1.31.0.0 — Activity log',
      'Exported: 2026-03-01T09:15:02.000Z',
      'Session log: latest 200 events; 1 exported; newest first.',
      'Filters: level=warn; search="\\"x\\""',
      '',
      log.formatLogEntries(log.getVisibleLogEntries()),
      '',
    ].join('\n'),
  );
  assert.equal(log.logActionFeedback, 'Saved 1 event to a.txt.');
  assert.equal(log.logActionError, false);

  const outcomes = [
    [{ cancelled: true }, 'Download cancelled.', false],
    [{ ok: true }, 'Saved 1 event to your log file.', false],
    [{ ok: false, error: 'disk full' }, 'Couldn’t save the log. Try another location or use Copy.', true],
    [new Error('gone'), 'Couldn’t save the log. Try another location or use Copy.', true],
  ];
  for (const [answer, feedback, error] of outcomes) {
    reply = answer;
    await log.downloadVisibleLogs();
    assert.equal(log.logActionFeedback, feedback, JSON.stringify(answer));
    assert.equal(log.logActionError, error);
    assert.equal(log.logExportBusy, false);
  }

  // Nothing visible: nothing is sent.
  log.setLogFilterText('no such words');
  await log.downloadVisibleLogs();
  assert.equal(sent.length, 1 + outcomes.length);
});

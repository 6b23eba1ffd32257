// The header's engine control and the engine state (static-src/app/dashboard.js, imported as it is): which
// command a press sends, the starting state, the status fetch 350 ms after an accepted command and the log
// entries of a refusal or a failed call.
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const test = require('node:test');
const assert = require('node:assert/strict');
const { importAppModules, pageSession } = require('./support/page_modules.js');

const modules = await importAppModules();
const dashboard = modules['dashboard.js'];
const shell = modules['shell.js'];
const session = pageSession(modules);

const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

// The page as it starts: engine stopped, no start pending, no claims; the modules' own functions; element
// lookups find nothing.
function freshPage(globals) {
  session.reset();
  dashboard.setEngineRunning(false);
  dashboard.setEngineStarting(false);
  dashboard.setEngineStatusSnapshot({ running: false, uptime_seconds: 0, tick_count: 0, last_tick_ms: 0 });
  shell.setClaimsSnapshot([]);
  session.globals(Object.assign({ document: { getElementById: () => null } }, globals));
  return session;
}

// A page whose transport answers each POST from `answer` (a promise), with timers and header redraws
// recorded.
function enginePage(answer) {
  const sent = [];
  const timers = [];
  const warnings = [];
  const transport = {
    post: (route) => {
      sent.push(route);
      return answer(route);
    },
  };
  const app = freshPage({
    window: { transport },
    setTimeout: (callback, ms) => timers.push({ callback, ms }),
    console: { warn: (...args) => warnings.push(args.join(' ')), log: () => {}, error: () => {} },
  });
  const headers = app.spy('updateHeaderStatus', () => headers.starting.push(dashboard.engineStarting));
  headers.starting = [];
  const fetches = app.spy('fetchEngineStatus');
  const logged = app.spy('addLogEntry');
  return { app, sent, timers, warnings, headers, fetches, logged };
}

test.afterEach(() => session.reset());

const wrapped = (reply) => Promise.resolve({ json: () => Promise.resolve(reply) });

test('a press while stopped starts, shows the start at once and fetches the status 350 ms after an accepted reply', async () => {
  const page = enginePage(() => wrapped({ ok: true }));
  const done = dashboard.toggleEngine();
  assert.deepEqual(page.sent, ['/api/engine/start']);
  assert.deepEqual(page.headers.starting, [true]);
  await done;
  assert.deepEqual(
    page.timers.map((timer) => timer.ms),
    [350],
  );
  assert.equal(page.fetches.length, 0);
  page.timers[0].callback();
  assert.equal(page.fetches.length, 1);
  // The running state follows status and events only.
  assert.equal(dashboard.engineRunning, false);
  assert.equal(dashboard.engineStarting, true);
});

test('a refused or failed start returns to stopped and logs why', async () => {
  {
    const page = enginePage(() => wrapped({ ok: false, error: 'Engine lock failed' }));
    await dashboard.toggleEngine();
    assert.equal(dashboard.engineStarting, false);
    assert.deepEqual(plain(page.logged), [['Automation blocked: Engine lock failed', 'event-engine']]);
    assert.deepEqual(page.headers.starting, [true, false]);
    assert.equal(page.timers.length, 0);
  }
  {
    const page = enginePage(() => Promise.reject('x'));
    await dashboard.toggleEngine();
    assert.equal(dashboard.engineStarting, false);
    assert.deepEqual(plain(page.logged), [['Automation command failed: x', 'event-engine']]);
    assert.equal(page.warnings.length, 1);
    assert.deepEqual(page.headers.starting, [true, false]);
  }
});

test('a press while running or while a start is pending stops', async () => {
  {
    const page = enginePage(() => wrapped({ ok: true }));
    dashboard.setEngineRunning(true);
    await dashboard.toggleEngine();
    assert.deepEqual(page.sent, ['/api/engine/stop']);
    assert.deepEqual(page.headers.starting, []);
  }
  {
    // The start is held; the header now offers "Stop automation", and the second press stops.
    const held = [];
    const page = enginePage(() => new Promise((resolve) => held.push(resolve)));
    const presses = [dashboard.toggleEngine(), dashboard.toggleEngine()];
    assert.deepEqual(page.sent, ['/api/engine/start', '/api/engine/stop']);
    for (const resolve of held) resolve({ json: () => Promise.resolve({ ok: true }) });
    await Promise.all(presses);
  }
});

test('the engine state changes through setEngineStatus alone', () => {
  const app = freshPage();
  for (const name of ['updateHeaderStatus', 'renderDashboardHeaderStatus', 'renderSupportDiagnostics']) app.spy(name);
  dashboard.setEngineStarting(true);
  dashboard.setEngineStatus(false, { starting: true, uptime_seconds: 5 });
  assert.equal(dashboard.engineStarting, true);
  dashboard.setEngineStatus(false, { tick_count: 9 });
  assert.equal(dashboard.engineStarting, false);
  assert.deepEqual(plain(dashboard.engineStatusSnapshot), {
    running: false,
    uptime_seconds: 5,
    tick_count: 9,
    last_tick_ms: 0,
    starting: true,
  });
  dashboard.setEngineStarting(true);
  dashboard.setEngineStatus(1, { starting: true });
  assert.deepEqual([dashboard.engineRunning, dashboard.engineStarting], [true, false]);
  assert.equal(dashboard.engineStatusSnapshot.running, true);
});

test('a live claim heads the saved claims once, at most ten kept', () => {
  const app = freshPage();
  app.spy('renderClaims');
  for (let i = 1; i <= 11; i += 1) {
    dashboard.addClaimToFeed({ claim_id: i, automation: 'static_gem', timestamp: '2026-03-01T09:00:' + String(i).padStart(2, '0') + '.000Z' });
  }
  assert.deepEqual(
    plain(shell.claimsSnapshot.map((claim) => claim.claim_id)),
    [11, 10, 9, 8, 7, 6, 5, 4, 3, 2],
  );
  // The same claim fetched afterwards merges into one.
  shell.setClaimsSnapshot(shell.mergeClaims([{ claim_id: 11, automation: 'static_gem', timestamp: '2026-03-01T09:00:11.000Z' }], shell.claimsSnapshot));
  assert.equal(shell.claimsSnapshot.filter((claim) => claim.claim_id === 11).length, 1);
  dashboard.addClaimToFeed({ automation: 'moving_gem' });
  assert.match(shell.claimsSnapshot[0].timestamp, /^\d{4}-\d{2}-\d{2}T/);
});

// The header's engine control and the engine state on the built app.js under node: which command a press
// sends, the starting state, the status fetch 350 ms after an accepted command and the log entries of a
// refusal or a failed call.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadApp } = require('./support/load_app.js');

const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

// A page whose transport answers each POST from `answer` (a promise), with timers and header redraws
// recorded; element lookups find nothing.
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
  const app = loadApp({
    document: { getElementById: () => null },
    window: { transport },
    setTimeout: (callback, ms) => timers.push({ callback, ms }),
    console: { warn: (...args) => warnings.push(args.join(' ')), log: () => {}, error: () => {} },
  });
  const headers = app.spy('updateHeaderStatus', () => headers.starting.push(app.run('engineStarting')));
  headers.starting = [];
  const fetches = app.spy('fetchEngineStatus');
  const logged = app.spy('addLogEntry');
  return { app, sent, timers, warnings, headers, fetches, logged };
}

const wrapped = (reply) => Promise.resolve({ json: () => Promise.resolve(reply) });

test('a press while stopped starts, shows the start at once and fetches the status 350 ms after an accepted reply', async () => {
  const page = enginePage(() => wrapped({ ok: true }));
  const done = page.app.run('toggleEngine()');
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
  assert.equal(page.app.run('engineRunning'), false);
  assert.equal(page.app.run('engineStarting'), true);
});

test('a refused or failed start returns to stopped and logs why', async () => {
  {
    const page = enginePage(() => wrapped({ ok: false, error: 'Engine lock failed' }));
    await page.app.run('toggleEngine()');
    assert.equal(page.app.run('engineStarting'), false);
    assert.deepEqual(plain(page.logged), [['Automation blocked: Engine lock failed', 'event-engine']]);
    assert.deepEqual(page.headers.starting, [true, false]);
    assert.equal(page.timers.length, 0);
  }
  {
    const page = enginePage(() => Promise.reject('x'));
    await page.app.run('toggleEngine()');
    assert.equal(page.app.run('engineStarting'), false);
    assert.deepEqual(plain(page.logged), [['Automation command failed: x', 'event-engine']]);
    assert.equal(page.warnings.length, 1);
    assert.deepEqual(page.headers.starting, [true, false]);
  }
});

test('a press while running or while a start is pending stops', async () => {
  {
    const page = enginePage(() => wrapped({ ok: true }));
    page.app.run('engineRunning = true');
    await page.app.run('toggleEngine()');
    assert.deepEqual(page.sent, ['/api/engine/stop']);
    assert.deepEqual(page.headers.starting, []);
  }
  {
    // The start is held; the header now offers "Stop automation", and the second press stops.
    const held = [];
    const page = enginePage(() => new Promise((resolve) => held.push(resolve)));
    const presses = [page.app.run('toggleEngine()'), page.app.run('toggleEngine()')];
    assert.deepEqual(page.sent, ['/api/engine/start', '/api/engine/stop']);
    for (const resolve of held) resolve({ json: () => Promise.resolve({ ok: true }) });
    await Promise.all(presses);
  }
});

test('the engine state changes through setEngineStatus alone', () => {
  const app = loadApp({ document: { getElementById: () => null } });
  for (const name of ['updateHeaderStatus', 'renderDashboardHeaderStatus', 'renderSupportDiagnostics']) app.spy(name);
  app.run('engineStarting = true');
  app.run('setEngineStatus(false, {starting: true, uptime_seconds: 5})');
  assert.equal(app.run('engineStarting'), true);
  app.run('setEngineStatus(false, {tick_count: 9})');
  assert.equal(app.run('engineStarting'), false);
  assert.deepEqual(plain(app.run('engineStatusSnapshot')), {
    running: false,
    uptime_seconds: 5,
    tick_count: 9,
    last_tick_ms: 0,
    starting: true,
  });
  app.run('engineStarting = true');
  app.run('setEngineStatus(1, {starting: true})');
  assert.deepEqual([app.run('engineRunning'), app.run('engineStarting')], [true, false]);
  assert.equal(app.run('engineStatusSnapshot.running'), true);
});

test('a live claim heads the saved claims once, at most ten kept', () => {
  const app = loadApp({ document: { getElementById: () => null } });
  app.spy('renderClaims');
  for (let i = 1; i <= 11; i += 1) {
    app.run(
      'addClaimToFeed({claim_id: ' + i + ', automation: "static_gem", timestamp: "2026-03-01T09:00:' + String(i).padStart(2, '0') + '.000Z"})',
    );
  }
  assert.deepEqual(
    plain(app.run('claimsSnapshot.map((claim) => claim.claim_id)')),
    [11, 10, 9, 8, 7, 6, 5, 4, 3, 2],
  );
  // The same claim fetched afterwards merges into one.
  app.run('claimsSnapshot = mergeClaims([{claim_id: 11, automation: "static_gem", timestamp: "2026-03-01T09:00:11.000Z"}], claimsSnapshot)');
  assert.equal(app.run('claimsSnapshot.filter((claim) => claim.claim_id === 11).length'), 1);
  app.run('addClaimToFeed({automation: "moving_gem"})');
  assert.match(app.run('claimsSnapshot[0].timestamp'), /^\d{4}-\d{2}-\d{2}T/);
});

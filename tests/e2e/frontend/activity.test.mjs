// Engine events and activity presentation (the app's modules, imported as they are): every kind of event
// described, the recovery details, plain log messages, timestamps, claim identities, the dashboard's list and
// the event handler's refreshes (page functions replaced by spies).
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
const require = createRequire(import.meta.url);
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { importAppModules, pageSession, setPageState } = require('./support/page_modules.js');

const __dirname = path.dirname(fileURLToPath(import.meta.url));
const modules = await importAppModules();
const session = pageSession(modules);
test.afterEach(() => session.reset());

// The page's modules with their own functions, the save queue empty and the engine stopped: every exported
// name of the page, and `spy` on a function through the seams its callers use.
function loadPage() {
  session.reset();
  modules['automations.js'].automationSaveQueue.clear();
  modules['dashboard.js'].setEngineStatusSnapshot({ running: false, uptime_seconds: 0, tick_count: 0, last_tick_ms: 0 });
  return { exports: Object.assign({}, ...Object.values(modules)), spy: session.spy };
}

const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
const fixture = (name) => JSON.parse(fs.readFileSync(path.join(__dirname, 'fixtures/events', name + '.json'), 'utf8'));

// The entry every description starts from; each row below states what differs.
const BASE = {
  detail: '',
  icon: 'bolt',
  tone: 'info',
  category: 'automation',
  severity: 'info',
  source: 'automation',
  dashboard: true,
};
const REWARD = { category: 'rewards', source: 'rewards', icon: 'gem', tone: 'success' };
const expected = (title, fields) => Object.assign({ title }, BASE, fields || {});
const PREVIEW_DETAIL = 'Preview mode is on. No input was sent to the game.';

test('every kind of event is described with each of its fields', () => {
  const { describeActivityEvent } = loadPage().exports;
  const rows = [
    ['claim-static-gem', expected('Static Gem Claimed', { ...REWARD, detail: '1 gem collected', amount: 1, key: 'claim:5' })],
    ['claim-static-gem-no-gems', expected('Static Gem Claimed', { ...REWARD, detail: 'Reward collected', key: 'claim:6' })],
    [
      'claim-moving-gem-many',
      expected('Moving Gem Claimed', { ...REWARD, detail: '1,234 gems collected', amount: 1234, key: 'claim:7' }),
    ],
    [
      'claim-restart-run',
      expected('Run Restart Requested', {
        detail: 'Starting the next run.',
        source: 'quests',
        icon: 'refresh',
        key: 'claim:8',
      }),
    ],
    [
      'claim-demon-mode',
      expected('Demon Mode Activation Requested', {
        detail: 'Demon Mode activation was requested.',
        source: 'quests',
        icon: 'refresh',
        key: 'claim:9',
      }),
    ],
    ['claim-unknown-automation', expected('Reward Claimed', { ...REWARD, detail: '5 gems collected', amount: 5, key: 'claim:10' })],
    [
      'claim-dry-run',
      expected('Reward Preview', { ...REWARD, tone: 'info', detail: PREVIEW_DETAIL, dashboard: false, key: 'claim:11' }),
    ],
    ['demon-mode-action-ok', null],
    [
      'demon-mode-action-failed',
      expected('Demon Mode Needs Attention', {
        detail: 'The device did not confirm the action. Corvane will check the screen before continuing.',
        tone: 'warning',
        severity: 'warn',
        icon: 'warn',
      }),
    ],
    ['workshop-action-dry-run', expected('Automation Preview', { detail: PREVIEW_DETAIL, icon: 'warn', dashboard: false })],
    ['workshop-recovery-deferral', null],
    ['workshop-recovery-routine', null],
    [
      'daily-gems-recovery',
      expected('Daily Gems Is Recovering', {
        detail: 'Progress could not be saved. The action was paused to avoid collecting a reward twice.',
        tone: 'warning',
        severity: 'warn',
        icon: 'refresh',
      }),
    ],
    [
      'restart-failed',
      expected('Restart Run Is Recovering', {
        detail: 'Check the device connection. Corvane will try to reconnect.',
        tone: 'warning',
        severity: 'warn',
        icon: 'refresh',
      }),
    ],
    [
      'workshop-purchase-confirmed',
      expected('Damage Purchased', {
        detail: 'Attack upgrades',
        icon: 'gear',
        tone: 'success',
        source: 'upgrades',
        group: 'workshop',
        upgradeCategory: 'attack',
      }),
    ],
    [
      'workshop-purchase-confirmed-bare',
      expected('Workshop Upgrade Purchased', {
        detail: 'Workshop upgrades',
        icon: 'gear',
        tone: 'success',
        source: 'upgrades',
        group: 'workshop',
      }),
    ],
    [
      'engine-started',
      expected('Automation started', {
        detail: 'Your enabled automations are watching the game.',
        source: 'engine',
        icon: 'play',
        category: 'session',
      }),
    ],
    [
      'engine-stopped',
      expected('Automation stopped', {
        detail: 'Your settings are saved for the next session.',
        source: 'engine',
        icon: 'stop',
        category: 'session',
      }),
    ],
    ['automation-toggled', expected('Restart Run Disabled', { source: 'settings' })],
    ['automation-settings-updated', expected('Static Gem Settings Saved', { source: 'settings', icon: 'gear' })],
    ['guild-reward-confirmed', expected('Guild Reward Claimed', { ...REWARD, detail: '1200-point contribution chest' })],
    [
      'event-medals-reward-confirmed',
      expected('Event Medals Claimed', { ...REWARD, icon: 'flag', detail: '1,500 medals · Tier 3 reward' }),
    ],
    ['missions-reward-weekly', expected('Weekly Mission Reward Claimed', { ...REWARD, detail: '20-mission milestone' })],
    [
      'missions-reward-daily',
      expected('Daily Mission Claimed', { ...REWARD, detail: '12 of 35 missions completed this week' }),
    ],
    [
      'weekly-gems-preview',
      expected('Weekly Gift Preview Ready', {
        detail: 'The free gift is available and has been left unclaimed.',
        icon: 'gem',
        dashboard: false,
      }),
    ],
    ['demon-mode-activation-confirmed', expected('Demon Mode Activated', { tone: 'success' })],
    [
      'demon-mode-cycle-confirmed',
      expected('Demon Mode Quest Cycle Completed', {
        detail: '1 cycle completed this session',
        icon: 'flag',
        tone: 'success',
        source: 'quests',
      }),
    ],
    ['farm-nuke-activation-confirmed', expected('Nuke Activated', { tone: 'success', source: 'quests' })],
    [
      'farm-nuke-cycle-confirmed',
      expected('Farm Nuke cycle completed', {
        detail: '4 cycles completed this session',
        icon: 'flag',
        tone: 'success',
        source: 'quests',
      }),
    ],
    ['nuke-fleet-fired', expected('Nuke Fleet Activated', { detail: 'Wave 1,500', tone: 'success' })],
    [
      'app-recovery',
      expected('Game Recovery Requested', {
        detail: 'App Watchdog is bringing the game back into view.',
        source: 'device',
        icon: 'device',
      }),
    ],
    [
      'app-recovery-failed',
      expected('Game Recovery Needs Attention', {
        detail: 'The device did not confirm the action. Corvane will check the screen before continuing.',
        source: 'device',
        icon: 'device',
        tone: 'warning',
        severity: 'warn',
      }),
    ],
    [
      'app-keyguard-recovery-failed',
      expected('Device Unlock Needs Attention', {
        detail: 'Unlock the device to let automation continue.',
        source: 'device',
        icon: 'device',
        tone: 'warning',
        severity: 'warn',
      }),
    ],
    [
      'app-offline-dialog-recovery',
      expected('Offline Reward Dialog Dismissed', { detail: 'Returning to the game.', source: 'device', icon: 'device' }),
    ],
    [
      'app-resume-after-restart',
      expected('Game Resume Requested', { detail: 'Continuing the game after restart.', source: 'device', icon: 'play' }),
    ],
    [
      'app-resume-after-restart-timeout',
      expected('Waiting to Resume the Game', {
        detail: 'Open the game on your device if the resume screen is still visible.',
        source: 'device',
        icon: 'warn',
        tone: 'warning',
        severity: 'warn',
      }),
    ],
    [
      'no-kind',
      expected('Background Activity', {
        detail: 'Additional information is available in the activity log.',
        source: 'app',
        severity: 'debug',
        dashboard: false,
      }),
    ],
    [
      'mystery',
      expected('Background Activity', {
        detail: 'Additional information is available in the activity log.',
        source: 'app',
        severity: 'debug',
        dashboard: false,
      }),
    ],
    ['update-status-changed', null],
    ['workshop-events-five', null],
  ];
  for (const [name, entry] of rows) {
    assert.deepEqual(plain(describeActivityEvent(fixture(name))), entry === null ? null : entry, name);
  }
});

test('the recovery detail takes the reason before the error and the first matching rule', () => {
  const { activityRecoveryDetail } = loadPage().exports;
  const rows = [
    [{ reason: 'log in failed; timeout' }, 'Sign in on the reward website to continue.'],
    [{ error: 'SQLite busy' }, 'Progress could not be saved. The action was paused to avoid collecting a reward twice.'],
    [
      { reason: 'purchase was not confirmed', retry_after_secs: 30 },
      'The purchase could not be confirmed. Buying will continue and retry this upgrade in 30 seconds.',
    ],
    [{ reason: 'purchase was not confirmed', retry_after_secs: 0 }, 'The purchase could not be confirmed. Buying will continue.'],
    [{ reason: 'No purchase change' }, 'The purchase could not be confirmed. Buying will continue.'],
    // "confirm" must come after "purchase".
    [{ reason: 'confirm the purchase' }, 'Waiting for the game screen to settle before continuing.'],
    [{ reason: 'Device offline' }, 'Check the device connection. Corvane will try to reconnect.'],
    [{ error: 'reply timed out' }, 'The device did not confirm the action. Corvane will check the screen before continuing.'],
    [{ reason: '', error: 'Device offline' }, 'Check the device connection. Corvane will try to reconnect.'],
    [{ reason: 'timeout', error: 'SQLite busy' }, 'The device did not confirm the action. Corvane will check the screen before continuing.'],
    [{ reason: '' }, 'Waiting for the game screen to settle before continuing.'],
    [{}, 'Waiting for the game screen to settle before continuing.'],
  ];
  for (const [event, detail] of rows) assert.equal(activityRecoveryDetail(event), detail, JSON.stringify(event));
});

test('plain log messages become session entries by the first matching rule', () => {
  const { localActivitySummary } = loadPage().exports;
  const session = { category: 'session', icon: 'log' };
  const rows = [
    [
      ['Connected to backend', 'info', 'engine'],
      expected('Corvane Connected', { ...session, source: 'engine', detail: 'Ready to receive live activity.', icon: 'check' }),
    ],
    [
      ['Disconnected from backend; reconnecting in 3s', 'info', 'engine'],
      expected('Reconnecting to Corvane', {
        ...session,
        source: 'engine',
        detail: 'Live activity will resume when the connection returns.',
        tone: 'warning',
        severity: 'warn',
      }),
    ],
    [
      ['Device selected: SIM123', 'debug', 'adb'],
      expected('Device Selection Saved', {
        ...session,
        detail: 'Your automations will use the newly selected device.',
        source: 'device',
        icon: 'device',
      }),
    ],
    [
      ['ADB error: no devices', 'error', 'adb'],
      expected('Device Connection Needs Attention', {
        ...session,
        source: 'adb',
        detail: 'Open the activity log for details.',
        tone: 'warning',
        severity: 'error',
      }),
    ],
    [
      ['stream unavailable', 'warn', 'screen'],
      expected('Screen Viewer Needs Attention', {
        ...session,
        source: 'screen',
        detail: 'Open the activity log for details.',
        tone: 'warning',
        severity: 'warn',
      }),
    ],
    [
      ['Something failed', 'error', 'claim'],
      expected('Corvane Needs Attention', {
        ...session,
        source: 'claim',
        detail: 'Open the activity log for details.',
        tone: 'warning',
        severity: 'error',
      }),
    ],
    [['Just a note', 'info', 'app'], null],
    [['Just a note', 'debug', 'app'], null],
  ];
  for (const [args, entry] of rows) assert.deepEqual(plain(localActivitySummary(...args)), entry, args[0]);
});

test('timestamps and claim identities', () => {
  const { activityTimestamp, claimActivityKey } = loadPage().exports;
  const times = [
    ['2025-01-01 10:00:00', Date.UTC(2025, 0, 1, 10)],
    ['2025-01-01T10:00:00.250', Date.UTC(2025, 0, 1, 10) + 250],
    ['2025-01-01T10:00:00+02:00', Date.UTC(2025, 0, 1, 8)],
    ['2025-01-01T10:00:00.000Z', Date.UTC(2025, 0, 1, 10)],
    ['', 0],
    ['x', 0],
    [null, 0],
    [undefined, 0],
  ];
  for (const [text, ms] of times) assert.equal(activityTimestamp(text), ms, String(text));
  const T = '2025-01-01T10:00:00.000Z';
  const keys = [
    [{ claim_id: 5, id: 7 }, 'claim:5'],
    [{ id: 7 }, 'claim:7'],
    [{ timestamp: T, gem_type: 'moving_gem' }, 'claim:' + Date.UTC(2025, 0, 1, 10) + ':moving_gem'],
    [{ timestamp: T, automation: 'static_gem', gem_type: 'x' }, 'claim:' + Date.UTC(2025, 0, 1, 10) + ':static_gem'],
    [{}, 'claim:0:reward'],
  ];
  for (const [claim, key] of keys) assert.equal(claimActivityKey(claim), key, JSON.stringify(claim));
});

// A page with the log, the saved claims and the filter as given; the dashboard redraw is a no-op.
function pageWith(entries, claims, filter) {
  const app = loadPage();
  app.spy('renderClaims');
  setPageState(modules, { logEntries: entries, claimsSnapshot: claims, dashboardActivityFilter: filter || 'all' });
  return app;
}

function logged(id, seconds, activity) {
  return { id, iso: new Date(Date.UTC(2026, 2, 1, 9, 0, 0) + seconds * 1000).toISOString(), activity };
}

test('the dashboard list groups purchases by 30-second window, removes duplicates, filters and keeps 12', () => {
  const { describeActivityEvent } = loadPage().exports;
  const purchase = (upgrade, category) =>
    plain(describeActivityEvent({ event: 'workshop_purchase_confirmed', upgrade, category }));
  const app = pageWith(
    [
      logged(4, 90.0, purchase('Speed', 'attack')),
      logged(3, 89.9, purchase('Damage', 'attack')),
      logged(2, 75.5, purchase('Health', 'defense')),
      logged(1, 60.0, purchase('Range', 'attack')),
    ],
    [],
  );
  const rows = plain(app.exports.dashboardActivityEntries());
  assert.deepEqual(
    rows.map((row) => [row.title, row.detail]),
    [
      ['Speed Purchased', 'Attack upgrades'],
      ['Workshop Upgrades Purchased', '3 purchases · Attack / Defense'],
    ],
  );

  // A saved claim and its live event show once; the saved claim's unreadable time sorts last.
  const claim = { claim_id: 5, automation: 'static_gem', gem_amount: 2, timestamp: '2026-03-01T09:00:30.000Z' };
  const live = plain(describeActivityEvent(Object.assign({ event: 'claim' }, claim)));
  const broken = { claim_id: 6, automation: 'moving_gem', timestamp: 'not a time' };
  const once = pageWith([logged(1, 31, live)], [claim, broken]);
  const onceRows = plain(once.exports.dashboardActivityEntries());
  assert.deepEqual(
    onceRows.map((row) => row.key),
    ['claim:5', 'claim:6'],
  );
  assert.match(once.exports.activityRowHtml(once.exports.dashboardActivityEntries()[1]), /<time>Time unavailable<\/time>/);

  // Twenty entries of each kind: at most 12 rows, never a preview or background entry.
  const many = [];
  for (let i = 0; i < 20; i += 1) {
    many.push(logged(100 + i * 3, i * 3, plain(describeActivityEvent({ event: 'engine_started' }))));
    many.push(logged(200 + i * 3, i * 3 + 1, plain(describeActivityEvent({ event: 'mystery' }))));
    many.push(logged(300 + i * 3, i * 3 + 2, plain(describeActivityEvent({ event: 'demon_mode_action', dry_run: true }))));
  }
  const capped = plain(pageWith(many, []).exports.dashboardActivityEntries());
  assert.equal(capped.length, 12);
  assert.ok(capped.every((row) => row.title === 'Automation started'));

  // Each filter keeps its own entries.
  const mixed = [
    logged(1, 1, plain(describeActivityEvent({ event: 'guild_reward_confirmed' }))),
    logged(2, 2, plain(describeActivityEvent({ event: 'engine_started' }))),
    logged(3, 3, plain(describeActivityEvent({ event: 'app_keyguard_recovery', ok: false }))),
    logged(4, 4, plain(describeActivityEvent({ event: 'nuke_fleet_fired', wave: 3 }))),
  ];
  const filters = [
    ['all', ['Nuke Fleet Activated', 'Device Unlock Needs Attention', 'Automation started', 'Guild Reward Claimed']],
    ['rewards', ['Guild Reward Claimed']],
    ['automation', ['Nuke Fleet Activated', 'Device Unlock Needs Attention']],
    ['attention', ['Device Unlock Needs Attention']],
  ];
  for (const [filter, titles] of filters) {
    const shown = plain(pageWith(mixed, [], filter).exports.dashboardActivityEntries());
    assert.deepEqual(
      shown.map((row) => row.title),
      titles,
      filter,
    );
  }
});

test('an unknown filter value falls back to all', () => {
  const app = pageWith([], []);
  app.exports.setDashboardActivityFilter('nope');
  assert.equal(modules['events.js'].dashboardActivityFilter, 'all');
  app.exports.setDashboardActivityFilter('attention');
  assert.equal(modules['events.js'].dashboardActivityFilter, 'attention');
});

// The handler with every page function it calls replaced by a spy.
function handlerPage() {
  const app = loadPage();
  const spies = {};
  for (const name of [
    'addClaimToFeed',
    'fetchStats',
    'setEngineStatus',
    'fetchAutomations',
    'applyUpdateStatus',
    'addLogEntry',
  ]) {
    spies[name] = app.spy(name);
  }
  return { app, spies };
}

test('the event handler refreshes what each event changed and logs its entry', () => {
  {
    const { app, spies } = handlerPage();
    app.exports.handleEvent(fixture('claim-dry-run'));
    assert.equal(spies.addClaimToFeed.length, 0);
    assert.equal(spies.fetchStats.length, 1);
    assert.equal(spies.addLogEntry[0][0], 'Reward Preview');
    assert.equal(spies.addLogEntry[0][1], 'event-engine');
  }
  {
    const { app, spies } = handlerPage();
    app.exports.handleEvent({ event: 'claim', claim_id: 3, automation: 'static_gem', gem_amount: 1 });
    assert.equal(spies.addClaimToFeed.length, 1);
    assert.match(spies.addClaimToFeed[0][0].timestamp, /^\d{4}-\d{2}-\d{2}T/);
    const [title, className, meta] = spies.addLogEntry[0];
    assert.deepEqual([title, className], ['Static Gem Claimed', 'event-claim']);
    assert.deepEqual(plain(meta.diagnostics), plain(spies.addClaimToFeed[0][0]));
  }
  {
    const { app, spies } = handlerPage();
    setPageState(modules, { engineStatusSnapshot: { running: true, uptime_seconds: 77, tick_count: 4 } });
    app.exports.handleEvent({ event: 'engine_stopped' });
    assert.deepEqual(plain(spies.setEngineStatus[0]), [false, { running: false, uptime_seconds: 0, tick_count: 4 }]);
    app.exports.handleEvent({ event: 'engine_started' });
    assert.equal(spies.setEngineStatus[1][0], true);
    assert.equal(spies.setEngineStatus[1][1].running, true);
  }
  {
    const { app, spies } = handlerPage();
    app.exports.automationSaveQueue.set('restart_run.delay_secs', Promise.resolve());
    app.exports.handleEvent({ event: 'automation_settings_updated', name: 'restart_run' });
    assert.equal(spies.fetchAutomations.length, 0);
    app.exports.handleEvent({ event: 'automation_settings_updated', name: 'restart' });
    assert.deepEqual(plain(spies.fetchAutomations), [[]]);
    app.exports.handleEvent({ event: 'automation_toggled', name: 'restart_run', enabled: true });
    assert.equal(spies.fetchAutomations.length, 2);
  }
  {
    const { app, spies } = handlerPage();
    const event = fixture('update-status-changed');
    app.exports.handleEvent(event);
    assert.deepEqual(plain(spies.applyUpdateStatus), [[event.status, { fromEvent: true }]]);
    assert.equal(spies.addLogEntry.length, 0);
  }
  {
    const { app, spies } = handlerPage();
    for (const name of ['nuke-fleet-fired', 'app-recovery', 'workshop-recovery-deferral', 'demon-mode-action-ok']) {
      app.exports.handleEvent(fixture(name));
    }
    assert.deepEqual(plain(spies.fetchAutomations), [
      [{ statusOnly: true }],
      [{ statusOnly: true }],
      [{ statusOnly: true }],
      [{ statusOnly: true }],
    ]);
    // The deferral and the successful action leave no entry.
    assert.deepEqual(
      spies.addLogEntry.map((call) => [call[0], call[1]]),
      [
        ['Nuke Fleet Activated', 'event-claim'],
        ['Game Recovery Requested', 'event-engine'],
      ],
    );
  }
  {
    const { app, spies } = handlerPage();
    app.exports.handleEvent(fixture('workshop-events-five'));
    assert.deepEqual(
      spies.addLogEntry.map((call) => call[0]),
      ['Damage Purchased', 'Health Purchased'],
    );
    app.exports.handleEvent({ event: 'workshop_events', events: 'not a list' });
    assert.equal(spies.addLogEntry.length, 2);
  }
  {
    const { app, spies } = handlerPage();
    app.exports.handleEvent(fixture('no-kind'));
    const [title, className, meta] = spies.addLogEntry[0];
    assert.deepEqual([title, className, meta.severity], ['Background Activity', 'event-engine', 'debug']);
  }
});

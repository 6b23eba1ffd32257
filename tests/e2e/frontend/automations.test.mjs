// The automations page's logic (static-src/app/automations.js, imported as it is): the status labels and
// summaries, the guidance, the visibility rules, the upgrade-list parser, and the self-saving settings
// (chained saves per key, failures, the upgrade editors, the switch), with the transport recorded and held
// at will.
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
const automations = modules['automations.js'];
const session = pageSession(modules);
test.afterEach(() => session.reset());

const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

// A page without a page: element lookups find nothing; the transport is the test's.
// The page's state as it starts: no automations, drafts, saves or statistics, the backend not connected.
function automationsPage(transport, globals) {
  session.reset();
  for (const map of [automations.automationSettingsDraft, automations.automationSaveQueue, automations.automationSaveFeedback]) map.clear();
  setPageState(modules, { automationsSnapshot: [], backendConnected: false, engineRunning: false, statsSnapshot: null });
  session.globals(
    Object.assign(
      {
        document: { getElementById: () => null },
        window: { transport: transport || {} },
        console: { warn: () => {}, log: () => {}, error: () => {} },
      },
      globals || {},
    ),
  );
  return { exports: automations, spy: session.spy };
}

test('the status labels are the whole table: 101 states, 86 texts', () => {
  const { AUTOMATION_STATUS_LABELS } = automationsPage().exports;
  const table = JSON.parse(fs.readFileSync(path.join(__dirname, 'fixtures/automation_status_labels.json'), 'utf8'));
  const expected = {};
  for (const [text, states] of Object.entries(table)) for (const state of states) expected[state] = text;
  assert.deepEqual(plain(AUTOMATION_STATUS_LABELS), expected);
  assert.equal(Object.keys(expected).length, 101);
  assert.equal(Object.keys(table).length, 86);
});

test('the summary of an automation, rule by rule', () => {
  const app = automationsPage();
  const summary = (automation, setup) => {
    setPageState(modules, setup || { backendConnected: true, engineRunning: true, statsSnapshot: null });
    return plain(automations.automationSummary(automation));
  };
  const future = Math.floor(Date.now() / 1000) + 3600;
  const past = Math.floor(Date.now() / 1000) - 3600;
  const rows = [
    [{ name: 'restart_run', enabled: true, status: {} }, { state: 'Running', tone: 'pill-ok', detail: '' }],
    [{ name: 'restart_run', enabled: false, status: { state: 'delay' } }, { state: 'Off', tone: 'pill-muted', detail: '' }],
    [{ name: 'x_new', enabled: true, status: { state: 'some_new_state' } }, { state: 'Some New State', tone: 'pill-ok' }],
    [{ name: 'static_gem', enabled: true, status: { state: 'scanning' } }, { state: 'Watching for gems' }],
    [{ name: 'claim_guild_rewards', enabled: true, status: { state: 'scanning' } }, { state: 'Watching for rewards' }],
    [{ name: 'restart_run', enabled: true, status: { state: 'scanning' } }, { state: 'Watching' }],
    [{ name: 'restart_run', enabled: true, status: { state: 'waiting_for_battle' } }, { tone: 'pill-muted' }],
    [{ name: 'claim_event_medals', enabled: true, status: { state: 'waiting_for_notification' } }, { state: 'Watching for rewards', tone: 'pill-ok' }],
    [{ name: 'claim_weekly_gems', enabled: true, status: { state: 'claimed_this_week' } }, { tone: 'pill-muted' }],
    [{ name: 'restart_run', enabled: true, status: { state: 'save_failed' } }, { state: 'Save Failed', tone: 'pill-warn' }],
    [{ name: 'restart_run', enabled: true, status: { state: 'cooldown', paused: true } }, { tone: 'pill-warn' }],
    [{ name: 'restart_run', enabled: true, status: { state: 'waiting_for_template' } }, { state: 'Needs setup', tone: 'pill-warn' }],
    [
      { name: 'nuke_fleet', enabled: true, status: { state: 'waiting_for_wave', next_wave: 12 } },
      { state: 'Waiting for fleet wave', detail: 'Next Nuke: wave 12' },
    ],
    [{ name: 'nuke_fleet', enabled: true, status: { state: 'waiting_for_wave', next_wave: null } }, { detail: '' }],
    [
      { name: 'claim_daily_gems', enabled: true, status: { state: 'cooldown', checkpoint: 'consumed', next_available_at: future } },
      { state: 'Waiting for daily reset', tone: 'pill-muted' },
    ],
    [
      { name: 'claim_daily_gems', enabled: true, status: { state: 'cooldown', checkpoint: 'consumed', next_available_at: past } },
      { state: 'Waiting for next check', detail: '' },
    ],
    [
      { name: 'claim_weekly_gems', enabled: true, status: { state: 'cooldown', preview_only: true } },
      { state: 'Preview mode', detail: 'Preview mode leaves the weekly gift unclaimed.' },
    ],
    [{ name: 'workshop_upgrades', enabled: true, status: { purchases: 1 } }, { count: 1, unit: 'purchase', countLabel: '1 purchase' }],
    [{ name: 'farm_nuke', enabled: true, status: { fires: 3 } }, { count: 3, unit: 'activations' }],
    [{ name: 'static_gem', enabled: true, status: {} }, { count: 0, unit: 'claims', countLabel: '0 claims' }],
    [{ name: 'claim_event_medals', enabled: true, status: { medals_claimed: null, rewards: 4 } }, { count: 4, unit: 'medals' }],
  ];
  for (const [automation, fields] of rows) {
    const result = summary(automation);
    for (const [field, value] of Object.entries(fields)) {
      assert.deepEqual(result[field], value, automation.name + ' ' + JSON.stringify(automation.status) + ' ' + field);
    }
  }
  const daily = summary({
    name: 'claim_daily_gems',
    enabled: true,
    status: { state: 'cooldown', checkpoint: 'consumed', next_available_at: future },
  });
  assert.match(daily.detail, /^Checks again /);

  // The engine stopped with the backend connected; disabled stays "Off".
  const stopped = { backendConnected: true, engineRunning: false, statsSnapshot: null };
  assert.equal(summary({ name: 'static_gem', enabled: true, status: { state: 'scanning' } }, stopped).state, 'Automation stopped');
  assert.equal(summary({ name: 'static_gem', enabled: false, status: {} }, stopped).state, 'Off');
  assert.equal(
    summary({ name: 'static_gem', enabled: true, status: { state: 'scanning' } }, { backendConnected: false, engineRunning: false }).state,
    'Watching for gems',
  );

  // Claims come from the statistics when the status counts claims.
  const stats = { backendConnected: true, engineRunning: true, statsSnapshot: { per_automation: { static_gem: 7 } } };
  assert.equal(summary({ name: 'static_gem', enabled: true, status: { claims: 2 } }, stats).count, 7);
  assert.equal(summary({ name: 'moving_gem', enabled: true, status: { claims: 2 } }, stats).count, 0);
  assert.equal(summary({ name: 'static_gem', enabled: true, status: {} }, stats).count, 0);
});

test('guidance: the table, the schema label, the capitalised key and the four overrides', () => {
  const { automationSettingGuidance } = automationsPage().exports;
  const rows = [
    ['static_gem', { key: 'claim_delay_min', label: 'x' }, 'Minimum claim delay (seconds)', 'Shortest wait before claiming a Static Gem.'],
    ['anything', { key: 'brand_new', label: 'Brand new setting' }, 'Brand new setting', ''],
    ['anything', { key: 'brand_new' }, 'Brand New', ''],
    [
      'moving_gem',
      { key: 'match_threshold' },
      'Detection confidence',
      'Higher values require a closer visual match. With AI model detection on, matches below 0.80 are always ignored; values above 0.80 make it stricter.',
    ],
    ['static_gem', { key: 'match_threshold' }, 'Detection confidence', 'Higher values require a closer visual match.'],
    [
      'farm_nuke',
      { key: 'menu_check_cooldown' },
      'Recovery retry interval (seconds)',
      'Wait before trying again after an interrupted or unconfirmed farming cycle.',
    ],
    ['app_watchdog', { key: 'check_interval_secs' }, 'Check interval (seconds)', 'How often to check that the game is running.'],
    [
      'claim_daily_gems',
      { key: 'check_interval_secs' },
      'Check interval (seconds)',
      'When the store’s reset timer is known, the next check waits for that reset.',
    ],
    ['claim_guild_rewards', { key: 'check_interval_secs' }, 'Check interval (seconds)', 'Minimum time between checks after a completed visit.'],
  ];
  for (const [name, setting, label, help] of rows) {
    assert.deepEqual(plain(automationSettingGuidance(name, setting)), { label, help }, name + '.' + setting.key);
  }
});

test('visibility follows the mode and the parent switches, a missing parent shows its fields', () => {
  const app = automationsPage();
  const list = [
    { name: 'nuke_fleet', enabled: true, settings: [{ key: 'mode', type: 'select', value: 'preset' }] },
    { name: 'app_watchdog', enabled: true, settings: [{ key: 'resume_after_restart_enabled', type: 'bool', value: true }] },
  ];
  setPageState(modules, { automationsSnapshot: list });
  const visible = (name, key) => automations.automationSettingVisible(name, key);
  assert.deepEqual(
    ['first_wave', 'interval_waves', 'tier', 'include_bonus', 'mode'].map((key) => visible('nuke_fleet', key)),
    [false, false, true, true, true],
  );
  automations.automationSettingsDraft.set('nuke_fleet.mode', 'custom');
  assert.deepEqual(
    ['first_wave', 'interval_waves', 'tier', 'include_bonus'].map((key) => visible('nuke_fleet', key)),
    [true, true, false, false],
  );
  const resumeFields = ['resume_prompt_tap_cooldown_secs', 'resume_after_restart_timeout_secs', 'resume_after_restart_match_threshold'];
  assert.deepEqual(resumeFields.map((key) => visible('app_watchdog', key)), [true, true, true]);
  automations.automationSettingsDraft.set('app_watchdog.resume_after_restart_enabled', false);
  assert.deepEqual(resumeFields.map((key) => visible('app_watchdog', key)), [false, false, false]);
  // No parent in the schema: shown.
  assert.equal(visible('app_watchdog', 'keyguard_recovery_cooldown_secs'), true);
  assert.equal(visible('restart_run', 'first_wave'), true);
});

test('the upgrade list parser splits, trims and keeps the first spelling of each normal form', () => {
  const { parseUpgradeList } = automationsPage().exports;
  assert.deepEqual(plain(parseUpgradeList('Damage, damage!\nCrit Chance,,\n  crit-chance \nHealth%\n')), [
    'Damage',
    'Crit Chance',
    'Health%',
  ]);
  assert.deepEqual(plain(parseUpgradeList('')), []);
  assert.deepEqual(plain(parseUpgradeList(null)), []);
});

// A transport whose PATCH calls are recorded and each answered when the test releases it.
function heldTransport() {
  const calls = [];
  const transport = {
    patch: (route, body) =>
      new Promise((resolve, reject) => {
        calls.push({ route, body, resolve: (reply) => resolve({ json: () => Promise.resolve(reply) }), reject });
      }),
  };
  return { calls, transport };
}

const settle = () => new Promise((done) => setImmediate(done));

function savingPage() {
  const { calls, transport } = heldTransport();
  const app = automationsPage(transport);
  const fetches = app.spy('fetchAutomations', () => Promise.resolve());
  const logged = app.spy('addLogEntry');
  const list = [
    {
      name: 'restart_run',
      enabled: true,
      settings: [{ key: 'delay_secs', type: 'number', value: 5, min: 0, max: 30 }],
    },
    {
      name: 'workshop_upgrades',
      enabled: true,
      settings: [
        { key: 'attack_upgrades', type: 'text_list', value: 'Old Name', options: [{ value: 'Damage', label: 'Damage' }] },
        { key: 'attack_priorities', type: 'upgrade_priorities', value: { Damage: 2 } },
      ],
    },
  ];
  setPageState(modules, { automationsSnapshot: list });
  return { app, calls, fetches, logged };
}

const numberInput = (value, valid) => ({
  id: 'setting-restart_run-delay_secs',
  type: 'number',
  value: String(value),
  checkValidity: () => valid !== false,
  reportValidity: () => {},
});

test('saves of one key are chained: the one in flight and the newest are sent, superseded ones nothing', async () => {
  const { app, calls, fetches } = savingPage();
  const save = (value) => automations.updateAutomationSetting('restart_run', 'delay_secs', numberInput(value));
  const saves = [save(7)];
  await settle();
  // The first is in flight; two more changes follow before its reply.
  saves.push(save(8), save(9));
  await settle();
  assert.equal(calls.length, 1);
  assert.deepEqual(plain(calls[0].body), { settings: { delay_secs: 7 } });
  assert.equal(calls[0].route, '/api/automations/restart_run');
  assert.ok(automations.automationSaveQueue.has('restart_run.delay_secs'));
  calls[0].resolve({ name: 'restart_run' });
  await settle();
  assert.equal(calls.length, 2);
  assert.deepEqual(plain(calls[1].body), { settings: { delay_secs: 9 } });
  assert.equal(automations.automationSaveFeedback.get('restart_run.delay_secs'), 'Saving…');
  calls[1].resolve({ name: 'restart_run' });
  await Promise.all(saves);
  assert.equal(calls.length, 2);
  assert.equal(automations.automationSaveFeedback.get('restart_run.delay_secs'), 'Saved');
  assert.equal(modules['shell.js'].automationsSnapshot[0].settings[0].value, 9);
  assert.equal(automations.automationSettingsDraft.has('restart_run.delay_secs'), false);
  assert.equal(automations.automationSaveQueue.size, 0);
  assert.deepEqual(plain(fetches), [[{ statusOnly: true }]]);
});

test('a refused save keeps the draft, shows its text and logs it; typing on reads as unsaved', async () => {
  const { app, calls, logged } = savingPage();
  const save = automations.updateAutomationSetting('restart_run', 'delay_secs', numberInput(31));
  await settle();
  calls[0].resolve({ error: 'Invalid value for delay_secs' });
  await save;
  assert.equal(automations.automationSaveFeedback.get('restart_run.delay_secs'), 'Save failed: Invalid value for delay_secs');
  assert.deepEqual(plain(logged), [['Setting update failed: Invalid value for delay_secs', 'event-engine']]);
  assert.equal(automations.automationSettingsDraft.get('restart_run.delay_secs'), 31);
  assert.equal(modules['shell.js'].automationsSnapshot[0].settings[0].value, 5);

  const again = automations.updateAutomationSetting('restart_run', 'delay_secs', numberInput(12));
  await settle();
  automations.rememberAutomationDraft('restart_run', 'delay_secs', { type: 'number', value: '13' });
  calls[1].resolve({ name: 'restart_run' });
  await again;
  assert.equal(automations.automationSaveFeedback.get('restart_run.delay_secs'), 'Unsaved changes');
  assert.equal(automations.automationSettingsDraft.get('restart_run.delay_secs'), 13);
  assert.equal(modules['shell.js'].automationsSnapshot[0].settings[0].value, 5);
});

test('an invalid or blank number sends nothing', async () => {
  const { app, calls } = savingPage();
  for (const input of [numberInput(45, false), numberInput(''), numberInput('  '), numberInput('abc')]) {
    await automations.updateAutomationSetting('restart_run', 'delay_secs', input);
  }
  await settle();
  assert.equal(calls.length, 0);
});

test('three quick ticks save at most twice, the last with every name; an old name stays; weights 1 and 3', async () => {
  const { app, calls } = savingPage();
  const tick = (value) =>
    automations.updateUpgradeSelection('workshop_upgrades', 'attack_upgrades', { checked: true, value });
  const saves = [tick('Damage')];
  await settle();
  saves.push(tick('Range'), tick('Speed'));
  await settle();
  assert.equal(calls.length, 1);
  calls[0].resolve({ name: 'workshop_upgrades' });
  await settle();
  assert.equal(calls.length, 2);
  assert.deepEqual(plain(calls[1].body), { settings: { attack_upgrades: 'Old Name\nDamage\nRange\nSpeed' } });
  calls[1].resolve({ name: 'workshop_upgrades' });
  await Promise.all(saves);

  // Clearing a box removes it by normal form.
  const cleared = automations.updateUpgradeSelection('workshop_upgrades', 'attack_upgrades', { checked: false, value: 'range' });
  await settle();
  assert.deepEqual(plain(calls[2].body), { settings: { attack_upgrades: 'Old Name\nDamage\nSpeed' } });
  calls[2].resolve({});
  await cleared;

  const weigh = (upgrade, weight) =>
    automations.updateUpgradePriority('workshop_upgrades', 'attack_priorities', upgrade, { value: weight });
  const one = weigh('Damage', '1');
  await settle();
  assert.deepEqual(plain(calls[3].body), { settings: { attack_priorities: {} } });
  calls[3].resolve({});
  await one;
  const three = weigh('Crit Chance', '3');
  await settle();
  assert.deepEqual(plain(calls[4].body), { settings: { attack_priorities: { 'Crit Chance': 3 } } });
  calls[4].resolve({});
  await three;
  await weigh('Damage', '11');
  await weigh('Damage', '2.5');
  await settle();
  assert.equal(calls.length, 5);
});

test('the switch sends enabled and refetches the list whatever the reply; a rejection is logged', async () => {
  {
    const { app, calls, fetches } = savingPage();
    const done = automations.toggleAutomation('restart_run', false);
    await settle();
    assert.deepEqual(plain(calls.map((call) => [call.route, call.body])), [['/api/automations/restart_run', { enabled: false }]]);
    calls[0].resolve({ error: 'Automation lock failed' });
    await done;
    assert.deepEqual(plain(fetches), [[]]);
  }
  {
    const { app, calls, fetches, logged } = savingPage();
    const done = automations.toggleAutomation('restart_run', true);
    await settle();
    calls[0].reject('x');
    await done;
    assert.deepEqual(plain(logged), [['Automation toggle failed: x', 'event-engine']]);
    assert.deepEqual(plain(fetches), [[]]);
  }
});

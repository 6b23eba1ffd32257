// The dashboard, the activity log and the automations page in headless Chromium over the program's own
// table and the stub page API: what each shows before and after data, the log's rows kept across new
// entries, the settings dialog, and markup from data that never becomes elements. A screenshot of each
// checked state is saved in the test output for a person to look at.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { launchBrowser, openPage, outputDir } = require('../support/browser.js');

let session;
test.before(async () => {
  session = await launchBrowser({ road: 'shell' });
});
test.after(async () => {
  if (session) await session.close();
});

async function withPage(options, body) {
  const opened = await openPage(session, Object.assign({ clock: true }, options));
  try {
    await opened.page.waitForFunction(() => typeof appInitialized !== 'undefined' && appInitialized);
    await body(opened.page, opened);
    assert.deepEqual(opened.record.pageErrors, []);
  } finally {
    await opened.close();
  }
}

const shot = (page, name) => page.screenshot({ path: path.join(outputDir(), 'pages-' + name + '.png'), fullPage: true });
const texts = (page, ids) => page.evaluate((list) => list.map((id) => document.getElementById(id).textContent), ids);
const STAT_IDS = ['stat-24h-gems', 'stat-total-gems', 'stat-total', 'stat-24h', 'stat-static', 'stat-moving'];
const emit = (page, payload) => page.evaluate((event) => window.__stubPageApi.emit(event), payload);

test('the dashboard before data, after a failed fetch and with statistics', async () => {
  const held = { get_stats: { hold: true }, get_claims: { hold: true } };
  await withPage({ stub: { replies: held } }, async (page) => {
    // Without the session's "Corvane Connected" entry the feed has nothing to show.
    await page.evaluate(() => {
      logEntries = [];
      renderClaims();
    });
    assert.deepEqual(await texts(page, STAT_IDS), ['—', '—', '—', '—', '—', '—']);
    assert.equal(await page.textContent('#claims-feed'), 'Loading recent activity…');
    assert.equal(await page.isHidden('#dashboard-stats-notice'), true);
    await page.evaluate(() => window.__stubPageApi.rejectHeld('get_stats', 'x'));
    await page.waitForFunction(() => !document.getElementById('dashboard-stats-notice').hidden);
    assert.equal(
      await page.textContent('#dashboard-stats-notice'),
      'Could not refresh totals. Showing the last available values.',
    );
    assert.deepEqual(await texts(page, STAT_IDS), ['—', '—', '—', '—', '—', '—']);
    await shot(page, 'dashboard-before-data');
  });

  const stats = {
    total_claims: 3,
    total_gems: 45,
    last_24h: 2,
    last_24h_gems: 1234,
    per_automation: { static_gem: 2 },
    per_automation_gems: { static_gem: 40 },
  };
  await withPage({ stub: { replies: { get_stats: { value: stats }, get_claims: { value: [] } } } }, async (page) => {
    await page.waitForFunction(() => document.getElementById('stat-24h-gems').textContent !== '—');
    await page.evaluate(() => {
      logEntries = [];
      renderClaims();
    });
    assert.deepEqual(await texts(page, STAT_IDS), ['1,234', '45', '3', '2', '2 · 40', '0 · 0']);
    assert.equal(await page.textContent('#claims-feed'), 'Your next reward or session update will appear here.');
    await page.selectOption('#dashboard-activity-filter', 'attention');
    assert.equal(await page.textContent('#claims-feed'), 'All clear. No recent issues need your attention.');
    await page.selectOption('#dashboard-activity-filter', 'rewards');
    assert.equal(await page.textContent('#claims-feed'), 'No recent activity in this category.');
    await shot(page, 'dashboard-with-stats');
  });
});

test('the session card: uptime, device, pill, the wave reader notice and the next fleet wave', async () => {
  await withPage({}, async (page) => {
    const card = () => texts(page, ['dashboard-uptime', 'dashboard-device', 'stat-wave', 'stat-tier', 'dashboard-engine-pill']);
    await page.evaluate(() => {
      backendConnected = false;
      renderDashboardHeaderStatus();
    });
    assert.deepEqual(await card(), ['00:00:00', 'No device selected', '—', '—', 'Connecting']);
    assert.equal(await page.getAttribute('#dashboard-engine-pill', 'class'), 'pill pill-warn');
    await page.evaluate(() => {
      backendConnected = true;
      settingsSnapshot = { adb_device: 'SIM123' };
      adbDiscoverySnapshot = { devices: [{ serial: 'SIM123', model: 'Pixel_7_Pro' }] };
      automationsSnapshot = [{ name: 'nuke_fleet', enabled: true, status: {}, settings: [] }];
      setEngineStatus(true, { uptime_seconds: 90061, next_nuke_wave: 0, battle: { current_wave: 41, current_tier: 9, wave_ocr_error: 'x' } });
    });
    assert.deepEqual(await card(), ['25:01:01', 'Pixel 7 Pro', '41', '9', 'Running']);
    assert.equal(await page.getAttribute('#dashboard-engine-pill', 'class'), 'pill pill-ok');
    assert.equal(await page.textContent('#dashboard-session-foot'), 'Next Nuke Fleet activation · Wave 0');
    assert.equal(await page.isVisible('#wave-ocr-notice'), true);
    assert.equal(await page.textContent('#dashboard-helpers'), '1');
    await shot(page, 'dashboard-session');
    await page.evaluate(() => {
      adbDiscoverySnapshot = { devices: [{ serial: 'OTHER', model: 'X' }] };
      automationsSnapshot = [{ name: 'nuke_fleet', enabled: false, status: {}, settings: [] }];
      setEngineStatus(false, { next_nuke_wave: 0, battle: {} });
    });
    assert.deepEqual(await card(), ['25:01:01', 'SIM123', '—', '—', 'Stopped']);
    assert.equal(await page.isHidden('#dashboard-session-foot'), true);
    assert.equal(await page.isHidden('#wave-ocr-notice'), true);
    await page.evaluate(() => {
      automationsSnapshot = [{ name: 'nuke_fleet', enabled: true, status: {}, settings: [] }];
      setEngineStatus(false, { next_nuke_wave: null });
    });
    assert.equal(await page.isHidden('#dashboard-session-foot'), true);
  });
});

test('the feed: live claims, the same claim fetched once, today and another day', async () => {
  const claim = (id, timestamp) => ({ event: 'claim', claim_id: id, automation: 'static_gem', gem_amount: 1, timestamp });
  await withPage({ stub: { replies: { get_claims: { value: [] } } } }, async (page) => {
    await page.evaluate(() => {
      logEntries = [];
    });
    for (let i = 1; i <= 11; i += 1) await emit(page, claim(i, '2026-03-01T09:' + String(i).padStart(2, '0') + ':00.000Z'));
    assert.equal(await page.evaluate(() => claimsSnapshot.length), 10);
    assert.equal(await page.evaluate(() => claimsSnapshot.some((item) => item.claim_id === 1)), false);
    // Live claims are listed at their arrival; a fetch of the same claim adds no row.
    await page.evaluate(() => {
      claimsSnapshot = mergeClaims([{ claim_id: 11, automation: 'static_gem', gem_amount: 1, timestamp: '2026-03-01T09:11:00.000Z' }], claimsSnapshot);
      renderClaims();
    });
    const rows = await page.$$eval('#claims-feed .activity-item', (items) =>
      items.map((item) => [item.querySelector('.activity-title').textContent, item.querySelector('time').textContent]),
    );
    assert.equal(rows.length, 11);
    assert.deepEqual(rows[0], ['Static Gem Claimed', '10:01']);
    // The saved claims alone show their own times: today's as the time, another day's with its date.
    await page.evaluate(() => {
      logEntries = [];
      renderClaims(claimsSnapshot.slice(0, 9).concat([{ claim_id: 50, automation: 'static_gem', timestamp: '2026-02-28T09:15:00.000Z' }]));
    });
    const times = await page.$$eval('#claims-feed time', (items) => items.map((item) => item.textContent));
    assert.equal(times[0], '09:11');
    assert.equal(times[times.length - 1], 'Feb 28 · 09:15');
    await shot(page, 'dashboard-feed');
  });
});

test('the header button: a held start, a refusal and a second press that stops', async () => {
  await withPage({ stub: { replies: { engine_start: { hold: true } } } }, async (page) => {
    const label = () => page.getAttribute('#engine-toggle-btn', 'aria-label');
    assert.equal(await label(), 'Start automation');
    await page.click('#engine-toggle-btn');
    assert.equal(await label(), 'Stop automation');
    await page.click('#engine-toggle-btn');
    const commands = await page.evaluate(() => window.__stubPageApi.commands().filter((name) => name.startsWith('engine_')));
    assert.deepEqual(commands.slice(-2), ['engine_start', 'engine_stop']);
    await page.evaluate(() => window.__stubPageApi.release('engine_start', { ok: false, error: 'Engine lock failed' }));
    await page.waitForFunction(() => logEntries.some((entry) => entry.message === 'Automation blocked: Engine lock failed'));
    assert.equal(await label(), 'Start automation');
  });
});

test('the log: counts, rows kept by id with their open details, copy and clear', async () => {
  await withPage({}, async (page) => {
    await page.evaluate(() => {
      logEntries = [];
      setRoute('log');
    });
    assert.equal(await page.textContent('#activity-log'), 'No events yet. New activity will appear here.');
    await page.evaluate(() => addLogEntry('Automation started', 'event-engine', Object.assign(describeActivityEvent({ event: 'engine_started' }), { diagnostics: { event: 'engine_started' } })));
    assert.equal(await page.textContent('#log-result-count'), '1 event');
    await page.click('.log-row details.log-diagnostics summary');
    await page.evaluate(() => {
      window.__kept = document.querySelector('.log-row');
      for (let i = 0; i < 3; i += 1) addLogEntry('entry ' + i);
    });
    assert.equal(await page.evaluate(() => document.querySelector('[data-log-id="' + window.__kept.getAttribute('data-log-id') + '"]') === window.__kept), true);
    assert.equal(await page.evaluate(() => window.__kept.querySelector('details').open), true);
    await page.evaluate(() => {
      for (let i = 0; i < 196; i += 1) addLogEntry('filler ' + i);
    });
    assert.equal(await page.textContent('#log-result-count'), '200 events');
    await page.fill('#log-filter-text', 'entry');
    assert.equal(await page.textContent('#log-result-count'), '3 of 200 events');
    assert.equal(await page.isVisible('#log-reset-btn'), true);
    await shot(page, 'log-filtered');

    await page.evaluate(() => {
      navigator.clipboard.writeText = () => Promise.resolve();
    });
    await page.click('#log-copy-btn');
    await page.waitForFunction(() => document.getElementById('log-action-feedback').textContent === 'Copied 3 events.');
    await page.evaluate(() => {
      navigator.clipboard.writeText = () => Promise.reject(new Error('denied'));
    });
    await page.click('#log-copy-btn');
    await page.waitForFunction(() => document.getElementById('log-action-feedback').classList.contains('log-action-error'));
    assert.equal(await page.textContent('#log-action-feedback'), 'Couldn’t copy the log. Try Download log instead.');

    await page.click('#log-reset-btn');
    await page.evaluate(() => {
      claimsSnapshot = [{ claim_id: 1, automation: 'static_gem', timestamp: '2026-03-01T09:00:00.000Z' }];
    });
    await page.click('#log-clear-btn');
    assert.equal(await page.textContent('#log-action-feedback'), 'Session log cleared. Saved reward history is unchanged.');
    assert.equal(await page.textContent('#activity-log'), 'No events yet. New activity will appear here.');
    assert.equal(await page.evaluate(() => claimsSnapshot.length), 1);
    await shot(page, 'log-cleared');
  });
});

test('the log keeps the reading position while new matches arrive; at the top they appear above', async () => {
  await withPage({ viewport: { width: 1200, height: 700 } }, async (page) => {
    await page.evaluate(() => {
      logEntries = [];
      for (let i = 0; i < 200; i += 1) addLogEntry('match ' + i);
      setRoute('log');
      setLogFilter('match', null);
    });
    const offsetOf = (id) =>
      page.evaluate((wanted) => {
        const list = document.getElementById('activity-log');
        const row = list.querySelector('[data-log-id="' + wanted + '"]');
        return row.getBoundingClientRect().top - list.getBoundingClientRect().top;
      }, id);
    const fortieth = await page.evaluate(() => {
      const list = document.getElementById('activity-log');
      const row = list.querySelectorAll('.log-row')[39];
      list.scrollTop = row.offsetTop - list.offsetTop;
      return row.getAttribute('data-log-id');
    });
    const before = await offsetOf(fortieth);
    await page.evaluate(() => {
      for (let i = 0; i < 5; i += 1) addLogEntry('match new ' + i);
    });
    assert.ok(Math.abs((await offsetOf(fortieth)) - before) <= 1, 'the row being read moved');
    await page.evaluate(() => {
      document.getElementById('activity-log').scrollTop = 0;
      addLogEntry('match newest');
    });
    assert.equal(await page.evaluate(() => document.querySelector('#activity-log .log-row .log-title').textContent), 'match newest');
    assert.equal(await page.evaluate(() => document.getElementById('activity-log').scrollTop), 0);
  });
});

const XSS = '<img src=x onerror="window.__xss=1">';

function descriptors() {
  return [
    {
      name: 'static_gem',
      description: 'Taps the static gem. ' + XSS,
      enabled: true,
      status: { state: 'scanning', note: XSS, claims: 2 },
      settings: [
        { key: 'claim_delay_min', label: XSS, type: 'number', value: 1, min: 0, max: 30, step: 0.1 },
        { key: 'claim_delay_max', type: 'number', value: 3, min: 0, max: 30, step: 0.1 },
        { key: 'mode', label: 'Mode', type: 'select', value: 'a', options: [{ value: XSS, label: XSS }, { value: 'a', label: 'A' }] },
        { key: 'on', label: 'On', type: 'bool', value: true },
      ],
    },
    { name: 'claim_guild_rewards', description: 'Guild chests.', enabled: false, status: { state: 'idle' }, settings: [] },
    {
      name: 'workshop_upgrades',
      description: 'Buys upgrades.',
      enabled: true,
      status: { state: 'browsing_upgrades', purchases: 1, last_purchase: XSS },
      settings: [
        { key: 'switch_interval_secs', type: 'number', value: 60 },
        { key: 'attack_enabled', type: 'bool', value: true },
        { key: 'attack_upgrades', type: 'text_list', value: 'Damage\n' + XSS, options: [{ value: 'Damage', label: 'Damage' }] },
        { key: 'attack_priorities', type: 'upgrade_priorities', value: { Damage: 3 } },
        { key: 'swipe_duration_ms', type: 'number', value: 300 },
      ],
    },
    { name: XSS, description: XSS, enabled: true, status: { state: XSS }, settings: [{ key: XSS, label: XSS, value: XSS }] },
  ];
}

test('the automations page: cards, the dialog, and data that never becomes markup', async () => {
  await withPage({ stub: { replies: { list_automations: { value: descriptors() } } } }, async (page) => {
    await page.evaluate(() => setRoute('automations'));
    await page.waitForSelector('#automation-static_gem');
    assert.equal(await page.textContent('#automations-enabled-count'), '2 enabled');
    assert.equal(await page.isVisible('#automation-settings-btn-static_gem'), true);
    await page.evaluate(() => setRoute('claims'));
    assert.equal(await page.$('#automation-settings-btn-claim_guild_rewards'), null);
    assert.equal(await page.textContent('#automation-status-claim_guild_rewards'), 'Off');
    await page.evaluate(() => setRoute('quests'));
    assert.equal(await page.textContent('#quests-panel'), 'No quests registered');

    await page.evaluate(() => setRoute('automations'));
    await page.click('#automation-settings-btn-static_gem');
    assert.equal(await page.evaluate(() => document.getElementById('automation-settings-dialog').open), true);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Close settings');
    assert.equal(await page.textContent('#automation-settings-title'), 'Static Gem settings');
    assert.equal(await page.textContent('.automation-settings-intro'), 'Ready to use. Detection and timing can be adjusted under Advanced.');
    await shot(page, 'static-gem-dialog');
    // Tab wraps inside the dialog.
    await page.keyboard.press('Shift+Tab');
    assert.equal(await page.evaluate(() => document.getElementById('automation-settings-dialog').contains(document.activeElement)), true);
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.getElementById('automation-settings-dialog').open), false);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'automation-settings-btn-static_gem');

    await page.evaluate(() => setRoute('upgrades'));
    await page.click('#automation-settings-btn-workshop_upgrades');
    assert.equal(
      await page.getAttribute('#automation-settings-dialog', 'class'),
      'automation-settings-dialog automation-settings-dialog-workshop',
    );
    // The workshop's body comes after the dialog's first paint.
    await page.clock.runFor(100);
    assert.equal(await page.locator('.upgrade-row').count(), 2);
    assert.equal(await page.inputValue('.upgrade-priority'), '3');
    await shot(page, 'workshop-dialog');
    await page.keyboard.press('Escape');

    // Nothing from the descriptors became an element or ran.
    await page.evaluate(() => setRoute('automations'));
    await page.click('#automation-settings-btn-static_gem');
    await page.click('.automation-advanced summary');
    assert.equal(await page.evaluate(() => document.querySelectorAll('img').length), 0);
    assert.equal(await page.evaluate(() => window.__xss), undefined);
    const unlabelled = await page.evaluate(() =>
      Array.from(document.querySelectorAll('#automation-settings-dialog input, #automation-settings-dialog select')).filter(
        (element) => !element.labels.length && !element.getAttribute('aria-label'),
      ).length,
    );
    assert.equal(unlabelled, 0);
  });
});

test('a status poll changes the status parts only; the typed text and the open dialog survive', async () => {
  const list = descriptors().slice(0, 1);
  await withPage({ stub: { replies: { list_automations: { value: list } } } }, async (page) => {
    await page.evaluate(() => setRoute('automations'));
    await page.waitForSelector('#automation-static_gem');
    await page.click('#automation-settings-btn-static_gem');
    await page.click('.automation-advanced summary');
    await page.fill('#setting-static_gem-claim_delay_max', '4');
    const changed = JSON.parse(JSON.stringify(list));
    changed[0].status = { state: 'delay', claims: 5 };
    await page.evaluate((reply) => {
      window.__stubPageApi.setReply('list_automations', { value: reply });
      window.__toggle = document.getElementById('toggle-static_gem');
      engineRunning = true;
    }, changed);
    await page.evaluate(() => fetchAutomations({ statusOnly: true }));
    assert.equal(await page.textContent('#automation-status-static_gem'), 'Waiting before claim');
    assert.equal(await page.evaluate(() => document.getElementById('toggle-static_gem') === window.__toggle), true);
    assert.equal(await page.inputValue('#setting-static_gem-claim_delay_max'), '4');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'setting-static_gem-claim_delay_max');
    assert.equal(await page.evaluate(() => document.getElementById('automation-settings-dialog').open), true);
  });
});

// The nuke fleet's schema as the engine describes it: the preset fields, then the custom ones.
function nukeFleetDescriptor() {
  return {
    name: 'nuke_fleet',
    description: 'Fires the nuke fleet.',
    enabled: true,
    status: { state: 'idle' },
    settings: [
      {
        key: 'mode',
        label: 'Mode',
        type: 'select',
        value: 'preset',
        options: [
          { value: 'preset', label: 'Preset' },
          { value: 'custom', label: 'Custom' },
        ],
      },
      { key: 'tier', label: 'Tier', type: 'number', value: 1, min: 1, max: 5, step: 1 },
      { key: 'include_bonus', label: 'Include bonus', type: 'bool', value: true },
      { key: 'first_wave', label: 'First wave', type: 'number', value: 10, min: 1, max: 99999, step: 1 },
      { key: 'interval_waves', label: 'Interval', type: 'number', value: 5, min: 1, max: 99999, step: 1 },
    ],
  };
}

test('the dialog: the fleet mode swaps its fields before the reply, the backdrop closes it without scrolling, a refused draft comes back with it', async () => {
  // Cards before the fleet's, so its Settings button lies below the first screen.
  const plain = ['moving_gem', 'app_watchdog', 'restart_run'].map((name) => ({ name, enabled: false, status: { state: 'idle' }, settings: [] }));
  const list = descriptors().concat(plain, [nukeFleetDescriptor()]);
  const fleet = list.length - 1;
  const replies = { list_automations: { value: list }, patch_automation: { hold: true } };
  await withPage({ viewport: { width: 1200, height: 400 }, stub: { replies } }, async (page) => {
    await page.evaluate(() => setRoute('automations'));
    await page.waitForSelector('#automation-nuke_fleet');
    const shown = () =>
      Promise.all(['tier', 'include_bonus', 'first_wave', 'interval_waves'].map((key) => page.isVisible('#setting-nuke_fleet-' + key)));

    await page.click('#automation-settings-btn-nuke_fleet');
    assert.deepEqual(await shown(), [true, true, false, false]);
    await page.selectOption('#setting-nuke_fleet-mode', 'custom');
    assert.equal(await page.evaluate(() => window.__stubPageApi.heldCount('patch_automation')), 1);
    assert.deepEqual(await shown(), [false, false, true, true]);
    const custom = JSON.parse(JSON.stringify(list));
    custom[fleet].settings[0].value = 'custom';
    await page.evaluate((reply) => {
      window.__stubPageApi.setReply('list_automations', { value: reply });
      window.__stubPageApi.release('patch_automation', { name: 'nuke_fleet' });
    }, custom);
    await page.waitForFunction(() => document.getElementById('feedback-setting-nuke_fleet-mode').textContent === 'Saved');
    assert.deepEqual(await shown(), [false, false, true, true]);
    await shot(page, 'nuke-fleet-custom');

    // The page behind the dialog scrolled back to its top: giving the focus back to the Settings
    // button further down must not scroll it there.
    const scroller = await page.evaluateHandle(() => {
      let element = document.getElementById('automation-settings-btn-nuke_fleet').parentElement;
      while (element && element.scrollHeight <= element.clientHeight) element = element.parentElement;
      return element || document.scrollingElement;
    });
    assert.ok(await scroller.evaluate((element) => element.scrollHeight > element.clientHeight), 'the page does not scroll');
    await scroller.evaluate((element) => {
      element.scrollTop = 0;
    });
    const below = await page.evaluate(() => document.getElementById('automation-settings-btn-nuke_fleet').getBoundingClientRect().top);
    assert.ok(below > 400, 'the Settings button is in view: ' + below);
    await page.mouse.click(5, 5);
    assert.equal(await page.evaluate(() => document.getElementById('automation-settings-dialog').open), false);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'automation-settings-btn-nuke_fleet');
    assert.equal(await scroller.evaluate((element) => element.scrollTop), 0);

    // A refused value stays the draft: the reopened dialog shows it with the refusal.
    await page.click('#automation-settings-btn-static_gem');
    await page.click('.automation-advanced summary');
    await page.fill('#setting-static_gem-claim_delay_max', '9');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => window.__stubPageApi.heldCount('patch_automation')), 1);
    await page.evaluate(() => window.__stubPageApi.release('patch_automation', { error: 'Claim Delay Max is out of range' }));
    const refusal = 'Save failed: Claim Delay Max is out of range';
    await page.waitForFunction(
      (text) => document.getElementById('feedback-setting-static_gem-claim_delay_max').textContent === text,
      refusal,
    );
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.getElementById('automation-settings-dialog').open), false);
    await page.click('#automation-settings-btn-static_gem');
    await page.click('.automation-advanced summary');
    assert.equal(await page.inputValue('#setting-static_gem-claim_delay_max'), '9');
    assert.equal(await page.textContent('#feedback-setting-static_gem-claim_delay_max'), refusal);
    await shot(page, 'static-gem-kept-draft');
  });
});

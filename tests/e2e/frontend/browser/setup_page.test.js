// The Setup page in headless Chromium with the stand-in page API: a run of the four checks, each check's
// texts from the device's replies, results dropped when the device or the game changes, the viewer's
// evidence, finishing and postponing, and the page opened by itself on a first start.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { launchBrowser, openPage, outputDir } = require('../support/browser.js');

let session;
test.before(async () => {
  session = await launchBrowser();
});
test.after(async () => {
  if (session) await session.close();
});

const GAME = 'com.TechTreeGames.TheTower';
const SETTINGS = { adb_device: 'SIM123', app_package: GAME, 'onboarding.completed': false, 'onboarding.skipped': true };
const status = (extra) =>
  Object.assign(
    {
      ok: true,
      connected: true,
      configured_device: 'SIM123',
      selected_device: 'SIM123',
      connected_devices: ['SIM123'],
      devices: [{ serial: 'SIM123', state: 'device', transport: 'usb', model: 'Simulated_Device' }],
      device_state: 'device',
      message: 'Connected to SIM123 (usb)',
    },
    extra || {},
  );
const FOUND = { ok: true, matches: [GAME], configured_package: GAME, search: 'thetower' };
const SCREEN = { ok: true, width: 1080, height: 2400 };
const GOOD_REPLIES = {
  'execute_device_control:device_status': { value: status() },
  'execute_device_control:find_package': { value: FOUND },
  get_screen_info: { value: SCREEN },
};

// options: settings, replies (over the good ones), route (default onboarding), connected (default true).
async function withSetup(options, body) {
  const settings = options || {};
  const replies = Object.assign({ get_settings: { value: settings.settings || SETTINGS } }, GOOD_REPLIES, settings.replies || {});
  const opened = await openPage(session, { stub: { replies }, clock: true });
  try {
    const { page } = opened;
    await page.waitForFunction(() => typeof appInitialized !== 'undefined' && appInitialized && settingsLoaded && backendConnected);
    await page.evaluate((route) => setRoute(route), 'route' in settings ? settings.route : 'onboarding');
    await body(page, opened);
    assert.deepEqual(opened.record.pageErrors, []);
  } finally {
    await opened.close();
  }
}

const shot = (page, name) => page.screenshot({ path: path.join(outputDir(), 'setup-' + name + '.png'), fullPage: true });
const calls = (page) =>
  page.evaluate(() =>
    window.__stubPageApi.calls
      .map((call) => call.command + (call.args && typeof call.args.action === 'string' ? ':' + call.args.action : ''))
      .filter((name) => /^execute_device_control:|^get_screen_info$|^patch_settings$/.test(name)),
  );
const logs = (page) => page.evaluate(() => logEntries.map((entry) => [entry.message, entry.className]).reverse());
const setupLogs = async (page) => (await logs(page)).filter(([text]) => text.startsWith('Setup'));
const feedback = (page) => page.textContent('#setup-feedback');
const rows = (page) =>
  page.evaluate(() =>
    Array.from(document.querySelectorAll('.setup-checklist ol > li')).map((row) => {
      const button = row.querySelector('button');
      return {
        state: row.className.replace('setup-row setup-row-', ''),
        text: row.querySelector('p').textContent,
        action: button ? button.textContent : null,
      };
    }),
  );
// A whole run; `start` only begins one (its replies may be held).
const run = (page, options) => page.evaluate((o) => runOnboardingChecks(o), options || {});
const start = (page, options) =>
  page.evaluate((o) => {
    runOnboardingChecks(o);
  }, options || {});

test('a run with good replies: the rows, the count, the feedback, the log and the requests in order', async () => {
  await withSetup({}, async (page) => {
    const before = await rows(page);
    assert.deepEqual(before.map((row) => row.state), ['current', 'todo', 'todo', 'todo']);
    assert.equal(await feedback(page), 'Run the checks to confirm your device and game are ready.');
    await page.click('#setup-run-btn');
    await page.waitForFunction(() => !setupCheckSnapshot.running);
    assert.deepEqual(await rows(page), [
      { state: 'done', text: 'Connected to SIM123.', action: 'Choose device' },
      { state: 'done', text: 'The configured game is installed on this device.', action: null },
      { state: 'done', text: '1080 × 2400 pixels. Screen size is available.', action: null },
      { state: 'current', text: 'Open Controls and start the viewer. This check passes when a frame appears.', action: 'Open Controls' },
    ]);
    assert.equal(await page.textContent('#setup-progress'), '3 of 4 ready');
    assert.equal(await page.getAttribute('#setup-progress', 'class'), 'pill pill-muted');
    assert.equal(await feedback(page), 'Device checks passed. Open Controls and start the viewer, then return here to finish.');
    assert.deepEqual(await setupLogs(page), [['Setup checks completed', 'event-engine']]);
    assert.deepEqual(await calls(page), [
      'execute_device_control:device_status',
      'execute_device_control:find_package',
      'get_screen_info',
      'execute_device_control:device_status',
    ]);
    assert.equal(await page.evaluate(() => typeof setupCheckSnapshot.checkedAt === 'string' && deviceStatusSnapshot.selected_device), 'SIM123');

    // The row markup: state classes, the badge, the heading with its spoken state, the action's id and data.
    const markup = await page.evaluate(() => {
      const list = document.querySelectorAll('.setup-checklist ol > li');
      const first = list[0];
      const last = list[3];
      return {
        label: document.querySelector('section.card.setup-checklist').getAttribute('aria-label'),
        heading: first.querySelector('h2').textContent,
        spoken: first.querySelector('h2 .sr-only').textContent,
        badge: [first.querySelector('.check-icon').className, Boolean(first.querySelector('.check-icon svg')), last.querySelector('.check-icon').textContent],
        badgeHidden: first.querySelector('.check-icon').getAttribute('aria-hidden'),
        action: [last.querySelector('button').id, last.querySelector('button').className, last.querySelector('button').dataset.action, last.querySelector('button').dataset.route],
        titles: Array.from(list).map((row) => row.querySelector('h2').firstChild.textContent),
        note: document.getElementById('setup-note').textContent,
        subtitle: document.querySelector('.setup-view .page-subtitle').textContent,
        footer: Array.from(document.querySelectorAll('#setup-footer button')).map((button) => [button.id, button.textContent, button.disabled]),
      };
    });
    assert.deepEqual(markup, {
      label: 'Setup checklist',
      heading: 'Device connection — Ready',
      spoken: ' — Ready',
      badge: ['check-icon done', true, '4'],
      badgeHidden: 'true',
      action: ['setup-step-4-action', 'btn btn-subtle btn-sm', 'set-route', 'controls'],
      titles: ['Device connection', 'Game installed', 'Screen size', 'Screen viewer'],
      note: 'Checks won’t launch the game or start automation. You can return to Setup anytime.',
      subtitle: 'Check your device and viewer before starting.',
      footer: [
        ['setup-run-btn', 'Run checks', false],
        ['setup-settings-btn', 'Settings', false],
        ['setup-support-btn', 'Support', false],
        ['setup-later-btn', 'Set up later', false],
        ['setup-finish-btn', 'Finish setup', true],
      ],
    });
    await shot(page, 'checked');
  });
});

test('a run in progress: the checking row, the busy buttons and their labels', async () => {
  await withSetup({ replies: { 'execute_device_control:find_package': { hold: true } } }, async (page) => {
    await start(page);
    await page.waitForFunction(() => setupCheckSnapshot.phase === 'game');
    assert.deepEqual((await rows(page)).map((row) => row.state), ['done', 'checking', 'current', 'current']);
    assert.equal(await feedback(page), 'Checking your setup…');
    const buttons = await page.evaluate(() => ['setup-run-btn', 'setup-later-btn', 'setup-finish-btn'].map((id) => [document.getElementById(id).textContent, document.getElementById(id).disabled]));
    assert.deepEqual(buttons, [['Checking…', true], ['Set up later', true], ['Finish setup', true]]);
    // A second run, a completion and a settings save wait for this one.
    await run(page);
    await page.evaluate(() => completeOnboarding(true));
    await page.evaluate(() => window.__stubPageApi.release('execute_device_control:find_package', { ok: true, matches: ['com.TechTreeGames.TheTower'] }));
    await page.waitForFunction(() => !setupCheckSnapshot.running);
    assert.equal((await calls(page)).filter((name) => name.endsWith('device_status')).length, 2);
    assert.equal((await calls(page)).includes('patch_settings'), false);
  });
});

test('the device check’s texts, one table', async () => {
  const bare = (extra) => status(Object.assign({ connected: false, selected_device: null }, extra));
  // [stored adb_device, device status reply entry, text, action]
  const table = [
    ['SIM123', { value: bare({ device_state: 'unauthorized' }) }, 'Unlock your phone and accept the USB debugging prompt, then run the checks again.', 'Choose device'],
    ['SIM123', { value: bare({ device_state: 'no permissions' }) }, 'Allow Android USB access on this computer, reconnect the cable, then try again.', 'Choose device'],
    ['SIM123', { value: bare({ device_state: 'offline' }) }, 'The device is offline. Check its cable or network connection, then try again.', 'Choose device'],
    [
      '',
      {
        value: bare({
          configured_device: '',
          connected_devices: ['one', 'two'],
          devices: [
            { serial: 'one', state: 'device' },
            { serial: 'two', state: 'device' },
          ],
          device_state: 'missing',
          message: 'More than one device',
        }),
      },
      'More than one device is connected. Choose the one you want in Settings.',
      'Choose device',
    ],
    [
      '192.168.1.50:5555',
      { value: bare({ configured_device: '192.168.1.50:5555', device_state: 'missing', message: 'not listed' }) },
      'The network device is unavailable. Check its address and connection, then choose Connect device.',
      'Connect device',
    ],
    ['SIM123', { reject: 'adb is gone' }, 'Couldn’t check the device. Review its connection in Settings, then try again.', 'Choose device'],
  ];
  for (const [stored, reply, text, action] of table) {
    const settings = Object.assign({}, SETTINGS, { adb_device: stored });
    await withSetup({ settings, replies: { 'execute_device_control:device_status': reply } }, async (page) => {
      await run(page);
      const [device, game] = await rows(page);
      assert.deepEqual([device.state, device.text, device.action], ['failed', text, action], stored + ' ' + JSON.stringify(reply));
      assert.equal(game.state, 'todo');
      assert.equal(await feedback(page), 'Review the checks that need attention, then try again.');
      // A device failure ends the run.
      assert.deepEqual(await calls(page), ['execute_device_control:device_status']);
      if (reply.reject) assert.deepEqual(await setupLogs(page), [['Setup device check failed: adb is gone', 'event-engine']]);
    });
  }
});

test('"Connect device" reconnects before reading the status; a good reading clears a failed reconnect', async () => {
  const settings = Object.assign({}, SETTINGS, { adb_device: '192.168.1.50:5555' });
  const network = (extra) => status(Object.assign({ configured_device: '192.168.1.50:5555', selected_device: '192.168.1.50:5555' }, extra));
  const replies = {
    'execute_device_control:device_status': { sequence: [{ value: network({ connected: false, selected_device: null }) }, { value: network() }] },
    'execute_device_control:adb_reconnect': { value: { ok: false, error: 'refused' } },
  };
  await withSetup({ settings, replies }, async (page) => {
    await run(page);
    assert.equal((await rows(page))[0].action, 'Connect device');
    await page.click('#setup-step-1-action');
    await page.waitForFunction(() => !setupCheckSnapshot.running);
    assert.deepEqual((await calls(page)).slice(1, 3), ['execute_device_control:adb_reconnect', 'execute_device_control:device_status']);
    const [device] = await rows(page);
    assert.deepEqual([device.state, device.text], ['done', 'Connected to 192.168.1.50:5555.']);
    assert.equal(await page.evaluate(() => setupCheckSnapshot.errors.device), undefined);
  });
  // A failed reconnect with a failing reading keeps the reconnect's error.
  const failing = Object.assign({}, replies, { 'execute_device_control:device_status': { value: network({ connected: false, selected_device: null }) } });
  await withSetup({ settings, replies: failing }, async (page) => {
    await run(page, { reconnect: true });
    assert.equal(await page.evaluate(() => setupCheckSnapshot.errors.device), 'refused');
  });
});

test('the game and screen checks’ failures, one table', async () => {
  // [find_package entry, get_screen_info entry, game text, screen text, log]
  const table = [
    [{ value: Object.assign({}, FOUND, { configured_package: 'com.other' }) }, { value: SCREEN }, 'Couldn’t find the configured game. Install it or review the game package in Settings.', '1080 × 2400 pixels. Screen size is available.', 'Setup checks need attention'],
    [{ value: { ok: false, error: 'no pm' } }, { value: SCREEN }, 'Couldn’t check the installed game. Review the device connection and try again.', null, 'Setup checks need attention'],
    [{ value: { ok: true, matches: ['com.other'] } }, { value: SCREEN }, 'Couldn’t find the configured game. Install it or review the game package in Settings.', null, null],
    [{ reject: 'pm died' }, { value: SCREEN }, 'Couldn’t check the installed game. Review the device connection and try again.', null, 'Setup game check failed: pm died'],
    [{ value: FOUND }, { value: { ok: true, width: 0, height: 0 } }, 'The configured game is installed on this device.', 'Couldn’t read the screen size. Check the device connection and try again.', null],
    [{ value: FOUND }, { value: { ok: true, width: 1080.5, height: 2400 } }, null, 'Couldn’t read the screen size. Check the device connection and try again.', null],
    [{ value: FOUND }, { value: { ok: false, error: 'Screen info unavailable' } }, null, 'Couldn’t read the screen size. Check the device connection and try again.', null],
  ];
  for (const [found, screen, gameText, screenText, log] of table) {
    const replies = { 'execute_device_control:find_package': found, get_screen_info: screen };
    await withSetup({ replies }, async (page) => {
      await run(page);
      const [, game, shown] = await rows(page);
      const label = JSON.stringify([found, screen]);
      if (gameText) assert.equal(game.text, gameText, label);
      if (screenText) assert.equal(shown.text, screenText, label);
      if (log) assert.ok((await setupLogs(page)).some(([text]) => text === log), label);
      // Every check runs: the device is read again at the end.
      assert.equal((await calls(page)).length, 4, label);
    });
  }
});

test('results are dropped when the device or the game changes', async () => {
  const other = status({ selected_device: 'OTHER' });
  // A second reading of the run that selects another device.
  await withSetup({ replies: { 'execute_device_control:device_status': { sequence: [{ value: status() }, { value: other }] } } }, async (page) => {
    await run(page);
    assert.equal(await feedback(page), 'The device connection changed during the checks. Run them again.');
    assert.deepEqual((await rows(page)).map((row) => row.state), ['current', 'todo', 'todo', 'todo']);
    assert.equal(await page.evaluate(() => deviceStatusSnapshot.selected_device), 'OTHER');
    assert.deepEqual(await setupLogs(page), []);
  });
  await withSetup({}, async (page) => {
    await run(page);
    // A reading from another page that names another device, or none.
    await page.evaluate((s) => observeSetupDeviceStatus(s), status());
    assert.equal((await rows(page))[0].state, 'done');
    await page.evaluate((s) => observeSetupDeviceStatus(s), other);
    assert.equal(await feedback(page), 'The device connection changed. Run the checks again.');
    assert.deepEqual((await rows(page)).map((row) => row.state), ['current', 'todo', 'todo', 'todo']);

    // The game package alone changes the context.
    await run(page);
    await page.evaluate(() => {
      window.__stubPageApi.setReply('get_settings', { value: Object.assign({}, settingsSnapshot, { app_package: 'com.other' }) });
      return fetchSettings();
    });
    assert.equal(await feedback(page), 'Device or game changed. Run the checks again.');
    assert.equal((await rows(page))[1].state, 'todo');
  });
  // A stale run's late replies change nothing.
  await withSetup({ replies: { 'execute_device_control:find_package': { hold: true } } }, async (page) => {
    await start(page);
    await page.waitForFunction(() => setupCheckSnapshot.phase === 'game');
    await page.evaluate(() => invalidateSetupChecks());
    await page.evaluate(() => window.__stubPageApi.release('execute_device_control:find_package', { ok: false }));
    await page.evaluate(() => new Promise((done) => queueMicrotask(done)));
    assert.deepEqual(await page.evaluate(() => setupCheckSnapshot), { notice: 'Device or game changed. Run the checks again.' });
    assert.deepEqual(await calls(page), ['execute_device_control:device_status', 'execute_device_control:find_package']);
    assert.deepEqual(await setupLogs(page), []);
  });
});

test('the viewer’s evidence for the checked device completes the setup without a run', async () => {
  await withSetup({}, async (page) => {
    await run(page);
    await page.evaluate(() => {
      setupViewerEvidence = { contextKey: setupContextKey(), serial: 'OTHER', width: 1080, height: 2400 };
      renderOnboardingIfActive();
    });
    assert.equal((await rows(page))[3].state, 'current');
    await page.evaluate(() => {
      setupViewerEvidence = { contextKey: setupContextKey(), serial: 'SIM123', width: 1080, height: 2400 };
      renderOnboardingIfActive();
    });
    assert.deepEqual((await rows(page))[3], { state: 'done', text: 'A frame from this device was displayed successfully.', action: 'Open Controls' });
    assert.equal(await page.textContent('#setup-progress'), '4 of 4 ready');
    assert.equal(await page.getAttribute('#setup-progress', 'class'), 'pill pill-ok');
    assert.equal(await feedback(page), 'Your setup is ready. Choose your automations when you’re ready to play.');
    assert.equal(await page.evaluate(() => document.getElementById('setup-finish-btn').disabled), false);
    await shot(page, 'complete');
    // A run that reads another device drops the evidence.
    await page.evaluate(() => window.__stubPageApi.setReply('execute_device_control:device_status', { value: Object.assign({}, deviceStatusSnapshot, { selected_device: 'OTHER' }) }));
    await run(page);
    assert.equal(await page.evaluate(() => setupViewerEvidence), null);
  });
});

test('finishing and postponing', async () => {
  const postponed = Object.assign({}, SETTINGS, { 'onboarding.completed': false, 'onboarding.skipped': true });
  await withSetup({ replies: { patch_settings: { value: postponed } } }, async (page) => {
    await page.click('#setup-later-btn');
    await page.waitForFunction(() => activeRoute === 'dashboard');
    assert.deepEqual(
      await page.evaluate(() => window.__stubPageApi.calls.filter((call) => call.command === 'patch_settings').map((call) => call.args)),
      [{ settings: { 'onboarding.completed': false, 'onboarding.skipped': true } }],
    );
    assert.deepEqual(await setupLogs(page), [['Setup postponed', 'event-engine']]);
    assert.equal(await page.evaluate(() => globalSettingsSaving || setupCompletionSaving), false);
  });
  // Refusals: an incomplete setup, a lost connection; a reply without both values.
  await withSetup({ replies: { patch_settings: { value: { 'onboarding.completed': true } } } }, async (page) => {
    await page.evaluate(() => completeOnboarding(false));
    assert.equal(await feedback(page), 'Complete the checks and viewer test before finishing setup.');
    await page.evaluate(() => {
      backendConnected = false;
      return completeOnboarding(true);
    });
    assert.equal(await feedback(page), 'Corvane is disconnected. Reconnect, then try again.');
    await page.evaluate(() => {
      backendConnected = true;
      return completeOnboarding(true);
    });
    assert.equal(await feedback(page), 'Couldn’t save your setup progress. Try again.');
    assert.deepEqual(await setupLogs(page), [['Setup progress save failed: Setup preferences were not saved.', 'event-engine']]);
    assert.equal(await page.evaluate(() => activeRoute), 'onboarding');
    assert.equal((await calls(page)).filter((name) => name === 'patch_settings').length, 1);
  });
  // Finishing a complete setup; the page left before the reply stays where the user went.
  const finished = Object.assign({}, SETTINGS, { 'onboarding.completed': true, 'onboarding.skipped': false });
  await withSetup({ replies: { patch_settings: { hold: true } } }, async (page) => {
    await run(page);
    await page.evaluate(() => {
      setupViewerEvidence = { contextKey: setupContextKey(), serial: 'SIM123' };
      renderOnboardingIfActive();
    });
    await page.click('#setup-finish-btn');
    assert.equal(await feedback(page), 'Saving setup…');
    assert.equal(await page.evaluate(() => globalSettingsSaving), true);
    await page.evaluate(() => setRoute('log'));
    await page.evaluate((value) => window.__stubPageApi.release('patch_settings', value), finished);
    await page.waitForFunction(() => !setupCompletionSaving);
    assert.equal(await page.evaluate(() => activeRoute), 'log');
    assert.deepEqual(await setupLogs(page), [['Setup checks completed', 'event-engine'], ['Setup completed', 'event-engine']]);
    assert.equal(await page.evaluate(() => settingsSnapshot['onboarding.completed']), true);
  });
});

test('the page opens by itself once on a first start, never after the user has moved', async () => {
  const fresh = { adb_device: '', app_package: GAME };
  await withSetup({ settings: fresh, route: null }, async (page) => {
    await page.waitForFunction(() => activeRoute === 'onboarding');
    assert.equal(await page.evaluate(() => onboardingRouted), true);
    await page.evaluate(() => setRoute('dashboard'));
    await page.evaluate(() => fetchSettings());
    assert.equal(await page.evaluate(() => activeRoute), 'dashboard');
  });
  await withSetup({ settings: Object.assign({}, fresh, { 'onboarding.completed': true }), route: null }, async (page) => {
    assert.equal(await page.evaluate(() => activeRoute), 'dashboard');
  });
  // A route change before the first settings fetch.
  const opened = await openPage(session, { stub: { replies: { get_settings: { hold: true } } }, clock: true });
  try {
    const { page } = opened;
    await page.waitForFunction(() => typeof appInitialized !== 'undefined' && appInitialized);
    await page.evaluate(() => {
      setRoute('log');
      setRoute('dashboard');
    });
    await page.evaluate((value) => window.__stubPageApi.release('get_settings', value), fresh);
    await page.waitForFunction(() => settingsLoaded);
    assert.equal(await page.evaluate(() => activeRoute), 'dashboard');
  } finally {
    await opened.close();
  }
});

test('"Game settings" opens Settings with Advanced open and the game package focused', async () => {
  await withSetup({ replies: { 'execute_device_control:find_package': { value: { ok: true, matches: [] } } } }, async (page) => {
    await run(page);
    assert.equal((await rows(page))[1].action, 'Game settings');
    await page.click('#setup-step-2-action');
    assert.deepEqual(await page.evaluate(() => [activeRoute, document.getElementById('settings-advanced').open, document.activeElement.id]), ['settings', true, 'gs-app_package']);
  });
});

test('a redraw keeps the reading position and the focus', async () => {
  await withSetup({ replies: { 'execute_device_control:find_package': { hold: true } } }, async (page) => {
    await page.setViewportSize({ width: 900, height: 300 });
    await page.evaluate(() => {
      document.getElementById('setup-settings-btn').focus({ preventScroll: true });
      document.querySelector('.setup-view').scrollTop = 60;
    });
    const before = await page.evaluate(() => document.querySelector('.setup-view').scrollTop);
    assert.ok(before > 0);
    await start(page);
    await page.waitForFunction(() => setupCheckSnapshot.phase === 'game');
    const after = await page.evaluate(() => [document.querySelector('.setup-view').scrollTop, document.activeElement.id]);
    assert.deepEqual(after, [before, 'setup-settings-btn']);
  });
});

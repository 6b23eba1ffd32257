// The Controls page in headless Chromium with the stand-in page API and the Playwright clock: its markup, the
// viewer opened and closed as the user comes and goes, the overlay's notices, the navigation keys, the device
// controls with their diagnostics line, the subtitle and the setup evidence.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, openPage } = require('../support/browser.js');
const { settle } = require('../support/screen_page.js');

let session;
test.before(async () => {
  session = await launchBrowser();
});
test.after(async () => {
  if (session) await session.close();
});

const CONTROLS = [
  { key: 'adb_reconnect', label: 'Reconnect', description: 'Reconnect ADB' },
  { key: 'launch_app', label: 'Launch game', description: 'Start the game' },
  { key: 'mystery', label: '<b>x</b>', description: 'a "quoted" one' },
  { key: 'find_package' },
];

async function withControls(options, body) {
  const settings = options || {};
  const stub = Object.assign({}, settings.stub);
  stub.replies = Object.assign({ list_device_controls: { value: CONTROLS } }, stub.replies);
  const opened = await openPage(session, { stub, clock: settings.clock !== false, spies: settings.spies });
  try {
    await settle(opened.page);
    await opened.page.evaluate(() => setRoute('controls'));
    await body(opened.page, opened);
    assert.deepEqual(opened.record.pageErrors, []);
  } finally {
    await opened.close();
  }
}

const commands = (page) => page.evaluate(() => window.__stubPageApi.commands().filter((name) => /screen|device/.test(name)));
// The log holds the newest entry first: oldest first here.
const logs = (page) => page.evaluate(() => logEntries.map((entry) => [entry.message, entry.className]).reverse());
const element = (page, selector) =>
  page.evaluate((sel) => {
    const found = document.querySelector(sel);
    if (!found) return null;
    const attrs = {};
    for (const attribute of found.attributes) attrs[attribute.name] = attribute.value;
    return { tag: found.tagName, text: found.textContent.trim(), attrs, hidden: found.hidden, disabled: Boolean(found.disabled), html: found.innerHTML };
  }, selector);

test('the markup, one table of selector and facts', async () => {
  await withControls({}, async (page) => {
    const rows = [
      ['#view-root > .scroll-area.controls-screen > .controls-layout', {}],
      ['.controls-layout > section.viewer-card', { attrs: { 'aria-label': 'Device screen' } }],
      ['.viewer-card > .viewer-stage > #screen-viewer.screen-viewer > #screen-stream-frame.screen-stream-frame > canvas#screen-canvas.screen-media', {}],
      ['#screen-stream-frame > #screen-touch-marker.screen-touch-marker', { attrs: { 'aria-hidden': 'true' } }],
      ['#screen-stream-frame > #screen-offline.screen-offline', { text: 'Your device screenStart the viewer to tap and swipe on your device.', icon: true }],
      ['.controls-layout > aside.controls-side', { attrs: { 'aria-label': 'Screen and device controls' } }],
      ['.controls-side h2.controls-title', { text: 'Controls' }],
      ['#screen-stream-toggle-btn', { text: 'Start viewer', attrs: { class: 'btn controls-stream-toggle btn-primary', 'data-action': 'toggle-controls', 'aria-pressed': 'false' }, icon: true }],
      ['#screen-input-hint', { text: 'Click to tap · Drag to swipe', hidden: true }],
      ['#screen-touch-status', { attrs: { role: 'status', 'aria-live': 'polite', class: 'screen-touch-status screen-touch-status-closed' }, hidden: true }],
      ['.screen-touch-actions', { attrs: { 'aria-label': 'Android navigation' } }],
      ['.screen-touch-actions > .screen-action-btn:nth-child(1)', { text: 'Back', disabled: true, attrs: { title: 'Back', 'data-action': 'send-screen-key', 'data-keycode': 'KEYCODE_BACK' }, icon: true }],
      ['.screen-touch-actions > .screen-action-btn:nth-child(2)', { text: 'Home', disabled: true, attrs: { title: 'Home', 'data-keycode': 'KEYCODE_HOME' }, icon: true }],
      ['.screen-touch-actions > .screen-action-btn:nth-child(3)', { text: 'Recent', disabled: true, attrs: { title: 'Recent apps', 'data-keycode': 'KEYCODE_APP_SWITCH' }, icon: true }],
      ['.controls-device-head h2', { text: 'Device' }],
      ['.controls-device-head button', { attrs: { 'data-action': 'fetch-device-controls', title: 'Refresh device controls', 'aria-label': 'Refresh device controls' }, icon: true }],
      ['#device-subtitle', { text: 'auto device · package not set' }],
      ['#device-controls-grid > #device-control-adb_reconnect', { text: 'Reconnect', attrs: { class: 'btn device-control-btn', 'data-action': 'execute-device-control', 'data-control': 'adb_reconnect', title: 'Reconnect ADB' } }],
      ['#device-controls-grid > #device-control-mystery', { text: '<b>x</b>', attrs: { title: 'a "quoted" one' } }],
      ['#device-controls-grid > #device-control-find_package', { text: 'find_package', attrs: { title: '' } }],
      ['#device-diagnostics', { attrs: { class: 'notice device-diagnostics', role: 'status', 'aria-live': 'polite' }, hidden: true }],
    ];
    for (const [selector, facts] of rows) {
      const found = await element(page, selector);
      assert.ok(found, selector);
      if (facts.text !== undefined) assert.equal(found.text, facts.text, selector);
      for (const [name, value] of Object.entries(facts.attrs || {})) assert.equal(found.attrs[name], value, `${selector} ${name}`);
      assert.equal(found.hidden, Boolean(facts.hidden), `${selector} hidden`);
      assert.equal(found.disabled, Boolean(facts.disabled), `${selector} disabled`);
      if (facts.icon) assert.match(found.html, /<svg/, selector);
    }
    // Icons by key: an unknown key gets the device icon; the order is the list's.
    const icons = await page.evaluate(() => [...document.querySelectorAll('.device-control-btn')].map((button) => [button.id, button.querySelector('svg').outerHTML]));
    // The icons as the page's markup holds them once parsed.
    const expected = await page.evaluate(() =>
      ['refresh', 'play', 'device', 'search'].map((name) => {
        const template = document.createElement('template');
        template.innerHTML = icon(name);
        return template.content.firstChild.outerHTML;
      })
    );
    assert.deepEqual(icons.map(([id]) => id), ['device-control-adb_reconnect', 'device-control-launch_app', 'device-control-mystery', 'device-control-find_package']);
    assert.deepEqual(icons.map(([, svg]) => svg), expected);
  });
});

test('opening, closing, leaving and returning', async () => {
  await withControls({}, async (page) => {
    await page.click('#screen-stream-toggle-btn');
    await settle(page);
    assert.deepEqual(await commands(page), ['list_device_controls', 'start_screen_stream']);
    const open = await page.evaluate(() => [controlsOpen, screenStatusMessage, document.getElementById('screen-offline').style.display, document.getElementById('screen-stream-toggle-btn').textContent, document.getElementById('screen-stream-toggle-btn').getAttribute('aria-pressed'), document.getElementById('screen-stream-toggle-btn').className]);
    assert.deepEqual(open.slice(0, 1), [true]);
    assert.deepEqual(open.slice(2), ['none', 'Stop viewer', 'true', 'btn controls-stream-toggle btn-subtle']);
    await page.evaluate(() => toggleControls(true));
    await settle(page);
    assert.deepEqual(await commands(page), ['list_device_controls', 'start_screen_stream'], 'opening again starts nothing');
    await page.click('#screen-stream-toggle-btn');
    await settle(page);
    assert.deepEqual(await commands(page), ['list_device_controls', 'start_screen_stream', 'stop_screen_stream']);
    assert.deepEqual(await page.evaluate(() => [controlsOpen, screenStatusMessage, document.getElementById('screen-offline').style.display]), [false, 'Viewer closed', 'flex']);
    assert.deepEqual((await logs(page)).filter(([message]) => message.startsWith('Screen viewer')), [
      ['Screen viewer opened', 'event-engine'],
      ['Screen viewer closed', 'event-engine'],
    ]);

    // Leaving with the viewer open stops it; returning opens it again after a zero-delay timer.
    await page.click('#screen-stream-toggle-btn');
    await settle(page);
    await page.evaluate(() => setRoute('dashboard'));
    await settle(page);
    assert.equal(await page.evaluate(() => [controlsOpen, controlsResumeOnReturn].join()), 'false,true');
    assert.equal((await commands(page)).at(-1), 'stop_screen_stream');
    await page.evaluate(() => setRoute('controls'));
    assert.equal(await page.evaluate(() => controlsOpen), false);
    await page.clock.runFor(1);
    await settle(page);
    assert.equal(await page.evaluate(() => controlsOpen), true);
    assert.equal((await commands(page)).at(-1), 'start_screen_stream');
    // Leaving with it closed and returning leaves it closed.
    await page.click('#screen-stream-toggle-btn');
    await page.evaluate(() => setRoute('dashboard'));
    await page.evaluate(() => setRoute('controls'));
    await page.clock.runFor(10);
    await settle(page);
    assert.equal(await page.evaluate(() => controlsOpen), false);
  });
});

test('a viewer that cannot start leaves its cause in the activity log and in Support after the page is left', async () => {
  const cause =
    'scrcpy-server-v3.3.4 not found. Set VANTOR_SCRCPY_SERVER or place scrcpy-server-v3.3.4 in the resources folder';
  const failed = { ok: false, running: false, state: 'error', error: cause };
  await withControls({ stub: { replies: { start_screen_stream: { value: failed }, get_screen_stream_status: { value: failed } } } }, async (page) => {
    await page.click('#screen-stream-toggle-btn');
    await settle(page);
    assert.equal(await page.evaluate(() => document.getElementById('screen-touch-status').textContent), 'The viewer encountered a problem. Stop and start it again. Details are in Support.');
    // The channel's error event and the probe repeat the same cause: it is logged once.
    await page.evaluate((text) => window.__stubPageApi.channels.at(-1).onmessage({ event: 'error', data: { error: text } }), cause);
    await page.evaluate(() => refreshScreenStreamStatus());
    await settle(page);
    await page.evaluate(() => setRoute('support'));
    await settle(page);
    const entries = await page.evaluate(() =>
      logEntries.filter((entry) => entry.severity !== 'info' && entry.severity !== 'debug').map((entry) => [entry.message, entry.severity, entry.source, entry.activity.detail])
    );
    assert.deepEqual(entries, [
      ['Live view failed: scrcpy stream error: ' + cause, 'error', 'screen', 'scrcpy stream error: ' + cause],
      ['Live view failed: scrcpy stream failed: ' + cause, 'error', 'screen', 'scrcpy stream failed: ' + cause],
    ]);
    const summary = await page.evaluate(() => document.getElementById('diagnostics-summary').textContent);
    const lastError = summary.split('\n').find((line) => line.startsWith('last_error '));
    assert.match(lastError, new RegExp('Z Live view failed: scrcpy stream error: ' + cause.replace(/[.]/g, '\\.') + '$'));
    assert.ok(summary.includes('screen       state=closed message=Viewer closed'), summary);
    // A view the viewer cannot show is a warning with its reason; the next start logs its own cause again.
    await page.evaluate(() => window.__stubPageApi.setReply('start_screen_stream', { value: { ok: true, running: true, controlConnected: true } }));
    await page.evaluate(() => setRoute('controls'));
    await page.click('#screen-stream-toggle-btn');
    await settle(page);
    await page.evaluate(() => window.__stubPageApi.channels.at(-1).onmessage({ event: 'videoCodec', data: { codec: 'h265', width: 360, height: 800 } }));
    const newest = await page.evaluate(() => [logEntries[0].message, logEntries[0].severity]);
    assert.deepEqual(newest, ['Live view unavailable: scrcpy h265 stream is not supported by this viewer yet', 'warn']);
  });
});

test('the overlay, one table of kind and state', async () => {
  // [status kind, painted, native control, notice, shown]
  const rows = [
    ['error', false, false, 'The viewer encountered a problem. Stop and start it again. Details are in Support.', true],
    ['unsupported', true, true, 'Live view is unavailable. Check Support for connection details.', true],
    ['stopped', true, true, 'The stream stopped. Stop and start the viewer to reconnect.', true],
    ['streaming', true, false, 'Video is live. Waiting for touch controls…', true],
    ['waiting', false, false, 'Connecting to your device…', true],
    ['streaming', true, true, 'Connecting to your device…', false],
  ];
  await withControls({}, async (page) => {
    await page.evaluate(() => {
      controlsOpen = true;
    });
    for (const [kind, painted, native, notice, shown] of rows) {
      const got = await page.evaluate(
        ([k, p, n]) => {
          screenVideoFirstFrameRendered = p;
          screenNativeControlActive = n;
          setScreenTouchStatus('some status', k);
          const overlay = document.getElementById('screen-touch-status');
          const buttons = [...document.querySelectorAll('.screen-touch-actions button')].map((button) => button.disabled);
          return { text: overlay.textContent, hidden: overlay.hidden, className: overlay.className, buttons, hint: document.getElementById('screen-input-hint').hidden };
        },
        [kind, painted, native]
      );
      assert.deepEqual(got, { text: notice, hidden: !shown, className: 'screen-touch-status screen-touch-status-' + kind, buttons: [!native, !native, !native], hint: !(painted && native) }, `${kind} ${painted} ${native}`);
    }
    // Closed, or without a message, the overlay hides.
    const closed = await page.evaluate(() => {
      setScreenTouchStatus('', 'error');
      const empty = document.getElementById('screen-touch-status').hidden;
      controlsOpen = false;
      setScreenTouchStatus('x', 'error');
      return [empty, document.getElementById('screen-touch-status').hidden, screenStatusKind];
    });
    assert.deepEqual(closed, [true, true, 'closed']);
  });
});

test('the navigation keys', async (t) => {
  const keyState = (page) => page.evaluate(() => ({ message: screenStatusMessage, kind: screenStatusKind, log: logEntries.map((entry) => [entry.message, entry.className])[0] }));
  const live = (page) =>
    page.evaluate(() => {
      controlsOpen = true;
      screenNativeControlActive = true;
    });
  await t.test('without native control', () =>
    withControls({}, async (page) => {
      await page.evaluate(() => {
        controlsOpen = true;
        return sendScreenKey('KEYCODE_BACK');
      });
      assert.deepEqual([(await keyState(page)).message, (await keyState(page)).kind], ['scrcpy native control is not ready', 'waiting']);
    }));
  // [reply entry, keycode, status, log]
  const rows = [
    [{ value: { ok: true, native: true } }, 'KEYCODE_BACK', 'BACK key sent via scrcpy', ['BACK via scrcpy', 'event-claim']],
    [{ value: { ok: true, dry_run: true } }, 'KEYCODE_BACK', 'BACK key sent via scrcpy [preview]', ['BACK via scrcpy [preview]', 'event-claim']],
    [{ value: { ok: true } }, 'KEYCODE_APP_SWITCH', 'APP SWITCH key sent via scrcpy', ['APP SWITCH via scrcpy', 'event-claim']],
    [{ value: { ok: false, error: 'nope' } }, 'KEYCODE_HOME', 'nope', ['nope', 'event-engine']],
    [{ value: { ok: false } }, 'KEYCODE_HOME', 'scrcpy key event failed', ['scrcpy key event failed', 'event-engine']],
  ];
  for (const [entry, keycode, message, log] of rows) {
    await t.test(`${keycode} answered ${JSON.stringify(entry.value)}`, () =>
      withControls({ stub: { replies: { screen_control_event: entry } } }, async (page) => {
        await live(page);
        await page.evaluate((code) => sendScreenKey(code), keycode);
        const got = await keyState(page);
        assert.deepEqual([got.message, got.log], [message, log]);
        const sent = await page.evaluate(() => window.__stubPageApi.calls.filter((call) => call.command === 'screen_control_event').map((call) => call.args));
        assert.deepEqual(sent, [{ eventType: 'key', keycode }]);
      }));
  }
  await t.test('a rejection, a press while one is sent, a name that is not one of the three', () =>
    withControls({ stub: { replies: { screen_control_event: { hold: true } } } }, async (page, opened) => {
      await live(page);
      const first = page.evaluate(() => sendScreenKey('KEYCODE_BACK'));
      await settle(page);
      assert.equal(await page.evaluate(() => screenStatusMessage), 'Sending BACK key via scrcpy...');
      await page.evaluate(() => sendScreenKey('KEYCODE_HOME'));
      await page.evaluate(() => window.__stubPageApi.rejectHeld('screen_control_event', new Error('gone')));
      await first;
      await settle(page);
      // The control queue turns a rejection into a failed reply with the rejection's text.
      assert.equal(await page.evaluate(() => window.__stubPageApi.calls.filter((call) => call.command === 'screen_control_event').length), 1);
      assert.equal(await page.evaluate(() => screenInputBusy), false);
      await page.evaluate(() => sendScreenKey('KEYCODE_POWER'));
      await settle(page);
      assert.equal(await page.evaluate(() => window.__stubPageApi.calls.filter((call) => call.command === 'screen_control_event').length), 1);
      assert.ok(opened.record.console.some((line) => line.text.startsWith('Native control request failed:')));
    }));
});

test('running a device control: one table of reply and diagnostics line', async () => {
  // [key, reply entry, line, kind error, button shows]
  const rows = [
    ['device_status', { value: { ok: true, connected: true, connected_devices: ['a', 'b'] } }, 'Connected; devices: a, b', false, 'Done'],
    ['device_status', { value: { ok: true, connected: false, error: 'no device', message: 'm' } }, 'no device', true, 'Failed'],
    ['device_status', { value: { ok: true, connected: false, message: 'm' } }, 'm', true, 'Failed'],
    ['find_package', { value: { ok: true, matches: ['x', 'y'] } }, 'Packages: x, y', false, 'Done'],
    ['find_package', { value: { ok: true, matches: [], message: 'm' } }, 'm; adjust App Package in settings', false, 'Done'],
    ['launch_app', { value: { ok: true } }, 'Success', false, 'Done'],
    ['launch_app', { value: { ok: false } }, 'Device control failed', true, 'Failed'],
    ['launch_app', { reject: 'boom' }, 'Device control failed: launch_app', true, 'Launch game'],
  ];
  const controls = [{ key: 'device_status', label: 'Status' }, { key: 'find_package', label: 'Find' }, { key: 'launch_app', label: 'Launch game' }];
  for (const [key, entry, line, error, shows] of rows) {
    await withControls({ stub: { replies: { list_device_controls: { value: controls }, execute_device_control: entry } }, spies: { observeSetupDeviceStatus: null } }, async (page) => {
      await page.evaluate((k) => executeDeviceControl(k), key);
      await settle(page);
      const got = await page.evaluate((k) => {
        const diagnostics = document.getElementById('device-diagnostics');
        const button = document.getElementById('device-control-' + k);
        return { line: diagnostics.textContent, hidden: diagnostics.hidden, className: diagnostics.className, shows: button.textContent, disabled: button.disabled };
      }, key);
      assert.deepEqual(got, { line, hidden: false, className: 'notice device-diagnostics' + (error ? ' notice-error' : ''), shows, disabled: false }, `${key} ${JSON.stringify(entry)}`);
      await page.clock.runFor(2000);
      const label = controls.find((control) => control.key === key).label;
      assert.equal(await page.evaluate((k) => document.getElementById('device-control-' + k).textContent, key), label);
      if (key === 'device_status') assert.equal((await page.evaluate(() => window.__spyCalls.observeSetupDeviceStatus)).length, 1);
    });
  }
  // adb_reconnect reads the device status afterwards and hands it on; a failed listing keeps the old list.
  await withControls({ stub: { replies: { execute_device_control: { value: { ok: true, message: 'Reconnected' } } } }, spies: { observeSetupDeviceStatus: null, readDeviceStatus: null } }, async (page) => {
    await page.evaluate(() => {
      window.readDeviceStatus = () => Promise.resolve({ ok: true, message: 'status read' });
      return executeDeviceControl('adb_reconnect');
    });
    await settle(page);
    assert.deepEqual(await page.evaluate(() => [deviceStatusSnapshot, window.__spyCalls.observeSetupDeviceStatus.map((call) => call.args)]), [{ ok: true, message: 'status read' }, [[{ ok: true, message: 'status read' }]]]);
    await page.evaluate(() => window.__stubPageApi.setReply('list_device_controls', { reject: 'down' }));
    await page.evaluate(() => fetchDeviceControls());
    assert.equal(await page.evaluate(() => document.querySelectorAll('.device-control-btn').length), 4);
    await page.evaluate(() => renderDeviceControls([]));
    assert.equal(await page.evaluate(() => document.getElementById('device-controls-grid').textContent.trim()), 'No device controls');
  });
});

test('the subtitle and the setup evidence', async () => {
  await withControls({}, async (page) => {
    const subtitle = await page.evaluate(() => {
      const empty = deviceSubtitle();
      settingsSnapshot = { adb_device: ' SIM123 ', app_package: 'com.x' };
      return [empty, deviceSubtitle()];
    });
    assert.deepEqual(subtitle, ['auto device · package not set', 'SIM123 · com.x']);
  });
  const status = { running: true, frames: 1, videoWidth: 360, videoHeight: 800 };
  await withControls({ spies: { renderOnboardingIfActive: null } }, async (page) => {
    const got = await page.evaluate(async (s) => {
      settingsSnapshot = { adb_device: 'SIM123' };
      await markScreenViewerTestPassed(s);
      const beforePaint = setupViewerEvidence;
      screenVideoFirstFrameRendered = true;
      deviceSelectionSaving = true;
      await markScreenViewerTestPassed(s);
      const whileSaving = setupViewerEvidence;
      deviceSelectionSaving = false;
      const renders = () => window.__spyCalls.renderOnboardingIfActive.length;
      const before = renders();
      await markScreenViewerTestPassed(s);
      const first = renders() - before;
      await markScreenViewerTestPassed(s);
      // The same context and serial again: no new render.
      const again = renders() - before;
      return [beforePaint, whileSaving, setupViewerEvidence, setupContextKey(settingsSnapshot), first, again];
    }, status);
    assert.deepEqual(got.slice(0, 3), [null, null, { contextKey: got[3], serial: 'SIM123', width: 360, height: 800 }]);
    assert.deepEqual(got.slice(4), [1, 1]);
  });
  await withControls({ spies: { setupSelectedDevice: 'SIM9' } }, async (page) => {
    const got = await page.evaluate(async (s) => {
      screenVideoFirstFrameRendered = true;
      await markScreenViewerTestPassed(s);
      const fromStatus = setupViewerEvidence && setupViewerEvidence.serial;
      setupViewerEvidence = null;
      window.readDeviceStatus = () => Promise.reject(new Error('adb gone'));
      await markScreenViewerTestPassed(s);
      const failed = setupViewerEvidence;
      window.readDeviceStatus = () => {
        setupViewerRevision += 1;
        return Promise.resolve({});
      };
      await markScreenViewerTestPassed(s);
      return [fromStatus, failed, setupViewerEvidence, logEntries.map((entry) => entry.message).reverse().filter((text) => text.startsWith('Setup viewer'))];
    }, status);
    assert.deepEqual(got, ['SIM9', null, null, ['Setup viewer device check failed: adb gone']]);
  });
});

// The Settings page in headless Chromium with the stand-in page API and the Playwright clock: the layout, the
// fields drawn from the stored settings, the draft and the save, a device change and its stream, the device
// list with its scans and selection, the detector line, wireless pairing, the data actions and the health
// summaries' dialog.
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

// The thirteen known keys as config.yaml and the store seed them, with program state beside them.
const SETTINGS = {
  adb_device: 'a',
  app_package: 'com.TechTreeGames.TheTower',
  poll_interval: 1,
  click_jitter_px: 3,
  log_level: 'INFO',
  dry_run: false,
  stream_max_size: 0,
  stream_max_fps: 0,
  stream_bit_rate_mbps: 64,
  detector_backend: 'model',
  detector_auto_report: true,
  health_daily_enabled: false,
  game_graphics_backend: 'auto',
  'automation.static_gem.enabled': true,
  'engine.desired_running': false,
  'onboarding.completed': true,
  'updates.cache': {},
  health_running: true,
  health_install_id: 'install',
  detector_reports_sent: {},
};
const SHOWN_KEYS = [
  'detector_backend',
  'detector_auto_report',
  'health_daily_enabled',
  'dry_run',
  'adb_device',
  'app_package',
  'poll_interval',
  'click_jitter_px',
  'game_graphics_backend',
  'stream_max_size',
  'stream_max_fps',
  'stream_bit_rate_mbps',
];
const STATUS = {
  ok: true,
  connected: true,
  configured_device: 'a',
  selected_device: 'a',
  connected_devices: ['a'],
  devices: [{ serial: 'a', state: 'device', transport: 'usb', model: 'Pixel_7' }],
};

// options: settings (the stored settings), replies (more stub replies), spies, route (default settings).
async function withSettings(options, body) {
  const settings = options || {};
  const stored = settings.settings || SETTINGS;
  const replies = Object.assign(
    {
      get_settings: { value: stored },
      patch_settings: { value: stored },
      'execute_device_control:device_status': { value: STATUS },
    },
    settings.replies || {},
  );
  const opened = await openPage(session, { stub: { replies }, clock: true, spies: settings.spies });
  try {
    const { page } = opened;
    await page.waitForFunction(() => typeof appInitialized !== 'undefined' && appInitialized && settingsLoaded);
    await page.evaluate((route) => setRoute(route), settings.route || 'settings');
    await page.waitForFunction(() => !adbDiscoveryRunning);
    await body(page, opened);
    assert.deepEqual(opened.record.pageErrors, []);
  } finally {
    await opened.close();
  }
}

const shot = (page, name) => page.screenshot({ path: path.join(outputDir(), 'settings-' + name + '.png'), fullPage: true });
// The calls made, as "command" or "command:action".
const calls = (page) =>
  page.evaluate(() => window.__stubPageApi.calls.map((call) => call.command + (call.args && typeof call.args.action === 'string' ? ':' + call.args.action : '')));
const callsOf = (page, command) => page.evaluate((name) => window.__stubPageApi.calls.filter((call) => call.command === name).map((call) => call.args), command);
// The log holds the newest entry first: oldest first here.
const logs = (page) => page.evaluate(() => logEntries.map((entry) => [entry.message, entry.className]).reverse());
const feedback = (page) => page.textContent('#global-settings-feedback');
const element = (page, selector) =>
  page.evaluate((sel) => {
    const found = document.querySelector(sel);
    if (!found) return null;
    const attrs = {};
    for (const attribute of found.attributes) attrs[attribute.name] = attribute.value;
    return { tag: found.tagName, text: found.textContent.trim(), attrs, disabled: Boolean(found.disabled), hasIcon: Boolean(found.querySelector('svg')) };
  }, selector);

// Waits until the page's own promises have run (the clock stands still: no timer fires meanwhile).
async function flush(page) {
  for (let i = 0; i < 5; i += 1) await page.evaluate(() => Promise.resolve());
}

function pick(attrs, names) {
  const picked = {};
  for (const name of names) if (name in attrs) picked[name] = attrs[name];
  return picked;
}

test('the layout, one table of selector and facts', async () => {
  await withSettings({}, async (page) => {
    // [selector, expected text (or null), expected attributes]
    const rows = [
      ['#view-root > .scroll-area.settings-view > .page-head h1.page-title', 'Settings', {}],
      ['.settings-view > .page-head .page-subtitle', 'Connect a device and manage your preferences.', {}],
      ['.page-head #global-settings-feedback', 'Changes apply when you save.', { role: 'status', 'aria-live': 'polite' }],
      ['.page-head button#global-settings-save-btn.btn-primary', 'Save settings', { 'data-action': 'save-global-settings' }],
      ['#global-settings', null, { 'data-action': 'global-settings-draft' }],
      ['#global-settings > .card.settings-device-card .card-title', 'Device connection', {}],
      ['.settings-device-card .card-subtitle', 'Use a USB phone, a network device or an emulator.', {}],
      ['.settings-device-card details.settings-disclosure#settings-wireless-pairing > summary', 'Pair over Wi-Fi Android wireless debugging', {}],
      ['#global-settings > .card.settings-detection-card .card-title', 'Detection', {}],
      ['.settings-detection-card .card-subtitle', 'How Corvane reads the game screen.', {}],
      ['.settings-detection-card .card-header #settings-detection-status', null, { role: 'status', 'aria-live': 'polite' }],
      ['.settings-detection-card #settings-health-preview > button', 'Show what is sent', { 'data-action': 'show-health-preview' }],
      [
        '#settings-health-preview > .field-hint',
        'The daily health summaries stored on this computer, exactly as they would be sent.',
        {},
      ],
      ['#global-settings > .settings-columns > .card:nth-child(1) .card-title', 'Viewer quality', {}],
      ['.settings-columns > .card:nth-child(1) .card-subtitle', 'Changes apply when you stop and start the viewer.', {}],
      ['.settings-columns > .card:nth-child(1) #settings-video-fields', null, {}],
      ['.settings-columns > .card:nth-child(2) .card-title', 'Game actions', {}],
      ['.settings-columns > .card:nth-child(2) .card-subtitle', 'Preview actions or adjust advanced preferences.', {}],
      ['.settings-columns > .card:nth-child(2) #settings-behavior-fields', null, {}],
      ['.settings-columns details.settings-disclosure#settings-advanced > summary', 'Advanced Screen checks and game launch options', {}],
      ['#settings-advanced #settings-advanced-fields', null, {}],
      ['.settings-view > .card.settings-data-card .card-title', 'Saves & backups', {}],
      ['.settings-data-card .card-subtitle', 'Keep a copy of your game save or Corvane data.', {}],
      ['.settings-data-card details.settings-disclosure#settings-maintenance > summary', 'Maintenance Clean up claim history', {}],
      ['.settings-data-card #settings-data-feedback', '', { role: 'status', 'aria-live': 'polite' }],
      ['form#settings-pairing', null, { 'data-action': 'pair-wireless-device' }],
      [
        '#settings-pairing > .settings-pairing-hint',
        'On your phone, open Developer options → Wireless debugging → Pair device with pairing code. The pairing port and connection port are different.',
        {},
      ],
      ['label[for="pairing-address"]', 'Pairing address (IP:port)', {}],
      ['#pairing-address', null, { type: 'text', placeholder: '192.168.1.50:37123', required: '', autocomplete: 'off', autocapitalize: 'off', spellcheck: 'false', 'aria-describedby': 'pairing-address-help' }],
      ['#pairing-address-help', 'Shown on the pairing-code screen.', {}],
      ['label[for="pairing-device-address"]', 'Connection address (IP:port)', {}],
      ['#pairing-device-address', null, { type: 'text', placeholder: '192.168.1.50:39847', required: '', autocomplete: 'off', autocapitalize: 'off', spellcheck: 'false' }],
      ['#pairing-device-address-help', 'Shown on the main Wireless debugging screen.', {}],
      ['label[for="pairing-code"]', 'Six-digit pairing code', {}],
      [
        '#pairing-code',
        null,
        { type: 'password', inputmode: 'numeric', pattern: '[0-9]{6}', maxlength: '6', required: '', autocomplete: 'off', autocapitalize: 'off', spellcheck: 'false' },
      ],
      ['#pairing-code-help', 'Use the current code displayed on your phone.', {}],
      ['#settings-pairing button#pair-wireless-btn[type="submit"]', 'Pair and connect', {}],
      ['#settings-pairing #pairing-feedback', '', { role: 'status', 'aria-live': 'polite' }],
    ];
    for (const [selector, text, attrs] of rows) {
      const found = await element(page, selector);
      assert.ok(found, selector);
      if (text !== null) assert.equal(found.text.replace(/\s+/g, ' '), text, selector);
      assert.deepEqual(pick(found.attrs, Object.keys(attrs)), attrs, selector);
    }
    assert.equal(await page.evaluate(() => document.getElementById('pairing-code').hasAttribute('data-key')), false);
    assert.equal((await element(page, '#global-settings-save-btn')).hasIcon, true);

    // The data rows: three in the card, the fourth under Maintenance; only the restore is destructive.
    const dataRows = await page.evaluate(() =>
      Array.from(document.querySelectorAll('.settings-data-card .data-row')).map((row) => {
        const button = row.querySelector('button');
        return {
          inMaintenance: Boolean(row.closest('#settings-maintenance')),
          icon: row.querySelector('.data-icon svg path').getAttribute('d'),
          title: row.querySelector('.row-title').textContent,
          text: row.querySelector('.row-subtitle').textContent,
          button: [button.id, button.textContent, button.getAttribute('data-action'), button.classList.contains('btn-danger')],
        };
      }),
    );
    const iconPath = (name) => page.evaluate((n) => new DOMParser().parseFromString(ICONS[n], 'image/svg+xml').querySelector('path').getAttribute('d'), name);
    const expected = [
      [false, 'download', 'Export game save', 'Save the selected device’s game save as JSON (the game’s tool export) to a folder you choose.', ['game-save-export-btn', 'Export save', 'export-game-save', false]],
      [false, 'download', 'Back up Corvane', 'Export your claim history and app settings as a JSON backup.', ['db-export-btn', 'Export backup', 'export-database', false]],
      [false, 'upload', 'Restore Corvane backup', 'Replace current claim history and app settings.', ['db-import-btn', 'Import backup', 'import-database', true]],
      [true, 'trash', 'Remove duplicate Moving Gems', 'Keep the last detection in each cluster recorded less than three minutes apart.', ['cleanup-moving-btn', 'Remove duplicates', 'cleanup-moving-gems', false]],
    ];
    assert.equal(dataRows.length, 4);
    for (let i = 0; i < 4; i += 1) {
      const [inMaintenance, iconName, title, text, button] = expected[i];
      assert.deepEqual(dataRows[i], { inMaintenance, icon: await iconPath(iconName), title, text, button });
    }
    await shot(page, 'layout');
  });
});

// [key, label, type, limits {min, max, step}, hint start (or null)]
const FIELDS = [
  ['detector_backend', 'AI model detection', 'checkbox', {}, 'An on-device neural network reads each screenshot once'],
  ['detector_auto_report', 'Report detection problems automatically', 'checkbox', {}, 'If the AI model fails on this computer'],
  ['health_daily_enabled', 'Send daily health summaries', 'checkbox', {}, 'Once a day, send counts'],
  ['dry_run', 'Preview game actions', 'checkbox', {}, 'Preview mode logs intended game actions'],
  ['adb_device', 'Device address or USB serial', 'text', {}, 'Leave blank to use a single connected device automatically.'],
  ['app_package', 'Game package', 'text', {}, 'Android package to open and monitor. Usually com.TechTreeGames.TheTower.'],
  ['poll_interval', 'Detection interval (seconds)', 'number', { min: '0.1', max: '30', step: 'any' }, 'Time between routine gem, upgrade and claim checks.'],
  ['click_jitter_px', 'Tap variation (pixels)', 'number', { min: '0', max: '100', step: '1' }, 'Small random offset applied to automation taps.'],
  ['game_graphics_backend', 'Game renderer', 'select', {}, 'Graphics API requested when Corvane launches The Tower'],
  ['stream_max_size', 'Maximum video size (pixels)', 'number', { min: '0', max: '8192', step: '1' }, 'Longest edge of the video. Set 0 for the device’s native resolution.'],
  ['stream_max_fps', 'Frame rate limit (FPS)', 'number', { min: '0', max: '240', step: '1' }, 'Set 0 to follow the device’s display cadence.'],
  ['stream_bit_rate_mbps', 'Video bitrate (Mbps)', 'number', { min: '1', max: '256', step: '1' }, 'Higher values preserve more detail. 64 Mbps is the default.'],
  ['zeta_flag', 'Zeta Flag', 'checkbox', {}, null],
  ['beta.mode', 'Beta.mode', 'text', {}, null],
  ['alpha_count', 'Alpha Count', 'number', {}, null],
];

test('the fields: labels, types, limits, hints, groups in display order, hidden and unknown keys', async () => {
  const stored = Object.assign({}, SETTINGS, { zeta_flag: true, 'beta.mode': 'x', alpha_count: 2 });
  await withSettings({ settings: stored }, async (page) => {
    const fields = await page.evaluate(() => {
      const found = {};
      for (const control of document.querySelectorAll('#global-settings [id^="gs-"]:not([id$="-help"])')) {
        const field = control.closest('.field');
        const proxy = field.querySelector('[data-checkbox-proxy]');
        const help = document.getElementById(control.id + '-help');
        const label = field.querySelector('label:not(.toggle), .field-label');
        found[(proxy || control).getAttribute('data-key')] = {
          id: control.id,
          label: control.type === 'checkbox' ? control.getAttribute('aria-label') : label.textContent,
          labelText: label.textContent,
          type: control.tagName === 'SELECT' ? 'select' : control.type,
          limits: Object.fromEntries(['min', 'max', 'step'].filter((name) => control.hasAttribute(name)).map((name) => [name, control.getAttribute(name)])),
          hint: help ? help.textContent : null,
          describedBy: control.getAttribute('aria-describedby'),
          required: control.required,
          proxyFor: proxy ? proxy.getAttribute('data-checkbox-proxy') : null,
          keyOnControl: control.hasAttribute('data-key'),
        };
      }
      return found;
    });
    assert.deepEqual(Object.keys(fields).sort(), FIELDS.map((row) => row[0]).sort());
    for (const [key, label, type, limits, hint] of FIELDS) {
      const field = fields[key];
      const id = 'gs-' + key.replace(/[^A-Za-z0-9_-]/g, '-');
      assert.equal(field.id, id, key);
      assert.equal(field.label, label, key);
      assert.equal(field.labelText, label, key);
      assert.equal(field.type, type, key);
      assert.deepEqual(field.limits, limits, key);
      if (hint === null) assert.deepEqual([field.hint, field.describedBy], [null, null], key);
      else {
        assert.ok(field.hint.startsWith(hint), key + ': ' + field.hint);
        assert.equal(field.describedBy, id + '-help', key);
      }
      assert.equal(field.required, type === 'number' || key === 'app_package', key);
      // A switch carries no key: its hidden proxy does.
      assert.deepEqual([field.proxyFor, field.keyOnControl], type === 'checkbox' ? [id, false] : [null, true], key);
    }
    const options = await page.evaluate(() => Array.from(document.querySelectorAll('#gs-game_graphics_backend option')).map((option) => [option.value, option.textContent, option.selected]));
    assert.deepEqual(options, [
      ['auto', 'Android default (recommended)', true],
      ['gles', 'OpenGL ES 3.0', false],
    ]);
    const device = await element(page, '#gs-adb_device');
    assert.deepEqual(pick(device.attrs, ['data-action', 'autocomplete', 'autocapitalize', 'spellcheck', 'placeholder']), {
      'data-action': 'adb-device-input',
      autocomplete: 'off',
      autocapitalize: 'off',
      spellcheck: 'false',
      placeholder: 'USB serial or 192.168.1.50:5555',
    });
    assert.equal(await page.evaluate(() => document.getElementById('gs-adb_device').closest('.field').classList.contains('settings-device-field')), true);
    assert.equal((await element(page, '#adb-discovery-refresh')).text, 'Refresh devices');
    assert.equal(
      await page.evaluate(() => document.querySelector('.adb-discovery > .field-hint').textContent),
      'Select connects immediately. A typed address applies with Save settings.',
    );

    const groups = await page.evaluate(() =>
      Object.fromEntries(
        ['device', 'detection', 'video', 'behavior', 'advanced'].map((group) => [
          group,
          Array.from(document.querySelectorAll('#settings-' + group + '-fields [data-key]')).map((field) => field.getAttribute('data-key')),
        ]),
      ),
    );
    // Unknown keys follow the known advanced ones, by locale among themselves.
    assert.deepEqual(groups, {
      device: ['adb_device'],
      detection: ['detector_backend', 'detector_auto_report', 'health_daily_enabled'],
      video: ['stream_max_size', 'stream_max_fps', 'stream_bit_rate_mbps'],
      behavior: ['dry_run'],
      advanced: ['app_package', 'poll_interval', 'click_jitter_px', 'game_graphics_backend', 'alpha_count', 'beta.mode', 'zeta_flag'],
    });
    assert.equal(await page.evaluate(() => document.getElementById('gs-zeta_flag').checked), true);
    await shot(page, 'fields');

    // Nothing to show: the device card waits; the save is off.
    await page.evaluate(() => renderGlobalSettings({ log_level: 'INFO', 'engine.desired_running': true, health_running: true }));
    assert.equal(await page.textContent('#settings-device-fields'), 'Waiting for settings…');
    assert.equal(await page.evaluate(() => document.querySelectorAll('#global-settings [data-key]').length), 0);
    assert.equal((await element(page, '#global-settings-save-btn')).disabled, true);
  });
});

test('values from data enter the markup as text', async () => {
  const hostile = '"><img src=x onerror="window.__owned=1">';
  const stored = Object.assign({}, SETTINGS, { app_package: hostile, [hostile]: hostile });
  await withSettings({ settings: stored }, async (page) => {
    assert.equal(await page.evaluate(() => document.querySelectorAll('#global-settings img').length), 0);
    assert.equal(await page.inputValue('#gs-app_package'), hostile);
    assert.equal(await page.evaluate(() => window.__owned), undefined);
  });
});

test('the AI model switch: no stored value shows on; off stores legacy, on stores model', async () => {
  const stored = Object.assign({}, SETTINGS, { detector_backend: null });
  await withSettings({ settings: stored }, async (page) => {
    assert.equal(await page.isChecked('#gs-detector_backend'), true);
    await page.click('label[for="gs-detector_backend"]');
    assert.deepEqual(await page.evaluate(() => [...globalSettingsDraft]), [['detector_backend', 'legacy']]);
    await page.click('#global-settings-save-btn');
    await flush(page);
    assert.equal((await callsOf(page, 'patch_settings'))[0].settings.detector_backend, 'legacy');
    await page.click('label[for="gs-detector_backend"]');
    await page.click('#global-settings-save-btn');
    await flush(page);
    assert.equal((await callsOf(page, 'patch_settings'))[1].settings.detector_backend, 'model');
  });
});

test('the draft: counted per changed key, a value typed back leaves it, focus and selection survive a redraw', async () => {
  await withSettings({}, async (page) => {
    await page.click('#settings-advanced > summary');
    await page.fill('#gs-click_jitter_px', '7');
    assert.equal(await feedback(page), '1 unsaved change');
    await page.fill('#gs-app_package', 'com.other');
    assert.equal(await feedback(page), '2 unsaved changes');
    await page.click('label[for="gs-dry_run"]');
    assert.equal(await feedback(page), '3 unsaved changes');
    await page.click('label[for="gs-dry_run"]');
    await page.fill('#gs-click_jitter_px', '3');
    assert.equal(await feedback(page), '1 unsaved change');
    await page.fill('#gs-app_package', 'com.TechTreeGames.TheTower');
    assert.equal(await feedback(page), 'Changes apply when you save.');
    // An emptied number field is an edit: an empty text in the draft.
    await page.fill('#gs-stream_max_fps', '');
    assert.deepEqual(await page.evaluate(() => [...globalSettingsDraft]), [['stream_max_fps', '']]);

    // The pairing form's fields are no settings.
    await page.click('#settings-wireless-pairing > summary');
    await page.fill('#pairing-address', '192.168.1.50:37123');
    assert.equal(await page.evaluate(() => globalSettingsDraft.size), 1);

    // A redraw that rewrites the field's container keeps the focus, the caret's selection and the typed text.
    await page.fill('#gs-app_package', 'com.typed.here');
    await page.evaluate(() => document.getElementById('gs-app_package').setSelectionRange(2, 6));
    const after = await page.evaluate(() => {
      const before = document.getElementById('gs-app_package');
      renderGlobalSettings(Object.assign({}, settingsSnapshot, { another_key: 'x' }));
      const now = document.getElementById('gs-app_package');
      return [before === now, document.activeElement.id, now.selectionStart, now.selectionEnd, now.value];
    });
    assert.deepEqual(after, [false, 'gs-app_package', 2, 6, 'com.typed.here']);
    // An unchanged redraw writes nothing.
    const kept = await page.evaluate(() => {
      const before = document.getElementById('gs-app_package');
      renderGlobalSettings(settingsSnapshot);
      return before === document.getElementById('gs-app_package');
    });
    assert.equal(kept, true);
  });
});

test('saving sends every shown key and no hidden one, and reports the outcome', async () => {
  const saved = Object.assign({}, SETTINGS, { click_jitter_px: 7 });
  await withSettings({ replies: { patch_settings: { value: saved } } }, async (page) => {
    await page.click('#settings-advanced > summary');
    await page.fill('#gs-click_jitter_px', '7');
    await page.click('#global-settings-save-btn');
    await flush(page);
    const sent = (await callsOf(page, 'patch_settings'))[0].settings;
    // In page order: the device card, detection, viewer quality, game actions, then Advanced.
    assert.deepEqual(Object.keys(sent), [
      'adb_device',
      'detector_backend',
      'detector_auto_report',
      'health_daily_enabled',
      'stream_max_size',
      'stream_max_fps',
      'stream_bit_rate_mbps',
      'dry_run',
      'app_package',
      'poll_interval',
      'click_jitter_px',
      'game_graphics_backend',
    ]);
    const expected = Object.fromEntries(SHOWN_KEYS.map((key) => [key, SETTINGS[key]]));
    expected.click_jitter_px = 7;
    assert.deepEqual(sent, expected);
    assert.equal(await feedback(page), 'Settings saved.');
    assert.deepEqual((await logs(page)).filter(([text]) => text.startsWith('Global')), [['Global settings saved', 'event-engine']]);
    assert.equal(await page.evaluate(() => globalSettingsDraft.size), 0);
    assert.equal(await page.inputValue('#gs-click_jitter_px'), '7');
  });
});

test('a stored interval between the tenths saves with the rest', async () => {
  const stored = Object.assign({}, SETTINGS, { poll_interval: 0.25 });
  await withSettings({ settings: stored }, async (page) => {
    await page.click('label[for="gs-dry_run"]');
    await page.click('#global-settings-save-btn');
    await flush(page);
    const sent = await callsOf(page, 'patch_settings');
    assert.equal(sent.length, 1);
    assert.deepEqual([sent[0].settings.poll_interval, sent[0].settings.dry_run], [0.25, true]);
  });
});

test('a field that fails its constraints stops the save there, opening its disclosure', async () => {
  // [field, typed text, in the Advanced disclosure]
  const rows = [
    ['#gs-stream_max_fps', '', false],
    ['#gs-poll_interval', '99', true],
    ['#gs-app_package', '', true],
    ['#gs-click_jitter_px', '1.5', true],
  ];
  for (const [selector, typed, advanced] of rows) {
    await withSettings({}, async (page) => {
      await page.evaluate(
        ({ sel, text }) => {
          const field = document.querySelector(sel);
          field.value = text;
          field.dispatchEvent(new Event('input', { bubbles: true }));
        },
        { sel: selector, text: typed },
      );
      assert.equal(await page.evaluate(() => document.getElementById('settings-advanced').open), false);
      await page.click('#global-settings-save-btn');
      await flush(page);
      const got = await page.evaluate((sel) => {
        const field = document.querySelector(sel);
        return [document.getElementById('settings-advanced').open, field.validationMessage !== '', document.activeElement === field];
      }, selector);
      assert.deepEqual(got, [advanced, true, true], selector + ' ' + JSON.stringify(typed));
      assert.deepEqual(await callsOf(page, 'patch_settings'), [], selector);
      assert.equal(await page.evaluate(() => globalSettingsSaving), false);
    });
  }
});

test('an edit made during the save stays unsaved; a refused save keeps the draft', async () => {
  const saved = Object.assign({}, SETTINGS, { click_jitter_px: 7 });
  await withSettings({ replies: { patch_settings: { hold: true } } }, async (page) => {
    await page.click('#settings-advanced > summary');
    await page.fill('#gs-click_jitter_px', '7');
    await page.click('#global-settings-save-btn');
    await flush(page);
    assert.equal(await feedback(page), 'Saving…');
    assert.equal((await element(page, '#global-settings-save-btn')).disabled, true);
    assert.equal((await element(page, '#pair-wireless-btn')).disabled, true);
    await page.fill('#gs-stream_max_fps', '30');
    await page.evaluate((value) => window.__stubPageApi.release('patch_settings', value), saved);
    await flush(page);
    assert.equal(await feedback(page), 'Saved; newer edits are unsaved.');
    assert.deepEqual(await page.evaluate(() => [...globalSettingsDraft]), [['stream_max_fps', 30]]);
    assert.equal(await page.inputValue('#gs-stream_max_fps'), '30');
    assert.equal((await element(page, '#global-settings-save-btn')).disabled, false);

    await page.click('#global-settings-save-btn');
    await flush(page);
    await page.evaluate(() => window.__stubPageApi.rejectHeld('patch_settings', 'Unknown setting: x'));
    await flush(page);
    assert.equal(await feedback(page), 'Save failed: Unknown setting: x');
    assert.deepEqual((await logs(page)).filter(([text]) => text.startsWith('Settings save')), [['Settings save failed: Unknown setting: x', 'event-engine']]);
    assert.deepEqual(await page.evaluate(() => [...globalSettingsDraft]), [['stream_max_fps', 30]]);
    assert.equal(await page.evaluate(() => globalSettingsSaving), false);
  });
});

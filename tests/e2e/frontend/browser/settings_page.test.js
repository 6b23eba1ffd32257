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
  const saved = (value) => ({ value: Object.assign({}, SETTINGS, { detector_backend: value }) });
  await withSettings({ settings: stored, replies: { patch_settings: { sequence: [saved('legacy'), saved('model')] } } }, async (page) => {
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

test('a device change clears what belonged to the old device and ends its stream before the new one is stored', async () => {
  const changed = Object.assign({}, SETTINGS, { adb_device: 'b' });
  const replies = { patch_settings: { value: changed }, stop_screen_stream: { hold: true }, start_screen_stream: { value: { ok: true, running: false } } };
  await withSettings({ replies, spies: { invalidateGameProfile: null, resetScreenSurface: null } }, async (page) => {
    await page.evaluate(() => {
      // The start-up's settings fetch invalidated the profile once already.
      window.__spyCalls.invalidateGameProfile.length = 0;
      controlsOpen = true;
      setDeviceDiagnostics('about the old device');
      setupCheckSnapshot = { contextKey: setupContextKey(), device: {}, selectedDevice: 'a', screen: {} };
    });
    await page.fill('#gs-adb_device', 'b');
    await page.click('#global-settings-save-btn');
    await flush(page);
    const during = await page.evaluate(() => [
      window.__spyCalls.invalidateGameProfile.length,
      window.__spyCalls.resetScreenSurface.length,
      screenStatusMessage,
      deviceStatusSnapshot,
      deviceDiagnosticsSnapshot,
      deviceSelectionSaving,
      setupCheckSnapshot,
    ]);
    assert.deepEqual(during, [1, 1, 'Switching device…', null, {}, true, { notice: 'Device or game changed. Run the checks again.' }]);
    assert.equal((await calls(page)).includes('patch_settings'), false);
    await page.evaluate(() => window.__stubPageApi.release('stop_screen_stream', { ok: true }));
    await flush(page);
    const order = await calls(page);
    const at = (name) => order.lastIndexOf(name);
    assert.ok(at('stop_screen_stream') < at('patch_settings'), order.join(' '));
    assert.ok(at('patch_settings') < at('start_screen_stream'), order.join(' '));
    assert.ok(at('patch_settings') < at('execute_device_control:device_status'), order.join(' '));
    assert.equal(await page.evaluate(() => deviceSelectionSaving), false);
    assert.equal(await page.textContent('#global-settings-feedback'), 'Settings saved.');
  });
  // The same device with blanks around it is no change: nothing is reset; the list is still scanned again.
  await withSettings({ spies: { invalidateGameProfile: null } }, async (page) => {
    await page.evaluate(() => {
      window.__spyCalls.invalidateGameProfile.length = 0;
      controlsOpen = true;
    });
    const scansBefore = (await calls(page)).filter((name) => name.endsWith('device_status')).length;
    await page.fill('#gs-adb_device', ' a ');
    await page.click('#global-settings-save-btn');
    await flush(page);
    const order = await calls(page);
    assert.equal(order.includes('stop_screen_stream') || order.includes('start_screen_stream'), false);
    assert.equal(await page.evaluate(() => window.__spyCalls.invalidateGameProfile.length), 0);
    assert.equal(order.filter((name) => name.endsWith('device_status')).length, scansBefore + 1);
    assert.equal(await page.evaluate(() => deviceStatusSnapshot !== null), true);
  });
});

test('the device list: one table of scan state and text', async () => {
  await withSettings({}, async (page) => {
    const long =
      'ADB reports no devices. If your phone is already connected with USB debugging enabled, try restarting the ADB server, then refresh. Otherwise, connect a data cable and enable USB debugging. You can also enter a network IP:port above.';
    // [scan running, last reply, text]
    const table = [
      [true, null, 'Scanning for ADB devices…'],
      [false, null, 'Refresh to detect USB, network, and emulator devices.'],
      [false, { ok: false, error: 'x' }, 'Device scan failed: x'],
      [false, { ok: false }, 'Device scan failed: ADB unavailable'],
      [false, { ok: true, devices: [] }, long],
    ];
    for (const [running, reply, text] of table) {
      const got = await page.evaluate(
        ([r, s]) => {
          adbDiscoveryRunning = r;
          adbDiscoverySnapshot = s;
          renderAdbDiscovery();
          const refresh = document.getElementById('adb-discovery-refresh');
          return [document.getElementById('adb-discovery-results').textContent, refresh.textContent, refresh.disabled];
        },
        [running, reply],
      );
      assert.deepEqual(got, [text, running ? 'Scanning…' : 'Refresh devices', running], JSON.stringify([running, reply]));
    }
    await page.evaluate(() => {
      adbDiscoveryRunning = false;
    });

    // A failed scan is shown, and nothing can be selected until a scan succeeds.
    await page.evaluate(() => window.__stubPageApi.setReply('execute_device_control:device_status', { reject: 'adb missing' }));
    await page.click('#adb-discovery-refresh');
    await page.waitForFunction(() => !adbDiscoveryRunning);
    assert.equal(await page.textContent('#adb-discovery-results'), 'Device scan failed: adb missing');
    assert.deepEqual(await page.evaluate(() => deviceStatusSnapshot), { ok: false, error: 'adb missing' });
    await page.evaluate(() => {
      adbDiscoverySnapshot.devices = [{ serial: 'z', state: 'device' }];
      return useAdbDevice(0);
    });
    assert.deepEqual(await callsOf(page, 'patch_settings'), []);
  });
});

test('the device rows: model, serial, type and state, hints and the buttons', async () => {
  const devices = [
    { serial: 'a', state: 'device', transport: 'usb', model: 'Pixel_7' },
    { serial: 'b', state: 'unauthorized', transport: 'tcp' },
    { serial: 'c', state: 'offline', transport: 'emulator', model: 'Tab_S9_FE' },
    { serial: 'd', state: 'no permissions', transport: 'other' },
    { serial: '<i>e</i>', state: 'recovery', transport: 'usb' },
  ];
  const reply = Object.assign({}, STATUS, { devices });
  await withSettings({ replies: { 'execute_device_control:device_status': { value: reply } } }, async (page) => {
    const read = () =>
      page.evaluate(() =>
        Array.from(document.querySelectorAll('#adb-discovery-results .adb-device-row')).map((row) => {
          const title = row.querySelector('.row-title');
          const hint = row.querySelector('.field-hint');
          const button = row.querySelector('button');
          return [title && title.textContent, row.querySelector('.adb-device-serial').textContent, row.querySelector('.row-subtitle').textContent, hint && hint.textContent, button.textContent, button.disabled, button.dataset.index];
        }),
      );
    assert.deepEqual(await read(), [
      ['Pixel 7', 'a', 'USB · Ready', null, 'Selected', true, '0'],
      [null, 'b', 'Network · unauthorized', 'Unlock the phone and accept its USB debugging authorization prompt, then refresh.', 'Select', false, '1'],
      ['Tab S9 FE', 'c', 'Emulator · offline', 'Check the cable or network connection, then refresh.', 'Select', false, '2'],
      [null, 'd', 'ADB · no permissions', 'Check your Linux Android udev rules and reconnect the cable, then refresh.', 'Select', false, '3'],
      [null, '<i>e</i>', 'USB · recovery', null, 'Select', false, '4'],
    ]);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#adb-discovery-results i').length), 0);
    const busy = await page.evaluate(() => {
      globalSettingsSaving = true;
      adbSelectingSerial = 'c';
      renderAdbDiscovery();
      const labels = Array.from(document.querySelectorAll('#adb-discovery-results button')).map((button) => [button.textContent, button.disabled]);
      globalSettingsSaving = false;
      adbSelectingSerial = null;
      renderAdbDiscovery();
      return labels;
    });
    assert.deepEqual(busy, [
      ['Selected', true],
      ['Select', true],
      ['Selecting…', true],
      ['Select', true],
      ['Select', true],
    ]);
    await shot(page, 'device-list');

    // An unchanged list is not written again: screen readers hear nothing new.
    const mutations = await page.evaluate(async () => {
      const region = document.getElementById('adb-discovery-results');
      const seen = [];
      const observer = new MutationObserver((records) => seen.push(...records));
      observer.observe(region, { childList: true, subtree: true, characterData: true, attributes: true });
      renderAdbDiscovery();
      renderAdbDiscovery();
      renderGlobalSettings(settingsSnapshot);
      await Promise.resolve();
      observer.disconnect();
      return seen.length;
    });
    assert.equal(mutations, 0);

    // A burst of typing in the device field redraws the list once, 250 ms after the last keystroke.
    await page.evaluate(() => {
      window.__listDraws = 0;
      const draw = renderAdbDiscovery;
      window.renderAdbDiscovery = () => {
        window.__listDraws += 1;
        draw();
      };
    });
    await page.focus('#gs-adb_device');
    for (let i = 0; i < 20; i += 1) {
      await page.keyboard.type('x');
      await page.clock.runFor(100);
    }
    assert.equal(await page.evaluate(() => window.__listDraws), 0);
    await page.clock.runFor(149);
    assert.equal(await page.evaluate(() => window.__listDraws), 0);
    await page.clock.runFor(1);
    assert.equal(await page.evaluate(() => window.__listDraws), 1);
    await page.clock.runFor(5000);
    assert.equal(await page.evaluate(() => window.__listDraws), 1);
    // A typed address is only a draft: nothing is stored until Save settings.
    assert.deepEqual(await callsOf(page, 'patch_settings'), []);
  });
});

test('a scan whose stored device changed meanwhile drops its reply and scans again', async () => {
  await withSettings({}, async (page) => {
    await page.evaluate(() => window.__stubPageApi.setReply('execute_device_control:device_status', { hold: true }));
    await page.click('#adb-discovery-refresh');
    await flush(page);
    await page.evaluate(() => {
      settingsSnapshot = Object.assign({}, settingsSnapshot, { adb_device: 'b' });
    });
    await page.evaluate(() => window.__stubPageApi.release('execute_device_control:device_status', { ok: true, connected: true, devices: [{ serial: 'stale', state: 'device' }] }));
    await flush(page);
    const scans = (await calls(page)).filter((name) => name.endsWith('device_status')).length;
    assert.equal(await page.evaluate(() => window.__stubPageApi.heldCount('execute_device_control:device_status')), 1);
    assert.equal(await page.evaluate(() => adbDiscoverySnapshot.devices[0].serial), 'a');
    await page.evaluate(() => window.__stubPageApi.release('execute_device_control:device_status', { ok: true, connected: true, devices: [{ serial: 'b', state: 'device' }] }));
    await flush(page);
    assert.equal(await page.evaluate(() => [adbDiscoverySnapshot.devices[0].serial, deviceStatusSnapshot.devices[0].serial, adbDiscoveryRunning].join(' ')), 'b b false');
    assert.equal((await calls(page)).filter((name) => name.endsWith('device_status')).length, scans);
    assert.equal(await page.textContent('.adb-device-row button'), 'Selected');
  });
});

test('"Select" stores the device alone at once; a refused selection removes its draft', async () => {
  const devices = [
    { serial: 'a', state: 'device', transport: 'usb' },
    { serial: 'b', state: 'device', transport: 'usb', model: 'Pixel_7' },
  ];
  const reply = Object.assign({}, STATUS, { devices });
  const selected = Object.assign({}, SETTINGS, { adb_device: 'b' });
  await withSettings({ replies: { 'execute_device_control:device_status': { value: reply }, patch_settings: { hold: true } } }, async (page) => {
    await page.click('.adb-device-row:nth-child(2) button');
    await flush(page);
    assert.deepEqual(await page.evaluate(() => Array.from(document.querySelectorAll('.adb-device-row button')).map((button) => [button.textContent, button.disabled])), [
      ['Selected', true],
      ['Selecting…', true],
    ]);
    assert.equal(await page.inputValue('#gs-adb_device'), 'b');
    assert.deepEqual(await callsOf(page, 'patch_settings'), [{ settings: { adb_device: 'b' } }]);
    await page.evaluate((value) => window.__stubPageApi.release('patch_settings', value), selected);
    await flush(page);
    assert.equal(await page.textContent('#global-settings-feedback'), 'Device selected: Pixel 7');
    assert.deepEqual((await logs(page)).filter(([text]) => text.startsWith('Device selected')), [['Device selected: b', 'event-engine']]);
    assert.equal(await page.evaluate(() => globalSettingsDraft.size), 0);
    await page.waitForFunction(() => !adbDiscoveryRunning);
    assert.deepEqual(await page.evaluate(() => Array.from(document.querySelectorAll('.adb-device-row button')).map((button) => button.textContent)), ['Select', 'Selected']);

    await page.click('.adb-device-row:nth-child(1) button');
    await flush(page);
    await page.evaluate(() => window.__stubPageApi.rejectHeld('patch_settings', 'Invalid value for adb_device'));
    await flush(page);
    assert.equal(await page.textContent('#global-settings-feedback'), 'Device selection failed: Invalid value for adb_device');
    assert.equal(await page.evaluate(() => globalSettingsDraft.has('adb_device')), false);
    assert.equal(await page.inputValue('#gs-adb_device'), 'b');
    assert.equal(await page.evaluate(() => globalSettingsSaving || deviceSelectionSaving), false);
  });
});

test('the detector line, one table of engine state and vision report', async () => {
  // [running, vision report (retry as seconds from now), stored backend, tone, text, second line]
  const table = [
    [false, { active: 'model', version: '1.2', mean_ms: 14.6 }, 'model', 'pill-muted', 'Starts with the engine', null],
    [false, { active: 'legacy', fallback: 'f' }, 'legacy', 'pill-muted', 'Legacy detectors', null],
    [true, { active: 'model', version: '1.2', mean_ms: 14.6 }, 'model', 'pill-violet', 'AI model v1.2 active · 15 ms per frame', null],
    [true, { active: 'model', version: null, mean_ms: 0 }, 'model', 'pill-violet', 'AI model active', null],
    [true, { active: 'legacy', fallback: 'f', report: 'r', retry_in_s: -30 }, 'model', 'pill-warn', 'Using legacy detectors · model retry in 1 min', 'f · r'],
    [true, { active: 'legacy', fallback: 'f', report: '', retry_in_s: 90 }, 'model', 'pill-warn', 'Using legacy detectors · model retry in 2 min', 'f'],
    [true, { active: 'legacy', fallback: 'f', report: 'r', retry_at_ms: null }, 'model', 'pill-warn', 'Using legacy detectors', 'f · r'],
    [true, { active: 'legacy', fallback: null }, 'legacy', 'pill-muted', 'Legacy detectors', null],
    [true, null, 'model', 'pill-muted', 'Starts with the engine', null],
  ];
  await withSettings({}, async (page) => {
    for (const [running, vision, backend, tone, text, detail] of table) {
      const got = await page.evaluate(
        ([r, v, b]) => {
          settingsSnapshot = Object.assign({}, settingsSnapshot, { detector_backend: b });
          const report = v ? Object.assign({}, v) : v;
          if (report && 'retry_in_s' in report) {
            report.retry_at_ms = Date.now() + report.retry_in_s * 1000;
            delete report.retry_in_s;
          }
          engineStatusSnapshot = { running: false };
          setEngineStatus(r, { vision: report });
          const slot = document.getElementById('settings-detection-status');
          const pill = slot.querySelector('.detector-status > .pill');
          const second = slot.querySelector('.detector-fallback');
          return [pill.className, Boolean(pill.querySelector('.pill-dot')), pill.textContent, second && second.textContent];
        },
        [running, vision, backend],
      );
      assert.deepEqual(got, ['pill ' + tone, true, text, detail], JSON.stringify([running, vision, backend]));
    }
  });
});

test('wireless pairing: one table of reply and outcome; the code never stays', async () => {
  const address = '192.168.1.50:39847';
  // [reply entry, feedback, stored device afterwards, a scan follows]
  const table = [
    [{ value: { paired: true, ok: true, configured_device: address } }, 'Paired and connected. Device address saved.', address, true],
    [{ value: { paired: true, ok: false, configured_device: address, error: 'Pairing succeeded; connection failed. Refused' } }, 'Pairing succeeded; connection failed. Refused', address, true],
    [{ value: { paired: false } }, 'Pairing failed. Generate a new code and try again.', 'a', false],
    [{ value: { paired: false, error: 'Pairing failed. Verify the pairing address and generate a new six-digit code on Android.' } }, 'Pairing failed. Verify the pairing address and generate a new six-digit code on Android.', 'a', false],
    [{ reject: 'x' }, 'Pairing failed: x', 'a', false],
  ];
  for (const [reply, text, device, scans] of table) {
    await withSettings({ replies: { pair_wireless_device: reply }, spies: { invalidateGameProfile: null } }, async (page) => {
      await page.evaluate(() => {
        window.__spyCalls.invalidateGameProfile.length = 0;
        setupCheckSnapshot = { contextKey: setupContextKey(), selectedDevice: 'a' };
      });
      await page.click('#settings-wireless-pairing > summary');
      await page.fill('#pairing-address', ' 192.168.1.50:37123 ');
      await page.fill('#pairing-device-address', address);
      await page.fill('#pairing-code', '123456');
      const scansBefore = (await calls(page)).filter((name) => name.endsWith('device_status')).length;
      await page.click('#pair-wireless-btn');
      await flush(page);
      const label = JSON.stringify(reply);
      assert.deepEqual(await callsOf(page, 'pair_wireless_device'), [{ pairingAddress: '192.168.1.50:37123', deviceAddress: address, pairingCode: '123456' }], label);
      assert.equal(await page.textContent('#pairing-feedback'), text, label);
      assert.equal(await page.inputValue('#pairing-code'), '', label);
      assert.equal(await page.evaluate(() => settingsSnapshot.adb_device), device, label);
      assert.equal(await page.inputValue('#gs-adb_device'), device, label);
      assert.equal((await calls(page)).filter((name) => name.endsWith('device_status')).length, scansBefore + (scans ? 1 : 0), label);
      const paired = Boolean(reply.value && reply.value.paired);
      assert.deepEqual(
        await page.evaluate(() => [window.__spyCalls.invalidateGameProfile.length, setupCheckSnapshot.notice || null]),
        paired ? [1, 'Device or game changed. Run the checks again.'] : [0, null],
        label,
      );
      assert.equal(await page.evaluate(() => [globalSettingsSaving, document.getElementById('pair-wireless-btn').disabled].join()), 'false,false', label);
      assert.equal((await logs(page)).some(([message]) => message.includes('123456')), false, label);
    });
  }
  // A code that is not six digits never leaves the page.
  await withSettings({}, async (page) => {
    await page.click('#settings-wireless-pairing > summary');
    await page.fill('#pairing-address', '192.168.1.50:37123');
    await page.fill('#pairing-device-address', address);
    await page.fill('#pairing-code', '12ab');
    await page.click('#pair-wireless-btn');
    await flush(page);
    assert.deepEqual(await callsOf(page, 'pair_wireless_device'), []);
    assert.equal(await page.evaluate(() => document.getElementById('pairing-code').validity.patternMismatch), true);
  });
});

// [button, command, reply entry, confirmation, feedback, error tone, log line or null, fetched afterwards]
const DATA_ACTIONS = [
  ['#game-save-export-btn', 'export_game_save_to_file', { value: { cancelled: true } }, false, 'Export cancelled.', false, null, []],
  ['#game-save-export-btn', 'export_game_save_to_file', { value: { ok: true, device: 'SIM123', path: 'p' } }, false, 'Game save exported from SIM123.', false, ['Game save exported from SIM123: p', 'event-engine'], []],
  ['#game-save-export-btn', 'export_game_save_to_file', { value: { ok: false, error: 'No save on the device' } }, false, 'No save on the device', true, ['Game save export failed: No save on the device', 'event-engine'], []],
  ['#game-save-export-btn', 'export_game_save_to_file', { value: { ok: false } }, false, 'Couldn’t export the game save. Check the device connection and Activity Log.', true, ['Game save export failed: Couldn’t export the game save. Check the device connection and Activity Log.', 'event-engine'], []],
  ['#game-save-export-btn', 'export_game_save_to_file', { reject: 'x' }, false, 'Couldn’t export the game save. Check the device connection and Activity Log.', true, ['Game save export failed: x', 'event-engine'], []],
  ['#db-export-btn', 'export_database_to_file', { value: { cancelled: true } }, false, 'Export cancelled.', false, null, []],
  ['#db-export-btn', 'export_database_to_file', { value: { ok: true, filename: 'f.json', path: '/d/f.json' } }, false, 'Corvane backup exported.', false, ['Database exported to f.json', 'event-claim'], []],
  ['#db-export-btn', 'export_database_to_file', { value: { ok: true, path: '/d/f.json' } }, false, 'Corvane backup exported.', false, ['Database exported to /d/f.json', 'event-claim'], []],
  ['#db-export-btn', 'export_database_to_file', { value: { ok: false } }, false, 'Couldn’t export the backup. See Activity Log for details.', true, ['Export failed: unknown error', 'event-engine'], []],
  ['#db-export-btn', 'export_database_to_file', { reject: 'x' }, false, 'Couldn’t export the backup. See Activity Log for details.', true, ['Database export failed: x', 'event-engine'], []],
  ['#db-import-btn', 'import_database_from_file', { value: { cancelled: true } }, true, 'Import cancelled.', false, null, []],
  [
    '#db-import-btn',
    'import_database_from_file',
    { value: { ok: true, claims_imported: 3, settings_imported: 2 } },
    true,
    'Backup restored. Claim history and app settings have been updated.',
    false,
    ['Database imported: 3 claims, 2 settings', 'event-claim'],
    ['get_stats', 'get_claims', 'get_settings', 'list_automations'],
  ],
  ['#db-import-btn', 'import_database_from_file', { value: { ok: false, error: 'bad file' } }, true, 'Couldn’t restore the backup. See Activity Log for details.', true, ['Import failed: bad file', 'event-engine'], []],
  ['#db-import-btn', 'import_database_from_file', { reject: 'x' }, true, 'Couldn’t restore the backup. See Activity Log for details.', true, ['Database import failed: x', 'event-engine'], []],
  ['#cleanup-moving-btn', 'cleanup_moving_gems', { value: { deleted: 1, kept: 0 } }, true, 'Removed 1 duplicate detection.', false, ['Moving gem cleanup deleted 1 duplicates; kept 0', 'event-claim'], ['get_stats', 'get_claims', 'list_automations']],
  ['#cleanup-moving-btn', 'cleanup_moving_gems', { value: { deleted: 2, kept: 5 } }, true, 'Removed 2 duplicate detections.', false, ['Moving gem cleanup deleted 2 duplicates; kept 5', 'event-claim'], ['get_stats', 'get_claims', 'list_automations']],
  ['#cleanup-moving-btn', 'cleanup_moving_gems', { value: { ok: false, error: 'locked' } }, true, 'Couldn’t clean up claim history. See Activity Log for details.', true, ['Cleanup failed: locked', 'event-engine'], []],
  ['#cleanup-moving-btn', 'cleanup_moving_gems', { reject: 'x' }, true, 'Couldn’t clean up claim history. See Activity Log for details.', true, ['Moving gem cleanup failed: x', 'event-engine'], []],
];
const IDLE_LABELS = { '#game-save-export-btn': 'Export save', '#db-export-btn': 'Export backup', '#db-import-btn': 'Import backup', '#cleanup-moving-btn': 'Remove duplicates' };
const FETCHES = ['get_stats', 'get_claims', 'get_settings', 'list_automations'];

test('the data actions, one table of reply, feedback and log', async () => {
  for (const [button, command, reply, confirmation, text, error, log, fetched] of DATA_ACTIONS) {
    await withSettings({ replies: { [command]: reply } }, async (page) => {
      await page.click('#settings-maintenance > summary');
      const before = await calls(page);
      await page.click(button);
      if (confirmation) await page.click('.confirm-dialog [data-confirm="confirm"]');
      await page.waitForFunction((sel) => !document.querySelector(sel).disabled, button);
      await flush(page);
      const label = command + ' ' + JSON.stringify(reply);
      const shown = await page.evaluate(() => {
        const line = document.getElementById('settings-data-feedback');
        return [line.textContent, line.classList.contains('settings-feedback-error')];
      });
      assert.deepEqual(shown, [text, error], label);
      const lines = (await logs(page)).filter(([message]) => !/^(Connected to backend|Failed)/.test(message));
      assert.deepEqual(lines, log ? [log] : [], label);
      assert.equal(await page.textContent(button), IDLE_LABELS[button], label);
      const after = (await calls(page)).slice(before.length);
      assert.deepEqual(after.filter((name) => FETCHES.includes(name)), fetched, label);
      assert.equal(after.filter((name) => name === command).length, 1, label);
    });
  }
});

test('the data actions’ busy labels, and a declined confirmation that sends nothing', async () => {
  // [button, command, busy label, progress text, confirmation]
  const table = [
    ['#game-save-export-btn', 'export_game_save_to_file', 'Exporting…', 'Exporting game save…', false],
    ['#db-export-btn', 'export_database_to_file', 'Exporting…', 'Exporting Corvane backup…', false],
    ['#db-import-btn', 'import_database_from_file', 'Importing…', 'Importing Corvane backup…', true],
    ['#cleanup-moving-btn', 'cleanup_moving_gems', 'Cleaning…', 'Removing duplicate Moving Gems…', true],
  ];
  const replies = Object.fromEntries(table.map(([, command]) => [command, { hold: true }]));
  await withSettings({ replies }, async (page) => {
    await page.click('#settings-maintenance > summary');
    for (const [button, command, busy, progress, confirmation] of table) {
      await page.click(button);
      if (confirmation) await page.click('.confirm-dialog [data-confirm="confirm"]');
      await page.waitForFunction((name) => window.__stubPageApi.heldCount(name) === 1, command);
      assert.deepEqual(await page.evaluate((sel) => [document.querySelector(sel).textContent, document.querySelector(sel).disabled, document.getElementById('settings-data-feedback').textContent], button), [busy, true, progress]);
      // A press on the busy button does nothing.
      await page.evaluate((sel) => document.querySelector(sel).click(), button);
      assert.equal(await page.evaluate((name) => window.__stubPageApi.calls.filter((call) => call.command === name).length, command), 1);
      await page.evaluate((name) => window.__stubPageApi.release(name, { cancelled: true }), command);
      await page.waitForFunction((sel) => !document.querySelector(sel).disabled, button);
    }
    for (const button of ['#db-import-btn', '#cleanup-moving-btn']) {
      await page.click(button);
      assert.equal(await page.textContent('.confirm-dialog h2'), button === '#db-import-btn' ? 'Restore a Corvane backup?' : 'Remove duplicate Moving Gems?');
      assert.equal(await page.getAttribute('.confirm-dialog [data-confirm="confirm"]', 'class'), 'btn btn-danger');
      await page.click('.confirm-dialog [data-confirm="cancel"]');
      await flush(page);
    }
    assert.equal(await page.evaluate(() => window.__stubPageApi.calls.filter((call) => /import_database|cleanup_moving/.test(call.command)).length), 2);
  });
});

test('the health summaries: the state line, the days as indented JSON, closing returns the focus', async () => {
  const days = [
    { day: '2026-08-25', sent: true, summary: { model: { mean_ms: 14.6 }, stuck: ['a'] } },
    { day: '2026-08-24', sent: false, summary: { note: '<b>x</b>' } },
  ];
  await withSettings({ replies: { health_preview: { sequence: [{ value: { enabled: false, days: [] } }, { value: { enabled: true, days } }, { reject: 'x' }] } } }, async (page) => {
    await page.click('#settings-health-preview button');
    await page.waitForSelector('dialog.health-preview-dialog[open]');
    const empty = await page.evaluate(() => {
      const dialog = document.querySelector('dialog.health-preview-dialog');
      return [dialog.className, dialog.getAttribute('aria-labelledby'), document.getElementById('health-preview-title').textContent, dialog.querySelector('.health-preview-state').textContent, document.getElementById('health-preview-days').textContent, document.activeElement.textContent];
    });
    assert.deepEqual(empty, ['confirm-dialog health-preview-dialog', 'health-preview-title', 'Daily health summaries', 'Sending is off. Nothing is uploaded.', 'No summaries yet. Counting starts when Corvane runs.', 'Close']);
    await page.click('dialog.health-preview-dialog button');
    assert.equal(await page.evaluate(() => [document.querySelectorAll('dialog').length, document.activeElement.getAttribute('data-action')].join()), '0,show-health-preview');

    await page.click('#settings-health-preview button');
    await page.waitForSelector('dialog.health-preview-dialog[open]');
    const filled = await page.evaluate(() => ({
      state: document.querySelector('.health-preview-state').textContent,
      headings: Array.from(document.querySelectorAll('#health-preview-days h3')).map((heading) => heading.textContent),
      blocks: Array.from(document.querySelectorAll('#health-preview-days pre')).map((block) => block.textContent),
      bold: document.querySelectorAll('#health-preview-days b').length,
    }));
    assert.deepEqual(filled, {
      state: 'Uploading is not switched on in this version yet. Nothing has been sent.',
      headings: ['2026-08-25 · sent', '2026-08-24'],
      blocks: days.map((day) => JSON.stringify(day.summary, null, 2)),
      bold: 0,
    });
    await shot(page, 'health-preview');
    // A click on the backdrop closes it too.
    await page.mouse.click(3, 3);
    assert.equal(await page.evaluate(() => [document.querySelectorAll('dialog').length, document.activeElement.getAttribute('data-action')].join()), '0,show-health-preview');

    await page.click('#settings-health-preview button');
    await flush(page);
    assert.equal(await page.evaluate(() => document.querySelectorAll('dialog').length), 0);
    assert.deepEqual((await logs(page)).filter(([text]) => text.startsWith('Health')), [['Health summary preview failed: x', 'event-engine']]);
  });
});

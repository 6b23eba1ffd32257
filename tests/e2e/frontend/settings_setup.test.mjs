// The settings page's and the setup checks' pure logic (static-src/app/settings.js and setup.js, imported as
// they are): which stored keys the page shows and in what order, the values a switch stores, the context key
// of the checks and the device a status reply selects.
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const test = require('node:test');
const assert = require('node:assert/strict');
const { importPageModule } = require('./support/page_modules.js');

const shell = await importPageModule('app', 'shell.js');
const modules = Object.assign({}, await importPageModule('app', 'settings.js'), await importPageModule('app', 'setup.js'));

// Values as plain JSON values (the cases compare data, not object identity).
const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

// The page with these stored settings: the modules read the shell's settings snapshot.
function page(settings) {
  shell.setSettingsSnapshot(settings || {});
  return { exports: modules };
}

test('the visible keys: program state and hidden keys left out, the display order, then the rest by locale', () => {
  const stored = {
    zeta_flag: true,
    stream_bit_rate_mbps: 64,
    adb_device: '',
    log_level: 'INFO',
    'automation.static_gem.enabled': true,
    'engine.desired_running': false,
    'onboarding.completed': true,
    'updates.cache': {},
    health_running: true,
    health_install_id: 'id',
    detector_reports_sent: {},
    Énigme: 1,
    alpha: 'a',
    detector_backend: 'model',
    dry_run: false,
  };
  const { exports } = page(stored);
  assert.deepEqual(plain(exports.visibleGlobalSettingKeys()), ['detector_backend', 'dry_run', 'adb_device', 'stream_bit_rate_mbps', 'alpha', 'Énigme', 'zeta_flag']);
  assert.deepEqual(plain(exports.visibleGlobalSettingKeys({ log_level: 'x', 'engine.a': 1 })), []);
  // Every shown key of the table is in the display order; log_level alone is not.
  assert.deepEqual(
    plain(Object.keys(exports.SETTINGS_META).filter((key) => !exports.GLOBAL_SETTINGS_ORDER.includes(key))),
    ['log_level'],
  );
});

test('the sort: ordered keys by position, an ordered key before any other, the others by locale', () => {
  const { globalSettingSort } = page().exports;
  const rows = [
    ['detector_backend', 'stream_bit_rate_mbps', -1],
    ['stream_bit_rate_mbps', 'zzz', -1],
    ['aaa', 'dry_run', 1],
    ['b', 'a', 1],
    ['a', 'a', 0],
    ['app_package', 'app_package', 0],
  ];
  for (const [a, b, sign] of rows) assert.equal(Math.sign(globalSettingSort(a, b)), sign, `${a} ${b}`);
});

test('the stored value of a switch: the state itself, or the entry’s own texts', () => {
  const { checkboxValue, SETTINGS_META } = page().exports;
  assert.equal(checkboxValue(SETTINGS_META.detector_backend, true), 'model');
  assert.equal(checkboxValue(SETTINGS_META.detector_backend, false), 'legacy');
  assert.equal(checkboxValue(SETTINGS_META.dry_run, true), true);
  assert.equal(checkboxValue(SETTINGS_META.dry_run, false), false);
  assert.equal(checkboxValue({ label: 'Unknown' }, true), true);
});

test('the context key: the trimmed device and the package, the default game for an empty one', () => {
  const { setupContextKey } = page({ adb_device: 'stored', app_package: 'com.x' }).exports;
  assert.deepEqual(JSON.parse(setupContextKey({ adb_device: ' a ', app_package: '' })), ['a', 'com.TechTreeGames.TheTower']);
  assert.deepEqual(JSON.parse(setupContextKey({})), ['', 'com.TechTreeGames.TheTower']);
  assert.deepEqual(JSON.parse(setupContextKey()), ['stored', 'com.x']);
});

test('the selected device of a status reply, one table', () => {
  const good = { ok: true, connected: true };
  // [stored adb_device, status, selected]
  const rows = [
    ['a', null, null],
    ['a', { ok: false, connected: true, selected_device: 'x' }, null],
    ['a', { ok: true, connected: false, selected_device: 'x' }, null],
    ['a', Object.assign({ configured_device: 'b', selected_device: 'x' }, good), null],
    [' a ', Object.assign({ configured_device: 'a ', selected_device: 'x' }, good), 'x'],
    ['a', Object.assign({ selected_device: 'x' }, good), 'x'],
    [' a ', Object.assign({ selected_device: null }, good), 'a'],
    ['', Object.assign({ connected_devices: ['only'] }, good), 'only'],
    ['', Object.assign({ connected_devices: ['one', 'two'] }, good), null],
    ['', Object.assign({ connected_devices: [] }, good), null],
  ];
  for (const [stored, status, selected] of rows) {
    const { setupSelectedDevice } = page({ adb_device: stored }).exports;
    assert.equal(setupSelectedDevice(status), selected, `${JSON.stringify(stored)} ${JSON.stringify(status)}`);
  }
});

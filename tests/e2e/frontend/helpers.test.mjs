// Page helpers, the action table and the pure parts of the page shell (the modules of static-src/app, imported
// as they are), and the served app.js's text.
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { appScriptPath } = require('./support/load_app.js');
const { importAppModules, pageSession, setPageState } = require('./support/page_modules.js');

const modules = await importAppModules();
const session = pageSession(modules);
test.afterEach(() => session.reset());

// The page's modules with the modules' own functions, and `globals` (document, …) set for the case: every
// exported name of the page, its state, and `spy` on a function through the seams its callers use.
function appPage(globals = {}) {
  session.reset();
  session.globals(globals);
  return { exports: Object.assign({}, ...Object.values(modules)), spy: session.spy };
}

// Values compared as plain data.
const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

test('the page modules do nothing at load but list their helpers', () => {
  const { exports } = appPage();
  assert.equal(typeof exports.escapeHtml, 'function');
  assert.equal(modules['shell.js'].appInitialized, false);
  assert.equal(modules['shell.js'].activeRoute, 'dashboard');
});

test('markup helpers escape what they are given', () => {
  const { escapeHtml, escapeAttr, dataAttrs, safeId, icon } = appPage().exports;
  assert.equal(escapeHtml(null), '');
  assert.equal(escapeHtml(undefined), '');
  assert.equal(escapeHtml('<a href="x">&\''), '&lt;a href="x"&gt;&amp;\'');
  assert.equal(escapeAttr('<a href="x">&\''), '&lt;a href=&quot;x&quot;&gt;&amp;\'');
  assert.equal(
    dataAttrs({ profileSection: 'x', a: null, b: '', c: undefined, d: 0, e: 'q"' }),
    'data-profile-section="x" data-d="0" data-e="q&quot;"'
  );
  assert.equal(safeId('a b/c_d'), 'a-b-c_d');
  assert.equal(icon('nope'), '');
  assert.equal(icon('toString'), '');
  assert.match(icon('gear'), /^<svg [^>]*viewBox="0 0 16 16"/);
  assert.match(icon('chevron'), /viewBox="0 0 10 10"/);
});

test('formatters', () => {
  const { formatUptime, formatBytes, titleize, invokeErrorText, actionButtonId } = appPage().exports;
  const cases = [
    [formatUptime, 3725, '01:02:05'],
    [formatUptime, -5, '00:00:00'],
    [formatUptime, 'x', '00:00:00'],
    [formatUptime, 360000, '100:00:00'],
    [formatUptime, 59.9, '00:00:59'],
    [formatBytes, 1023, '1023 B'],
    [formatBytes, 1536, '1.5 KB'],
    [formatBytes, 1048576, '1.0 MB'],
    [titleize, 'farm_nuke', 'Farm Nuke'],
    [invokeErrorText, undefined, 'Command failed'],
    [invokeErrorText, 'plain text', 'plain text'],
    [invokeErrorText, { message: 'm' }, 'm'],
    [invokeErrorText, { code: 1 }, '{"code":1}'],
    [actionButtonId, 'export-game-save', 'game-save-export-btn'],
    [actionButtonId, 'export-database', 'db-export-btn'],
    [actionButtonId, 'import-database', 'db-import-btn'],
    [actionButtonId, 'cleanup-moving-gems', 'cleanup-moving-btn'],
    [actionButtonId, 'show-health-preview', ''],
  ];
  for (const [format, input, expected] of cases) {
    assert.equal(format(input), expected, `${format.name}(${JSON.stringify(input)})`);
  }
  const circular = {};
  circular.self = circular;
  assert.equal(invokeErrorText(circular), '[object Object]');
});

// The action table: event, action, the function it calls and the arguments that function receives, for an
// element with these attributes.
const ACTIONS = [
  ['click', 'set-route', { 'data-route': 'log' }, 'setRoute', ['log']],
  ['click', 'toggle-engine', {}, 'toggleEngine', []],
  ['click', 'refresh-dashboard', {}, 'refreshDashboard', []],
  ['click', 'open-update-download', {}, 'openUpdateDownload', []],
  ['click', 'dismiss-update', {}, 'dismissUpdate', []],
  ['click', 'check-for-updates', {}, 'checkForUpdates', []],
  ['click', 'support-open-update-download', {}, 'supportOpenUpdateDownload', []],
  ['click', 'toggle-settings', { 'data-automation': 'a' }, 'toggleSettings', ['a']],
  ['click', 'close-automation-settings', {}, null, null],
  ['click', 'toggle-controls', {}, 'toggleControls', []],
  ['click', 'send-screen-key', { 'data-keycode': '4' }, 'sendScreenKey', ['4']],
  ['click', 'fetch-device-controls', {}, 'fetchDeviceControls', []],
  ['click', 'execute-device-control', { 'data-control': 'launch_app' }, 'executeDeviceControl', ['launch_app']],
  ['click', 'refresh-game-profile', {}, 'fetchGameProfile', [true]],
  ['click', 'export-profile-images', {}, 'exportGameProfileImages', []],
  ['click', 'select-profile-section', { 'data-profile-section': 'cards' }, 'selectProfileSection', ['cards']],
  ['click', 'page-game-profile', { 'data-delta': 'x' }, 'pageGameProfile', [0]],
  ['click', 'page-game-profile', { 'data-delta': '-1' }, 'pageGameProfile', [-1]],
  ['click', 'gp-set', {}, 'selectProfileViewOption', ['ELEMENT']],
  ['click', 'gp-toggle', {}, 'toggleProfileViewOption', ['ELEMENT']],
  ['click', 'gp-route', { 'data-route': 'paths' }, 'setRoute', ['paths']],
  ['click', 'refresh-upgrade-paths', {}, 'refreshUpgradePathsSave', []],
  ['click', 'reset-paths-input', { 'data-path': 'p' }, 'resetPathsInput', ['p']],
  ['click', 'paths-set', {}, 'selectPathsOption', ['ELEMENT']],
  ['click', 'paths-bought', { 'data-key': 'k' }, 'markPathsStep', ['k']],
  ['click', 'paths-undo-bought', {}, 'undoPathsMark', []],
  ['click', 'paths-clear-bought', {}, 'clearPathsMarks', []],
  ['click', 'paths-setup-toggle', {}, 'togglePathsSetup', []],
  ['click', 'paths-module-reset', { 'data-key': 'm' }, 'setPathsModuleMax', ['m', null]],
  ['click', 'open-url', { 'data-url': 'https://a.example' }, 'openExternalUrl', ['https://a.example']],
  ['click', 'save-global-settings', {}, 'saveGlobalSettings', []],
  ['click', 'export-game-save', {}, 'exportGameSave', []],
  ['click', 'export-database', {}, 'exportDatabase', []],
  ['click', 'show-health-preview', {}, 'showHealthPreview', []],
  ['click', 'import-database', {}, 'importDatabase', []],
  ['click', 'cleanup-moving-gems', {}, 'cleanupMovingGems', []],
  ['click', 'refresh-adb-devices', {}, 'refreshAdbDevices', []],
  ['click', 'use-adb-device', { 'data-index': '2' }, 'useAdbDevice', [2]],
  ['click', 'copy-visible-logs', {}, 'copyVisibleLogs', []],
  ['click', 'download-visible-logs', {}, 'downloadVisibleLogs', []],
  ['click', 'reset-log-filters', {}, 'setLogFilter', ['', 'all']],
  ['click', 'clear-log', {}, 'clearLog', []],
  ['click', 'prepare-support-report', {}, 'prepareSupportReport', []],
  ['click', 'send-support-report', {}, 'sendSupportReport', []],
  ['click', 'save-support-report', {}, 'saveSupportReport', []],
  ['click', 'edit-support-report', {}, 'editSupportReport', []],
  ['click', 'copy-diagnostics-summary', {}, 'copyDiagnosticsSummary', []],
  ['click', 'run-onboarding-checks', { 'data-reconnect': 'true' }, 'runOnboardingChecks', [{ reconnect: true }]],
  ['click', 'run-onboarding-checks', {}, 'runOnboardingChecks', [{ reconnect: false }]],
  ['click', 'complete-onboarding', { 'data-skip': 'true' }, 'completeOnboarding', [true]],
  ['click', 'complete-onboarding', { 'data-skip': 'yes' }, 'completeOnboarding', [false]],
  ['click', 'open-setup-game-settings', {}, 'openSetupGameSettings', []],
  ['change', 'support-report-field', {}, 'rememberSupportReport', ['ELEMENT']],
  ['change', 'set-dashboard-activity-filter', {}, 'setDashboardActivityFilter', ['VALUE']],
  ['change', 'toggle-automation', { 'data-automation': 'a' }, 'toggleAutomation', ['a', true]],
  ['change', 'update-automation-setting', { 'data-automation': 'a', 'data-setting': 's' }, 'updateAutomationSetting', ['a', 's', 'ELEMENT']],
  ['change', 'automation-setting-input', { 'data-automation': 'a', 'data-setting': 's' }, 'updateAutomationSetting', ['a', 's', 'ELEMENT']],
  ['change', 'update-upgrade-selection', { 'data-automation': 'a', 'data-setting': 's' }, 'updateUpgradeSelection', ['a', 's', 'ELEMENT']],
  [
    'change',
    'update-upgrade-priority',
    { 'data-automation': 'a', 'data-setting': 's', 'data-upgrade': 'u' },
    'updateUpgradePriority',
    ['a', 's', 'u', 'ELEMENT'],
  ],
  ['change', 'filter-game-profile', {}, 'filterGameProfile', ['VALUE']],
  ['change', 'paths-override', { 'data-path': 'p' }, 'overridePathsInput', ['p', 'ELEMENT']],
  ['change', 'paths-steps', {}, 'setPathsSteps', ['ELEMENT']],
  ['change', 'paths-setup', { 'data-kind': 'k' }, 'setPathsSetup', ['k', 'VALUE']],
  ['change', 'paths-module-max', { 'data-key': 'm' }, 'setPathsModuleMax', ['m', 'VALUE']],
  ['change', 'paths-discount-retro', {}, 'setPathsDiscountRetro', [true]],
  ['change', 'log-filter-severity', {}, 'setLogFilter', [null, 'VALUE']],
  ['change', 'global-settings-draft', {}, 'rememberGlobalDraft', ['EVENT']],
  ['input', 'support-report-field', {}, 'rememberSupportReport', ['ELEMENT']],
  ['input', 'automation-setting-input', { 'data-automation': 'a', 'data-setting': 's' }, 'rememberAutomationDraft', ['a', 's', 'ELEMENT']],
  ['input', 'search-game-profile', {}, 'searchGameProfile', ['VALUE']],
  ['input', 'gp-search', {}, 'searchProfileView', ['ELEMENT']],
  ['input', 'log-filter-text', {}, 'setLogFilter', ['VALUE', null]],
  ['input', 'adb-device-input', {}, 'scheduleAdbDiscoveryRender', []],
  ['input', 'global-settings-draft', {}, 'rememberGlobalDraft', ['EVENT']],
  ['submit', 'pair-wireless-device', {}, 'pairWirelessDevice', []],
];

function fakeElement(attributes) {
  return {
    nodeType: 1,
    value: 'VALUE',
    checked: true,
    getAttribute: (name) => (Object.prototype.hasOwnProperty.call(attributes, name) ? attributes[name] : null),
  };
}

test('the action table names every action and calls its function with its arguments', () => {
  const app = appPage();
  const table = app.exports.UI_ACTIONS;
  const pairs = Object.keys(table).flatMap((event) => Object.keys(table[event]).map((action) => event + ' ' + action));
  const expected = [...new Set(ACTIONS.map(([event, action]) => event + ' ' + action))];
  assert.deepEqual(pairs, expected);

  for (const [event, action, attributes, functionName, args] of ACTIONS) {
    if (!functionName) continue;
    // The page defines every function an action calls (a placeholder until its view exists).
    assert.equal(typeof app.exports[functionName], 'function', functionName);
    const calls = app.spy(functionName);
    const element = fakeElement(attributes);
    const domEvent = { type: event, preventDefault() {} };
    table[event][action](element, domEvent);
    assert.equal(calls.length, 1, `${event} ${action}`);
    assert.equal(calls[0].length, args.length, `${event} ${action}`);
    args.forEach((arg, index) => {
      const actual = calls[0][index];
      if (arg === 'ELEMENT') assert.equal(actual, element);
      else if (arg === 'EVENT') assert.equal(actual, domEvent);
      else assert.deepEqual(plain(actual), arg, `${event} ${action} argument ${index}`);
    });
  }
});

test('the submit action cancels the form submission before pairing', () => {
  const app = appPage();
  const order = [];
  app.spy('pairWirelessDevice', () => order.push('pair'));
  app.exports.UI_ACTIONS.submit['pair-wireless-device'](fakeElement({}), {
    preventDefault: () => order.push('prevent'),
  });
  assert.deepEqual(order, ['prevent', 'pair']);
});

test('the close-automation-settings action closes the dialog only when it exists', () => {
  let closed = 0;
  const dialog = { close: () => (closed += 1) };
  const present = { getElementById: (id) => (id === 'automation-settings-dialog' ? dialog : null) };
  appPage({ document: present }).exports.UI_ACTIONS.click['close-automation-settings'](fakeElement({}), {});
  assert.equal(closed, 1);
  appPage({ document: { getElementById: () => null } }).exports.UI_ACTIONS.click['close-automation-settings'](
    fakeElement({}),
    {}
  );
});

test('automation sections: named positions first, unknown names after, ties in list order', () => {
  const app = appPage();
  const names = (section) => plain(app.exports.automationSectionEntries(section).map((entry) => entry.name));
  const list = [
    { name: 'mystery' },
    { name: 'farm_demon_mode' },
    { name: 'nuke_fleet' },
    { name: 'static_gem' },
    { name: 'workshop_upgrades' },
    { name: 'other' },
    { name: 'farm_nuke' },
    { name: 'static_gem', duplicate: true },
    { name: 'claim_guild_rewards' },
    { name: 'claim_daily_gems' },
  ];
  setPageState(modules, { automationsSnapshot: list });
  assert.deepEqual(names('automations'), ['static_gem', 'static_gem', 'nuke_fleet', 'mystery', 'other']);
  assert.equal(app.exports.automationSectionEntries('automations')[1].duplicate, true);
  assert.deepEqual(names('upgrades'), ['workshop_upgrades']);
  assert.deepEqual(names('claims'), ['claim_daily_gems', 'claim_guild_rewards']);
  assert.deepEqual(names('quests'), ['farm_nuke', 'farm_demon_mode']);
  assert.deepEqual(names('nonsense'), []);
});

test('claims: a merge keeps a claim missing from the reply, a replace drops it', () => {
  const app = appPage();
  const mergeClaims = (...args) => plain(app.exports.mergeClaims(...args));
  const claim = (id, time) => ({ id, timestamp: '2026-01-01T00:00:' + String(time).padStart(2, '0') + 'Z' });
  const current = [claim(3, 30), claim(1, 10)];
  const reply = [claim(2, 20), claim(3, 30)];
  assert.deepEqual(
    mergeClaims(reply, current, false).map((entry) => entry.id),
    [3, 2, 1]
  );
  assert.deepEqual(
    mergeClaims(reply, current, true).map((entry) => entry.id),
    [3, 2]
  );
  const many = Array.from({ length: 12 }, (unused, index) => claim(index, index));
  assert.deepEqual(
    mergeClaims(many, [], false).map((entry) => entry.id),
    [11, 10, 9, 8, 7, 6, 5, 4, 3, 2]
  );
  assert.deepEqual(mergeClaims({ not: 'a list' }, current, false), current);
});

test('no attribute value of the page is built with escapeHtml', () => {
  const source = fs.readFileSync(appScriptPath(), 'utf8');
  // An attribute value opened with =" or =' and filled by escapeHtml would let a quote break out.
  const unsafe = /=\\?["'][`'"]\s*\+\s*escapeHtml\(|=\\?["']\$\{\s*escapeHtml\(/g;
  for (const sample of ['title="\' + escapeHtml(x)', "title=\\\"\" + escapeHtml(x)", 'title="${escapeHtml(x)}"']) {
    assert.match(sample, new RegExp(unsafe.source));
  }
  assert.deepEqual(source.match(unsafe) || [], []);
  assert.doesNotMatch(source, /\beval\s*\(|new Function\s*\(|setTimeout\(\s*['"`]|setInterval\(\s*['"`]/);
  assert.doesNotMatch(source, /\son[a-z]+=\\?["']/);
});

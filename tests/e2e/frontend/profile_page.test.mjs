// The Game Profile page's logic (the app's modules, imported as they are, a fresh instance of them per page):
// modes, keys, ages and boosts, the fetch and model-build ordering, the render signature, the view's control
// handlers and the basic view's tables.
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const test = require('node:test');
const assert = require('node:assert/strict');
const { freshPageLoader } = require('./support/page_modules.js');

// A page as it starts, with `globals` (window, document, …) set until the next page.
const loadPage = freshPageLoader(test.after);

const plain = (value) => JSON.parse(JSON.stringify(value));
const toolProfile = (sha, acquired) => ({ source: 'tool_export', acquired_at: '2025-05-20T12:00:00Z', tool_export: { sha256: sha, acquired_at: acquired } });

// A transport whose calls wait until the test settles them, in any order.
function heldTransport() {
  const calls = [];
  const take = (method, path) =>
    new Promise((resolve, reject) => {
      calls.push({ method, path, resolve, reject });
    });
  return { calls, get: (path) => take('GET', path), post: (path) => take('POST', path) };
}
const flush = () => new Promise((resolve) => setImmediate(resolve));

async function pageApp(extra) {
  const transport = heldTransport();
  const window = Object.assign({ transport }, extra && extra.window);
  const app = await loadPage(Object.assign({ window, TextEncoder }, extra && extra.globals));
  return { app, transport, window };
}

test('pure helpers', async (t) => {
  const { exports: e } = await loadPage();
  await t.test('the page mode', () => {
    const rows = [
      [null, null, '', '', 'empty'],
      [{ profile: null }, null, '', '', 'empty'],
      [{ profile: toolProfile('a', 'x') }, {}, 'old', 'failed', 'view'],
      [{ profile: { source: 'save' } }, null, '', '', 'legacy'],
      [{ profile: toolProfile('a', 'x') }, null, 'a|x', 'failed', 'legacy'],
      [{ profile: toolProfile('a', 'x') }, null, '', '', 'loading'],
      [{ profile: toolProfile('b', 'x') }, null, 'a|x', 'failed', 'loading'],
    ];
    for (const [snapshot, model, key, error, mode] of rows) assert.equal(e.gameProfileMode(snapshot, model, key, error), mode, JSON.stringify([snapshot, key, error]));
  });
  await t.test('the model key', () => {
    assert.equal(e.profileModelKey(toolProfile('abc', '2025-05-21T00:00:00Z')), 'abc|2025-05-21T00:00:00Z');
    assert.equal(e.profileModelKey(toolProfile('abc', undefined)), 'abc|2025-05-20T12:00:00Z');
    assert.equal(e.profileModelKey({ source: 'tool_export', tool_export: { sha256: 'abc' } }), 'abc|');
    assert.equal(e.profileModelKey({ source: 'save', tool_export: { sha256: 'abc' } }), '');
    assert.equal(e.profileModelKey({ source: 'tool_export', tool_export: null }), '');
    assert.equal(e.profileModelKey(null), '');
  });
  await t.test('age labels', () => {
    const rows = [
      [null, 'Saved snapshot', ''],
      [30, 'Updated just now', 'just now'],
      [59 * 60, 'Updated 59 min ago', '59 min ago'],
      [60 * 60, 'Updated 1 hour ago', '1 hour ago'],
      [5 * 3600, 'Updated 5 hours ago', '5 hours ago'],
      [25 * 3600, 'Updated 1 day ago', '1 day ago'],
      [72 * 3600, 'Updated 3 days ago', '3 days ago'],
      [-5, 'Updated just now', 'just now'],
    ];
    for (const [seconds, label, text] of rows) {
      assert.equal(e.profileAgeLabel(seconds), label, String(seconds));
      assert.equal(e.profileAgeText(seconds), text, String(seconds));
    }
  });
  await t.test('speed boost', () => {
    const rows = [
      [{}, 'Unknown'],
      [{ speed: 2 }, 'Unknown'],
      [{ speed: 1.5, boost_remaining_seconds: 0 }, 'None'],
      [{ speed: 0, boost_remaining_seconds: 100 }, 'None'],
      [{ speed: 2, boost_remaining_seconds: 121 }, '2× · 3 min left'],
      [{ speed: 2, boost_remaining_seconds: 3660 }, '2× · 1 h 1 min left'],
    ];
    for (const [lab, text] of rows) assert.equal(e.profileSpeedBoost(lab), text, JSON.stringify(lab));
  });
  await t.test('data-v parsing and the control selector', () => {
    const rows = [
      ['-3', -3],
      ['12', 12],
      ['3.5', '3.5'],
      ['1e3', '1e3'],
      ['', ''],
      [null, ''],
      [undefined, ''],
    ];
    for (const [value, parsed] of rows) assert.equal(e.parseControlValue(value), parsed, String(value));
    const element = (attrs) => ({ getAttribute: (name) => (Object.prototype.hasOwnProperty.call(attrs, name) ? attrs[name] : null) });
    assert.equal(e.controlSelector(element({ 'data-action': 'gp-set', 'data-k': 'a"b\\c', 'data-v': 'x"' })), '#gp-main [data-action="gp-set"][data-k="a\\"b\\\\c"][data-v="x\\""]');
    assert.equal(e.controlSelector(element({ 'data-action': 'gp-toggle', 'data-k': 'saveOpen' })), '#gp-main [data-action="gp-toggle"][data-k="saveOpen"]');
    assert.equal(e.controlSelector(element({ 'data-k': 'tab' })), '');
    assert.equal(e.controlSelector(null), '');
  });
  await t.test('tables page by 100 rows', () => {
    const rows = (n) => Array.from({ length: n }, (v, i) => [String(i)]);
    const first = e.profileTable('Cards', ['Card'], rows(250), 0, '');
    assert.match(first.html, /1–100 of 250<\/span><button[^>]*data-delta="-1" disabled>Previous<\/button><button[^>]*data-delta="1">Next/);
    const third = e.profileTable('Cards', ['Card'], rows(250), 2, '');
    assert.equal(third.page, 2);
    assert.match(third.html, /201–250 of 250[\s\S]*data-delta="1" disabled>Next/);
    assert.equal(e.profileTable('Cards', ['Card'], rows(250), 9, '').page, 2);
    assert.match(e.profileTable('Cards', ['Card'], rows(1), 0, '').html, /1 entry</);
    assert.match(e.profileTable('Cards', ['Card', 'Level'], [], 0, ' x ').html, /colspan="2">No matches\. Try another name or clear your search\./);
    assert.match(e.profileTable('Cards', ['Card'], [], 0, '  ').html, /No entries in this view\./);
  });
});

test('status fetches', async (t) => {
  await t.test('a reply whose request is no longer current is dropped', async () => {
    const { app, transport } = await pageApp();
    const renders = app.spy('renderGameProfileSnapshot');
    app.exports.fetchGameProfile();
    assert.equal(app.exports.gameProfileFetching, true);
    app.exports.fetchGameProfile(true);
    assert.equal(transport.calls.length, 1, 'a fetch in flight holds back the next');
    app.exports.invalidateGameProfile();
    app.exports.fetchGameProfile(true);
    assert.deepEqual(transport.calls.map((call) => call.method + ' ' + call.path), ['GET /api/game/profile', 'POST /api/game/profile/refresh']);
    transport.calls[0].resolve({ status: 'ready', profile: { identity: { display_name: 'old device' } } });
    await flush();
    assert.equal(app.exports.gameProfileSnapshot, null);
    assert.equal(renders.length, 0);
    assert.equal(app.exports.gameProfileFetching, true, 'the dropped reply leaves the current fetch in flight');
    transport.calls[1].resolve({ json: () => Promise.resolve({ status: 'refreshing', refreshing: true }) });
    await flush();
    assert.equal(app.exports.gameProfileSnapshot.status, 'refreshing');
    assert.equal(app.exports.gameProfileFetching, false);
    assert.equal(renders.length, 1);
    app.exports.fetchGameProfile();
    app.exports.invalidateGameProfile();
    transport.calls[2].reject(new Error('late'));
    await flush();
    assert.equal(app.exports.gameProfileSnapshot, null);
  });
  await t.test('a failure keeps the profile and says why', async () => {
    const rows = [
      [new Error('Device offline'), 'Device offline'],
      ['plain text', 'plain text'],
      ['', 'Command failed'],
      [null, 'Command failed'],
      [{ code: 7 }, '{"code":7}'],
    ];
    for (const [reason, text] of rows) {
      const { app, transport } = await pageApp();
      app.spy('renderGameProfileSnapshot');
      app.set({ gameProfileSnapshot: { status: 'ready', generation: 3, refreshing: true, profile: { sha256: 'p' } } });
      app.exports.fetchGameProfile();
      transport.calls[0].reject(reason);
      await flush();
      assert.deepEqual(plain(app.exports.gameProfileSnapshot), { status: 'error', generation: 3, refreshing: false, error: text, profile: { sha256: 'p' } }, String(reason));
    }
  });
});

test('model builds', async (t) => {
  async function modelApp() {
    const built = [];
    const window = {
      TowerSDK: { decodeInflatedSave: () => ({}) },
      GameProfileView: { TABS: [{ key: 'overview' }] },
      GameProfileData: {
        format: {},
        build: (sdk, root, json) => {
          if (json.fail) throw new Error('cannot build');
          built.push(json.name);
          return { name: json.name };
        },
      },
    };
    const setup = await pageApp({ window });
    const scripts = setup.app.spy('loadScriptOnce', () => Promise.resolve());
    setup.app.spy('renderGameProfileSnapshot');
    setup.app.globals({ console: { warn: () => {}, log: () => {}, error: () => {} } });
    return Object.assign(setup, { built, scripts });
  }
  const exportReply = (json) => ({ export: JSON.stringify(json), meta: { exported_at: '2025-05-20T12:00:00Z' } });

  await t.test('a failed build is kept for its key; a new key builds; the old model stays meanwhile', async () => {
    const { app, transport, built, scripts } = await modelApp();
    app.set({ gameProfileSnapshot: { profile: toolProfile('a', '1') } });
    app.exports.loadGameProfileModel();
    assert.equal(app.exports.modelLoading, 'a|1');
    assert.deepEqual(plain(scripts.map((args) => args[0]).sort()), ['/game-art/index.js', '/game-icons.js', '/profile-data.js', '/profile-view.js', '/vendor/towersdk.js']);
    app.exports.loadGameProfileModel();
    assert.equal(transport.calls.length, 1, 'a key already loading is not fetched again');
    transport.calls[0].resolve(exportReply({ fail: true }));
    await flush();
    assert.deepEqual([app.exports.modelKey, app.exports.modelError, app.exports.modelLoading], ['a|1', 'cannot build', '']);
    assert.equal(app.exports.currentGameProfileMode(), 'legacy');
    app.exports.loadGameProfileModel();
    assert.equal(transport.calls.length, 1, 'the same export is not built again');

    app.set({ gameProfileSnapshot: { profile: toolProfile('b', '1') } });
    app.exports.loadGameProfileModel();
    transport.calls[1].resolve(exportReply({ name: 'first' }));
    await flush();
    assert.deepEqual(built, ['first']);
    assert.equal(app.exports.model.name, 'first');
    assert.equal(app.exports.modelError, '');

    app.set({ gameProfileSnapshot: { profile: toolProfile('c', '1') } });
    app.exports.loadGameProfileModel();
    assert.equal(app.exports.model.name, 'first');
    assert.equal(app.exports.currentGameProfileMode(), 'view');
    transport.calls[2].resolve(exportReply({ fail: true }));
    await flush();
    assert.equal(app.exports.model.name, 'first', 'a failed newer build leaves the earlier model');
    assert.equal(app.exports.currentGameProfileMode(), 'view');
  });
  await t.test("the page's own failures", async () => {
    const rows = [
      [{ export: null, meta: null }, 'The game export is no longer available. Choose Refresh save.'],
      [{ export: '{"a":' }, /JSON/],
    ];
    for (const [reply, message] of rows) {
      const { app, transport } = await modelApp();
      app.set({ gameProfileSnapshot: { profile: toolProfile('a', '1') } });
      app.exports.loadGameProfileModel();
      transport.calls[0].resolve(reply);
      await flush();
      if (typeof message === 'string') assert.equal(app.exports.modelError, message);
      else assert.match(app.exports.modelError, message);
    }
    const { app, transport, window } = await modelApp();
    delete window.GameProfileView;
    app.set({ gameProfileSnapshot: { profile: toolProfile('a', '1') } });
    app.exports.loadGameProfileModel();
    transport.calls[0].resolve(exportReply({ name: 'x' }));
    await flush();
    assert.equal(app.exports.modelError, 'The profile view did not load. Restart Corvane and try again.');
  });
  await t.test('a build that finishes after the device changed is dropped', async () => {
    const { app, transport } = await modelApp();
    app.set({ gameProfileSnapshot: { profile: toolProfile('a', '1') } });
    app.exports.loadGameProfileModel();
    app.exports.invalidateGameProfile();
    transport.calls[0].resolve(exportReply({ name: 'x' }));
    await flush();
    assert.deepEqual([app.exports.model, app.exports.modelKey], [null, '']);
  });
});

test('rendering and controls', async (t) => {
  async function domApp() {
    const elements = {};
    const document = {
      getElementById: (id) => elements[id] || null,
      querySelector: () => null,
      querySelectorAll: () => [],
    };
    const setup = await pageApp({ globals: { document } });
    setup.app.set({ activeRoute: 'profile' });
    return Object.assign(setup, { elements });
  }
  await t.test('the heavy render runs only when the signature changes', async () => {
    const { app } = await domApp();
    const heavy = app.spy('renderGameProfileMain');
    app.set({ gameProfileSnapshot: { status: 'ready', generation: 1, stale: false, age_seconds: 5, profile: { source: 'save', sha256: 's' } } });
    app.exports.renderGameProfileSnapshot();
    app.set({ gameProfileSnapshot: Object.assign({}, app.exports.gameProfileSnapshot, { age_seconds: 9 }) });
    app.exports.renderGameProfileSnapshot();
    assert.equal(heavy.length, 1);
    app.set({ gameProfileSnapshot: Object.assign({}, app.exports.gameProfileSnapshot, { stale: true }) });
    app.exports.renderGameProfileSnapshot();
    assert.equal(heavy.length, 2);
    app.set({ activeRoute: 'dashboard', gameProfileSignature: '' });
    app.exports.renderGameProfileSnapshot();
    assert.equal(heavy.length, 2, 'nothing is drawn off the page');
  });
  await t.test('searches keep 128 characters and restart their list', async () => {
    const { app } = await domApp();
    const body = app.spy('renderGameProfileBody');
    const field = { value: 'x'.repeat(200), selectionStart: 200, selectionEnd: 200, getAttribute: (name) => ({ 'data-action': 'gp-search', 'data-k': 'labQ' })[name] || null };
    app.exports.viewState.labPage = 4;
    app.exports.searchProfileView(field);
    assert.equal(app.exports.viewState.labQ.length, 128);
    assert.equal(app.exports.viewState.labPage, 0);
    assert.equal(body.length, 1);
    app.exports.searchGameProfile('y'.repeat(200));
    assert.equal(app.exports.gameProfileSearch.length, 128);
  });
  await t.test('gp-set stores parsed values and a tab in session storage; gp-toggle flips', async () => {
    const stored = {};
    const { app } = await domApp();
    app.globals({ sessionStorage: { setItem: (key, value) => (stored[key] = value), getItem: () => null } });
    app.spy('renderGameProfileBody');
    const attrs = { 'data-action': 'gp-set', 'data-k': 'tab', 'data-v': 'battle', 'data-k2': 'runPage', 'data-v2': '-2' };
    app.exports.selectProfileViewOption({ getAttribute: (name) => (name in attrs ? attrs[name] : null) });
    assert.deepEqual(plain(app.exports.viewState), { tab: 'battle', runPage: -2 });
    assert.deepEqual(stored, { 'corvane.profile.tab': 'battle' });
    const toggle = { id: '', getAttribute: (name) => ({ 'data-action': 'gp-toggle', 'data-k': 'saveOpen' })[name] || null };
    for (let i = 0; i < 3; i += 1) app.exports.toggleProfileViewOption(toggle);
    assert.equal(app.exports.viewState.saveOpen, true);
    app.exports.invalidateGameProfile();
    assert.deepEqual(plain(app.exports.viewState), { tab: 'battle' });
  });
  await t.test('a table that shrinks under its page shows its first page', async () => {
    const { app, elements } = await domApp();
    elements['profile-details'] = { innerHTML: '' };
    const cards = (n) => Array.from({ length: n }, (v, i) => ({ id: i, name: 'Card ' + i, unlocked: true }));
    app.set({ gameProfileSnapshot: { profile: { cards: cards(250) } }, gameProfilePage: 2 });
    app.exports.renderGameProfileTable();
    assert.match(elements['profile-details'].innerHTML, /201–250 of 250/);
    app.set({ gameProfileSnapshot: { profile: { cards: cards(30) } } });
    app.exports.renderGameProfileTable();
    assert.equal(app.exports.gameProfilePage, 0);
    assert.match(elements['profile-details'].innerHTML, /30 entries/);
  });
  await t.test('the save details say the reference figures are Corvane’s estimates', async () => {
    const { app, elements } = await domApp();
    elements['profile-save-info'] = { innerHTML: '' };
    app.set({ gameProfileSnapshot: { profile: { source: 'tool_export', source_device: 'SIM1', tool_export: {} } } });
    app.exports.renderGameProfileSaveInfo();
    const text = elements['profile-save-info'].innerHTML.replace(/<[^>]*>/g, ' ');
    assert.match(text, /costs, durations and maximum levels are Corvane’s estimates, not the game’s figures/);
    assert.doesNotMatch(text, /bundled reference/);
  });
});

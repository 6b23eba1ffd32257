// The Upgrade Paths page's logic (the app's modules, imported as they are, a fresh instance of them per page): preferences and the step rule, marks, export tracking,
// the shard-pool rule, loading the planner scripts and the export, the refresh polls, planning over the
// stand-in kit, and the control panels. The kit and the two planner scripts are the built ones, loaded with
// loadPageScript; the transport is held or answered by the test.
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
const require = createRequire(import.meta.url);
const __dirname = require('node:path').dirname(fileURLToPath(import.meta.url));
const test = require('node:test');
const assert = require('node:assert/strict');
const { freshPageLoader, importPageModule } = require('./support/page_modules.js');
const path = require('node:path');
const { exportText, makeExport, EXPORTED_AT } = require('./support/export_fixture.js');
const { statusReply } = require('./support/profile_replies.js');

const plain = (value) => JSON.parse(JSON.stringify(value));
const flush = () => new Promise((resolve) => setImmediate(resolve));
const sdk = (await importPageModule('towersdk')).TowerSDK;
const Inputs = (await importPageModule('upgrade-paths-inputs')).UpgradePathsInputs;
// The setup script is a static file, not a bundled one.
const Setup = require(path.join(process.env.CORVANE_SOURCE_DIR || path.join(__dirname, '../../..'), 'static/upgrade-paths-setup.js'));
const FULL = exportText('full');
const profileStatus = (accountKey) =>
  statusReply({ status: 'ready', profile: { source: 'tool_export', identity: accountKey ? { account_key: accountKey } : {}, tool_export_error: null } });

// A storage double: values by key, every write recorded; `fail` makes every call throw.
function memoryStorage(initial, fail) {
  const values = new Map(Object.entries(initial || {}));
  const writes = [];
  const reads = [];
  const guard = () => {
    if (fail) throw new Error('storage denied');
  };
  return {
    values,
    writes,
    reads,
    getItem(key) {
      guard();
      reads.push(key);
      return values.has(key) ? values.get(key) : null;
    },
    setItem(key, value) {
      guard();
      writes.push([key, value]);
      values.set(key, String(value));
    },
    removeItem(key) {
      values.delete(key);
    },
  };
}

// A transport whose calls wait until the test settles them.
function heldTransport() {
  const calls = [];
  const take = (method, path) => new Promise((resolve, reject) => calls.push({ method, path, resolve, reject }));
  return { calls, get: (path) => take('GET', path), post: (path) => take('POST', path) };
}

// A page as it starts with `globals` set until the next page.
const loadPage = freshPageLoader(test.after);

// The app's modules with the kit's globals on `window`, a storage, a transport and a timer that fires at once.
async function pageApp(options = {}) {
  const storage = options.storage || memoryStorage();
  const transport = options.transport || heldTransport();
  const window = { transport, TowerSDK: sdk, UpgradePathsInputs: Inputs, UpgradePathsSetup: Setup };
  const timers = [];
  const app = await loadPage({
    window,
    // Requiring the setup script left its global on node's own; the page finds it on `window` alone.
    UpgradePathsSetup: undefined,
    localStorage: storage,
    TextEncoder,
    setTimeout: (fn, ms) => {
      timers.push(ms);
      setImmediate(fn);
      return timers.length;
    },
  });
  app.spy('loadScriptOnce', () => Promise.resolve());
  return { app, storage, transport, window, timers };
}

// A page state loaded from the `full` export, as fetchUpgradePaths leaves it, planned once.
async function readyApp(options = {}) {
  const page = await pageApp(options);
  const root = sdk.decodeInflatedSave(new TextEncoder().encode(options.text || FULL));
  const e = page.app.exports;
  const account = options.account || 'acct-1';
  const window = page.window;
  page.app.set({
    state: {
      status: 'ready',
      account,
      meta: options.meta || { exported_at: EXPORTED_AT, acquired_at: EXPORTED_AT },
      root,
      engine: { sdk: window.TowerSDK, inputs: window.UpgradePathsInputs, setup: window.UpgradePathsSetup },
      prefs: e.readPrefs(page.storage, account),
      wallet: e.wallet(root),
      labs: e.labSlots(window.TowerSDK, root),
      presets: window.UpgradePathsSetup.presets(root),
    },
  });
  if (options.before) options.before(page.app);
  e.computeUpgradePaths();
  return page;
}
const state = (app) => app.exports.state;

test('preferences', async (t) => {
  const { exports: e } = (await pageApp()).app;
  const read = (stored) => plain(e.readPrefs(memoryStorage({ 'corvane.paths.a': stored }), 'a'));
  await t.test('the step rule', async () => {
    for (const [stored, steps] of [[0, 24], [-3, 24], ['x', 24], [1000, 145], [12.6, 13], [true, 24], [null, 24], ['7', 7]]) {
      assert.equal(read(JSON.stringify({ steps: stored })).steps, steps, JSON.stringify(stored));
    }
  });
  await t.test('unreadable JSON gives empty maps and 24 steps', async () => {
    const prefs = read('{not json');
    assert.deepEqual([prefs.overrides, prefs.bought, prefs.setup, prefs.setupBought, prefs.moduleMax, prefs.steps], [{}, {}, {}, {}, {}, 24]);
  });
  await t.test('fields keep only their own types', async () => {
    const prefs = read(JSON.stringify({ discountRetro: 'true', bought: ['a@1'], overrides: { 'options.coinsPerHour': 5, 'config.x': 'text' }, moduleMax: [3], setupBought: { 'w1.c-.m-.b-': { 'a@1': 1, 'b@2': 'x' } } }));
    assert.equal(prefs.discountRetro, false);
    assert.deepEqual(prefs.bought, {});
    assert.deepEqual(prefs.moduleMax, {});
    assert.deepEqual(prefs.overrides, { 'options.coinsPerHour': 5 });
    assert.deepEqual(prefs.setupBought, { 'w1.c-.m-.b-': { 'a@1': 1 } });
    assert.equal(read(JSON.stringify({ discountRetro: true })).discountRetro, true);
  });
  await t.test('stone marks stored under the stone path’s older "stone." ids read as its "stone:" ids', async () => {
    const prefs = read(JSON.stringify({
      bought: { 'stone.goldenTowerBonusStone@3': 1, 'time.coins@4': 2, 'stone:stone.blackHoleDurationStone@2': 3, 'discount.labsCoinDiscount@1': 4 },
      setupBought: { 'w1.c-.m-.b-': { 'stone.spotlightAngleStone@5': 2 } },
    }));
    assert.deepEqual(prefs.bought, { 'stone:stone.goldenTowerBonusStone@3': 1, 'time.coins@4': 2, 'stone:stone.blackHoleDurationStone@2': 3, 'discount.labsCoinDiscount@1': 4 });
    assert.deepEqual(prefs.setupBought, { 'w1.c-.m-.b-': { 'stone:stone.spotlightAngleStone@5': 2 } });
    assert.equal(read(JSON.stringify({ bought: { 'stone.x@1': 1, 'stone:stone.x@1': 5 } })).bought['stone:stone.x@1'], 5, 'the newer form wins');
  });
  await t.test('a storage that throws gives the defaults', async () => {
    const prefs = plain(e.readPrefs(memoryStorage({}, true), 'a'));
    assert.equal(prefs.steps, 24);
    assert.deepEqual(prefs.bought, {});
  });
  await t.test('a storage that refuses writes loses nothing in memory', async () => {
    const { app } = await readyApp({ storage: memoryStorage({}, true) });
    const first = state(app).plan.steps[0];
    app.exports.markPathsStep(first.id + '@' + first.level);
    assert.deepEqual(plain(state(app).prefs.bought), { [first.id + '@' + first.level]: 1 });
  });
});

test('marks', async (t) => {
  const { exports: e } = (await pageApp()).app;
  const prefs = (bought, setupBought) => ({ bought: bought || {}, setupBought: setupBought || {}, steps: 24 });
  await t.test('the first mark is 1, the next 2', async () => {
    const one = e.withMarkToggled(prefs(), 'game', 'time.coins@3', null);
    const two = e.withMarkToggled(one, 'game', 'time.coins@4', null);
    assert.deepEqual(plain(two.bought), { 'time.coins@3': 1, 'time.coins@4': 2 });
    assert.deepEqual(plain(e.withMarkToggled(two, 'game', 'time.coins@3', null).bought), { 'time.coins@4': 2 });
  });
  await t.test('undo with 1, 3, 3 removes the later 3', async () => {
    assert.deepEqual(plain(e.withLastMarkUndone(prefs({ a: 1, b: 3, c: 3 }), 'game').bought), { a: 1, b: 3 });
    assert.deepEqual(plain(e.withLastMarkUndone(prefs({}), 'game').bought), {});
  });
  await t.test('clear empties the loadout and drops its entry', async () => {
    const cleared = e.withMarksCleared(prefs({ a: 1 }, { 'w1.c-.m-.b-': { b: 1 }, 'w2.c-.m-.b-': { c: 1 } }), 'w1.c-.m-.b-');
    assert.deepEqual(plain(cleared.setupBought), { 'w2.c-.m-.b-': { c: 1 } });
    assert.deepEqual(plain(cleared.bought), { a: 1 });
  });
  await t.test('a toggle drops stale marks of the plan’s family only', async () => {
    const plan = { steps: [{ id: 'coin.coinsPerKill', level: 4 }, { id: 'coin.packageChance', level: 2 }] };
    const before = prefs({ 'time.coins@3': 1, 'coin.packageChance@2': 2, 'stone:time.coinsMastery@1': 3, 'discount.labsCoinDiscount@2': 4 });
    const after = plain(e.withMarkToggled(before, 'game', 'coin.coinsPerKill@4', plan).bought);
    assert.deepEqual(after, { 'coin.packageChance@2': 2, 'stone:time.coinsMastery@1': 3, 'discount.labsCoinDiscount@2': 4, 'coin.coinsPerKill@4': 5 });
  });
  await t.test('marks of another loadout are filed under its marks key', async () => {
    const after = plain(e.withMarkToggled(prefs({ a: 1 }), 'w2.c-.m1.b-', 'time.coins@3', null));
    assert.deepEqual(after.bought, { a: 1 });
    assert.deepEqual(after.setupBought, { 'w2.c-.m1.b-': { 'time.coins@3': 1 } });
  });
  await t.test('a mark on the page is stored under the account and dims nothing else', async () => {
    const { app, storage } = await readyApp({ account: 'acct-9' });
    const first = state(app).plan.steps[0];
    app.exports.markPathsStep(first.id + '@' + first.level);
    const [key, value] = storage.writes.at(-1);
    assert.equal(key, 'corvane.paths.acct-9');
    assert.deepEqual(JSON.parse(value).bought, { [first.id + '@' + first.level]: 1 });
  });
});

test('tracking', async (t) => {
  const { exports: e } = (await pageApp()).app;
  const at = Date.parse(EXPORTED_AT);
  const base = (fields) => Object.assign({ bought: {}, setupBought: {}, steps: 24, snapshot: null, lastDiff: null }, fields);
  const levels = (time) => ({ time, coin: {}, stone: {}, discount: {} });
  const track = (fields) => Object.assign({ at, levels: levels({ coins: 5 }), workshop: 0, names: sdk.EFFECTIVE_ECONOMY_UPGRADES, marksKey: 'game', worn: true }, fields);
  await t.test('a mark the save covers is dropped', async () => {
    const result = e.trackStep(base({ bought: { 'time.coins@5': 1, 'time.coins@6': 2, 'stone:time.coins@5': 3 } }), track());
    assert.equal(result.changed, true);
    assert.deepEqual(plain(result.prefs.bought), { 'time.coins@6': 2 });
  });
  await t.test('the same export time changes nothing', async () => {
    const first = e.trackStep(base(), track());
    const again = e.trackStep(first.prefs, track());
    assert.equal(again.changed, false);
    assert.equal(again.prefs, first.prefs);
  });
  await t.test('a newer export lists what rose, by name; a workshop switch hides enhancements', async () => {
    const old = base({ snapshot: { at: at - 3600e3, levels: { 'time.coins': 2, 'time.recoveryPackageChance': 1, 'time.enhancementCoins': 1, 'coin.packageChance': 4 }, workshop: 0 } });
    const now = levels({ coins: 3, recoveryPackageChance: 4, enhancementCoins: 2, goldBotDuration: 9 });
    now.coin = { packageChance: 4 };
    const same = plain(e.trackStep(old, track({ levels: now, workshop: 0 })).prefs.lastDiff);
    assert.deepEqual(same.items.map((item) => item.name), ['Coins', 'enhancementCoins', 'Recovery Package Chance']);
    assert.deepEqual([same.from, same.to], [at - 3600e3, at]);
    const switched = plain(e.trackStep(old, track({ levels: now, workshop: 2 })).prefs.lastDiff);
    assert.deepEqual(switched.items.map((item) => item.key), ['time.coins', 'time.recoveryPackageChance']);
    assert.deepEqual(switched.items[0], { key: 'time.coins', name: 'Coins', from: 2, to: 3 });
  });
  await t.test('a loadout that wore with warnings keeps its marks; one that wore cleanly is pruned', async () => {
    const prefs = base({ setupBought: { 'w1.c-.m-.b-': { 'time.coins@4': 1 } } });
    const setupLevels = levels({ coins: 4 });
    assert.equal(e.trackStep(prefs, track({ at: NaN })).changed, false);
    const warned = e.trackStep(prefs, track({ marksKey: 'w1.c-.m-.b-', worn: false, setupLevels }));
    assert.deepEqual(plain(warned.prefs.setupBought), { 'w1.c-.m-.b-': { 'time.coins@4': 1 } });
    const worn = e.trackStep(prefs, track({ marksKey: 'w1.c-.m-.b-', worn: true, setupLevels }));
    assert.deepEqual(plain(worn.prefs.setupBought), {});
  });
  await t.test('the page stores only when something changed', async () => {
    const { app, storage } = await readyApp();
    assert.equal(storage.writes.length, 1, 'the first plan keeps the snapshot');
    app.exports.selectPathsOption({ getAttribute: (name) => ({ 'data-k': 'variant', 'data-v': 'coin' })[name] });
    assert.equal(storage.writes.length, 1, 'a re-plan with nothing new writes nothing');
    const level = state(app).savedLevels.time.coins;
    app.set({ state: Object.assign({}, state(app), { prefs: Object.assign({}, state(app).prefs, { bought: { [`time.coins@${level}`]: 1 } }) }) });
    app.exports.computeUpgradePaths();
    assert.equal(storage.writes.length, 2);
    assert.deepEqual(JSON.parse(storage.writes[1][1]).bought, {});
  });
});

test('shard pool', async (t) => {
  const { exports: e } = (await pageApp()).app;
  const cost = { moduleShardCost: (kit, from, to) => Math.max(0, to - from) * 10 };
  const slot = (role, fields) => Object.assign({ key: role + ':Generator', role, category: 'Generator', id: 'time.' + role + 'ModuleGenerator', level: 10, shards: 50, shardDiscount: 0, sharedPool: true, custom: null }, fields);
  await t.test('two modules of one type share the pool', async () => {
    const available = e.shardPool(sdk, cost, [slot('primary'), slot('assist')], () => true);
    const planned = (primary, assist) => new Map([['time.primaryModuleGenerator', primary], ['time.assistModuleGenerator', assist]]);
    assert.equal(available(1, 'time.primaryModuleGenerator', planned(10, 13)), true, '10 + 30 shards of 50');
    assert.equal(available(1, 'time.primaryModuleGenerator', planned(11, 13)), true, '20 + 30');
    assert.equal(available(1, 'time.primaryModuleGenerator', planned(12, 13)), false, '30 + 30');
    assert.equal(available(1, 'time.assistModuleGenerator', planned(12, 12)), true, 'assist 30 + primary 20');
    assert.equal(available(1, 'time.coins', planned(20, 20)), true, 'not a pool slot');
  });
  await t.test('a slot with a player max ignores the pool; the base predicate still rules', async () => {
    const available = e.shardPool(sdk, cost, [slot('primary', { custom: 30 }), slot('assist')], (step, id) => id !== 'time.coins');
    assert.equal(available(1, 'time.primaryModuleGenerator', new Map([['time.primaryModuleGenerator', 25], ['time.assistModuleGenerator', 15]])), true);
    assert.equal(available(1, 'time.coins', new Map()), false);
  });
  await t.test('no shared slot, no kit or no cost function: the base predicate as it is', async () => {
    const base = () => true;
    assert.equal(e.shardPool(sdk, cost, [slot('primary', { sharedPool: false })], base), base);
    assert.equal(e.shardPool(null, cost, [slot('primary'), slot('assist')], base), base);
    assert.equal(e.shardPool(sdk, {}, [slot('primary'), slot('assist')], undefined), undefined);
  });
});

test('loading', async (t) => {
  await t.test('the scripts load in order, each after the previous', async () => {
    const { app, window } = await pageApp();
    const order = [];
    const pending = [];
    app.spy('loadScriptOnce', (src) => {
      order.push(src);
      return new Promise((resolve) => pending.push(resolve));
    });
    const engine = app.exports.ensurePathsEngine();
    await flush();
    assert.deepEqual(order, ['/vendor/towersdk.js']);
    pending.shift()();
    await flush();
    assert.deepEqual(order, ['/vendor/towersdk.js', '/upgrade-paths-inputs.js']);
    pending.shift()();
    await flush();
    delete window.UpgradePathsSetup;
    pending.shift()();
    await assert.rejects(engine, /The planner did not load/);
    assert.deepEqual(order, ['/vendor/towersdk.js', '/upgrade-paths-inputs.js', '/upgrade-paths-setup.js']);
  });
  await t.test('a load plans under the account’s preferences; without an account, "default"', async () => {
    for (const [account, key] of [['acct-7', 'corvane.paths.acct-7'], [null, 'corvane.paths.default']]) {
      const { app, transport, storage } = await pageApp();
      app.exports.fetchUpgradePaths();
      assert.equal(state(app).status, 'loading');
      assert.deepEqual(transport.calls.map((call) => call.path), ['/api/game/profile', '/api/game/tool-export']);
      transport.calls[0].resolve(profileStatus(account));
      transport.calls[1].resolve({ export: FULL, meta: { exported_at: EXPORTED_AT, acquired_at: EXPORTED_AT } });
      await flush();
      await flush();
      const s = state(app);
      assert.equal(s.status, 'ready', s.error);
      assert.equal(s.account, account || 'default');
      assert.ok(storage.reads.includes(key));
      assert.equal(storage.writes[0][0], key);
      assert.ok(s.plan.steps.length > 0 && s.plan.steps.length <= 24);
      assert.equal(app.exports.upgradePathsLoading, false);
    }
  });
  await t.test('no export: the set-up state with the reason', async () => {
    const { app, transport } = await pageApp();
    app.exports.fetchUpgradePaths();
    const status = profileStatus('a');
    status.profile.tool_export_error = 'The export is not on';
    transport.calls[0].resolve(status);
    transport.calls[1].resolve({ export: null, meta: null });
    await flush();
    assert.deepEqual([state(app).status, state(app).exportError], ['missing', 'The export is not on']);
    app.exports.fetchUpgradePaths('Device offline');
    transport.calls[2].resolve(status);
    transport.calls[3].resolve({ export: null });
    await flush();
    assert.equal(state(app).exportError, 'Device offline');
  });
  await t.test('a newer load wins; the older one’s late replies change nothing', async () => {
    const { app, transport } = await pageApp();
    app.exports.fetchUpgradePaths();
    app.exports.fetchUpgradePaths();
    transport.calls[2].resolve(profileStatus('b'));
    transport.calls[3].resolve({ export: null });
    await flush();
    const settled = state(app);
    transport.calls[0].resolve(profileStatus('a'));
    transport.calls[1].resolve({ export: FULL, meta: {} });
    await flush();
    await flush();
    assert.equal(state(app), settled);
    assert.equal(settled.account, 'b');
  });
  await t.test('a rejected command or a script that fails to load is the error state', async () => {
    const { app, transport } = await pageApp();
    app.exports.fetchUpgradePaths();
    transport.calls[0].reject(new Error('Profile unavailable'));
    transport.calls[1].resolve({ export: FULL });
    await flush();
    assert.deepEqual([state(app).status, state(app).error], ['error', 'Profile unavailable']);
    assert.equal(app.exports.statusLine(state(app)).text, 'Couldn’t plan your upgrades. Profile unavailable');
    app.spy('loadScriptOnce', (src) => (src === '/upgrade-paths-inputs.js' ? Promise.reject(new Error('Couldn’t load ' + src)) : Promise.resolve()));
    app.exports.fetchUpgradePaths();
    transport.calls[2].resolve(profileStatus('a'));
    transport.calls[3].resolve({ export: FULL });
    await flush();
    await flush();
    assert.equal(state(app).error, 'Couldn’t load /upgrade-paths-inputs.js');
    assert.equal(state(app).plan, undefined);
  });
});

test('refresh', async (t) => {
  // A transport that answers the refresh and each status read from a list (the last one repeats).
  const answering = (refresh, statuses) => {
    const calls = [];
    let reads = 0;
    return {
      calls,
      post: (path) => {
        calls.push(path);
        return typeof refresh === 'function' ? refresh() : Promise.resolve({ json: () => refresh });
      },
      get: (path) => {
        calls.push(path);
        if (path === '/api/game/tool-export') return Promise.resolve({ export: null });
        if (calls.filter((p) => p === '/api/game/profile').length > statuses.length + 5) return Promise.resolve(statuses.at(-1));
        const reply = statuses[Math.min(reads, statuses.length - 1)];
        reads += 1;
        return Promise.resolve(reply);
      },
    };
  };
  const settle = async (promise) => {
    await promise;
    await flush();
  };
  await t.test('polls every 1,500 ms while refreshing, then loads with the last error', async () => {
    const transport = answering(statusReply({ refreshing: true, status: 'refreshing' }), [statusReply({ refreshing: true }), statusReply({ refreshing: false, error: 'Save unreadable' })]);
    const { app, timers } = await pageApp({ transport });
    const invalidated = app.spy('invalidateGameProfile');
    await settle(app.exports.refreshUpgradePathsSave());
    assert.deepEqual(timers, [1500, 1500]);
    assert.equal(invalidated.length, 1);
    assert.equal(state(app).refreshError, 'Save unreadable');
    assert.equal(state(app).exportError, 'Save unreadable');
  });
  await t.test('stops after 60 polls and loads anyway', async () => {
    const transport = answering(statusReply({ refreshing: true }), [statusReply({ refreshing: true })]);
    const { app, timers } = await pageApp({ transport });
    await settle(app.exports.refreshUpgradePathsSave());
    assert.equal(timers.length, 60);
    assert.equal(state(app).status, 'missing');
  });
  await t.test('a rejected refresh loads with its error text', async () => {
    const transport = answering(() => Promise.reject(new Error('Device not found')), []);
    const { app } = await pageApp({ transport });
    await settle(app.exports.refreshUpgradePathsSave());
    assert.equal(state(app).refreshError, 'Device not found');
    assert.ok(transport.calls.includes('/api/game/tool-export'));
  });
});

test('planning', async (t) => {
  const select = (app, k, v) => app.exports.selectPathsOption({ getAttribute: (name) => ({ 'data-k': k, 'data-v': v })[name] });
  await t.test('each view plans its kind of plan', async () => {
    const { app } = await readyApp();
    assert.equal(state(app).plan.steps.length, 24);
    select(app, 'variant', 'discount');
    assert.deepEqual([state(app).plan.discount, state(app).plan.issues.length], [true, 0]);
    select(app, 'variant', 'schedule');
    assert.equal(state(app).plan.schedule, true);
    assert.ok(Array.isArray(state(app).plan.stone.steps));
    for (const [metric, view] of [['damage', 'keys'], ['ehp', 'coin'], ['regen', 'lab-coins']]) {
      select(app, 'metric', metric);
      select(app, 'dvariant', view);
      const plan = state(app).plan;
      assert.deepEqual([plan.defense, plan.variant, typeof plan.start, typeof plan.final], [metric, view, 'number', 'number'], metric);
      assert.ok(state(app).defense);
    }
  });
  await t.test('values not in a table are ignored', async () => {
    const { app } = await readyApp();
    const planned = app.spy('computeUpgradePaths');
    select(app, 'metric', 'speed');
    select(app, 'variant', 'gems');
    select(app, 'dvariant', 'keys');
    assert.deepEqual([app.exports.metric, app.exports.variant, planned.length], ['econ', 'time', 0]);
    select(app, 'steps', '10');
    select(app, 'all', '1');
    assert.deepEqual([state(app).prefs.steps, app.exports.showAll], [10, true]);
  });
  await t.test('the stone view caps each mastery at one level above its time level', async () => {
    const { app } = await readyApp();
    const options = app.exports.planOptions({ engine: state(app).engine, built: state(app).built, modules: state(app).modules }, 'stone');
    const timeLevel = state(app).built.levels.time.coinsMastery || 0;
    assert.equal(options.maxLevels['stone:time.coinsMastery'], timeLevel + 1);
    for (const slot of state(app).modules) assert.equal(options.maxLevels[slot.id], slot.max);
  });
  await t.test('a planner that throws leaves the error state and the preferences as they were', async () => {
    const { app, storage } = await readyApp();
    const writes = storage.writes.length;
    app.set({
      state: Object.assign({}, state(app), {
        engine: Object.assign({}, state(app).engine, {
          sdk: Object.assign({}, state(app).engine.sdk, {
            planEffectiveEconomyPath: () => {
              throw new Error('bad inputs');
            },
          }),
        }),
      }),
    });
    app.exports.computeUpgradePaths();
    const s = state(app);
    assert.deepEqual([s.status, s.error, s.plan, s.built], ['error', 'bad inputs', undefined, undefined]);
    assert.equal(storage.writes.length, writes);
  });
  await t.test('an override re-plans with the inputs marked as the player’s', async () => {
    const { app } = await readyApp();
    app.exports.overridePathsInput('options.coinsPerHour', { type: 'number', value: '123' });
    const s = state(app);
    assert.equal(s.built.options.coinsPerHour, 123);
    assert.equal(s.built.provenance['options.coinsPerHour'].source, 'user');
    assert.notEqual(s.base, s.built);
    app.exports.overridePathsInput('no.such.path', { type: 'number', value: '5' });
    assert.deepEqual(Object.keys(state(app).prefs.overrides), ['options.coinsPerHour']);
    app.exports.resetPathsInput();
    assert.deepEqual(plain(state(app).prefs.overrides), {});
  });
});

// The shipped planner's own plans over the fixture export, through the page's pipeline: the ids of each view
// fall in that view's mark family, marks of one view survive marking on another, and the mastery cap holds.
test('the shipped planner’s plans and the page’s marks', async (t) => {
  const select = (app, k, v) => app.exports.selectPathsOption({ getAttribute: (name) => ({ 'data-k': k, 'data-v': v })[name] });
  const keyOf = (step) => step.id + '@' + step.level;
  const mark = (app, key) => app.exports.markPathsStep(key);
  const bought = (app) => Object.keys(plain(state(app).prefs.bought));
  await t.test('each view’s steps fall in its own mark family', async () => {
    const { app } = await readyApp();
    for (const [view, family] of [['time', 'coin'], ['coin', 'coin'], ['stone', 'stone'], ['discount', 'discount']]) {
      select(app, 'variant', view);
      const ids = state(app).plan.steps.map((step) => step.id);
      assert.ok(ids.length > 0, view);
      for (const id of ids) assert.equal(app.exports.markFamily(id), family, view + ' ' + id);
    }
    select(app, 'variant', 'schedule');
    for (const step of state(app).plan.stone.steps) assert.equal(app.exports.markFamily(step.id), 'stone', step.id);
  });
  await t.test('a mark on one view survives marking on another', async () => {
    for (const [first, second] of [['stone', 'time'], ['time', 'stone'], ['coin', 'stone']]) {
      const { app } = await readyApp();
      select(app, 'variant', first);
      const one = keyOf(state(app).plan.steps[0]);
      mark(app, one);
      select(app, 'variant', second);
      const two = keyOf(state(app).plan.steps[0]);
      mark(app, two);
      assert.deepEqual(bought(app).sort(), [one, two].sort(), first + ' then ' + second);
    }
  });
  await t.test('a “With stones now” mark on the schedule stays and shows as bought', async () => {
    const { app } = await readyApp();
    select(app, 'variant', 'schedule');
    const stoneStep = state(app).plan.stone.steps[0];
    mark(app, keyOf(stoneStep));
    assert.deepEqual(bought(app), [keyOf(stoneStep)]);
    const html = app.exports.renderPathsSchedule(state(app), app.exports.selection());
    const panel = html.slice(html.indexOf('With stones now'));
    const escaped = keyOf(stoneStep).replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    assert.match(panel, new RegExp('aria-pressed="true"[^>]*data-key="' + escaped + '"'));
  });
  await t.test('the stone view unlocks each open mastery once, one level above its research', async () => {
    for (const level of [0, 2]) {
      const json = makeExport('full');
      json.HighestWaveThisTier[16] = 100;
      json.ResearchLevel[sdk.findToolLabBySlug('coins_mastery').index] = level;
      const { app } = await readyApp({ text: JSON.stringify(json) });
      select(app, 'variant', 'stone');
      select(app, 'steps', '145');
      const mastery = state(app).plan.steps.filter((step) => step.id.endsWith('.coinsMastery'));
      assert.deepEqual(plain(mastery.map(keyOf)), ['stone:time.coinsMastery@' + (level + 1)], 'research level ' + level);
    }
  });
});

test('panels', async (t) => {
  const { exports: e } = (await pageApp()).app;
  await t.test('a module max', async () => {
    const slot = { key: 'primary:Generator', level: 10, rarityCap: 20, shardMax: 14 };
    const rows = [[14, {}], [25, { 'primary:Generator': 20 }], [5, { 'primary:Generator': 10 }], [12.7, { 'primary:Generator': 12 }], ['x', {}], ['', {}], [null, {}]];
    for (const [value, stored] of rows) assert.deepEqual(plain(e.moduleMaxStep({ 'primary:Generator': 16, 'assist:Core': 3 }, slot, value)), Object.assign({ 'assist:Core': 3 }, stored), String(value));
  });
  await t.test('an override field', async () => {
    const before = { 'options.coinsPerHour': 5 };
    assert.deepEqual(plain(e.overrideStep(before, 'options.coinsPerHour', { type: 'number', value: '  ' })), {});
    assert.equal(e.overrideStep(before, 'options.coinsPerHour', { type: 'number', value: 'abc' }), null);
    assert.deepEqual(plain(e.overrideStep(before, 'config.x', { type: 'number', value: '0.5' })), { 'options.coinsPerHour': 5, 'config.x': 0.5 });
    assert.deepEqual(plain(e.overrideStep({}, 'config.dissonance.active', { type: 'checkbox', checked: false })), { 'config.dissonance.active': false });
  });
  await t.test('input labels', async () => {
    const rows = [
      ['config.weapons.goldBot.bonus', 'Gold Bot · Bonus'],
      ['options.coinsPerHour', 'Coins per hour'],
      ['levels.time.goldBotDuration', 'Time · Gold Bot Duration'],
      ['config.coinsPerKill.relicPct', 'Coins Per Kill · Relic Pct'],
    ];
    for (const [path, label] of rows) assert.equal(e.inputLabel(path), label);
  });
  await t.test('input rows: a row per leaf of an object, none for arrays, the first row of a path wins', async () => {
    const inputs = {
      config: { cards: { coins: { active: false, level: 3, tags: [1] } }, list: [1, 2], rate: 0 },
      levels: {},
      options: { coinsPerHour: 7 },
      provenance: {
        'config.cards.coins': { source: 'save', note: 'card L3' },
        'config.cards.coins.level': { source: 'user', saved: { source: 'save' } },
        'config.list': { source: 'default' },
        'options.coinsPerHour': { source: 'default' },
        'config.rate': { source: 'save' },
      },
    };
    assert.deepEqual(plain(e.inputRows(inputs)).map((row) => [row.path, row.value, row.source]), [
      ['config.cards.coins.active', false, 'save'],
      ['config.cards.coins.level', 3, 'user'],
      ['options.coinsPerHour', 7, 'default'],
      ['config.rate', 0, 'save'],
    ]);
  });
  await t.test('the loadout choice and a pick', async () => {
    const presets = {
      current: { workshop: 0, cards: 0, modules: 0, bots: 0 },
      kinds: { workshop: [{ index: 0, name: 'A' }, { index: 1, name: 'B' }], cards: [{ index: 0, name: 'C', count: 3 }], modules: [{ index: 0, name: 'M' }], bots: [{ index: 0, name: 'Bt' }] },
      globals: [
        { index: 0, name: 'Farm', indices: { workshop: 0, cards: 0, modules: 0, bots: 0 }, inGame: true, unreadable: [], setup: {} },
        { index: 1, name: 'Tourney', indices: { workshop: 1, cards: 0, modules: 0, bots: 0 }, inGame: false, unreadable: [], setup: { workshop: 1 } },
      ],
      currentGlobal: 0,
    };
    assert.equal(e.setupChoice(Setup, {}, presets), 'game');
    assert.equal(e.setupChoice(Setup, { workshop: 1, global: 1 }, presets), 1);
    assert.equal(e.setupChoice(Setup, { workshop: 1 }, presets), 1);
    assert.equal(e.setupChoice(Setup, { workshop: 1, cards: 0, bots: 3 }, presets), 1);
    assert.deepEqual(plain(e.setupStep(Setup, {}, presets, 'global', '1')), { workshop: 1, cards: 0, modules: 0, bots: 0, global: 1 });
    assert.deepEqual(plain(e.setupStep(Setup, {}, presets, 'workshop', '1')), { workshop: 1, cards: 0, modules: 0, bots: 0 });
    assert.deepEqual(plain(e.setupStep(Setup, { workshop: 1 }, presets, 'workshop', '0')), {});
    assert.equal(e.setupStep(Setup, {}, presets, 'workshop', 'x'), null);
    assert.equal(e.setupStep(Setup, {}, presets, 'global', '7'), null);
    assert.deepEqual(plain(e.setupStep(Setup, {}, presets, 'global', 'custom')), { open: true });
  });
  await t.test('one readable preset per kind and fewer than two globals: only the wear warnings', async () => {
    const { app } = await pageApp();
    const presets = {
      current: { workshop: 0, cards: 0, modules: 0, bots: 0 },
      kinds: { workshop: [{ index: 0, name: 'A' }], cards: [{ index: 0, name: 'C', count: 1 }, { index: 2, name: 'Lost', unread: true }], modules: [], bots: [] },
      globals: [{ index: 0, name: 'G', indices: {}, inGame: true, unreadable: [] }],
    };
    const markup = app.exports.setupBar({
      engine: { setup: window.UpgradePathsSetup },
      presets,
      prefs: { setup: { cards: 2 } },
      setupWarnings: ['The save has no card preset 3 any more; using the in-game cards. <b>'],
    });
    assert.ok(!markup.includes('paths-loadout'));
    assert.ok(markup.includes('The save has no card preset 3 any more; using the in-game cards. &lt;b&gt;'));
    assert.equal(app.exports.setupBar({ engine: { setup: window.UpgradePathsSetup }, presets: null }), '');
  });
  await t.test('the inputs filter: `review` hides the rows read from the save', async () => {
    const { app } = await readyApp();
    const rows = (filter) => {
      app.set({ inputsFilter: filter });
      return (app.exports.inputsMarkup(state(app)).match(/class="paths-input-row/g) || []).length;
    };
    const all = plain(app.exports.inputRows(state(app).built));
    assert.equal(rows('all'), all.length);
    assert.equal(rows('review'), all.filter((row) => row.source !== 'save').length);
    assert.ok(rows('review') < rows('all'));
    const saved = all.find((row) => row.source === 'save' && typeof row.value === 'number');
    app.exports.overridePathsInput(saved.path, { type: 'number', value: '7' });
    assert.equal(rows('review'), all.filter((row) => row.source !== 'save').length + 1, 'an override shows in review');
    assert.match(app.exports.inputsMarkup(state(app)), /save: /);
    app.exports.resetPathsInput(saved.path);
    assert.equal(rows('review'), all.filter((row) => row.source !== 'save').length, 'gone again once reset');
  });
  await t.test('preset names enter the bar as text', async () => {
    const { app } = await readyApp();
    const hostile = '<img src=x onerror=alert(1)>';
    app.set({ setupOpen: true });
    const markup = app.exports.setupBar(
      Object.assign({}, state(app), {
        presets: Object.assign({}, state(app).presets, {
          kinds: Object.assign({}, state(app).presets.kinds, { workshop: [{ index: 0, name: hostile }, { index: 1, name: hostile }] }),
        }),
      }),
    );
    assert.ok(markup.includes('paths-loadout'));
    assert.ok(!markup.includes('<img'));
    assert.ok(markup.includes('&lt;img src=x onerror=alert(1)&gt;'));
  });
  await t.test('module bar reasons', async () => {
    const { app } = await pageApp();
    const slot = (fields) => Object.assign({ key: 'primary:Generator', role: 'primary', category: 'Generator', rarity: 'Epic', rarityKnown: true, level: 10, rarityCap: 20, shards: 1234, shardDiscount: 0, shardMax: 14, limitedBy: 'shards', shardsToMax: 90, custom: null, max: 14 }, fields);
    const rows = [
      [{ rarityKnown: false, rarityCap: 10 }, 'The export doesn’t say this module’s rarity, so its level cap is unknown; it stays at L10'],
      [{ level: 20, shardMax: 20, max: 20 }, 'Epic caps at L20'],
      [{ custom: 12, max: 12 }, 'Your shards reach L14 · Epic caps at L20'],
      [{ limitedBy: 'rarity', shardMax: 20, max: 20, shardsToMax: 1000 }, 'Epic caps at L20; it takes 1,000 of your 1,234 shards'],
      [{ shardMax: 10, max: 10, shardDiscount: 5 }, '1,234 Generator shards don’t buy L11 with 5% off'],
      [{}, '1,234 Generator shards reach L14'],
    ];
    for (const [fields, text] of rows) assert.equal(app.exports.moduleReason(slot(fields)), text);
  });
});

// The Upgrade Paths plan views (the app's modules, imported as they are): number formats, categories, excluded reasons, the schedule
// over lab slots and coins, the rows, notes, chart, banner and attribution, drawn from hand-made page states and,
// for the whole road, from plans the stand-in kit makes over the full fixture export.
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const test = require('node:test');
const assert = require('node:assert/strict');
const { importAppModules, importPageModule, pageSession, setPageState } = require('./support/page_modules.js');
const { makeExport, EXPORTED_AT, HOSTILE_NAMES } = require('./support/export_fixture.js');

const modules = await importAppModules();
const app = pageSession(modules);
const E = Object.assign({}, ...Object.values(modules));
const C = E;
const sdk = (await importPageModule('towersdk')).TowerSDK;
const Inputs = (await importPageModule('upgrade-paths-inputs')).UpgradePathsInputs;

// The control panels are drawn by the page; here they are empty, and an input's label is its path.
app.spy('setupBar', () => '');
app.spy('moduleBar', () => '');
app.spy('setupTag', () => '');
app.spy('inputLabel', (path) => 'label:' + path);

const SEL = { metric: 'econ', variant: 'time', dvariant: 'lab-time', cat: 'all', all: false };
const sel = (fields) => Object.assign({}, SEL, fields);
const step = (n, id, name, level, cost, cumulativeCost, gain, value) => ({ step: n, id, name, sheetName: name, level, cost, cumulativeCost, gain, value });
// n steps of one lab, each costing 1.
const steps = (n, id = 'time.coins') => Array.from({ length: n }, (_, i) => step(i + 1, id, 'Coins', i + 1, 1, i + 1, 0.01, 100 + i + 1));
function state(fields) {
  return Object.assign(
    {
      status: 'ready',
      prefs: { bought: {}, setupBought: {}, steps: 24, overrides: {} },
      marksKey: 'game',
      wallet: { coins: 1e6, stones: 100, keys: 5 },
      labs: null,
      built: { levels: { time: { coins: 3 } }, options: { coinsPerHour: 1000 }, provenance: {}, vault: [], discount: { totals: {}, levels: {}, omittedLabs: [] } },
      modules: [],
      meta: { exported_at: EXPORTED_AT },
      engine: { sdk },
      plan: { steps: [], excluded: [], issues: [], startingEffectiveEconomy: 100, finalEffectiveEconomy: 100 },
    },
    fields
  );
}
const econPlan = (planSteps, extra) => Object.assign({ steps: planSteps, excluded: [], issues: [], startingEffectiveEconomy: 100 }, extra);
const count = (html, pattern) => (html.match(pattern) || []).length;
// Objects compared as plain data.
const plain = (value) => JSON.parse(JSON.stringify(value));
const text = (html) => html.replace(/<[^>]*>/g, '');

test('formats', async (t) => {
  const rows = [
    ['shortNumber', [999999.4], '999,999'],
    ['shortNumber', [1e6], '1.00M'],
    ['shortNumber', [1234567], '1.23M'],
    ['shortNumber', [-2.5e6], '-2.50M'],
    ['shortNumber', [-0.4], '0'],
    ['shortNumber', [1e57], '1000.00ag'],
    ['shortNumber', [1e60], '1000000.00ag'],
    ['shortNumber', ['12'], '—'],
    ['shortNumber', [NaN], '—'],
    ['numberText', [0.0004], '4.00e-4'],
    ['numberText', [0], '0'],
    ['numberText', [2.5e6], '2.50M'],
    ['numberText', [null], '—'],
    ['hoursText', [0.01], '< 1 min'],
    ['hoursText', [0.5], '30 min'],
    ['hoursText', [5.5], '5.5 h'],
    ['hoursText', [30], '1.25 d'],
    ['hoursText', [undefined], '—'],
    ['amountText', [3, 'stone'], '3 stones'],
    ['amountText', [0.5, 'time'], '12 h'],
    ['amountText', [2e6, 'coin'], '2.00M'],
    ['defenseAmountText', [1, 'lab-time'], '1 d'],
    ['defenseAmountText', [7, 'keys'], '7 keys'],
    ['defenseAmountText', [7, 'farm-time'], '7'],
    ['durationText', [90061], '1 day 1 hour'],
    ['durationText', [180000], '2 days 2 hours'],
    ['durationText', [3720], '1 hour 2 min'],
    ['durationText', [59], '1 min'],
    ['whenText', [1 / 2000], 'now'],
    ['whenText', [1 / 1440], 'now'],
    ['whenText', [0.5], 'in 12 h'],
  ];
  for (const [name, args, expected] of rows) {
    await t.test(name + ' ' + JSON.stringify(args), () => assert.equal(E[name](...args), expected));
  }
});

test('categories', async (t) => {
  const rows = [
    ['categoryOf', 'time.enhancementX', 'Workshop'],
    ['categoryOf', 'time.primaryModuleGenerator', 'Modules'],
    ['categoryOf', 'stone:time.coinsMastery', 'Card mastery'],
    ['categoryOf', 'time.coinsMastery', 'Labs'],
    ['categoryOf', 'stone.assistSubstatCoreStone', 'Modules'],
    ['categoryOf', 'stone.x', 'Ultimate Weapons'],
    ['categoryOf', 'coin.coinsPerKill', 'Labs'],
    ['defenseCategoryOf', 'keys.damage', 'Vault'],
    ['defenseCategoryOf', 'coin.primaryModuleCannon', 'Modules'],
    ['defenseCategoryOf', 'coin.enhancementDamage', 'Workshop'],
    ['defenseCategoryOf', 'stone.deathWaveDamage', 'Ultimate weapons'],
    ['defenseCategoryOf', 'lab.damage', 'Labs'],
    ['defenseCategoryOf', 'assistBonusArmor', 'Modules'],
    ['defenseCategoryOf', 'enhancementHealth', 'Workshop'],
    ['defenseCategoryOf', 'health', 'Labs'],
  ];
  for (const [name, id, expected] of rows) await t.test(name + ' ' + id, () => assert.equal(E[name](id), expected));
  await t.test('step keys', () => {
    assert.equal(E.stepKey('stone:time.coinsMastery'), 'time.coinsMastery');
    assert.equal(E.stepKey('discount.labsCoinDiscount'), 'discount.labsCoinDiscount');
    assert.equal(E.markKey({ id: 'stone:time.coinsMastery', level: 3 }), 'stone:time.coinsMastery@3');
  });
  await t.test('marks of the planned loadout', () => {
    const prefs = { bought: { a: 1 }, setupBought: { 'w1.c2': { b: 1 } } };
    assert.deepEqual(plain(E.marksOf(prefs, 'game')), { a: 1 });
    assert.deepEqual(plain(E.marksOf(prefs, 'w1.c2')), { b: 1 });
    assert.deepEqual(plain(E.marksOf(prefs, 'w9')), {});
    assert.deepEqual(plain(E.marksOf({ setupBought: { toString: 1 } }, 'toString')), {});
    assert.deepEqual(plain(E.marksOf(null, 'game')), {});
  });
});

test('reasons', async (t) => {
  const slot = (fields) =>
    Object.assign({ key: 'primary:Generator', role: 'primary', category: 'Generator', id: 'time.primaryModuleGenerator', level: 100, max: 100, rarityCap: 100, rarityKnown: true, custom: null }, fields);
  const held = { sheetName: 'Primary Module - Generator', reason: 'already at its cap of 100' };
  const rows = [
    ['a slot at its rarity cap', held, [slot()], 'already at max level'],
    ['unknown rarity', held, [slot({ rarityKnown: false, rarityCap: 100 })], 'rarity not in the export'],
    ['a player max', held, [slot({ rarityCap: 200, custom: 100 })], 'at the max you set, L100'],
    ['shards', held, [slot({ rarityCap: 200 })], 'your shards reach no further than L100'],
    [
      'the planner id names the slot',
      { id: 'time.primaryModuleGenerator', sheetName: 'Primary Generator module', reason: 'already at its cap of 100' },
      [slot({ rarityCap: 200 })],
      'your shards reach no further than L100',
    ],
    [
      'an assist slot by name',
      { sheetName: 'Assist Module - Generator', reason: 'longest cooldown is under 110 seconds' },
      [slot({ role: 'assist', id: 'time.assistModuleGenerator', rarityCap: 200 })],
      'your shards reach no further than L100',
    ],
    ['a slot below its max keeps the reason', held, [slot({ max: 120, rarityCap: 200 })], 'already at its cap of 100'],
    ['cooldown reason on another row', { sheetName: 'Golden Tower Bonus', reason: 'longest cooldown is under 110 seconds' }, [], 'already at max level'],
    ['cooldown reason on UW CD', { sheetName: 'UW CD', reason: 'longest cooldown is under 110 seconds' }, [], 'longest cooldown is under 110 seconds'],
    ['any other reason', { sheetName: 'Coins Mastery', reason: 'unlocks at wave 100 on Tier 16' }, [], 'unlocks at wave 100 on Tier 16'],
  ];
  for (const [name, item, modules, expected] of rows) await t.test(name, () => assert.equal(E.excludedReason(item, modules), expected));
});

test('rows', async (t) => {
  await t.test('eEcon rows: level before, metric before and after, hours, budget and marks', () => {
    const plan = econPlan([
      step(1, 'time.coins', 'Coins', 4, 2, 2, 0.5, 150),
      step(2, 'time.other', 'Other', 1, 3, 5, 0.2, undefined),
      step(3, 'time.coins', 'Coins', 5, 4, 9, 0.1, 160),
    ]);
    const rows = E.planRows(state(), plan, 'time', { 'time.coins@5': 1 });
    assert.deepEqual(
      rows.map((row) => [row.key, row.from, row.before, row.after, row.hours, row.affordable, row.bought]),
      [
        ['time.coins@4', 3, 100, 150, 48, true, false],
        ['time.other@1', null, 150, 150.2, 72, true, false],
        ['time.coins@5', 4, 150.2, 160, 96, false, true],
      ]
    );
    // The share from the values around the step, not gain / before (0.005 here).
    assert.equal(rows[0].pct, 0.5);
    assert.equal(rows[0].perHour, 0.5 / 48);
  });
  await t.test('coin rows: hours from the coins per hour, none without a rate; a missing balance counts as 0', () => {
    const plan = econPlan([step(1, 'coin.coinsPerKill', 'Coins / Kill Bonus', 1, 2000, 2000, 0.1, 110)]);
    assert.equal(E.planRows(state(), plan, 'coin', {})[0].hours, 2);
    const noRate = state({ wallet: { coins: null }, built: { levels: {}, options: {}, provenance: {} } });
    const [row] = E.planRows(noRate, plan, 'coin', {});
    assert.equal(row.hours, null);
    assert.equal(row.perHour, null);
    assert.equal(row.affordable, false);
  });
  await t.test('stone rows: a mastery is an unlock, affordable within the stones', () => {
    const plan = econPlan([step(1, 'stone:time.coinsMastery', 'Coins Mastery', 1, 60, 60, 0.1, 110), step(2, 'stone.x', 'X', 1, 50, 110, 0.1, 120)]);
    const rows = E.planRows(state(), plan, 'stone', {});
    assert.deepEqual(rows.map((row) => [row.unlock, row.affordable, row.category, row.hours]), [[true, true, 'Card mastery', null], [false, false, 'Ultimate Weapons', null]]);
  });
  await t.test('defense rows: eDamage levels by band and key, eHP by level key', () => {
    const damage = state({ defense: { levels: { lab: { damage: 7 } } } });
    assert.equal(E.defenseRows(damage, { steps: [step(1, 'lab.damage', 'Damage', 8, 1, 1, 0.1, 1)], start: 1 }, 'damage', 'lab-time')[0].from, 7);
    const ehp = state({ defense: { levels: { health: 4 } }, wallet: { stones: 10 } });
    const [row] = E.defenseRows(ehp, { steps: [step(1, 'health', 'Health', 5, 3, 3, 0.1, 1)], start: 1 }, 'ehp', 'stone');
    assert.deepEqual([row.from, row.affordable, row.week, row.category], [4, true, true, 'Labs']);
  });
  await t.test('discount rows: level before from the discount levels, the multiplier lab, a week of lab days', () => {
    const s = state();
    s.built.discount.levels = { labsCoinDiscount: 2 };
    const plan = { steps: [step(1, 'discount.labsCoinDiscount', 'Labs Coin Discount', 3, 5, 5, 0.01, 1), step(2, 'discount.workshopUtilityDiscount', 'Workshop Utility Discount', 1, 3, 8, 0.01, 0.99)] };
    const rows = E.discountRows(s, plan, { 'discount.labsCoinDiscount@3': 1 });
    assert.deepEqual(rows.map((row) => [row.key, row.lab, row.from, row.multiplier, row.affordable, row.bought]), [
      ['discount.labsCoinDiscount@3', 'labsCoinDiscount', 2, false, true, true],
      ['discount.workshopUtilityDiscount@1', 'workshopUtilityDiscount', null, true, false, false],
    ]);
  });
});

test('schedule', async (t) => {
  const days = { 'Lab A': 2, 'Lab B': 1, 'Lab C': 3 };
  const kit = { labDurationDaysToReachLevel: (name) => days[name] || 0 };
  const built = (coinsPerHour) => ({ options: { coinsPerHour, labModifiers: {} } });
  const lab = (n, name, level, cost) => step(n, 'time.' + name.replace(' ', ''), name, level, cost, 0, 0.1, 1);
  await t.test('no lab queue: one free slot, lab steps one after another', () => {
    const rows = E.schedule(kit, built(0), { steps: [lab(1, 'Lab A', 1, 2), lab(2, 'Lab B', 1, 1)] }, null, 0, 0);
    assert.deepEqual(rows.map((row) => [row.slot, row.start, row.end]), [[0, 0, 2], [0, 2, 3]]);
  });
  await t.test('a lab researching the planned level is started; its next level starts after its end', () => {
    const labs = { slots: 2, busy: 1, running: [{ name: 'lab a', level: 1, remaining: 86400 }, null] };
    const rows = E.schedule(kit, built(0), { steps: [lab(1, 'Lab A', 1, 2), lab(2, 'Lab A', 2, 2)] }, labs, 0, 0);
    assert.deepEqual([rows[0].running, rows[0].coins, rows[0].start, rows[0].end, rows[0].slot], [true, 0, null, 1, 0]);
    assert.deepEqual([rows[1].running, rows[1].slot, rows[1].start, rows[1].end], [false, 1, 1, 3]);
  });
  await t.test('two lab steps take the slot that frees first', () => {
    const labs = { slots: 2, busy: 2, running: [{ name: 'Lab X', level: 4, remaining: 3 * 86400 }, { name: 'Lab Y', level: 2, remaining: 86400 }] };
    const rows = E.schedule(kit, built(0), { steps: [lab(1, 'Lab B', 1, 1), lab(2, 'Lab A', 1, 2)] }, labs, 0, 0);
    assert.deepEqual(rows.map((row) => [row.slot, row.start, row.end]), [[1, 1, 2], [1, 2, 4]]);
  });
  await t.test('no coins per hour: starts by lab slots alone', () => {
    const rows = E.schedule(kit, built(null), { steps: [step(1, 'time.primaryModuleGenerator', 'Primary Generator module', 101, 5, 5, 0.1, 1), lab(2, 'Lab A', 1, 4)] }, null, 0, 0);
    assert.deepEqual(rows.map((row) => [row.coins, row.start, row.slot]), [[0, 0, null], [0, 0, 0]]);
  });
  await t.test('coins: the farming part of each step, after the coins at export', () => {
    // 1,000 an hour is 23,000 a day; the first step farms 1 day, the lab step farms 2 of its 4 days.
    const rows = E.schedule(kit, built(1000), { steps: [step(1, 'coin.coinsPerKill', 'Coins / Kill Bonus', 1, 1, 1, 0.1, 1), lab(2, 'Lab A', 1, 4)] }, null, 11500, 0);
    assert.deepEqual(rows.map((row) => [row.coins, row.start]), [[23000, 0.5], [46000, 2.5]]);
  });
  await t.test('elapsed days shorten running labs', () => {
    const labs = { slots: 1, busy: 1, running: [{ name: 'Lab X', level: 4, remaining: 2 * 86400 }] };
    assert.equal(E.schedule(kit, built(0), { steps: [lab(1, 'Lab B', 1, 1)] }, labs, 0, 0.5)[0].start, 1.5);
    assert.equal(E.schedule(kit, built(0), { steps: [lab(1, 'Lab B', 1, 1)] }, labs, 0, 3)[0].start, 0);
  });
  await t.test('the view: "started", no coins and no mark button for a running step', () => {
    const s = state({
      engine: { sdk: kit },
      built: built(0),
      labs: { slots: 1, busy: 1, nextFree: 86400, running: [{ name: 'Lab A', level: 1, remaining: 86400 }] },
      meta: {},
      plan: { steps: [lab(1, 'Lab A', 1, 2), lab(2, 'Lab A', 2, 2)], excluded: [], issues: [], schedule: true, stone: { steps: [] } },
    });
    const html = C.renderPathsSchedule(s, sel({ variant: 'schedule' }));
    const firstRow = html.split('<tr')[2];
    assert.match(firstRow, /Lab 1 · researching/);
    assert.match(firstRow, />started</);
    assert.doesNotMatch(firstRow, /paths-mark/);
    assert.equal(count(html, /data-action="paths-bought"/g), 1);
    assert.match(html, /1 \/ 1 busy/);
    assert.match(html, /All 1 labs are busy\.<\/b> Lab steps can start when a slot frees up, the first in about 1 day 0 hours\./);
  });
  await t.test('the view: stones cover the stone plan’s cumulative cost', () => {
    const stone = { steps: [step(1, 'stone:time.coinsMastery', 'Coins Mastery', 1, 60, 60, 0.1, 1), step(2, 'stone.x', 'X', 1, 50, 110, 0.1, 1)] };
    const html = C.renderPathsSchedule(state({ plan: { steps: [], excluded: [], issues: [], schedule: true, stone } }), sel({ variant: 'schedule' }));
    assert.match(html, /With stones now · 1</);
    assert.match(html, /Coins Mastery<\/b> unlock/);
    assert.match(html, /60 stones/);
    assert.match(html, /Nothing left on the time path\./);
  });
});

test('views', async (t) => {
  const econ = (planSteps, fields, extra) => C.renderPathsPlan(state(Object.assign({ plan: econPlan(planSteps, extra) }, fields)), sel());
  await t.test('the page’s selections by default', () => {
    setPageState(modules, { metric: 'econ', variant: 'coin', showAll: true });
    const html = C.renderPathsPlan(state({ plan: econPlan(steps(12, 'coin.coinsPerKill')) }));
    setPageState(modules, { variant: 'time', showAll: false });
    assert.match(html, /class="gp-seg-btn on" aria-pressed="true" data-action="paths-set" data-k="variant" data-v="coin"/);
    assert.match(html, /Time to earn/);
    assert.equal(count(html.split('<tbody>')[1], /<tr/g), 12);
  });
  await t.test('a one-row plan has no chart', () => assert.doesNotMatch(econ(steps(1)), /paths-svg/));
  await t.test('cumulative 0: a chart with scale 1', () => {
    const html = econ([step(1, 'time.coins', 'Coins', 4, 0, 0, 0.1, 110), step(2, 'time.coins', 'Coins', 5, 0, 0, 0.1, 120)]);
    assert.match(html, /paths-svg/);
    assert.deepEqual([...html.matchAll(/<circle[^>]*cx="([^"]+)"/g)].map((m) => m[1]), ['52', '52']);
  });
  await t.test('dot radius 4, 3 past 30 rows, 2 past 60', () => {
    for (const [n, r] of [[30, 4], [31, 3], [60, 3], [61, 2]]) {
      const html = econ(steps(n));
      assert.equal(count(html, new RegExp('<circle[^>]* r="' + r + '"', 'g')), n, n + ' rows');
    }
  });
  await t.test('the time view: a week of days is gold, the first 10 rows, the show-all foot', () => {
    const html = econ(steps(145));
    assert.equal(count(html, /<tr class="paths-row-afford"/g), 7);
    assert.equal(count(html, /<tbody>/g), 1);
    assert.equal(count(html.split('<tbody>')[1], /<tr/g), 10);
    assert.match(html, /10 of 145 steps shown · gold numbers are within a week/);
    assert.match(html, /data-k="all" data-v="1">Show all 145 steps</);
    const all = C.renderPathsPlan(state({ plan: econPlan(steps(145)) }), sel({ all: true }));
    assert.equal(count(all.split('<tbody>')[1], /<tr/g), 145);
    assert.match(all, /Show the first 10</);
    assert.match(html, /7 steps<\/span><\/div><div class="muted">fit in the next 7 days, 7 d in all/);
  });
  await t.test('no coin balance: "The export has no wallet balance." and no gold rows', () => {
    const html = C.renderPathsPlan(state({ wallet: { coins: null, stones: null }, plan: econPlan(steps(3, 'coin.coinsPerKill')) }), sel({ variant: 'coin' }));
    assert.match(html, /The export has no wallet balance\./);
    assert.doesNotMatch(html, /paths-row-afford/);
  });
  await t.test('a coin balance: bought within it, the bar filled to its share', () => {
    const html = C.renderPathsPlan(state({ wallet: { coins: 2 }, plan: econPlan(steps(4, 'coin.coinsPerKill')) }), sel({ variant: 'coin' }));
    assert.match(html, /cost 2 of the 2 coins you have/);
    assert.match(html, /<i style="width:50%">/);
    assert.equal(count(html, /<tr class="paths-row-afford"/g), 2);
  });
  await t.test('category chips when rows span more than one category; an absent category counts as all', () => {
    const mixed = [step(1, 'time.coins', 'Coins', 4, 1, 1, 0.1, 110), step(2, 'time.primaryModuleGenerator', 'Gen', 101, 1, 2, 0.1, 120)];
    const html = C.renderPathsPlan(state({ plan: econPlan(mixed) }), sel({ cat: 'Gone' }));
    assert.match(html, /data-k="cat" data-v="all">All <span class="gp-chip-count">2</);
    assert.match(html, /data-v="Modules">Modules <span class="gp-chip-count">1</);
    const modules = C.renderPathsPlan(state({ plan: econPlan(mixed) }), sel({ cat: 'Modules' }));
    assert.equal(count(modules.split('<tbody>')[1], /<tr/g), 1);
    assert.doesNotMatch(econ(steps(3)), /gp-chip/);
  });
  await t.test('marks: the marked row dimmed, the marks bar and the hero count', () => {
    const s = state({ plan: econPlan(steps(3)), prefs: { bought: { 'time.coins@2': 1 }, steps: 24 } });
    const html = C.renderPathsPlan(s, sel());
    assert.equal(count(html, /paths-row-bought/g), 1);
    assert.match(html, /aria-pressed="true" aria-label="Unmark Coins 2" data-action="paths-bought" data-key="time.coins@2">✓ Bought</);
    assert.match(html, /aria-label="Mark Coins 1 bought"/);
    assert.match(html, /1 step marked bought\./);
    assert.match(html, /1 \/ 3/);
    const other = C.renderPathsPlan(Object.assign(s, { marksKey: 'w2', prefs: { bought: { 'time.coins@2': 1 }, setupBought: { w2: { 'time.coins@3': 1 } } } }), sel());
    assert.match(other, /aria-label="Unmark Coins 3"/);
    assert.doesNotMatch(other, /Unmark Coins 2/);
  });
  await t.test('13 changed upgrades: the banner ends with " · and 1 more"', () => {
    const items = Array.from({ length: 13 }, (_, i) => ({ key: 'time.k' + i, name: 'Lab ' + String(i).padStart(2, '0'), from: i, to: i + 1 }));
    const to = Date.parse(EXPORTED_AT);
    const html = econ(steps(2), { prefs: { bought: {}, lastDiff: { from: to - 3 * 3600000, to, items } } });
    assert.match(html, /<b>Bought since the last export<\/b> \(3 h earlier\): <b>Lab 00<\/b> 0 → 1/);
    assert.match(html, /<b>Lab 11<\/b> 11 → 12 · and 1 more\. The path is re-planned from these levels\./);
    assert.doesNotMatch(html, /Lab 12/);
    const none = econ(steps(2), { prefs: { lastDiff: { from: to - 1800000, to, items: [] } } });
    assert.match(none, /<b>Nothing on these paths changed<\/b> since the export 30 min earlier\./);
    assert.doesNotMatch(econ(steps(2), { prefs: { lastDiff: { from: 0, to: to - 1, items } } }), /Bought since/);
  });
  await t.test('defense reasons all "not bought with …": an empty "Not on this path" panel', () => {
    const plan = { steps: [], excluded: [{ sheetName: 'A', reason: 'not bought with lab time' }, { sheetName: 'B', reason: 'not bought with lab time' }], issues: [], defense: 'damage', variant: 'lab-time', start: 1, final: 1 };
    const html = C.renderPathsPlan(state({ plan, defense: { levels: {}, config: {}, options: {} } }), sel({ metric: 'damage' }));
    assert.match(html, /Not on this path · 0</);
    assert.match(html, /Every upgrade the reference data tracks is on this path\./);
    assert.match(html, /Nothing left to buy on this path\./);
  });
  await t.test('nothing open with an "unlock" reason: the unlock text', () => {
    const html = econ([], {}, { excluded: [{ sheetName: 'Coins Mastery', reason: 'unlocks at wave 100 on Tier 16' }] });
    assert.match(html, /Nothing on this path is open to this account yet\. Not on this path says what unlocks each one\./);
    assert.match(econ([]), /Nothing left to buy on this path\./);
  });
  await t.test('defense: the inputs’ reason by lab name, "needs" as a lock, the percentage gain', () => {
    const plan = {
      steps: [step(1, 'health', 'Health', 5, 1, 1, 0.5, 2)],
      excluded: [{ sheetName: 'Chain Thunder', reason: 'left out' }],
      issues: [],
      defense: 'ehp',
      variant: 'lab-time',
      start: 1,
      final: 2,
    };
    const s = state({ plan, defense: { levels: { health: 4 }, config: {}, options: {}, reasonsByName: { 'Chain Thunder': 'needs Chain Lightning' } } });
    const html = C.renderPathsPlan(s, sel({ metric: 'ehp' }));
    assert.match(html, /<span class="gp-badge">needs Chain Lightning</);
    assert.match(html, /\+100%/);
    assert.match(html, /4 → <b>5<\/b>/);
    assert.match(html, /eHP now → after 1 step · health, after defense and damage reduction/);
    assert.doesNotMatch(html, /paths-mark/);
    const empty = C.renderPathsPlan(Object.assign(s, { plan: Object.assign({}, plan, { steps: [] }) }), sel({ metric: 'ehp' }));
    assert.match(empty, /Nothing on this path is open to this account yet/);
  });
  await t.test('discount: retroactive discounts off say how to see the other five', () => {
    const plan = { steps: [], excluded: [], discount: true, totalCoinsSaved: 0 };
    assert.match(C.renderPathsPlan(state({ plan }), sel({ variant: 'discount' })), /No discount lab is left to buy\. Include discounts on coins already spent to see the other five\./);
    const on = C.renderPathsPlan(state({ plan, prefs: { discountRetro: true } }), sel({ variant: 'discount' }));
    assert.match(on, /No discount lab is left to buy\.</);
    assert.match(on, /type="checkbox" data-action="paths-discount-retro" checked/);
  });
});

test('notes', async (t) => {
  await t.test('overrides: the first three labels, "…" past three', () => {
    const provenance = { a: { source: 'user' }, b: { source: 'save' }, c: { source: 'user' }, d: { source: 'user' }, e: { source: 'user' } };
    const [note] = C.planNotes(state({ built: { provenance, options: {} } }), []);
    assert.match(note, /<b>4 inputs are yours\.<\/b> label:a, label:c, label:d… replace the save or reference data value\./);
    const [one] = C.planNotes(state({ built: { provenance: { a: { source: 'user' } }, options: {} } }), []);
    assert.match(one, /<b>One input is yours\.<\/b> label:a replaces/);
  });
  await t.test('vault: nodes whose input is not overridden', () => {
    const vault = [{ path: 'p1', name: 'Coins / Kill', level: 3 }, { path: 'p2', name: 'Free Attack Upgrade', level: 1 }];
    const notes = C.planNotes(state({ built: { provenance: { p2: { source: 'user' } }, vault, options: {} } }), []);
    const vaultNote = notes.find((note) => note.includes('vault'));
    assert.match(vaultNote, /Your vault node isn’t counted yet\.<\/b> Coins \/ Kill L3: Corvane’s reference data has no checked value per level for game 29/);
    assert.equal(C.planNotes(state({ built: { provenance: {}, vault, options: {} } }), [], { vault: false }).length, 0);
  });
  await t.test('lab slots: all busy with none left; other steps can be bought', () => {
    const s = state({ labs: { slots: 2, busy: 2, nextFree: 60, running: [] } });
    const [note] = C.planNotes(s, [{ category: 'Labs' }, { category: 'Modules' }]);
    assert.match(note, /All 2 labs are busy\.<\/b> Lab steps can start when a slot frees up; one may have finished since the export\. Other steps can be bought now\./);
    assert.equal(C.planNotes(state({ labs: { slots: 2, busy: 1, nextFree: 60 } }), [{ category: 'Labs' }]).length, 0);
    assert.equal(C.planNotes(s, [{ category: 'Modules' }]).length, 0);
  });
  await t.test('plan issues: a text, a message, else its JSON', () => {
    const notes = C.planNotes(state({ plan: { issues: ['plain', { message: 'msg' }, { code: 3 }] } }), []);
    assert.deepEqual(plain(notes.map((note) => text(note))), ['plain', 'msg', '{"code":3}']);
  });
  await t.test('eRegen without Wall Regen; eDamage keys view', () => {
    const regen = C.defenseNotes(state({ defense: { levels: { wallRegen: 0 }, config: {} } }), 'regen', 'lab-time').map(text);
    assert.ok(regen.includes('eRegen counts the wall’s regeneration, so it stays at 0 until the Wall Regen lab has a level.'));
    const damage = C.damageNotes(state({ defense: { vault: [{ name: 'Damage', level: 2 }], config: { dissonance: { attack: 3 } }, options: {} } }), 'keys').map(text);
    assert.ok(damage.includes('Your vault has Damage L2. Its bonus is not counted yet.'));
    assert.ok(damage.includes('Includes the Dissonance attack boost for your tier’s best wave.'));
    assert.ok(damage.some((note) => note.startsWith('Keys buy vault attack nodes')));
  });
});

test('attribution', async (t) => {
  await t.test('before the kit loads: the built-in text, no link', () => {
    const html = C.renderPathsAttribution(null);
    assert.match(html, /Corvane’s own planner over its reference data/);
    assert.doesNotMatch(html, /button/);
  });
  await t.test('the stand-in kit: its text and no link, since it gives no address', () => {
    const html = C.renderPathsAttribution(sdk);
    assert.ok(html.includes(sdk.EFFECTIVE_PATHS_ATTRIBUTION_WITH_SUPPORT));
    assert.doesNotMatch(html, /button/);
  });
  await t.test('a link for each address the kit gives, never another scheme', () => {
    const kit = { SDK_NAME: 'Kit', SDK_COMMIT: '0123456789', SDK_PROJECT_URL: 'https://example.test/kit', SDK_LICENSE_URL: 'javascript:alert(1)', EFFECTIVE_PATHS_SOURCE: { spreadsheetUrl: 'https://example.test/"x' } };
    const html = C.renderPathsAttribution(kit);
    assert.match(html, /data-action="open-url" data-url="https:\/\/example.test\/kit">Kit 0123456</);
    assert.doesNotMatch(html, /javascript|MIT license/);
    assert.match(html, /data-url="https:\/\/example.test\/&quot;x">Formula reference</);
  });
});

test('safe forms: names from the save are escaped everywhere', () => {
  const hostile = HOSTILE_NAMES[0];
  const planSteps = [step(1, 'time.coins', hostile, 1, 1, 1, 0.1, 110), step(2, 'time.x', HOSTILE_NAMES[1], 1, 1, 2, 0.1, 120)];
  const to = Date.parse(EXPORTED_AT);
  const s = state({
    plan: econPlan(planSteps, { excluded: [{ sheetName: hostile, reason: hostile }], issues: [hostile] }),
    prefs: { bought: {}, lastDiff: { from: to - 1, to, items: [{ name: hostile, from: '<i>', to: 2 }] } },
    built: { levels: {}, options: { coinsPerHour: 1 }, provenance: { [hostile]: { source: 'user' } }, vault: [{ path: 'v', name: hostile, level: '<b>' }] },
  });
  app.spy('inputLabel', (path) => path);
  const html = C.renderPathsPlan(s, sel()) + C.renderPathsSchedule(Object.assign({}, s, { plan: Object.assign({ schedule: true, stone: { steps: planSteps } }, s.plan) }), sel());
  app.spy('inputLabel', (path) => 'label:' + path);
  assert.doesNotMatch(html, /<img|<i>|"><b>bold/);
  assert.match(html, /&lt;img src=x onerror=alert\(1\)&gt;/);
});

// The whole road over the full fixture export: the stand-in kit's plans drawn in every view.
function fullState() {
  const json = makeExport('full');
  const root = sdk.decodeInflatedSave(new TextEncoder().encode(JSON.stringify(json)));
  const built = Inputs.build(sdk, root, {});
  const queue = sdk.readLabsFromSaveRoot(root).activeQueue;
  const running = queue.map((slot) => (slot.research ? { name: slot.research.displayName, level: slot.research.level + 1, remaining: slot.research.remainingSeconds } : null));
  return {
    status: 'ready',
    root,
    built,
    base: built,
    modules: Inputs.moduleLimits(sdk, root, {}),
    wallet: { coins: json.Coins, stones: json.Stones, keys: json.Keys },
    labs: { slots: queue.length, busy: running.filter(Boolean).length, nextFree: null, running },
    prefs: { bought: {}, setupBought: {}, steps: 24, overrides: {} },
    marksKey: 'game',
    meta: { exported_at: EXPORTED_AT },
    engine: { sdk },
  };
}

test('the full export in every view', async (t) => {
  const base = fullState();
  const econOptions = (variant) => Object.assign({}, base.built.options, { config: base.built.config, levels: base.built.levels, variant, steps: 24 });
  const cases = [
    ['time', { metric: 'econ', variant: 'time' }, () => sdk.planEffectiveEconomyPath(econOptions('time'))],
    ['coin', { metric: 'econ', variant: 'coin' }, () => sdk.planEffectiveEconomyPath(econOptions('coin'))],
    ['stone', { metric: 'econ', variant: 'stone' }, () => sdk.planEffectiveEconomyPath(econOptions('stone'))],
    [
      'schedule',
      { metric: 'econ', variant: 'schedule' },
      () => Object.assign(sdk.planEffectiveEconomyPath(econOptions('time')), { schedule: true, stone: sdk.planEffectiveEconomyPath(econOptions('stone')) }),
    ],
    [
      'discount',
      { metric: 'econ', variant: 'discount' },
      () =>
        Object.assign(
          sdk.planEffectiveEconomyDiscountPath({
            totals: base.built.discount.totals,
            levels: base.built.discount.levels,
            excludeKeys: base.built.discount.excludeKeys,
            steps: 24,
            labModifiers: base.built.options.labModifiers,
            hideRetroactiveDiscountLabs: true,
          }),
          { issues: [], discount: true }
        ),
    ],
  ];
  for (const view of ['lab-time', 'lab-coins', 'farm-time', 'stone', 'coin', 'keys']) {
    cases.push([
      'damage ' + view,
      { metric: 'damage', dvariant: view },
      (s) => {
        s.defense = Inputs.buildDamage(sdk, s.root, {}, s.built);
        const plan = sdk.planEffectiveDamagePath(Object.assign({}, s.defense.options, { config: s.defense.config, levels: s.defense.levels, variant: view, steps: 24 }));
        return Object.assign(plan, { defense: 'damage', variant: view, start: plan.startingEffectiveDamage, final: plan.finalEffectiveDamage });
      },
    ]);
  }
  cases.push([
    'ehp stone',
    { metric: 'ehp', dvariant: 'stone' },
    (s) => {
      s.defense = Inputs.buildDefense(sdk, s.root, {}, s.built);
      const plan = sdk.planEffectiveHealthPath(Object.assign({}, s.defense.options, { config: s.defense.config, levels: s.defense.levels, variant: 'stone', steps: 24 }));
      return Object.assign(plan, { defense: 'ehp', variant: 'stone', start: plan.startingEffectiveHealth, final: plan.finalEffectiveHealth });
    },
  ]);
  for (const [name, selection, plan] of cases) {
    await t.test(name, () => {
      const s = Object.assign({}, base);
      s.plan = plan(s);
      const html = C.renderPathsPlan(s, sel(selection)) + C.renderPathsAttribution(sdk);
      assert.doesNotMatch(html, /undefined|NaN|\[object/);
      assert.doesNotMatch(text(html), /Effective Paths|TheTowerSDK|sheet/i);
      if (s.plan.steps.length) assert.ok(count(html, /<tr/g) >= Math.min(10, s.plan.steps.length) + 1, 'rows drawn');
      if (['time', 'coin', 'stone'].includes(name)) assert.equal(count(html, /<circle/g), s.plan.steps.length);
      assert.match(html, new RegExp(s.plan.steps.length + ' steps?<'));
    });
  }
});

// The farming view over the shipped planner: costs are coins (a lab level costs at least one), and the hero
// turns their total into farming time at the inputs' coins per hour.
test('the eDamage farming view over the full export shows coins and the farming they take', () => {
  const s = fullState();
  s.defense = Inputs.buildDamage(sdk, s.root, {}, s.built);
  const plan = sdk.planEffectiveDamagePath(Object.assign({}, s.defense.options, { config: s.defense.config, levels: s.defense.levels, variant: 'farm-time', steps: 24 }));
  s.plan = Object.assign(plan, { defense: 'damage', variant: 'farm-time', start: plan.startingEffectiveDamage, final: plan.finalEffectiveDamage });
  assert.ok(plan.steps.length > 0);
  for (const step of plan.steps) assert.ok(step.cost >= 1, step.id + ' costs ' + step.cost);
  const html = C.renderPathsPlan(s, sel({ metric: 'damage', dvariant: 'farm-time' }));
  const total = plan.steps.at(-1).cumulativeCost;
  const rate = s.defense.options.coinsPerHour;
  const hours = E.hoursText((total / (rate * 23)) * 24).replace('<', '&lt;');
  assert.match(text(html), new RegExp('Total cost' + E.shortNumber(total).replace(/[.]/g, '\\.') + 'coins for the next 24 steps · about ' + hours + ' of farming'));
});

// The Builds tab of the profile view (the modules of /profile-view.js): its seven sub-views drawn from models of the
// test exports, and hand-made sections where a case needs one value. Dates under TZ=UTC.
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadProfileScripts, buildModel } = require('./support/profile_model.js');
const { withGlobals } = require('./support/page_modules.js');
const { makeExport } = require('./support/export_fixture.js');

const profileScripts = await loadProfileScripts();
const { GameProfileData, GameProfileView } = profileScripts;
const f = GameProfileData.format;
const NOW = Date.parse('2025-05-21T00:00:00Z');
const VIEWS = ['workshop', 'labs', 'guardian', 'bots', 'perks', 'milestones', 'presets'];
const SECTION_NAMES = ['Workshop', 'Labs', 'Guardian', 'Bots', 'Perks and vault', 'Milestones', 'Presets'];

const buildFrom = (json) => buildModel(profileScripts, json, NOW);
const fullModel = buildFrom(makeExport('full'));
const errors = [];
const env = { now: new Date(NOW), format: f, onError: (error) => errors.push(error) };
const draw = (model, state) => GameProfileView.render(model, Object.assign({ tab: 'builds' }, state), env);
const withSection = (section) => Object.assign({}, fullModel, section);
const count = (html, pattern) => (html.match(pattern) || []).length;
const textOf = (html) => html.replace(/<[^>]*>/g, '');

test('workshop: presets, the live stand-in and the enhancement table', async (t) => {
  await t.test('all presets empty: the live levels, every option disabled and the live banner', () => {
    const ws = fullModel.workshop;
    const presets = ws.presets.map((p) => Object.assign({}, p, { empty: true, source: null }));
    const live = Object.assign({}, ws.live, { source: 'live' });
    const html = draw(withSection({ workshop: Object.assign({}, ws, { presets, live }) }), { buildView: 'workshop', wsPreset: 1 });
    const control = /aria-label="Workshop presets">([\s\S]*?)<\/div>/.exec(html)[1];
    assert.equal(count(control, /<button/g), presets.length);
    assert.equal(count(control, / disabled>/g), presets.length);
    assert.equal(count(control, /title="Empty preset"/g), presets.length);
    assert.doesNotMatch(control, /data-action/);
    assert.match(html, new RegExp('<b>' + presets[1].name + ' has no saved levels in the export\\.</b> You’re seeing your live workshop levels instead\\.'));
    assert.match(html, new RegExp('gp-panel-title">Upgrades · ' + live.name + '<'));
  });
  await t.test('a saved preset: no banner, three category cards, a column per filled preset', () => {
    const html = draw(fullModel, {});
    assert.doesNotMatch(html, /has no saved levels/);
    assert.equal(count(html, /class="gp-ws-cat[ "]/g), 3);
    const filled = fullModel.workshop.presets.filter((p) => !p.empty);
    const head = /<table class="gp-table gp-ws-enh"><thead><tr>([\s\S]*?)<\/tr>/.exec(html)[1];
    assert.equal(count(head, /<th/g), 1 + filled.length);
    assert.match(head, /<th class="gp-col-on">Economy<\/th>/);
    assert.match(html, /data-action="gp-toggle" data-k="wsHideMaxed" aria-pressed="true"/);
  });
});

test('labs: times, lab time in years, the list and its filters', async (t) => {
  const lab = { index: 0, name: 'Game Speed', known: true, category: 'Main', level: 1, maxLevel: 10, atMax: false, running: false, nextDuration: 7200, nextCost: 500 };
  const labs = (extra) =>
    withSection({
      labs: Object.assign(
        {
          labs: [lab],
          running: [
            { slot: 0, index: 1, name: 'Coins', from: 3, to: 4, percent: 0.5, remainingSeconds: 900, speed: 2 },
            { slot: 1, index: 2, name: 'Cash', from: 1, to: 2, percent: 0.1, remainingSeconds: 600, speed: 2 },
          ],
          sameSpeed: 2,
          slots: 2,
          slotsMax: 5,
          categories: [{ name: 'Main', total: 1, maxed: 0, levels: 1, maxLevels: 10 }],
          totalLabTime: 0,
          historyDays: [],
          now: new Date(NOW),
        },
        extra,
      ),
    });
  await t.test('7200 s at ×2 reads "1h 00m at ×2"; the shortest time left leads', () => {
    const html = draw(labs(), { buildView: 'labs' });
    assert.match(html, /<th>Next level at ×2 · cost<\/th>/);
    assert.match(html, /<td>1h 00m at ×2 · 500<\/td>/);
    assert.match(html, /next lab frees up in <b>10m 00s<\/b>/);
    assert.match(html, /all running at ×2/);
  });
  await t.test('total lab time: 400 days in years, 364 days as a duration', () => {
    const cases = [
      [400 * 86400, '1.1 years'],
      [364 * 86400, '364d 0h 0m'],
      [365 * 86400, '1.0 years'],
    ];
    for (const [seconds, shown] of cases) {
      const html = draw(labs({ totalLabTime: seconds }), { buildView: 'labs' });
      assert.match(html, new RegExp('Total lab time</div><div class="gp-tile-value">' + shown + '<'), shown);
    }
  });
  await t.test('filter counts keep to the category and ignore the search; the category chip clears', () => {
    const html = draw(fullModel, { buildView: 'labs', labCat: 'Main', labQ: 'zzz' });
    const main = fullModel.labs.labs.filter((l) => l.category === 'Main');
    assert.match(html, new RegExp('data-k="labFilter" data-v="all" data-k2="labPage" data-v2="0">All <span class="gp-chip-count">' + main.length + '<'));
    assert.match(html, /No research matches “zzz”\./);
    assert.match(html, /aria-label="Clear category Main" data-action="gp-set" data-k="labCat" data-v="" data-k2="labPage" data-v2="0">Main ×</);
    assert.match(html, /class="gp-lab-cat on" aria-pressed="true" data-action="gp-set" data-k="labCat" data-v="" data-k2="labPage" data-v2="0"/);
    const all = draw(fullModel, { buildView: 'labs' });
    assert.equal(count(all, /class="gp-lab-row"/g), Math.min(10, fullModel.labs.labs.length));
    assert.match(all, /<th>Next level \(base time · cost\)<\/th>/);
  });
});

test('the research calendar', async (t) => {
  const now = new Date(NOW); // a Wednesday
  const html = GameProfileView.heatmap(
    [
      { day: '2025-05-20', count: 10 },
      { day: '2025-05-19', count: 3 },
    ],
    now,
  );
  await t.test('with a busiest day of 10, a day of 3 is level 2 and the day of 10 level 4', () => {
    assert.match(html, /<i class="gp-heat-2" title="May 19: 3 levels"><\/i>/);
    assert.match(html, /<i class="gp-heat-4" title="May 20: 10 levels"><\/i>/);
    assert.match(html, /<i class="gp-heat-0" title="May 18: 0 levels"><\/i>/);
  });
  await t.test('it starts on a Sunday and covers 52 weeks plus the current one', () => {
    const cells = html.match(/<i class="gp-heat-\d" title="[^"]*">/g);
    assert.equal(cells.length, 7 * 52 + now.getDay() + 1);
    assert.equal(count(html, /class="gp-heat-week"/g), 53);
    assert.match(cells[0], /title="May 19: /); // 2024-05-19, a Sunday
    assert.match(cells[cells.length - 1], /title="May 21: /);
  });
  await t.test('month labels sit only over a week holding one of the month’s first seven days', () => {
    const labels = /<div class="gp-heat-months">(.*?)<\/div>/.exec(html)[1].match(/<span>[^<]*<\/span>/g).map((s) => s.slice(6, -7));
    const weeks = html.match(/<div class="gp-heat-week">.*?<\/div>/g);
    assert.equal(labels.length, weeks.length);
    const named = labels.map((label, week) => [label, week]).filter(([label]) => label);
    assert.deepEqual(named.map(([label]) => label), ['Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec', 'Jan', 'Feb', 'Mar', 'Apr', 'May']);
    for (const [label, week] of named) assert.match(weeks[week], new RegExp('title="' + label + ' [1-7]: '), label);
  });
});

test('guardian: chips, slots and stats without a table', async (t) => {
  await t.test('a stat without a maximum reads "value unknown" and cannot be selected', () => {
    const chip = { index: 4, name: 'Mystery chip', type: 'Mystery', unlocked: true, known: false, spent: 0, stats: [{ key: 'stat1', name: 'Stat 1', level: 3 }] };
    const guardian = Object.assign({}, fullModel.guardian, { chips: [chip], presets: [], equipped: [] });
    const html = draw(withSection({ guardian }), { buildView: 'guardian', guardSel: '4:stat1' });
    assert.match(html, /<div class="gp-stat gp-stat-nomax"><span class="gp-stat-name">Stat 1<\/span><span class="gp-stat-foot">Lv 3<\/span><span class="gp-stat-note">value unknown<\/span><\/div>/);
    assert.doesNotMatch(html, /data-k="guardSel"/);
    assert.doesNotMatch(html, /gp-strip/);
    assert.match(html, /No upgrade table for this chip in Corvane’s reference data yet, so only levels are shown\./);
  });
  await t.test('a selected stat opens its next level in bits', () => {
    const html = draw(fullModel, { buildView: 'guardian', guardSel: '0:percentage' });
    assert.equal(count(html, /class="gp-chip-card"/g), fullModel.guardian.chips.length);
    assert.match(html, /class="gp-stat on" aria-pressed="true" data-action="gp-set" data-k="guardSel" data-v="0:percentage"/);
    assert.match(html, /gp-strip-title">Attack chip · Damage</);
    assert.match(html, /Cost<\/span><span class="gp-strip-val">80 bits</);
    assert.match(html, /To max<\/span><span class="gp-strip-val">≈ 980 bits</);
    assert.equal(count(html, /class="gp-guard-slot"/g), fullModel.guardian.presets[0].slots.length);
  });
});

test('bots: the range radar and the next level in medals', () => {
  const bot = (index, name, range) => ({ index, name, unlocked: true, active: true, stats: [{ name: 'Range', value: range, level: 1, maxLevel: 10 }], statCount: 1, maxed: 0 });
  const bots = { bots: [bot(0, 'Flame Bot', '45m'), bot(1, 'Thunder Bot', 150), bot(2, 'Golden Bot', 'far')], presets: [], synchronicity: { unlocked: false }, unlocked: 3, total: 3 };
  const html = draw(withSection({ bots }), { buildView: 'bots', botSel: '0:0' });
  const circles = html.match(/<circle class="gp-radar-bot"[^>]*>/g);
  assert.deepEqual(
    circles.map((c) => /r="([\d.]+)"/.exec(c)[1]),
    ['120', '54'],
  );
  assert.match(circles[0], /fill="#5cb8ff" fill-opacity="0\.07" stroke="#5cb8ff" stroke-width="2" stroke-opacity="0\.85"/);
  assert.match(html, /Golden Bot<\/span><span class="gp-hint">range far</);
  assert.match(html, /gp-strip-title">Flame Bot · Range</);
  const full = draw(fullModel, { buildView: 'bots' });
  const active = fullModel.bots.presets.find((p) => p.current).active;
  assert.equal(count(full, /class="gp-radar-bot"/g), active.length);
  assert.match(full, /Thunder Bot \+ locked · unlocks for 500 stones/);
});

test('milestones: the banner, locked squares and the filter', async (t) => {
  const lane = (claimed, ready, locked) => [{ wave: 25, rewards: ['20 stones'], claimed, reached: true, ready, locked }];
  const tier = { tier: 4, best: 100, track: 1, premiumOwned: false, free: lane(false, true, false), premium: lane(true, false, true), freeClaimed: 0, premiumClaimed: 1, reached: 1, ready: 1 };
  const milestones = {
    tiers: [tier],
    tracks: [{ index: 1, owned: false, from: 4, to: 6, claimed: 1, total: 69 }],
    readyFree: 1,
    readyPremium: 0,
    freeClaimed: 0,
    freeTotal: 1,
    premiumClaimed: 1,
    tracksOwned: 0,
    tracksTotal: 1,
    reached: 1,
  };
  const html = draw(withSection({ milestones }), { buildView: 'milestones' });
  await t.test('ready rewards: the count and the gold mark, and no promise of a claim automation', () => {
    assert.match(html, /<b>1 milestone reward is waiting in the game<\/b> They’re marked in gold below\.<\/p>/);
    assert.doesNotMatch(html, /Claims automation/);
    assert.doesNotMatch(html, /gp-route|Open Claims/);
  });
  await t.test('a premium reward claimed on a track not owned is drawn locked and says "Claimed"', () => {
    const premium = /PREMIUM<\/span>([\s\S]*?)<\/div>/.exec(html)[1];
    assert.match(premium, /<span class="gp-tip gp-ms gp-ms-locked" tabindex="0"><span class="gp-tipbox" role="tooltip">Wave 25\n20 stones\nClaimed<\/span>/);
    assert.match(html, /premium locked/);
    assert.match(html, /not unlocked · 69 premium rewards/);
  });
  await t.test('the filter keeps tiers with unclaimed rewards', () => {
    const done = Object.assign({}, tier, { free: lane(true, false, false), freeClaimed: 1, ready: 0 });
    const model = withSection({ milestones: Object.assign({}, milestones, { tiers: [done], readyFree: 0 }) });
    assert.match(draw(model, { buildView: 'milestones', msFilter: 'open' }), /No tiers match this filter\./);
    assert.match(draw(model, { buildView: 'milestones', msFilter: 'ready' }), /No tiers match this filter\./);
    assert.doesNotMatch(draw(model, { buildView: 'milestones' }), /milestone rewards? (is|are) waiting/);
    const full = draw(fullModel, { buildView: 'milestones' });
    assert.equal(count(full, /class="gp-milestone"/g), fullModel.milestones.tiers.length);
  });
});

test('presets: automatic slots, rows and what is inside', () => {
  const part = (name) => ({ index: 0, name, empty: false });
  const global = [
    { index: 0, name: 'Farm day', current: true, parts: { workshop: part('Eco') }, indexes: { workshop: 0 } },
    { index: 1, name: 'Tour push', current: false, parts: {}, indexes: {} },
  ];
  const auto = [
    { label: 'Tier runs', index: 1, set: true },
    { label: 'Tournaments', index: 1, set: true },
    { label: 'Battle conditions', index: -1, set: false },
  ];
  const html = draw(withSection({ presets: { global, auto } }), { buildView: 'presets' });
  assert.match(html, /gp-ptone-tour">Tour push<\/span><span class="gp-hint">Tier runs · Tournaments<\/span>/);
  assert.match(html, /Battle conditions<\/span><span class="gp-hint">not set/);
  assert.match(html, /gp-panel-title">Inside Farm day<\/h3><div class="gp-panel-sub">equipped now</);
  assert.match(html, /No card preset\./);
  assert.match(html, /data-k="buildView" data-v="workshop" data-k2="wsPreset" data-v2="0">Workshop →/);
  const full = draw(fullModel, { buildView: 'presets' });
  assert.equal(count(full, /class="gp-preset-row/g), fullModel.presets.global.length);
  assert.match(full, /data-k="collView" data-v="cards" data-k2="cardPreset" data-v2="0">Cards →/);
});

test('the minimal export: nothing unlocked yet', () => {
  const minimal = buildFrom(makeExport('minimal'));
  assert.match(draw(minimal, { buildView: 'guardian' }), /The Guardian isn’t unlocked on this account yet\./);
  const perks = draw(minimal, { buildView: 'perks' });
  assert.match(perks, /Auto pick<\/div><div class="gp-tile-value">Locked<\/div><div class="gp-tile-sub">needs the Auto Pick Perks lab</);
  assert.match(perks, /The vault isn’t unlocked on this account yet\./);
  assert.match(draw(minimal, { buildView: 'labs' }), /No research running in this snapshot\./);
});

test('the unknowns export shows its unknown lab and bot by number', () => {
  const unknowns = buildFrom(makeExport('unknowns'));
  assert.match(draw(unknowns, { buildView: 'labs', labQ: '#400' }), /<td>Lab #400 <span class="gp-tag">unknown<\/span><\/td><td>Other<\/td><td>3 <span class="gp-hint">max unknown<\/span>/);
  assert.match(draw(unknowns, { buildView: 'bots' }), /gp-chip-name">Bot #4</);
});

test('every sub-view over the hostile model, with no sections, and without the kit', async (t) => {
  await t.test('hostile names stay text', () => {
    const hostile = buildFrom(makeExport('hostile'));
    for (const view of VIEWS) {
      const html = draw(hostile, { buildView: view });
      assert.doesNotMatch(html, /<img|<b>bold|couldn’t be read/, view);
      for (const value of html.match(/="[^"]*"/g)) assert.doesNotMatch(value.slice(2, -1), /[<>]/, view + ' ' + value);
      assert.doesNotMatch(textOf(html), /"/, view);
    }
  });
  await t.test('all sections null: each sub-view shows its missing-section panel and no renderer throws', () => {
    const empty = {};
    for (const key of ['workshop', 'labs', 'guardian', 'bots', 'perks', 'vault', 'milestones', 'presets']) empty[key] = null;
    VIEWS.forEach((view, index) => {
      const html = draw(empty, { buildView: view });
      assert.match(html, new RegExp(SECTION_NAMES[index] + ' couldn’t be read from this export\\.'), view);
      assert.match(GameProfileView.SECTIONS[view](empty, {}, env), /couldn’t be read/, view);
    });
    assert.deepEqual(errors, []);
  });
  await t.test('no text names the outside kit, with or without it loaded', () => {
    const bare = { TowerSDK: undefined };
    const view = { render: (...args) => withGlobals(bare, () => profileScripts.GameProfileView.render(...args)) };
    for (const v of VIEWS) {
      for (const html of [draw(fullModel, { buildView: v }), view.render(fullModel, { tab: 'builds', buildView: v }, env)]) {
        assert.doesNotMatch(html, /TheTowerSDK|the SDK/, v);
        assert.doesNotMatch(html, /reference data \./, v);
      }
    }
  });
});

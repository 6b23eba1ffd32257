// The profile view, the modules of /profile-view.js: its formats, colour rules and building blocks on small inputs,
// the tab bar and entry point, and the Overview drawn from models of the test exports. Dates under TZ=UTC.
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const test = require('node:test');
const assert = require('node:assert/strict');
const { importPageModule, withGlobals } = require('./support/page_modules.js');
const { loadPageScript } = require('./support/load_app.js');
const { makeExport } = require('./support/export_fixture.js');

const sdk = (await importPageModule('towersdk')).TowerSDK;
const GameProfileData = (await importPageModule('profile-data')).GameProfileData;
// The globals the page holds when the view is drawn.
Object.assign(globalThis, { TowerSDK: sdk, GameProfileData });
const { GameProfileView, blocks } = await importPageModule('profile-view');
const f = GameProfileData.format;
const NOW = Date.parse('2025-05-21T00:00:00Z');
const plain = (value) => JSON.parse(JSON.stringify(value));
const env = (extra) => Object.assign({ now: new Date(NOW), format: f, device: 'SIM123', sha256: 'ab'.repeat(32), onError: () => {} }, extra);

function buildFrom(json) {
  const text = JSON.stringify(json);
  const root = sdk.decodeInflatedSave(new TextEncoder().encode(text));
  return GameProfileData.build(sdk, root, JSON.parse(text), { exportedAt: json.ExportedAt || null, now: NOW });
}
const fullModel = buildFrom(makeExport('full'));

test('esc replaces the five markup characters and gives an empty text for absent values', () => {
  assert.equal(GameProfileView.esc('& < > " \''), '&amp; &lt; &gt; &quot; &#39;');
  assert.equal(GameProfileView.esc(null), '');
  assert.equal(GameProfileView.esc(undefined), '');
  assert.equal(GameProfileView.esc(0), '0');
});

test('number and text formats', () => {
  const cases = [
    ['ratioText', [undefined], 'new'],
    ['ratioText', [Infinity], 'new'],
    ['ratioText', [2], '×2.0'],
    ['ratioText', [12.4], '×12'],
    ['ratioText', [1.25], '+25%'],
    ['ratioText', [1], '+0%'],
    ['ratioText', [0.8], '\u221220%'],
    ['plural', [1, 'run'], '1 run'],
    ['plural', [3, 'run'], '3 runs'],
    ['plural', [2, 'first place'], '2 first places'],
    ['plural', [2, 'mastery maxed', 'masteries maxed'], '2 masteries maxed'],
    ['plural', [NaN, 'run'], '0 runs'],
    ['share', [0.03], '3.0%'],
    ['share', [0.125], '12.5%'],
    ['pct', [5, 0], 0],
    ['pct', [15, 10], 100],
    ['pct', [-1, 10], 0],
    ['pctText', [49.6], '50%'],
    ['titleWords', ['boss of the wave'], 'Boss Of The Wave'],
    ['mostCommon', [[3, 4, 4, 3]], 3],
    ['mostCommon', [[3, 4, 4]], 4],
  ];
  for (const [name, args, expected] of cases) assert.deepEqual(plain(blocks[name](...args)), expected, name + ' ' + JSON.stringify(args));
});

test('difference to the average', () => {
  const cases = [
    [5, 0, null],
    [5, undefined, null],
    [NaN, 5, null],
    [100.4, 100, { text: '= avg', dir: 'eq' }],
    [120, 100, { text: '+20% vs avg', dir: 'up' }],
    [50, 100, { text: '\u221250% vs avg', dir: 'down' }],
  ];
  for (const [value, ref, expected] of cases) assert.deepEqual(plain(blocks.avgDiff(value, ref)), expected, value + ' vs ' + ref);
});

test('colour rules', () => {
  const rarity = [
    ['Rare +', 'var(--r-rare)', 'R'],
    ['Ancestral 3', 'var(--r-ancestral)', 'A'],
    ['MYTHIC', 'var(--r-mythic)', 'M'],
    ['Shiny', 'var(--r-common)', 'S'],
    [undefined, 'var(--r-common)', 'C'],
  ];
  for (const [text, color, letter] of rarity) {
    assert.equal(blocks.rarityColor(text), color, String(text));
    assert.equal(blocks.rarityLetter(text), letter, String(text));
  }
  const leagues = [
    ['Gold', 'var(--l-gold)'],
    ['legend', 'var(--l-legend)'],
    ['Mythic', 'var(--text-dim)'],
    ['"><x', 'var(--text-dim)'],
  ];
  for (const [name, color] of leagues) assert.equal(blocks.leagueColor(name), color, name);
  const families = [
    ['Orb Speed', 'utility'],
    ['Land Mine Damage', 'defense'],
    ['Coins', 'economy'],
    ['Ultimate Damage', 'ultimate'],
    ['Free Attack Upgrade', 'utility'],
    ['Critical Factor', 'attack'],
    ['Wave Skip Chance', 'utility'],
    ['', null],
    ['   ', null],
  ];
  for (const [bonus, family] of families) assert.equal(GameProfileView.relicFamily(bonus), family, bonus);
  assert.equal(blocks.familyColor('economy'), 'var(--max)');
  assert.equal(blocks.familyColor(null), 'var(--muted-deco)');
  assert.equal(blocks.familyColor('constructor'), 'var(--muted-deco)');
  assert.equal(blocks.perkPoolColor('trade_off'), 'var(--r-legendary)');
  assert.equal(blocks.perkPoolColor('__proto__'), 'var(--muted)');
  assert.equal(GameProfileView.presetInitial('  farm'), 'F');
  assert.equal(GameProfileView.presetInitial(' '), '?');
});

test('pager', () => {
  const paged = blocks.pager(25, 5, 12, 'runPage');
  assert.deepEqual(plain([paged.start, paged.end, paged.page]), [24, 25, 2]);
  assert.match(paged.html, /25–25 of 25 · page 3 of 3/);
  assert.match(paged.html, /<button[^>]*disabled[^>]*>Next<\/button>/);
  assert.match(paged.html, /data-k="runPage" data-v="1"[^>]*>Previous/);
  const first = blocks.pager(25, -2, 12, 'runPage');
  assert.match(first.html, /1–12 of 25 · page 1 of 3/);
  assert.match(first.html, /<button[^>]*disabled[^>]*>Previous<\/button>/);
  const single = blocks.pager(12, 3, 12, 'runPage');
  assert.deepEqual(plain([single.start, single.end, single.html]), [0, 12, '']);
  assert.equal(blocks.pager(0, 0, 0, 'k').html, '');
});

test('gauge, bars and stacks', () => {
  const stroke = (size) => /stroke-width="(\d+)"/.exec(blocks.gauge(50, { size }))[1];
  assert.deepEqual([60, 44, 43].map(stroke), ['6', '5', '4']);
  assert.doesNotMatch(blocks.gauge(0, { size: 60 }), /gp-ring-arc/);
  assert.match(blocks.gauge(25, { size: 60 }), /stroke-dasharray="42\.41 169\.65"/);
  assert.match(blocks.gauge(100), /gp-ring-max[\s\S]*>MAX</);
  assert.doesNotMatch(blocks.gauge(100, { tone: 'neon' }), /gp-ring-max/);
  assert.match(blocks.gauge(10, { tone: 'max' }), /gp-ring-max/);
  assert.match(blocks.bar(150, 'max'), /gp-bar gp-bar-max"><i style="width:100\.0%"/);
  assert.match(blocks.bar(12.34, 'x"y'), /class="gp-bar"><i style="width:12\.3%"/);
  assert.match(blocks.levelBar(10, 10), /gp-bar-max/);
  assert.match(blocks.stack([{ name: 'a', value: 0 }, { name: 'b', value: -1 }], {}, f), /gp-empty">Nothing recorded\.</);
  const stacked = blocks.stack([{ name: 'a', value: 1 }, { name: 'b', value: 3, color: 'red;x:url(y)' }], {}, f);
  assert.match(stacked, /width:25\.00%;background:#f2c14e/);
  assert.match(stacked, /width:75\.00%;background:redxurl\(y\)/);
});

test('bar chart and date axis', () => {
  const chart = blocks.barChart([{ value: 0 }, { value: 100, k: 'tab', v: 'battle', label: 'big' }], { fmt: String });
  assert.match(chart, /gp-col gp-tip" tabindex="0" style="height:2\.0%"/);
  assert.match(chart, /style="height:100\.0%" data-action="gp-set" data-k="tab" data-v="battle" aria-label="big"/);
  assert.match(blocks.barChart([{ value: 50 }], { ref: 100, refLabel: 'avg', fmt: String }), /gp-chart-ref" style="bottom:100\.0%"><span>avg</);
  assert.match(blocks.barChart([], {}), /Nothing to chart yet\./);
  const day = (d) => new Date(Date.UTC(2025, 0, d));
  assert.deepEqual(plain(blocks.dateAxis([day(1), day(2), day(3), day(4), day(5)], f)), ['Jan 1', 'Jan 3', 'Jan 5']);
  assert.deepEqual(plain(blocks.dateAxis([day(9)], f)), ['Jan 9']);
  assert.deepEqual(plain(blocks.dateAxis([], f)), []);
});

test('module badges: frame by type, drawing or initials', () => {
  const fontSize = (html) => /font-size:([\d.]+)px/.exec(html)[1];
  assert.equal(fontSize(blocks.modBadge({ initials: 'AB', category: 'Armor' }, { size: 44 })), '11.4');
  assert.equal(fontSize(blocks.modBadge({ initials: 'ABC' }, { size: 44 })), '8.8');
  assert.equal(fontSize(blocks.modBadge({ initials: 'AB' }, { size: 20 })), '8');
  assert.match(blocks.modBadge({ category: 'Core' }), /<polygon points="50,4 96,50 50,96 4,50"\/>[\s\S]*>\?</);
  assert.match(blocks.modBadge({ category: 'Mystery' }), /<circle cx="50"/);
  assert.match(blocks.modBadge({ rarity: 'Epic' }, { dim: true }), /gp-mod gp-mod-dim" style="--rc:var\(--muted-deco\)/);
  const drawn = [];
  const withIcons = { GameIcons: { has: () => true, get: (d, n, s) => (drawn.push([d, n, s]), '<svg/>') } };
  const badge = withGlobals(withIcons, () => blocks.modBadge({ name: 'Om Chip', category: 'Generator' }, { size: 50 }));
  assert.deepEqual(plain(drawn), [['module', 'Om Chip', 32]]);
  assert.match(badge, /translateY\(10px\)/);
});

test('footer names the loaded reference data and draws links only for given addresses', () => {
  const plain = blocks.footer('Names:');
  assert.equal(plain, '<p class="gp-footer">Names: Corvane’s reference data 1.0</p>');
  const linkedKit = Object.assign({}, sdk, { SDK_PROJECT_URL: 'https://example.invalid/p', SDK_LICENSE_URL: 'https://example.invalid/l"' });
  const html = withGlobals({ TowerSDK: linkedKit }, () => blocks.footer('Names:', 'tail'));
  assert.match(html, /data-action="open-url" data-url="https:\/\/example.invalid\/p">Corvane’s reference data<\/button> 1\.0 · /);
  assert.match(html, /data-url="https:\/\/example.invalid\/l&quot;">MIT license and notices<\/button> tail/);
});

test('render: format, tab choice and failures', async (t) => {
  await t.test('without format functions nothing is drawn', () => {
    const bare = { TowerSDK: undefined, GameProfileData: undefined };
    assert.throws(() => withGlobals(bare, () => GameProfileView.render({}, {}, {})), /GameProfileData\.format is not loaded/);
    assert.equal(GameProfileView.ensureFormat({}), f);
  });
  await t.test('an unknown tab draws the Overview, and the bar marks none', () => {
    assert.match(GameProfileView.render(fullModel, { tab: 'foo' }, env()), /^<div class="gp-view" data-tab="overview">/);
    assert.doesNotMatch(GameProfileView.tabs({ tab: 'foo' }), /aria-selected="true"/);
    const bar = GameProfileView.tabs({});
    assert.match(bar, /role="tablist"/);
    assert.equal((bar.match(/role="tab"/g) || []).length, 6);
    assert.match(bar, /class="gp-tab on" aria-selected="true" data-action="gp-set" data-k="tab" data-v="overview">Overview/);
    assert.deepEqual(plain(GameProfileView.TABS.map((tab) => tab.label)), ['Overview', 'Battle', 'Collections', 'Builds', 'Year in Review', 'Lifetime stats']);
  });
  await t.test('a throwing tab shows its missing panel and reports once', () => {
    const errors = [];
    const model = Object.defineProperty({}, 'battle', {
      get() {
        throw new Error('broken');
      },
    });
    const html = GameProfileView.render(model, { tab: 'battle' }, env({ onError: (error) => errors.push(error.message) }));
    assert.match(html, /data-tab="battle"/);
    assert.match(html, /Battle couldn’t be read from this export\. The rest of the profile still works; Save details lists what failed\./);
    assert.deepEqual(errors, ['broken']);
  });
});

test('the Overview', async (t) => {
  await t.test('draws the model of the full export', () => {
    const html = GameProfileView.render(fullModel, {}, env());
    assert.match(html, /gp-hero-name">Dark Knight</);
    assert.equal((html.match(/class="gp-col gp-tip gp-col-[ab]"/g) || []).length, fullModel.overview.chart.length);
    assert.equal((html.match(/class="gp-ring-card"/g) || []).length, fullModel.overview.rings.length);
    assert.equal((html.match(/class="gp-lab"/g) || []).length, fullModel.overview.researching.length);
    assert.match(html, /Coins<\/span><span class="gp-row-val">1\.25T</);
    assert.match(html, /Names, max levels and values: Corvane’s reference data 1\.0/);
    assert.doesNotMatch(html, /TheTowerSDK/);
    assert.doesNotMatch(html, /Save details lists what failed|<dt>Source device/);
  });
  await t.test('without a chart the wallet still stands beside it', () => {
    const model = Object.assign({}, fullModel, { overview: Object.assign({}, fullModel.overview, { chart: [] }) });
    const html = GameProfileView.render(model, { walletMode: 'spent' }, env());
    assert.match(html, /No battle history in this export yet\./);
    assert.match(html, /<h3 class="gp-panel-title">Wallet<\/h3>/);
    assert.match(html, /aria-label="Coins spent: workshop, enhancements, labs and modules">ⓘ/);
    assert.match(html, /Only the sinks the game counts/);
  });
  await t.test('four presets, only the fourth filled, the first in use', () => {
    const slots = (filled) => ['Cannon', 'Armor', 'Generator', 'Core'].map((type) => ({ type, module: filled ? { name: 'Om Chip', category: type, rarity: 'Epic', level: 3, maxLevel: 9 } : null, missing: false }));
    const loadout = [0, 1, 2, 3].map((index) => ({ index, name: 'Preset ' + (index + 1), current: index === 0, filled: index === 3 ? 4 : 0, slots: slots(index === 3) }));
    const model = Object.assign({}, fullModel, { overview: Object.assign({}, fullModel.overview, { loadout }) });
    const html = GameProfileView.render(model, {}, env());
    const control = /<div class="gp-seg" role="group" aria-label="Module presets">([\s\S]*?)<\/div>/.exec(html)[1];
    const buttons = control.match(/<button[\s\S]*?<\/button>/g);
    assert.equal(buttons.length, 2);
    assert.match(buttons[0], /class="gp-seg-btn on" aria-pressed="true" title="Empty preset" disabled><span class="gp-seg-dot"[^>]*><\/span>Preset 1/);
    assert.doesNotMatch(buttons[0], /data-action/);
    assert.match(buttons[1], /data-k="ovModPreset" data-v="3">Preset 4/);
    assert.equal((html.match(/Empty slot/g) || []).length, 4);
    const fourth = GameProfileView.render(model, { ovModPreset: 3 }, env());
    assert.equal((fourth.match(/gp-mod-name">Om Chip/g) || []).length, 4);
  });
  await t.test('save details open with what failed and what is unknown', () => {
    const model = Object.assign({}, fullModel, { errors: [{ section: 'relics', message: 'x' }, { section: 'relics', message: 'y' }], unknowns: [{ kind: 'card', id: 99, note: 'new' }, { kind: 'lab', id: 7, note: '' }] });
    const html = GameProfileView.render(model, { saveOpen: true }, env({ exportedAt: new Date(NOW) }));
    assert.match(html, /<dt>Source device<\/dt><dd class="gp-mono">SIM123</);
    assert.match(html, /<dt>Export hash<\/dt><dd class="gp-mono">abababababababab…</);
    assert.match(html, /Sections that couldn’t be read: relics\./);
    assert.match(html, /2 items not in the reference data<\/summary><div>card #99 · new<\/div><div>lab #7<\/div>/);
    assert.match(html, /costs, durations, maximum levels and effect values are Corvane’s estimates, not the game’s figures/);
    assert.doesNotMatch(html, /bundled reference/);
  });
  await t.test('a hostile export is drawn as text', () => {
    const html = GameProfileView.render(buildFrom(makeExport('hostile')), { saveOpen: true }, env());
    assert.doesNotMatch(html, /<img|<b>bold/);
    for (const value of html.match(/="[^"]*"/g)) assert.doesNotMatch(value.slice(2, -1), /[<>]/, value);
    assert.doesNotMatch(html.replace(/<[^>]*>/g, ''), /"/);
  });
  await t.test('a model with nothing in it still draws', () => {
    const html = GameProfileView.render({}, {}, env());
    assert.match(html, /gp-hero-name">Player</);
    assert.match(html, /No research running in this snapshot\./);
    assert.match(html, /No tournament results in this export\./);
    assert.match(html, /No module loadout in this export\./);
  });
});

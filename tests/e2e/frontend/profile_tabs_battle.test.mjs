// The profile view's Battle, Year in Review and Lifetime stats tabs, the modules of /profile-view.js: rendered over
// models of the test exports, or over small hand-made sections where a row needs one value, and read as a
// string. Dates under TZ=UTC.
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadProfileScripts, buildModel } = require('./support/profile_model.js');
const { makeExport } = require('./support/export_fixture.js');

const profileScripts = await loadProfileScripts();
const { GameProfileData, GameProfileView } = profileScripts;
const f = GameProfileData.format;
const NOW = Date.parse('2025-05-21T00:00:00Z');
const env = (extra) => Object.assign({ now: new Date(NOW), format: f, onError: (error) => assert.fail('a tab threw: ' + error.stack) }, extra);

const buildFrom = (json) => buildModel(profileScripts, json, NOW);
const fullModel = buildFrom(makeExport('full'));
const withSection = (name, value) => Object.assign({}, fullModel, { [name]: value });
const render = (model, state) => GameProfileView.render(model, state, env());
// The visible text of some markup, tags dropped and blanks joined.
const textOf = (html) => html.replace(/<span class="gp-tipbox"[\s\S]*?<\/span>(?=<\/(?:span|button)>)/g, '').replace(/<[^>]*>/g, ' ').replace(/\s+/g, ' ').trim();
const count = (html, pattern) => (html.match(pattern) || []).length;
// The markup of the first element that opens with `start`, up to its matching close.
function element(html, start) {
  const at = html.indexOf(start);
  assert.ok(at >= 0, 'no ' + start);
  const tag = /^<([a-z0-9]+)/.exec(start)[1];
  const pattern = new RegExp('<' + tag + '\\b|</' + tag + '>', 'g');
  pattern.lastIndex = at;
  let depth = 0;
  let match;
  while ((match = pattern.exec(html))) {
    depth += match[0].startsWith('</') ? -1 : 1;
    if (depth === 0) return html.slice(at, pattern.lastIndex);
  }
  throw new Error('unclosed ' + start);
}
const legendLabels = (html) => (element(html, '<div class="gp-legend">').match(/<\/span>([^<]+)<\/span>/g) || []).map((m) => m.replace(/<[^>]*>/g, ''));

// A battle section of hand-made runs, oldest first.
function battleOf(runs, extra) {
  const shaped = runs.map((run, i) =>
    Object.assign({ n: i + 1, tournament: false, league: null, tier: 11, wave: 1000, cph: 1e9, coins: 1e9, realSeconds: 3600, when: '', killedBy: 'Boss' }, run)
  );
  return Object.assign({ runs: shaped, farmCount: shaped.filter((run) => !run.tournament).length, tournamentCount: shaped.filter((run) => run.tournament).length, avgCph: 1e9, killers: [{ name: 'Boss', count: shaped.length }] }, extra);
}

test('Battle: runs', async (t) => {
  await t.test('30 runs and no run key: the newest run is reported, the first page holds the ten newest, Next run is off', () => {
    const json = makeExport('full');
    json.BattleHistory = json.BattleHistory.slice(-30);
    const model = buildFrom(json);
    assert.equal(model.battle.runs.length, 30);
    const html = render(model, { tab: 'battle' });
    assert.match(html, /<h3 class="gp-panel-title">Run 30 · Wave [\d,]+<\/h3>/);
    const list = element(html, '<div class="gp-run-list">');
    assert.deepEqual((list.match(/<b>#(\d+)<\/b>/g) || []).map((m) => Number(/\d+/.exec(m)[0])), [30, 29, 28, 27, 26, 25, 24, 23, 22, 21]);
    assert.match(html, /<button type="button" class="btn btn-sm" disabled>Next run<\/button>/);
    assert.match(html, /title="Previous run: run 29" data-action="gp-set" data-k="run" data-v="29">Previous run</);
    assert.match(html, /1–10 of 30 · page 1 of 3/);
    const chosen = render(model, { tab: 'battle', run: 1, runPage: 2 });
    assert.match(chosen, /Run 1 · Wave/);
    assert.match(chosen, /<button type="button" class="btn btn-sm" disabled>Previous run<\/button>/);
    assert.deepEqual((element(chosen, '<div class="gp-run-list">').match(/<b>#(\d+)<\/b>/g) || []).slice(-1), ['<b>#1</b>']);
  });
  await t.test('the tiles, the trend and the report of the full export', () => {
    const html = render(fullModel, { tab: 'battle' });
    const battle = fullModel.battle;
    assert.equal(count(element(html, '<div class="gp-chart-plot">'), /class="gp-col gp-tip/g), battle.runs.length);
    assert.equal(count(html, /gp-col-sel/g), 1);
    assert.match(textOf(html), new RegExp('Runs ' + battle.runs.length + ' ' + battle.farmCount + ' farming · ' + battle.tournamentCount + ' tournament'));
    assert.match(html, /<button type="button" class="gp-subtab on" aria-pressed="true" data-action="gp-set" data-k="battleView" data-v="runs">Runs <span class="gp-chip-count">40<\/span>/);
    assert.match(html, /data-v="current">Current run <span class="gp-chip-count">live</);
    assert.match(html, /Battle history holds the game’s last 30 runs\. Names and values: Corvane’s reference data 1\.0/);
    assert.match(html, /class="gp-yaxis"/);
    assert.match(html, /aria-pressed="true" data-action="gp-set" data-k="trendMetric" data-v="cph">Coins\/h</);
    const waves = render(fullModel, { tab: 'battle', trendMetric: 'wave', trendFilter: 'farming' });
    assert.match(waves, new RegExp('Trend · last ' + battle.farmCount + ' runs'));
    assert.deepEqual(legendLabels(waves), ['Farming · T11', 'Selected run', 'Average of shown runs']);
    const metrics = render(fullModel, { tab: 'battle', runMetrics: true, runMetricQ: ' REALTIME ' });
    assert.match(metrics, /Real time<\/span><span class="gp-row-val">\d+h \d\dm</);
    assert.match(render(fullModel, { tab: 'battle', runMetrics: true, runMetricQ: 'zzz' }), /No metric matches “zzz”\./);
  });
  await t.test('filter Tournament without tournament runs: the empty text, no y-axis, only the selected and average keys', () => {
    const model = withSection('battle', battleOf([{}, {}, {}]));
    const html = render(model, { tab: 'battle', trendFilter: 'tournament' });
    assert.match(html, /gp-empty">No runs match this filter\.</);
    assert.doesNotMatch(html, /gp-yaxis/);
    assert.deepEqual(legendLabels(html), ['Selected run', 'Average of shown runs']);
  });
  await t.test('runs whose values are all 0 still get a scale: its top reads 1', () => {
    const html = render(withSection('battle', battleOf([{ wave: 0 }, { wave: 0 }])), { tab: 'battle', trendMetric: 'wave' });
    assert.match(html, /<div class="gp-yaxis"><span>1<\/span><span>1<\/span><span>0<\/span><\/div>/);
  });
  await t.test('two farming tiers of equal count: the legend names the one that comes first', () => {
    const model = withSection('battle', battleOf([{ tier: 12 }, { tier: 11 }, { tier: 11 }, { tier: 12 }]));
    assert.equal(legendLabels(render(model, { tab: 'battle' }))[0], 'Farming · T12');
  });
  await t.test('the deaths tile: a list of one names no second killer', () => {
    const one = render(withSection('battle', battleOf([{}, {}])), { tab: 'battle' });
    assert.match(textOf(one), /Most deaths by Boss 2 runs Trend/);
    assert.doesNotMatch(one, / · then/);
    const two = render(withSection('battle', battleOf([{}, {}], { killers: [{ name: 'Boss', count: 5 }, { name: 'Ray', count: 1 }] })), { tab: 'battle' });
    assert.match(two, /5 runs · then Ray \(1\)/);
  });
  await t.test('without battle history', () => {
    assert.match(render(withSection('battle', battleOf([])), { tab: 'battle' }), /Battle history is empty\. Finish a run and refresh the save\./);
  });
});

test('Battle: current run', async (t) => {
  const current = fullModel.currentRun;
  await t.test('the run of the full export', () => {
    const html = render(fullModel, { tab: 'battle', battleView: 'current' });
    assert.match(html, /Last saved run state · May 20, 2025, 12:00 PM/);
    assert.match(html, /Tier 11 · Wave 2,400/);
    assert.equal(count(element(html, '<ol class="gp-perk-list">'), /<li>/g), current.perks.length);
    assert.match(html, /Perks →/);
    assert.match(html, /data-k="tab" data-v="builds" data-k2="buildView" data-v2="perks"/);
    assert.match(html, /Tier 11 run \(wave /);
  });
  await t.test('no run in progress', () => {
    const html = render(withSection('currentRun', Object.assign({}, current, { active: false })), { tab: 'battle', battleView: 'current' });
    assert.match(html, /gp-empty">No run was in progress when the game exported this save\.</);
    assert.doesNotMatch(html, /Coins so far/);
  });
  await t.test('the rate against the average only when both are above 0', () => {
    const cases = [
      [3e9, 2e9, '+50% vs your average', 'gp-tone-ok'],
      [1e9, 2e9, '\u221250% vs your average', 'gp-tone-err'],
      [0, 2e9, null],
      [3e9, 0, null],
    ];
    for (const [cph, avgCph, text, tone] of cases) {
      const model = Object.assign({}, fullModel, { currentRun: Object.assign({}, current, { cph }), battle: Object.assign({}, fullModel.battle, { avgCph }) });
      const html = render(model, { tab: 'battle', battleView: 'current' });
      if (text) assert.ok(html.includes('class="gp-tile-sub ' + tone + '">' + text + '<'), cph + ' vs ' + avgCph);
      else assert.doesNotMatch(html, /vs your average/, cph + ' vs ' + avgCph);
    }
  });
});

test('Battle: tiers', async (t) => {
  await t.test('a condition wave of 5000 is reached, 4999 is a wave, 0 is none', () => {
    const tiers = { rows: [{ tier: 1, unlocked: true, current: true, wave: 6000, runs: 3, coins: 1e9, cells: 10, coinBonus: 2, conditions: { damage: 5000, health: 4999, coin: 0, ultimate: 12000 } }], maxWave: 6000, unlockedCount: 1, highest: { tier: 1, wave: 6000 }, dissonanceActive: true };
    const html = render(withSection('tiers', tiers), { tab: 'battle', battleView: 'tiers' });
    const cells = (element(html, '<tbody>').match(/<td>[^<]*<\/td>/g) || []).map((cell) => cell.replace(/<\/?td>/g, ''));
    assert.deepEqual(cells.slice(0, 4), ['✓ 5,000', '4,999', '—', '✓ 12,000']);
    assert.match(html, /1 of 1 tiers unlocked · highest T1 at wave 6,000 · battle conditions on in the current run/);
  });
  await t.test('the rows of the full export: unlocked or with a best wave', () => {
    const html = render(fullModel, { tab: 'battle', battleView: 'tiers' });
    const expected = fullModel.tiers.rows.filter((row) => row.unlocked || row.wave > 0).length;
    assert.equal(count(element(html, '<tbody>'), /<tr/g), expected);
    assert.equal(count(html, /<tr class="gp-col-on">/g), 1);
    assert.match(html, /Tier names and coin bonus:/);
  });
});

test('Battle: tournaments', async (t) => {
  const record = (number, date, league, leagueId, move, rank) => ({ number, date: date ? new Date(date) : null, league, leagueId, wave: 1000 + number, rank: rank || 5, move });
  const tournaments = {
    records: [
      record(1, '2025-03-01T00:00:00Z', 'Gold', 2, 'promoted', 1),
      record(2, '2025-03-08T00:00:00Z', 'Platinum', 3, 'demoted'),
      record(7, null, 'Gold', 2, 'stayed'),
      record(8, '2025-03-22T00:00:00Z', 'Gold', 2, 'latest'),
    ],
    count: 4,
    firstPlaces: 1,
    highestLeague: 'Platinum',
    currentLeague: 'Gold',
    bestWave: { wave: 1002, date: new Date('2025-03-08T00:00:00Z') },
    bestRank: { rank: 5, wave: 1002 },
    promotionsThisYear: 1,
    year: 2025,
  };
  const html = render(withSection('tournaments', tournaments), { tab: 'battle', battleView: 'tournaments' });
  await t.test('the move texts, newest first', () => {
    const table = element(html, '<table class="gp-table gp-tour-table">');
    const last = (table.match(/<td>(?:<span class="gp-(?:up|down)">)?([^<]+)(?:<\/span>)?<\/td><\/tr>/g) || []).map((row) => row.replace(/<[^>]*>/g, ''));
    assert.deepEqual(last, ['Latest', 'Stayed', 'Dropped to Gold', 'Promoted to Platinum']);
    assert.match(table, /<span class="gp-up">Promoted to Platinum<\/span>/);
    assert.match(table, /<span class="gp-down">Dropped to Gold<\/span>/);
  });
  await t.test('an undated record shows its number and stays off the date axis', () => {
    assert.match(element(html, '<tbody>'), /<tr><td>#7<\/td>/);
    const axis = element(html, '<div class="gp-chart-axis">');
    assert.deepEqual((axis.match(/<span>[^<]*<\/span>/g) || []).map((m) => m.replace(/<[^>]*>/g, '')), ['Mar 1', 'Mar 8', 'Mar 22']);
    assert.match(html, /4 tournaments since Mar 1, 2025\. Point at a bar for details\./);
  });
  await t.test('the tiles and the chart', () => {
    assert.match(textOf(html), /Top league Platinum now in Gold Tournaments played 4 in this export Best Platinum wave 1,002 Mar 8, 2025 Best Platinum rank #5 wave 1,002 First places 1 2025 promotions 1/);
    assert.equal(count(html, /class="gp-tour-col gp-tip"/g), 4);
    assert.equal(count(html, /class="gp-tour-rank gp-tone-gold"/g), 1);
    assert.deepEqual(legendLabels(html), ['Gold', 'Platinum', 'Gold rank = first place']);
  });
  await t.test('the full export: at most 30 columns, 12 records a page', () => {
    const full = render(fullModel, { tab: 'battle', battleView: 'tournaments' });
    assert.equal(count(full, /class="gp-tour-col gp-tip"/g), Math.min(30, fullModel.tournaments.records.length));
    assert.equal(count(element(full, '<tbody>'), /<tr>/g), Math.min(12, fullModel.tournaments.records.length));
    assert.match(render(withSection('tournaments', Object.assign({}, tournaments, { records: [] })), { tab: 'battle', battleView: 'tournaments' }), /No tournament results in this export yet\./);
  });
});

// A year section of hand-made counters {key, value, prev}.
function yearOf(years) {
  const shaped = years.map((entry) =>
    Object.assign({ partial: false, prevYear: null, nemesis: null, heroStats: [], groups: ['Battles'], deaths: [], weapons: [], tournaments: {} }, entry, {
      counters: (entry.counters || []).map((counter) => Object.assign({ group: 'Battles', label: counter.key }, counter)),
    })
  );
  return { years: shaped, latest: shaped[0] };
}

test('Year in Review', async (t) => {
  await t.test('the change text, year against year', () => {
    const cases = [
      [5, 0, 'new'],
      [0, 0, '—'],
      [3, 2, '×1.5'],
      [250, 2, '×125'],
      [12.5, 1, '×13'],
      [2e6, 1, '×' + f.fmt(2e6)],
    ];
    const counters = cases.map(([value, prev], i) => ({ key: 'Counter' + i, value, prev }));
    const model = withSection('year', yearOf([{ year: 2025, prevYear: 2024, counters }, { year: 2024, counters: [] }]));
    const html = render(model, { tab: 'year' });
    const changes = (element(html, '<tbody>').match(/<td(?: class="gp-up")?>[^<]*<\/td><\/tr>/g) || []).map((cell) => cell.replace(/<[^>]*>/g, ''));
    assert.deepEqual(changes, cases.map((entry) => entry[2]));
    assert.match(html, /Every counter, year against year/);
  });
  await t.test('the latest year of the full export is still running', () => {
    const html = render(fullModel, { tab: 'year' });
    assert.match(html, /Jan 1 – May 20, 2025 · current as of the last export/);
    assert.match(html, /aria-label="Your 2025 in The Tower"/);
    assert.equal(count(element(html, '<div class="gp-chips gp-year-chips"'), /class="gp-chip gp-year-chip/g), fullModel.year.years.length);
    assert.match(html, /class="gp-chip gp-year-chip on" aria-pressed="true" data-action="gp-set" data-k="yearSel" data-v="2025">/);
    assert.match(html, /×1\.1 vs 2024/);
    assert.match(html, /boss ended 75\.0% of your 160 runs\.<br>120 in 2024/);
    assert.match(html, /Year in Review reads the export’s WrappedStats, one entry per year\. Counter names:/);
  });
  await t.test('the oldest year: tracking began, the partial-year note, no comparison', () => {
    const html = render(fullModel, { tab: 'year', yearSel: 2024 });
    assert.match(html, /From when tracking began until Dec 31, 2024/);
    assert.match(html, /Counters start when the game began tracking them, so 2024 covers only part of that year\./);
    assert.match(html, /first tracked year/);
    assert.doesNotMatch(html, / vs 20\d\d/);
    assert.match(html, /<h3 class="gp-panel-title">Every counter<\/h3>/);
    assert.equal(count(element(html, '<thead>'), /<th[ >]/g), 2);
  });
  await t.test('a yearSel naming no year shows the latest', () => {
    assert.match(render(fullModel, { tab: 'year', yearSel: 1999 }), /data-k="yearSel" data-v="2025">/);
    assert.match(render(fullModel, { tab: 'year', yearSel: 1999 }), /Your 2025 in The Tower/);
  });
  await t.test('40 counters, 15 a page; search and group filter', () => {
    const counters = Array.from({ length: 40 }, (_, i) => ({ key: 'Counter' + i, value: i, prev: null, group: i < 10 ? 'Battles' : 'Other' }));
    const model = withSection('year', yearOf([{ year: 2023, groups: ['Battles', 'Other'], counters }]));
    const html = render(model, { tab: 'year' });
    assert.equal(count(element(html, '<tbody>'), /<tr>/g), 15);
    assert.match(html, /1–15 of 40 · page 1 of 3/);
    assert.match(html, /40 of 40 counters shown/);
    const third = render(model, { tab: 'year', yearPage: 2 });
    assert.equal(count(element(third, '<tbody>'), /<tr>/g), 10);
    assert.match(render(model, { tab: 'year', yearQ: ' COUNTER1 ' }), /11 of 40 counters shown/);
    assert.match(render(model, { tab: 'year', yearGroup: 'Battles', yearQ: 'counter1' }), /1 of 40 counters shown/);
    assert.match(render(model, { tab: 'year', yearQ: 'zzz' }), /No counter matches “zzz”\./);
  });
  await t.test('without yearly counters', () => {
    assert.match(render(withSection('year', { years: [], latest: null }), { tab: 'year' }), /This export has no yearly counters \(WrappedStats\) yet\./);
  });
});

test('Lifetime stats', async (t) => {
  await t.test('a search matching nothing offers to clear it', () => {
    const html = render(fullModel, { tab: 'lifetime', lifeQ: 'zzz' });
    assert.match(html, /gp-empty">No counter matches “zzz”\.</);
    assert.match(html, /<button type="button" class="btn btn-sm" data-action="gp-set" data-k="lifeQ" data-v="">Clear search<\/button>/);
    assert.equal(count(html, /gp-life-group/g), 0);
    const cleared = render(fullModel, { tab: 'lifetime', lifeQ: '' });
    assert.equal(count(cleared, /class="gp-panel gp-panel-col gp-life-group"/g), fullModel.lifetime.groups.length);
    assert.match(cleared, new RegExp(fullModel.lifetime.count + ' counters shown in ' + fullModel.lifetime.groups.length + ' groups\\.'));
  });
  const part = (i, share) => ({ key: 'TotalCoinsEarnedFrom' + i, label: 'Part ' + i, value: share * 1000, share });
  const lifetimeOf = (rows, splitTotal) => ({ rows, count: rows.length, headline: [], groups: [{ name: 'Coins', rows, count: rows.length, splitTotal }] });
  await t.test('a split group with one share row draws no segmented bar', () => {
    const html = render(withSection('lifetime', lifetimeOf([part(1, 1), { key: 'TotalCoinsEarned', label: 'Coins earned', value: 5000, share: null }], 1000)), { tab: 'lifetime' });
    assert.doesNotMatch(html, /gp-life-split/);
    assert.match(html, /1,000 by source/);
  });
  await t.test('the eighth share part and later take the last colour; a query hides the bar', () => {
    const shares = [0.3, 0.2, 0.1, 0.09, 0.08, 0.07, 0.06, 0.05, 0.05];
    const model = withSection('lifetime', lifetimeOf(shares.map((value, i) => part(i + 1, value)), 1000));
    const html = render(model, { tab: 'lifetime' });
    const bar = element(html, '<div class="gp-stack-bar gp-life-split">');
    assert.equal(count(bar, /class="gp-tip gp-life-seg"/g), 9);
    const swatches = (element(html, '<div class="gp-rows">').match(/background:(#[0-9a-f]{6})/g) || []).map((m) => m.slice(11));
    assert.deepEqual(swatches, ['#4fd8ff', '#c58cff', '#f2c14e', '#ff6b7d', '#4fe08c', '#ffa24c', '#8aa3ff', '#5b6380', '#5b6380']);
    assert.match(bar, /width:30\.00%[\s\S]*<b>Part 1<\/b><br>30\.0% · 300/);
    const searched = render(model, { tab: 'lifetime', lifeQ: 'part' });
    assert.doesNotMatch(searched, /gp-life-split/);
    assert.match(searched, /9 counters match “part”\./);
  });
  await t.test('the full export: headline tiles, group chips and groups', () => {
    const html = render(fullModel, { tab: 'lifetime', lifeGroup: 'Currencies' });
    assert.match(html, /Search all 37 counters/);
    assert.match(html, /class="gp-tile gp-tone-gold"><div class="gp-tile-label">Coins earned<\/div><div class="gp-tile-value">9\.50T</);
    assert.match(html, /Play time<\/div><div class="gp-tile-value">104d 4h 0m/);
    assert.equal(count(html, /class="gp-panel gp-panel-col gp-life-group"/g), 1);
    assert.match(html, /data-k="lifeGroup" data-v="Currencies">Currencies <span class="gp-chip-count">14</);
  });
});

test('every tab of this group over hostile, empty and failed models', async (t) => {
  const STATES = [
    [{ tab: 'battle', runMetrics: true }, 'Battle history'],
    [{ tab: 'battle', battleView: 'current' }, 'The current run'],
    [{ tab: 'battle', battleView: 'tiers' }, 'Tier records'],
    [{ tab: 'battle', battleView: 'tournaments' }, 'Tournament history'],
    [{ tab: 'year' }, 'Year in Review'],
    [{ tab: 'lifetime' }, 'Lifetime stats'],
  ];
  await t.test('names from a hostile export stay text', () => {
    const model = buildFrom(makeExport('hostile'));
    for (const [state] of STATES) {
      const html = render(model, state);
      assert.doesNotMatch(html, /<img|<b>bold/, JSON.stringify(state));
      for (const value of html.match(/="[^"]*"/g)) assert.doesNotMatch(value.slice(2, -1), /[<>]/, value);
      assert.doesNotMatch(html.replace(/<[^>]*>/g, ''), /"/, JSON.stringify(state));
    }
  });
  await t.test('every section null: each view shows its missing-section panel', () => {
    const model = { battle: null, currentRun: null, tiers: null, tournaments: null, year: null, lifetime: null };
    for (const [state, name] of STATES) {
      assert.match(render(model, state), new RegExp(name + ' couldn’t be read from this export\\.'), JSON.stringify(state));
    }
    for (const [key, name] of [['tiers', 'Tier records'], ['tournaments', 'Tournament history'], ['year', 'Year in Review'], ['lifetime', 'Lifetime stats']]) {
      assert.match(GameProfileView.SECTIONS[key](model, {}, env()), new RegExp(name + ' couldn’t be read'));
    }
  });
  await t.test('the minimal and unknowns exports draw, and no text names the kit', () => {
    for (const variant of ['minimal', 'unknowns', 'full']) {
      const model = buildFrom(makeExport(variant));
      for (const [state] of STATES) assert.doesNotMatch(render(model, state), /TheTowerSDK/, variant + ' ' + JSON.stringify(state));
    }
    assert.match(render(buildFrom(makeExport('minimal')), { tab: 'battle' }), /Battle history is empty\./);
    assert.match(render(buildFrom(makeExport('minimal')), { tab: 'year' }), /no yearly counters/);
  });
});

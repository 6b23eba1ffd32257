// The Battle tab: the last runs with their trend and reports, the run saved in progress, the best wave per
// tier and the tournament record. Names here carry a battle prefix: every file of the view shares one scope.

import { arr, obj, isDate, num, isNum, clamp, MINUS, esc, pct, pctText, share, whole, plural, avgDiff, mostCommon, leagueColor, perkPoolColor, safeColor, ctl, same, bar, tile, tiles, seg, search, toggle, panel, empty, missing, link, pager, footer, hex, crest, dateAxis, legend, hbars, stack, yChart } from './blocks.js';

const BATTLE_VIEWS = ['runs', 'current', 'tiers', 'tournaments'];
const BATTLE_TREND_METRICS = [
  { key: 'cph', label: 'Coins/h', text: (f, value) => f.fmt(value) + '/h' },
  { key: 'wave', label: 'Wave', text: (f, value) => whole(value) },
  { key: 'coins', label: 'Coins', text: (f, value) => f.fmt(value) },
  { key: 'cellsPerHour', label: 'Cells/h', text: (f, value) => f.fmt(value) + '/h' },
  { key: 'realSeconds', label: 'Time', text: (f, value) => f.fmtHm(value) },
];
const BATTLE_TREND_FILTERS = [
  { value: 'all', label: 'All' },
  { value: 'farming', label: 'Farming' },
  { value: 'tournament', label: 'Tournament' },
];
// A battle-condition run at this wave or beyond counts as reached.
const BATTLE_CONDITION_WAVE = 5000;
const BATTLE_RUNS_PAGE = 10;
const BATTLE_TOURS_PAGE = 12;
const BATTLE_TOURS_CHART = 30;

// Sub-tabs: one button per view writing its key, a count beside the label when there is one.
function subTabs(key, views, current, label) {
  const buttons = views.map((view) => {
    const on = view.key === current;
    return (
      '<button type="button" class="gp-subtab' + (on ? ' on' : '') + '" aria-pressed="' + (on ? 'true' : 'false') + '"' + ctl(key, view.key) + '>' +
      esc(view.label) + (view.count !== undefined && view.count !== null && view.count !== '' ? ' <span class="gp-chip-count">' + esc(view.count) + '</span>' : '') +
      '</button>'
    );
  });
  return '<div class="gp-chips gp-subtabs" role="group" aria-label="' + esc(label) + '">' + buttons.join('') + '</div>';
}

// A league tag: the text in the league's colour.
export function leagueTag(league, text) {
  const color = leagueColor(league);
  return '<span class="gp-tag" style="--tc:' + color + '">' + esc(text) + '</span>';
}
const battleKind = (run) => (run.tournament ? 'Tournament' + (run.league ? ' · ' + run.league : '') : 'Farming · T' + whole(run.tier));
const mean = (values) => {
  const finite = values.filter(isNum);
  return finite.length ? finite.reduce((total, value) => total + value, 0) / finite.length : 0;
};
const diffTone = (diff) => (diff ? (diff.dir === 'up' ? 'up' : diff.dir === 'down' ? 'err' : '') : '');
const battleQuery = (value) => String(value === null || value === undefined ? '' : value).trim().toLowerCase();

// Rows of a split whose bar is the entry's share: name, "{value} · {share}" and the bar.
function shareRows(entries, f) {
  const rows = arr(entries)
    .map(obj)
    .filter((entry) => num(entry.value) > 0)
    .map(
      (entry) =>
        '<div class="gp-hbar"><span class="gp-hbar-name" title="' + esc(entry.name) + '">' + esc(entry.name) + '</span>' + bar(num(entry.share) * 100) +
        '<span class="gp-hbar-val">' + esc(f.fmt(entry.value) + ' · ' + share(entry.share)) + '</span></div>'
    );
  return rows.length ? '<div class="gp-hbars">' + rows.join('') + '</div>' : '';
}

function runsTiles(battle, runs, f) {
  const farmCount = num(battle.farmCount);
  const best = battle.best ? obj(battle.best) : null;
  const killers = arr(battle.killers).map(obj);
  const list = [
    { label: 'Runs', value: whole(runs.length), sub: whole(farmCount) + ' farming · ' + whole(battle.tournamentCount) + ' tournament' },
    { label: 'Coins per hour', value: farmCount > 0 && num(battle.avgCph) > 0 ? f.fmt(battle.avgCph) : '—', sub: 'farming average' },
    {
      label: 'Best wave',
      value: best ? whole(best.wave) : '—',
      sub: best ? 'run ' + whole(best.n) + ' · ' + (best.tournament ? best.league || 'Tournament' : 'Tier ' + whole(best.tier)) : '',
    },
    { label: 'Coins earned', value: f.fmt(battle.totalCoins), sub: 'all ' + plural(runs.length, 'run') },
    { label: 'Time played', value: f.fmtDuration(battle.totalSeconds), sub: 'real time' },
  ];
  if (killers.length) {
    const second = killers[1];
    list.push({
      label: 'Most deaths by',
      value: killers[0].name,
      sub: plural(killers[0].count, 'run') + (second ? ' · then ' + second.name + ' (' + whole(second.count) + ')' : ''),
    });
  }
  return tiles(list, list.length);
}

function trend(runs, selected, state, f) {
  const metric = BATTLE_TREND_METRICS.find((entry) => entry.key === state.trendMetric) || BATTLE_TREND_METRICS[0];
  const filter = BATTLE_TREND_FILTERS.some((entry) => entry.value === state.trendFilter) ? state.trendFilter : 'all';
  const shown = runs.filter((run) => (filter === 'all' ? true : filter === 'tournament' ? run.tournament : !run.tournament));
  const text = (value) => metric.text(f, value);
  const reference = mean(shown.map((run) => run[metric.key]));
  const items = shown.map((run) => {
    const value = num(run[metric.key]);
    const first = 'Run ' + whole(run.n) + ' · ' + text(value);
    const rest = battleKind(run) + ' · wave ' + whole(run.wave);
    return {
      value,
      tone: selected && run.n === selected.n ? 'sel' : run.tournament ? 'b' : 'a',
      title: '<b>' + esc(first) + '</b><br>' + esc(rest) + (run.when ? '<br>' + esc(run.when) : ''),
      label: first + ', ' + rest + (run.when ? ', ' + run.when : ''),
      k: 'run',
      v: run.n,
    };
  });
  const chart = yChart(
    items,
    { ref: reference, refLabel: 'avg ' + text(reference), axis: dateAxis(shown.map((run) => run.date), f), empty: 'No runs match this filter.', fmt: text },
    text
  );
  const farmRuns = shown.filter((run) => !run.tournament);
  const tourRuns = shown.filter((run) => run.tournament);
  const entries = [];
  if (farmRuns.length) {
    const tier = mostCommon(farmRuns.map((run) => run.tier));
    entries.push({ label: isNum(tier) ? 'Farming · T' + whole(tier) : 'Farming', color: 'var(--c-1)' });
  }
  if (tourRuns.length) {
    const league = mostCommon(tourRuns.map((run) => run.league).filter(Boolean));
    entries.push({ label: league ? 'Tournament · ' + league : 'Tournament', color: 'var(--c-2)' });
  }
  entries.push({ label: 'Selected run', color: 'var(--max)' }, { label: 'Average of shown runs', color: 'var(--c-ref)', kind: 'line' });
  const controls =
    seg('trendFilter', BATTLE_TREND_FILTERS, filter, 'Runs shown') +
    seg('trendMetric', BATTLE_TREND_METRICS.map((entry) => ({ value: entry.key, label: entry.label })), metric.key, 'Trend metric');
  const sub = shown.length ? 'Average ' + text(reference) + ' across ' + plural(shown.length, 'run') + '. Select a bar to open its report.' : '';
  return panel({ variant: 'neon', title: 'Trend · last ' + shown.length + ' runs', sub, right: '<div class="gp-controls">' + controls + '</div>' }, chart + legend(entries));
}

function runList(battle, runs, selected, state, f) {
  const newest = runs.slice().reverse();
  const paged = pager(newest.length, state.runPage, BATTLE_RUNS_PAGE, 'runPage');
  const average = num(battle.avgCph);
  const rows = newest.slice(paged.start, paged.end).map((run) => {
    const on = selected && run.n === selected.n;
    const tag = run.tournament
      ? leagueTag(run.league, run.league || 'Tournament')
      : '<span class="gp-tag">' + esc('T' + whole(run.tier)) + '</span>';
    const good = !run.tournament && average > 0 && num(run.cph) >= average;
    const line = [run.when, f.fmtHm(run.realSeconds)].filter(Boolean).join(' · ') + (run.killedBy ? ' · ' + run.killedBy : '');
    return (
      '<button type="button" class="gp-run-row' + (on ? ' on' : '') + '" aria-pressed="' + (on ? 'true' : 'false') + '"' + ctl('run', run.n) + '>' +
      '<span class="gp-run-main"><span class="gp-run-head"><b>#' + esc(whole(run.n)) + '</b> ' + tag + esc(' Wave ' + whole(run.wave)) + '</span>' +
      '<small>' + esc(line) + '</small></span><span class="gp-run-side"><span' + (good ? ' class="gp-tone-ok"' : '') + '>' + esc(f.fmt(run.cph) + '/h') +
      '</span><small>' + esc(f.fmt(run.coins)) + '</small></span></button>'
    );
  });
  const body = rows.length ? '<div class="gp-run-list">' + rows.join('') + '</div>' + paged.html : empty('No runs in battle history.');
  return panel({ title: 'Runs', sub: 'Newest first', cls: 'gp-panel-col' }, body);
}

function metrics(run, state, f) {
  const counters = arr(run.counters).map(obj);
  const open = Boolean(state.runMetrics);
  let html = '<div class="gp-run-metrics">' + toggle('runMetrics', open, 'All ' + counters.length + ' metrics');
  if (open) {
    const query = battleQuery(state.runMetricQ);
    const rawQuery = String(state.runMetricQ === null || state.runMetricQ === undefined ? '' : state.runMetricQ).trim();
    const kept = counters.filter((counter) => !query || [counter.label, counter.group, counter.key].some((text) => String(text || '').toLowerCase().includes(query)));
    html += search('runMetricQ', state.runMetricQ || '', 'Search metrics');
    if (kept.length) {
      html +=
        '<div class="gp-rows">' +
        kept
          .map((counter) => {
            const value = /time$/i.test(String(counter.key || '')) ? f.fmtHm(counter.value) : f.fmt(counter.value);
            return (
              '<div class="gp-row"><span class="gp-row-name"><small class="gp-hint">' + esc(counter.group) + '</small> ' + esc(counter.label) +
              '</span><span class="gp-row-val">' + esc(value) + '</span></div>'
            );
          })
          .join('') +
        '</div>';
    } else {
      html += empty('No metric matches “' + rawQuery + '”.');
    }
    html += '<p class="gp-panel-note">Every number the export records for this run, labelled with what it measures.</p>';
  }
  return html + '</div>';
}

function report(runs, selected, state, f) {
  if (!selected) return panel({ title: 'Run report', cls: 'gp-panel-col' }, empty('Select a run to see its report.'));
  const run = selected;
  const index = runs.indexOf(run);
  const sameKind = runs.filter((entry) => entry.tournament === run.tournament);
  const meanOf = (key) => mean(sameKind.map((entry) => entry[key]));
  const step = (label, target) =>
    '<button type="button" class="btn btn-sm"' + (target ? ' title="' + esc(label + ': run ' + whole(target.n)) + '"' + ctl('run', target.n) : ' disabled') + '>' + esc(label) + '</button>';
  let head =
    '<div class="gp-panel-head"><div><div class="gp-eyebrow">Run report</div><h3 class="gp-panel-title">' + esc('Run ' + whole(run.n) + ' · Wave ' + whole(run.wave)) +
    '</h3><div class="gp-panel-sub">' + esc([run.when, battleKind(run)].filter(Boolean).join(' · ')) +
    (run.killedBy ? ' · killed by <b>' + esc(run.killedBy) + '</b>' : '') + '</div></div>';
  head += '<div class="gp-panel-right">' + step('Previous run', runs[index - 1]) + step('Next run', runs[index + 1]) + '</div></div>';
  const diffTile = (label, value, shownValue, key) => {
    const diff = avgDiff(value, meanOf(key));
    return { label, value: shownValue, sub: diff ? diff.text : '', subTone: diffTone(diff) };
  };
  const figures = [
    diffTile('Coins', run.coins, f.fmt(run.coins), 'coins'),
    diffTile('Coins / hour', run.cph, f.fmt(run.cph), 'cph'),
    { label: 'Real time', value: f.fmtHm(run.realSeconds), sub: 'game time ' + f.fmtHm(run.gameSeconds) },
    diffTile('Cells', run.cells, f.fmt(run.cells), 'cells'),
    { label: 'Cash earned', value: f.fmt(run.cash), sub: 'in-run currency' },
    { label: 'Gems', value: whole(run.gems), sub: 'ads, waves, fetch' },
    { label: 'Waves skipped', value: whole(run.wavesSkipped), sub: num(run.wave) > 0 ? pctText(pct(run.wavesSkipped, run.wave)) + ' of waves' : '' },
    { label: 'Bosses killed', value: whole(run.bosses), sub: num(run.bosses) > 0 ? '1 per ' + (num(run.wave) / num(run.bosses)).toFixed(1) + ' waves' : '' },
  ];
  let body = head + tiles(figures, 4);
  body +=
    '<div class="gp-section"><div class="gp-section-head"><h4 class="gp-h4">Coins by source</h4><span class="gp-hint">' + esc(f.fmt(run.coins) + ' total') +
    '</span></div>' + stack(run.coinSources, {}, f) + '</div>';
  const damage = shareRows(run.damageSources, f);
  const enemyList = arr(run.enemyTypes).map(obj);
  const enemyTop = Math.max(1, ...enemyList.map((entry) => num(entry.value)));
  const enemies = enemyList
    .map(
      (entry) =>
        '<div class="gp-enemy"><span>' + esc(entry.name) + '</span><b>' + esc(whole(entry.value)) + '</b>' + bar(pct(entry.value, enemyTop)) + '</div>'
    )
    .join('');
  body +=
    '<div class="gp-grid-1-1"><div class="gp-section"><div class="gp-section-head"><h4 class="gp-h4">Damage by source</h4><span class="gp-hint">' +
    esc(f.fmt(run.damage)) + '</span></div>' + (damage || empty('No damage breakdown recorded.')) + '</div>' +
    '<div class="gp-section"><div class="gp-section-head"><h4 class="gp-h4">Enemies destroyed</h4><span class="gp-hint">' + esc(whole(run.enemies)) +
    '</span></div>' + (enemies ? '<div class="gp-enemies">' + enemies + '</div>' : empty('None recorded.')) + '</div></div>';
  const helpers = arr(run.helpers)
    .map(obj)
    .map(
      (helper) =>
        '<div class="gp-row"><span class="gp-row-name">' + esc(helper.label) + '</span><span class="gp-row-val">' + esc(helper.int ? whole(helper.value) : f.fmt(helper.value)) +
        '</span></div>'
    )
    .join('');
  body += '<div class="gp-section"><h4 class="gp-h4">Guardian &amp; bots</h4>' + (helpers ? '<div class="gp-rows">' + helpers + '</div>' : empty('No helpers recorded.')) + '</div>';
  body += metrics(run, state, f);
  return '<section class="gp-panel gp-neon gp-panel-col gp-run-report">' + body + '</section>';
}

function battleRuns(model, state, env, f) {
  if (!model.battle) return missing('Battle history');
  const battle = obj(model.battle);
  const runs = arr(battle.runs).map(obj);
  if (runs.length === 0) return empty('Battle history is empty. Finish a run and refresh the save.');
  const selected = runs.find((run) => same(run.n, state.run)) || runs[runs.length - 1];
  return (
    runsTiles(battle, runs, f) +
    trend(runs, selected, state, f) +
    '<div class="gp-grid-1-2">' + runList(battle, runs, selected, state, f) + report(runs, selected, state, f) + '</div>' +
    footer('Battle history holds the game’s last 30 runs. Names and values:')
  );
}

function battleCurrent(model, state, env, f) {
  if (!model.currentRun) return missing('The current run');
  const run = obj(model.currentRun);
  if (!run.active) return empty('No run was in progress when the game exported this save.');
  const reference = obj(run.reference);
  const exported = isDate(obj(model.meta).exportedAt) ? obj(model.meta).exportedAt : isDate(env.exportedAt) ? env.exportedAt : null;
  let hero = '<span class="gp-pill">' + esc('Last saved run state' + (exported ? ' · ' + f.fmtDateTime(exported) : '')) + '</span>';
  hero += '<h2 class="gp-hero-name">' + esc('Tier ' + whole(run.tier) + ' · Wave ' + whole(run.wave)) + '</h2>';
  hero += '<div class="gp-hero-line">' + esc(f.fmtHm(run.realSeconds) + ' real time · ' + f.fmtHm(run.gameSeconds) + ' game time') + '</div>';
  if (num(reference.runs) > 0) {
    const kind = reference.sameTier ? 'Tier ' + whole(run.tier) + ' run' : 'farming run';
    const progress = num(reference.progress) * 100;
    hero +=
      '<div class="gp-estimate"><div class="gp-eyebrow">Estimate</div><div class="gp-hero-tile-value">' + esc('≈ ' + f.fmt(reference.projectedCoins) + ' coins') + '</div>' +
      '<div class="gp-hero-line">' + esc('if it lasts your median ' + f.fmtHm(reference.medianSeconds)) + '</div>' +
      '<div class="gp-hint">' + esc('Assumes your median ' + kind + ' length') + '</div>' + bar(progress, 'neon') +
      '<div class="gp-hint">' + esc(pctText(clamp(progress, 0, 100)) + ' of your median ' + kind + ' (wave ' + whole(reference.medianWave) + ')') + '</div></div>';
  }
  const average = num(obj(model.battle).avgCph);
  const rate = num(run.cph);
  let rateSub = '';
  let rateTone = '';
  if (rate > 0 && average > 0) {
    const change = Math.round(((rate - average) / average) * 100);
    rateSub = (change >= 0 ? '+' + change : MINUS + Math.abs(change)) + '% vs your average';
    rateTone = change >= 0 ? 'ok' : 'err';
  }
  const list = [
    { label: 'Coins so far', value: f.fmt(run.coins), sub: 'this run' },
    { label: 'Coins / hour', value: f.fmt(rate), sub: rateSub, subTone: rateTone },
    { label: 'Cash', value: f.fmt(run.cash), sub: 'in-run currency' },
    { label: 'Cells', value: f.fmt(run.cells), sub: num(run.realSeconds) > 0 ? f.fmt(num(run.cells) / (num(run.realSeconds) / 3600)) + '/h' : '' },
    { label: 'Gems', value: whole(run.gems), sub: 'ads, waves, fetch' },
    { label: 'Waves skipped', value: whole(run.wavesSkipped), sub: num(run.wave) > 0 ? pctText(pct(run.wavesSkipped, run.wave)) + ' of waves' : '' },
    { label: 'Enemies', value: f.fmt(run.enemies), sub: whole(run.bosses) + ' bosses' },
    { label: 'Damage dealt', value: f.fmt(run.damage) },
  ];
  const perks = arr(run.perks).map(obj);
  const perkList = perks.length
    ? '<ol class="gp-perk-list">' +
      perks
        .map(
          (perk) =>
            '<li><span class="gp-hint">' + esc('W' + whole(perk.wave)) + '</span><span class="gp-swatch" style="background:' + safeColor(perkPoolColor(perk.pool)) + '"></span>' +
            esc(perk.name) + '</li>'
        )
        .join('') +
      '</ol>'
    : empty('No perks picked yet.');
  let html = panel({ variant: 'neon', cls: 'gp-hero' }, hero) + tiles(list, 4);
  html +=
    '<div class="gp-grid-1-1">' +
    panel({ title: 'Perks picked this run', sub: whole(run.perksPicked) + ' picked', right: link('Perks', 'tab', 'builds', 'buildView', 'perks'), cls: 'gp-panel-col' }, perkList) +
    panel(
      { title: 'Coins by source so far', sub: f.fmt(run.coins) + ' this run', cls: 'gp-panel-col' },
      stack(run.coinSources, {}, f) +
        '<p class="gp-panel-note">The game saves the run state from time to time, so the live run may be further along than this export.</p>'
    ) +
    '</div>';
  const damage = arr(run.damageSources);
  const enemies = arr(run.enemyTypes);
  if (damage.length || enemies.length) {
    html +=
      '<div class="gp-grid-1-1">' +
      panel({ title: 'Damage by source', cls: 'gp-panel-col' }, damage.length ? hbars(damage, {}, f) : empty('No damage breakdown recorded.')) +
      panel({ title: 'Enemies destroyed', cls: 'gp-panel-col' }, enemies.length ? hbars(enemies, { whole: true }, f) : empty('None recorded.')) +
      '</div>';
  }
  return html + footer('Names and values:');
}

function conditionText(wave) {
  const value = num(wave);
  if (value >= BATTLE_CONDITION_WAVE) return '✓ ' + whole(value);
  return value > 0 ? whole(value) : '—';
}

export function tiers(model, state, env, f) {
  if (!model.tiers) return missing('Tier records');
  const tiersInfo = obj(model.tiers);
  const allRows = arr(tiersInfo.rows).map(obj);
  const rows = allRows.filter((row) => row.unlocked || num(row.wave) > 0);
  const top = num(tiersInfo.maxWave);
  const body = rows
    .map((row) => {
      const conditions = obj(row.conditions);
      const current = Boolean(row.current);
      return (
        '<tr' + (current ? ' class="gp-col-on"' : '') + '><td><span class="gp-tier-cell">' + hex(whole(row.tier), current ? '#4fd8ff' : '#3a4363', 30) +
        (current ? '<span class="gp-tone-neon">Current</span>' : '') + '</span></td>' +
        '<td><span class="gp-tier-wave">' + esc(whole(row.wave)) + '</span>' + bar(pct(row.wave, top), current ? 'neon' : 'dim') + '</td>' +
        ['damage', 'health', 'coin', 'ultimate'].map((key) => '<td>' + esc(conditionText(conditions[key])) + '</td>').join('') +
        '<td>' + esc(whole(row.runs)) + '</td><td>' + esc(f.fmt(row.coins)) + '</td><td>' + esc(f.fmt(row.cells)) + '</td>' +
        '<td>' + esc(isNum(row.coinBonus) && row.coinBonus > 0 ? f.fmtMult(row.coinBonus) : '—') + '</td></tr>'
      );
    })
    .join('');
  const head = ['Tier', 'Best wave', 'Damage', 'Health', 'Coins', 'Ultimate', 'Runs', 'Best coins', 'Best cells', 'Coin bonus'].map((name) => '<th>' + esc(name) + '</th>').join('');
  const highest = tiersInfo.highest ? obj(tiersInfo.highest) : null;
  const sub = [
    whole(tiersInfo.unlockedCount) + ' of ' + whole(allRows.length) + ' tiers unlocked',
    highest ? 'highest T' + whole(highest.tier) + ' at wave ' + whole(highest.wave) : '',
    'battle conditions ' + (tiersInfo.dissonanceActive ? 'on' : 'off') + ' in the current run',
  ]
    .filter(Boolean)
    .join(' · ');
  const key =
    '<div class="gp-legend"><span><b>✓</b> Battle-condition run reached wave ' + esc(whole(BATTLE_CONDITION_WAVE)) + '</span>' +
    '<span><span class="gp-swatch" style="--sw:#4fd8ff"></span>Current tier</span></div>';
  const table = rows.length
    ? '<div class="gp-table-wrap"><table class="gp-table gp-tier-table"><thead><tr>' + head + '</tr></thead><tbody>' + body + '</tbody></table></div>'
    : empty('No tier records in this export.');
  return (
    panel(
      { variant: 'neon', title: 'Highest wave per tier', sub, right: key },
      table +
        '<p class="gp-panel-note">Damage, Health, Coins and Ultimate are the best waves of battle-condition (dissonance) runs at that tier. Coin bonus is the tier’s base coin multiplier from the reference data.</p>'
    ) + footer('Tier names and coin bonus:')
  );
}

function tourTiles(tours, f) {
  const topLeague = tours.highestLeague || '';
  const color = leagueColor(topLeague);
  const current = tours.currentLeague || '';
  const leagueTile =
    '<div class="gp-tile gp-tile-league"><span class="gp-tile-icon">' + crest(color) + '</span><div class="gp-tile-label">Top league</div>' +
    '<div class="gp-tile-value" style="color:' + color + '">' + esc(topLeague || '—') + '</div><div class="gp-tile-sub">' +
    esc(current && current !== topLeague ? 'now in ' + current : 'current league') + '</div></div>';
  const bestWave = tours.bestWave ? obj(tours.bestWave) : null;
  const bestRank = tours.bestRank ? obj(tours.bestRank) : null;
  const list = [
    { label: 'Tournaments played', value: whole(tours.count), sub: 'in this export' },
    bestWave ? { label: 'Best ' + topLeague + ' wave', value: whole(bestWave.wave), sub: isDate(bestWave.date) ? f.fmtDate(bestWave.date) : '', tone: 'gold' } : null,
    bestRank ? { label: 'Best ' + topLeague + ' rank', value: '#' + whole(bestRank.rank), sub: 'wave ' + whole(bestRank.wave), tone: 'gold' } : null,
    { label: 'First places', value: whole(tours.firstPlaces), tone: num(tours.firstPlaces) > 0 ? 'gold' : '' },
    { label: isNum(tours.year) ? tours.year + ' promotions' : 'Promotions', value: whole(tours.promotionsThisYear) },
  ];
  return { leagueTile, list };
}

export function tournaments(model, state, env, f) {
  if (!model.tournaments) return missing('Tournament history');
  const tours = obj(model.tournaments);
  const records = arr(tours.records).map(obj);
  if (records.length === 0) return empty('No tournament results in this export yet.');
  const { leagueTile, list } = tourTiles(tours, f);
  let html = '<div class="gp-tiles" style="--cols:6">' + leagueTile + list.filter(Boolean).map(tile).join('') + '</div>';

  const shown = records.slice(-BATTLE_TOURS_CHART);
  const top = Math.max(0, ...shown.map((record) => num(record.wave)));
  const scale = top > 0 ? top : 1;
  const cols = shown
    .map((record) => {
      const height = Math.max(2, (num(record.wave) / scale) * 100).toFixed(1);
      const body =
        '<b>' + esc('#' + whole(record.rank) + ' · wave ' + whole(record.wave)) + '</b><br>' +
        esc([record.league || '', isDate(record.date) ? f.fmtDate(record.date) : ''].filter(Boolean).join(' · '));
      return (
        '<span class="gp-tour-col gp-tip" tabindex="0"><span class="gp-tour-rank' + (num(record.rank) === 1 ? ' gp-tone-gold' : '') + '">#' + esc(whole(record.rank)) +
        '</span><span class="gp-tour-bar" style="height:' + height + '%;--lc:' + leagueColor(record.league) + '"></span>' +
        '<span class="gp-tipbox" role="tooltip">' + body + '</span></span>'
      );
    })
    .join('');
  const dated = shown.filter((record) => isDate(record.date));
  const axis = dateAxis(dated.map((record) => record.date), f);
  const chart =
    '<div class="gp-ychart"><div class="gp-yaxis">' + [whole(scale), whole(scale / 2), '0'].map((label) => '<span>' + esc(label) + '</span>').join('') + '</div>' +
    '<div class="gp-chart"><div class="gp-tours" style="height:170px">' + cols + '</div>' +
    (axis.length ? '<div class="gp-chart-axis">' + axis.map((label) => '<span>' + esc(label) + '</span>').join('') + '</div>' : '') + '</div></div>';
  const leagues = [];
  for (const record of shown) if (record.league && leagues.indexOf(record.league) < 0) leagues.push(record.league);
  const entries = leagues.map((name) => ({ label: name, color: leagueColor(name) })).concat([{ label: 'Gold rank = first place', color: 'var(--max)' }]);
  const sub = plural(shown.length, 'tournament') + (dated.length ? ' since ' + f.fmtDate(dated[0].date) : '') + '. Point at a bar for details.';
  html += panel({ variant: 'neon', title: 'Wave reached and rank · last ' + shown.length + ' tournaments', sub }, chart + legend(entries));

  const newest = records.slice().reverse();
  const paged = pager(newest.length, state.tourPage, BATTLE_TOURS_PAGE, 'tourPage');
  const rows = newest
    .slice(paged.start, paged.end)
    .map((record) => {
      const following = records[records.indexOf(record) + 1];
      let next;
      if (record.move === 'promoted') next = '<span class="gp-up">' + esc('Promoted to ' + (following ? following.league || '' : '')) + '</span>';
      else if (record.move === 'demoted') next = '<span class="gp-down">' + esc('Dropped to ' + (following ? following.league || '' : '')) + '</span>';
      else if (record.move === 'stayed') next = 'Stayed';
      else next = 'Latest';
      return (
        '<tr><td>' + esc(isDate(record.date) ? f.fmtDate(record.date) : '#' + whole(record.number)) + '</td>' +
        '<td>' + leagueTag(record.league, record.league || '—') + '</td>' +
        '<td>' + esc(whole(record.wave)) + '</td><td' + (num(record.rank) === 1 ? ' class="gp-tone-gold"' : '') + '>' + esc('#' + whole(record.rank)) + '</td>' +
        '<td>' + next + '</td></tr>'
      );
    })
    .join('');
  const head = ['Date', 'League', 'Wave', 'Rank', 'Next tournament'].map((name) => '<th>' + esc(name) + '</th>').join('');
  html += panel(
    { title: 'Records', sub: 'Newest first' },
    '<div class="gp-table-wrap"><table class="gp-table gp-tour-table"><thead><tr>' + head + '</tr></thead><tbody>' + rows + '</tbody></table></div>' + paged.html
  );
  return html + footer('League names:');
}

export function renderBattle(model, state, env, f) {
  const battle = model.battle ? obj(model.battle) : null;
  const current = model.currentRun ? obj(model.currentRun) : null;
  const views = [
    { key: 'runs', label: 'Runs', count: battle ? arr(battle.runs).length : null },
    { key: 'current', label: 'Current run', count: current && current.active ? 'live' : null },
    { key: 'tiers', label: 'Tiers', count: model.tiers ? num(obj(model.tiers).unlockedCount) : null },
    { key: 'tournaments', label: 'Tournaments', count: model.tournaments ? num(obj(model.tournaments).count) : null },
  ];
  const view = BATTLE_VIEWS.indexOf(state.battleView) >= 0 ? state.battleView : 'runs';
  const draw = { runs: battleRuns, current: battleCurrent, tiers: tiers, tournaments: tournaments }[view];
  return subTabs('battleView', views, view, 'Battle views') + draw(model, state, env, f);
}

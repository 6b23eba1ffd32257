// The Year in Review tab: the game's yearly counters, one year at a time, against the year before.

import { arr, obj, isDate, num, isNum, esc, pct, share, whole, plural, ctl, same, toneClass, bar, chips, search, panel, empty, missing, link, tip, pager, footer, hex } from './blocks.js';
import { leagueTag } from './battle.js';

const YEAR_ACCENTS = {
  newest: { line: '#c58cff', text: '#d9b8ff' },
  earlier: { line: '#4fd8ff', text: '#9fe9ff' },
};
const YEAR_PAGE = 15;
const YEAR_CROSSHAIR =
  '<svg width="18" height="18" viewBox="0 0 18 18" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" aria-hidden="true">' +
  '<circle cx="9" cy="9" r="5.5"/><path d="M9 1.5v4M9 12.5v4M1.5 9h4M12.5 9h4"/></svg>';

// A counter against the year before: "new", "—" or the ratio, rounded more coarsely as it grows.
function change(value, prev, f) {
  const now = num(value);
  if (!(num(prev) > 0)) return now !== 0 ? 'new' : '—';
  const ratio = now / num(prev);
  if (ratio >= 1e6) return '×' + f.fmt(ratio);
  if (ratio >= 10) return '×' + Math.round(ratio);
  return '×' + ratio.toFixed(1);
}

function card(model, shown, years, compare, accent, env, f) {
  const year = shown.year;
  const meta = obj(model.meta);
  const name = meta.name ? meta.name : 'Player';
  const exported = isDate(meta.exportedAt) ? meta.exportedAt : isDate(env.exportedAt) ? env.exportedAt : null;
  const end = shown.partial && exported ? f.fmtDate(exported) + ' · current as of the last export' : 'Dec 31, ' + year;
  const oldest = shown.year === Math.min(...years.map((entry) => entry.year));
  const period = oldest ? 'From when tracking began until ' + end : 'Jan 1 – ' + end;
  const color = accent.line;
  let html =
    '<section class="gp-panel gp-year-card" style="--ya:' + color + ';--yt:' + accent.text + '" aria-label="' + esc('Your ' + year + ' in The Tower') + '">' +
    '<div class="gp-year-head">' + hex(String(year).slice(-2), accent.line, 72) + '<div><div class="gp-eyebrow">' + esc('Your ' + year + ' in The Tower') + '</div>' +
    '<h2 class="gp-hero-name">' + esc(name) + '</h2><div class="gp-hero-line">' + esc(period) + '</div></div>';
  if (shown.nemesis) {
    const nemesis = obj(shown.nemesis);
    html +=
      '<div class="gp-year-nemesis"><div class="gp-eyebrow">Nemesis</div><div class="gp-year-nemesis-name">' + YEAR_CROSSHAIR + esc(nemesis.name) + '</div>' +
      '<div class="gp-hint">' + esc('ended ' + whole(nemesis.count) + ' of your ' + whole(nemesis.deathRuns) + ' runs') + '</div></div>';
  }
  html += '</div>';
  const stats = arr(shown.heroStats)
    .map(obj)
    .map(
      (stat) =>
        '<div class="gp-year-stat"><div class="gp-tile-label">' + esc(stat.label) + '</div><div class="gp-tile-value' + toneClass('gp-tone-', stat.gold ? 'gold' : '') + '">' +
        esc(f.fmt(stat.value)) + '</div><div class="gp-tile-sub">' +
        esc(compare ? change(stat.value, stat.prev, f) + ' vs ' + compare.year : 'first tracked year') + '</div></div>'
    )
    .join('');
  if (stats) html += '<div class="gp-year-stats">' + stats + '</div>';
  html += '<div class="gp-year-foot"><span>' + esc('From the game’s yearly counters · ' + name) + '</span><span class="gp-brand">CORVANE</span></div>';
  return html + '</section>';
}

function yearCounters(shown, compare, accentOf, state, f) {
  const counters = arr(shown.counters).map(obj);
  const groups = arr(shown.groups).filter((group) => typeof group === 'string');
  const group = groups.indexOf(state.yearGroup) >= 0 ? state.yearGroup : 'all';
  const rawQuery = String(state.yearQ === null || state.yearQ === undefined ? '' : state.yearQ).trim();
  const query = rawQuery.toLowerCase();
  const kept = counters.filter(
    (counter) =>
      (group === 'all' || counter.group === group) &&
      (!query || [counter.label, counter.group, counter.key].some((text) => String(text || '').toLowerCase().includes(query)))
  );
  const chipList = [{ value: 'all', label: 'All', count: counters.length }].concat(
    groups.map((name) => ({ value: name, label: name, count: counters.filter((counter) => counter.group === name).length }))
  );
  const toolbar = '<div class="gp-toolbar">' + search('yearQ', state.yearQ || '', 'Search counters') + chips('yearGroup', chipList, group, 'Counter groups') + '</div>';
  const paged = pager(kept.length, state.yearPage, YEAR_PAGE, 'yearPage');
  const heading = (year) => {
    const color = accentOf(year).text;
    return '<th style="color:' + color + '">' + esc(year) + '</th>';
  };
  const head = '<th>Counter</th>' + (compare ? heading(compare.year) : '') + heading(shown.year) + (compare ? '<th>Change</th>' : '');
  const rows = kept
    .slice(paged.start, paged.end)
    .map((counter) => {
      let row = '<tr><td>' + esc(counter.label) + ' <small class="gp-hint">' + esc(counter.group) + '</small></td>';
      if (compare) row += '<td>' + esc(isNum(counter.prev) ? f.fmt(counter.prev) : '—') + '</td>';
      row += '<td>' + esc(f.fmt(counter.value)) + '</td>';
      if (compare) {
        const grew = isNum(counter.prev) && num(counter.value) > counter.prev;
        row += '<td' + (grew ? ' class="gp-up"' : '') + '>' + esc(change(counter.value, counter.prev, f)) + '</td>';
      }
      return row + '</tr>';
    })
    .join('');
  let body = toolbar;
  body += kept.length
    ? '<div class="gp-table-wrap"><table class="gp-table gp-year-table"><thead><tr>' + head + '</tr></thead><tbody>' + rows + '</tbody></table></div>' + paged.html
    : empty('No counter matches “' + rawQuery + '”.');
  return { body, shownCount: kept.length, total: counters.length };
}

function side(shown, compare) {
  const year = shown.year;
  const deaths = arr(shown.deaths).map(obj);
  const total = deaths.reduce((sum, death) => sum + num(death.count), 0);
  const topDeath = Math.max(1, ...deaths.map((death) => num(death.count)));
  const deathRows = deaths
    .map((death, index) => {
      let body = esc(death.name + ' ended ' + share(total > 0 ? num(death.count) / total : 0) + ' of your ' + whole(total) + ' runs.');
      if (compare && isNum(death.prev)) body += '<br>' + esc(whole(death.prev) + ' in ' + compare.year);
      const row =
        '<span class="gp-row-name">' + esc(death.name) + (index === 0 ? ' <small class="gp-tone-violet">★ nemesis</small>' : '') + '</span>' +
        '<span class="gp-row-val">' + esc(plural(death.count, 'run')) + '</span>' + bar(pct(death.count, topDeath));
      return tip('<span class="gp-year-death">' + row + '</span>', body, 'gp-year-death-tip');
    })
    .join('');
  const deathPanel = panel(
    { title: 'What ended your runs in ' + year, sub: deaths.length ? whole(total) + ' runs ended. Point at a row for its share.' : '' },
    deaths.length ? '<div class="gp-rows">' + deathRows + '</div>' : empty('No deaths recorded this year.')
  );
  const weapons = arr(shown.weapons).map(obj);
  const weaponPanel = panel(
    { title: 'Ultimate weapons in ' + year },
    weapons.length
      ? '<div class="gp-rows">' +
          weapons
            .map((weapon) => '<div class="gp-row"><span class="gp-row-name">' + esc(weapon.name) + '</span><span class="gp-row-val">' + esc(whole(weapon.uses) + ' uses') + '</span></div>')
            .join('') +
          '</div>'
      : empty('No ultimate weapon counters this year.')
  );
  const tours = obj(shown.tournaments);
  const tourBody =
    '<div class="gp-rows"><div class="gp-row"><span class="gp-row-name">Promotions</span><span class="gp-row-val gp-up">' + esc(whole(tours.promotions)) + '</span></div>' +
    '<div class="gp-row"><span class="gp-row-name">Demotions</span><span class="gp-row-val gp-down">' + esc(whole(tours.demotions)) + '</span></div></div>' +
    '<p class="gp-panel-note">' + esc(whole(tours.played) + ' played') +
    (tours.highestLeague ? ' · highest ' + leagueTag(tours.highestLeague, tours.highestLeague) : '') + '</p>' +
    '<div class="gp-panel-foot">' + link('Tournament history', 'tab', 'battle', 'battleView', 'tournaments') + '</div>';
  return '<div class="gp-year-side">' + deathPanel + weaponPanel + panel({ title: 'Tournaments in ' + year }, tourBody) + '</div>';
}

export function renderYear(model, state, env, f) {
  if (!model.year) return missing('Year in Review');
  const info = obj(model.year);
  const years = arr(info.years).map(obj).filter((entry) => isNum(entry.year));
  if (years.length === 0) return empty('This export has no yearly counters (WrappedStats) yet.');
  const latest = info.latest ? obj(info.latest) : null;
  const shown =
    years.find((entry) => same(entry.year, state.yearSel)) || (latest && years.find((entry) => entry.year === latest.year)) || years[years.length - 1];
  const compare = isNum(shown.prevYear) ? years.find((entry) => entry.year === shown.prevYear) || null : null;
  const newest = Math.max(...years.map((entry) => entry.year));
  const accentOf = (year) => (year === newest ? YEAR_ACCENTS.newest : YEAR_ACCENTS.earlier);
  const ascending = years.slice().sort((a, b) => a.year - b.year);
  const yearChips = ascending
    .map((entry) => {
      const on = entry === shown;
      return (
        '<button type="button" class="gp-chip gp-year-chip' + (on ? ' on' : '') + '" aria-pressed="' + (on ? 'true' : 'false') + '"' + ctl('yearSel', entry.year) + '>' +
        hex(String(entry.year).slice(-2), accentOf(entry.year).line, 30) + esc(entry.year) + '</button>'
      );
    })
    .join('');
  const table = yearCounters(shown, compare, accentOf, state, f);
  const oldest = shown.year === Math.min(...years.map((entry) => entry.year));
  let tableBody = table.body;
  if (oldest) {
    tableBody +=
      '<p class="gp-panel-note">' +
      esc(
        'Counters start when the game began tracking them, so ' + shown.year +
          ' covers only part of that year. Duration counters are shown as the raw number the game stores; their unit isn’t confirmed yet.'
      ) + '</p>';
  }
  const counterPanel = panel(
    {
      title: compare ? 'Every counter, year against year' : 'Every counter',
      right: '<span class="gp-hint">' + esc(whole(table.shownCount) + ' of ' + whole(table.total) + ' counters shown') + '</span>',
      cls: 'gp-panel-col',
    },
    tableBody
  );
  return (
    '<div class="gp-chips gp-year-chips" role="group" aria-label="Years">' + yearChips + '</div>' +
    card(model, shown, years, compare, accentOf(shown.year), env, f) +
    '<div class="gp-grid-2-1">' + counterPanel + side(shown, compare) + '</div>' +
    footer('Year in Review reads the export’s WrappedStats, one entry per year. Counter names:')
  );
}

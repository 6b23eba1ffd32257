// The Lifetime stats tab: every lifetime counter, grouped and searchable, by-source groups split by share.

import { arr, obj, num, isNum, clamp, esc, share, whole, plural, ctl, tiles, chips, search, panel, empty, missing, footer } from './blocks.js';

const LIFETIME_PART_COLORS = ['#4fd8ff', '#c58cff', '#f2c14e', '#ff6b7d', '#4fe08c', '#ffa24c', '#8aa3ff'];
const LIFETIME_LATE_PART = '#5b6380';
const LIFETIME_NOT_PART = '#3a4363';
const lifetimePartColor = (rank) => (rank < LIFETIME_PART_COLORS.length ? LIFETIME_PART_COLORS[rank] : LIFETIME_LATE_PART);

function lifetimeGroupPanel(group, query, f) {
  const name = String(group.name === null || group.name === undefined ? '' : group.name);
  const matches = arr(group.rows)
    .map(obj)
    .filter((row) => !query || [row.label, row.key, name].some((text) => String(text || '').toLowerCase().includes(query)))
    .sort((a, b) => num(b.value) - num(a.value));
  if (matches.length === 0) return null;
  const split = isNum(group.splitTotal);
  const parts = split ? matches.filter((row) => isNum(row.share)).sort((a, b) => num(b.share) - num(a.share)) : [];
  const rest = matches.filter((row) => parts.indexOf(row) < 0);
  const rowOf = (row, color, isPart) =>
    '<div class="gp-row gp-life-row"><span class="gp-row-name"><span class="gp-swatch" style="background:' + color + '"></span>' + esc(row.label) + '</span>' +
    '<span class="gp-row-val">' + esc(f.fmt(row.value)) + (isPart ? ' <small>' + esc(share(row.share)) + '</small>' : '') + '</span></div>';
  let body = '';
  if (parts.length > 1 && !query) {
    body +=
      '<div class="gp-stack-bar gp-life-split">' +
      parts
        .map((row, rank) => {
          const color = lifetimePartColor(rank);
          return (
            '<span class="gp-tip gp-life-seg" tabindex="0" style="background:' + color + ';width:' + (clamp(row.share, 0, 1) * 100).toFixed(2) + '%">' +
            '<span class="gp-tipbox" role="tooltip"><b>' + esc(row.label) + '</b><br>' + esc(share(row.share) + ' · ' + f.fmt(row.value)) + '</span></span>'
          );
        })
        .join('') +
      '</div>';
  }
  body +=
    '<div class="gp-rows">' + parts.map((row, rank) => rowOf(row, lifetimePartColor(rank), true)).join('') + rest.map((row) => rowOf(row, LIFETIME_NOT_PART, false)).join('') + '</div>';
  const right = split ? '<span class="gp-hint">' + esc(f.fmt(group.splitTotal) + ' by source') + '</span>' : '';
  return { count: matches.length, html: panel({ title: name, sub: plural(matches.length, 'counter'), right, cls: 'gp-panel-col gp-life-group' }, body) };
}

export function renderLifetime(model, state, env, f) {
  const life = obj(model.lifetime);
  if (!model.lifetime || arr(life.rows).length === 0) return missing('Lifetime stats');
  const groups = arr(life.groups).map(obj);
  const playSeconds = obj(model.overview).playSeconds;
  const heroTiles = arr(life.headline)
    .map(obj)
    .filter((entry) => isNum(entry.value))
    .map((entry) => ({ label: entry.label, value: f.fmt(entry.value), sub: 'lifetime', tone: entry.label === 'Coins earned' ? 'gold' : '' }));
  if (isNum(playSeconds)) heroTiles.push({ label: 'Play time', value: f.fmtDuration(playSeconds), sub: 'game open, idle included' });
  let html = panel(
    { variant: 'neon', cls: 'gp-hero' },
    '<div class="gp-eyebrow">Lifetime</div><h2 class="gp-hero-name">Everything the game has counted</h2>' +
      (heroTiles.length ? tiles(heroTiles, Math.min(5, heroTiles.length)) : '')
  );
  const names = groups.map((group) => group.name);
  const chosen = names.indexOf(state.lifeGroup) >= 0 ? state.lifeGroup : 'all';
  const chipList = [{ value: 'all', label: 'All', count: num(life.count) }].concat(groups.map((group) => ({ value: group.name, label: group.name, count: num(group.count) })));
  html +=
    '<div class="gp-toolbar">' + search('lifeQ', state.lifeQ || '', 'Search all ' + whole(life.count) + ' counters') + chips('lifeGroup', chipList, chosen, 'Counter groups') + '</div>';
  const rawQuery = String(state.lifeQ === null || state.lifeQ === undefined ? '' : state.lifeQ).trim();
  const query = rawQuery.toLowerCase();
  const drawn = groups
    .filter((group) => chosen === 'all' || group.name === chosen)
    .map((group) => lifetimeGroupPanel(group, query, f))
    .filter(Boolean);
  const matched = drawn.reduce((total, group) => total + group.count, 0);
  if (matched === 0) {
    html +=
      '<div class="gp-life-none">' + empty('No counter matches “' + rawQuery + '”.') +
      '<button type="button" class="btn btn-sm"' + ctl('lifeQ', '') + '>Clear search</button></div>';
  } else {
    const note = query ? plural(matched, 'counter') + ' match “' + rawQuery + '”.' : plural(matched, 'counter') + ' shown in ' + plural(drawn.length, 'group') + '.';
    html += '<p class="gp-panel-note">' + esc(note) + '</p><div class="gp-life-groups">' + drawn.map((group) => group.html).join('') + '</div>';
  }
  return (
    html +
    footer(
      'Read from the export’s Total* counters and account fields. Shares are worked out only across the by-source counters, which split a total without overlap. Counter names:'
    )
  );
}

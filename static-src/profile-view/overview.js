// The Overview tab: hero, tiles, the coins-per-hour chart and wallet, collection gauges, labs, tournaments,
// modules, the year teaser and the save details.

import { hasOwn, arr, obj, isDate, num, isNum, esc, pct, pctText, whole, plural, titleWords, ratioText, ratioUp, mostCommon, rarityColor, leagueColor, relicFamily, familyColor, safeColor, ctl, same, bar, gauge, tiles, seg, panel, empty, missing, link, tip, footer, hex, crest, modBadge, dateAxis, barChart, legend } from './blocks.js';

const lineIcon = (body) =>
  '<svg width="18" height="18" viewBox="0 0 18 18" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round"' +
  ' stroke-linejoin="round" aria-hidden="true">' + body + '</svg>';
const TILE_ICONS = {
  coin: lineIcon('<circle cx="9" cy="9" r="6.5"/><path d="M9 5.5v7M7 7.2c0-1 4-1 4 .4s-4 1.2-4 2.6 4 1.4 4 .4"/>'),
  coinClock: lineIcon('<circle cx="9" cy="9" r="6.5"/><path d="M9 5v4l2.6 1.8"/>'),
  stone: lineIcon('<path d="M4 7.5 7.5 3h4L15 8l-2.5 6.5h-7L3 10.5z"/><path d="M7.5 3 9 8l6 0M9 8l-3.5 6.5"/>'),
  key: lineIcon('<circle cx="6" cy="9" r="3.2"/><path d="M9.2 9H16M13.5 9v2.5M15.5 9v2"/>'),
  bolt: lineIcon('<path d="M10 1.8 4 10h4.5l-1 6.2L14 8H9.5z"/>'),
  crosshair: lineIcon('<circle cx="9" cy="9" r="5.5"/><path d="M9 1.5v4M9 12.5v4M1.5 9h4M12.5 9h4"/>'),
  waves: lineIcon('<path d="M2 7c2-2 3.5-2 5 0s3 2 5 0 3-2 4 0M2 12c2-2 3.5-2 5 0s3 2 5 0 3-2 4 0"/>'),
  flask: lineIcon('<path d="M7 2h4M7.5 2v5L3.5 14a1.3 1.3 0 0 0 1.1 2h8.8a1.3 1.3 0 0 0 1.1-2L10.5 7V2"/><path d="M5.5 11h7"/>'),
  hexagon: lineIcon('<path d="M9 1.8 15.3 5.4v7.2L9 16.2 2.7 12.6V5.4z"/>'),
  cup: lineIcon('<path d="M5 2.5h8v4a4 4 0 0 1-8 0z"/><path d="M5 4H2.5a2.5 2.5 0 0 0 2.7 3M13 4h2.5a2.5 2.5 0 0 1-2.7 3M9 10.5V14M6 16h6"/>'),
};

const currencyOf = (model, key) => arr(obj(model.wallet).currencies).find((entry) => obj(entry).key === key) || null;
function lifetimeValue(model, key) {
  const row = arr(obj(model.lifetime).rows).find((entry) => obj(entry).key === key);
  return row ? row.value : null;
}
const known = (value) => value !== null && value !== undefined;

export function hero(model, state, env, f) {
  const meta = obj(model.meta);
  const ov = obj(model.overview);
  const name = meta.name ? meta.name : 'Player';
  const monogram = meta.name ? meta.monogram || '··' : '··';
  let left = '<div class="gp-hero-id">' + hex(monogram, 'var(--neon)', 64) + '<div class="gp-hero-text">';
  left += '<div class="gp-eyebrow">Player</div><h2 class="gp-hero-name">' + esc(name) + '</h2>';
  if (isDate(meta.gameStarted)) {
    left += '<div class="gp-hero-line">Playing since ' + esc(f.fmtDate(meta.gameStarted)) + (meta.playingFor ? ' · ' + esc(meta.playingFor) : '') + '</div>';
  }
  if (isDate(meta.exportedAt)) left += '<div class="gp-hero-line">Current as of ' + esc(f.fmtDate(meta.exportedAt)) + '</div>';
  if (model.relics) {
    const relics = obj(model.relics);
    const showcase = arr(ov.relicShowcase)
      .map((relic) => {
        const r = obj(relic);
        const body = '<b>' + esc(r.name) + '</b><br>' + esc(r.bonus) + (r.value ? ' · ' + esc(r.value) : '');
        return tip(hex('★', familyColor(relicFamily(r.bonus)), 34), body);
      })
      .join('');
    if (showcase) left += '<div class="gp-showcase" role="group" aria-label="Showcase relics">' + showcase + '</div>';
    left +=
      '<div class="gp-hero-relics"><span>' + esc(whole(relics.owned)) + ' / ' + esc(whole(relics.total)) + ' relics</span>' +
      bar(pct(relics.owned, relics.total), 'neon') + '</div>';
  }
  left += '</div></div>';

  const heroTiles = [];
  const heroTile = (badge, label, value, line, color) =>
    '<div class="gp-hero-tile">' + badge + '<div><div class="gp-hero-tile-label">' + esc(label) + '</div>' +
    '<div class="gp-hero-tile-value"' + (color ? ' style="color:' + color + '"' : '') + '>' + esc(value) + '</div>' +
    '<div class="gp-hero-tile-line">' + line + '</div></div></div>';
  const bonusLine = (row) => (isNum(row.coinBonus) && row.coinBonus > 0 ? '<div>' + esc(f.fmtMult(row.coinBonus) + ' coin bonus') + '</div>' : '');
  if (ov.highestTier) {
    const row = obj(ov.highestTier);
    heroTiles.push(heroTile(hex(row.tier, 'var(--up)', 52), 'Highest tier', 'Tier ' + whole(row.tier), esc('Wave ' + whole(row.wave)) + bonusLine(row)));
  }
  const league = obj(ov.league);
  if (ov.league && league.highest) {
    const color = leagueColor(league.highest);
    const best = obj(league.bestRank);
    const line = league.bestRank ? 'Best rank #' + whole(best.rank) + ' · wave ' + whole(best.wave) : 'No tournaments yet';
    heroTiles.push(heroTile(crest(color), 'Highest league', league.highest, esc(line), color));
  }
  if (ov.currentTier) {
    const row = obj(ov.currentTier);
    heroTiles.push(heroTile(hex(row.tier, 'var(--neon)', 52), 'Current tier', 'Tier ' + whole(row.tier), esc('Best ' + whole(row.wave)) + bonusLine(row)));
  }
  const right = heroTiles.length ? '<div class="gp-hero-tiles">' + heroTiles.join('') + '</div>' : '';
  return panel({ variant: 'neon', cls: 'gp-hero' }, '<div class="gp-hero-row">' + left + right + '</div>');
}

export function ovTiles(model, state, env, f) {
  const coins = obj(currencyOf(model, 'coins'));
  const stones = obj(currencyOf(model, 'stones'));
  const keys = obj(currencyOf(model, 'keys'));
  const battle = obj(model.battle);
  const labs = obj(model.labs);
  const tiersInfo = obj(model.tiers);
  const tours = obj(model.tournaments);
  const nemesis = obj(obj(obj(model.year).latest).nemesis).name;
  const orDash = (value, format) => (known(value) && isNum(value) ? format(value) : '—');
  const coinsEarned = known(coins.earned) ? coins.earned : lifetimeValue(model, 'TotalCoinsEarned');
  const farming = num(battle.farmCount);
  const list = [
    { label: 'Coins earned', value: orDash(coinsEarned, f.fmt), sub: 'lifetime', icon: TILE_ICONS.coin, iconColor: '#f2c14e' },
    {
      label: 'Coins per hour',
      value: farming > 0 && isNum(battle.avgCph) ? f.fmt(battle.avgCph) : '—',
      sub: farming > 0 ? 'over the last ' + plural(farming, 'farming run') : 'no farming runs yet',
      icon: TILE_ICONS.coinClock,
      iconColor: '#f2c14e',
    },
    { label: 'Stones earned', value: orDash(stones.earned, f.fmt), sub: orDash(stones.balance, f.fmt) + ' in wallet', icon: TILE_ICONS.stone, iconColor: '#4fe08c' },
    { label: 'Keys earned', value: orDash(keys.earned, f.fmt), sub: orDash(keys.balance, f.fmt) + ' unspent', icon: TILE_ICONS.key, iconColor: '#ff6b7d' },
    { label: 'Damage dealt', value: orDash(lifetimeValue(model, 'TotalDamageDealt'), f.fmt), sub: 'lifetime', icon: TILE_ICONS.bolt, iconColor: '#ffa24c' },
    {
      label: 'Enemies destroyed',
      value: orDash(lifetimeValue(model, 'TotalEnemiesDestroyed'), f.fmt),
      sub: nemesis ? 'nemesis: ' + titleWords(nemesis) : 'lifetime',
      icon: TILE_ICONS.crosshair,
      iconColor: '#f48b8b',
    },
    { label: 'Waves completed', value: orDash(lifetimeValue(model, 'TotalWavesCompleted'), f.fmt), sub: 'lifetime', icon: TILE_ICONS.waves, iconColor: '#8aa3ff' },
    {
      label: 'Research completed',
      value: whole(labs.researchesComplete),
      sub: whole(labs.maxed) + ' of ' + whole(labs.total) + ' labs maxed',
      icon: TILE_ICONS.flask,
      iconColor: '#4fd8ff',
    },
    {
      label: 'Current tier',
      value: isNum(tiersInfo.current) ? 'Tier ' + whole(tiersInfo.current) : '—',
      sub: plural(tiersInfo.unlockedCount, 'tier') + ' unlocked',
      icon: TILE_ICONS.hexagon,
      iconColor: '#4fd8ff',
    },
    { label: 'Tournaments', value: whole(tours.count), sub: plural(tours.firstPlaces, 'first place'), icon: TILE_ICONS.cup, iconColor: '#c58cff' },
  ];
  return tiles(list, 5);
}

function ovChart(model, state, env, f) {
  const ov = obj(model.overview);
  const battle = obj(model.battle);
  const runs = arr(ov.chart);
  const average = isNum(ov.chartAverage) ? ov.chartAverage : 0;
  const items = runs.map((run) => {
    const r = obj(run);
    const kind = r.tournament ? 'Tournament · ' + (r.league || '') : 'Farming · T' + whole(r.tier);
    const when = isDate(r.date) ? f.fmtDateTime(r.date) : '';
    const first = f.fmt(r.cph) + '/h';
    const rest = kind + ' · wave ' + whole(r.wave);
    return {
      value: num(r.cph),
      tone: r.tournament ? 'b' : 'a',
      title: '<b>' + esc(first) + '</b><br>' + esc(rest) + (when ? '<br>' + esc(when) : ''),
      label: first + ', ' + rest + (when ? ', ' + when : ''),
      k: 'tab',
      v: 'battle',
      k2: 'battleView',
      v2: 'runs',
    };
  });
  const farmRuns = runs.filter((run) => !obj(run).tournament);
  const tourRuns = runs.filter((run) => obj(run).tournament);
  const farmTier = mostCommon(farmRuns.map((run) => run.tier));
  const tourLeague = mostCommon(tourRuns.map((run) => run.league).filter(Boolean));
  const chart = barChart(items, {
    ref: average,
    refLabel: 'avg ' + f.fmt(average) + '/h',
    axis: dateAxis(runs.map((run) => obj(run).date), f),
    empty: 'No battle history in this export yet.',
    fmt: f.fmt,
  });
  const farmCount = num(battle.farmCount);
  let sub = '';
  if (farmCount > 0 && average > 0) sub = 'Farming average ' + f.fmt(average) + '/h across ' + plural(farmCount, 'run') + '. Point at a bar for details.';
  let body = (sub ? '<p class="gp-panel-note">' + esc(sub) + '</p>' : '') + chart;
  if (runs.length) {
    body += legend([
      { label: isNum(farmTier) ? 'Farming · T' + whole(farmTier) : 'Farming', color: 'var(--c-1)' },
      { label: tourLeague ? 'Tournament · ' + tourLeague : 'Tournament', color: 'var(--c-2)' },
      { label: 'Farming average', color: 'var(--c-ref)', kind: 'line' },
    ]);
  }
  return panel(
    { title: 'Coins per hour · last ' + runs.length + ' runs', right: link('Battle history', 'tab', 'battle', 'battleView', 'runs'), cls: 'gp-panel-col' },
    body
  );
}

const WALLET_MODES = [
  ['balance', 'Balance', 'What you hold right now.'],
  ['earned', 'Earned', 'Lifetime totals the game keeps.'],
  ['spent', 'Spent', 'Only the sinks the game counts; ⓘ marks partial totals.'],
];
function wallet(model, state, env, f) {
  const mode = WALLET_MODES.some(([key]) => key === state.walletMode) ? state.walletMode : 'balance';
  const control = seg('walletMode', WALLET_MODES.map(([value, label]) => ({ value, label })), mode, 'Wallet values');
  const rows = arr(obj(model.wallet).currencies).map((currency) => {
    const c = obj(currency);
    const value = known(c[mode]) && isNum(c[mode]) ? f.fmt(c[mode]) : '—';
    let note = '';
    if (mode === 'spent' && c.spentNote) {
      note = ' ' + tip('<span aria-label="' + esc(c.name + ' spent: ' + c.spentNote) + '">ⓘ</span>', esc('Counts ' + c.spentNote + '.'), 'gp-info');
    }
    return (
      '<div class="gp-row"><span class="gp-row-name"><span class="gp-swatch" style="background:' + safeColor(c.color) + '"></span>' +
      esc(c.name) + '</span><span class="gp-row-val">' + esc(value) + note + '</span></div>'
    );
  });
  const note = WALLET_MODES.find(([key]) => key === mode)[2];
  const body = model.wallet ? '<div class="gp-rows">' + rows.join('') + '</div><p class="gp-panel-note">' + esc(note) + '</p>' : missing('Wallet');
  return panel({ title: 'Wallet', right: control, cls: 'gp-panel-col' }, body);
}

const RING_TARGETS = {
  cards: ['collections', 'cards', 'unlocked'],
  modules: ['collections', 'modules', 'collected'],
  uws: ['collections', 'uws', 'unlocked'],
  labs: ['builds', 'labs', 'maxed'],
  relics: ['collections', 'relics', ''],
  themes: ['collections', 'relics', 'owned'],
};
function ringDetail(key, model, f) {
  switch (key) {
    case 'cards':
      return plural(obj(model.cards).masteriesMaxed, 'mastery maxed', 'masteries maxed');
    case 'modules':
      return whole(obj(model.modules).ancestral) + ' ancestral';
    case 'uws':
      return plural(obj(model.ultimateWeapons).statsMaxed, 'stat maxed', 'stats maxed');
    case 'labs': {
      const running = arr(obj(model.labs).running).length;
      return running > 0 ? whole(running) + ' researching' : 'nothing researching';
    }
    case 'relics': {
      const bonus = num(obj(model.relics).coinBonus);
      return bonus !== 0 ? 'Coin bonus +' + bonus + '%' : '';
    }
    case 'themes': {
      const multiplier = num(obj(model.themes).multiplier);
      return multiplier !== 0 ? f.fmtMult(multiplier) + ' coins' : '';
    }
    default:
      return '';
  }
}
export function ovRings(model, state, env, f) {
  const rings = arr(obj(model.overview).rings);
  if (rings.length === 0) return '';
  const cards = rings.map((ring) => {
    const r = obj(ring);
    const target = hasOwn(RING_TARGETS, r.key) ? RING_TARGETS[r.key] : ['collections', 'cards', ''];
    const [tab, view, word] = target;
    const percent = num(r.pct);
    const detail = ringDetail(r.key, model, f);
    return (
      '<button type="button" class="gp-ring-card"' + ctl('tab', tab, tab === 'builds' ? 'buildView' : 'collView', view) + '>' +
      gauge(percent, { size: 68, tone: r.full ? 'max' : 'neon', label: pctText(percent) }) +
      '<span class="gp-ring-label">' + esc(r.label) + '</span>' +
      '<span class="gp-ring-count">' + esc(whole(r.done) + ' / ' + whole(r.total) + (word ? ' ' + word : '')) + '</span>' +
      (detail ? '<span class="gp-ring-detail">' + esc(detail) + '</span>' : '') + '</button>'
    );
  });
  return (
    '<section class="gp-section"><div class="gp-section-head"><h3 class="gp-section-title">Collections &amp; builds</h3>' +
    '<span class="gp-hint">Select one to open it</span></div><div class="gp-rings">' + cards.join('') + '</div></section>'
  );
}

export function researching(model, state, env, f) {
  const running = arr(obj(model.overview).researching);
  const labs = obj(model.labs);
  const sameSpeed = isNum(labs.sameSpeed) ? labs.sameSpeed : null;
  const rows = running.map((lab) => {
    const l = obj(lab);
    let left = f.fmtDuration(l.remainingSeconds);
    if (sameSpeed === null && isNum(l.speed) && l.speed !== 1) left += ' · ×' + l.speed;
    return (
      '<div class="gp-lab"><div class="gp-lab-head"><span class="gp-lab-name">' + esc(l.name) + '</span><span class="gp-lab-level">' +
      esc('Lv ' + whole(l.from) + ' → ' + whole(l.to)) + '</span></div>' + bar(num(l.percent) * 100, 'neon') +
      '<div class="gp-lab-left">' + esc(left) + '</div></div>'
    );
  });
  let body = rows.length ? '<div class="gp-labs">' + rows.join('') + '</div>' : empty('No research running in this snapshot.');
  const free = num(labs.slots) - running.length;
  if (sameSpeed !== null && running.length > 0) {
    body += '<span class="gp-pill">' + esc('×' + sameSpeed + ' speed on all ' + plural(running.length, 'lab')) + '</span>';
  } else if (free > 0) {
    body += '<span class="gp-pill">' + esc(plural(free, 'lab slot') + ' free') + '</span>';
  }
  return panel({ title: 'Researching now', right: link('Labs', 'tab', 'builds', 'buildView', 'labs'), cls: 'gp-panel-col' }, body);
}

export function tournaments(model, state, env, f) {
  const list = arr(obj(model.overview).tournaments);
  const right = link('History', 'tab', 'battle', 'battleView', 'tournaments');
  if (list.length === 0) return panel({ title: 'Tournaments · last 10', right, cls: 'gp-panel-col' }, empty('No tournament results in this export.'));
  const top = Math.max(1, ...list.map((t) => num(obj(t).wave)));
  const cols = list.map((entry) => {
    const t = obj(entry);
    const height = Math.max(6, (num(t.wave) / top) * 100).toFixed(1);
    const body =
      '<b>' + esc('#' + whole(t.rank) + ' · ' + (t.league || '')) + '</b><br>' + esc('wave ' + whole(t.wave)) +
      (isDate(t.date) ? '<br>' + esc(f.fmtDate(t.date)) : '');
    return (
      '<span class="gp-tour-col gp-tip" tabindex="0"><span class="gp-tour-rank' + (num(t.rank) === 1 ? ' gp-tone-gold' : '') + '">#' + esc(whole(t.rank)) +
      '</span><span class="gp-tour-bar" style="height:' + height + '%;--lc:' + leagueColor(t.league) + '"></span>' +
      '<span class="gp-tipbox" role="tooltip">' + body + '</span></span>'
    );
  });
  const first = obj(list[0]).date;
  const last = obj(list[list.length - 1]).date;
  let body = '<div class="gp-tours">' + cols.join('') + '</div>';
  body += '<div class="gp-chart-axis"><span>' + esc(isDate(first) ? f.fmtShortDate(first) : '') + '</span><span>' + esc(isDate(last) ? f.fmtShortDate(last) : '') + '</span></div>';
  const leagues = [];
  for (const entry of list) {
    const name = obj(entry).league;
    if (name && leagues.indexOf(name) < 0) leagues.push(name);
  }
  body += legend(leagues.map((name) => ({ label: name, color: leagueColor(name) })));
  const year = obj(model.tournaments).year;
  if (isNum(year)) body += '<p class="gp-panel-note">' + esc(plural(obj(model.overview).promotionsThisYear, 'promotion') + ' in ' + year) + '</p>';
  return panel({ title: 'Tournaments · last 10', right, cls: 'gp-panel-col' }, body);
}

export function loadout(model, state, env, f) {
  const presets = arr(obj(model.overview).loadout).map(obj);
  if (presets.length === 0) return panel({ title: 'Modules', cls: 'gp-panel-col' }, empty('No module loadout in this export.'));
  const shown =
    presets.find((p) => state.ovModPreset !== undefined && state.ovModPreset !== '' && same(p.index, state.ovModPreset)) ||
    presets.find((p) => p.current) ||
    presets[0];
  const options = presets
    .filter((p) => num(p.filled) > 0 || p === shown)
    .map((p) => ({ value: p.index, label: p.name, dot: Boolean(p.current), disabled: num(p.filled) === 0, title: num(p.filled) === 0 ? 'Empty preset' : '' }));
  const rows = arr(shown.slots).map((slot) => {
    const s = obj(slot);
    if (s.module) {
      const m = obj(s.module);
      return (
        '<div class="gp-mod-row">' + modBadge(m, { size: 40 }) + '<div><div class="gp-mod-name">' + esc(m.name) + '</div>' +
        '<div class="gp-mod-meta"><span class="gp-rarity" style="--rc:' + rarityColor(m.rarity) + '">' + esc(m.rarity) + '</span> ' +
        esc(whole(m.level) + ' / ' + whole(m.maxLevel)) + '</div></div></div>'
      );
    }
    return (
      '<div class="gp-mod-row gp-mod-row-empty">' + modBadge({ category: s.type }, { size: 40, dim: true, text: '—' }) +
      '<div><div class="gp-mod-name">' + esc(s.type) + '</div><div class="gp-mod-meta">' + (s.missing ? 'Module not in inventory' : 'Empty slot') +
      '</div></div></div>'
    );
  });
  const body =
    seg('ovModPreset', options, shown.index, 'Module presets') + '<div class="gp-mod-rows">' + rows.join('') + '</div>' +
    '<div class="gp-panel-foot">' + link('All modules and presets', 'tab', 'collections', 'collView', 'modules') + '</div>';
  return panel({ title: 'Modules', cls: 'gp-panel-col' }, body);
}

function ovYear(model, state, env, f) {
  const teaser = obj(obj(model.overview).yearTeaser);
  if (!obj(model.overview).yearTeaser || !isNum(teaser.year)) return '';
  const hasPrev = isNum(teaser.prevYear);
  const items = arr(teaser.highlights).map((entry) => {
    const h = obj(entry);
    let html = '<div class="gp-year-hl"><b>' + esc(f.fmt(h.value)) + '</b> <span>' + esc(String(h.label || '').toLowerCase()) + '</span>';
    if (hasPrev) html += ' <span class="' + (ratioUp(h.ratio) ? 'gp-up' : 'gp-down') + '">' + esc(ratioText(h.ratio)) + '</span>';
    return html + '</div>';
  });
  const body =
    '<div class="gp-year-teaser">' + hex(String(teaser.year).slice(-2), 'var(--l-champion)', 52) +
    '<div><h3 class="gp-panel-title">' + esc(teaser.partial ? teaser.year + ' so far' : String(teaser.year)) + '</h3>' +
    '<div class="gp-panel-sub">' + esc('Year in Review' + (hasPrev ? ' · compared with ' + teaser.prevYear : '')) + '</div></div>' +
    '<div class="gp-year-hls">' + items.join('') + '</div>' +
    '<button type="button" class="btn btn-sm"' + ctl('tab', 'year') + '>Open Year in Review</button></div>';
  return panel({ cls: 'gp-year-panel' }, body);
}

function saveDetails(model, state, env, f) {
  const open = Boolean(state.saveOpen);
  let html =
    '<section class="gp-panel gp-collapse' + (open ? ' open' : '') + '"><button type="button" class="gp-collapse-head" data-action="gp-toggle" data-k="saveOpen"' +
    ' aria-expanded="' + (open ? 'true' : 'false') + '"><span><span class="gp-collapse-title">Save details</span>' +
    '<span class="gp-collapse-sub">Source, dates and reference information</span></span><span class="gp-chevron" aria-hidden="true">›</span></button>';
  if (open) {
    const e = obj(env);
    const sha = typeof e.sha256 === 'string' ? e.sha256 : '';
    html += '<div class="gp-collapse-body"><dl class="gp-dl">';
    html += '<dt>Source device</dt><dd class="gp-mono">' + esc(e.device ? e.device : 'unknown') + '</dd>';
    html += '<dt>Read from</dt><dd>Game tool export</dd>';
    html += '<dt>Exported</dt><dd>' + esc(isDate(e.exportedAt) ? f.fmtDateTime(e.exportedAt) : '—') + '</dd>';
    html += '<dt>Save read</dt><dd>' + esc(isDate(e.acquiredAt) ? f.fmtDateTime(e.acquiredAt) : '—') + '</dd>';
    if (sha) html += '<dt>Export hash</dt><dd class="gp-mono">' + esc(sha.slice(0, 16) + '…') + '</dd>';
    html += '</dl>';
    html +=
      '<p>Profiles update automatically. Refresh save reads the selected device again. Corvane shows the profile of the device selected in Settings; switch devices there to see another account.</p>' +
      '<p>Names, maximum levels and effect values come from Corvane’s own reference data for the game, not from the game: names may differ from the game’s, and costs, durations, maximum levels and effect values are Corvane’s estimates, not the game’s figures. Unknown items stay visible by ID. This page uses saved game data, so values may lag behind the game.</p>';
    const failed = [];
    for (const error of arr(model.errors)) {
      const section = obj(error).section;
      if (section && failed.indexOf(section) < 0) failed.push(section);
    }
    if (failed.length) html += '<p class="gp-tone-err">' + esc('Sections that couldn’t be read: ' + failed.join(', ') + '.') + '</p>';
    const unknowns = arr(model.unknowns);
    if (unknowns.length) {
      html += '<details class="gp-unknowns"><summary>' + esc(plural(unknowns.length, 'item') + ' not in the reference data') + '</summary>';
      for (const entry of unknowns) {
        const u = obj(entry);
        html += '<div>' + esc(u.kind + ' #' + u.id + (u.note ? ' · ' + u.note : '')) + '</div>';
      }
      html += '</details>';
    }
    html += '</div>';
  }
  return html + '</section>';
}

export function renderOverview(model, state, env, f) {
  return (
    hero(model, state, env, f) +
    ovTiles(model, state, env, f) +
    '<div class="gp-grid-2-1">' + ovChart(model, state, env, f) + wallet(model, state, env, f) + '</div>' +
    ovRings(model, state, env, f) +
    '<div class="gp-grid-3">' + researching(model, state, env, f) + tournaments(model, state, env, f) + loadout(model, state, env, f) + '</div>' +
    ovYear(model, state, env, f) +
    saveDetails(model, state, env, f) +
    footer('Names, max levels and values:')
  );
}

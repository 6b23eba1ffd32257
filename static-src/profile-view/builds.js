// The Builds tab: workshop, labs, guardian, bots, perks and vault, milestones and global presets.
// Line icons of this tab, drawn for Corvane on a 24-unit grid in the current colour.

import { isArray, hasOwn, arr, obj, isDate, num, isNum, esc, pct, pctText, whole, plural, rarityColor, perkPoolColor, ctl, same, bar, levelBar, gauge, tiles, seg, chips, search, toggle, panel, empty, missing, link, maxMark, tip, pager, kitInfo, footer, n1, hex, modBadge, legend } from './blocks.js';

const glyph = (body, size, cls) =>
  '<svg class="gp-glyph' + (cls ? ' ' + cls : '') + '" width="' + size + '" height="' + size + '" viewBox="0 0 24 24" fill="none"' +
  ' stroke="currentColor" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">' + body + '</svg>';
const GLYPHS = {
  flame: '<path d="M12 21c-3.9 0-6.5-2.6-6.5-6.2 0-3.2 2.2-5 3.3-7.6.5 1.6 1.3 2.6 2.4 3.2C11 7.3 12.4 4.6 15 3c-.4 2.8.7 4.6 2 6.3 1.1 1.5 1.5 3 1.5 5.3 0 3.7-2.6 6.4-6.5 6.4z"/><path d="M12 21c-1.7 0-2.8-1.2-2.8-2.8 0-1.7 1.4-2.6 2-4 .9 1 2.2 1.8 2.9 3 .6 1.9-.4 3.8-2.1 3.8z"/>',
  bolt: '<path d="M13.5 2.5 5.5 13.5h5.5l-1 8 8.5-11.5h-5.6z"/>',
  coin: '<circle cx="12" cy="12" r="8.5"/><circle cx="12" cy="12" r="5.5"/><path d="M12 9.5v5"/>',
  pulse: '<circle cx="12" cy="12" r="2.2"/><path d="M7.8 7.8a6 6 0 0 0 0 8.4M16.2 7.8a6 6 0 0 1 0 8.4M5 5a10 10 0 0 0 0 14M19 5a10 10 0 0 1 0 14"/>',
  robot: '<rect x="5" y="8" width="14" height="11" rx="2.5"/><path d="M12 8V4.5"/><circle cx="12" cy="3.6" r="1"/><circle cx="9.2" cy="13" r="1.2"/><circle cx="14.8" cy="13" r="1.2"/><path d="M9.5 16.5h5M3 12v3M21 12v3"/>',
  hexagon: '<path d="M12 2.5 20.2 7.2v9.6L12 21.5l-8.2-4.7V7.2z"/>',
  hexPlus: '<path d="M12 2.5 20.2 7.2v9.6L12 21.5l-8.2-4.7V7.2z"/><path d="M12 8.5v7M8.5 12h7"/>',
  // Guardian chips: a retrieving claw, a blade, a portal, an eye, a reward star, a net.
  fetch: '<path d="M12 3v7"/><path d="M12 10c-3.5 0-5.5 2.4-5.5 5.2 0 2 1.3 3.3 3 3.8M12 10c3.5 0 5.5 2.4 5.5 5.2 0 2-1.3 3.3-3 3.8"/><circle cx="12" cy="10" r="1.4"/>',
  attack: '<path d="M18.5 3.5 20.5 5.5 9 17l-2-2z"/><path d="m5.5 13.5 5 5M4 20l3-3"/>',
  summon: '<circle cx="12" cy="12" r="8.5"/><path d="M12 6.5a5.5 5.5 0 1 1-5.5 5.5"/><path d="M12 9.5a2.5 2.5 0 1 1-2.5 2.5"/>',
  scout: '<path d="M2.5 12S6 5.5 12 5.5 21.5 12 21.5 12 18 18.5 12 18.5 2.5 12 2.5 12z"/><circle cx="12" cy="12" r="3"/>',
  bounty: '<path d="m12 3 2.6 5.6 6 .7-4.5 4.1 1.3 6L12 16.3l-5.4 3.1 1.3-6L3.4 9.3l6-.7z"/>',
  catch: '<path d="M4 5c2.5 3 5.3 4.5 8 4.5S17.5 8 20 5"/><path d="M4 5c0 8 3.5 14 8 14s8-6 8-14"/><path d="M8 8.5 10 18M16 8.5 14 18M5.5 13h13"/>',
  // The guardian itself: a floating orb in a ring with two fins.
  guardian: '<circle cx="12" cy="11" r="4.2"/><circle cx="12" cy="11" r="1.4"/><path d="M5 11a7 7 0 0 0 14 0"/><path d="M7.8 4.8 5 2.8M16.2 4.8 19 2.8"/><path d="M9 19.5h6M10.5 22h3"/>',
  medal: '<path d="M8 2.5h3l1 4.5M16 2.5h-3l-1 4.5"/><circle cx="12" cy="14.5" r="6.5"/><path d="m12 11 1.2 2.3 2.5.3-1.8 1.7.5 2.4-2.4-1.2-2.4 1.2.5-2.4-1.8-1.7 2.5-.3z"/>',
  gift: '<rect x="3.5" y="9" width="17" height="4" rx="1"/><path d="M5 13v7.5h14V13M12 9v11.5"/><path d="M12 9C10.5 5 6.5 4.5 6.5 7c0 1.6 2.5 2 5.5 2zM12 9c1.5-4 5.5-4.5 5.5-2 0 1.6-2.5 2-5.5 2z"/>',
  lock: '<rect x="5" y="10.5" width="14" height="10" rx="2"/><path d="M8 10.5V7.5a4 4 0 0 1 8 0v3"/><path d="M12 14.5v2.5"/>',
  check: '<path d="m5 12.5 4.5 4.5L19 7.5"/>',
};
const icon = (name, size, cls) => glyph(GLYPHS[name], size || 18, cls);

// Fixed looks: the colours and shapes come from these tables only, never from save text.
const WS_COLORS = { attack: '#ff8a6b', defense: '#4fe08c', utility: '#5cb8ff' };
const wsColor = (key) => (hasOwn(WS_COLORS, key) ? WS_COLORS[key] : 'var(--neon)');
const BOT_LOOKS = {
  'flame bot': ['#ff6b7d', 'flame'],
  'thunder bot': ['#5cb8ff', 'bolt'],
  'golden bot': ['#f2c14e', 'coin'],
  'amplify bot': ['#c58cff', 'pulse'],
  'bot bot': ['#4fe08c', 'robot'],
};
function botLook(name) {
  const key = String(name === null || name === undefined ? '' : name).trim().toLowerCase();
  const look = hasOwn(BOT_LOOKS, key) ? BOT_LOOKS[key] : ['#4fd8ff', 'hexagon'];
  return { color: look[0], icon: look[1] };
}
const CHIP_ICONS = { fetch: 'fetch', attack: 'attack', summon: 'summon', scout: 'scout', bounty: 'bounty', catch: 'catch' };
// A chip's line icon by its type, else by the first word of its name.
function chipIcon(chip) {
  const c = obj(chip);
  for (const text of [c.type, String(c.name === null || c.name === undefined ? '' : c.name).split(/\s+/)[0]]) {
    const key = String(text === null || text === undefined ? '' : text).trim().toLowerCase();
    if (hasOwn(CHIP_ICONS, key)) return CHIP_ICONS[key];
  }
  return 'hexPlus';
}
// A preset name only picks one of three tones by substring.
function presetTone(name) {
  const text = String(name === null || name === undefined ? '' : name).toLowerCase();
  if (text.includes('farm')) return 'farm';
  if (text.includes('tour')) return 'tour';
  if (text.includes('push')) return 'push';
  return '';
}
const tagClass = (name, extra) => 'gp-tag' + (presetTone(name) ? ' gp-ptone-' + presetTone(name) : '') + (extra ? ' ' + extra : '');
// A preset's name as a tag or a text in its tone; the title is plain text.
const tag = (name, extra, title) => '<span class="' + esc(tagClass(name, extra)) + '"' + (title ? ' title="' + esc(title) + '"' : '') + '>' + esc(name) + '</span>';
const toned = (name) => (presetTone(name) ? '<span class="' + esc('gp-ptone-' + presetTone(name)) + '">' + esc(name) + '</span>' : esc(name));
const dot = (botName) => '<span class="gp-dot" style="background:' + esc(botLook(botName).color) + '"></span>';
const swatch = (categoryKey) => '<span class="gp-swatch" style="background:' + esc(wsColor(categoryKey)) + '"></span>';
const VAULT_SHAPES = { power: 'hex', harmony: 'circle' };

const textOr = (value, fallback) => (value === null || value === undefined || value === '' ? fallback : String(value));
const div = (cls, html) => '<div class="' + cls + '">' + html + '</div>';
const span = (cls, html) => '<span class="' + cls + '">' + html + '</span>';
// The footer with a tail that follows the kit's version directly (a tail may start with a full stop).
const footerTail = (text, tail) => footer(text).replace(/<\/p>$/, esc(tail) + '</p>');

// Total lab time: a year counts 365.25 days here.
const YEAR_SECONDS = 365.25 * 86400;
const labTime = (seconds, f) => (num(seconds) >= 365 * 86400 ? (num(seconds) / YEAR_SECONDS).toFixed(1) + ' years' : f.fmtDuration(seconds));

// ---- Levelled stats (guardian chips and bots) ----
const hasMax = (stat) => isNum(obj(stat).maxLevel);
function statButton(stat, selKey, selValue, on, locked) {
  const s = obj(stat);
  if (!hasMax(s)) {
    return div('gp-stat gp-stat-nomax', span('gp-stat-name', esc(s.name)) + span('gp-stat-foot', 'Lv ' + esc(whole(s.level))) + span('gp-stat-note', 'value unknown'));
  }
  const value = locked ? '—' : s.atMax && textOr(s.value, '') === '' ? 'MAX' : textOr(s.value, '—');
  let body = span('gp-stat-name', esc(s.name)) + span('gp-stat-val', esc(value));
  if (!locked && textOr(s.base, '') !== '') body += span('gp-stat-base', 'base ' + esc(s.base));
  const foot = locked ? 'Locked' : s.atMax ? maxMark('MAX') : 'Lv ' + esc(whole(s.level)) + ' / ' + esc(whole(s.maxLevel));
  body += span('gp-stat-foot', foot) + levelBar(s.level, s.maxLevel);
  return (
    '<button type="button" class="gp-stat' + (on ? ' on' : '') + (s.atMax ? ' gp-stat-max' : '') + '" aria-pressed="' + (on ? 'true' : 'false') + '"' +
    (locked ? ' disabled' : ctl(selKey, selValue)) + '>' + body + '</button>'
  );
}
function nextStrip(owner, stat, unit, f) {
  const s = obj(stat);
  const title = '<div class="gp-strip-title">' + esc(owner) + ' · ' + esc(s.name) + '</div>';
  if (s.atMax) return div('gp-strip', title + div('gp-strip-row', span('gp-strip-now', esc(textOr(s.now, textOr(s.value, '—')))) + maxMark('At max level')));
  const now = textOr(s.now, textOr(s.value, '—'));
  const cell = (label, value) => div('gp-strip-cell', span('gp-strip-label', esc(label)) + span('gp-strip-val', esc(value)));
  return div(
    'gp-strip',
    title +
      div(
        'gp-next-grid',
        cell('Value', now + ' → ' + textOr(s.next, '—')) +
          cell('Next level', whole(num(s.level) + 1) + ' of ' + whole(s.maxLevel)) +
          cell('Cost', isNum(s.nextCost) ? f.fmt(s.nextCost) + ' ' + unit : '—') +
          cell('To max', isNum(s.toMax) && s.toMax > 0 ? '≈ ' + f.fmt(s.toMax) + ' ' + unit : '—'),
      ),
  );
}

// The preset a state key names, when it names one that may be shown.
const named = (presets, value, allowed) =>
  value === undefined || value === null || value === '' ? null : presets.find((p) => same(p.index, value) && (!allowed || allowed(p))) || null;
// A preset control: empty presets are disabled, the one in use carries the dot.
const presetControl = (key, presets, current, label) =>
  presets.length
    ? seg(key, presets.map((p) => ({ value: p.index, label: p.name, dot: p.current, disabled: p.empty, title: p.empty ? 'Empty preset' : '' })), current, label)
    : '';

// ---- Workshop ----
function maxedValueText(value) {
  if (value === null || value === undefined || value === '') return '—';
  if (typeof value !== 'number') return String(value);
  if (!Number.isFinite(value)) return '—';
  if (Math.abs(value) >= 1000) return null;
  return String(Number(value.toFixed(2)));
}
export function workshopView(model, state, env, f) {
  if (!model.workshop) return missing('Workshop');
  const ws = obj(model.workshop);
  const presets = arr(ws.presets).map(obj);
  const chosen = named(presets, state.wsPreset, (p) => !p.empty) || presets.find((p) => p.current && !p.empty) || null;
  const shown = chosen || obj(ws.live);
  const isLive = !chosen || shown.source !== 'preset';
  const hideMaxed = Boolean(state.wsHideMaxed);
  let html = '';
  let toolbar = presetControl('wsPreset', presets, chosen ? chosen.index : '', 'Workshop presets');
  toolbar += toggle('wsHideMaxed', !hideMaxed, 'Show maxed upgrades');
  html += div('gp-toolbar', toolbar);
  if (isLive && presets.length) {
    const wanted = named(presets, state.wsPreset) || presets.find((p) => p.current) || presets[0];
    html +=
      '<div class="gp-banner" role="status"><p><b>' + esc(wanted.name) + ' has no saved levels in the export.</b>' +
      ' You’re seeing your live workshop levels instead. Set the preset up in the game to see its own levels here.</p></div>';
  }
  const maxed = num(shown.maxed);
  const total = num(shown.total);
  const allMaxed = total > 0 && maxed >= total;
  const byCategory = arr(ws.enhancementSpentByCategory).filter((entry) => num(obj(entry).coins) > 0);
  const groupsOpen = num(ws.unlockGroupsTotal) > 0 && num(ws.unlockGroups) >= num(ws.unlockGroupsTotal);
  html += tiles([
    { label: 'Upgrades maxed', value: whole(maxed), of: whole(total), bar: pct(maxed, total), tone: allMaxed ? 'max' : '' },
    { label: 'Levels left', value: whole(shown.levelsLeft), sub: 'across ' + whole(total - maxed) + ' upgrades' },
    { label: 'Workshop coins spent', value: f.fmt(ws.coinsSpent), sub: 'lifetime, all presets' },
    {
      label: 'Enhancements spent',
      value: f.fmt(ws.enhancementCoinsSpent),
      sub: byCategory.length ? byCategory.map((entry) => entry.name + ' ' + f.fmt(entry.coins)).join(' · ') : 'lifetime',
    },
    { label: 'Unlock groups', value: whole(ws.unlockGroups), of: whole(ws.unlockGroupsTotal), sub: groupsOpen ? 'all workshop tiers open' : '', subTone: 'max' },
  ]);

  const categories = arr(shown.categories).map(obj);
  const cards = categories.map((category) => {
    const stats = arr(category.stats).map(obj);
    const full = num(category.total) > 0 && num(category.maxed) >= num(category.total);
    let head =
      gauge(pct(category.maxed, category.total), { size: 50, tone: full ? 'max' : 'neon' }) +
      '<div><div class="gp-ws-name">' + esc(category.name) + (full ? ' ' + maxMark('MAX') : '') + '</div>' +
      '<div class="gp-hint">' + esc(whole(category.maxed) + ' / ' + whole(category.total) + ' maxed · ' + plural(category.levelsLeft, 'level') + ' left') + '</div>';
    if (isNum(category.coinsToMax) && category.coinsToMax > 0) head += '<div class="gp-hint">≈ ' + esc(f.fmt(category.coinsToMax)) + ' coins to max</div>';
    head += '</div>';
    const open = stats.filter((s) => !s.atMax).sort((a, b) => num(b.levelsLeft) - num(a.levelsLeft));
    const done = stats.filter((s) => s.atMax);
    let body = '';
    for (const s of open) {
      body +=
        '<div class="gp-ws-row"><span class="gp-ws-stat">' + esc(s.name) + '</span><span class="gp-hint">' + esc(whole(s.levelsLeft)) + ' left</span>' +
        levelBar(s.level, s.maxLevel) + '<span class="gp-ws-lv">Lv ' + esc(whole(s.level)) + ' / ' + esc(whole(s.maxLevel)) + '</span>' +
        (isNum(s.nextCost) ? '<span class="gp-hint">next ' + esc(f.fmt(s.nextCost)) + ' coins</span>' : '') + '</div>';
    }
    if (!open.length && done.length) body += empty('All maxed');
    if (!hideMaxed && done.length) {
      body +=
        '<div class="gp-ws-maxed">' +
        done
          .map((s) => {
            const text = maxedValueText(s.value);
            return '<span class="gp-tag gp-tag-max" title="' + esc(s.name + ' · ' + (text === null ? f.fmt(s.value) : text)) + '">✓ ' + esc(s.name) + '</span>';
          })
          .join('') + '</div>';
    }
    const color = wsColor(category.key);
    return '<div class="gp-ws-cat' + (full ? ' gp-ws-cat-max' : '') + '" style="--cc:' + color + '"><div class="gp-ws-head">' + head + '</div>' + body + '</div>';
  });
  html += panel(
    { title: 'Upgrades · ' + textOr(shown.name, 'Live levels'), sub: 'Unfinished upgrades come first. Gold means maxed.' },
    cards.length ? '<div class="gp-ws-cats">' + cards.join('') + '</div>' : empty('No workshop upgrades in this export.'),
  );

  const rows = [];
  for (const category of categories) for (const e of arr(category.enhancements)) rows.push({ category, e: obj(e) });
  if (rows.length) {
    const filled = presets.filter((p) => !p.empty);
    const columns = filled.length ? filled : [shown];
    const levelIn = (preset, categoryKey, key) => {
      const cat = arr(obj(preset).categories).find((c) => obj(c).key === categoryKey);
      return arr(obj(cat).enhancements).find((e) => obj(e).key === key) || null;
    };
    let table = '<div class="gp-table-wrap"><table class="gp-table gp-ws-enh"><thead><tr><th>Enhancement</th>';
    for (const column of columns) table += '<th' + (column === shown ? ' class="gp-col-on"' : '') + '>' + esc(column.name) + '</th>';
    table += '</tr></thead><tbody>';
    for (const row of rows) {
      const color = wsColor(row.category.key);
      table +=
        '<tr><td><span class="gp-swatch" style="background:' + color + '"></span>' + esc(row.e.name) +
        ' <span class="gp-hint">' + esc(row.category.name) + '</span></td>';
      for (const column of columns) {
        const cell = obj(levelIn(column, row.category.key, row.e.key));
        const cls = (column === shown ? 'gp-col-on' : '') + (cell.atMax && num(cell.level) > 0 ? ' gp-tone-gold' : '');
        if (num(cell.level) > 0) {
          table +=
            '<td class="gp-ws-enh-lv ' + cls + '" title="' + esc('Lv ' + whole(cell.level) + ' of ' + whole(cell.maxLevel)) + '">Lv ' +
            esc(whole(cell.level)) + '</td>';
        } else {
          table += '<td class="' + cls + '">—</td>';
        }
      }
      table += '</tr>';
    }
    table += '</tbody></table></div>';
    html += panel(
      { title: 'Enhancements', sub: columns.length > 1 ? 'Presets side by side. The selected one is highlighted.' : '' },
      table + '<p class="gp-panel-note">The save stores enhancement levels only, so effect values aren’t shown. A dash means the enhancement isn’t set in that preset.</p>',
    );
  }
  return html + footer('Workshop names and max levels:');
}

// ---- Labs ----
const labStatus = (lab) => (lab.running ? 'Researching' : lab.atMax ? '✓ Maxed' : num(lab.level) > 0 ? 'In progress' : 'Not started');
const LAB_FILTERS = [
  ['all', 'All', () => true],
  ['running', 'Researching', (lab) => Boolean(lab.running)],
  ['progress', 'In progress', (lab) => num(lab.level) > 0 && !lab.atMax],
  ['maxed', 'Maxed', (lab) => Boolean(lab.atMax)],
  ['new', 'Not started', (lab) => num(lab.level) === 0],
];
export function labsView(model, state, env, f) {
  if (!model.labs) return missing('Labs');
  const labs = obj(model.labs);
  const list = arr(labs.labs).map(obj);
  const running = arr(labs.running).map(obj);
  const speed = isNum(labs.sameSpeed) ? labs.sameSpeed : null;
  const free = Math.max(0, num(labs.slots) - running.length);
  let html = tiles([
    { label: 'Research done', value: whole(labs.researchesComplete), sub: 'levels completed' },
    { label: 'Labs maxed', value: whole(labs.maxed), of: whole(labs.total), bar: pct(labs.maxed, labs.total), tone: num(labs.total) > 0 && num(labs.maxed) >= num(labs.total) ? 'max' : '' },
    { label: 'Coins spent', value: f.fmt(labs.coinsSpent), sub: 'on research' },
    { label: 'Total lab time', value: labTime(labs.totalLabTime, f), sub: 'base durations, all levels done' },
    {
      label: 'Lab slots',
      value: whole(labs.slots),
      of: whole(labs.slotsMax),
      sub: speed !== null ? 'all running at ×' + speed : free > 0 ? plural(free, 'slot') + ' free' : 'all running',
    },
  ]);

  let now = '';
  if (running.length) {
    const shortest = Math.min(...running.map((r) => num(r.remainingSeconds)));
    now += '<p class="gp-panel-sub">Times count down from the export · next lab frees up in <b>' + esc(f.fmtDuration(shortest)) + '</b></p>';
    now +=
      '<div class="gp-lab-cards">' +
      running
        .map((r) => {
          const lab = obj(list.find((entry) => same(entry.index, r.index)));
          return (
            '<div class="gp-lab-card"><div class="gp-lab-card-head"><span class="gp-eyebrow">Lab ' + esc(whole(num(r.slot) + 1)) + '</span>' +
            (isNum(r.speed) && r.speed !== 1 ? '<span class="gp-tag">×' + esc(r.speed) + '</span>' : '') + '</div>' +
            gauge(num(r.percent) * 100, { size: 52, tone: 'neon' }) + '<div class="gp-lab-card-name">' + esc(r.name) + '</div>' +
            '<div class="gp-hint">Lv ' + esc(whole(r.from)) + ' → ' + esc(whole(r.to)) + '</div>' +
            (lab.category ? '<div class="gp-hint">' + esc(lab.category) + '</div>' : '') +
            '<div class="gp-lab-left" title="Time left at export">' + esc(f.fmtDuration(r.remainingSeconds)) + '</div></div>'
          );
        })
        .join('') + '</div>';
  } else {
    now += empty('No research running in this snapshot.');
  }
  html += panel({ title: 'Researching now' }, now);

  const cat = textOr(state.labCat, '');
  const categories = arr(labs.categories).map(obj);
  const catButtons = categories.map((c) => {
    const on = same(c.name, cat);
    const percent = pct(c.levels, c.maxLevels);
    const complete = num(c.total) > 0 && num(c.maxed) >= num(c.total);
    const tone = complete ? ' gp-tone-gold' : percent >= 60 ? ' gp-tone-neon' : percent < 5 ? ' gp-dim' : '';
    return (
      '<button type="button" class="gp-lab-cat' + (on ? ' on' : '') + '" aria-pressed="' + (on ? 'true' : 'false') + '"' +
      ctl('labCat', on ? '' : c.name, 'labPage', 0) + '><span class="gp-lab-cat-name">' + esc(c.name) + '</span><span class="gp-lab-cat-pct' + tone + '">' +
      esc(pctText(percent)) + '</span>' + bar(percent, complete ? 'max' : '') + '<span class="gp-hint">' + esc(whole(c.maxed) + ' / ' + whole(c.total) + ' maxed') +
      '</span><span class="gp-hint">' + esc(whole(c.levels) + ' / ' + whole(c.maxLevels) + ' levels') + '</span></button>'
    );
  });
  html += panel(
    { title: 'Completion by category', sub: 'Select a category to filter the research list' },
    catButtons.length ? '<div class="gp-lab-cats">' + catButtons.join('') + '</div>' : empty('No lab categories in this export.'),
  );

  const inCategory = cat ? list.filter((lab) => same(lab.category, cat)) : list;
  const filterKey = LAB_FILTERS.some(([key]) => same(key, state.labFilter)) ? String(state.labFilter) : 'all';
  const pick = LAB_FILTERS.find(([key]) => key === filterKey)[2];
  const query = textOr(state.labQ, '').trim().toLowerCase();
  const shownLabs = inCategory.filter(pick).filter(
    (lab) => !query || String(textOr(lab.name, '')).toLowerCase().includes(query) || String(textOr(lab.category, '')).toLowerCase().includes(query),
  );
  let toolbar = search('labQ', textOr(state.labQ, ''), 'Search research');
  toolbar += chips(
    'labFilter',
    LAB_FILTERS.map(([key, label, pick]) => ({ value: key, label, count: whole(inCategory.filter(pick).length), k2: 'labPage', v2: 0 })),
    filterKey,
    'Research filter',
  );
  if (cat) {
    toolbar +=
      '<button type="button" class="gp-chip on" aria-label="' + esc('Clear category ' + cat) + '"' + ctl('labCat', '', 'labPage', 0) + '>' + esc(cat) + ' ×</button>';
  }
  const paged = pager(shownLabs.length, state.labPage, 10, 'labPage');
  const fast = speed !== null && speed > 1;
  let table = '';
  if (shownLabs.length) {
    table +=
      '<div class="gp-table-wrap"><table class="gp-table gp-lab-table"><thead><tr><th>Research</th><th>Category</th><th>Level</th><th>Status</th><th>' +
      esc(fast ? 'Next level at ×' + speed + ' · cost' : 'Next level (base time · cost)') + '</th></tr></thead><tbody>';
    for (const lab of shownLabs.slice(paged.start, paged.end)) {
      const level = isNum(lab.maxLevel)
        ? esc(whole(lab.level) + ' / ' + whole(lab.maxLevel)) + levelBar(lab.level, lab.maxLevel)
        : esc(whole(lab.level)) + ' <span class="gp-hint">max unknown</span>';
      let next = '—';
      if (!lab.atMax && isNum(lab.nextDuration)) {
        next = fast ? f.fmtDuration(lab.nextDuration / speed) + ' at ×' + speed : f.fmtDuration(lab.nextDuration);
        if (isNum(lab.nextCost)) next += ' · ' + f.fmt(lab.nextCost);
      }
      table +=
        '<tr class="gp-lab-row"><td>' + esc(lab.name) + (lab.known === false ? ' <span class="gp-tag">unknown</span>' : '') + '</td><td>' +
        esc(textOr(lab.category, '—')) + '</td><td>' + level + '</td><td>' + esc(labStatus(lab)) + '</td><td>' + esc(next) + '</td></tr>';
    }
    table += '</tbody></table></div>' + paged.html;
  } else {
    table += empty(query ? 'No research matches “' + textOr(state.labQ, '').trim() + '”.' : 'No research matches this filter.');
  }
  html += panel(
    { title: cat ? cat + ' research' : 'All research', right: '<span class="gp-hint">' + esc(plural(shownLabs.length, 'lab')) + '</span>' },
    div('gp-toolbar', toolbar) + table,
  );

  const key =
    '<span class="gp-heat-key">Less' + [0, 1, 2, 3, 4].map((level) => '<i class="gp-heat-' + level + '"></i>').join('') + 'More</span>';
  const recent = arr(labs.history)
    .slice(0, 12)
    .map((entry) => {
      const e = obj(entry);
      return '<div class="gp-recent"><span>' + esc(e.name) + ' → Lv ' + esc(whole(e.level)) + '</span><span class="gp-hint">' + esc(isDate(e.date) ? f.fmtDateTime(e.date) : '') + '</span></div>';
    })
    .join('');
  const calendarNow = isDate(labs.now) ? labs.now : env.now;
  html += panel(
    {
      title: 'Research history',
      sub: plural(labs.historyCount, 'level') + ' finished' + (isDate(labs.historyFirst) ? ' since ' + f.fmtDate(labs.historyFirst) : ''),
      right: key,
    },
    heatmap(labs.historyDays, calendarNow) + (recent ? '<div class="gp-rows gp-lab-history">' + recent + '</div>' : ''),
  );
  const tail =
    '. Base durations come from the catalog and don’t include your lab speed. Time left on running labs comes from your save.' +
    (num(labs.noCatalogMax) > 0 ? ' Labs with “max unknown” have no max level in the reference data yet.' : '');
  return html + footerTail('Lab names, categories, max levels and durations:', tail);
}

// The research calendar: 52 whole weeks and the current one, Sunday first, five levels of activity.
const MONTH_NAMES = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const dayKey = (date) =>
  date.getFullYear() + '-' + String(date.getMonth() + 1).padStart(2, '0') + '-' + String(date.getDate()).padStart(2, '0');
export function heatmap(dayCounts, now) {
  const counts = new Map();
  if (isArray(dayCounts)) {
    for (const entry of dayCounts) {
      const e = obj(entry);
      if (typeof e.day === 'string') counts.set(e.day, (counts.get(e.day) || 0) + num(e.count));
    }
  } else {
    for (const key of Object.keys(obj(dayCounts))) counts.set(key, num(dayCounts[key]));
  }
  const endSource = isDate(now) ? now : new Date(isNum(now) ? now : Date.now());
  const end = new Date(endSource.getFullYear(), endSource.getMonth(), endSource.getDate());
  const start = new Date(end.getFullYear(), end.getMonth(), end.getDate() - 7 * 52 - end.getDay());
  let max = 1;
  for (const value of counts.values()) if (value > max) max = value;
  const weeks = [];
  const labelled = new Set();
  let monthRow = '';
  for (let day = new Date(start); day <= end; day = new Date(day.getFullYear(), day.getMonth(), day.getDate() + 1)) {
    if (day.getDay() === 0) {
      weeks.push([]);
      // A month's label sits over the week of its first shown day within its first seven days.
      let label = '';
      for (let offset = 0; offset < 7; offset += 1) {
        const d = new Date(day.getFullYear(), day.getMonth(), day.getDate() + offset);
        const month = d.getFullYear() * 12 + d.getMonth();
        if (d <= end && d.getDate() <= 7 && !labelled.has(month)) {
          labelled.add(month);
          label = MONTH_NAMES[d.getMonth()];
        }
      }
      monthRow += '<span>' + label + '</span>';
    }
    const count = counts.get(dayKey(day)) || 0;
    const level = count > 0 ? Math.min(4, Math.ceil((count / max) * 4)) : 0;
    const title = MONTH_NAMES[day.getMonth()] + ' ' + day.getDate() + ': ' + whole(count) + (count === 1 ? ' level' : ' levels');
    weeks[weeks.length - 1].push('<i class="gp-heat-' + level + '" title="' + esc(title) + '"></i>');
  }
  return (
    '<div class="gp-heatmap"><div class="gp-heat-months">' + monthRow + '</div><div class="gp-heat-grid">' +
    weeks.map((w) => '<div class="gp-heat-week">' + w.join('') + '</div>').join('') + '</div></div>'
  );
}

// ---- Guardian ----
export function guardianView(model, state, env, f) {
  if (!model.guardian) return missing('Guardian');
  const g = obj(model.guardian);
  if (!g.unlocked) return panel({ title: 'Guardian' }, empty('The Guardian isn’t unlocked on this account yet.'));
  const chipsList = arr(g.chips).map(obj);
  const presets = arr(g.presets).map(obj);
  const shown = named(presets, state.guardPreset) || presets.find((p) => p.current) || null;
  // Without a preset the equipped chips stand in (chip indexes, or records naming a slot).
  const slots = shown
    ? arr(shown.slots)
    : arr(g.equipped).map((entry) => {
        if (isNum(entry)) return chipsList.find((c) => c.index === entry) || null;
        const e = obj(entry);
        return chipsList.find((c) => same(c.index, e.slotIndex)) || (e.label ? { name: e.label } : null);
      });
  const inShown = new Set(slots.filter(Boolean).map((slot) => String(obj(slot).index)));
  let hero =
    '<div class="gp-guard-hero">' + span('gp-guard-art', icon('guardian', 56)) + '<div><h3 class="gp-panel-title">Guardian</h3>' +
    '<div class="gp-hint">Skin ' + esc(textOr(g.skin, '—')) + ' · ' + esc(whole(g.skinsOwned) + ' / ' + whole(arr(g.skins).length) + ' skins owned') + '</div>' +
    '<div class="gp-pills"><span class="gp-pill">' + esc(whole(g.chipsUnlocked) + ' / ' + whole(g.chipsTotal) + ' chips unlocked') + '</span>' +
    '<span class="gp-pill">' + esc(whole(g.statsMaxed) + ' / ' + whole(g.statsTotal) + ' stats maxed') + '</span>' +
    '<span class="gp-pill">' + esc(f.fmt(g.bits) + ' bits · ' + f.fmt(g.bitsEarned) + ' earned') + '</span></div></div></div>';
  let side = '';
  if (presets.length) {
    side += seg(
      'guardPreset',
      presets.map((p) => {
        const off = !p.unlocked && !p.current;
        return { value: p.index, label: p.name, dot: p.current, disabled: off, title: off ? 'Preset not unlocked' : '' };
      }),
      shown ? shown.index : '',
      'Guardian presets',
    );
  }
  side +=
    '<div class="gp-guard-slots">' +
    slots
      .map((slot, index) => {
        const s = slot ? obj(slot) : null;
        return (
          '<div class="gp-guard-slot"><span class="gp-eyebrow">Slot ' + (index + 1) + '</span>' +
          (s ? span('gp-chip-icon gp-tone-neon', icon(chipIcon(s), 26)) + span('gp-guard-slot-name', esc(s.name)) : span('gp-chip-icon gp-dim', icon('lock', 26)) + span('gp-hint', 'Empty')) +
          '</div>'
        );
      })
      .join('') + '</div>';
  let html = panel({ cls: 'gp-guard-top' }, '<div class="gp-grid-1-1">' + hero + '<div>' + side + '</div></div>');

  const sel = textOr(state.guardSel, '');
  const cards = chipsList.map((chip) => {
    const stats = arr(chip.stats).map(obj);
    const holders = presets.filter((p) => (p.unlocked || p.current) && arr(p.slots).some((slot) => slot && same(obj(slot).index, chip.index)));
    const full = Boolean(chip.maxed);
    const iconTone = !chip.unlocked ? ' gp-dim' : inShown.has(String(chip.index)) ? ' gp-tone-neon' : ' gp-dim';
    let head =
      span('gp-chip-icon' + iconTone, icon(chip.unlocked ? chipIcon(chip) : 'lock', 26)) + '<div class="gp-chip-title"><span class="gp-chip-name' + (full ? ' gp-tone-gold' : '') + '">' +
      esc(chip.name) + '</span><span class="gp-hint">' + (chip.type && !same(chip.type, chip.name) ? esc(chip.type) + ' · ' : '') +
      esc(chip.unlocked ? f.fmt(chip.spent) + ' bits spent' : 'Locked') + '</span></div>';
    head += holders.map((p) => tag(p.name, '', 'In ' + p.name)).join('');
    let body = '';
    if (chip.unlocked) {
      let selected = null;
      body +=
        '<div class="gp-bstats gp-bstats-3">' +
        stats
          .map((s, position) => {
            const value = String(chip.index) + ':' + textOr(s.key, String(position));
            const on = hasMax(s) && sel === value;
            if (on) selected = s;
            return statButton(s, 'guardSel', value, on, false);
          })
          .join('') + '</div>';
      if (chip.known === false) body += '<p class="gp-panel-note">No upgrade table for this chip in ' + esc(kitInfo().name) + ' yet, so only levels are shown.</p>';
      if (selected) body += nextStrip(chip.name, selected, 'bits', f);
    }
    return '<div class="gp-chip-card"><div class="gp-chip-head">' + head + '</div>' + body + '</div>';
  });
  html += panel(
    { title: 'Chips', sub: 'Select a stat to see the next level and its cost in bits.' },
    cards.length ? '<div class="gp-chip-cards">' + cards.join('') + '</div>' : empty('No guardian chips in this export.'),
  );
  return html + footer('Chip names, values, max levels and bit costs:');
}

// ---- Bots ----
const rangeStat = (bot) => arr(obj(bot).stats).find((s) => /range/i.test(String(obj(s).name === undefined ? '' : obj(s).name))) || null;
// A range such as "45m" or 150; anything else does not parse and is left off the radar.
function rangeValue(stat) {
  const value = obj(stat).value;
  if (isNum(value)) return value;
  const match = /^\s*(\d+(?:\.\d+)?)/.exec(String(value === null || value === undefined ? '' : value));
  return match ? Number(match[1]) : null;
}
function radar(bots) {
  const circles = bots
    .map((bot) => ({ bot, range: rangeValue(rangeStat(bot)) }))
    .filter((entry) => entry.range !== null)
    .map((entry) => ({ color: botLook(entry.bot.name).color, r: Math.min(120, entry.range * 1.2), name: entry.bot.name }))
    .sort((a, b) => b.r - a.r);
  let svg =
    '<svg class="gp-radar" width="260" height="260" viewBox="0 0 260 260" role="img" aria-label="Bot ranges">' +
    '<circle class="gp-radar-ref" cx="130" cy="130" r="120"/><circle class="gp-radar-ref" cx="130" cy="130" r="60"/>' +
    '<text class="gp-radar-label" x="134" y="16">100m</text><text class="gp-radar-label" x="134" y="76">50m</text>';
  for (const c of circles) {
    svg +=
      '<circle class="gp-radar-bot" cx="130" cy="130" r="' + n1(c.r) + '" fill="' + esc(c.color) + '" fill-opacity="0.07" stroke="' + esc(c.color) +
      '" stroke-width="2" stroke-opacity="0.85"><title>' + esc(c.name) + '</title></circle>';
  }
  svg += '<path class="gp-radar-tower" d="M130 122 137 126v8l-7 4-7-4v-8z"/></svg>';
  return svg;
}
export function botsView(model, state, env, f) {
  if (!model.bots) return missing('Bots');
  const b = obj(model.bots);
  const presets = arr(b.presets).map(obj);
  const shown = named(presets, state.botPreset, (p) => !p.empty) || presets.find((p) => p.current) || null;
  // The cards show the bots as they are now; the radar reads the shown preset's own levels where it has them.
  const bots = arr(b.bots).map(obj);
  const presetBots = shown ? arr(shown.bots).map(obj) : [];
  const activeNames = shown ? arr(shown.active).map(String) : bots.filter((bot) => bot.active).map((bot) => String(bot.name));
  const active = activeNames.map((name) => presetBots.find((bot) => same(bot.name, name)) || bots.find((bot) => same(bot.name, name)) || { name });
  let top = presetControl('botPreset', presets, shown ? shown.index : '', 'Bot presets');
  top +=
    '<div class="gp-pills"><span class="gp-pill">' + icon('medal', 14) + esc(shown ? f.fmt(shown.medalsSpent) + ' medals spent in this preset' : f.fmt(b.medalsSpent) + ' medals spent') +
    '</span><span class="gp-pill">' + esc(f.fmt(b.medals) + ' medals in wallet') + '</span></div>';
  const activeList = active.length
    ? active
        .map((bot) => {
          const range = rangeStat(bot);
          return (
            '<div class="gp-row"><span class="gp-row-name">' + dot(bot.name) + esc(bot.name) +
            '</span><span class="gp-hint">' + (range ? 'range ' + esc(textOr(range.value, '—')) : '') + '</span></div>'
          );
        })
        .join('')
    : empty('No active bots.');
  const sync = obj(b.synchronicity);
  const syncBody = sync.unlocked
    ? '<div class="gp-h4">Lv ' + esc(whole(sync.level)) + '</div>' + (arr(sync.bots).length ? '<div class="gp-hint">Linked: ' + esc(arr(sync.bots).join(' · ')) + '</div>' : '')
    : '<div class="gp-hint">Not unlocked</div>';
  let html = panel(
    { cls: 'gp-bots-top' },
    div('gp-toolbar', top) +
      '<div class="gp-bots-row">' + radar(active) + '<div class="gp-bots-side"><h4 class="gp-h4">Active' + (shown ? ' in ' + esc(shown.name) : '') + '</h4><div class="gp-rows">' +
      activeList + '</div><h4 class="gp-h4">Synchronicity</h4>' + syncBody + '</div></div>',
  );

  const sel = textOr(state.botSel, '');
  const cards = bots.map((bot) => {
    const look = botLook(bot.name);
    const stats = arr(bot.stats).map(obj);
    const plus = obj(bot.plus);
    const all = stats.concat(plus.unlocked ? arr(plus.stats).map(obj) : []);
    const locked = !bot.unlocked;
    const isActive = activeNames.some((name) => same(name, bot.name));
    const elsewhere = presets.find((p) => p !== shown && !p.empty && arr(p.active).some((name) => same(name, bot.name)));
    const status = locked ? 'Locked' : isActive ? 'Active' : elsewhere ? 'In ' + elsewhere.name : '';
    const full = num(bot.statCount) > 0 && num(bot.maxed) >= num(bot.statCount);
    const cls = locked ? 'gp-bot-card gp-bot-locked' : 'gp-bot-card';
    const line = locked
      ? 'Not unlocked'
      : f.fmt(bot.spent) + ' medals spent · ' + whole(bot.maxed) + ' / ' + whole(bot.statCount) + ' maxed' + (num(bot.toMax) > 0 ? ' · ≈ ' + f.fmt(bot.toMax) + ' to max' : '');
    let selected = null;
    const buttons = all
      .map((s, position) => {
        const value = String(bot.index) + ':' + position;
        const on = !locked && hasMax(s) && sel === value;
        if (on) selected = s;
        return statButton(s, 'botSel', value, on, locked);
      })
      .join('');
    let body = '<div class="gp-bstats gp-bstats-4">' + buttons + '</div>';
    if (!locked && bot.plus && !plus.unlocked) {
      body += '<p class="gp-panel-note">' + esc(textOr(plus.label, 'Plus') + ' locked · unlocks for ' + f.fmt(plus.unlockStoneCost) + ' stones') + '</p>';
    }
    const labsList = arr(bot.labs).map(obj);
    if (labsList.length) {
      body += '<p class="gp-hint">Labs: ' + esc(labsList.map((lab) => lab.name + ' ' + whole(lab.level) + ' / ' + whole(lab.maxLevel)).join(' · ')) + '</p>';
    }
    if (selected) body += nextStrip(bot.name, selected, 'medals', f);
    return (
      '<div class="' + cls + '" style="--bc:' + esc(look.color) + '"><div class="gp-chip-head">' + span('gp-bot-icon', icon(look.icon, 26)) +
      '<div class="gp-chip-title"><span class="gp-chip-name' + (full ? ' gp-tone-gold' : '') + '">' + esc(bot.name) + '</span><span class="gp-hint">' + esc(line) +
      '</span></div>' + (status ? '<span class="gp-tag">' + esc(status) + '</span>' : '') + '</div>' + body + '</div>'
    );
  });
  html += panel(
    { title: 'All bots', sub: 'Values include + levels; the base value is shown under each. Select a stat for the next level.' },
    cards.length ? '<div class="gp-chip-cards">' + cards.join('') + '</div>' : empty('No bots in this export.'),
  );
  return html + footer('Bot stats, base values and medal costs:');
}

// ---- Perks and vault ----
function perkPicture(index, size) {
  const icons = globalThis.GameIcons;
  const art = icons && typeof icons.art === 'function' && isNum(index) ? icons.art('perk', String(index), size, 'gp-pico') : '';
  return art || '<span class="gp-pdot" style="width:' + size + 'px;height:' + size + 'px"></span>';
}
const perkLine = (perk) => '<div class="gp-perk">' + perkPicture(obj(perk).index, 26) + '<span>' + esc(obj(perk).name) + '</span></div>';
function rankGrid(entries, dim) {
  const count = Math.max(1, Math.ceil(entries.length / 2));
  const cls = dim ? 'gp-rank gp-rank-dim' : 'gp-rank';
  return (
    '<div class="' + cls + '" style="--rows:' + count + '">' +
    entries
      .map((entry) => {
        const e = obj(entry);
        const color = perkPoolColor(e.pool);
        return (
          '<div class="gp-rank-row" style="--pc:' + color + '"><span class="gp-rank-no">' + esc(whole(e.rank)) + '</span>' + perkPicture(e.index, 26) +
          '<span>' + esc(e.name) + '</span></div>'
        );
      })
      .join('') + '</div>'
  );
}
function vaultPanels(vault, f) {
  const v = obj(vault);
  if (!v.present) return panel({ title: 'Vault' }, empty('The vault isn’t unlocked on this account yet.'));
  let right = isDate(v.lastRespec) ? '<span class="gp-hint">last respec ' + esc(f.fmtDate(v.lastRespec)) + '</span>' : '';
  if (num(v.freeRespecs) > 0) right += ' <span class="gp-pill">' + esc(plural(v.freeRespecs, 'free respec')) + '</span>';
  let body = '<div class="gp-legend"><span>Number = level</span><span class="gp-tone-gold">Gold = max level</span><span>Dashed = locked group</span></div>';
  if (!v.verified) body += '<p class="gp-panel-note">The vault layout follows ' + esc(kitInfo().name) + '’s v29 catalogue and hasn’t been checked against every game version yet.</p>';
  let html = panel({ title: 'Vault', right }, body);
  for (const tree of arr(v.trees).map(obj)) {
    const shape = hasOwn(VAULT_SHAPES, tree.kind) ? VAULT_SHAPES[tree.kind] : 'none';
    const groups = arr(tree.groups).map(obj);
    const levels = groups.reduce((total, g) => total + num(g.levels), 0);
    const maxLevels = groups.reduce((total, g) => total + num(g.maxLevels), 0);
    const groupHtml = groups
      .map((g) => {
        const nodes = arr(g.upgrades)
          .map((upgrade) => {
            const u = obj(upgrade);
            let cls = 'gp-vnode gp-vnode-' + shape;
            if (u.atMax) cls += ' gp-vnode-max';
            if (!g.unlocked) cls += ' gp-vnode-locked';
            else if (num(u.level) === 0) cls += ' gp-vnode-zero';
            const body =
              '<b>' + esc(u.name) + '</b><br>Lv ' + esc(whole(u.level)) + ' / ' + esc(whole(u.maxLevel)) + (isNum(u.nextCost) ? '<br>next ' + esc(whole(u.nextCost)) + ' keys' : '');
            return tip('<span class="' + cls + '">' + (g.unlocked ? esc(whole(u.level)) : '') + '</span>', body);
          })
          .join('');
        const cls = g.unlocked ? 'gp-vgroup' : 'gp-vgroup gp-vgroup-locked';
        const line = g.unlocked ? whole(g.levels) + ' / ' + whole(g.maxLevels) + ' levels' : 'locked · ' + whole(g.unlockCost) + ' keys';
        return (
          '<div class="' + cls + '"><div class="gp-vgroup-head"><span class="gp-h4">' + esc(g.name) + '</span><span class="gp-hint">' +
          esc(line) + '</span></div><div class="gp-vnodes">' + nodes + '</div></div>'
        );
      })
      .join('');
    html += panel({ title: textOr(tree.name, 'Vault') + ' nodes', right: '<span class="gp-hint">' + esc(whole(levels) + ' / ' + whole(maxLevels) + ' levels') + '</span>' }, groupHtml);
  }
  return html;
}
export function perksView(model, state, env, f) {
  if (!model.perks && !model.vault) return missing('Perks and vault');
  const p = obj(model.perks);
  const v = model.vault ? obj(model.vault) : null;
  let html = '';
  if (model.perks) {
    const ranking = arr(p.ranking).map(obj);
    const list = [
      {
        label: 'Auto pick',
        value: !p.autoPickUnlocked ? 'Locked' : p.autoPick ? 'On' : 'Off',
        sub: p.autoPickUnlocked ? 'takes your highest-ranked perk on offer' : 'needs the Auto Pick Perks lab',
        tone: p.autoPickUnlocked && p.autoPick ? 'max' : '',
      },
      { label: 'Ranked places', value: whole(p.rankingSlots), of: whole(ranking.length), sub: 'Auto Pick Ranking lab' },
      { label: 'Bans', value: whole(arr(p.banned).length), of: whole(p.banSlots), sub: 'banned perks are never offered' },
      { label: 'Choices per perk', value: whole(p.optionsPerOffer), sub: 'Perk Option Quantity lab' },
    ];
    if (v && v.present) {
      list.push({ label: 'Vault groups', value: whole(v.groupsUnlocked), of: whole(v.groupsTotal), sub: 'unlocked' });
      list.push({ label: 'Vault keys', value: f.fmt(v.keys), sub: f.fmt(v.keysEarned) + ' earned · ' + f.fmt(v.keysSpent) + ' spent' });
    }
    html += tiles(list, Math.min(6, list.length));
    const counted = ranking.filter((e) => e.counted);
    const rest = ranking.filter((e) => !e.counted);
    let rankBody = legend(arr(p.pools).map((pool) => ({ label: obj(pool).name, color: perkPoolColor(obj(pool).key) })));
    if (ranking.length) {
      rankBody += rankGrid(counted, false);
      if (rest.length) rankBody += '<p class="gp-panel-note">Not ranked yet. Each Auto Pick Ranking level adds a place.</p>' + rankGrid(rest, true);
    } else {
      rankBody += empty('No auto-pick ranking set.');
    }
    const banned = arr(p.banned);
    const labRows = Object.keys(obj(p.labs))
      .map((key) => p.labs[key])
      .filter((lab) => lab && typeof lab === 'object')
      .map((lab) => {
        const known = isNum(lab.maxLevel);
        const atMax = known && num(lab.level) >= lab.maxLevel;
        const text = atMax ? 'MAX' : known ? whole(lab.level) + ' / ' + whole(lab.maxLevel) : whole(lab.level);
        return '<div class="gp-perk-lab"><span>' + esc(lab.name) + '</span>' + (known ? levelBar(lab.level, lab.maxLevel) : '<span></span>') + '<span class="gp-hint">' + esc(text) + '</span></div>';
      })
      .join('');
    const side =
      panel(
        { title: 'First picks' },
        '<div class="gp-dl"><span class="gp-hint">First perk</span>' + (p.first ? perkLine(p.first) : '<span>Not set</span>') + '<span class="gp-hint">First trade-off</span>' +
          (p.firstTradeOff ? perkLine(p.firstTradeOff) : '<span>Not set</span>') + '</div>',
      ) +
      panel(
        { title: 'Banned', right: '<span class="gp-hint">' + esc(whole(banned.length) + ' / ' + whole(p.banSlots)) + '</span>' },
        banned.length ? banned.map(perkLine).join('') : empty('Nothing banned.'),
      ) +
      panel({ title: 'Perk labs' }, labRows || empty('No perk labs in this export.'));
    html += '<div class="gp-grid-2-1">' + panel({ title: 'Auto-pick ranking' }, rankBody) + '<div class="gp-panel-col">' + side + '</div></div>';
  }
  if (v) html += vaultPanels(v, f);
  return html + footerTail('Perk, vault and node names come from', '. Where ' + kitInfo().name + ' has no name yet, the item shows its number.');
}

// ---- Milestones ----
function rewardText(reward) {
  if (typeof reward === 'string') return reward;
  const r = obj(reward);
  if (r.kind !== undefined) return (isNum(r.amount) ? whole(r.amount) + ' ' : '') + String(r.kind);
  return '';
}
// A square is its own tooltip trigger: the tab draws one per reward of every tier, so each stays small.
function milestoneSquare(m, premium, owned) {
  const locked = Boolean(m.locked) || (premium && !owned);
  const cls = locked ? 'gp-ms-locked' : m.claimed ? (premium ? 'gp-ms-pclaimed' : 'gp-ms-claimed') : m.ready ? 'gp-ms-ready' : 'gp-ms-plain';
  const status = m.claimed ? 'Claimed' : m.ready ? 'Ready to claim' : locked ? 'Premium track locked' : m.reached ? 'Reached' : 'Not reached';
  // One text node a tooltip, its lines kept by the style sheet.
  let body = 'Wave ' + whole(m.wave);
  for (const reward of arr(m.rewards)) body += '\n' + rewardText(reward);
  return '<span class="gp-tip gp-ms ' + cls + '" tabindex="0"><span class="gp-tipbox" role="tooltip">' + esc(body + '\n' + status) + '</span></span>';
}
const MS_FILTERS = [
  ['all', 'All tiers'],
  ['ready', 'Ready to claim'],
  ['open', 'Not finished'],
];
export function milestonesView(model, state, env, f) {
  if (!model.milestones) return missing('Milestones');
  const ms = obj(model.milestones);
  const ready = num(ms.readyFree) + num(ms.readyPremium);
  const tracks = arr(ms.tracks).map(obj);
  const ownedPremium = tracks.filter((t) => t.owned).reduce((total, t) => total + num(t.total), 0);
  let html = tiles([
    { label: 'Free rewards claimed', value: whole(ms.freeClaimed), of: whole(ms.freeTotal), bar: pct(ms.freeClaimed, ms.freeTotal) },
    { label: 'Premium rewards claimed', value: whole(ms.premiumClaimed), of: whole(ownedPremium), sub: 'on unlocked tracks', tone: 'violet' },
    { label: 'Premium tracks', value: whole(ms.tracksOwned), of: whole(ms.tracksTotal), sub: 'unlocked' },
    { label: 'Reached', value: whole(ms.reached), of: whole(ms.freeTotal), sub: 'milestone waves' },
    { label: 'Ready to claim', value: whole(ready), sub: whole(ms.readyFree) + ' free · ' + whole(ms.readyPremium) + ' premium', tone: ready > 0 ? 'gold' : '' },
  ]);
  if (ready > 0) {
    // Tier milestone rewards are claimed in the game; no automation of Corvane collects them.
    html +=
      '<div class="gp-banner gp-banner-gold" role="status">' + span('gp-banner-icon', icon('gift', 22)) + '<p><b>' +
      esc(ready === 1 ? '1 milestone reward is waiting in the game' : whole(ready) + ' milestone rewards are waiting in the game') +
      '</b> They’re marked in gold below.</p></div>';
  }
  const filter = MS_FILTERS.some(([key]) => same(key, state.msFilter)) ? String(state.msFilter) : 'all';
  const tiers = arr(ms.tiers)
    .map(obj)
    .filter((t) => {
      if (filter === 'ready') return num(t.ready) > 0;
      if (filter === 'open') return num(t.freeClaimed) < arr(t.free).length || (t.premiumOwned && num(t.premiumClaimed) < arr(t.premium).length);
      return true;
    });
  const rows = tiers
    .map((t) => {
      const free = arr(t.free).map(obj);
      const premium = arr(t.premium).map(obj);
      const done = num(t.freeClaimed) >= free.length && t.premiumOwned && num(t.premiumClaimed) >= premium.length;
      const color = done ? 'var(--max)' : num(t.best) > 0 ? 'var(--neon)' : 'var(--muted)';
      return (
        '<div class="gp-milestone"><div class="gp-ms-tier">' + hex(whole(t.tier), color, 36) + '<span class="gp-hint">best ' + esc(whole(t.best)) + '</span></div>' +
        '<div class="gp-ms-lanes"><div class="gp-ms-lane"><span class="gp-ms-lane-name">FREE</span>' + free.map((m) => milestoneSquare(m, false, true)).join('') + '</div>' +
        '<div class="gp-ms-lane"><span class="gp-ms-lane-name">PREMIUM</span>' + premium.map((m) => milestoneSquare(m, true, t.premiumOwned)).join('') + '</div></div>' +
        '<div class="gp-ms-sum"><span>' + esc(whole(t.freeClaimed) + ' / ' + whole(free.length) + ' free') + '</span><span>' +
        esc(t.premiumOwned ? whole(t.premiumClaimed) + ' / ' + whole(premium.length) + ' prem.' : 'premium locked') + '</span>' +
        (num(t.ready) > 0 ? '<span class="gp-tone-gold">' + esc(whole(t.ready)) + ' ready</span>' : '') + '</div></div>'
      );
    })
    .join('');
  const legendHtml =
    '<div class="gp-legend">' +
    [
      ['gp-ms-claimed', 'free claimed'],
      ['gp-ms-pclaimed', 'premium claimed'],
      ['gp-ms-ready', 'ready to claim'],
      ['gp-ms-plain', 'not reached'],
      ['gp-ms-locked', 'premium track locked'],
    ]
      .map(([cls, label]) => '<span><i class="gp-ms ' + cls + '"></i>' + label + '</span>')
      .join('') + '</div>';
  html += panel(
    { title: 'Milestones by tier', sub: 'Hover or focus a square for its wave and rewards.', right: chips('msFilter', MS_FILTERS.map(([value, label]) => ({ value, label })), filter, 'Milestone filter') },
    legendHtml + (rows ? '<div class="gp-milestones">' + rows + '</div>' : empty('No tiers match this filter.')),
  );
  const trackCards = tracks
    .map((t) => {
      const cls = t.owned ? 'gp-track gp-track-owned' : 'gp-track';
      return (
        '<div class="' + cls + '"><span class="gp-h4">Track ' + esc(whole(num(t.index) + 1)) + '</span><span class="gp-hint">Tiers ' +
        esc(whole(t.from)) + '–' + esc(whole(t.to)) + '</span><span>' +
        esc(t.owned ? whole(t.claimed) + ' / ' + whole(t.total) + ' claimed' : 'not unlocked · ' + plural(t.total, 'premium reward')) + '</span></div>'
      );
    })
    .join('');
  if (trackCards) html += panel({ title: 'Premium tracks' }, '<div class="gp-tracks">' + trackCards + '</div>');
  return html + footerTail('Milestone waves and rewards per tier come from', '. Claimed state is read from the export.');
}

// ---- Presets ----
const SYSTEMS = [
  ['workshop', 'Workshop'],
  ['cards', 'Cards'],
  ['modules', 'Modules'],
  ['bots', 'Bots'],
  ['guardian', 'Guardian'],
];
function presetPill(part) {
  if (!part) return '<span class="gp-hint">—</span>';
  const p = obj(part);
  return tag(p.name, p.empty ? 'gp-tag-faint' : '');
}
export function presetsView(model, state, env, f) {
  if (!model.presets) return missing('Presets');
  const ps = obj(model.presets);
  const list = arr(ps.global).map(obj);
  const auto = arr(ps.auto).map(obj);
  const selected = named(list, state.presetSel) || list.find((g) => g.current) || list[0] || null;
  const set = auto.filter((a) => a.set && list.some((g) => same(g.index, a.index)));
  const autoRows = auto
    .map((a) => {
      const target = a.set ? list.find((g) => same(g.index, a.index)) : null;
      return (
        '<div class="gp-row"><span>' + esc(a.label) + '</span>' +
        (target ? '<button type="button" class="' + esc(tagClass(target.name, '')) + '"' + ctl('presetSel', target.index) + '>' + esc(target.name) + '</button>' : '<span class="gp-hint">not set</span>') +
        '</div>'
      );
    })
    .join('');
  let html = panel({ title: 'Used automatically' }, set.length ? '<div class="gp-rows">' + autoRows + '</div>' : empty('No automatic presets set.'));

  let grid = '<div class="gp-preset-grid"><div class="gp-preset-head"><span>Preset</span>' + SYSTEMS.map(([, label]) => '<span>' + label + '</span>').join('') + '</div>';
  for (const g of list) {
    const on = selected === g;
    const labels = auto.filter((a) => a.set && same(a.index, g.index)).map((a) => a.label);
    grid +=
      '<button type="button" class="gp-preset-row' + (on ? ' on' : '') + '" aria-pressed="' + (on ? 'true' : 'false') + '"' + ctl('presetSel', g.index) + '><span class="gp-preset-name">' +
      (g.current ? '<span class="gp-seg-dot" title="Equipped in game"></span>' : '') + toned(g.name) +
      (labels.length ? '<span class="gp-hint">' + esc(labels.join(' · ')) + '</span>' : '') + '</span>' +
      SYSTEMS.map(([key]) => presetPill(obj(g.parts)[key])).join('') + '</button>';
  }
  grid += '</div>';
  html += panel(
    { title: 'Global presets', sub: 'Each global preset picks one preset per system. Select a row to see what’s inside.' },
    list.length ? grid : empty('No global presets in this export.'),
  );
  if (selected) html += insidePreset(model, selected, f);
  return html + '<p class="gp-footer">Read from GlobalPresets, TierPreset, TournamentPreset and DissonantPreset in the export. Presets are switched in the game; Corvane only shows them.</p>';
}
function insidePreset(model, g, f) {
  const parts = obj(g.parts);
  const indexes = obj(g.indexes);
  const card = (system, part, key, value, key2, value2, body) =>
    '<div class="gp-inside-card"><div class="gp-inside-head"><span class="gp-h4">' + esc(system) + ' · ' + (part ? toned(part.name) : '—') + '</span>' + link(system, key, value, key2, value2) + '</div>' + body + '</div>';
  // Cards
  const cardPart = parts.cards ? obj(parts.cards) : null;
  let cardsBody;
  if (cardPart) {
    const owned = arr(obj(model.cards).cards).map(obj);
    const filled = arr(cardPart.slots).filter((slot) => slot !== null && slot !== undefined);
    const slots = num(obj(model.cards).slotsUnlocked) > 0 ? num(obj(model.cards).slotsUnlocked) : arr(cardPart.slots).length;
    cardsBody =
      '<div class="gp-hint">' + esc(whole(filled.length) + ' of ' + whole(slots) + ' slots') + '</div>' +
      (filled.length
        ? '<div class="gp-inside-list">' +
          filled
            .map((index) => {
              const c = owned.find((entry) => same(entry.index, index));
              return c ? '<span style="color:' + rarityColor(c.rarity) + '">' + esc(c.name) + '</span>' : '<span>' + esc('Card #' + index) + '</span>';
            })
            .join('') + '</div>'
        : '<div class="gp-hint">Empty</div>');
  } else {
    cardsBody = empty('No card preset.');
  }
  // Modules
  const modPart = parts.modules ? obj(parts.modules) : null;
  const modBody = modPart
    ? arr(modPart.slots)
        .map((slot) => {
          const s = obj(slot);
          return s.module
            ? '<div class="gp-mod-row">' + modBadge(s.module, { size: 30 }) + '<span>' + esc(s.module.name) + '</span><span class="gp-hint">Lv ' + esc(whole(s.module.level)) + '</span></div>'
            : '<div class="gp-mod-row">' + modBadge({}, { size: 30, dim: true, type: s.type, text: '' }) + '<span>' + esc(s.type) + '</span><span class="gp-hint">Empty</span></div>';
        })
        .join('')
    : empty('No module preset.');
  // Workshop
  const wsPart = parts.workshop ? obj(parts.workshop) : null;
  let wsBody;
  if (wsPart) {
    wsBody = '<div class="gp-hint">' + esc(whole(wsPart.maxed) + ' / ' + whole(wsPart.total) + ' maxed' + (wsPart.empty ? ' · preset is empty' : '')) + '</div>';
    for (const c of arr(wsPart.categories).map(obj)) {
      const full = num(c.total) > 0 && num(c.maxed) >= num(c.total);
      const top = arr(c.enhancements)
        .map(obj)
        .filter((e) => num(e.level) > 0)
        .sort((a, b) => num(b.level) - num(a.level))
        .slice(0, 4);
      wsBody +=
        '<div class="gp-inside-ws"><span>' + swatch(c.key) + esc(c.name) + '</span><span class="' +
        (full ? 'gp-tone-gold' : 'gp-hint') + '">' + esc(whole(c.maxed) + ' / ' + whole(c.total)) + '</span>' +
        (top.length ? '<span class="gp-hint">' + top.map((e) => esc(e.name) + ' Lv ' + esc(whole(e.level))).join(' · ') + '</span>' : '') + '</div>';
    }
  } else {
    wsBody = empty('No workshop preset.');
  }
  // Bots and guardian
  const botPart = parts.bots ? obj(parts.bots) : null;
  const botBody = botPart
    ? arr(botPart.active).length
      ? arr(botPart.active).map((name) => '<div class="gp-row-name">' + dot(name) + esc(name) + '</div>').join('')
      : '<div class="gp-hint">No active bots</div>'
    : empty('No bot preset.');
  const guardPart = parts.guardian ? obj(parts.guardian) : null;
  const chipNames = guardPart ? arr(guardPart.slots).filter(Boolean).map((slot) => obj(slot).name) : [];
  const guardBody = guardPart
    ? chipNames.length
      ? '<div class="gp-inside-list">' + chipNames.map((name) => '<span>' + esc(name) + '</span>').join('') + '</div>'
      : '<div class="gp-hint">No chips</div>'
    : empty('No guardian preset.');
  const body =
    '<div class="gp-inside">' +
    card('Cards', cardPart, 'collView', 'cards', 'cardPreset', textOr(indexes.cards, cardPart ? cardPart.index : ''), cardsBody) +
    card('Modules', modPart, 'collView', 'modules', 'modPreset', textOr(indexes.modules, modPart ? modPart.index : ''), modBody) +
    card('Workshop', wsPart, 'buildView', 'workshop', 'wsPreset', textOr(indexes.workshop, wsPart ? wsPart.index : ''), wsBody) +
    '<div class="gp-inside-stack">' +
    card('Bots', botPart, 'buildView', 'bots', 'botPreset', textOr(indexes.bots, botPart ? botPart.index : ''), botBody) +
    card('Guardian', guardPart, 'buildView', 'guardian', 'guardPreset', textOr(indexes.guardian, guardPart ? guardPart.index : ''), guardBody) +
    '</div></div>';
  return panel({ title: 'Inside ' + g.name, sub: g.current ? 'equipped now' : 'not equipped' }, body);
}

// ---- The tab ----
const BUILD_VIEWS = [
  ['workshop', 'Workshop', workshopView],
  ['labs', 'Labs', labsView],
  ['guardian', 'Guardian', guardianView],
  ['bots', 'Bots', botsView],
  ['perks', 'Perks & Vault', perksView],
  ['milestones', 'Milestones', milestonesView],
  ['presets', 'Presets', presetsView],
];
function buildCount(model, key) {
  const m = obj(model);
  if (key === 'workshop' && m.workshop) return whole(m.workshop.maxed) + '/' + whole(m.workshop.statTotal);
  if (key === 'labs' && m.labs) return whole(arr(m.labs.running).length) + ' running';
  if (key === 'guardian' && m.guardian) return whole(m.guardian.chipsUnlocked) + '/' + whole(m.guardian.chipsTotal);
  if (key === 'bots' && m.bots) return whole(m.bots.unlocked) + '/' + whole(m.bots.total);
  if (key === 'milestones' && m.milestones) {
    const ready = num(m.milestones.readyFree) + num(m.milestones.readyPremium);
    return ready > 0 ? whole(ready) + ' ready' : '';
  }
  if (key === 'presets' && m.presets) return whole(arr(m.presets.global).length);
  return '';
}
export function renderBuilds(model, state, env, f) {
  const view = BUILD_VIEWS.find(([key]) => same(key, state.buildView)) || BUILD_VIEWS[0];
  const bar = BUILD_VIEWS.map(([key, label]) => {
    const on = key === view[0];
    const count = buildCount(model, key);
    return (
      '<button type="button" class="gp-subtab' + (on ? ' on' : '') + '" aria-pressed="' + (on ? 'true' : 'false') + '"' + ctl('buildView', key) + '>' + esc(label) +
      (count ? ' <span class="gp-chip-count">' + esc(count) + '</span>' : '') + '</button>'
    );
  }).join('');
  return '<div class="gp-subtabs" role="group" aria-label="Builds views">' + bar + '</div>' + view[2](model, state, env, f);
}

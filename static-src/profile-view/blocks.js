// Formats, colour rules and the building blocks every tab draws with.
export const isArray = Array.isArray;
const hasOwnProperty = Object.prototype.hasOwnProperty;
export const hasOwn = (value, key) => value !== null && typeof value === 'object' && hasOwnProperty.call(value, key);
export const arr = (value) => (isArray(value) ? value : []);
export const obj = (value) => (value !== null && typeof value === 'object' && !isArray(value) ? value : {});
export const isDate = (value) => Object.prototype.toString.call(value) === '[object Date]' && !Number.isNaN(value.getTime());
// A number input that is not a finite number counts as 0.
export const num = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
export const isNum = (value) => typeof value === 'number' && Number.isFinite(value);
export const clamp = (value, low, high) => Math.min(high, Math.max(low, num(value)));
const GROUPED = new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 });
export const MINUS = '\u2212';

const ESC_REFS = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
const ESC_ANY = /[&<>"']/;
const ESC_ALL = /[&<>"']/g;
// Most texts hold none of the five characters; the long charts call this thousands of times a render.
export function esc(value) {
  if (value === null || value === undefined) return '';
  const text = String(value);
  return ESC_ANY.test(text) ? text.replace(ESC_ALL, (ch) => ESC_REFS[ch]) : text;
}

// The format functions of the profile model: the page's environment first, else the loaded model script.
export function ensureFormat(env) {
  const given = obj(env).format;
  if (given && typeof given.fmt === 'function') return given;
  const data = globalThis.GameProfileData;
  if (data && data.format && typeof data.format.fmt === 'function') return data.format;
  throw new Error('GameProfileData.format is not loaded');
}

export const pct = (part, total) => (num(total) > 0 ? clamp((num(part) / num(total)) * 100, 0, 100) : 0);
export const pctText = (percent) => Math.round(num(percent)) + '%';
export const share = (fraction) => (num(fraction) * 100).toFixed(1) + '%';
// Below a thousand a whole number needs no separator, and String is far cheaper than the formatter.
export function whole(value) {
  const n = Math.round(num(value)) || 0;
  return n > -1000 && n < 1000 ? String(n) : GROUPED.format(n);
}
export function plural(count, word, pluralWord) {
  const n = Math.round(num(count));
  return whole(n) + ' ' + (n === 1 ? word : pluralWord || word + 's');
}
export const titleWords = (value) =>
  String(value === null || value === undefined ? '' : value).replace(/(^|\s)(\S)/g, (m, space, letter) => space + letter.toUpperCase());

// Year highlights: how this year compares with the one before.
export function ratioText(ratio) {
  if (!isNum(ratio)) return 'new';
  if (ratio >= 2) return '×' + (ratio < 10 ? ratio.toFixed(1) : String(Math.round(ratio)));
  const change = Math.round(Math.abs(ratio - 1) * 100);
  return (ratio >= 1 ? '+' : MINUS) + change + '%';
}
export const ratioUp = (ratio) => isNum(ratio) && ratio >= 1;

// Run reports: a value against the average; null when there is nothing to compare with.
export function avgDiff(value, ref) {
  if (!isNum(ref) || ref === 0 || !isNum(value)) return null;
  const diff = (value - ref) / ref;
  if (Math.abs(diff) < 0.005) return { text: '= avg', dir: 'eq' };
  const n = Math.round(Math.abs(diff) * 100);
  return diff > 0 ? { text: '+' + n + '% vs avg', dir: 'up' } : { text: MINUS + n + '% vs avg', dir: 'down' };
}

// Most common value in list order; on a tie the value seen first wins.
export function mostCommon(list) {
  const counts = new Map();
  for (const value of arr(list)) counts.set(value, (counts.get(value) || 0) + 1);
  let best;
  let bestCount = 0;
  // Map keys keep their first-seen order, so a tie keeps the value seen first.
  for (const [value, count] of counts) {
    if (count > bestCount) {
      best = value;
      bestCount = count;
    }
  }
  return best;
}

// Colour rules. The results are style values from these tables only, never text from the save.
const RARITIES = ['common', 'rare', 'epic', 'legendary', 'mythic', 'ancestral'];
export function rarityKey(rarity) {
  const match = /[a-z]+/.exec(String(rarity === null || rarity === undefined ? '' : rarity).toLowerCase());
  return match && RARITIES.indexOf(match[0]) >= 0 ? match[0] : 'common';
}
export const rarityColor = (rarity) => 'var(--r-' + rarityKey(rarity) + ')';
export function rarityLetter(rarity) {
  const text = String(rarity === null || rarity === undefined ? '' : rarity);
  return text ? text.charAt(0).toUpperCase() : 'C';
}
const LEAGUES = ['copper', 'silver', 'gold', 'platinum', 'champion', 'legend'];
export function leagueColor(league) {
  const key = String(league === null || league === undefined ? '' : league).toLowerCase();
  return LEAGUES.indexOf(key) >= 0 ? 'var(--l-' + key + ')' : 'var(--text-dim)';
}
export function relicFamily(bonus) {
  const text = String(bonus === null || bonus === undefined ? '' : bonus).toLowerCase();
  if (text.trim() === '') return null;
  if (text.includes('ultimate')) return 'ultimate';
  if (/coin|cash|lab speed|cell|interest|gem/.test(text)) return 'economy';
  if (/free .*upgrade/.test(text) || /bot range|level skip|package|recovery|orb speed/.test(text)) return 'utility';
  if (/health|regen|defense|thorn|knockback|wall|orb|land mine/.test(text)) return 'defense';
  if (/damage|crit|attack|meter|rend|multishot|bounce|range/.test(text)) return 'attack';
  return 'utility';
}
const FAMILY_COLORS = {
  attack: 'var(--r-legendary)',
  defense: 'var(--r-ancestral)',
  economy: 'var(--max)',
  utility: 'var(--neon)',
  ultimate: 'var(--r-epic)',
};
export const FAMILY_LABELS = [
  ['attack', 'Attack'],
  ['defense', 'Defense'],
  ['economy', 'Economy'],
  ['utility', 'Utility'],
  ['ultimate', 'Ultimate'],
];
export const familyColor = (family) => (hasOwn(FAMILY_COLORS, family) ? FAMILY_COLORS[family] : 'var(--muted-deco)');
const PERK_POOL_COLORS = { standard: 'var(--blue-soft)', ultimate_weapon: 'var(--r-epic)', trade_off: 'var(--r-legendary)' };
export const perkPoolColor = (pool) => (hasOwn(PERK_POOL_COLORS, pool) ? PERK_POOL_COLORS[pool] : 'var(--muted)');
// Colours written into markup by a caller (chart series, currency swatches) keep only characters a colour
// needs, so no value can leave its style declaration.
export const safeColor = (color) => String(color === null || color === undefined ? '' : color).replace(/[^#A-Za-z0-9(),.%\s-]/g, '');

export function presetInitial(name) {
  const text = String(name === null || name === undefined ? '' : name).trim();
  return text ? Array.from(text)[0].toUpperCase() : '?';
}

// Controls: every button, chip, segment, tab and chart bar of the view writes one or two state keys.
export function ctl(key, value, key2, value2) {
  let attrs = ' data-action="gp-set" data-k="' + esc(key) + '" data-v="' + esc(value) + '"';
  if (key2) attrs += ' data-k2="' + esc(key2) + '" data-v2="' + esc(value2) + '"';
  return attrs;
}
export const same = (a, b) => String(a === null || a === undefined ? '' : a) === String(b === null || b === undefined ? '' : b);

const TONES = ['max', 'ok', 'gold', 'violet', 'err', 'up', 'neon', 'warn'];
export const toneClass = (prefix, tone) => (TONES.indexOf(tone) >= 0 ? ' ' + prefix + tone : '');

export function bar(percent, tone) {
  const width = clamp(percent, 0, 100).toFixed(1);
  const toneText = ['max', 'neon', 'dim'].indexOf(tone) >= 0 ? ' gp-bar-' + tone : '';
  return '<div class="gp-bar' + toneText + '"><i style="width:' + width + '%"></i></div>';
}
export const levelBar = (level, max) => bar(pct(level, max), num(max) > 0 && num(level) >= num(max) ? 'max' : '');

export function gauge(percent, options) {
  const o = obj(options);
  const size = num(o.size) > 0 ? num(o.size) : 56;
  const stroke = size >= 60 ? 6 : size >= 44 ? 5 : 4;
  const radius = (size - stroke) / 2;
  const circumference = 2 * Math.PI * radius;
  const p = clamp(percent, 0, 100);
  const full = o.tone ? o.tone === 'max' : num(percent) >= 100;
  const centre = size / 2;
  const label = o.label !== undefined && o.label !== null && o.label !== '' ? o.label : full ? 'MAX' : pctText(p);
  let svg =
    '<svg width="' + size + '" height="' + size + '" viewBox="0 0 ' + size + ' ' + size + '" aria-hidden="true">' +
    '<circle class="gp-ring-track" cx="' + centre + '" cy="' + centre + '" r="' + radius + '" stroke-width="' + stroke + '"/>';
  if (p > 0) {
    svg +=
      '<circle class="gp-ring-arc" cx="' + centre + '" cy="' + centre + '" r="' + radius + '" stroke-width="' + stroke +
      '" stroke-dasharray="' + ((circumference * p) / 100).toFixed(2) + ' ' + circumference.toFixed(2) +
      '" transform="rotate(-90 ' + centre + ' ' + centre + ')"/>';
  }
  svg += '</svg>';
  return (
    '<div class="gp-ring' + (full ? ' gp-ring-max' : '') + '" style="width:' + size + 'px;height:' + size + 'px">' +
    svg + '<span class="gp-ring-val">' + esc(label) + '</span></div>'
  );
}

export function tile(spec) {
  if (!spec) return '';
  const t = obj(spec);
  const value = t.value === null || t.value === undefined ? '' : String(t.value);
  const long = value.length > 16;
  const max = t.tone === 'max';
  let html = '<div class="gp-tile' + (max ? ' gp-tile-max' : '') + toneClass('gp-tone-', t.tone);
  if (t.wide) html += ' gp-tile-wide';
  html += '">';
  if (t.icon) {
    html += '<span class="gp-tile-icon" style="--ic:' + safeColor(t.iconColor || 'var(--neon)') + '">' + t.icon + '</span>';
  }
  html += '<div class="gp-tile-label">' + esc(t.label) + '</div>';
  html += '<div class="gp-tile-value' + (long ? ' gp-tile-text' : '') + '"' + (long ? ' title="' + esc(value) + '"' : '') + '>' + esc(value);
  if (t.of !== undefined && t.of !== null && t.of !== '') html += '<small> / ' + esc(t.of) + '</small>';
  if (t.unit) html += ' <small>' + esc(t.unit) + '</small>';
  html += '</div>';
  if (t.sub) html += '<div class="gp-tile-sub' + toneClass('gp-tone-', t.subTone) + '">' + esc(t.sub) + '</div>';
  if (t.bar !== undefined && t.bar !== null) html += bar(t.bar, t.barTone || (max ? 'max' : ''));
  return html + '</div>';
}

export function tiles(list, cols) {
  const items = arr(list).filter(Boolean);
  const count = num(cols) > 0 ? Math.round(num(cols)) : Math.max(1, Math.min(5, items.length));
  return '<div class="gp-tiles" style="--cols:' + count + '">' + items.map(tile).join('') + '</div>';
}

export function seg(key, options, current, label) {
  const buttons = arr(options).map((option) => {
    const o = obj(option);
    const on = same(o.value, current);
    let html = '<button type="button" class="gp-seg-btn' + (on ? ' on' : '') + '" aria-pressed="' + (on ? 'true' : 'false') + '"';
    if (o.title) html += ' title="' + esc(o.title) + '"';
    html += o.disabled ? ' disabled' : ctl(key, o.value, o.k2, o.v2);
    html += '>' + (o.dot ? '<span class="gp-seg-dot" aria-label="In use"></span>' : '') + esc(o.label) + '</button>';
    return html;
  });
  return '<div class="gp-seg" role="group"' + (label ? ' aria-label="' + esc(label) + '"' : '') + '>' + buttons.join('') + '</div>';
}

export function chips(key, options, current, label) {
  const buttons = arr(options).map((option) => {
    const o = obj(option);
    const on = same(o.value, current);
    let html = '<button type="button" class="gp-chip' + (on ? ' on' : '') + '" aria-pressed="' + (on ? 'true' : 'false') + '"';
    html += o.disabled ? ' disabled' : ctl(key, o.value, o.k2, o.v2);
    html += '>';
    if (o.color) html += '<span class="gp-swatch" style="background:' + safeColor(o.color) + '"></span>';
    html += esc(o.label);
    if (o.count !== undefined && o.count !== null) html += ' <span class="gp-chip-count">' + esc(o.count) + '</span>';
    return html + '</button>';
  });
  return '<div class="gp-chips" role="group"' + (label ? ' aria-label="' + esc(label) + '"' : '') + '>' + buttons.join('') + '</div>';
}

const SEARCH_ICON =
  '<svg class="gp-search-icon" width="15" height="15" viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.6" aria-hidden="true">' +
  '<circle cx="7" cy="7" r="4.5"/><path d="m10.5 10.5 3.5 3.5"/></svg>';
export function search(key, value, placeholder) {
  return (
    '<label class="gp-search">' + SEARCH_ICON +
    '<input type="search" data-action="gp-search" data-k="' + esc(key) + '" value="' + esc(value) + '" placeholder="' + esc(placeholder) +
    '" aria-label="' + esc(placeholder) + '" autocomplete="off" spellcheck="false"></label>'
  );
}

export function toggle(key, on, label) {
  return (
    '<button type="button" class="gp-toggle' + (on ? ' on' : '') + '" data-action="gp-toggle" data-k="' + esc(key) +
    '" aria-pressed="' + (on ? 'true' : 'false') + '"><span class="gp-toggle-track"><span class="gp-toggle-knob"></span></span>' +
    esc(label) + '</button>'
  );
}

// A panel: options.title and options.sub are texts; options.right is markup made by the caller.
export function panel(options, body) {
  const o = obj(options);
  let cls = 'gp-panel';
  if (o.variant === 'neon') cls += ' gp-neon';
  if (o.variant === 'gold') cls += ' gp-panel-gold';
  if (o.cls) cls += ' ' + String(o.cls).replace(/[^A-Za-z0-9_ -]/g, '');
  let html = '<section class="' + cls + '"' + (o.label ? ' aria-label="' + esc(o.label) + '"' : '') + '>';
  if (o.title || o.right) {
    html += '<div class="gp-panel-head"><div>';
    if (o.title) html += '<h3 class="gp-panel-title">' + esc(o.title) + '</h3>';
    if (o.sub) html += '<div class="gp-panel-sub">' + esc(o.sub) + '</div>';
    html += '</div>' + (o.right ? '<div class="gp-panel-right">' + o.right + '</div>' : '') + '</div>';
  }
  return html + (body || '') + '</section>';
}

export const empty = (text) => '<div class="gp-empty">' + esc(text) + '</div>';
export const missing = (name) =>
  panel({ cls: 'gp-missing' }, empty(name + ' couldn’t be read from this export. The rest of the profile still works; Save details lists what failed.'));
export const link = (label, key, value, key2, value2) =>
  '<button type="button" class="gp-link"' + ctl(key, value, key2, value2) + '>' + esc(label) + ' →</button>';
export const maxMark = (text) => '<span class="gp-max-tag">✓ ' + esc(text || 'MAX') + '</span>';
// A tooltip: `trigger` and `body` are markup the caller built from escaped parts.
export const tip = (trigger, body, cls) =>
  '<span class="gp-tip' + (cls ? ' ' + String(cls).replace(/[^A-Za-z0-9_ -]/g, '') : '') + '" tabindex="0">' + trigger +
  '<span class="gp-tipbox" role="tooltip">' + body + '</span></span>';

// A paged list: the slice to show and the pager's markup (none for a single page).
export function pager(total, page, size, key) {
  const count = Math.max(0, Math.round(num(total)));
  const perPage = num(size) > 0 ? Math.round(num(size)) : 12;
  const pages = Math.max(1, Math.ceil(count / perPage));
  if (pages <= 1) return { start: 0, end: count, page: 0, pages, html: '' };
  const current = Math.min(pages - 1, Math.max(0, Math.floor(num(page))));
  const start = current * perPage;
  const end = Math.min(count, start + perPage);
  const html =
    '<div class="gp-pager"><span class="gp-pager-text">' + (start + 1) + '–' + end + ' of ' + count + ' · page ' + (current + 1) +
    ' of ' + pages + '</span>' +
    '<button type="button" class="btn btn-sm"' + (current === 0 ? ' disabled' : ctl(key, current - 1)) + '>Previous</button>' +
    '<button type="button" class="btn btn-sm"' + (current >= pages - 1 ? ' disabled' : ctl(key, current + 1)) + '>Next</button></div>';
  return { start, end, page: current, pages, html };
}

// The kit's name and version; a link only where the kit names an address.
export function kitInfo() {
  const kit = obj(globalThis.TowerSDK);
  return {
    name: typeof kit.SDK_NAME === 'string' && kit.SDK_NAME ? kit.SDK_NAME : 'Corvane’s reference data',
    version: typeof kit.SDK_VERSION === 'string' ? kit.SDK_VERSION : '',
    projectUrl: typeof kit.SDK_PROJECT_URL === 'string' ? kit.SDK_PROJECT_URL : '',
    licenseUrl: typeof kit.SDK_LICENSE_URL === 'string' ? kit.SDK_LICENSE_URL : '',
  };
}
const urlButton = (label, url) =>
  url ? '<button type="button" class="gp-link" data-action="open-url" data-url="' + esc(url) + '">' + esc(label) + '</button>' : esc(label);
export function footer(text, tail) {
  const kit = kitInfo();
  let html = '<p class="gp-footer">' + esc(text) + ' ' + urlButton(kit.name, kit.projectUrl);
  if (kit.version) html += ' ' + esc(kit.version);
  if (kit.licenseUrl) html += ' · ' + urlButton('MIT license and notices', kit.licenseUrl);
  if (tail) html += ' ' + esc(tail);
  return html + '</p>';
}

export const n1 = (value) => Number(num(value).toFixed(1));
export function hex(text, color, size) {
  const s = num(size) > 0 ? num(size) : 40;
  const font = n1(Math.max(10, s * 0.32));
  const h = s;
  const w = n1(h * 0.866);
  const points = [
    [w / 2, 1],
    [w - 1, h * 0.25],
    [w - 1, h * 0.75],
    [w / 2, h - 1],
    [1, h * 0.75],
    [1, h * 0.25],
  ]
    .map(([x, y]) => n1(x) + ',' + n1(y))
    .join(' ');
  return (
    '<span class="gp-hex" style="--hc:' + safeColor(color || 'var(--neon)') + ';width:' + w + 'px;height:' + h + 'px;font-size:' + font + 'px">' +
    '<svg width="' + w + '" height="' + h + '" viewBox="0 0 ' + w + ' ' + h + '" aria-hidden="true"><polygon points="' + points + '"/></svg>' +
    '<span>' + esc(text) + '</span></span>'
  );
}

export function crest(color) {
  return (
    '<span class="gp-crest" style="--lc:' + safeColor(color || 'var(--text-dim)') + '"><svg width="46" height="50" viewBox="0 0 46 50" aria-hidden="true">' +
    '<path class="gp-crest-shield" d="M23 2 43 9v15c0 12-8.5 20-20 24C11.5 44 3 36 3 24V9z"/>' +
    '<path class="gp-crest-star" d="m23 14 3 6.4 7 .8-5.2 4.8 1.4 6.9L23 29.4l-6.2 3.5 1.4-6.9L13 21.2l7-.8z"/></svg></span>'
  );
}

const MODULE_SHAPES = {
  cannon: '<circle cx="50" cy="50" r="44"/>',
  armor: '<polygon points="32,6 68,6 94,32 94,68 68,94 32,94 6,68 6,32"/>',
  generator: '<polygon points="50,6 95,88 5,88"/>',
  core: '<polygon points="50,4 96,50 50,96 4,50"/>',
};
const MODULE_ART = { cannon: [0.7, 0], armor: [0.74, 0.02], generator: [0.64, 0.1], core: [0.7, 0] };
// A module badge: the type's frame in the rarity colour, the icon set's drawing inside when it has one,
// else the initials.
export function modBadge(module, options) {
  const m = obj(module);
  const o = obj(options);
  const size = num(o.size) > 0 ? num(o.size) : 44;
  const type = String(m.category || o.type || '').toLowerCase();
  const shape = hasOwn(MODULE_SHAPES, type) ? type : 'cannon';
  const color = o.dim ? 'var(--muted-deco)' : rarityColor(m.rarity);
  const icons = globalThis.GameIcons;
  let inner;
  if (m.name && icons && typeof icons.has === 'function' && icons.has('module', m.name)) {
    const [k, dy] = MODULE_ART[shape];
    inner =
      '<span class="gp-mod-art" style="transform:translateY(' + n1(size * dy * 2) + 'px)">' + icons.get('module', m.name, Math.round(size * k)) + '</span>';
  } else {
    const text = o.text !== undefined ? String(o.text) : String(m.initials || '?');
    const font = n1(Math.max(8, size * (text.length > 2 ? 0.2 : 0.26)));
    inner = '<span class="gp-mod-text" style="font-size:' + font + 'px">' + esc(text) + '</span>';
  }
  return (
    '<span class="gp-mod' + (o.dim ? ' gp-mod-dim' : '') + '" style="--rc:' + color + ';width:' + size + 'px;height:' + size + 'px">' +
    '<svg width="' + size + '" height="' + size + '" viewBox="0 0 100 100" aria-hidden="true">' + MODULE_SHAPES[shape] + '</svg>' + inner + '</span>'
  );
}

export function dateAxis(dates, f) {
  const list = arr(dates);
  const short = (date) => (isDate(date) ? f.fmtShortDate(date) : '');
  if (list.length < 2) return list.map(short);
  return [short(list[0]), short(list[Math.floor(list.length / 2)]), short(list[list.length - 1])];
}

// A bar chart: items {value, title (markup of escaped parts), label (plain), tone a|b|sel, k, v, k2, v2}.
export function barChart(items, options) {
  const o = obj(options);
  const list = arr(items);
  if (list.length === 0) return empty(o.empty || 'Nothing to chart yet.');
  const ref = isNum(o.ref) && o.ref > 0 ? o.ref : 0;
  let top = Math.max(ref, ...list.map((item) => num(obj(item).value)));
  if (top <= 0) top = 1;
  const height = num(o.height) > 0 ? num(o.height) : 160;
  const fmt = o.fmt || ((value) => String(value));
  let cols = '';
  for (const item of list) {
    const it = obj(item);
    const h = Math.max(2, (num(it.value) / top) * 100).toFixed(1);
    const tone = it.tone === 'a' || it.tone === 'b' || it.tone === 'sel' ? ' gp-col-' + it.tone : '';
    const body = it.title || esc(fmt(it.value));
    const style = ' style="height:' + h + '%"';
    const box = '<span class="gp-tipbox" role="tooltip">' + body + '</span>';
    if (it.k) {
      cols +=
        '<button type="button" class="gp-col gp-tip' + tone + '"' + style + ctl(it.k, it.v, it.k2, it.v2) +
        ' aria-label="' + esc(it.label || fmt(it.value)) + '">' + box + '</button>';
    } else {
      cols += '<span class="gp-col gp-tip' + tone + '" tabindex="0"' + style + '>' + box + '</span>';
    }
  }
  let html = '<div class="gp-chart" style="--h:' + height + 'px"><div class="gp-chart-plot">' + cols;
  if (ref > 0) {
    html +=
      '<div class="gp-chart-ref" style="bottom:' + ((ref / top) * 100).toFixed(1) + '%"><span>' + esc(o.refLabel || fmt(ref)) + '</span></div>';
  }
  html += '</div>';
  const axis = arr(o.axis);
  if (axis.length) html += '<div class="gp-chart-axis">' + axis.map((label) => '<span>' + esc(label) + '</span>').join('') + '</div>';
  return html + '</div>';
}

// A legend: entries {label, color, kind: 'line' | 'dash'}.
export function legend(entries) {
  const items = arr(entries).map((entry) => {
    const e = obj(entry);
    const kind = e.kind === 'line' ? ' gp-swatch-line' : e.kind === 'dash' ? ' gp-swatch-dash' : '';
    return '<span><span class="gp-swatch' + kind + '" style="--sw:' + safeColor(e.color) + '"></span>' + esc(e.label) + '</span>';
  });
  return '<div class="gp-legend">' + items.join('') + '</div>';
}

// Share bars: one row per entry against the largest value.
export function hbars(entries, options, f) {
  const o = obj(options);
  const list = arr(entries);
  const top = Math.max(0, ...list.map((entry) => num(obj(entry).value)));
  const rows = list.map((entry) => {
    const e = obj(entry);
    const value = o.whole ? whole(e.value) : f.fmt(e.value);
    return (
      '<div class="gp-hbar"><span class="gp-hbar-name" title="' + esc(e.name) + '">' + esc(e.name) + '</span>' + bar(pct(e.value, top)) +
      '<span class="gp-hbar-val">' + esc(value) + (isNum(e.share) ? ' <small>' + esc(share(e.share)) + '</small>' : '') + '</span></div>'
    );
  });
  return '<div class="gp-hbars">' + rows.join('') + '</div>';
}

const STACK_COLORS = ['#f2c14e', '#4fd8ff', '#a78bfa', '#5ed3a3', '#ffa24c', '#ff6b7d', '#5cb8ff', '#c9cfe3', '#9fe7ff', '#c58cff', '#d08a5c', '#8a92b2'];
export function stack(entries, options, f) {
  const o = obj(options);
  const list = arr(entries).filter((entry) => num(obj(entry).value) > 0);
  if (list.length === 0) return empty(o.empty || 'Nothing recorded.');
  const total = list.reduce((sum, entry) => sum + num(entry.value), 0);
  let parts = '';
  let rows = '';
  list.forEach((entry, index) => {
    const color = entry.color ? safeColor(entry.color) : STACK_COLORS[index % STACK_COLORS.length];
    const percent = ((num(entry.value) / total) * 100).toFixed(2);
    parts += '<i style="width:' + percent + '%;background:' + color + '"></i>';
    rows +=
      '<div class="gp-stack-row"><span class="gp-swatch" style="background:' + color + '"></span><span>' + esc(entry.name) +
      '</span><span>' + esc(f.fmt(entry.value)) + '</span><span>' + esc(pctText(pct(entry.value, total))) + '</span></div>';
  });
  return '<div class="gp-stack"><div class="gp-stack-bar">' + parts + '</div><div class="gp-stack-legend">' + rows + '</div></div>';
}

// The battle and tournament charts: the bar chart with the scale's full, half and zero labels beside it.
export function yChart(items, options, text) {
  const o = obj(options);
  const list = arr(items);
  if (list.length === 0) return barChart(list, o);
  const top = Math.max(isNum(o.ref) ? o.ref : 0, ...list.map((item) => num(obj(item).value))) || 1;
  const labels = [text(top), text(top / 2), '0'];
  return (
    '<div class="gp-ychart"><div class="gp-yaxis">' + labels.map((label) => '<span>' + esc(label) + '</span>').join('') + '</div>' +
    barChart(list, o) + '</div>'
  );
}

export const BLOCKS = Object.freeze({
  esc,
  pct,
  pctText,
  share,
  plural,
  titleWords,
  ratioText,
  ratioUp,
  avgDiff,
  mostCommon,
  rarityKey,
  rarityColor,
  rarityLetter,
  leagueColor,
  relicFamily,
  familyColor,
  FAMILY_LABELS,
  perkPoolColor,
  safeColor,
  bar,
  levelBar,
  gauge,
  tile,
  tiles,
  seg,
  chips,
  search,
  toggle,
  panel,
  empty,
  missing,
  link,
  maxMark,
  tip,
  pager,
  footer,
  hex,
  crest,
  modBadge,
  dateAxis,
  barChart,
  legend,
  hbars,
  stack,
  yChart,
});

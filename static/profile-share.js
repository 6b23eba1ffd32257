// Profile share images (/profile-share.js): posters of the profile model, one per section, 1080 CSS pixels
// wide, and their capture to PNG through an SVG foreignObject drawn onto a canvas. Publishes
// `GameProfileShare`; keeps no state but the cache of inlined art. Every text from the model passes through the
// view's `esc`; style values come only from the colour tables below. The pages never show the account name,
// the player ID or the device.
(function (global) {
  'use strict';

  const WIDTH = 1080;
  // The address the footer names; the product's name until the project has a site.
  const SHARE_SITE = 'Corvane';

  const C = Object.freeze({
    cyan: '#3fd4ff',
    blue: '#5c9dff',
    green: '#3fe68a',
    red: '#ff5470',
    gold: '#ffc94d',
    orange: '#ff9d42',
    purple: '#b67bff',
    pink: '#ff5fcf',
    grey: '#8c96bd',
  });
  const RARITY = Object.freeze({
    common: '#c9d2ee',
    rare: '#4fc3ff',
    epic: '#c27bff',
    legendary: '#ffa24c',
    mythic: '#ff5a6e',
    ancestral: '#3fe68a',
  });
  const LEAGUE = Object.freeze({
    Copper: '#d9895a',
    Silver: '#cdd6ea',
    Gold: '#ffc94d',
    Platinum: '#5fe3ff',
    Champion: '#b67bff',
    Legends: '#ff5a6e',
    Mythic: '#ff8de0',
  });
  const TYPE_COLOR = Object.freeze({ Cannon: C.red, Armor: C.green, Generator: C.gold, Core: C.cyan });
  const POOL = Object.freeze({ standard: C.blue, ultimate_weapon: C.purple, trade_off: C.orange });
  const PRESET_TONES = Object.freeze([C.green, C.red, C.cyan, C.gold, C.purple]);
  // Share of the frame a module drawing may fill, and its downward shift, as shares of the frame size.
  const MOD_FIT = Object.freeze({
    cannon: Object.freeze([0.56, 0]),
    armor: Object.freeze([0.56, 0]),
    generator: Object.freeze([0.48, 0]),
    core: Object.freeze([0.42, 0.04]),
  });
  const MODULE_TYPES = ['Cannon', 'Armor', 'Generator', 'Core'];
  const CYCLE = [C.gold, C.red, C.green, C.cyan, C.purple, C.orange];

  // ---- values ----
  const isArray = Array.isArray;
  const hasOwnProperty = Object.prototype.hasOwnProperty;
  const own = (table, key) => (typeof key === 'string' && hasOwnProperty.call(table, key) ? table[key] : undefined);
  const arr = (value) => (isArray(value) ? value : []);
  const obj = (value) => (value !== null && typeof value === 'object' && !isArray(value) ? value : {});
  const num = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
  const isNum = (value) => typeof value === 'number' && Number.isFinite(value);
  const isDate = (value) => Object.prototype.toString.call(value) === '[object Date]' && !Number.isNaN(value.getTime());
  const text = (value) => (value === null || value === undefined ? '' : String(value));
  const GROUPED = new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 });
  const whole = (value) => GROUPED.format(Math.round(num(value)) || 0);
  // A colour written into a style attribute: only a value of the tables above.
  const col = (value) => (/^#[0-9a-f]{6}$/i.test(text(value)) ? value : C.cyan);

  function view() {
    const api = global.GameProfileView;
    if (!api || typeof api.esc !== 'function' || typeof api.ensureFormat !== 'function') {
      throw new Error('GameProfileView is not loaded');
    }
    return api;
  }
  const esc = (value) => view().esc(value);
  const strong = (value) => '<strong>' + esc(value) + '</strong>';

  function icons() {
    const api = global.GameIcons;
    return api && typeof api.art === 'function' ? api : null;
  }
  const art = (domain, name, size, cls) => {
    const api = icons();
    return api ? text(api.art(domain, name, size, cls)) : '';
  };
  const drawing = (domain, name, size, color) => {
    const api = icons();
    return api && typeof api.get === 'function' ? text(api.get(domain, name, size, color)) : '';
  };

  function rarityKey(rarity) {
    const match = /[a-z]+/.exec(text(rarity).toLowerCase());
    return match && own(RARITY, match[0]) ? match[0] : 'common';
  }
  const rarityColor = (rarity) => RARITY[rarityKey(rarity)];
  // A league's entry in the colour table, by name in any case, the singular included ("Legend").
  function leagueKey(league) {
    const name = text(league).trim().toLowerCase();
    return Object.keys(LEAGUE).find((key) => name && (key.toLowerCase() === name || key.toLowerCase() === name + 's')) || '';
  }
  const leagueColor = (league, fallback) => (leagueKey(league) ? LEAGUE[leagueKey(league)] : fallback || C.grey);
  const leagueArt = (league, size) => art('league', leagueKey(league).toLowerCase() || league, size);
  const typeKey = (type) => {
    const key = text(type).toLowerCase();
    return own(MOD_FIT, key) ? key : 'cannon';
  };
  const typeName = (type) => MODULE_TYPES[['cannon', 'armor', 'generator', 'core'].indexOf(typeKey(type))];
  const typeColor = (type) => TYPE_COLOR[typeName(type)];
  function initials(name) {
    const words = text(name).replace(/[^\p{L}\p{N}\s]/gu, ' ').trim().split(/\s+/).filter(Boolean);
    if (words.length === 0) return '?';
    if (words.length === 1) return Array.from(words[0]).slice(0, 2).join('').toUpperCase();
    return (Array.from(words[0])[0] + Array.from(words[1])[0]).toUpperCase();
  }

  // ---- building blocks ----
  function pct(a, b) {
    if (!(num(b) > 0)) return 0;
    return Math.min(100, Math.max(0, (num(a) / num(b)) * 100));
  }
  const bar = (percent, color) =>
    '<div class="sx-bar"><i style="width:' + Math.min(100, Math.max(0, num(percent))).toFixed(1) + '%;--c:' + col(color) + '"></i></div>';
  function stars(k, max) {
    const total = Math.max(0, Math.round(num(max)));
    const on = Math.min(total, Math.max(0, Math.round(num(k))));
    return '<span class="sx-stars"><b>' + '★'.repeat(on) + '</b><i>' + '★'.repeat(total - on) + '</i></span>';
  }
  function lv(level, max) {
    if (num(max) > 0 && num(level) >= num(max)) return 'Max';
    return 'Lv. ' + whole(level) + (num(max) > 0 ? ' / ' + whole(max) : '');
  }
  const pill = (label, color, dot) =>
    '<span class="sx-pill" style="--c:' + col(color) + '">' + (dot ? '<i class="sx-dot"></i>' : '') + esc(label) + '</span>';

  // A stat tile: label, value (with an optional " / of" and unit), footer markup made of escaped parts.
  function stat(spec) {
    const t = obj(spec);
    let cls = 'sx-stat';
    if (t.maxed) cls += ' sx-maxed';
    if (t.dim) cls += ' sx-dim';
    let html = '<div class="' + cls + '" style="--c:' + col(t.maxed ? C.gold : t.color) + '">';
    if (t.icon) html += '<div class="sx-stat-icon">' + t.icon + '</div>';
    html += '<div class="sx-stat-label">' + esc(t.label) + '</div><div class="sx-stat-value">' + esc(t.value);
    if (t.of !== undefined && t.of !== null) html += '<small> / ' + esc(t.of) + '</small>';
    if (t.unit) html += ' <small>' + esc(t.unit) + '</small>';
    html += '</div>';
    if (t.foot) html += '<div class="sx-stat-foot">' + t.foot + '</div>';
    return html + '</div>';
  }
  // A row of tiles (markup from `stat`) in equal columns.
  function stats(list, cols) {
    const items = arr(list).filter(Boolean);
    if (items.length === 0) return '';
    const count = num(cols) > 0 ? Math.round(num(cols)) : items.length;
    return '<div class="sx-stats" style="--cols:' + count + '">' + items.join('') + '</div>';
  }
  // A panel: title and colour; `icon` and `right` are markup made by the caller.
  function box(options, body) {
    const o = obj(options);
    let html = '<section class="sx-box" style="--c:' + col(o.color || C.cyan) + '">';
    if (o.title || o.right || o.icon) {
      html +=
        '<header class="sx-box-head">' + (o.icon ? '<span class="sx-box-icon">' + o.icon + '</span>' : '') +
        '<h2>' + esc(o.title) + '</h2>' + (o.right ? '<div class="sx-box-right">' + o.right + '</div>' : '') + '</header>';
    }
    return html + (body || '') + '</section>';
  }
  const grid = (cols, items, cls) =>
    '<div class="sx-grid' + (cls ? ' ' + cls : '') + '" style="--cols:' + Math.max(1, Math.round(num(cols))) + '">' + arr(items).join('') + '</div>';
  function ring(label, done, total, color) {
    const percent = pct(done, total);
    const full = num(total) > 0 && num(done) >= num(total);
    const tone = full ? C.gold : color || C.cyan;
    return (
      '<div class="sx-ring" style="--c:' + col(tone) + '"><div class="sx-ring-label">' + esc(label) + '</div>' +
      '<div class="sx-ring-value">' + esc(whole(done)) + '<small> / ' + esc(whole(total)) + '</small><span>' + Math.round(percent) + '%</span></div>' +
      bar(percent, tone) + '</div>'
    );
  }

  // Module medallion: the type's frame in the module's rarity (the empty frame without one), the module's
  // drawing inside at its type's fit, else its initials.
  function moduleArt(module, type, size, options) {
    const s = num(size) > 0 ? Math.round(num(size)) : 96;
    const o = obj(options);
    const m = module ? obj(module) : null;
    const key = typeKey(type || (m && m.category));
    let frame;
    let color = C.grey;
    if (!m || o.ghost) {
      frame = art('frame', key + '-empty', s, 'sx-mod-frame');
    } else {
      const rarity = rarityKey(m.rarity);
      color = RARITY[rarity];
      const base = key + '-' + rarity;
      frame = (text(m.rarity).indexOf('+') >= 0 ? art('frame', base + '-plus', s, 'sx-mod-frame') : '') || art('frame', base, s, 'sx-mod-frame');
    }
    let inner = '';
    if (m) {
      const [fit, shift] = MOD_FIT[key];
      const name = m.unique || o.ghost ? m.name : typeName(key);
      const picture = drawing('module', name, Math.round(s * fit));
      if (picture) {
        inner = '<span class="sx-mod-art" style="top:' + Math.round(s * shift) + 'px">' + picture + '</span>';
      } else {
        inner =
          '<span class="sx-mod-text" style="font-size:' + Math.max(10, Math.round(s * 0.26)) + 'px">' + esc(initials(m.name || m.initials)) + '</span>';
      }
    }
    return (
      '<span class="sx-mod' + (frame ? '' : ' sx-mod-plain') + (o.ghost ? ' sx-dim' : '') + '" style="--c:' + col(color) + ';width:' + s +
      'px;height:' + s + 'px">' + frame + inner + '</span>'
    );
  }

  function rarityLine(module) {
    const m = obj(module);
    const ancestral = /^ancestral/i.test(text(m.rarityBase || m.rarity));
    const count = Math.min(5, Math.max(0, Math.round(num(m.stars))));
    const label = ancestral && count > 0 ? 'Ancestral' : text(m.rarity) || 'Common';
    return (
      '<span class="sx-rarity" style="--c:' + col(rarityColor(m.rarity)) + '">' + esc(label) +
      (ancestral && count > 0 ? ' <span class="sx-stars"><b>' + '★'.repeat(count) + '</b></span>' : '') + '</span>'
    );
  }

  // Stats with a value (or at maximum) as chips; the rest as one muted line of levels.
  function chipStats(list) {
    const chips = [];
    const rest = [];
    for (const entry of arr(list)) {
      const s = obj(entry);
      const value = text(s.value);
      if (s.atMax || value) {
        chips.push(
          '<div class="sx-chip' + (s.atMax ? ' sx-maxed' : '') + (s.locked ? ' sx-dim' : '') + '"><span>' + esc(s.name) + '</span><b>' +
            esc(s.atMax && !value ? 'Max' : value) + '</b><small>' + esc(s.locked ? 'Locked' : lv(s.level, s.maxLevel)) + '</small></div>'
        );
      } else {
        rest.push(s.locked ? 'Locked' : lv(s.level, s.maxLevel));
      }
    }
    let html = chips.length ? '<div class="sx-chips">' + chips.join('') + '</div>' : '';
    if (rest.length) html += '<div class="sx-muted">' + esc('Levels ' + rest.join(' · ')) + '</div>';
    return html;
  }
  const list = (rows, cls) =>
    '<div class="sx-list' + (cls ? ' ' + cls : '') + '">' + arr(rows).map(([name, value, color]) =>
      '<div><span>' + esc(name) + '</span><b' + (color ? ' style="--c:' + col(color) + '"' : '') + '>' + esc(value) + '</b></div>').join('') + '</div>';

  const BLOCKS = Object.freeze({ pct, bar, stars, lv, pill, stat, stats, box, ring, moduleArt, rarityLine, chipStats, rarityKey, initials, leagueColor });

  // ---- pages ----
  function profileBody(m, f) {
    const o = obj(m.overview);
    const first = [];
    const tier = (label, row, color) => {
      const r = obj(row);
      return stat({ icon: art('ui', 'tier', 44), label, value: 'Tier ' + whole(r.tier), foot: 'best wave ' + strong(whole(r.wave)), color });
    };
    if (o.highestTier) first.push(tier('Highest tier', o.highestTier, C.purple));
    if (o.currentTier) first.push(tier('Current tier', o.currentTier, C.cyan));
    const league = obj(o.league);
    if (league.highest) {
      const best = obj(league.bestRank);
      first.push(
        stat({
          icon: leagueArt(league.highest, 44),
          label: 'League',
          value: league.highest,
          foot: league.bestRank ? 'best rank ' + strong('#' + whole(best.rank)) : '',
          color: leagueColor(league.highest, C.gold),
        })
      );
    }
    const coins = arr(obj(m.wallet).currencies).find((entry) => obj(entry).key === 'coins');
    if (coins) {
      first.push(stat({ icon: art('ui', 'coin', 44), label: 'Coins earned', value: f.fmt(coins.earned), foot: 'balance ' + strong(f.fmt(coins.balance)), color: C.gold }));
    }
    const second = [];
    if (num(o.chartAverage) > 0) second.push(stat({ label: 'Coins / hour', value: f.fmt(o.chartAverage), foot: esc('last 30 runs') }));
    if (isNum(o.playSeconds)) {
      second.push(stat({ label: 'Time played', value: whole(o.playSeconds / 3600) + ' h', foot: esc(obj(m.meta).playingFor), color: C.green }));
    }
    if (m.labs) {
      const labs = obj(m.labs);
      second.push(stat({ label: 'Labs maxed', value: whole(labs.maxed), of: whole(labs.total), foot: esc(whole(labs.researchesComplete) + ' researches'), color: C.purple }));
    }
    const headline = obj(arr(obj(m.lifetime).headline)[1]);
    if (headline.label) second.push(stat({ label: headline.label, value: f.fmt(headline.value), foot: esc('lifetime'), color: C.orange }));
    let html = stats(first) + stats(second);
    const rings = arr(o.rings).map((entry) => ring(obj(entry).label, obj(entry).done, obj(entry).total, C.cyan));
    if (rings.length) html += box({ title: 'Collection', color: C.purple }, '<div class="sx-rings">' + rings.join('') + '</div>');
    return html;
  }

  const openTiers = (m) => arr(obj(m.tiers).rows).filter((row) => obj(row).unlocked && num(obj(row).wave) > 0);
  const coinBonus = (value) => '×' + (num(value) >= 10 ? num(value).toFixed(1) : num(value).toFixed(2));
  function tiersBody(m, f) {
    const rows = openTiers(m);
    const best = Math.max(0, ...rows.map((row) => num(row.wave)));
    const cond = (value) => (num(value) > 0 ? f.fmt(value) : '—');
    const body = rows.map((row) => {
      const c = row.conditions;
      const current = Boolean(row.current);
      return (
        '<tr' + (current ? ' class="sx-cur"' : '') + '><td><span class="sx-tier">' + esc(whole(row.tier)) + '</span></td>' +
        '<td class="sx-wave"><span>' + esc(whole(row.wave)) + '</span>' + bar(pct(row.wave, best), current ? C.gold : C.cyan) + '</td>' +
        '<td style="--c:' + C.red + '">' + esc(cond(obj(c).damage)) + '</td><td style="--c:' + C.green + '">' + esc(cond(obj(c).health)) +
        '</td><td style="--c:' + C.gold + '">' + esc(cond(obj(c).coin)) + '</td><td style="--c:' + C.purple + '">' + esc(cond(obj(c).ultimate)) +
        '</td><td>' + esc(coinBonus(row.coinBonus)) + '</td></tr>'
      );
    });
    const head = ['Tier', 'Best wave', 'Damage', 'Health', 'Coins', 'Ultimate', 'Coin bonus'].map((h) => '<th>' + esc(h) + '</th>').join('');
    return box(
      { color: C.cyan },
      '<table class="sx-table"><thead><tr>' + head + '</tr></thead><tbody>' + body.join('') + '</tbody></table>' +
        '<p class="sx-caption">' + esc('Damage, Health, Coins and Ultimate: best wave with each dissonance boost. Gold row: current tier.') + '</p>'
    );
  }

  function tournamentsBody(m, f) {
    const t = obj(m.tournaments);
    const top = t.highestLeague ? text(t.highestLeague) : '';
    const tiles = [
      stat({ icon: top ? leagueArt(top, 44) : '', label: 'Top league', value: top || '—', color: leagueColor(top, C.grey) }),
      stat({ label: 'Tournaments', value: whole(t.count), foot: esc('in this export') }),
    ];
    if (t.bestWave) tiles.push(stat({ label: 'Best wave', value: whole(obj(t.bestWave).wave), foot: esc(obj(t.bestWave).league), color: C.purple }));
    if (t.bestRank) {
      const rank = num(obj(t.bestRank).rank);
      tiles.push(stat({ label: 'Best rank', value: '#' + whole(rank), foot: esc(obj(t.bestRank).league), color: rank === 1 ? C.gold : C.cyan }));
    }
    const records = arr(t.records).slice(-30).map(obj);
    const highest = Math.max(1, ...records.map((r) => num(r.wave)));
    const columns = records.map(
      (r) =>
        '<div class="sx-col" style="--c:' + col(leagueColor(r.league)) + '"><span class="sx-col-rank">' + esc('#' + whole(r.rank)) + '</span>' +
        '<i style="height:' + Math.max(1, (num(r.wave) / highest) * 100).toFixed(1) + '%"></i></div>'
    );
    const first = records.length ? records[0].date : null;
    const last = records.length ? records[records.length - 1].date : null;
    const dates =
      '<div class="sx-cols-dates"><span>' + esc(isDate(first) ? f.fmtShortDate(first) : '') + '</span><span>' +
      esc(isDate(last) ? f.fmtShortDate(last) : '') + '</span></div>';
    const leagues = [];
    for (const r of records) if (r.league && leagues.indexOf(text(r.league)) < 0) leagues.push(text(r.league));
    let key = leagues.map((name) => '<span><i style="--c:' + col(leagueColor(name)) + '"></i>' + esc(name) + '</span>').join('');
    const wins = Math.round(num(t.firstPlaces));
    if (wins !== 0) key += '<span class="sx-wins"><strong>' + esc(whole(wins)) + '</strong>' + esc(' first-place finish' + (wins === 1 ? '' : 'es')) + '</span>';
    return (
      stats(tiles) +
      box(
        { title: 'Waves and rank, last ' + records.length + ' tournaments', color: C.purple },
        '<div class="sx-cols">' + columns.join('') + '</div>' + dates + '<div class="sx-legend">' + key + '</div>'
      )
    );
  }

  const knownCards = (m) => arr(obj(m.cards).cards).map(obj).filter((card) => card.known !== false && !/^Card #/.test(text(card.name)));
  function cardsBody(m) {
    const c = obj(m.cards);
    const tiles = [
      stat({ label: 'Unlocked', value: whole(c.unlocked), of: whole(c.total), maxed: num(c.total) > 0 && num(c.unlocked) >= num(c.total) }),
      stat({ label: 'Max stars', value: whole(c.atMax), maxed: num(c.total) > 0 && num(c.atMax) >= num(c.total), color: C.gold }),
      stat({ label: 'Masteries', value: whole(c.masteriesUnlocked), foot: strong(whole(c.masteriesMaxed)) + esc(' maxed'), color: C.purple }),
      stat({ label: 'Card slots', value: whole(c.slotsUnlocked), color: C.green }),
    ];
    const presets = arr(c.presets).slice(0, 2).map(obj);
    const tone = (i) => PRESET_TONES[i % PRESET_TONES.length];
    const right = presets.map((preset, i) => pill(preset.name, tone(i), true)).join('');
    const cells = knownCards(m).map((card) => {
      const locked = !card.unlocked;
      const frame = art('ui', locked ? 'card-locked' : 'card-' + rarityKey(card.rarity), 104, 'sx-card-frame');
      const dots = presets
        .map((preset, i) => (arr(card.inPresets).indexOf(preset.index) >= 0 ? '<i class="sx-dot" style="--c:' + tone(i) + '"></i>' : ''))
        .join('');
      let mastery = '';
      if (card.masteryUnlocked) {
        mastery =
          num(card.masteryMax) > 0 && num(card.masteryLevel) >= num(card.masteryMax)
            ? '<div class="sx-card-mastery sx-gold">Mastery max</div>'
            : '<div class="sx-card-mastery">' + esc('Mastery ' + whole(card.masteryLevel) + '/' + whole(card.masteryMax)) + '</div>';
      }
      return (
        '<div class="sx-card' + (locked ? ' sx-dim' : '') + (card.atMax ? ' sx-card-max' : '') + '" style="--c:' + col(rarityColor(card.rarity)) + '">' +
        '<div class="sx-card-name">' + esc(card.name) + '</div>' +
        '<div class="sx-card-art' + (frame ? '' : ' sx-card-plain') + '">' + frame + '<span class="sx-card-icon">' + drawing('card', card.name, 52, col(rarityColor(card.rarity))) + '</span></div>' +
        '<div class="sx-card-dots">' + dots + '</div>' + (locked ? '<div class="sx-muted">Locked</div>' : stars(card.stars, card.maxStars)) + mastery + '</div>'
      );
    });
    return stats(tiles) + box({ title: 'Cards', color: C.cyan, right }, '<div class="sx-cards">' + cells.join('') + '</div>');
  }

  const filledPresets = (m) => arr(obj(m.modules).presets).some((preset) => num(obj(preset).filled) > 0);
  function loadoutBody(m, f) {
    const mods = obj(m.modules);
    const presets = arr(mods.presets).map(obj);
    const preset = presets.find((p) => p.index === mods.currentPreset) || presets[0] || {};
    const slots = arr(preset.slots).map(obj);
    const slotCells = slots.map((slot) => {
      const module = slot.module ? obj(slot.module) : null;
      return (
        '<div class="sx-slot" style="--c:' + col(typeColor(slot.type)) + '">' + moduleArt(module, slot.type, 150) +
        '<div class="sx-slot-level">' + esc(module ? 'Lv. ' + whole(module.level) : 'Empty') + '</div><div class="sx-muted">' + esc(slot.type) + '</div></div>'
      );
    });
    const equipped = slots.filter((slot) => slot.module).map((slot) => {
      const module = obj(slot.module);
      const subs = arr(module.subs).map(obj).map((sub) => [sub.label, sub.value, rarityColor(sub.rarity)]);
      return box(
        { title: module.name, color: rarityColor(module.rarity), right: esc(lv(module.level, module.maxLevel)) },
        '<div class="sx-mod-line">' + rarityLine(module) + esc(' · ' + text(slot.type || module.category)) + '</div>' +
          (module.effect ? '<p class="sx-effect"><em>' + esc(module.effect) + '</em></p>' : '') + (subs.length ? list(subs) : '')
      );
    });
    let html = pill(preset.name, C.green) + grid(4, slotCells, 'sx-slots') + (equipped.length ? grid(2, equipped) : '');
    const assists = arr(mods.assists).map(obj).filter((assist) => assist.unlocked);
    if (assists.length) {
      const cells = assists.map((assist) => {
        const module = assist.module ? obj(assist.module) : null;
        return (
          '<div class="sx-assist" style="--c:' + col(typeColor(assist.type)) + '">' + moduleArt(module, assist.type, 72) + '<div>' +
          '<div class="sx-muted">' + esc(text(assist.type) + ' assist') + '</div><div class="sx-assist-name">' + esc(module ? module.name : 'Empty') + '</div>' +
          (module ? rarityLine(module) : '') + '<div class="sx-muted">Slot ' + esc('Lv. ' + whole(assist.level)) + '</div></div></div>'
        );
      });
      html += box({ title: 'Assist modules', color: C.purple }, grid(2, cells));
    }
    const shardTiles = arr(mods.slots).map(obj).map((slot) =>
      stat({ label: text(slot.type) + ' shards', value: f.fmt(num(slot.shardsSpent) + num(slot.assistShards)), foot: esc('main slot Lv. ' + whole(slot.level)), color: typeColor(slot.type) })
    );
    if (shardTiles.length) html += box({ title: 'Shards invested', color: C.cyan }, stats(shardTiles));
    return html;
  }

  function modulesBody(m, f) {
    const mods = obj(m.modules);
    const all = num(mods.uniqueTotal) > 0 && num(mods.collected) >= num(mods.uniqueTotal);
    let html = stats([
      stat({ label: 'Collected', value: whole(mods.collected), of: whole(mods.uniqueTotal), maxed: all }),
      stat({ label: 'Ancestral', value: whole(mods.ancestral), color: RARITY.ancestral }),
      stat({ label: 'Ancestral 5★', value: whole(mods.ancestralFive), color: RARITY.ancestral }),
      stat({ label: 'Shards invested', value: f.fmt(mods.shardsInvested), color: C.purple }),
    ]);
    const collection = arr(mods.collection).map(obj);
    for (const type of MODULE_TYPES) {
      const entries = collection.filter((entry) => text(entry.type).toLowerCase() === type.toLowerCase());
      if (entries.length === 0) continue;
      const cells = entries.map((entry) => {
        const owned = entry.owned && entry.best;
        const medal = owned ? moduleArt(entry.best, type, 108) : moduleArt({ name: entry.name, category: type }, type, 108, { ghost: true });
        return (
          '<div class="sx-modcell' + (owned ? '' : ' sx-unowned') + '">' + medal + '<div class="sx-modcell-name">' + esc(entry.name) + '</div>' +
          (owned ? rarityLine(entry.best) : '<div class="sx-muted">Not owned</div>') + '</div>'
        );
      });
      html += box({ title: type, color: TYPE_COLOR[type], icon: art('frame', 'type-' + type.toLowerCase(), 34) }, grid(7, cells, 'sx-modrow'));
    }
    return html;
  }

  function uwsBody(m, f) {
    const u = obj(m.ultimateWeapons);
    const tiles = [
      stat({ label: 'Unlocked', value: whole(u.unlocked), of: whole(u.total), maxed: num(u.total) > 0 && num(u.unlocked) >= num(u.total) }),
      stat({ label: 'UW+ unlocked', value: whole(u.plusUnlocked), color: C.gold }),
      stat({ label: 'Stats maxed', value: whole(u.statsMaxed), of: whole(u.statsTotal), color: C.green }),
      stat({ label: 'Stones spent', value: f.fmt(isNum(u.stonesSpent) && u.stonesSpent > 0 ? u.stonesSpent : u.stonesSpentEstimate), color: C.purple }),
    ];
    const rows = arr(u.weapons).map(obj).map((weapon) => {
      const prefix = text(weapon.name) + ' - ';
      const shown = arr(weapon.stats).map(obj).filter((s) => !s.isPlus || weapon.plusUnlocked).map((s) => ({
        name: text(s.name).indexOf(prefix) === 0 ? text(s.name).slice(prefix.length) : s.name,
        value: s.atMax ? 'Max' : text(s.now) || '—',
        level: s.level,
        maxLevel: s.maxLevel,
        atMax: s.atMax,
        locked: !weapon.unlocked || s.locked,
      }));
      return (
        '<div class="sx-uw' + (weapon.unlocked ? '' : ' sx-dim') + '"><div class="sx-uw-head"><span class="sx-uw-icon">' + drawing('uw', weapon.name, 54) + '</span>' +
        '<div><div class="sx-uw-name">' + esc(weapon.name) + '</div><div class="sx-muted">' +
        esc(weapon.unlocked ? whole(weapon.spent) + ' stones' : 'Locked') + '</div></div>' + (weapon.plusUnlocked ? pill('UW+', C.gold) : '') +
        '</div>' + chipStats(shown) + '</div>'
      );
    });
    return stats(tiles) + box({ color: C.cyan }, '<div class="sx-uws">' + rows.join('') + '</div>');
  }

  function relicsBody(m, f) {
    const r = obj(m.relics);
    const total = num(r.catalogTotal) > 0 ? r.catalogTotal : r.total;
    let html =
      '<div class="sx-hero"><div class="sx-hero-count">' + esc(whole(r.owned)) + '<small>' + esc(' / ' + whole(total) + ' relics') + '</small></div>' +
      bar(pct(r.owned, total), C.gold) + '</div>';
    const bonuses = arr(r.bonuses).map(obj).map((b) => [b.name, b.label]);
    if (bonuses.length) html += box({ title: 'Relic bonuses', color: C.cyan }, list(bonuses, 'sx-list-3'));
    if (m.themes) {
      const t = obj(m.themes);
      const rings = arr(t.categories).map(obj).map((cat) => ring(cat.name, cat.owned, cat.total, C.purple));
      html += box(
        { title: 'Themes', color: C.purple, right: '<span class="sx-big-gold">' + esc(f.fmtMult(t.multiplier)) + '</span>' + esc(' coins') },
        '<div class="sx-rings">' + rings.join('') + '</div>'
      );
    }
    return html;
  }

  const CATEGORY_COLORS = { attack: C.red, defense: C.green, utility: C.cyan };
  function workshopBody(m, f) {
    const w = obj(m.workshop);
    const presets = arr(w.presets).map(obj);
    const live = obj(w.live || presets.find((p) => p.index === w.currentPreset) || presets[0]);
    const coin = art('ui', 'coin', 40);
    const tiles = [
      stat({ label: 'Stats maxed', value: whole(w.maxed), of: whole(w.statTotal), maxed: num(w.statTotal) > 0 && num(w.maxed) >= num(w.statTotal) }),
      stat({ label: 'Levels to go', value: whole(w.levelsLeft), color: C.purple }),
      stat({ icon: coin, label: 'Workshop coins', value: f.fmt(w.coinsSpent), color: C.gold }),
      stat({ icon: coin, label: 'Enhancement coins', value: f.fmt(w.enhancementCoinsSpent), color: C.orange }),
    ];
    const entry = (s) => [text(s.name).replace(/^Enhancement \S+ - /, ''), s.atMax ? 'Max' : whole(s.level), s.atMax ? C.gold : ''];
    const panels = arr(live.categories).map(obj).map((cat) => {
      let body = list(arr(cat.stats).map(obj).map(entry));
      const enh = arr(cat.enhancements).map(obj);
      if (enh.length) body += '<h3 class="sx-sub">Enhancements</h3>' + list(enh.map(entry));
      return box({ title: cat.name, color: own(CATEGORY_COLORS, text(cat.key)) || C.cyan, right: esc(whole(cat.maxed) + ' / ' + whole(cat.total) + ' max') }, body);
    });
    return (live.name ? pill(live.name, C.green) : '') + stats(tiles) + grid(3, panels);
  }

  function labTime(seconds) {
    const days = num(seconds) / 86400;
    return days >= 365 ? [(days / 365).toFixed(1), 'years'] : [whole(days), 'days'];
  }
  function labsBody(m, f) {
    const l = obj(m.labs);
    const [time, unit] = labTime(l.totalLabTime);
    let html = stats([
      stat({ icon: art('ui', 'lab', 44), label: 'Research done', value: whole(l.researchesComplete), foot: esc('levels'), color: C.purple }),
      stat({ label: 'Labs maxed', value: whole(l.maxed), of: whole(l.total), maxed: num(l.total) > 0 && num(l.maxed) >= num(l.total) }),
      stat({ icon: art('ui', 'coin', 44), label: 'Coins spent', value: f.fmt(l.coinsSpent), color: C.gold }),
      stat({ label: 'Total lab time', value: time, unit, color: C.green }),
    ]);
    const running = arr(l.running).map(obj);
    if (running.length) {
      const rows = running.map(
        (lab) =>
          '<div class="sx-lab"><b>+1</b><span>' + esc(lab.name) + '</span><span>' + esc('Lv. ' + whole(lab.to)) + '</span><span class="sx-muted">' +
          esc(f.fmtDuration(lab.remainingSeconds)) + '</span></div>'
      );
      html += box({ title: 'Researching now', color: C.purple }, '<div class="sx-labs">' + rows.join('') + '</div>');
    }
    const cats = arr(l.categories).map(obj).filter((cat) => num(cat.total) > 0);
    if (cats.length) {
      const rings = cats.map((cat) => {
        const percent = pct(cat.levels, cat.maxLevels);
        const tone = percent >= 100 ? C.gold : C.cyan;
        return (
          '<div class="sx-ring" style="--c:' + tone + '"><div class="sx-ring-label">' + esc(cat.name) + '</div><div class="sx-ring-value">' +
          Math.round(percent) + '%</div>' + bar(percent, tone) + '<div class="sx-muted">' + esc(whole(cat.maxed) + ' / ' + whole(cat.total) + ' maxed') +
          '</div></div>'
        );
      });
      html += box({ title: 'Categories', color: C.cyan }, '<div class="sx-rings sx-rings-4">' + rings.join('') + '</div>');
    }
    return html;
  }

  const unlockedChips = (m) => arr(obj(m.guardian).chips).map(obj).filter((chip) => chip.unlocked);
  function guardianBody(m, f) {
    const g = obj(m.guardian);
    const tiles = [
      stat({ label: 'Chips', value: whole(g.chipsUnlocked), of: whole(g.chipsTotal) }),
      stat({ label: 'Stats maxed', value: whole(g.statsMaxed), of: whole(g.statsTotal), color: C.green }),
      stat({ label: 'Bits spent', value: f.fmt(g.bitsSpent), color: C.purple }),
    ];
    if (g.skin) tiles.push(stat({ label: 'Skin', value: g.skin, foot: esc(whole(g.skinsOwned) + ' owned'), color: C.pink }));
    const panels = unlockedChips(m).map((chip) => {
      const equipped = isNum(chip.equippedSlot) && chip.equippedSlot >= 0;
      const icon = art('guardian', chip.type, 40) || art('guardian', chip.name, 40) || '<span class="sx-initials">' + esc(initials(chip.name)) + '</span>';
      return box({ title: chip.name, icon, color: equipped ? C.gold : C.cyan, right: equipped ? pill('Equipped', C.gold) : '' }, chipStats(chip.stats));
    });
    return stats(tiles) + grid(2, panels);
  }

  function botsBody(m, f) {
    const b = obj(m.bots);
    const sync = obj(b.synchronicity);
    const tiles = [
      stat({ label: 'Bots', value: whole(b.unlocked), of: whole(b.total) }),
      stat({ label: 'Active', value: whole(b.active), color: C.green }),
      stat({ icon: art('ui', 'medal', 44), label: 'Medals spent', value: f.fmt(b.medalsSpent), color: C.gold }),
    ];
    if (sync.unlocked) tiles.push(stat({ label: 'Synchronicity', value: 'Lv. ' + whole(sync.level), color: C.purple }));
    const panels = arr(b.bots).map(obj).filter((bot) => bot.unlocked).map((bot) => {
      const plus = obj(bot.plus);
      const list = arr(bot.stats).concat(plus.unlocked ? arr(plus.stats) : []);
      return box(
        { title: bot.name, icon: art('bot', bot.name, 40), color: bot.active ? C.cyan : C.grey, right: bot.active ? pill('Active', C.green) : '' },
        chipStats(list)
      );
    });
    return stats(tiles) + grid(2, panels);
  }

  function perkLine(perk, rank) {
    const p = obj(perk);
    return (
      '<div class="sx-perk" style="--c:' + col(own(POOL, text(p.pool)) || C.grey) + '">' + (rank ? '<b>' + esc(whole(rank)) + '</b>' : '') +
      art('perk', p.index, 34) + '<span>' + esc(p.name) + '</span></div>'
    );
  }
  const hasPerks = (m) => arr(obj(m.perks).ranking).length > 0 || arr(obj(m.perks).banned).length > 0;
  function perksBody(m) {
    const p = obj(m.perks);
    const ranking = arr(p.ranking).map(obj);
    const banned = arr(p.banned).map(obj);
    const auto = !p.autoPickUnlocked ? ['Locked', C.grey] : p.autoPick ? ['On', C.green] : ['Off', C.red];
    let html = stats([
      stat({ label: 'Auto pick', value: auto[0], color: auto[1] }),
      stat({ label: 'Ranked places', value: whole(p.rankingSlots), of: whole(ranking.length) }),
      stat({ label: 'Bans', value: whole(banned.length), of: whole(p.banSlots), color: C.red }),
      stat({ label: 'Choices per perk', value: whole(p.optionsPerOffer), color: C.purple }),
    ]);
    const counted = ranking.filter((perk) => perk.counted !== false);
    const rows = Math.max(1, Math.ceil(counted.length / 2));
    const key = arr(p.pools).map(obj).map((pool) => '<span><i style="--c:' + col(own(POOL, text(pool.key)) || C.grey) + '"></i>' + esc(pool.name) + '</span>').join('');
    html += box(
      { title: 'Auto-pick ranking', color: C.cyan, right: '<div class="sx-legend">' + key + '</div>' },
      '<div class="sx-ranking" style="--rows:' + rows + '">' + counted.map((perk, i) => perkLine(perk, perk.rank || i + 1)).join('') + '</div>'
    );
    const pick = (label, perk) => '<div class="sx-pick"><div class="sx-muted">' + esc(label) + '</div>' + (perk ? perkLine(perk) : '<div>Not set</div>') + '</div>';
    const firsts = box({ title: 'First picks', color: C.gold }, pick('First perk', p.first) + pick('First trade-off', p.firstTradeOff));
    const bans = box(
      { title: 'Banned', color: C.red, right: esc(whole(banned.length) + ' / ' + whole(p.banSlots)) },
      banned.length ? banned.map((perk) => perkLine(perk)).join('') : '<div class="sx-muted">Nothing banned.</div>'
    );
    return html + grid(2, [firsts, bans]);
  }

  function yearHead(year, partial) {
    if (!isNum(year)) return '<th>—</th>';
    return (
      '<th class="sx-year"><b>' + esc(String(year).slice(-2)) + '</b><small>' + esc(String(year) + (partial ? ' so far' : '')) + '</small></th>'
    );
  }
  function yearBody(m, f) {
    const y = obj(obj(m.year).latest);
    const counters = arr(y.counters).map(obj).filter((c) => num(c.value) > 0 || num(c.prev) > 0).slice(0, 22);
    const rows = counters.map((c) => {
      const up = !isNum(c.prev) || num(c.value) >= c.prev;
      return (
        '<tr><td>' + esc(c.label) + '</td><td>' + esc(isNum(c.prev) ? f.fmt(c.prev) : '—') + '</td><td style="--c:' + (up ? C.green : C.pink) + '">' +
        esc(f.fmt(c.value)) + '</td></tr>'
      );
    });
    const nemesis = obj(y.nemesis);
    if (nemesis.name) {
      const name = text(nemesis.name);
      rows.push('<tr class="sx-nemesis"><td>Nemesis</td><td></td><td style="--c:' + C.red + '">' + esc(name.charAt(0).toUpperCase() + name.slice(1)) + '</td></tr>');
    }
    return box(
      { color: C.cyan },
      '<table class="sx-table sx-year-table"><thead><tr><th>Stat</th>' + yearHead(y.prevYear, false) + yearHead(y.year, y.partial) + '</tr></thead><tbody>' +
        rows.join('') + '</tbody></table>'
    );
  }

  function lifetimeBody(m, f) {
    const l = obj(m.lifetime);
    const tiles = arr(l.headline).map(obj).map((entry, i) => stat({ label: entry.label, value: f.fmt(entry.value), color: CYCLE[i % CYCLE.length] }));
    const panels = [];
    for (const group of arr(l.groups).map(obj)) {
      const rows = arr(group.rows).map(obj).filter((row) => num(row.value) > 0).slice(0, 12);
      if (rows.length === 0) continue;
      panels.push(box({ title: group.name, color: CYCLE[panels.length % CYCLE.length] }, list(rows.map((row) => [row.label, f.fmt(row.value)]))));
    }
    return stats(tiles, Math.min(tiles.length, 4) || 1) + (panels.length ? '<div class="sx-masonry">' + panels.join('') + '</div>' : '');
  }

  const PAGE_TABLE = [
    ['profile', 'Tower Profile', (m) => Boolean(m.overview), profileBody],
    ['tiers', 'Highest Wave per Tier', (m) => openTiers(m).length > 0, tiersBody],
    ['tournaments', 'Tournament History', (m) => num(obj(m.tournaments).count) !== 0, tournamentsBody],
    ['cards', 'Card Collection', (m) => num(obj(m.cards).unlocked) !== 0, cardsBody],
    ['loadout', 'Module Loadout', filledPresets, loadoutBody],
    ['modules', 'Module Collection', (m) => num(obj(m.modules).collected) !== 0, modulesBody],
    ['uws', 'Ultimate Weapons', (m) => num(obj(m.ultimateWeapons).unlocked) !== 0, uwsBody],
    ['relics', 'Relics & Themes', (m) => num(obj(m.relics).owned) !== 0, relicsBody],
    ['workshop', 'Workshop', (m) => Boolean(m.workshop), workshopBody],
    ['labs', 'Labs', (m) => Boolean(m.labs) && (m.labs.started === true || num(m.labs.started) > 0), labsBody],
    ['guardian', 'Guardian', (m) => Boolean(obj(m.guardian).unlocked) && unlockedChips(m).length > 0, guardianBody],
    ['bots', 'Bots', (m) => num(obj(m.bots).unlocked) !== 0, botsBody],
    ['perks', 'Perks', hasPerks, perksBody],
    ['year', 'Year in Review', (m) => Boolean(obj(m.year).latest), yearBody],
    ['lifetime', 'Lifetime Stats', (m) => Boolean(m.lifetime), lifetimeBody],
  ];
  const PAGES = Object.freeze(PAGE_TABLE.map(([key, title]) => Object.freeze({ key, title })));
  // Pages whose figures include maximum levels, costs or durations of the reference data (Corvane's own, not the
  // game's) say so above the footer.
  const ESTIMATE_PAGES = new Set(['profile', 'cards', 'loadout', 'uws', 'workshop', 'labs', 'guardian', 'bots']);
  const ESTIMATE_NOTE = 'Maximum levels, costs and durations are Corvane’s estimates, not the game’s figures.';

  const LOGO =
    '<svg class="sx-logo" width="18" height="18" viewBox="0 0 24 24" fill="none" stroke-width="1.8" stroke-linejoin="round" stroke-linecap="round" aria-hidden="true">' +
    '<path stroke="#4fd8ff" d="M12 2 20.5 6.8 20.5 17.2 12 22 3.5 17.2 3.5 6.8Z"/>' +
    '<path stroke="#c58cff" d="M9 16.5 9 10 12 7.8 15 10 15 16.5M9 12.5 15 12.5"/></svg>';

  function identity(m, f) {
    const meta = obj(m.meta);
    const parts = [];
    if (isDate(meta.gameStarted)) parts.push(esc('Playing since ') + strong(f.fmtMonthYear(meta.gameStarted)));
    if (isDate(meta.exportedAt)) parts.push(esc('Current as of ') + strong(f.fmtDate(meta.exportedAt)));
    return parts.join('<span class="sx-sep" aria-hidden="true">|</span>');
  }

  function frame(key, title, body, m, f) {
    return (
      '<div class="sx" style="width:' + WIDTH + 'px"><style>' + SHARE_CSS + '</style>' + art('ui', 'circuit', 960, 'sx-bg') +
      '<section class="sx-frame"><h1 class="sx-title">' + esc(title) + '</h1><p class="sx-id">' + identity(m, f) + '</p>' +
      '<div class="sx-body" data-page="' + esc(key) + '">' + body + '</div>' +
      '<footer class="sx-foot">' + (ESTIMATE_PAGES.has(key) ? '<p class="sx-foot-note">' + esc(ESTIMATE_NOTE) + '</p>' : '') +
      '<span class="sx-foot-pill">' + LOGO + '<span>' + esc('Created with ') + strong(SHARE_SITE) + '</span></span></footer>' +
      '</section></div>'
    );
  }

  function pages(model, env) {
    const f = view().ensureFormat(env);
    const m = obj(model);
    const onError = typeof obj(env).onError === 'function' ? env.onError : () => {};
    const out = [];
    for (const [key, title, shown, build] of PAGE_TABLE) {
      let body;
      try {
        if (!shown(m)) continue;
        body = build(m, f);
      } catch (error) {
        onError(error);
        continue;
      }
      const file = String(out.length + 1).padStart(2, '0') + '-' + key + '.png';
      out.push({ key, title, file, html: frame(key, title, body, m, f) });
    }
    return out;
  }

  // ---- capture ----
  function documentCss(doc) {
    const texts = [];
    for (const sheet of Array.from((doc && doc.styleSheets) || [])) {
      try {
        for (const rule of Array.from(sheet.cssRules || [])) texts.push(rule.cssText);
      } catch (error) {
        // A sheet whose rules cannot be read (another origin) adds nothing.
      }
    }
    return texts.join('\n');
  }

  // Only paths the art table produced are fetched, so no address from save data is ever requested.
  function artBase() {
    const base = typeof global.GameArtBase === 'string' && global.GameArtBase ? global.GameArtBase : '/game-art/';
    return base;
  }
  function isArtPath(src) {
    const base = artBase();
    return /^\/[^/\\]/.test(base) && src.indexOf(base) === 0 && !/\\|\.\.|^\/\//.test(src) && !/[?#]/.test(src.slice(base.length));
  }
  const inlined = new Map();
  function fetchDataUrl(src) {
    return Promise.resolve()
      .then(() => global.fetch(src, { credentials: 'same-origin' }))
      .then((response) => {
        const type = response && response.headers ? text(response.headers.get('content-type')) : '';
        if (!response || !response.ok || !/^image\//i.test(type)) return null;
        return response.blob();
      })
      .then(
        (blob) =>
          blob
            ? new Promise((resolve) => {
                const reader = new global.FileReader();
                reader.onload = () => resolve(typeof reader.result === 'string' ? reader.result : null);
                reader.onerror = () => resolve(null);
                reader.readAsDataURL(blob);
              })
            : null
      )
      .catch(() => null);
  }
  function inlineImages(node) {
    const images = Array.from(node.querySelectorAll('img'));
    return Promise.all(
      images.map((img) => {
        const src = text(img.getAttribute('src'));
        if (/^data:/i.test(src)) return null;
        if (!isArtPath(src)) {
          img.remove();
          return null;
        }
        if (!inlined.has(src)) inlined.set(src, fetchDataUrl(src));
        return inlined.get(src).then((url) => {
          if (url && /^data:image\//i.test(url)) img.setAttribute('src', url);
          else img.remove();
        });
      })
    );
  }

  const XHTML = 'http://www.w3.org/1999/xhtml';
  const SVG = 'http://www.w3.org/2000/svg';
  function svgText(node, css, width, height) {
    const doc = node.ownerDocument;
    const svg = doc.createElementNS(SVG, 'svg');
    svg.setAttribute('width', String(width));
    svg.setAttribute('height', String(height));
    svg.setAttribute('viewBox', '0 0 ' + width + ' ' + height);
    const foreign = doc.createElementNS(SVG, 'foreignObject');
    foreign.setAttribute('x', '0');
    foreign.setAttribute('y', '0');
    foreign.setAttribute('width', '100%');
    foreign.setAttribute('height', '100%');
    const wrap = doc.createElementNS(XHTML, 'div');
    wrap.setAttribute('class', 'gp-share-doc');
    const style = doc.createElementNS(XHTML, 'style');
    style.textContent = text(css).replace(/<\/style/gi, '<\\/style');
    wrap.appendChild(style);
    wrap.appendChild(node.cloneNode(true));
    foreign.appendChild(wrap);
    svg.appendChild(foreign);
    return new global.XMLSerializer().serializeToString(svg);
  }

  function drawOnce(url, width, height, scale, doc) {
    const img = new global.Image();
    const loaded = new Promise((resolve, reject) => {
      img.onload = () => resolve();
      img.onerror = () => reject(new Error('The page image couldn’t be drawn.'));
    });
    img.src = url;
    return loaded
      .then(() => (typeof img.decode === 'function' ? img.decode() : undefined))
      .then(() => {
        const canvas = doc.createElement('canvas');
        canvas.width = Math.round(width * scale);
        canvas.height = Math.round(height * scale);
        const context = canvas.getContext('2d');
        context.scale(scale, scale);
        context.drawImage(img, 0, 0);
        return canvas.toDataURL('image/png');
      });
  }

  function capture(node, opts) {
    const o = obj(opts);
    const scale = num(o.scale) > 0 ? num(o.scale) : 2;
    return Promise.resolve()
      .then(() => {
        if (!node || !node.ownerDocument) throw new Error('Nothing to capture.');
        const css = typeof o.css === 'string' ? o.css : documentCss(node.ownerDocument);
        for (const selected of Array.from(node.querySelectorAll('.selected'))) selected.classList.remove('selected');
        return inlineImages(node).then(() => css);
      })
      .then((css) => {
        const width = Math.ceil(node.scrollWidth);
        const height = Math.ceil(node.scrollHeight);
        const url = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svgText(node, css, width, height));
        const doc = node.ownerDocument;
        // The second drawing is kept: some web views paint stale tiles of the previous page into the first.
        return drawOnce(url, width, height, scale, doc).then(() => drawOnce(url, width, height, scale, doc));
      });
  }

  // ---- the share style sheet: every rule under .sx, carried inside each page ----
  const SHARE_CSS = [
    '.sx{position:relative;box-sizing:border-box;padding:28px;background:#060b1f;color:#e9eeff;font:500 20px/1.35 "Inter","Segoe UI","Noto Sans",system-ui,sans-serif;-webkit-font-smoothing:antialiased;overflow:hidden}',
    '.sx *,.sx *::before,.sx *::after{box-sizing:border-box}',
    '.sx::before{content:"";position:absolute;inset:0;z-index:1;pointer-events:none;background:radial-gradient(ellipse at 50% 0,rgba(40,90,200,.35),rgba(40,90,200,0) 60%),linear-gradient(180deg,rgba(6,11,31,.25),rgba(6,11,31,.75))}',
    '.sx .sx-bg{position:absolute;inset:0;z-index:0;width:100%;height:100%;object-fit:cover;opacity:.55}',
    '.sx .sx-frame{position:relative;z-index:2;border:2px solid #3fd4ff;outline:4px solid rgba(63,212,255,.22);outline-offset:3px;border-radius:22px;padding:30px 30px 22px;background:rgba(8,16,44,.72);box-shadow:0 0 40px rgba(63,212,255,.18)}',
    '.sx .sx-title{margin:0;font-size:64px;font-weight:900;line-height:1.05;text-align:center;color:#fff;text-shadow:0 0 18px rgba(63,212,255,.75),0 0 4px rgba(63,212,255,.9)}',
    '.sx .sx-id{margin:12px 0 26px;font-size:21px;color:#aeb9e0;text-align:center;min-height:1px}',
    '.sx .sx-id strong{color:#fff;font-weight:800}',
    '.sx .sx-sep{margin:0 12px;color:#5d6894}',
    '.sx .sx-body{display:flex;flex-direction:column;gap:20px}',
    '.sx .sx-box{border:2px solid var(--c);border-radius:16px;padding:18px 20px;background:rgba(10,20,52,.82)}',
    '.sx .sx-box-head{display:flex;align-items:center;gap:12px;margin-bottom:14px}',
    '.sx .sx-box-head h2{margin:0;flex:1;font-size:28px;font-weight:900;color:var(--c);text-shadow:0 0 12px var(--c)}',
    '.sx .sx-box-right{display:flex;gap:8px;align-items:center;font-size:18px;color:#c6cff0}',
    '.sx .sx-box-icon{display:inline-flex;width:40px;height:40px;align-items:center;justify-content:center}',
    '.sx .sx-stats{display:grid;grid-template-columns:repeat(var(--cols),minmax(0,1fr));gap:14px}',
    '.sx .sx-stat{border:2px solid var(--c,#3fd4ff);border-radius:14px;padding:14px 10px;text-align:center;background:rgba(10,20,52,.82)}',
    '.sx .sx-stat.sx-maxed{background:linear-gradient(180deg,rgba(255,201,77,.22),rgba(10,20,52,.82))}',
    '.sx .sx-stat-icon{height:44px;display:flex;justify-content:center;margin-bottom:4px}',
    '.sx .sx-stat-label{font-size:17px;text-transform:uppercase;letter-spacing:.04em;color:#aeb9e0}',
    '.sx .sx-stat-value{font-size:40px;font-weight:900;color:#fff;line-height:1.15;overflow-wrap:anywhere}',
    '.sx .sx-stat-value small{font-size:22px;color:#aeb9e0;font-weight:700}',
    '.sx .sx-maxed .sx-stat-value{color:#ffc94d}',
    '.sx .sx-stat-foot{font-size:17px;color:#9aa6d4}',
    '.sx .sx-stat-foot strong{color:#fff}',
    '.sx .sx-dim{opacity:.45}',
    '.sx .sx-pill{display:inline-flex;align-items:center;gap:8px;align-self:flex-start;border:2px solid var(--c);border-radius:999px;padding:4px 14px;font-size:19px;font-weight:800;color:var(--c)}',
    '.sx .sx-dot{display:inline-block;width:10px;height:10px;border-radius:50%;background:var(--c)}',
    '.sx .sx-bar{height:10px;border-radius:5px;background:rgba(255,255,255,.1);overflow:hidden}',
    '.sx .sx-bar i{display:block;height:100%;border-radius:5px;background:var(--c)}',
    '.sx .sx-stars b{color:#ffc94d;font-weight:400}',
    '.sx .sx-stars i{color:rgba(255,255,255,.2);font-style:normal}',
    '.sx .sx-muted{color:#9aa6d4;font-size:17px}',
    '.sx .sx-gold{color:#ffc94d}',
    '.sx .sx-grid{display:grid;grid-template-columns:repeat(var(--cols),minmax(0,1fr));gap:16px}',
    '.sx .sx-rings{display:grid;grid-template-columns:repeat(3,minmax(0,1fr));gap:16px 20px}',
    '.sx .sx-rings-4{grid-template-columns:repeat(4,minmax(0,1fr))}',
    '.sx .sx-ring-label{font-size:18px;color:#aeb9e0}',
    '.sx .sx-ring-value{display:flex;align-items:baseline;gap:6px;font-size:30px;font-weight:900;color:var(--c);margin-bottom:6px}',
    '.sx .sx-ring-value small{font-size:18px;color:#aeb9e0}',
    '.sx .sx-ring-value span{margin-left:auto;font-size:18px;color:#c6cff0}',
    '.sx .sx-table{width:100%;border-collapse:collapse;font-size:21px}',
    '.sx .sx-table th{font-size:16px;text-transform:uppercase;color:#aeb9e0;text-align:right;padding:6px 8px;font-weight:700}',
    '.sx .sx-table td{text-align:right;padding:6px 8px;border-top:1px solid rgba(255,255,255,.08);color:var(--c,#e9eeff)}',
    '.sx .sx-table th:first-child,.sx .sx-table td:first-child{text-align:left}',
    '.sx .sx-table tr.sx-cur td{background:rgba(255,201,77,.14)}',
    '.sx .sx-wave{min-width:200px}',
    '.sx .sx-wave .sx-bar{margin-top:4px}',
    '.sx .sx-tier{display:inline-block;min-width:44px;text-align:center;border:2px solid #3fd4ff;border-radius:8px;padding:0 6px;font-weight:900}',
    '.sx .sx-cur .sx-tier{border-color:#ffc94d;color:#ffc94d}',
    '.sx .sx-caption{margin:12px 0 0;font-size:16px;color:#9aa6d4}',
    '.sx .sx-year b{display:block;font-size:34px;color:#fff}',
    '.sx .sx-year small{font-size:14px;text-transform:none}',
    '.sx .sx-cols{display:flex;align-items:flex-end;gap:6px;height:300px;padding-top:18px}',
    '.sx .sx-col{flex:1;height:100%;display:flex;flex-direction:column;justify-content:flex-end;align-items:center}',
    '.sx .sx-col i{display:block;width:100%;border-radius:4px 4px 0 0;background:var(--c)}',
    '.sx .sx-col-rank{font-size:12px;color:#c6cff0;margin-bottom:2px}',
    '.sx .sx-cols-dates{display:flex;justify-content:space-between;font-size:16px;color:#9aa6d4;margin-top:6px}',
    '.sx .sx-legend{display:flex;flex-wrap:wrap;gap:8px 18px;font-size:17px;color:#c6cff0;margin-top:10px}',
    '.sx .sx-legend i{display:inline-block;width:12px;height:12px;border-radius:3px;background:var(--c);margin-right:6px}',
    '.sx .sx-wins strong{color:#ffc94d;margin-right:4px}',
    '.sx .sx-cards{display:grid;grid-template-columns:repeat(6,minmax(0,1fr));gap:12px}',
    '.sx .sx-card{text-align:center;border:2px solid rgba(255,255,255,.08);border-radius:12px;padding:8px 4px}',
    '.sx .sx-card-max{border-color:#ffc94d}',
    '.sx .sx-card-name{font-size:15px;font-weight:700;min-height:40px;overflow-wrap:anywhere}',
    '.sx .sx-card-art{position:relative;width:104px;height:104px;margin:0 auto;display:flex;align-items:center;justify-content:center}',
    '.sx .sx-card-plain{border:2px solid var(--c);border-radius:14px;background:rgba(255,255,255,.04)}',
    '.sx .sx-card-frame{position:absolute;inset:0;width:100%;height:100%}',
    '.sx .sx-card-icon{position:relative;display:flex;color:var(--c)}',
    '.sx .sx-card-icon img,.sx .sx-card-icon svg{width:56px;height:56px}',
    '.sx .sx-card-dots{display:flex;justify-content:center;gap:4px;min-height:14px;margin:4px 0}',
    '.sx .sx-card .sx-stars{font-size:14px}',
    '.sx .sx-card-mastery{font-size:13px;color:#c6cff0}',
    '.sx .sx-mod{position:relative;display:inline-flex;align-items:center;justify-content:center;flex:none}',
    '.sx .sx-mod-plain{border:3px solid var(--c);border-radius:24%;background:rgba(255,255,255,.05);box-shadow:0 0 14px var(--c)}',
    '.sx .sx-mod-frame{position:absolute;inset:0;width:100%;height:100%}',
    '.sx .sx-mod-art{position:relative;display:flex}',
    '.sx .sx-mod-text{position:relative;font-weight:900;color:var(--c)}',
    '.sx .sx-slot{text-align:center;border:2px solid var(--c);border-radius:14px;padding:12px 6px}',
    '.sx .sx-slot-level{font-size:24px;font-weight:900;color:var(--c)}',
    '.sx .sx-rarity{color:var(--c);font-weight:800}',
    '.sx .sx-mod-line{font-size:18px;color:#c6cff0}',
    '.sx .sx-effect{margin:6px 0;font-size:17px;color:#c6cff0}',
    '.sx .sx-list{display:flex;flex-direction:column;gap:4px;font-size:18px}',
    '.sx .sx-list>div{display:flex;justify-content:space-between;gap:10px}',
    '.sx .sx-list b{color:var(--c,#fff)}',
    '.sx .sx-list-3{display:grid;grid-template-columns:repeat(3,minmax(0,1fr));gap:4px 24px}',
    '.sx .sx-sub{margin:12px 0 6px;font-size:18px;color:#aeb9e0;text-transform:uppercase}',
    '.sx .sx-assist{display:flex;gap:12px;align-items:center}',
    '.sx .sx-assist-name{font-weight:800}',
    '.sx .sx-modrow{gap:10px}',
    '.sx .sx-modcell{text-align:center}',
    '.sx .sx-modcell-name{font-size:14px;font-weight:700;overflow-wrap:anywhere}',
    '.sx .sx-modcell .sx-rarity,.sx .sx-modcell .sx-muted{font-size:13px}',
    '.sx .sx-uws{display:flex;flex-direction:column;gap:14px}',
    '.sx .sx-uw-head{display:flex;align-items:center;gap:14px;margin-bottom:8px}',
    '.sx .sx-uw-head>div{flex:1}',
    '.sx .sx-uw-name{font-size:24px;font-weight:900}',
    '.sx .sx-chips{display:flex;flex-wrap:wrap;gap:8px}',
    '.sx .sx-chip{display:flex;flex-direction:column;border:1px solid rgba(255,255,255,.14);border-radius:10px;padding:6px 10px;font-size:15px;min-width:140px}',
    '.sx .sx-chip b{font-size:20px;color:#fff}',
    '.sx .sx-chip.sx-maxed b{color:#ffc94d}',
    '.sx .sx-chip small{color:#9aa6d4}',
    '.sx .sx-hero{text-align:center}',
    '.sx .sx-hero-count{font-size:96px;font-weight:900;color:#ffc94d;line-height:1}',
    '.sx .sx-hero-count small{font-size:30px;color:#aeb9e0}',
    '.sx .sx-hero .sx-bar{margin:12px auto 0;max-width:640px}',
    '.sx .sx-big-gold{font-size:30px;font-weight:900;color:#ffc94d;margin-right:6px}',
    '.sx .sx-labs{display:flex;flex-direction:column;gap:6px}',
    '.sx .sx-lab{display:grid;grid-template-columns:44px 1fr auto auto;gap:12px;align-items:center}',
    '.sx .sx-lab b{color:#3fe68a}',
    '.sx .sx-initials{font-weight:900;color:var(--c)}',
    '.sx .sx-ranking{display:grid;grid-auto-flow:column;grid-template-rows:repeat(var(--rows),auto);grid-template-columns:1fr 1fr;gap:6px 24px}',
    '.sx .sx-perk{display:flex;align-items:center;gap:10px;color:var(--c);font-weight:700}',
    '.sx .sx-perk b{min-width:30px;color:#fff}',
    '.sx .sx-pick{margin-bottom:10px}',
    '.sx .sx-masonry{column-count:2;column-gap:16px}',
    '.sx .sx-masonry>.sx-box{break-inside:avoid;margin-bottom:16px}',
    '.sx .sx-foot{display:flex;flex-direction:column;align-items:center;gap:12px;margin-top:26px}',
    '.sx .sx-foot-note{margin:0;font-size:16px;color:#8c96bd;text-align:center}',
    '.sx .sx-foot-pill{display:inline-flex;align-items:center;gap:10px;border:1px solid rgba(63,212,255,.5);border-radius:999px;padding:6px 18px;font-size:18px;color:#c6cff0}',
    '.sx .sx-foot-pill strong{color:#fff}',
  ].join('\n');

  const GameProfileShare = Object.freeze({ pages, capture, documentCss, PAGES, WIDTH });
  global.GameProfileShare = GameProfileShare;
  // Under node the colour tables and blocks are listed too, so their rules are checked on small inputs.
  if (typeof module === 'object' && module && module.exports) {
    module.exports = { GameProfileShare, blocks: BLOCKS, C, RARITY, LEAGUE, TYPE_COLOR, POOL, PRESET_TONES, MOD_FIT, SHARE_SITE, SHARE_CSS };
  }
})(typeof globalThis !== 'undefined' ? globalThis : this);

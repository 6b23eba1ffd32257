// The Collections tab: cards, modules, ultimate weapons, relics and themes. Selections ("cardSel",
// "{slot}:{stat}", module names, bonus names) are compared as text with what the model holds; a key that
// names nothing falls back to the default choice.

import { arr, obj, num, isNum, clamp, esc, pct, whole, plural, rarityKey, rarityColor, rarityLetter, relicFamily, FAMILY_LABELS, familyColor, presetInitial, ctl, same, toneClass, bar, levelBar, gauge, tile, tiles, seg, chips, search, toggle, panel, empty, missing, maxMark, tip, pager, kitInfo, footer, hex, modBadge, legend } from './blocks.js';
import { strokeIcon, cardIcon, weaponIcon } from './collection-icons.js';

const COLL_VIEWS = ['cards', 'modules', 'uws', 'relics'];
const given = (value) => value !== null && value !== undefined && value !== '';
const textOf = (value) => (value === null || value === undefined ? '' : String(value));
const lower = (value) => textOf(value).toLowerCase();
const countText = (done, total) => whole(done) + '/' + whole(total);
const MOD_RARITY_ORDER = ['Common', 'Rare', 'Epic', 'Legendary', 'Mythic', 'Ancestral'];
const CARD_GROUP_ORDER = ['Common', 'Rare', 'Epic', 'Legendary', 'Mythic'];
const MODULE_TYPE_LIST = ['Cannon', 'Armor', 'Generator', 'Core'];

function collectionsTabs(model, view) {
  const cards = model.cards ? obj(model.cards) : null;
  const modules = model.modules ? obj(model.modules) : null;
  const uws = model.ultimateWeapons ? obj(model.ultimateWeapons) : null;
  const relics = model.relics ? obj(model.relics) : null;
  const entries = [
    ['cards', 'Cards', cards && countText(cards.unlocked, cards.total)],
    ['modules', 'Modules', modules && countText(modules.collected, modules.uniqueTotal)],
    ['uws', 'Ultimate Weapons', uws && countText(uws.unlocked, uws.total)],
    ['relics', 'Relics & Themes', relics && countText(relics.owned, relics.total)],
  ];
  const buttons = entries.map(([key, label, count]) => {
    const on = key === view;
    return (
      '<button type="button" class="gp-subtab' + (on ? ' on' : '') + '" aria-pressed="' + (on ? 'true' : 'false') + '"' + ctl('collView', key) + '>' +
      esc(label) + (count ? ' <span class="gp-chip-count">' + esc(count) + '</span>' : '') + '</button>'
    );
  });
  return '<div class="gp-chips gp-subtabs" role="group" aria-label="Collections views">' + buttons.join('') + '</div>';
}

// ---- Card texts ----------------------------------------------------------------------------------------

const cardIsMultiplier = (card) => lower(card.valueType).startsWith('multi');
// The number of a card value: the value itself, or its text without the sign its value type adds.
function cardNumber(card) {
  if (isNum(card.value)) return String(card.value);
  const text = textOf(card.value).trim();
  const type = lower(card.valueType);
  if (cardIsMultiplier(card)) return text.replace(/^×\s*/, '');
  if (type === 'percent') return text.replace(/\s*%$/, '');
  if (type === 'duration') return text.replace(/\s*s$/, '');
  return text;
}
function cardValueText(card) {
  const c = obj(card);
  if (!given(c.value)) return '';
  const n = cardNumber(c);
  const type = lower(c.valueType);
  if (cardIsMultiplier(c)) return '×' + n;
  if (type === 'percent') return n + '%';
  if (type === 'duration') return n + 's';
  return n;
}
// The description with each standalone "x" replaced by the value, as text: the caller escapes the result.
export function cardText(card) {
  const c = obj(card);
  const description = textOf(c.description);
  if (!given(c.value)) return description;
  const value = (cardIsMultiplier(c) ? '×' : '') + cardNumber(c).replace(/^\+/, '');
  return description.replace(/(^|[ +(])x(?=[% .,)]|$)/g, (match, before) => before + value);
}

const cardHasMastery = (card) => card.unlocked === true && (card.masteryUnlocked === true || num(card.masteryLevel) > 0);
const cardMasteryMaxed = (card) => cardHasMastery(card) && num(card.masteryMax) > 0 && num(card.masteryLevel) >= num(card.masteryMax);
function cardStarRow(filled, all, label) {
  return (
    '<span class="gp-stars" role="img" aria-label="' + esc(label) + '">' + '★'.repeat(filled) +
    (all > filled ? '<span class="off">' + '★'.repeat(all - filled) + '</span>' : '') + '</span>'
  );
}
function cardMasteryStars(card) {
  const m = num(card.masteryMax) > 0 ? Math.round(num(card.masteryMax)) : 9;
  const n = Math.round(clamp(card.masteryLevel, 0, m));
  return cardStarRow(n, m, 'Mastery level ' + n + ' of ' + m);
}
function cardStars(card) {
  const n = Math.max(0, Math.round(num(card.stars)));
  const m = Math.max(n, Math.round(num(card.maxStars)));
  return m === 0 ? '' : cardStarRow(n, m, n + ' of ' + m + ' stars');
}

// Preset tones: by name first ("farm", then "tour"), else by position.
function cardPresetTone(preset, position) {
  const name = lower(obj(preset).name);
  if (name.includes('farm')) return 'farm';
  if (name.includes('tour')) return 'tour';
  return ['neon', 'gold', 'violet'][position % 3];
}

// ---- Cards ---------------------------------------------------------------------------------------------

function cardMatches(card, filter, usedPresets) {
  switch (filter) {
    case 'free':
      return card.unlocked === true && arr(card.inPresets).length === 0;
    case 'mastery':
      return cardHasMastery(card);
    case 'mastered':
      return cardMasteryMaxed(card);
    case 'locked':
      return card.unlocked !== true;
    default: {
      const preset = usedPresets.find((p) => 'p' + p.index === filter);
      return preset ? arr(card.inPresets).some((index) => same(index, preset.index)) : true;
    }
  }
}
function cardFoot(card) {
  if (card.unlocked !== true) return 'Locked';
  if (cardMasteryMaxed(card)) return 'Mastery maxed';
  if (cardHasMastery(card)) return 'Mastery ' + whole(card.masteryLevel) + ' / ' + whole(card.masteryMax);
  if (card.atMax) return num(card.spare) > 0 ? '+' + whole(card.spare) + ' spare' : 'Max stars';
  return whole(card.copies) + ' / ' + whole(card.nextCopies) + ' to next ★';
}
const CARD_LOCK_ICON = strokeIcon('<rect x="6" y="11" width="12" height="9" rx="1.5"/><path d="M8.5 11V8a3.5 3.5 0 0 1 7 0v3"/>', 14, 'var(--muted)');

function cardButton(card, on, presets) {
  const mastery = cardHasMastery(card);
  let cls = 'gp-ccard';
  if (card.unlocked !== true) cls += ' locked';
  if (mastery) cls += ' mastery';
  if (cardMasteryMaxed(card)) cls += ' mastered';
  if (on) cls += ' sel';
  if (card.known === false) cls += ' unknown';
  const badges = presets
    .map((preset, position) => ({ preset, position }))
    .filter(({ preset }) => arr(card.inPresets).some((index) => same(index, preset.index)))
    .map(({ preset, position }) => {
      const tone = cardPresetTone(preset, position);
      return '<span class="gp-cbadge ' + tone + '" title="' + esc(preset.name) + '">' + esc(presetInitial(preset.name)) + '</span>';
    })
    .join('');
  return (
    '<button type="button" class="' + cls + '" style="--rc:' + rarityColor(card.rarity) + '" aria-pressed="' + (on ? 'true' : 'false') + '"' +
    ctl('cardSel', card.index) + '>' +
    '<span class="gp-ccard-top">' + badges + (card.unlocked !== true ? '<span class="gp-ccard-lock" aria-label="Locked">' + CARD_LOCK_ICON + '</span>' : '') + '</span>' +
    '<span class="gp-ccard-art">' + cardIcon(card.name, 44, mastery ? 'var(--up)' : rarityColor(card.rarity)) + '</span>' +
    '<span class="gp-ccard-name">' + esc(card.name) + '</span>' +
    (mastery ? cardMasteryStars(card) : cardStars(card)) +
    '<span class="gp-ccard-foot">' + esc(cardFoot(card)) + '</span></button>'
  );
}

function cardGroupRank(rarity) {
  const index = CARD_GROUP_ORDER.indexOf(textOf(rarity));
  return index < 0 ? -1 : index;
}

function cardDetail(card, usedPresets) {
  const c = obj(card);
  const kit = kitInfo();
  const mastery = cardHasMastery(c);
  let head =
    '<div class="gp-cdetail-head">' + cardIcon(c.name, 50, mastery ? 'var(--up)' : rarityColor(c.rarity)) + '<div><h3 class="gp-panel-title">' + esc(c.name) + '</h3>' +
    '<span class="gp-pill" style="--rc:' + rarityColor(c.rarity) + '"><span class="gp-rarity" style="--rc:' + rarityColor(c.rarity) + '">' + esc(c.rarity || 'Unknown') + '</span></span>';
  if (c.known === false) head += ' <span class="gp-badge">not in reference data</span>';
  head += '</div></div>';
  const description = cardText(c);
  let level;
  if (c.unlocked !== true) {
    level = '<span class="gp-tone-err">LOCKED</span>';
  } else {
    const of = whole(c.stars) + ' / ' + whole(c.maxStars);
    level = cardStars(c) + ' <span>' + esc(of) + '</span> ' + (c.atMax ? maxMark() : esc(cardValueText(c)));
  }
  const rows = [];
  rows.push(c.atMax ? ['Spare copies', esc(whole(c.spare))] : ['Copies to next ★', esc(whole(c.copies) + ' / ' + whole(c.nextCopies))]);
  let masteryCell;
  if (!c.masteryName) masteryCell = '—';
  else if (mastery) masteryCell = cardMasteryStars(c) + ' ' + esc(cardMasteryMaxed(c) ? 'Maxed' : 'Lv ' + whole(c.masteryLevel) + ' / ' + whole(c.masteryMax));
  else masteryCell = 'Not unlocked';
  rows.push(['Mastery' + (c.masteryName ? ' <small>' + esc(c.masteryName) + '</small>' : ''), masteryCell, true]);
  const inPresets = usedPresets.length
    ? usedPresets.map((p) => '<div>' + esc((arr(c.inPresets).some((index) => same(index, p.index)) ? '✓ ' : '– ') + p.name) + '</div>').join('')
    : 'None';
  rows.push(['In presets', inPresets]);
  const body =
    head +
    (description ? '<p class="gp-cdetail-text">' + esc(description) + '</p>' : '') +
    '<div class="gp-cdetail-level"><span class="gp-tile-label">Level</span> ' + level + '</div>' +
    '<dl class="gp-dl">' + rows.map(([label, value, rawLabel]) => '<dt>' + (rawLabel ? label : esc(label)) + '</dt><dd>' + value + '</dd>').join('') + '</dl>' +
    '<p class="gp-panel-note">' + esc('Effect text and values come from ' + kit.name + ' for the card’s current star level.') + '</p>';
  return panel({ variant: 'neon', cls: 'gp-cdetail' }, body);
}

const CARD_BATTLE_MARK = '⚑';
function cardPresetSlots(cards, state) {
  const presets = arr(cards.presets).map(obj);
  if (presets.length === 0) return panel({ title: 'Preset slots' }, empty('No card presets in this export.'));
  const filledOf = (p) => arr(p.slots).filter((slot) => slot !== null && slot !== undefined).length;
  const shown =
    (given(state.cardPreset) && presets.find((p) => same(p.index, state.cardPreset))) || presets.find((p) => p.current) || presets[0];
  const control = seg(
    'cardPreset',
    presets.map((p) => ({ value: p.index, label: p.name, dot: Boolean(p.current), disabled: filledOf(p) === 0 })),
    shown.index,
    'Card presets'
  );
  const byIndex = new Map(arr(cards.cards).map((card) => [textOf(obj(card).index), obj(card)]));
  const starts = arr(shown.battleStart).map(textOf);
  const unlockedSlots = Math.round(num(cards.slotsUnlocked));
  let note = whole(filledOf(shown)) + ' / ' + whole(unlockedSlots) + ' slots used · select a card to inspect it';
  if (starts.length) note += ' · ' + CARD_BATTLE_MARK + ' ' + whole(starts.length) + ' start in battle';
  const positions = Math.max(arr(shown.slots).length, unlockedSlots);
  const entries = [];
  for (let position = 0; position < positions; position += 1) {
    const slot = arr(shown.slots)[position];
    if (position >= unlockedSlots) {
      entries.push('<div class="gp-cslot gp-cslot-off">Locked slot</div>');
    } else if (slot === null || slot === undefined) {
      entries.push('<div class="gp-cslot gp-cslot-off">Empty</div>');
    } else if (!byIndex.has(textOf(slot))) {
      entries.push('<div class="gp-cslot">' + esc('Card #' + slot) + '</div>');
    } else {
      const card = byIndex.get(textOf(slot));
      const start = starts.indexOf(textOf(slot)) >= 0;
      entries.push(
        '<button type="button" class="gp-cslot" style="--rc:' + rarityColor(card.rarity) + '"' + ctl('cardSel', card.index) + '>' +
        cardIcon(card.name, 18, rarityColor(card.rarity)) + '<span>' + esc(card.name) + '</span>' +
        (start ? ' <span class="gp-cslot-start" title="' + esc(card.name + ' · equipped when a battle starts') + '">' + CARD_BATTLE_MARK + '</span>' : '') + '</button>'
      );
    }
  }
  return panel({ title: 'Preset slots', right: control, cls: 'gp-panel-wrap' }, '<p class="gp-panel-note">' + esc(note) + '</p><div class="gp-cslots">' + entries.join('') + '</div>');
}

export function renderCards(model, state) {
  if (!model.cards) return missing('Cards');
  const cards = obj(model.cards);
  const list = arr(cards.cards).map(obj);
  const presets = arr(cards.presets).map(obj);
  const usedPresets = presets.filter((p) => arr(p.slots).some((slot) => slot !== null && slot !== undefined));
  const unlocked = num(cards.unlocked);
  const atMaxAll = unlocked > 0 && num(cards.atMax) >= unlocked;
  const masteries = num(cards.masteriesMaxed);
  const pulled = cards.pulledThisYear;
  const tileList = [
    { label: 'Unlocked', value: whole(unlocked), of: whole(cards.total), bar: pct(unlocked, cards.total) },
    { label: 'At max stars', value: whole(cards.atMax), sub: atMaxAll ? 'every unlocked card' : whole(unlocked - num(cards.atMax)) + ' to go', tone: atMaxAll ? 'max' : '' },
    { label: 'Masteries', value: whole(masteries), unit: 'maxed', sub: whole(cards.masteriesUnlocked) + ' unlocked', tone: masteries > 0 ? 'up' : '' },
    { label: 'Card slots', value: whole(cards.slotsUnlocked), sub: 'per preset' },
    { label: 'Spare copies', value: whole(cards.spare), sub: 'across all cards' },
    { label: 'Cards pulled', value: isNum(pulled) ? whole(pulled) : '—', sub: 'this year · ' + whole(cards.boughtTotal) + ' lifetime' },
  ];

  const chipList = [{ value: 'all', label: 'All', count: list.length }];
  for (const p of usedPresets) {
    chipList.push({ value: 'p' + p.index, label: p.name, count: list.filter((card) => arr(card.inPresets).some((index) => same(index, p.index))).length });
  }
  const extra = [
    ['free', 'Not in a preset'],
    ['mastery', 'With mastery'],
    ['mastered', 'Mastery maxed'],
    ['locked', 'Locked'],
  ];
  for (const [value, label] of extra) chipList.push({ value, label, count: list.filter((card) => cardMatches(card, value, usedPresets)).length });
  const chipsShown = chipList.filter((chip, i) => i === 0 || chip.count > 0);
  const filter = chipsShown.some((chip) => same(chip.value, state.cardFilter)) ? textOf(state.cardFilter) : 'all';
  const query = textOf(state.cardQ).trim().toLowerCase();
  const shown = list.filter((card) => {
    if (!cardMatches(card, filter, usedPresets)) return false;
    if (!query) return true;
    return [card.name, card.rarity, card.description, card.masteryName].some((field) => lower(field).includes(query));
  });
  const selected =
    (given(state.cardSel) && list.find((card) => same(card.index, state.cardSel))) || shown[0] || list[0] || null;
  const toolbar =
    '<div class="gp-toolbar">' + search('cardQ', state.cardQ, 'Search cards') + chips('cardFilter', chipsShown, filter, 'Card filter') +
    toggle('cardGroup', Boolean(state.cardGroup), 'Group by rarity') + '</div>';
  const button = (card) => cardButton(card, selected === card, presets);
  let grid;
  if (shown.length === 0) {
    grid = empty(query ? 'No cards match “' + textOf(state.cardQ).trim() + '”.' : 'No cards match this filter.');
  } else if (state.cardGroup) {
    const ranks = [...new Set(shown.map((card) => cardGroupRank(card.rarity)))].sort((a, b) => a - b);
    grid = ranks
      .map((rank) => {
        const group = shown.filter((card) => cardGroupRank(card.rarity) === rank);
        const name = rank < 0 ? 'Other' : CARD_GROUP_ORDER[rank];
        return (
          '<div class="gp-cgroup"><div class="gp-section-head"><h4 class="gp-h4">' + esc(name) + '</h4><span class="gp-hint">' + esc(plural(group.length, 'card')) +
          '</span></div><div class="gp-ccards">' + group.map(button).join('') + '</div></div>'
        );
      })
      .join('');
  } else {
    grid = '<div class="gp-ccards">' + shown.map(button).join('') + '</div>';
  }
  return (
    tiles(tileList, 6) +
    toolbar +
    '<div class="gp-grid-2-1"><div class="gp-cgrid">' + grid + '</div><div class="gp-stack-col">' +
    (selected ? cardDetail(selected, usedPresets) : '') + cardPresetSlots(cards, state) + '</div></div>' +
    footer('Card names, rarities and max stars:')
  );
}

// ---- Modules -------------------------------------------------------------------------------------------

function moduleRarityText(module) {
  const m = obj(module);
  const stars = Math.round(num(m.stars));
  return stars > 0 ? textOf(m.rarityBase || 'Ancestral') + '★'.repeat(stars) : textOf(m.rarity);
}
const moduleRank = (module) => MOD_RARITY_ORDER.indexOf(textOf(obj(module).rarityBase || rarityKey(obj(module).rarity).replace(/^./, (c) => c.toUpperCase())));
const modRarityMarkup = (module) => '<span class="gp-rarity" style="--rc:' + rarityColor(obj(module).rarity) + '">' + esc(moduleRarityText(module)) + '</span>';
function modSubstats(module, small) {
  const subs = arr(obj(module).subs).map(obj);
  if (subs.length === 0) return '';
  const cls = small ? 'gp-subs gp-subs-small' : 'gp-subs';
  return (
    '<ul class="' + cls + '">' +
    subs
      .map(
        (sub) =>
          '<li><span class="gp-letter" style="--rc:' + rarityColor(sub.rarity) + '">' + esc(rarityLetter(sub.rarity)) + '</span><span>' + esc(sub.label) +
          '</span><b style="color:' + rarityColor(sub.rarity) + '">' + esc(sub.value) + '</b></li>'
      )
      .join('') + '</ul>'
  );
}
const modShapeClass = (type) => {
  const key = lower(type);
  return MODULE_TYPE_LIST.some((t) => t.toLowerCase() === key) ? ' gp-shape-' + key : ' gp-shape-cannon';
};
// The module badge with its shape class beside its own.
function modShapedBadge(module, options) {
  const cls = modShapeClass(obj(module).category || obj(options).type).trim();
  return modBadge(module, options).replace('class="gp-mod', 'class="' + cls + ' gp-mod');
}

function moduleCard(slot) {
  const s = obj(slot);
  if (!s.module) {
    return (
      '<div class="gp-mcard gp-mcard-empty">' + modShapedBadge({ category: s.type }, { size: 56, dim: true, text: '—' }) + '<div><div class="gp-eyebrow">' + esc(s.type) +
      '</div><div class="gp-mod-name">Empty slot</div>' + (s.missing ? '<p class="gp-tone-warn">This preset points at a module that isn’t in the inventory.</p>' : '') + '</div></div>'
    );
  }
  const m = obj(s.module);
  return (
    '<div class="gp-mcard" style="--rc:' + rarityColor(m.rarity) + '">' + modShapedBadge(m, { size: 56 }) + '<div class="gp-mcard-body"><div class="gp-eyebrow">' + esc(s.type) + '</div>' +
    '<div class="gp-mod-name">' + esc(m.name) + '</div>' + modRarityMarkup(m) +
    '<div class="gp-mod-meta">' + esc('Lv ' + whole(m.level) + ' / ' + whole(m.maxLevel)) + '</div>' + levelBar(m.level, m.maxLevel) +
    (m.effect ? '<p class="gp-mod-effect">' + esc(m.effect) + '</p>' : '') + modSubstats(m) + '</div></div>'
  );
}

function moduleAssists(modules, shown) {
  const assists = arr(modules.assists).map(obj);
  if (!(modules.assistsAvailable === true || assists.some((a) => a.unlocked === true))) return '';
  const presetAssists = arr(obj(shown).assistSlots).map(obj);
  const cards = assists.map((assist) => {
    if (assist.unlocked !== true) {
      return '<div class="gp-assist gp-assist-off"><div class="gp-mod-name">' + esc(assist.type + ' assist') + '</div><div class="gp-mod-meta">Slot not unlocked</div></div>';
    }
    const fromPreset = presetAssists.find((slot) => lower(slot.type) === lower(assist.type) && slot.module);
    const module = fromPreset ? fromPreset.module : assist.module;
    const eff = obj(assist.efficiency);
    const figure = (label, value, title) =>
      '<div class="gp-fig"' + (title ? ' title="' + esc(title) + '"' : '') + '><span>' + esc(label) + '</span><b>' + esc(value) + '</b></div>';
    let html =
      '<div class="gp-assist"><div class="gp-mod-name">' + esc(assist.type + ' assist') + '</div><div class="gp-figs">' + figure('Slot', 'Lv ' + whole(assist.level)) +
      figure('Main eff.', 'Lv ' + whole(eff.main), 'Unique effect efficiency Lv ' + whole(eff.unique)) + figure('Substat eff.', 'Lv ' + whole(eff.substat)) + '</div>';
    if (!module) {
      html += '<div class="gp-mod-meta">No module assigned</div>';
    } else {
      const m = obj(module);
      html += '<div class="gp-mod-row">' + modShapedBadge(m, { size: 38 }) + '<div><div class="gp-mod-name">' + esc(m.name) + '</div>' + modRarityMarkup(m) + modSubstats(m, true) + '</div></div>';
    }
    return html + '</div>';
  });
  return '<h4 class="gp-h4">Assist modules</h4><div class="gp-assists">' + cards.join('') + '</div>';
}

function moduleShards(modules) {
  const slots = arr(modules.slots).map(obj);
  if (slots.length === 0) return '';
  const rows = slots.map((slot) => {
    const main = num(slot.shardsSpent);
    const assist = num(slot.assistShards);
    const line = assist > 0 ? whole(main) + ' + ' + whole(assist) + ' assist' : 'main slot · Lv ' + whole(slot.level);
    return '<div class="gp-fig"><span>' + esc(slot.type) + '</span><b>' + esc(whole(main + assist)) + '</b><small>' + esc(line) + '</small></div>';
  });
  return '<h4 class="gp-h4">Shards invested</h4><div class="gp-figs gp-figs-4">' + rows.join('') + '</div>';
}

function moduleLoadout(modules, state) {
  const presets = arr(modules.presets).map(obj);
  if (presets.length === 0) return panel({ variant: 'neon', title: 'Loadout' }, empty('No module loadout in this export.'));
  const shown = (given(state.modPreset) && presets.find((p) => same(p.index, state.modPreset))) || presets.find((p) => p.current) || presets[0];
  const control = seg(
    'modPreset',
    presets.map((p) => ({ value: p.index, label: p.name, dot: Boolean(p.current), disabled: num(p.filled) === 0, title: num(p.filled) === 0 ? 'Empty preset' : '' })),
    shown.index,
    'Module presets'
  );
  const sub = shown.current ? shown.name + ' is equipped in the game right now. Switch presets to compare.' : shown.name + ' · not equipped right now.';
  const body = '<div class="gp-mcards">' + arr(shown.slots).map(moduleCard).join('') + '</div>' + moduleAssists(modules, shown) + moduleShards(modules);
  return panel({ variant: 'neon', title: 'Loadout', sub, right: control }, body);
}

function moduleUsedIn(modules, name) {
  const uses = [];
  for (const preset of arr(modules.presets).map(obj)) {
    const holds = (slots) => arr(slots).some((slot) => obj(slot).module && same(obj(obj(slot).module).name, name));
    if (holds(preset.slots)) uses.push(preset.name + ' main');
    if (holds(preset.assistSlots)) uses.push(preset.name + ' assist');
  }
  return uses.length ? uses.join(', ') : 'No preset';
}

function moduleCollection(modules, state) {
  const collection = arr(modules.collection).map(obj);
  const types = arr(modules.types).length ? arr(modules.types) : MODULE_TYPE_LIST;
  const legendRow =
    '<div class="gp-legend">' +
    MOD_RARITY_ORDER.map((r) => '<span><span class="gp-letter" style="--rc:' + rarityColor(r) + '">' + esc(rarityLetter(r)) + '</span>' + esc(r) + '</span>').join('') + '</div>';
  const selected =
    (given(state.modSel) && collection.find((entry) => same(entry.name, state.modSel))) || collection.find((entry) => entry.owned) || collection[0] || null;
  const groups = types.map((type) => {
    const entries = collection.filter((entry) => lower(entry.type) === lower(type));
    const buttons = entries.map((entry) => {
      const best = entry.best ? obj(entry.best) : null;
      const glow = best && lower(best.rarityBase) === 'ancestral' && num(best.stars) >= 4;
      // The collection's badges carry the module's initials; its drawing is kept for the loadout and the detail.
      const badge = entry.owned
        ? modShapedBadge({ rarity: best.rarity, initials: entry.initials, category: entry.type }, { size: 46 })
        : modShapedBadge({ category: entry.type }, { size: 46, dim: true, text: '?' });
      const on = selected === entry;
      const cls = 'gp-mcoll' + (entry.owned ? '' : ' gp-mcoll-off') + (glow ? ' gp-mcoll-glow' : '') + (on ? ' sel' : '');
      return (
        '<button type="button" class="' + cls + '" aria-pressed="' + (on ? 'true' : 'false') + '"' + ctl('modSel', entry.name) + '>' + badge + '<span class="gp-mod-name">' + esc(entry.name) + '</span>' +
        (best ? modRarityMarkup(best) : '<span class="gp-mod-meta">Not owned</span>') + '</button>'
      );
    });
    const owned = entries.filter((entry) => entry.owned).length;
    return (
      '<div class="gp-mtype"><div class="gp-section-head"><h4 class="gp-h4">' + esc(type) + '</h4><span class="gp-hint">' + esc(whole(owned) + ' / ' + whole(entries.length)) +
      '</span></div><div class="gp-mcolls">' + buttons.join('') + '</div></div>'
    );
  });
  const collectionPanel = panel({ title: 'Collection', right: legendRow }, groups.join(''));
  let detail = '';
  if (selected) {
    const best = selected.best ? obj(selected.best) : null;
    const badge = best
      ? modShapedBadge(Object.assign({}, best, { name: selected.name, initials: selected.initials, category: selected.type }), { size: 60 })
      : modShapedBadge({ category: selected.type }, { size: 60, dim: true, text: '?' });
    let body =
      '<div class="gp-cdetail-head">' + badge + '<div><div class="gp-eyebrow">' + esc(selected.type) + '</div><h3 class="gp-panel-title">' + esc(selected.name) + '</h3>' +
      (best ? modRarityMarkup(best) : '<span class="gp-mod-meta">Not collected yet</span>') + '</div></div>';
    if (selected.owned && best) {
      body +=
        '<dl class="gp-dl"><dt>Level</dt><dd>' + esc(whole(best.level) + ' / ' + whole(best.maxLevel)) + '</dd><dt>Copies owned</dt><dd>' + esc(whole(selected.copies)) +
        '</dd><dt>Used in</dt><dd>' + esc(moduleUsedIn(modules, selected.name)) + '</dd></dl>' + (best.effect ? '<p class="gp-mod-effect">' + esc(best.effect) + '</p>' : '');
    }
    detail = panel({ variant: 'neon', cls: 'gp-cdetail' }, body);
  }
  const obtained = obj(modules.obtained);
  const shards = obj(modules.shards);
  const orDash = (value) => (isNum(value) ? whole(value) : '—');
  const rows = (list) => '<div class="gp-rows">' + list.map(([name, value]) => '<div class="gp-row"><span class="gp-row-name">' + esc(name) + '</span><span class="gp-row-val">' + esc(value) + '</span></div>').join('') + '</div>';
  const shardRows = [['Cannon', orDash(shards.cannon)], ['Armor', orDash(shards.armor)], ['Generator', orDash(shards.generator)], ['Core', orDash(shards.core)]];
  if (isNum(shards.tickets)) shardRows.push(['Module tickets', whole(shards.tickets)]);
  const lifetime = panel(
    { title: 'Lifetime' },
    rows([
      ['Common obtained', orDash(obtained.common)],
      ['Rare obtained', orDash(obtained.rare)],
      ['Epic obtained', orDash(obtained.epic)],
      ['Merges done', orDash(modules.merges)],
      ['Shattered', orDash(modules.shattered)],
      ['Gems spent on modules', orDash(modules.gemsSpent)],
    ]) + '<h4 class="gp-h4">Shard balances</h4>' + rows(shardRows)
  );
  return '<div class="gp-grid-2-1">' + collectionPanel + '<div class="gp-stack-col">' + detail + lifetime + '</div></div>';
}

const MOD_SORTS = [
  ['level', 'Level'],
  ['rarity', 'Rarity'],
  ['name', 'Name'],
  ['shards', 'Shards spent'],
];
const MOD_NAME_ORDER = new Intl.Collator('en-US');
// The sort keys are read once per module, so a long inventory sorts on plain values; the sort is stable, so
// equal modules keep their inventory order.
function sortModules(list, sort) {
  const keyed = list.map((m) => ({ m, rank: moduleRank(m), level: num(m.level), stars: num(m.stars), shards: num(m.shardsSpent), name: textOf(m.name) }));
  const compare = {
    level: (a, b) => b.level - a.level || b.rank - a.rank,
    rarity: (a, b) => b.rank - a.rank || b.stars - a.stars || b.level - a.level,
    name: (a, b) => MOD_NAME_ORDER.compare(a.name, b.name),
    shards: (a, b) => b.shards - a.shards,
  }[sort];
  return keyed.sort(compare).map((entry) => entry.m);
}
// Tags: the presets that hold this copy, each as up to four letters or digits of its name.
function moduleTags(module, presets) {
  const guid = textOf(module.guid);
  const tags = [];
  if (guid) {
    for (const preset of presets) {
      const holds = arr(preset.slots).concat(arr(preset.assistSlots)).some((slot) => same(obj(slot).guid, guid));
      if (holds) tags.push(textOf(preset.name).replace(/[^\p{L}\p{N}]/gu, '').slice(0, 4).toUpperCase() || 'P' + (num(preset.index) + 1));
    }
  }
  if (tags.length === 0 && module.equipped === true) tags.push('EQUIP');
  return tags;
}
function moduleInventory(modules, state) {
  const all = (modules.owned ? arr(modules.owned) : arr(modules.inventory)).map(obj);
  const presets = arr(modules.presets).map(obj);
  const types = arr(modules.types).length ? arr(modules.types) : MODULE_TYPE_LIST;
  const type = types.some((t) => lower(t) === lower(state.modType)) ? textOf(state.modType) : 'all';
  const rarity = MOD_RARITY_ORDER.some((r) => lower(r) === lower(state.modRarity)) ? textOf(state.modRarity) : 'all';
  const sort = MOD_SORTS.some(([key]) => key === state.modSort) ? state.modSort : 'level';
  const query = textOf(state.modQ).trim().toLowerCase();
  const shown = sortModules(
    all.filter((m) => {
      if (type !== 'all' && lower(m.category) !== lower(type)) return false;
      if (rarity !== 'all' && lower(m.rarityBase) !== lower(rarity) && lower(m.rarity) !== lower(rarity)) return false;
      if (!query) return true;
      return [m.name, m.category, m.rarity].concat(arr(m.subs).map((sub) => obj(sub).label)).some((field) => lower(field).includes(query));
    }),
    sort
  );
  const controls =
    '<div class="gp-toolbar">' + search('modQ', state.modQ, 'Module or substat') +
    seg('modType', [{ value: 'all', label: 'All' }].concat(types.map((t) => ({ value: t, label: t }))), type === 'all' ? 'all' : types.find((t) => lower(t) === lower(type)), 'Module type') +
    seg('modRarity', [{ value: 'all', label: 'All' }].concat(MOD_RARITY_ORDER.slice().reverse().map((r) => ({ value: r, label: r }))), rarity === 'all' ? 'all' : MOD_RARITY_ORDER.find((r) => lower(r) === lower(rarity)), 'Module rarity') +
    seg('modSort', MOD_SORTS.map(([value, label]) => ({ value, label })), sort, 'Sort modules') + '</div>';
  let body;
  if (shown.length === 0) {
    body = empty(query ? 'No modules match “' + textOf(state.modQ).trim() + '”.' : 'No modules match these filters.');
  } else {
    const page = pager(shown.length, state.modPage, 12, 'modPage');
    const rows = shown.slice(page.start, page.end).map((m) => {
      const tags = moduleTags(m, presets).map((tag) => '<span class="gp-tag">' + esc(tag) + '</span>').join(' ');
      const subs = arr(m.subs).length;
      const cls = 'gp-mdot' + modShapeClass(m.category);
      return (
        '<tr><td><span class="' + cls + '" style="--rc:' + rarityColor(m.rarity) + '"></span> ' + esc(m.name) + (tags ? ' ' + tags : '') + '</td>' +
        '<td>' + esc(m.category) + '</td><td>' + modRarityMarkup(m) + '</td><td>' + esc(whole(m.level) + ' / ' + whole(m.maxLevel)) + '</td>' +
        '<td>' + esc(subs > 0 ? plural(subs, 'substat') : '—') + '</td><td>' + esc(whole(m.coinsSpent)) + '</td><td>' + esc(whole(m.shardsSpent)) + '</td>' +
        '<td>' + (m.favorite === true ? '★' : '☆') + '</td></tr>'
      );
    });
    body =
      '<div class="gp-table-wrap"><table class="gp-table gp-inventory"><thead><tr><th>Module</th><th>Type</th><th>Rarity</th><th>Level</th><th>Substats</th><th>Coins spent</th>' +
      '<th>Shards spent</th><th>Fav</th></tr></thead><tbody>' + rows.join('') + '</tbody></table></div>' + page.html;
  }
  return panel({ title: 'Inventory', sub: whole(shown.length) + ' of ' + whole(all.length) + ' modules' }, controls + body);
}

export function renderModules(model, state) {
  if (!model.modules) return missing('Modules');
  const modules = obj(model.modules);
  const pity = obj(modules.pity);
  const ancestral = num(modules.ancestral);
  const tileList = [
    { label: 'Collected', value: whole(modules.collected), of: whole(modules.uniqueTotal), bar: pct(modules.collected, modules.uniqueTotal) },
    { label: 'Ancestral', value: whole(ancestral), sub: whole(modules.ancestralFive) + ' at 5★', tone: ancestral > 0 ? 'up' : '' },
    { label: 'Inventory', value: whole((modules.owned ? arr(modules.owned) : arr(modules.inventory)).length), sub: 'modules owned' },
    { label: 'Epic pulls', value: whole(obj(modules.obtained).epic), sub: isNum(pity.epic) || isNum(pity.rare) ? 'pity counters ' + whole(pity.epic) + ' · ' + whole(pity.rare) : '' },
    { label: 'Reroll shards', value: whole(obj(modules.shards).reroll), sub: 'balance' },
    { label: 'Shards invested', value: whole(modules.shardsInvested), sub: 'all four slots' },
  ];
  return (
    tiles(tileList, 6) +
    moduleLoadout(modules, state) +
    moduleCollection(modules, state) +
    moduleInventory(modules, state) +
    footer('Module names, unique effects and substat values are decoded with')
  );
}

// ---- Ultimate weapons ----------------------------------------------------------------------------------

// "Chain Lightning - Damage" reads "Damage" under its weapon's name.
function uwStatLabel(weapon, stat) {
  const name = textOf(stat.name);
  const prefix = textOf(weapon.name) + ' - ';
  return name.startsWith(prefix) && name.length > prefix.length ? name.slice(prefix.length) : name;
}
function uwParseKey(key) {
  const match = /^(-?\d+):(\d+)$/.exec(textOf(key));
  return match ? { slot: match[1], stat: match[2] } : null;
}

function uwStatButton(weapon, stat, index, selectedKey, small) {
  const key = textOf(weapon.slotIndex) + ':' + index;
  const locked = weapon.unlocked !== true || stat.locked === true;
  const on = !locked && selectedKey === key;
  const value = locked ? '—' : stat.atMax && !given(stat.now) ? 'MAX' : textOf(stat.now) || '—';
  const foot = locked ? 'Locked' : stat.atMax ? '✓ MAX' : 'Lv ' + whole(stat.level) + ' / ' + whole(stat.maxLevel);
  let cls = 'gp-uw-stat';
  if (small) cls += ' gp-uw-stat-small';
  if (stat.atMax && !locked) cls += ' max';
  if (on) cls += ' sel';
  return (
    '<button type="button" class="' + cls + '" aria-pressed="' + (on ? 'true' : 'false') + '"' + (locked ? ' disabled' : ctl('uwSel', on ? '' : key)) + '>' +
    '<span class="gp-uw-stat-name">' + esc(uwStatLabel(weapon, stat)) + '</span><b>' + esc(value) + '</b><span class="gp-uw-stat-foot">' + esc(foot) + '</span>' +
    (locked ? '' : levelBar(stat.level, stat.maxLevel)) + '</button>'
  );
}

function uwNextStrip(weapon, stat, wallet) {
  let body;
  if (stat.atMax) {
    body =
      '<div class="gp-fig"><span>Value</span><b>' + esc(textOf(stat.now) || 'MAX') + '</b></div>' +
      '<div class="gp-fig"><span>Level</span><b class="gp-tone-gold">✓ At max level</b></div>';
  } else {
    const cost = isNum(stat.nextCost) ? stat.nextCost : null;
    let costLine = '';
    if (cost !== null) {
      costLine = cost <= wallet ? '<small class="gp-tone-up">in your wallet</small>' : '<small class="gp-tone-warn">' + esc(whole(cost - wallet) + ' short') + '</small>';
    }
    body =
      '<div class="gp-fig"><span>' + esc(uwStatLabel(weapon, stat)) + '</span><b>' + esc((textOf(stat.now) || '—') + ' → ' + (textOf(stat.next) || '—')) + '</b></div>' +
      '<div class="gp-fig"><span>Next level</span><b>' + esc('Lv ' + whole(num(stat.level) + 1) + ' / ' + whole(stat.maxLevel)) + '</b></div>' +
      '<div class="gp-fig"><span>Cost</span><b>' + esc(cost !== null ? whole(cost) + ' stones' : '—') + '</b>' + costLine + '</div>' +
      '<div class="gp-fig"><span>To max</span><b>' + esc(whole(stat.toMax) + ' stones') + '</b></div>';
  }
  return (
    '<div class="gp-uw-next"><h4 class="gp-h4">' + esc(weapon.name + ' · ' + uwStatLabel(weapon, stat)) + '</h4><div class="gp-figs gp-figs-4 gp-next-grid">' + body + '</div></div>'
  );
}

function uwRow(weapon, selectedKey, wallet) {
  const w = obj(weapon);
  const stats = arr(w.stats).map(obj);
  const base = stats.map((stat, index) => ({ stat, index })).filter(({ stat }) => stat.isPlus !== true);
  const plus = stats.map((stat, index) => ({ stat, index })).filter(({ stat }) => stat.isPlus === true);
  const unlocked = w.unlocked === true;
  const allMax = unlocked && base.length > 0 && base.every(({ stat }) => stat.atMax === true);
  const [statusText, tone] = !unlocked ? ['LOCKED', ''] : allMax ? ['ALL MAX', 'gold'] : ['ON', 'ok'];
  const line = unlocked ? whole(w.spent) + ' stones spent' + (num(w.toMax) > 0 ? ' · ≈ ' + whole(w.toMax) + ' to max' : '') : 'Not unlocked';
  const head =
    '<div class="gp-uw-head">' + weaponIcon(w.name, 28, unlocked ? 'var(--neon)' : 'var(--muted-deco)') + '<div><div class="gp-mod-name">' + esc(w.name) + '</div>' +
    '<div class="gp-mod-meta">' + esc(line) + '</div></div><span class="gp-pill' + toneClass('gp-tone-', tone) + '">' + esc(statusText) + '</span></div>';
  const plusCell =
    '<div class="gp-uw-plus"><span class="gp-eyebrow">UW+</span>' +
    (w.plusUnlocked === true && plus.length ? plus.map(({ stat, index }) => uwStatButton(w, stat, index, selectedKey, true)).join('') : '<span class="gp-mod-meta">UW+ locked</span>') + '</div>';
  const cls = unlocked ? 'gp-uw' : 'gp-uw gp-uw-off';
  const count = base.length + 1;
  let html =
    '<div class="' + cls + '">' + head + '<div class="gp-uw-row" style="--n:' + count + '">' +
    base.map(({ stat, index }) => uwStatButton(w, stat, index, selectedKey, false)).join('') + plusCell + '</div>';
  const key = uwParseKey(selectedKey);
  if (unlocked && key && same(key.slot, w.slotIndex)) {
    const picked = stats[Number(key.stat)];
    if (picked && picked.locked !== true) html += uwNextStrip(w, picked, wallet);
  }
  return html + '</div>';
}

export function renderWeapons(model, state) {
  if (!model.ultimateWeapons) return missing('Ultimate Weapons');
  const uw = obj(model.ultimateWeapons);
  const weapons = arr(uw.weapons).map(obj);
  const kit = kitInfo();
  const spent = num(uw.stonesSpentEstimate);
  const allMaxed = num(uw.statsTotal) > 0 && num(uw.statsMaxed) >= num(uw.statsTotal);
  const tileList = [
    { label: 'Unlocked', value: whole(uw.unlocked), of: whole(uw.total), bar: pct(uw.unlocked, uw.total) },
    { label: 'Stones spent', value: whole(spent), sub: 'from levels × catalog costs', tone: spent > 0 ? 'up' : '' },
    { label: 'Stones in wallet', value: whole(uw.stones), sub: whole(uw.stonesEarned) + ' earned' },
    { label: 'Stats maxed', value: whole(uw.statsMaxed), of: whole(uw.statsTotal), sub: 'on unlocked UWs', tone: allMaxed ? 'max' : '' },
    { label: 'UW+', value: whole(uw.plusUnlocked), of: whole(uw.total), sub: num(uw.plusUnlocked) > 0 ? 'unlocked' : 'none unlocked yet' },
  ];
  const unlockedCount = weapons.filter((w) => w.unlocked === true).length;
  const lockedCount = weapons.length - unlockedCount;
  const filters = [
    { value: 'all', label: 'All ' + whole(weapons.length), disabled: weapons.length === 0 },
    { value: 'unlocked', label: 'Unlocked', disabled: unlockedCount === 0 },
    { value: 'locked', label: 'Locked', disabled: lockedCount === 0 },
  ];
  const filter = ['unlocked', 'locked'].indexOf(state.uwFilter) >= 0 ? state.uwFilter : 'all';
  const shown = weapons.filter((w) => filter === 'all' || (filter === 'unlocked') === (w.unlocked === true));
  const selectedKey = uwParseKey(state.uwSel) ? textOf(state.uwSel) : '';
  const rows = shown.length ? '<div class="gp-uws">' + shown.map((w) => uwRow(w, selectedKey, num(uw.stones))).join('') + '</div>' : empty('No weapons match this filter.');
  const note =
    '<p class="gp-panel-note">' + esc('Stat values, max levels and stone costs come from ' + kit.name + '. Gold marks a stat at max level; locked weapons are dimmed.') + '</p>';
  return (
    tiles(tileList, 5) +
    panel(
      { variant: 'neon', title: 'Ultimate Weapons', sub: 'Select a stat to see the next level and what it costs.', right: seg('uwFilter', filters, filter, 'Weapon filter') },
      rows + note
    ) +
    footer('Ultimate Weapon data:')
  );
}

// ---- Relics and themes ---------------------------------------------------------------------------------

function relicValueTile(label, value, sub, color, tone) {
  return (
    '<div class="gp-tile' + toneClass('gp-tone-', tone) + '"><div class="gp-tile-label">' + esc(label) + '</div><div class="gp-tile-value gp-tile-text"' +
    (color ? ' style="color:' + color + '"' : '') + '>' + esc(value) + '</div>' + (sub ? '<div class="gp-tile-sub">' + esc(sub) + '</div>' : '') + '</div>'
  );
}

function relicBonuses(relics, state) {
  const bonuses = arr(relics.bonuses).map(obj);
  const familyOf = (bonus) => relicFamily(bonus.name);
  const families = FAMILY_LABELS.filter(([key]) => bonuses.some((bonus) => familyOf(bonus) === key));
  const family = families.some(([key]) => key === state.relicFamily) ? state.relicFamily : 'all';
  const options = [{ value: 'all', label: 'All', count: bonuses.length }].concat(
    families.map(([key, label]) => ({ value: key, label, color: familyColor(key), count: bonuses.filter((bonus) => familyOf(bonus) === key).length }))
  );
  const selectedName = bonuses.some((bonus) => same(bonus.name, state.relicBonus)) ? textOf(state.relicBonus) : '';
  const shown = bonuses.filter((bonus) => family === 'all' || familyOf(bonus) === family);
  const topByUnit = new Map();
  for (const bonus of bonuses) topByUnit.set(textOf(bonus.unit), Math.max(topByUnit.get(textOf(bonus.unit)) || 0, num(bonus.amount)));
  const buttons = shown.map((bonus) => {
    const on = same(bonus.name, selectedName);
    const cls = on ? 'gp-rbonus sel' : 'gp-rbonus';
    const color = familyColor(familyOf(bonus));
    return (
      '<button type="button" class="' + cls + '" style="--fc:' + color + '" aria-pressed="' + (on ? 'true' : 'false') + '"' +
      ctl('relicBonus', on ? '' : bonus.name) + '><span class="gp-rbonus-name">' + esc(bonus.name) + '</span><b' + (lower(bonus.name) === 'coins' ? ' class="gp-tone-gold"' : '') + '>' +
      esc(bonus.label) + '</b>' + bar(pct(bonus.amount, topByUnit.get(textOf(bonus.unit)))) + '<small>' + esc(whole(bonus.count) + ' / ' + whole(bonus.total) + ' relics') + '</small></button>'
    );
  });
  const body = chips('relicFamily', options, family, 'Bonus families') + (buttons.length ? '<div class="gp-rbonuses">' + buttons.join('') + '</div>' : empty('No relic bonuses in this family.'));
  return {
    selectedName,
    html: panel({ variant: 'neon', title: 'Relic bonuses', sub: 'The sum of every relic you own. Select a bonus to see the relics behind it.' }, body),
  };
}

function relicCollection(relics, state, selectedName) {
  const kit = kitInfo();
  const all = arr(relics.relics).map(obj);
  const view = ['owned', 'missing'].indexOf(state.relicView) >= 0 ? state.relicView : 'all';
  const ofBonus = selectedName ? all.filter((relic) => same(relic.bonus, selectedName)) : all;
  const shown = ofBonus.filter((relic) => view === 'all' || (view === 'owned') === (relic.owned === true));
  const showcased = new Set(arr(relics.showcase).map((entry) => textOf(isNum(entry) ? entry : obj(entry).index)));
  const onProfile = (relic) => relic.onProfile === true || showcased.has(textOf(relic.index));
  const hexes = shown.map((relic) => {
    const color = familyColor(relicFamily(relic.bonus));
    let body = '<b>' + esc(relic.name) + '</b>';
    if (relic.known !== false) {
      if (relic.bonus) body += '<br>' + esc(textOf(relic.bonus) + ' ' + textOf(relic.value));
      const origin = [relic.rarity, relic.source].filter(given).map(textOf).join(' · ');
      if (origin) body += '<br>' + esc(origin);
      if (relic.requirement) body += '<br>' + esc(relic.requirement);
    } else {
      body += '<br>' + esc('Not in ' + kit.name + ' yet');
    }
    body += '<br>' + esc((relic.owned === true ? 'Owned' : 'Missing') + (onProfile(relic) ? ' · on your profile' : ''));
    const cls = 'gp-relic' + (relic.owned === true ? '' : ' gp-relic-off') + (relic.known === false ? ' gp-relic-unknown' : '') + (onProfile(relic) ? ' gp-relic-star' : '');
    return tip(hex(onProfile(relic) ? '★' : relic.known === false ? '?' : '', color, 30), body, cls);
  });
  const ownedShown = shown.filter((relic) => relic.owned === true).length;
  const sub = whole(ownedShown) + ' owned of ' + whole(shown.length) + ' shown · ' + whole(relics.owned) + ' of ' + whole(relics.total) + ' overall';
  let right = '';
  if (selectedName) {
    right += '<button type="button" class="gp-chip on" aria-label="Clear bonus filter"' + ctl('relicBonus', '') + '>' + esc(selectedName + ' ×') + '</button>';
  }
  right += seg('relicView', [{ value: 'all', label: 'All' }, { value: 'owned', label: 'Owned' }, { value: 'missing', label: 'Missing' }], view, 'Relics shown');
  let note = 'Relic art isn’t shipped, so each relic is drawn as a hex coloured by its bonus family.';
  const extra = num(relics.total) - num(relics.catalogTotal);
  if (num(relics.catalogTotal) > 0 && extra > 0) {
    note += ' ' + whole(extra) + ' relic slots in the save aren’t in ' + kit.name + (kit.version ? ' ' + kit.version : '') + ' yet and show by ID.';
  }
  const body =
    (hexes.length ? '<div class="gp-relics">' + hexes.join('') + '</div>' : empty('No relics match.')) +
    legend([
      { label: 'Owned · coloured by bonus family', color: 'var(--neon)' },
      { label: 'Missing', color: 'var(--muted-deco)', kind: 'dash' },
      { label: '★ On your profile', color: 'var(--max)' },
    ]) +
    '<p class="gp-panel-note">' + esc(note) + '</p>';
  return panel({ title: selectedName ? selectedName + ' relics' : 'Relic collection', sub, right }, body);
}

const themeOneDecimal = (value) => (Math.round(num(value) * 10) / 10).toFixed(1);
function relicThemesPanel(themes, f) {
  const categories = arr(themes.categories).map(obj);
  const rows = categories.map((category) => {
    const total = num(category.total);
    const owned = num(category.owned);
    const each = num(category.each);
    const left = Math.max(0, total - owned);
    const complete = total > 0 && left === 0;
    const ring = gauge(pct(owned, total), { size: 54, label: total > 0 ? '' : '—', tone: complete ? 'max' : 'neon' });
    let info =
      '<div class="gp-mod-name">' + esc(category.name) + '</div><div class="gp-mod-meta">' + esc(whole(owned) + ' / ' + whole(total) + ' owned') + ' · ' +
      esc(each > 0 ? '+' + each + '% coins each' : 'no coin bonus') + '</div>';
    if (num(category.unknownOwned) > 0) info += '<div class="gp-tone-warn">' + esc(whole(category.unknownOwned) + ' owned not in the reference') + '</div>';
    if (category.hasNames === false) info += '<div class="gp-mod-meta">The export counts your songs but doesn’t name them.</div>';
    let status;
    if (complete) status = '✓ complete';
    else if (each > 0) status = whole(left) + ' left · +' + themeOneDecimal(each * left) + '%';
    else status = whole(left) + ' left';
    const bonus = each > 0 ? '+' + themeOneDecimal(each * owned) + '%' : '—';
    return (
      '<div class="gp-theme">' + ring + '<div class="gp-theme-info">' + info + '</div><div class="gp-theme-side"><b' + (complete && each > 0 ? ' class="gp-tone-gold"' : '') + '>' +
      esc(bonus) + '</b><small' + (complete ? ' class="gp-tone-gold"' : '') + '>' + esc(status) + '</small></div></div>'
    );
  });
  const right = '<div class="gp-theme-total"><span class="gp-tile-label">Theme coin bonus</span> <b class="gp-tone-gold">' + esc(f.fmtMult(themes.multiplier)) + '</b> <small>coins</small></div>';
  return panel({ variant: 'neon', title: 'Themes', sub: 'Every theme you own adds to your coin bonus.', right }, '<div class="gp-themes">' + rows.join('') + '</div>');
}

export function renderRelics(model, state, env, f) {
  if (!model.relics && !model.themes) return missing('Relics and themes');
  const relics = model.relics ? obj(model.relics) : null;
  const themes = model.themes ? obj(model.themes) : null;
  const tileHtml = [];
  if (relics) {
    const biggest = relics.biggest ? obj(relics.biggest) : null;
    tileHtml.push(tile({ label: 'Relics', value: whole(relics.owned), of: whole(relics.total), bar: pct(relics.owned, relics.total) }));
    tileHtml.push(relicValueTile('Biggest relic bonus', biggest ? textOf(biggest.label) : '—', biggest ? textOf(biggest.name) : '', biggest ? familyColor(relicFamily(biggest.name)) : ''));
    tileHtml.push(relicValueTile('Coin bonus from relics', '+' + num(relics.coinBonus) + '%', 'feeds eEcon', '', 'gold'));
  }
  if (themes) {
    tileHtml.push(relicValueTile('Theme coin bonus', f.fmtMult(themes.multiplier), 'from ' + plural(themes.owned, 'theme'), '', 'gold'));
    tileHtml.push(relicValueTile('If you finish themes', f.fmtMult(themes.maxMultiplier), plural(Math.max(0, num(themes.total) - num(themes.owned)), 'item') + ' left'));
  }
  let html = '<div class="gp-tiles" style="--cols:5">' + tileHtml.join('') + '</div>';
  if (relics) {
    const bonuses = relicBonuses(relics, state);
    html += bonuses.html + relicCollection(relics, state, bonuses.selectedName);
  }
  if (themes) html += relicThemesPanel(themes, f);
  return html + footer('Relic and theme bonuses:');
}

const COLL_RENDERERS = { cards: renderCards, modules: renderModules, uws: renderWeapons, relics: renderRelics };
export function renderCollections(model, state, env, f) {
  const view = COLL_VIEWS.indexOf(state.collView) >= 0 ? state.collView : 'cards';
  return collectionsTabs(model, view) + COLL_RENDERERS[view](model, state, env, f);
}
